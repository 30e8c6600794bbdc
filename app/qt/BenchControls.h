#pragma once
// What the window's bench panel changes on the virtual bench. Plain C++, so the
// program's entry point can fill it without Qt.

#include <functional>
#include <string>

namespace qtwindow {

// Each setter takes the text form the command line takes (--bench,
// --bench-leads, --bench-noise) and applies it at once, or returns false with
// a one-line reason and leaves the bench alone.
struct TBenchControls {
  using Setter = std::function<bool(const std::string& text, std::string& error)>;
  Setter setDut, setLeads, setNoise;
  std::string dut, leads, noise;  // the texts the bench started with
  bool showAtStart = true;
};

}  // namespace qtwindow
