#include "app/linux/Display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string_view>

namespace display {

namespace {

bool Set(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

bool Check(std::string& error) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!Set(x) && !Set(wayland)) {
    error =
        "no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); "
        "use --headless";
    return false;
  }
  // Qt picks Wayland when it has a Wayland display, and whatever platform
  // QT_QPA_PLATFORM names; only its X connection is tried here.
  if (Set(wayland) || (Set(platform) && std::string_view(platform).rfind("xcb", 0) != 0)) {
    return true;
  }
  Display* opened = XOpenDisplay(x);
  if (opened == nullptr) {
    error = std::string("cannot open the display DISPLAY=") + x +
            " (no X server answers there); use --headless";
    return false;
  }
  XCloseDisplay(opened);
  return true;
}

}  // namespace display
