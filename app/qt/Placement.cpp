#include "app/qt/Placement.h"

#include <algorithm>
#include <optional>

namespace qtwindow {

namespace {

// `at` moved the least so that a window of `size` lies in `area`; the top
// left corner wins when the window is larger than the area.
QPoint Inside(QPoint at, QSize size, const QRect& area) {
  const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width()));
  const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height()));
  return {x, y};
}

bool Fits(const QRect& r, const QList<QRect>& taken, const QRect& area) {
  if (!area.contains(r)) return false;
  return std::none_of(taken.begin(), taken.end(), [&](const QRect& t) { return t.intersects(r); });
}

}  // namespace

std::optional<QPoint> FreePlace(QSize size, const QList<QRect>& taken, const QRect& area) {
  if (taken.isEmpty()) {
    const QPoint at =
        Inside(area.center() - QPoint(size.width() / 2, size.height() / 2), size, area);
    if (area.contains(QRect(at, size))) return at;
    return std::nullopt;
  }
  for (const QRect& next : taken) {
    // Beside `next`, slid along that side as far as the area asks.
    const QPoint sides[] = {
        {next.right() + 1 + kWindowGap, next.top()},
        {next.left(), next.bottom() + 1 + kWindowGap},
        {next.left() - kWindowGap - size.width(), next.top()},
        {next.left(), next.top() - kWindowGap - size.height()},
    };
    for (int i = 0; i < 4; ++i) {
      QPoint at = sides[i];
      const QPoint inside = Inside(at, size, area);
      // Along the side only: right and left keep x, below and above keep y.
      if (i % 2 == 0) {
        at.setY(inside.y());
      } else {
        at.setX(inside.x());
      }
      if (Fits(QRect(at, size), taken, area)) return at;
    }
  }
  // Nothing free beside them: the first free place from the top left, on a
  // grid of the gap's size (the screen's far edges included).
  const int lastX = area.right() + 1 - size.width();
  const int lastY = area.bottom() + 1 - size.height();
  for (int y = area.top(); y <= lastY;
       y = (y == lastY) ? lastY + 1 : std::min(y + kWindowGap, lastY))
    for (int x = area.left(); x <= lastX;
         x = (x == lastX) ? lastX + 1 : std::min(x + kWindowGap, lastX))
      if (Fits(QRect(QPoint(x, y), size), taken, area)) return QPoint(x, y);
  return std::nullopt;
}

QPoint PlaceWindow(QSize size, const QList<QRect>& taken, const QRect& area) {
  if (const std::optional<QPoint> at = FreePlace(size, taken, area)) return *at;
  if (taken.isEmpty()) return Inside(area.topLeft(), size, area);
  const QRect& first = taken.front();
  return Inside({first.right() + 1 + kWindowGap, first.top()}, size, area);
}

QList<QRect> Arrange(const QRect& main, const QList<QSize>& tools, const QRect& area) {
  const auto around = [&](const QRect& m, bool& free) {
    QList<QRect> shown{m};
    free = true;
    for (const QSize& s : tools) {
      const std::optional<QPoint> at = FreePlace(s, shown, area);
      free = free && at.has_value();
      shown << QRect(at ? *at : PlaceWindow(s, shown, area), s);
    }
    return shown;
  };
  bool free = false;
  QList<QRect> shown = around(main, free);
  if (free || main.topLeft() == area.topLeft()) return shown;
  // The main window in the corner leaves the rest of the screen in one piece.
  bool cornerFree = false;
  QList<QRect> corner = around(QRect(area.topLeft(), main.size()), cornerFree);
  if (cornerFree) return corner;
  // Else the largest window in the corner, the smaller ones in what is left.
  QList<int> order;
  for (int i = 0; i < tools.size(); ++i) order << i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return tools[a].width() * tools[a].height() > tools[b].width() * tools[b].height();
  });
  QList<QRect> placed;
  QList<QRect> byLargest(tools.size() + 1);
  for (int i : order) {
    const std::optional<QPoint> at = placed.isEmpty() ? std::optional<QPoint>(area.topLeft())
                                                      : FreePlace(tools[i], placed, area);
    if (!at || !area.contains(QRect(*at, tools[i]))) return shown;
    byLargest[i + 1] = QRect(*at, tools[i]);
    placed << byLargest[i + 1];
  }
  const std::optional<QPoint> at = FreePlace(main.size(), placed, area);
  if (!at) return shown;
  byLargest[0] = QRect(*at, main.size());
  return byLargest;
}

}  // namespace qtwindow
