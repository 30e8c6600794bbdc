// Where the tool windows go on screens of the sizes users have: beside the
// main window and each other, wholly on the screen, covering nothing where
// there is room.
#include "app/qt/Placement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qtwindow::PlaceWindow;

// The main window centred as the program centres it, then the tool windows
// in the order given, each placed against those before it.
QList<QRect> PlaceAll(const QRect& area, QSize main, const QList<QSize>& tools) {
  return qtwindow::Arrange(QRect(PlaceWindow(main, {}, area), main), tools, area);
}

// Frames with a title bar and borders: main window, bench panel, readout, sweep window.
const QSize kMain(379, 108);
const QSize kBench(470, 330);
const QSize kReadout(300, 220);
const QSize kSweep(660, 480);

TEST(Placement, EveryWindowOnTheScreenAndNoneOverAnotherWhereThereIsRoom) {
  struct Case {
    const char* name;
    QRect area;
    QList<QSize> tools;
  };
  const Case cases[] = {
      {"1024x768 bench", QRect(0, 0, 1024, 768), {kBench}},
      {"1024x768 bench readout", QRect(0, 0, 1024, 768), {kBench, kReadout}},
      {"1280x1024 bench readout sweep", QRect(0, 0, 1280, 1024), {kBench, kReadout, kSweep}},
      {"1366x768 readout sweep", QRect(0, 0, 1366, 768), {kReadout, kSweep}},
      {"1366x768 less a panel, all", QRect(0, 27, 1366, 741), {kBench, kReadout, kSweep}},
      {"1920x1080 all", QRect(0, 0, 1920, 1080), {kBench, kReadout, kSweep}},
      {"second screen right of the first", QRect(1920, 0, 1366, 768), {kBench, kReadout}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<QRect> shown = PlaceAll(c.area, kMain, c.tools);
    for (int i = 0; i < shown.size(); ++i) {
      EXPECT_TRUE(c.area.contains(shown[i])) << "window " << i;
      for (int j = 0; j < i; ++j)
        EXPECT_FALSE(shown[i].intersects(shown[j])) << "window " << i << " over " << j;
    }
  }
}

TEST(Placement, BesideTheMainWindowFirstThenSlidAlongItsSide) {
  const QRect area(0, 0, 1366, 768);
  const QRect main(100, 600, 379, 108);
  // Right of the main window, moved up so that its bottom stays on the screen.
  const QPoint at = PlaceWindow(kBench, {main}, area);
  EXPECT_EQ(at, QPoint(main.right() + 1 + qtwindow::kWindowGap, 768 - kBench.height()));
  // No room to the right: below when it fits, else to the left (slid up).
  const QRect nearRight(1366 - 379, 300, 379, 108);
  EXPECT_EQ(PlaceWindow(kReadout, {nearRight}, area),
            QPoint(nearRight.left(), nearRight.bottom() + 1 + qtwindow::kWindowGap));
  const QRect nearCorner(1366 - 379, 600, 379, 108);
  EXPECT_EQ(
      PlaceWindow(kReadout, {nearCorner}, area),
      QPoint(nearCorner.left() - qtwindow::kWindowGap - kReadout.width(), 768 - kReadout.height()));
  // No room on any side of the centred main window of a small screen: a
  // corner of the screen is free all the same.
  const QRect centred(322, 330, 379, 108);
  EXPECT_EQ(PlaceWindow(kBench, {centred}, QRect(0, 0, 1024, 768)), QPoint(0, 0));
}

TEST(Placement, WithNoRoomLeftTheWindowStillLiesOnTheScreen) {
  const QRect area(0, 0, 800, 600);
  const QRect main(211, 246, 379, 108);
  // Larger than the screen: its top-left corner on it.
  EXPECT_EQ(PlaceWindow(QSize(1000, 700), {main}, area), QPoint(0, 0));
  // Every side taken: it may cover a window, but not leave the screen.
  const QList<QRect> full{main, QRect(0, 0, 800, 240), QRect(0, 360, 800, 240),
                          QRect(0, 240, 205, 120), QRect(596, 240, 204, 120)};
  const QPoint at = PlaceWindow(kReadout, full, area);
  EXPECT_TRUE(area.contains(QRect(at, kReadout))) << at.x() << "," << at.y();
}

}  // namespace
