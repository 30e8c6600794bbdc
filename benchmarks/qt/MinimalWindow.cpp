// The reference of the running program's CPU share and memory in
// scripts/benchmarks.sh: a minimal Qt Widgets program, one window of the
// meter's client size (377 x 84) whose text changes as often as the meter's
// readings (a buffer of 16384 frames at 44100 Hz, every 371.5 ms). It quits
// after the seconds given on the command line (default 70).

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 70;
  QLabel label(QStringLiteral("100.0 nF"));
  label.resize(377, 84);
  label.show();
  int shown = 0;
  QTimer buffers;
  QObject::connect(&buffers, &QTimer::timeout, &label, [&] {
    label.setText(++shown % 2 != 0 ? QStringLiteral("100.1 nF") : QStringLiteral("100.0 nF"));
  });
  buffers.start(372);
  QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
  return QApplication::exec();
}
