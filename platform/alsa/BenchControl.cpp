/*
 * Finds a byte control by name on an ALSA control device and writes component texts into it. Open
 * must succeed before Set can work, and the handle it keeps is closed by the next Open or by the
 * destructor.
 */
#include "platform/alsa/BenchControl.h"

#include <alsa/asoundlib.h>

namespace alsa {
namespace {

constexpr const char* kControl = "Bench Component Text";
constexpr unsigned kBytes = 64;

void IdOf(snd_ctl_elem_id_t* id) {
  snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
  snd_ctl_elem_id_set_name(id, kControl);
}

}  // namespace

BenchControl::~BenchControl() {
  if (ctl_ != nullptr) snd_ctl_close(ctl_);
}

bool BenchControl::Open(const std::string& name) {
  // The old handle goes first, so a failed Open leaves the object closed, not on the previous
  // device.
  if (ctl_ != nullptr) snd_ctl_close(ctl_);
  ctl_ = nullptr;
  if (name.empty()) return false;
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, name.c_str(), 0) < 0) return false;
  snd_ctl_elem_info_t* info = nullptr;
  // The alloca forms live on the stack until the function returns, so no return path has to free
  // them.
  snd_ctl_elem_info_alloca(&info);
  snd_ctl_elem_id_t* id = nullptr;
  snd_ctl_elem_id_alloca(&id);
  IdOf(id);
  snd_ctl_elem_info_set_id(info, id);
  if (snd_ctl_elem_info(ctl, info) < 0 ||
      snd_ctl_elem_info_get_type(info) != SND_CTL_ELEM_TYPE_BYTES) {
    snd_ctl_close(ctl);
    return false;
  }
  // Stored only after the control was found with the right type, so IsOpen implies both.
  ctl_ = ctl;
  return true;
}

bool BenchControl::Set(const std::string& text, std::string& error) {
  if (ctl_ == nullptr) {
    error = "the device is not the virtual bench";
    return false;
  }
  // At most 63 characters pass, which leaves at least one zero byte after the text.
  if (text.size() >= kBytes) {
    error = "the component text is longer than " + std::to_string(kBytes - 1) + " characters";
    return false;
  }
  snd_ctl_elem_value_t* value = nullptr;
  snd_ctl_elem_value_alloca(&value);
  snd_ctl_elem_id_t* id = nullptr;
  snd_ctl_elem_id_alloca(&id);
  IdOf(id);
  snd_ctl_elem_value_set_id(value, id);
  // All 64 bytes are set, so nothing of a longer earlier text stays behind: 5 characters are
  // followed by 59 zeros.
  for (unsigned i = 0; i < kBytes; ++i) {
    snd_ctl_elem_value_set_byte(value, i,
                                i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
  }
  // Only a negative result is a failure; ALSA returns a positive one when the write changed the
  // value.
  if (const int err = snd_ctl_elem_write(ctl_, value); err < 0) {
    error = "the bench refused the component " + text + ": " + snd_strerror(err);
    return false;
  }
  return true;
}

}  // namespace alsa
