#pragma once
// Where the user left the windows, kept per screen size: the next run on a
// screen of that size opens each window there again (moved back wholly onto
// the screen that shows the main window, and not over another window where
// there is room: Placement.h decides then).
//
// The file is $XDG_CONFIG_HOME/zintra/windows.conf (~/.config/zintra/ by
// default), one section per screen size, a line per window:
//
//   [1920x1080]
//   main=771,486,379,108
//   readout=1158,486,300,220
//
// the frame's top-left corner from the screen's top-left corner, then the
// frame's size. It is written as every file the program writes
// (platform/SafeFile.h), readable by its owner alone, and read only from a
// folder of the user's own.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace qtwindow::positions {

// The windows by name ("main", "readout", "sweep", "bench"): each frame
// relative to the screen's top-left corner.
using TScreenPlaces = std::map<std::string, QRect>;
// Per screen size, as "1920x1080".
using TPlaces = std::map<std::string, TScreenPlaces>;

// The name of a screen size's section: "1920x1080".
std::string ScreenKey(QSize screen);

// The file in $XDG_CONFIG_HOME/zintra (or ~/.config/zintra); empty when
// neither XDG_CONFIG_HOME nor HOME names an absolute folder.
std::filesystem::path DefaultFile();

// The file's text, and back. What does not read as a section or a window's
// line (another program's, a hand's edit) is passed over.
std::string Format(const TPlaces& places);
TPlaces Parse(std::string_view text);

// The places kept in `file`; none when it is missing, too large to be ours,
// or not in a folder of the user's own. False with the reason only when a
// file that is there cannot be used.
bool Load(const std::filesystem::path& file, TPlaces& places, std::string& error);
// `screen`'s windows stored in `file` over those kept there before (those of
// other screen sizes and windows not named stay); the folder is made when
// missing. False with the one-line reason.
bool Store(const std::filesystem::path& file, const std::string& screen,
           const TScreenPlaces& windows, std::string& error);

// The frame `remembered` (relative to the screen) for a screen whose whole
// area is `screen` and whose available area is `area`: moved the least so
// that it lies wholly inside `area` (its top-left corner inside when it is
// larger).
QRect OnScreen(const QRect& remembered, const QRect& screen, const QRect& area);

}  // namespace qtwindow::positions
