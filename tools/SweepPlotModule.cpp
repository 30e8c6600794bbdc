// The plot module of zintra-cli sweep-plot (see SweepPlotter.h): draws a sweep
// into a PNG or SVG file without a display.

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <cstdio>

#include "app/qt/SweepChart.h"
#include "tools/SweepPlotter.h"

namespace {

bool DrawPlot(const sweepplot::TPlot& plot, std::string& error) {
  // No display is needed: the chart is drawn into memory. Qt's own chatter
  // about the missing desktop session is of no use on a command line.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
      std::fprintf(stderr, "zintra-cli sweep-plot: %s\n", message.toLocal8Bit().constData());
    }
  });
  int argc = 1;
  char name[] = "zintra-cli";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QChartView view(sweepchart::MakeChart(plot.points, QString::fromStdString(plot.title)));
  view.setRenderHint(QPainter::Antialiasing);
  view.resize(plot.width, plot.height);
  return sweepchart::SaveView(&view, QString::fromStdString(plot.output), error);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) sweepplot::DrawFn zintra_sweep_plotter() {
  return &DrawPlot;
}
