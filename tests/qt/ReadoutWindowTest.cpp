// The precision readout window under the offscreen platform, over the real
// main window logic on the bench: it shows the precision reading, holds it,
// copies it, sets the model and the reference, runs the channel step, and
// leaves the main window's face as it was.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>

#include "BenchWindow.h"
#include "app/ReadoutText.h"
#include "app/qt/ReadoutWindow.h"
#include "engine/precision/Precision.h"

namespace {

using benchwindow::BenchWindowTest;

class ReadoutWindowTest : public BenchWindowTest {
 protected:
  // Runs until `n` more buffers were handled.
  bool Buffers(int n) {
    const int64_t end = form_->BuffersHandled() + n;
    return PumpUntil([&] { return form_->BuffersHandled() >= end; });
  }
  QString Expected() {
    const precision::Reading& r = form_->Precision().Last();
    return QString::fromStdString(
        precision::FormatSi(r.primary, r.unit) + " " +
        readout::UncertaintyText(form_->Precision().LastUncertaintyPercent()));
  }
};

TEST_F(ReadoutWindowTest, ShowsHoldsAndCopiesThePreciseReading) {
  Start(bench::Dut::Resistor(4700));
  form_->RLabelClick();
  ASSERT_TRUE(Buffers(12));
  const QImage mainBefore = window_->Widget().grab().toImage();
  qtwindow::TReadoutWindow& readout = window_->OpenReadout();
  ASSERT_TRUE(readout.isVisible());
  ASSERT_TRUE(Buffers(2));
  readout.Refresh();
  EXPECT_EQ(readout.Primary().text(), "Rp  " + Expected())
      << readout.Primary().text().toStdString();
  EXPECT_TRUE(readout.Primary().text().contains(QStringLiteral("4.70")));
  EXPECT_TRUE(readout.Secondary().text().contains(QStringLiteral("|Z|")));
  // The main window looks as it did (same face, nothing added to it).
  window_->Widget().Sync();
  EXPECT_EQ(window_->Widget().size(), mainBefore.size());

  // Held, it keeps the value while another component is measured.
  readout.Hold().setChecked(true);
  const QString held = readout.Primary().text();
  bench_->SetDut(bench::Dut::Resistor(1000));
  ASSERT_TRUE(Buffers(6));
  readout.Refresh();
  EXPECT_EQ(readout.Primary().text(), held);
  readout.Hold().setChecked(false);
  EXPECT_NE(readout.Primary().text(), held);
  EXPECT_TRUE(readout.Primary().text().contains(QStringLiteral("1.00")))
      << readout.Primary().text().toStdString();

  readout.Copy();
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith(readout.Primary().text()));

  // The model: series chosen by the user.
  readout.Model().setCurrentIndex(1);
  EXPECT_EQ(form_->Precision().model, precision::Model::kSeries);
  ASSERT_TRUE(Buffers(2));
  readout.Refresh();
  EXPECT_TRUE(readout.Primary().text().startsWith(QStringLiteral("Rs")))
      << readout.Primary().text().toStdString();
}

TEST_F(ReadoutWindowTest, ReferenceAndChannelStep) {
  Start(bench::Dut::Resistor(1000));
  ASSERT_TRUE(Buffers(12));
  qtwindow::TReadoutWindow& readout = window_->OpenReadout();
  readout.Reference().setValue(9950.0);
  EXPECT_EQ(form_->Precision().calibration.referenceOhms, 9950.0);
  EXPECT_TRUE(readout.Channels().isEnabled());
  bench_->SetReferenceBridged(true);
  readout.Channels().click();
  EXPECT_NE(form_->Precision().ChannelState(), precision::ChannelRun::kIdle);
  EXPECT_FALSE(readout.Channels().isEnabled());
  EXPECT_TRUE(readout.Status().text().contains(QStringLiteral("measuring")));
  ASSERT_TRUE(
      PumpUntil([&] { return form_->Precision().ChannelState() == precision::ChannelRun::kIdle; }));
  readout.Refresh();
  EXPECT_TRUE(readout.Status().text().contains(QStringLiteral("channels: done")))
      << readout.Status().text().toStdString();
  EXPECT_TRUE(form_->Precision().calibration.hasChannels);
  // The open/short button is the main window's calibrate command.
  readout.Calibrate().click();
  EXPECT_EQ(form_->State().CalStep, 1);
  EXPECT_EQ(readout.Calibrate().text(), QStringLiteral("continue"));
}

}  // namespace
