#pragma once
// Whether the window has a display to open on, asked before Qt is: Qt's
// platform plugin ends the process when it cannot connect ("could not
// connect to display"), which no caller can catch.

#include <string>

namespace display {

// True when the environment names a display the window can use. An X
// display (DISPLAY, with no Wayland display and no other Qt platform chosen
// in QT_QPA_PLATFORM) is opened and closed again to see that a server
// answers. False with a one-line reason otherwise.
bool Check(std::string& error);

}  // namespace display
