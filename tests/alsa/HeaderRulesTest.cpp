// The header rules are the same on every wave-input device: the sound card,
// the virtual bench and the tests' scripted device take one script of
// prepare, add, unprepare and reset calls and must answer each step alike,
// leaving the header's flags alike. A device that forgives what the others
// refuse would let the capture tests pass against rules no card keeps.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/VirtualBench.h"
#include "platform/alsa/AlsaWaveIn.h"
#include "tests/alsa/AlsaTestSupport.h"
#include "tests/doubles/ScriptedWaveIn.h"

namespace {

using namespace platform;

// Opens one of three wave-input devices, chosen by the test parameter, and puts the same header
// calls to it through a plain WaveInDevice pointer. SetUp builds the chosen device and opens it on
// a shared queue, the test bodies call through device_ and handle_ with no branch per device, and
// TearDown resets and closes whatever is still open. Start is not called here, so a queued buffer
// comes back through Reset and not by being filled.
enum class Device { kAlsa, kBench, kScripted };

// Feeds both the test names and the printed parameter. The names become part of gtest's test
// names, so they must be unique and hold only letters, digits and underscores.
const char* DeviceName(Device device) {
  switch (device) {
    case Device::kAlsa:
      return "Alsa";
    case Device::kBench:
      return "Bench";
    case Device::kScripted:
      return "Scripted";
  }
  return "?";
}

// gtest finds this by argument-dependent lookup, so it has to stay in Device's namespace.
void PrintTo(Device device, std::ostream* os) {
  *os << DeviceName(device);
}

std::string Name(const testing::TestParamInfo<Device>& info) {
  return DeviceName(info.param);
}

class HeaderRules : public testing::TestWithParam<Device> {
 protected:
  void SetUp() override {
    switch (GetParam()) {
      case Device::kAlsa: {
        const std::string input = dir_.Path("in.raw");
        // The file has to be written before the Open below, which may read from it.
        alsa_test::WriteFile(input, alsa_test::CountingFrames(0, 4096));
        alsa_ = std::make_unique<alsa::AlsaWaveIn>(alsa_test::CaptureSource(input, false));
        device_ = alsa_.get();
        break;
      }
      case Device::kBench:
        bench_ = std::make_unique<bench::VirtualBench>();
        // The bench keeps ownership of its device, so bench_ must live as long as device_ is used.
        device_ = bench_->Services().waveIn;
        break;
      case Device::kScripted:
        scripted_ = std::make_unique<ScriptedWaveIn>(1);
        device_ = scripted_.get();
        break;
    }
    // Two channels of 16 bits make a 4-byte frame, and 44100 * 4 gives the 176400 bytes per
    // second. The 3-byte buffer in the script falls short of a frame because of this.
    WaveFormatEx format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    ASSERT_EQ(device_->Open(&handle_, WAVE_MAPPER, &format, &queue_, 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
  }

  void TearDown() override {
    // Null when the test has closed the device itself, or when Open failed without setting it;
    // gtest runs TearDown even after a fatal failure in SetUp.
    if (handle_ != nullptr) {
      device_->Reset(handle_);
      device_->Close(handle_);
    }
  }

  // Members are destroyed in reverse order, so the devices below go before the directory and the
  // queue they were given.
  alsa_test::ScratchDir dir_;
  MessageQueue queue_;
  std::unique_ptr<alsa::AlsaWaveIn> alsa_;
  std::unique_ptr<bench::VirtualBench> bench_;
  std::unique_ptr<ScriptedWaveIn> scripted_;
  // Borrowed from whichever one of the three owners above SetUp filled.
  WaveInDevice* device_ = nullptr;
  HWAVEIN handle_ = nullptr;
};

// The steps share their headers and run in order, so each expected result depends on the rows
// before it. Adding, removing or moving a row can change what later rows must expect.
TEST_P(HeaderRules, EveryDeviceAnswersTheSameScriptAlike) {
  std::vector<char> data(4096);
  WaveHeader buffer{data.data(), 4096, 0, 0, 0, 0, nullptr, 0};
  WaveHeader other{data.data(), 4096, 0, 0, 0, 0, nullptr, 0};
  WaveHeader empty{data.data(), 0, 0, 0, 0, 0, nullptr, 0};      // no room at all
  WaveHeader partFrame{data.data(), 3, 0, 0, 0, 0, nullptr, 0};  // less than one frame
  WaveHeader noData{nullptr, 4096, 0, 0, 0, 0, nullptr, 0};

  enum Call { kPrepare, kUnprepare, kAdd, kReset };
  struct Step {
    const char* what;
    Call call;
    // For kReset, which takes no header, this only names the one whose flags are checked.
    WaveHeader* header;
    uint32_t size;
    MMRESULT result;
    uint32_t flags;  // of the header afterwards
  };
  // The length is judged on add, not on prepare: the 0-byte and 3-byte buffers prepare well and
  // are then refused. For buffer, add sets WHDR_INQUEUE, reset swaps it for WHDR_DONE, and
  // unprepare clears only WHDR_PREPARED. The done mark therefore outlives a second prepare and
  // goes at the next add.
  const Step script[] = {
      {"add before prepare", kAdd, &buffer, kWaveHeaderSize, WAVERR_UNPREPARED, 0},
      {"prepare with a short header size", kPrepare, &buffer, 16, MMSYSERR_INVALPARAM, 0},
      {"prepare without data", kPrepare, &noData, kWaveHeaderSize, MMSYSERR_INVALPARAM, 0},
      {"prepare a zero-length buffer", kPrepare, &empty, kWaveHeaderSize, MMSYSERR_NOERROR,
       WHDR_PREPARED},
      {"add a zero-length buffer", kAdd, &empty, kWaveHeaderSize, MMSYSERR_INVALPARAM,
       WHDR_PREPARED},
      {"prepare less than a frame", kPrepare, &partFrame, kWaveHeaderSize, MMSYSERR_NOERROR,
       WHDR_PREPARED},
      {"add less than a frame", kAdd, &partFrame, kWaveHeaderSize, MMSYSERR_INVALPARAM,
       WHDR_PREPARED},
      {"prepare", kPrepare, &buffer, kWaveHeaderSize, MMSYSERR_NOERROR, WHDR_PREPARED},
      {"prepare again", kPrepare, &buffer, kWaveHeaderSize, MMSYSERR_NOERROR, WHDR_PREPARED},
      {"add with a short header size", kAdd, &buffer, 31, MMSYSERR_INVALPARAM, WHDR_PREPARED},
      {"add", kAdd, &buffer, kWaveHeaderSize, MMSYSERR_NOERROR, WHDR_PREPARED | WHDR_INQUEUE},
      {"add while queued", kAdd, &buffer, kWaveHeaderSize, WAVERR_STILLPLAYING,
       WHDR_PREPARED | WHDR_INQUEUE},
      {"prepare while queued", kPrepare, &buffer, kWaveHeaderSize, WAVERR_STILLPLAYING,
       WHDR_PREPARED | WHDR_INQUEUE},
      {"unprepare while queued", kUnprepare, &buffer, kWaveHeaderSize, WAVERR_STILLPLAYING,
       WHDR_PREPARED | WHDR_INQUEUE},
      {"unprepare one never prepared", kUnprepare, &other, kWaveHeaderSize, MMSYSERR_NOERROR, 0},
      {"unprepare with a short header size", kUnprepare, &empty, 8, MMSYSERR_INVALPARAM,
       WHDR_PREPARED},
      {"reset hands the queued buffer back", kReset, &buffer, 0, MMSYSERR_NOERROR,
       WHDR_PREPARED | WHDR_DONE},
      {"unprepare after the reset", kUnprepare, &buffer, kWaveHeaderSize, MMSYSERR_NOERROR,
       WHDR_DONE},
      {"add after unprepare", kAdd, &buffer, kWaveHeaderSize, WAVERR_UNPREPARED, WHDR_DONE},
      {"prepare once more", kPrepare, &buffer, kWaveHeaderSize, MMSYSERR_NOERROR,
       WHDR_PREPARED | WHDR_DONE},
      {"add clears the done mark", kAdd, &buffer, kWaveHeaderSize, MMSYSERR_NOERROR,
       WHDR_PREPARED | WHDR_INQUEUE},
  };
  for (const Step& s : script) {
    SCOPED_TRACE(s.what);
    // No step expects this value, so a step that made no call would fail.
    MMRESULT r = MMSYSERR_ERROR;
    switch (s.call) {
      case kPrepare:
        r = device_->PrepareHeader(handle_, s.header, s.size);
        break;
      case kUnprepare:
        r = device_->UnprepareHeader(handle_, s.header, s.size);
        break;
      case kAdd:
        r = device_->AddBuffer(handle_, s.header, s.size);
        break;
      case kReset:
        r = device_->Reset(handle_);
        break;
    }
    EXPECT_EQ(r, s.result);
    EXPECT_EQ(s.header->dwFlags, s.flags);
  }
  // The null header is refused by every call that takes one.
  EXPECT_EQ(device_->PrepareHeader(handle_, nullptr, kWaveHeaderSize), MMSYSERR_INVALPARAM);
  // The size is valid in these calls, which leaves the null header as the only reason to refuse.
  EXPECT_EQ(device_->UnprepareHeader(handle_, nullptr, kWaveHeaderSize), MMSYSERR_INVALPARAM);
  EXPECT_EQ(device_->AddBuffer(handle_, nullptr, kWaveHeaderSize), MMSYSERR_INVALPARAM);
  // Nothing was recorded: the reset handed the buffer back empty.
  ASSERT_EQ(device_->Reset(handle_), MMSYSERR_NOERROR);
  EXPECT_EQ(buffer.dwBytesRecorded, 0u);
}

TEST_P(HeaderRules, AStrangeOrClosedHandleIsRefusedBeforeTheHeaderIsLookedAt) {
  std::vector<char> data(4096);
  WaveHeader buffer{data.data(), 4096, 0, 0, 0, 0, nullptr, 0};
  // The address of a live object that no device gave out as a handle.
  HWAVEIN stranger = &buffer;
  // The null header and zero size are wrong as well, so this answer shows that the handle is
  // checked first.
  EXPECT_EQ(device_->PrepareHeader(stranger, nullptr, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device_->AddBuffer(stranger, &buffer, kWaveHeaderSize), MMSYSERR_INVALHANDLE);
  ASSERT_EQ(device_->PrepareHeader(handle_, &buffer, kWaveHeaderSize), MMSYSERR_NOERROR);
  ASSERT_EQ(device_->Close(handle_), MMSYSERR_NOERROR);
  const HWAVEIN closed = handle_;
  // Keeps TearDown from resetting and closing the handle a second time.
  handle_ = nullptr;
  EXPECT_EQ(device_->UnprepareHeader(closed, &buffer, kWaveHeaderSize), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device_->AddBuffer(closed, &buffer, kWaveHeaderSize), MMSYSERR_INVALHANDLE);
  // Neither the close nor the two refused calls touched the header: a successful unprepare would
  // have cleared this flag.
  EXPECT_EQ(buffer.dwFlags, WHDR_PREPARED);
}

INSTANTIATE_TEST_SUITE_P(Devices, HeaderRules,
                         testing::Values(Device::kAlsa, Device::kBench, Device::kScripted), Name);

}  // namespace
