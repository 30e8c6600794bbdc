#pragma once
// What the window's bench panel changes on the virtual bench. Plain C++, so the
// program's entry point can fill it without Qt.

#include <functional>
#include <memory>
#include <string>

namespace qtwindow {

// Each setter takes the text form the command line takes (--bench,
// --bench-leads, --bench-noise, --bench-card) and applies it at once, or
// returns false with a one-line reason and leaves the bench alone.
struct TBenchControls {
  using Setter = std::function<bool(const std::string& text, std::string& error)>;
  using Listener = std::function<void(const std::string& text)>;
  Setter setDut, setLeads, setNoise, setCard;
  std::string dut, leads, noise, card;  // the texts the bench started with
  bool showAtStart = true;
  // Told by setDut of every component it connected, with its text, whoever
  // called it (the panel or a script's dut command): the panel listens here
  // while it exists, so its field never shows a stale component. Shared by
  // every copy of these controls; called on the thread that called setDut.
  std::shared_ptr<Listener> connected = std::make_shared<Listener>();
};

}  // namespace qtwindow
