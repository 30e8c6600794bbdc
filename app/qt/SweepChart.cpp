/*
 * Builds the two-curve impedance chart, refills it with new points and writes a view of it to a
 * file. MakeChart sets up the series and the three axes once and then leaves the data to
 * SetPoints, which can be called again for each update. SetPoints finds the curves by their series
 * names and the axes by their side of the chart, so both must stay as MakeChart sets them.
 */
#include "app/qt/SweepChart.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/Files.h"
#include "platform/SafeFile.h"

namespace sweepchart {

namespace {

const char* const kMagnitudeName = "|Z| (ohm)";
const char* const kPhaseName = "phase (degrees)";

// The power of ten at or below `v`, which must be above zero: 47 gives 10, and NiceCeil gives 100;
// an exact 100 stays 100 in both.
double NiceFloor(double v) {
  return std::pow(10.0, std::floor(std::log10(v)));
}
double NiceCeil(double v) {
  return std::pow(10.0, std::ceil(std::log10(v)));
}

}  // namespace

void SetPoints(QChart* chart, const std::vector<sweep::Point>& points) {
  QLineSeries* magnitude = nullptr;
  QLineSeries* phase = nullptr;
  for (QAbstractSeries* s : chart->series()) {
    if (s->name() == QLatin1String(kMagnitudeName)) magnitude = static_cast<QLineSeries*>(s);
    if (s->name() == QLatin1String(kPhaseName)) phase = static_cast<QLineSeries*>(s);
  }
  if (magnitude == nullptr || phase == nullptr) return;
  QList<QPointF> mag, ph;
  double low = INFINITY, high = 0.0;
  double fLow = sweep::kMaxHz, fHigh = sweep::kMinHz;
  for (const sweep::Point& p : points) {
    const sweep::Derived d = sweep::Describe(p);
    // The negated comparison drops NaN along with zero and negative values, none of which has a
    // place on a logarithmic axis. The phase goes too, so both curves keep the same frequencies.
    if (!(d.abs > 0.0) || !std::isfinite(d.abs)) continue;
    mag.append(QPointF(p.hz, d.abs));
    ph.append(QPointF(p.hz, d.thetaDegrees));
    low = std::min(low, d.abs);
    high = std::max(high, d.abs);
    fLow = std::min(fLow, p.hz);
    fHigh = std::max(fHigh, p.hz);
  }
  magnitude->replace(mag);
  phase->replace(ph);
  const auto axes = chart->axes();
  for (QAbstractAxis* a : axes) {
    if (a->alignment() == Qt::AlignBottom) {
      // With no usable point, fLow and fHigh keep their crossed starting values, and with a single
      // frequency they are equal; both cases show the full span instead of an empty range.
      a->setRange(fLow < fHigh ? fLow : sweep::kMinHz, fLow < fHigh ? fHigh : sweep::kMaxHz);
    } else if (a->alignment() == Qt::AlignLeft && !mag.isEmpty()) {
      // Whole decades, and at least one: 8 to 47 ohms gives 1 to 100, while a flat 100 ohms would
      // give 100 to 100 and is widened to 1000.
      a->setRange(NiceFloor(low), std::max(NiceCeil(high), NiceFloor(low) * 10.0));
    }
  }
}

QChart* MakeChart(const std::vector<sweep::Point>& points, const QString& title) {
  auto* chart = new QChart();
  chart->setTitle(title);
  chart->legend()->setAlignment(Qt::AlignBottom);
  auto* magnitude = new QLineSeries();
  magnitude->setName(QLatin1String(kMagnitudeName));
  magnitude->setPointsVisible(true);
  auto* phase = new QLineSeries();
  phase->setName(QLatin1String(kPhaseName));
  phase->setPointsVisible(true);
  chart->addSeries(magnitude);
  chart->addSeries(phase);

  auto* frequency = new QLogValueAxis();
  frequency->setTitleText(QStringLiteral("frequency (Hz)"));
  frequency->setBase(10.0);
  frequency->setLabelFormat(QStringLiteral("%g"));
  frequency->setMinorTickCount(8);
  frequency->setRange(sweep::kMinHz, sweep::kMaxHz);
  auto* ohms = new QLogValueAxis();
  ohms->setTitleText(QStringLiteral("|Z| (ohm)"));
  ohms->setBase(10.0);
  ohms->setLabelFormat(QStringLiteral("%g"));
  ohms->setMinorTickCount(8);
  ohms->setRange(1.0, 1e5);
  auto* degrees = new QValueAxis();
  degrees->setTitleText(QStringLiteral("phase (degrees)"));
  degrees->setRange(-90.0, 90.0);
  // Seven ticks over 180 degrees put a line every 30 degrees.
  degrees->setTickCount(7);
  degrees->setLabelFormat(QStringLiteral("%.0f"));
  chart->addAxis(frequency, Qt::AlignBottom);
  chart->addAxis(ohms, Qt::AlignLeft);
  chart->addAxis(degrees, Qt::AlignRight);
  // An axis can be attached only once both it and the series belong to the chart, hence the
  // addSeries and addAxis calls first.
  magnitude->attachAxis(frequency);
  magnitude->attachAxis(ohms);
  phase->attachAxis(frequency);
  phase->attachAxis(degrees);
  SetPoints(chart, points);
  return chart;
}

bool SaveView(QWidget* view, const QString& path, std::string& error) {
  // The picture is made in memory and written as every file the programs
  // write (platform/SafeFile.h): an old picture stays whole when that fails.
  QBuffer encoded;
  encoded.open(QIODevice::WriteOnly);
  if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
    QSvgGenerator svg;
    svg.setOutputDevice(&encoded);
    svg.setSize(view->size());
    svg.setViewBox(QRect(QPoint(0, 0), view->size()));
    svg.setTitle(QStringLiteral("Zintra impedance sweep"));
    QPainter painter;
    if (!painter.begin(&svg)) {
      error = "cannot write " + path.toStdString();
      return false;
    }
    view->render(&painter);
    // Ending the painter makes the generator write the document into the buffer, so it must come
    // before the bytes are read below.
    painter.end();
  } else if (!view->grab().save(&encoded, "PNG")) {
    error = "cannot write " + path.toStdString();
    return false;
  }
  const QByteArray& bytes = encoded.data();
  return platform::safefile::Replace(
      platform::files::PathOf(path.toStdString()),
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), {}, error);
}

}  // namespace sweepchart
