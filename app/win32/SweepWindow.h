#pragma once
// The sweep window on Windows, over the same sweep controller as the Linux
// one: |Z| and the phase against a log frequency axis painted with GDI, a
// cursor that reads the point under the pointer, the span, the points and the
// averaging, start and stop, the three calibration sweeps, the table's export
// (CSV, or ZMA by its ending) and the chart's (a BMP picture), and the
// loudspeaker parameters of the last sweep.
//
// No <windows.h> here: handles are numbers.

#include <cstdint>
#include <memory>
#include <string>

#include "app/SweepPlot.h"

namespace sweepctl {
class Controller;
}

namespace win32window {

class TSweepWindow {
 public:
  // Made hidden, owned by the window `owner` (an HWND as a number); follows
  // the controller from now on.
  TSweepWindow(sweepctl::Controller& sweeps, uintptr_t owner);
  ~TSweepWindow();
  TSweepWindow(const TSweepWindow&) = delete;
  TSweepWindow& operator=(const TSweepWindow&) = delete;

  // Shows the window (below the owner the first time).
  void Show();
  bool Visible() const;
  // Brings the chart, the buttons and the status up to date.
  void Refresh();

  // The table as the controller saves it (CSV, or ZMA for a name ending in
  // .zma), and the chart as a 24-bit BMP picture; false with a reason.
  bool ExportTable(const std::string& path, std::string& error) const;
  bool ExportPicture(const std::string& path, std::string& error) const;

  // For the tests: the text of a part ("from", "to", "points", "averages",
  // "start", "status", "cursor", "speaker") and its change as the user's; a
  // click on a button ("start", "open", "short", "channels", "speaker") and
  // a pointer move over the client area, handled by the next message pump.
  std::string Text(const char* part) const;
  void SetText(const char* part, const std::string& text);
  void PostClick(const char* part);
  void PostMouseMove(int x, int y);
  // The chart's plot area (client coordinates) and its pixels as last
  // painted (0x00BBGGRR, 0xFFFFFFFF outside the chart).
  sweepplot::TArea PlotArea() const;
  uint32_t PixelAt(int x, int y) const;
  uintptr_t Handle() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace win32window
