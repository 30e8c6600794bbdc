#pragma once
// The device under test of the virtual bench when it runs as an ALSA device:
// its control device's "Bench Component Text" control (see
// bench/alsa-plugin), written the way any ALSA program would.

#include <string>

typedef struct _snd_ctl snd_ctl_t;

namespace alsa {

class BenchControl {
 public:
  BenchControl() = default;
  ~BenchControl();
  BenchControl(const BenchControl&) = delete;
  BenchControl& operator=(const BenchControl&) = delete;

  // True when the control device `name` is a bench (it has the control).
  bool Open(const std::string& name);
  bool IsOpen() const { return ctl_ != nullptr; }
  // Connects the component `text` (the bench's notation); false with a reason.
  bool Set(const std::string& text, std::string& error);

 private:
  snd_ctl_t* ctl_ = nullptr;
};

}  // namespace alsa
