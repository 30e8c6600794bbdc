#pragma once
// The console view of the headless meter: one line whenever the result panel
// changes, in a form a person can read and a script can take apart.
//
//   buffer=12 seconds=4.458 info="line in level low !" extra="ensure that line input is selected"
//   result="" progress=41
//
// buffer    data buffers handled since start (discarded ones included)
// seconds   the audio they hold: buffer x 16384 / 44100, three decimals
// info, extra, result
//           the visible texts of InfoLabel, ExtraLabel and ResultLabel,
//           "" when the label is hidden; \ and " inside are escaped as \\ and \"
// progress  the progress bar's position 0..100, only while the bar is shown
//
// Numbers use the C locale; the texts are the window's own (their decimal
// separator is the user's, as on the screen).

#include <cstdint>
#include <string>

struct TMainControls;

namespace console {

// The line for the panel as it stands after `buffers` buffers.
std::string PanelLine(int64_t buffers, const TMainControls& controls);

// The panel's visible content without the counters: equal strings mean the
// panel looks the same.
std::string PanelContent(const TMainControls& controls);

// Remembers what was printed last; Changed is true when the panel differs.
class View {
 public:
  bool Changed(const TMainControls& controls);

 private:
  std::string last_;
  bool printed_ = false;
};

}  // namespace console
