// What the window costs per repaint and per pointer move. A buffer arrives
// about 2.7 times a second and repaints what it changed; pointer moves come at
// the rate of the mouse and, over a control already in its state, repaint
// nothing. References: the whole window painted, and a plain Qt label whose
// text changes as often.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <memory>

#include "app/MainDesign.h"
#include "app/qt/MainWindowWidget.h"
#include "benchmarks/MedianRatios.h"

namespace {

// Handlers that change nothing: what is measured is the window's own part
// (finding the control under the pointer, comparing the model's face).
class IdleEvents final : public qtwindow::TFormEvents {
 public:
  void FormActivate() override {}
  void FormClose() override {}
  void RLabelClick() override {}
  void AutoModeClick() override {}
  void CLabelClick() override {}
  void LLabelClick() override {}
  void CalLabelClick() override {}
  void LevelLabelClick() override {}
  void FreqLabelClick() override {}
  void DiaLabelClick() override {}
  void HelpLabelClick() override {}
  void FormMouseMove() override {}
  void CalLabelMouseMove() override {}
  void DiaLabelMouseMove() override {}
  void HelpLabelMouseMove() override {}
  void RLabelMouseMove() override {}
  void LLabelMouseMove() override {}
  void CLabelMouseMove() override {}
  void LevelLabelMouseMove() override {}
  void FreqLabelMouseMove() override {}
};

struct Window {
  TMainControls controls;
  IdleEvents events;
  std::unique_ptr<qtwindow::TMainWindowWidget> widget;

  explicit Window(int clientHeight) {
    LoadDesignControls(controls);
    controls.ClientHeight = clientHeight;
    controls.InfoLabel.Visible = false;
    controls.ExtraLabel.Visible = false;
    controls.ProgressBar.Visible = false;
    controls.ResultLabel.Visible = true;
    controls.ResultLabel.Caption = "100.0 nF";
    controls.SpeakerLabel.Caption = "64 %";
    controls.LineLeftLabel.Caption = "9.2 %";
    controls.LineRightLabel.Caption = "57.6 %";
    widget = std::make_unique<qtwindow::TMainWindowWidget>(controls, events);
  }
};

void BM_PaintWholeWindow(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)));
  QImage image(w.widget->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    w.widget->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_PaintWholeWindow)->Arg(84)->Arg(176)->Unit(benchmark::kMicrosecond);

// One measuring buffer's change (the reading and the two input levels), drawn
// as the window draws it: the changed region only.
void BM_RepaintAfterABuffer(benchmark::State& state) {
  Window w(176);
  QImage image(w.widget->size(), QImage::Format_RGB32);
  w.widget->render(&image);
  int i = 0;
  for (auto _ : state) {
    const TMainControls before = w.controls;
    w.controls.ResultLabel.Caption = (i & 1) ? "100.0 nF" : "100.1 nF";
    w.controls.LineLeftLabel.Caption = (i & 1) ? "9.2 %" : "9.3 %";
    w.controls.LineRightLabel.Caption = (i & 1) ? "57.6 %" : "57.5 %";
    ++i;
    const QRegion dirty = qtwindow::TMainWindowWidget::Changed(before, w.controls);
    w.widget->render(&image, dirty.boundingRect().topLeft(), dirty);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_RepaintAfterABuffer)->Unit(benchmark::kMicrosecond);

// The least a Qt window can do per buffer: one label with a new text.
void BM_MinimalQtLabel(benchmark::State& state) {
  QLabel label;
  label.resize(280, 40);
  QImage image(label.size(), QImage::Format_RGB32);
  int i = 0;
  for (auto _ : state) {
    label.setText((i++ & 1) ? QStringLiteral("100.0 nF") : QStringLiteral("100.1 nF"));
    label.render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_MinimalQtLabel)->Unit(benchmark::kMicrosecond);

void BM_PointerMoveThatChangesNothing(benchmark::State& state) {
  Window w(176);
  const QPoint points[] = {{11, 66}, {2, 2}, {358, 40}, {284, 123}, {100, 15}};
  std::size_t i = 0;
  for (auto _ : state) {
    const QPoint p = points[i++ % std::size(points)];
    QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(p), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w.widget.get(), &move);
  }
}
BENCHMARK(BM_PointerMoveThatChangesNothing)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return benchratio::RunWithRatios(argc, argv,
                                   {{"BM_RepaintAfterABuffer", "BM_PaintWholeWindow/176"},
                                    {"BM_RepaintAfterABuffer", "BM_MinimalQtLabel"}});
}
