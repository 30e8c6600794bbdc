#pragma once
// Where a tool window (readout, sweep window, bench panel) goes: beside the
// windows already on the screen, wholly inside the screen's available area
// (the desktop less its panels), covering none of them where there is room.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace qtwindow {

// The gap left between two windows, in pixels.
inline constexpr int kWindowGap = 8;

// The top-left corner of a window of (frame) size `size` in `area`. `taken`
// are the frames of the windows already shown, the main window first: the
// window goes beside one of them (right, below, left, above, in that order,
// the main window's sides first) where it overlaps none and stays inside the
// area, slid along that side as far as the area asks; else in the first free
// place from the area's top left; with none free, right of the first one,
// moved into the area (its top-left corner inside when it is larger).
QPoint PlaceWindow(QSize size, const QList<QRect>& taken, const QRect& area);
// The same without the last resort: none when no place is free.
std::optional<QPoint> FreePlace(QSize size, const QList<QRect>& taken, const QRect& area);

// The frames of the main window and the tool windows (in the order given)
// placed against each other; when they do not all find a free place around
// the main window where it is, the main window moves to the area's top left
// corner if all of them do there, or else the largest tool window goes there
// and the others, the main window last, where they are free.
QList<QRect> Arrange(const QRect& main, const QList<QSize>& tools, const QRect& area);

}  // namespace qtwindow
