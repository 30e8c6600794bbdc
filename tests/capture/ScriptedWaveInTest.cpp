// The scripted device itself: it must refuse what a strict driver refuses, or
// the capture tests would pass against a device that forgives mistakes.

#include "tests/doubles/ScriptedWaveIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace platform;

namespace {

// The fields agree with each other: 2 channels of 16 bits make a 4-byte frame, and 44100 frames of
// 4 bytes make 176400 bytes per second. The opening test breaks just one of them to see the format
// refused.
constexpr WaveFormatEx kStereo{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

// Starts each test with the device open and three headers that have a buffer but are neither
// prepared nor queued. A buffer of 16 bytes holds four stereo frames.
struct Opened : ::testing::Test {
  ScriptedWaveIn device{1};
  MessageQueue queue;
  HWAVEIN h = nullptr;
  char data[3][16] = {};
  WaveHeader headers[3] = {};

  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs with the null handle.
    ASSERT_EQ(device.Open(&h, WAVE_MAPPER, &kStereo, &queue, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
    for (int i = 0; i < 3; ++i) {
      headers[i].lpData = data[i];
      headers[i].dwBufferLength = sizeof data[i];
    }
  }
  MMRESULT Prepare(int i) { return device.PrepareHeader(h, &headers[i], kWaveHeaderSize); }
  MMRESULT Add(int i) { return device.AddBuffer(h, &headers[i], kWaveHeaderSize); }
  MMRESULT Unprepare(int i) { return device.UnprepareHeader(h, &headers[i], kWaveHeaderSize); }
};

// Walks one header through its whole life on one opening. The refused calls in between must leave
// the state alone, because the later steps build on it.
TEST_F(Opened, RefusesWhatAStrictDriverRefuses) {
  EXPECT_EQ(Add(0), WAVERR_UNPREPARED);
  ASSERT_EQ(Prepare(0), MMSYSERR_NOERROR);
  EXPECT_EQ(headers[0].dwFlags, WHDR_PREPARED);
  ASSERT_EQ(Add(0), MMSYSERR_NOERROR);
  EXPECT_EQ(headers[0].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
  EXPECT_EQ(Add(0), WAVERR_STILLPLAYING);  // added twice
  // While a header is queued the device owns it, so neither the header nor the device can be
  // released. Only the reset below gets it back.
  EXPECT_EQ(Unprepare(0), WAVERR_STILLPLAYING);
  EXPECT_EQ(device.Close(h), WAVERR_STILLPLAYING);
  EXPECT_EQ(Unprepare(1), MMSYSERR_NOERROR);  // never prepared: no effect
  // The size passed is one byte short, so the refusal comes from the size check and not from the
  // header itself.
  EXPECT_EQ(device.PrepareHeader(h, &headers[1], kWaveHeaderSize - 1), MMSYSERR_INVALPARAM);
  HWAVEIN other = nullptr;
  EXPECT_EQ(device.Open(&other, WAVE_MAPPER, &kStereo, &queue, 0, CALLBACK_WINDOW),
            MMSYSERR_ALLOCATED);

  // The reset swaps the in-queue flag for the done flag and keeps the header prepared. Unpreparing
  // then clears only the prepared flag, which is why done is still set afterwards.
  ASSERT_EQ(device.Reset(h), MMSYSERR_NOERROR);
  EXPECT_EQ(headers[0].dwFlags, WHDR_PREPARED | WHDR_DONE);
  ASSERT_EQ(Unprepare(0), MMSYSERR_NOERROR);
  EXPECT_EQ(headers[0].dwFlags, WHDR_DONE);
  ASSERT_EQ(device.Close(h), MMSYSERR_NOERROR);

  // A closed handle is dead for every call, also after the next opening.
  EXPECT_EQ(Prepare(1), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device.Start(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device.Reset(h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device.Close(h), MMSYSERR_INVALHANDLE);
  // The old handle is kept because the next Open overwrites h. If the device handed out the same
  // value again, a call with a stale handle would act on the new opening.
  HWAVEIN stale = h;
  ASSERT_EQ(device.Open(&h, WAVE_MAPPER, &kStereo, &queue, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  EXPECT_NE(h, stale);
  EXPECT_EQ(device.Start(stale), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(device.Close(h), MMSYSERR_NOERROR);
}

TEST_F(Opened, FillsOnlyWhenStartedAndPostsInQueueOrder) {
  // All three are prepared but added as 2, then 0, so a device that filled by index instead of
  // queue order would be caught.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Prepare(i), MMSYSERR_NOERROR);
  ASSERT_EQ(Add(2), MMSYSERR_NOERROR);
  ASSERT_EQ(Add(0), MMSYSERR_NOERROR);
  EXPECT_FALSE(device.FillNext(std::vector<int16_t>{5, 6}));  // not started
  ASSERT_EQ(device.Start(h), MMSYSERR_NOERROR);
  ASSERT_TRUE(device.FillNext(std::vector<int16_t>{5, 6}));
  // The pair 5, 6 is repeated to fill all 16 bytes, that is eight samples. Byte 14 starts the
  // eighth sample, which is again a 6.
  EXPECT_EQ(headers[2].dwBytesRecorded, 16u);
  EXPECT_EQ(headers[2].dwFlags, WHDR_PREPARED | WHDR_DONE);
  EXPECT_EQ(static_cast<unsigned char>(data[2][0]), 5);
  EXPECT_EQ(static_cast<unsigned char>(data[2][2]), 6);
  EXPECT_EQ(static_cast<unsigned char>(data[2][14]), 6);
  Message m;
  ASSERT_TRUE(queue.TryGet(m));
  EXPECT_EQ(m.message, MM_WIM_DATA);
  EXPECT_EQ(m.wParam, reinterpret_cast<uintptr_t>(h));
  EXPECT_EQ(m.lParam, reinterpret_cast<intptr_t>(&headers[2]));
  EXPECT_EQ(device.QueuedHeaders(), std::vector<int>{0});
  ASSERT_TRUE(device.FillNext(std::vector<int16_t>{-2, 0}));
  EXPECT_EQ(static_cast<unsigned char>(data[0][0]), 0xFE);  // little-endian -2
  EXPECT_EQ(static_cast<unsigned char>(data[0][1]), 0xFF);
  EXPECT_FALSE(device.FillNext(std::vector<int16_t>{}));  // nothing queued
  // Two fills succeeded; the two refused ones, before the start and with an empty queue, posted
  // nothing.
  EXPECT_EQ(device.MessagesPosted(), 2u);

  // A partly filled buffer: one frame written, the rest as it was.
  std::memset(data[1], 0x55, sizeof data[1]);
  ASSERT_EQ(Add(1), MMSYSERR_NOERROR);
  // One frame is 4 bytes, so bytes 0 to 3 are written and the 0x55 pattern must survive from byte
  // 4 to the end.
  ASSERT_TRUE(device.FillNextPart(std::vector<int16_t>{7, 8}, 1));
  EXPECT_EQ(headers[1].dwBytesRecorded, 4u);
  EXPECT_EQ(data[1][0], 7);
  EXPECT_EQ(data[1][2], 8);
  EXPECT_EQ(data[1][4], 0x55);
  EXPECT_EQ(data[1][15], 0x55);
}

TEST_F(Opened, InjectedFailuresHitTheChosenCallOnlyAndChangeNothing) {
  // The third argument picks the n-th call of that kind, here the second add. With 0 there and a
  // header index after it, the failure sticks to that header instead, however often it is tried.
  device.FailCall(WaveInCall::AddBuffer, MMSYSERR_NOMEM, 2);
  device.FailCall(WaveInCall::PrepareHeader, WAVERR_BADFORMAT, 0, 1);
  EXPECT_EQ(Prepare(0), MMSYSERR_NOERROR);
  EXPECT_EQ(Prepare(1), WAVERR_BADFORMAT);
  EXPECT_EQ(Prepare(1), WAVERR_BADFORMAT);  // every call for that header
  EXPECT_EQ(Prepare(2), MMSYSERR_NOERROR);
  EXPECT_EQ(headers[1].dwFlags, 0u);
  EXPECT_EQ(Add(0), MMSYSERR_NOERROR);
  EXPECT_EQ(Add(2), MMSYSERR_NOMEM);  // the second add
  // The same header is accepted on the third add, so the refused second one left neither a flag
  // nor a queue entry behind.
  EXPECT_EQ(Add(2), MMSYSERR_NOERROR);
  EXPECT_EQ(device.QueuedHeaders(), (std::vector<int>{0, 2}));

  const auto calls = device.Calls();
  // Refused calls are logged too: after the Open come prepares of 0, 1, 1 and 2, then adds of 0, 2
  // and 2. Index 2 is therefore the first refused prepare and index 7 the add that finally worked.
  ASSERT_EQ(calls.size(), 8u);  // the Open of SetUp and seven
  EXPECT_EQ(calls[0].kind, WaveInCall::Open);
  EXPECT_EQ(calls[2].kind, WaveInCall::PrepareHeader);
  EXPECT_EQ(calls[2].header, 1);
  EXPECT_EQ(calls[2].address, &headers[1]);
  EXPECT_EQ(calls[2].result, WAVERR_BADFORMAT);
  EXPECT_EQ(calls[7].kind, WaveInCall::AddBuffer);
  EXPECT_EQ(calls[7].header, 2);
  EXPECT_EQ(calls[7].result, MMSYSERR_NOERROR);
}

TEST(ScriptedWaveIn, OpenChecksDeviceFormatAndCallback) {
  ScriptedWaveIn device{0};
  MessageQueue queue;
  HWAVEIN h = nullptr;
  EXPECT_EQ(device.GetNumDevs(), 0u);
  EXPECT_EQ(device.Open(&h, WAVE_MAPPER, &kStereo, &queue, 0, CALLBACK_WINDOW),
            MMSYSERR_BADDEVICEID);
  device.SetDeviceCount(1);
  // With one device the only valid number is 0, so 1 is already out of range.
  EXPECT_EQ(device.Open(&h, 1, &kStereo, &queue, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(device.Open(&h, WAVE_MAPPER, nullptr, &queue, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  EXPECT_EQ(device.Open(&h, WAVE_MAPPER, &kStereo, nullptr, 0, CALLBACK_WINDOW),
            MMSYSERR_INVALPARAM);
  EXPECT_EQ(device.Open(&h, WAVE_MAPPER, &kStereo, &queue, 0, 0), MMSYSERR_INVALFLAG);
  WaveFormatEx bad = kStereo;
  // Two 16-bit channels need 4 bytes per frame, so 2 contradicts the other fields.
  bad.nBlockAlign = 2;
  EXPECT_EQ(device.Open(&h, WAVE_MAPPER, &bad, &queue, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  // None of the refusals above may leave the device half open, or the valid opening below would be
  // turned away as already allocated.
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.Open(&h, 0, &kStereo, &queue, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  EXPECT_TRUE(device.IsOpen());

  char text[16];
  EXPECT_EQ(device.GetErrorText(11, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "scripted device");  // cut to 15 characters and terminated
  // A capacity of 0 has no room even for the terminator.
  EXPECT_EQ(device.GetErrorText(11, text, 0), MMSYSERR_INVALPARAM);
}

}  // namespace
