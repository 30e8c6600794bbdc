// TWaveIn on the scripted device: the ring order, the life cycle and every
// error path with its text.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/capture/CaptureFixture.h"

using capture_test::CaptureFixture;
using capture_test::DeviceText;
using platform::WaveInCall;

namespace {

using WaveIn = CaptureFixture;

// The calls of one kind in the device's log, as header indexes.
std::vector<int> HeadersOf(const platform::ScriptedWaveIn& device, WaveInCall kind) {
  // The log lists calls in the order they were made, so comparing the result with a literal list
  // checks both which headers were used and their order. A refused call is logged too: in the
  // prepare failure test below the list ends with the header that failed.
  std::vector<int> out;
  for (const auto& c : device.Calls()) {
    if (c.kind == kind) out.push_back(c.header);
  }
  return out;
}

// Reduces the log to the calls that act on the device. Asking for an error text or for the number
// of devices is dropped, so an expected sequence does not depend on how often the object asks.
std::vector<WaveInCall> KindsOf(const platform::ScriptedWaveIn& device) {
  std::vector<WaveInCall> out;
  for (const auto& c : device.Calls()) {
    if (c.kind != WaveInCall::GetErrorText && c.kind != WaveInCall::GetNumDevs) {
      out.push_back(c.kind);
    }
  }
  return out;
}

// Built directly and not with Make, because Make overwrites the format with 44100 Hz stereo and
// the constructor's own values would be gone. They belong together: one channel of 16 bits gives a
// 2-byte frame, and 20000 frames of 2 bytes give 40000 bytes per second.
TEST_F(WaveIn, ConstructionFillsTheDefaultFormatAndAllocatesTheRing) {
  auto w = std::make_unique<TWaveIn>(&queue, 100, 3);
  const platform::WaveFormatEx& f = *w->WaveFormat();
  EXPECT_EQ(f.wFormatTag, platform::WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, 1);
  EXPECT_EQ(f.nSamplesPerSec, 20000u);
  EXPECT_EQ(f.nAvgBytesPerSec, 40000u);
  EXPECT_EQ(f.nBlockAlign, 2);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);
  EXPECT_EQ(w->LastError(), "");
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(w->Recording());
  EXPECT_EQ(w->BufferCount(), 3);
  EXPECT_EQ(w->BufferSize(), 100);
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_NE(w->Header(i), nullptr);
    EXPECT_EQ(w->Header(i)->lpData, w->Buffer(i));
  }
  // Index 3 is one past the last of three buffers; the accessor answers null for it, so a caller
  // can probe an index without knowing the count.
  EXPECT_EQ(w->Header(3), nullptr);
  // Construction never opens the device.
  EXPECT_EQ(KindsOf(device), std::vector<WaveInCall>{});
  // The default format is one the device takes.
  EXPECT_TRUE(w->OpenDevice());
  // Read from the device's record of the open call, which shows that the default format reached
  // the device unchanged.
  EXPECT_EQ(device.OpenedFormat().nSamplesPerSec, 20000u);
  w->CloseDevice();
}

// The usable length is the size rounded down to whole frames: 65538 / 4 is 16384 with 2 bytes left
// over, so BufferLength is 16384 * 4 = 65536. A length that cut a frame in half would shift the
// channels at the next buffer boundary.
TEST_F(WaveIn, OpenSetsUpAndPreparesEveryHeaderAndQueuesNothing) {
  auto w = Make(4, 65538);  // not a whole number of 4-byte frames
  // Leaves stale values in one header before the open. The loop below expects dwUser 0 and no flag
  // but WHDR_PREPARED, so OpenDevice has to rewrite the header before it prepares it and may not
  // just set the fields it needs.
  w->Header(2)->dwUser = 77;
  w->Header(2)->dwFlags = 0xFF00;
  ASSERT_TRUE(w->OpenDevice());
  EXPECT_TRUE(w->DeviceOpen());
  EXPECT_FALSE(w->Recording());
  EXPECT_EQ(w->BufferLength(), 65536);
  EXPECT_EQ(device.OpenedDeviceId(), platform::WAVE_MAPPER);
  EXPECT_EQ(device.OpenedFlags(), platform::CALLBACK_WINDOW);
  EXPECT_EQ(device.OpenedCallback(), &queue);
  EXPECT_EQ(device.OpenedFormat().nChannels, 2);
  EXPECT_EQ(device.OpenedFormat().nSamplesPerSec, 44100u);
  EXPECT_EQ(HeadersOf(device, WaveInCall::PrepareHeader), (std::vector<int>{0, 1, 2, 3}));
  for (int32_t i = 0; i < 4; ++i) {
    const platform::WaveHeader& h = *w->Header(i);
    EXPECT_EQ(h.lpData, w->Buffer(i));
    EXPECT_EQ(h.dwBufferLength, 65536u);
    EXPECT_EQ(h.dwBytesRecorded, 0u);
    EXPECT_EQ(h.dwUser, 0u);
    EXPECT_EQ(h.dwFlags, platform::WHDR_PREPARED);  // set by the device, nothing else left
  }
  // Opening stops at prepared headers; handing buffers to the device is left to StartRecording.
  EXPECT_TRUE(device.QueuedHeaders().empty());
  EXPECT_TRUE(errors.empty());
  // StopRecording closes the device even though recording was never started, so it also serves as
  // the undo of a plain OpenDevice.
  w->StopRecording();
  EXPECT_FALSE(device.IsOpen());
}

// AddNextBuffer queues the buffer at NextBuffer, not the one just delivered, and then moves on by
// one modulo the count. At the start 0, 1 and 2 are queued and 3 is held back. When 0 is
// delivered, handing back queues 3, and 0 stays out of the device's hands until the message for 1
// has been handled. The owner therefore has one more buffer period in which to read the delivered
// data.
TEST_F(WaveIn, RingKeepsOneBufferBackAndQueuesThePreviouslyDeliveredOne) {
  auto w = MakeRecording(4);
  EXPECT_EQ(device.QueuedHeaders(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(w->NextBuffer(), 3);
  EXPECT_EQ(w->BuffersQueued(), 3);

  // Delivered buffer -> what is with the device after the owner handed back.
  struct Step {
    int delivered;
    std::vector<int> queuedAfter;
  };
  // Seven deliveries go once round the ring of four and into the second round, so the wrap from 3
  // to 0 is passed both in the delivered index and in the queued lists.
  const std::vector<Step> steps = {
      {0, {1, 2, 3}}, {1, {2, 3, 0}}, {2, {3, 0, 1}}, {3, {0, 1, 2}},
      {0, {1, 2, 3}}, {1, {2, 3, 0}}, {2, {3, 0, 1}},
  };
  for (std::size_t n = 0; n < steps.size(); ++n) {
    SCOPED_TRACE(n);
    // An empty sample list still completes a buffer and posts its message; this test is about
    // order, not content.
    ASSERT_TRUE(device.FillNext(std::vector<int16_t>{}));
    EXPECT_EQ(Handle(*w), steps[n].delivered);
    EXPECT_EQ(device.QueuedHeaders(), steps[n].queuedAfter);
    EXPECT_EQ(queue.Pending(), 0u);
  }
  EXPECT_EQ(w->BuffersDone, 7);
  // Three buffers from the start plus seven handed back make ten. The counter keeps growing and is
  // not wrapped; NextBuffer is its remainder, 10 % 4 = 2.
  EXPECT_EQ(w->BuffersQueued(), 10);
  EXPECT_EQ(w->NextBuffer(), 10 % 4);
  EXPECT_EQ(HeadersOf(device, WaveInCall::AddBuffer),
            (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
  EXPECT_TRUE(errors.empty());
  w->StopRecording();
}

// Starting queues one buffer less than the ring holds, which for a ring of one is none. The start
// still succeeds, but the device has nothing to fill: FillNext returns false and no message is
// posted, so an owner waiting for data would get none.
TEST_F(WaveIn, OneBufferStartsButNothingIsEverDelivered) {
  auto w = Make(1);
  ASSERT_TRUE(w->OpenDevice());
  EXPECT_TRUE(w->StartRecording());
  EXPECT_TRUE(w->Recording());
  EXPECT_EQ(w->BuffersQueued(), 0);
  EXPECT_EQ(w->NextBuffer(), 0);
  EXPECT_EQ(device.CountCalls(WaveInCall::AddBuffer), 0u);
  EXPECT_FALSE(device.FillNext(std::vector<int16_t>{1, 2}));
  EXPECT_EQ(queue.Pending(), 0u);
  EXPECT_TRUE(errors.empty());
  w->StopRecording();
  EXPECT_EQ(queue.Pending(), 0u);
}

// OpenDevice on an open object first goes through the whole stop and then opens again. The
// counters restart at 0, so that NextBuffer matches the order in which the new start queues the
// buffers.
TEST_F(WaveIn, ReopeningARecordingObjectStopsItAndRestartsTheCounters) {
  auto w = MakeRecording(4);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(device.FillNext(std::vector<int16_t>{}));
    Handle(*w);
  }
  ASSERT_EQ(w->BuffersDone, 5);
  // Three buffers from the start and five handed back give 8, and 8 % 4 = 0. BuffersDone and the
  // queued count are thus not yet 0 here, which makes the checks after the reopening meaningful.
  ASSERT_EQ(w->NextBuffer(), 0);  // 8 queued so far
  // Empties the log so that the expected sequence below begins with the reopening itself.
  device.ClearCalls();

  ASSERT_TRUE(w->OpenDevice());
  // The order matters: Reset makes the device return the queued buffers, since a header still in
  // its queue cannot be unprepared, and Close follows once the headers are free. The new Open and
  // the four prepares come after that.
  EXPECT_EQ(KindsOf(device),
            (std::vector<WaveInCall>{
                WaveInCall::Reset, WaveInCall::UnprepareHeader, WaveInCall::UnprepareHeader,
                WaveInCall::UnprepareHeader, WaveInCall::UnprepareHeader, WaveInCall::Close,
                WaveInCall::Open, WaveInCall::PrepareHeader, WaveInCall::PrepareHeader,
                WaveInCall::PrepareHeader, WaveInCall::PrepareHeader}));
  EXPECT_TRUE(w->DeviceOpen());
  EXPECT_FALSE(w->Recording());
  EXPECT_EQ(w->NextBuffer(), 0);
  EXPECT_EQ(w->BuffersQueued(), 0);
  EXPECT_EQ(w->BuffersDone, 0);
  EXPECT_TRUE(errors.empty());

  // The three buffers the reset handed back still arrive; the new opening then
  // starts its own ring from buffer 0.
  EXPECT_EQ(queue.Pending(), 3u);
  platform::Message m;
  // Drained before the new start, because the ring reuses the same headers: a message left from
  // the old opening carries an address that IndexOf would take for a fresh delivery, and it would
  // be counted in BuffersDone.
  while (Take(m)) {
  }
  ASSERT_TRUE(w->StartRecording());
  EXPECT_EQ(device.QueuedHeaders(), (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(device.FillNext(std::vector<int16_t>{}));
  EXPECT_EQ(Handle(*w), 0);
  EXPECT_EQ(w->BuffersDone, 1);
  w->StopRecording();
}

// The reset makes the device post a message for each buffer it still held, but those messages wait
// in the queue until the owner takes them, after StopRecording has returned. An owner must
// therefore expect data messages for a closed object.
TEST_F(WaveIn, StopHandsEveryQueuedBufferBackAfterItReturned) {
  auto w = MakeRecording(4);
  ASSERT_TRUE(device.FillNext(std::vector<int16_t>{}));
  ASSERT_EQ(Handle(*w), 0);  // 1, 2, 3 with the device now
  w->StopRecording();
  EXPECT_FALSE(w->Recording());
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_TRUE(errors.empty());

  // Every queued buffer's message arrives, in queue order, with nothing recorded;
  // handing back after the stop does nothing.
  std::vector<int> arrived;
  platform::Message m;
  while (Take(m)) {
    const int i = IndexOf(*w, m);
    arrived.push_back(i);
    // A length of 0 is how the owner can tell a buffer returned by the reset from one with sound
    // in it; WHDR_DONE is set here as well and does not separate the two.
    EXPECT_EQ(w->Header(i)->dwBytesRecorded, 0u);
    EXPECT_TRUE(w->Header(i)->dwFlags & platform::WHDR_DONE);
    EXPECT_FALSE(w->AddNextBuffer());
  }
  EXPECT_EQ(arrived, (std::vector<int>{1, 2, 3}));
  // Three adds from the start and one from Handle. The three attempts in the loop above were
  // turned down before they reached the device.
  EXPECT_EQ(device.CountCalls(WaveInCall::AddBuffer), 4u);
  EXPECT_TRUE(errors.empty());
}

// A posted message holds a header's address and nothing that keeps the header alive. The addresses
// are saved as integers before the object is destroyed and compared as integers afterwards, so the
// test itself reads no freed memory. An owner has to ignore such messages in the same way.
TEST_F(WaveIn, MessagesOfAResetOutliveTheObject) {
  auto w = MakeRecording(4);
  std::vector<intptr_t> headers;
  for (int32_t i = 0; i < 3; ++i) headers.push_back(reinterpret_cast<intptr_t>(w->Header(i)));
  w->StopRecording();
  w.reset();
  // The owner gets the three messages with addresses it must no longer touch.
  std::vector<intptr_t> arrived;
  platform::Message m;
  while (Take(m)) arrived.push_back(m.lParam);
  EXPECT_EQ(arrived, headers);
}

// A refusal outside recording returns false without an event and without touching LastError,
// unlike a refusal by the device. This lets the owner's normal message handling run on over the
// messages that follow a stop.
TEST_F(WaveIn, HandingBackOutsideRecordingIsSilentlyRefused) {
  auto w = Make(4);
  EXPECT_FALSE(w->AddNextBuffer());  // constructed
  ASSERT_TRUE(w->OpenDevice());
  EXPECT_FALSE(w->AddNextBuffer());  // open, not started
  ASSERT_TRUE(w->StartRecording());
  w->StopRecording();
  EXPECT_FALSE(w->AddNextBuffer());  // stopped
  EXPECT_EQ(device.CountCalls(WaveInCall::AddBuffer), 3u);
  // Stopping leaves the count as it was; it goes back to 0 with the next OpenDevice.
  EXPECT_EQ(w->BuffersQueued(), 3);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(w->LastError(), "");
}

// Covers an object that was never opened and one that was opened and closed again. The log is
// cleared before the second round, so even a harmless extra Reset or Close would show up.
TEST_F(WaveIn, StopAndCloseOnAClosedObjectDoNothing) {
  auto w = Make(4);
  w->StopRecording();
  w->CloseDevice();
  ASSERT_TRUE(w->OpenDevice());
  w->CloseDevice();
  device.ClearCalls();
  w->StopRecording();
  w->CloseDevice();
  EXPECT_TRUE(device.Calls().empty());
  EXPECT_TRUE(errors.empty());
}

// The failure is reported twice with the same text, through OnError and in LastError. Nothing was
// opened, so no header is prepared and there is nothing to clean up.
TEST_F(WaveIn, OpenFailureReportsTheDeviceTextAfterACarriageReturnAndASpace) {
  device.FailCall(WaveInCall::Open, platform::MMSYSERR_ALLOCATED);
  auto w = Make(4);
  EXPECT_FALSE(w->OpenDevice());
  EXPECT_FALSE(w->DeviceOpen());
  const std::string text = "Could not open the input device for recording: \r " +
                           DeviceText(platform::MMSYSERR_ALLOCATED);
  EXPECT_EQ(errors, std::vector<std::string>{text});
  EXPECT_EQ(w->LastError(), text);
  EXPECT_EQ(device.CountCalls(WaveInCall::PrepareHeader), 0u);
}

// The failure is set for header 2, and the prepare log ends there, so header 3 is not tried. The
// clean-up does not track how far it got: it unprepares the whole ring, which works because the
// device answers NOERROR for a header that was not prepared. The owner therefore sees one error
// text, the one for the failed prepare.
TEST_F(WaveIn, PrepareFailureClosesTheDeviceAndReports) {
  device.FailCall(WaveInCall::PrepareHeader, platform::MMSYSERR_NOMEM, 0, 2);
  auto w = Make(4);
  EXPECT_FALSE(w->OpenDevice());
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(HeadersOf(device, WaveInCall::PrepareHeader), (std::vector<int>{0, 1, 2}));
  // Every header is unprepared, also the one the device never saw prepared.
  std::vector<const platform::WaveHeader*> unprepared;
  for (const auto& c : device.Calls()) {
    if (c.kind == WaveInCall::UnprepareHeader) {
      EXPECT_EQ(c.result, platform::MMSYSERR_NOERROR);
      unprepared.push_back(c.address);
    }
  }
  EXPECT_EQ(unprepared, (std::vector<const platform::WaveHeader*>{w->Header(0), w->Header(1),
                                                                  w->Header(2), w->Header(3)}));
  EXPECT_EQ(errors, std::vector<std::string>{"Error preparing header for recording: \r" +
                                             DeviceText(platform::MMSYSERR_NOMEM)});
}

// The absence of AddBuffer calls shows the order inside StartRecording: the device is started
// first and the buffers are queued afterwards. A failed start thus has no buffers to get back, and
// closing is enough.
TEST_F(WaveIn, StartFailureClosesTheDeviceAndReports) {
  device.FailCall(WaveInCall::Start, platform::MMSYSERR_NODRIVER);
  auto w = Make(4);
  ASSERT_TRUE(w->OpenDevice());
  EXPECT_FALSE(w->StartRecording());
  EXPECT_FALSE(w->Recording());
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.CountCalls(WaveInCall::AddBuffer), 0u);
  EXPECT_EQ(errors, std::vector<std::string>{"Error starting wavein, close attempted: " +
                                             DeviceText(platform::MMSYSERR_NODRIVER)});
}

// StartRecording does not check for an open device itself. The call goes through, the device
// answers with MMSYSERR_INVALHANDLE, and the report has the same form as for a failed start.
TEST_F(WaveIn, StartOnAClosedObjectFailsAtTheDevice) {
  auto w = Make(4);
  EXPECT_FALSE(w->StartRecording());
  EXPECT_FALSE(w->Recording());
  EXPECT_EQ(errors, std::vector<std::string>{"Error starting wavein, close attempted: " +
                                             DeviceText(platform::MMSYSERR_INVALHANDLE)});
}

// A buffer smaller than one frame leaves a buffer length of 0. The devices
// prepare such a header and refuse to queue it, so the ring opens and fails
// when recording starts, with the device closed again.
TEST_F(WaveIn, BuffersShorterThanAFrameOpenButCannotBeQueued) {
  auto w = Make(4, 3);
  ASSERT_TRUE(w->OpenDevice());
  EXPECT_EQ(w->BufferLength(), 0);
  EXPECT_EQ(HeadersOf(device, WaveInCall::PrepareHeader), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(w->StartRecording());
  EXPECT_EQ(errors, (std::vector<std::string>{"Error adding buffer, recording stopped",
                                              "AddNextBuffer failed from open"}));
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  // No buffer was accepted, so the reset during the clean-up had none to return.
  EXPECT_EQ(device.MessagesPosted(), 0u);
}

// The second add is made to fail, so buffer 0 is already queued when the start breaks off. Both
// texts belong to one failure: AddNextBuffer reports it and stops the recording, then
// StartRecording adds that the failure came from there. LastError keeps the later text.
TEST_F(WaveIn, AddFailureDuringStartStopsAndReportsBothTextsInOrder) {
  device.FailCall(WaveInCall::AddBuffer, platform::MMSYSERR_INVALPARAM, 2);
  auto w = Make(4);
  ASSERT_TRUE(w->OpenDevice());
  EXPECT_FALSE(w->StartRecording());
  EXPECT_EQ(errors, (std::vector<std::string>{"Error adding buffer, recording stopped",
                                              "AddNextBuffer failed from open"}));
  EXPECT_EQ(w->LastError(), "AddNextBuffer failed from open");
  EXPECT_FALSE(w->Recording());
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  // Buffer 0 had been queued: the reset hands it back.
  platform::Message m;
  ASSERT_TRUE(Take(m));
  EXPECT_EQ(IndexOf(*w, m), 0);
  EXPECT_FALSE(Take(m));
}

// The owner's steps are written out instead of calling Handle, because the return value of
// AddNextBuffer is needed. Buffer 0 has been delivered and 3 is the one refused. Next index and
// count move after a successful add, so both still read 3, and the reset returns 1 and 2.
TEST_F(WaveIn, AddFailureWhileRecordingStopsRecording) {
  auto w = MakeRecording(4);
  device.FailCall(WaveInCall::AddBuffer, platform::MMSYSERR_NOMEM);
  ASSERT_TRUE(device.FillNext(std::vector<int16_t>{}));
  platform::Message m;
  ASSERT_TRUE(Take(m));
  ++w->BuffersDone;
  EXPECT_FALSE(w->AddNextBuffer());
  EXPECT_EQ(errors, std::vector<std::string>{"Error adding buffer, recording stopped"});
  EXPECT_FALSE(w->Recording());
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(w->NextBuffer(), 3);  // nothing advanced
  EXPECT_EQ(w->BuffersQueued(), 3);
  EXPECT_EQ(queue.Pending(), 2u);  // 1 and 2 handed back by the reset
}

// One result code of the unprepare call and the reason the object is expected to add to its error
// text.
struct UnprepareCase {
  platform::MMRESULT code;
  const char* reason;
};

// googletest finds this function through the argument's type and prints the parameter with it;
// without it a failing case would be shown as raw bytes.
void PrintTo(const UnprepareCase& c, std::ostream* os) {
  *os << "code " << c.code << ": \"" << c.reason << '"';
}

// CaptureFixture is already a ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base class.
class UnprepareReasons : public CaptureFixture,
                         public ::testing::WithParamInterface<UnprepareCase> {};

// Only header 1 is refused. Headers 2 and 3 must still be unprepared and the device closed once,
// so one stubborn header neither ends the loop nor keeps the device open.
TEST_P(UnprepareReasons, OneRefusedHeaderIsReportedAndTheRestStillClose) {
  device.FailCall(WaveInCall::UnprepareHeader, GetParam().code, 0, 1);
  auto w = Make(4);
  ASSERT_TRUE(w->OpenDevice());
  w->CloseDevice();
  EXPECT_EQ(errors, std::vector<std::string>{std::string("Error in waveInUnprepareHeader ") +
                                             GetParam().reason});
  EXPECT_EQ(HeadersOf(device, WaveInCall::UnprepareHeader), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(device.CountCalls(WaveInCall::Close), 1u);
  EXPECT_FALSE(device.IsOpen());
  EXPECT_FALSE(w->DeviceOpen());
}

// Four codes have a reason of their own and the rest share one text. The last three rows cover
// that fallback: the general error, a wave error without its own wording, and a code from the
// range of the backends.
INSTANTIATE_TEST_SUITE_P(
    Table, UnprepareReasons,
    ::testing::Values(UnprepareCase{platform::MMSYSERR_INVALHANDLE,
                                    "Specified device handle is invalid"},
                      UnprepareCase{platform::MMSYSERR_NODRIVER, "No device driver is present"},
                      UnprepareCase{platform::MMSYSERR_NOMEM, "Unable to allocate or lock memory"},
                      UnprepareCase{platform::WAVERR_STILLPLAYING, "Buffer still being propcessed"},
                      UnprepareCase{platform::MMSYSERR_ERROR, "Unknown Error"},
                      UnprepareCase{platform::WAVERR_UNPREPARED, "Unknown Error"},
                      UnprepareCase{platform::kFirstBackendResult + 3, "Unknown Error"}),
    [](const ::testing::TestParamInfo<UnprepareCase>& p) {
      // googletest accepts only letters, digits and underscores in a test name and requires names
      // to be unique, so the number is used. Two rows with the same code would clash.
      return "Code" + std::to_string(p.param.code);
    });

// The object counts itself closed whatever the device answered. A later CloseDevice, or the
// destructor, then does not try again and does not report the same error a second time.
TEST_F(WaveIn, CloseFailureStillLeavesTheObjectClosed) {
  device.FailCall(WaveInCall::Close, platform::MMSYSERR_ERROR);
  auto w = Make(4);
  ASSERT_TRUE(w->OpenDevice());
  w->CloseDevice();
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_EQ(errors, std::vector<std::string>{"Error closing input device"});
  device.ClearCalls();
  w->CloseDevice();  // closed now: no second attempt
  EXPECT_TRUE(device.Calls().empty());
}

// Three errors come from unprepare and not four, because buffer 3 was held back and is not in the
// device's queue. Each step goes on after the one before it failed, so the owner gets the whole
// chain of texts, and the object ends up closed while the device is still open.
TEST_F(WaveIn, FailedResetLeavesBuffersQueuedSoUnprepareAndCloseAreRefused) {
  auto w = MakeRecording(4);
  device.FailCall(WaveInCall::Reset, platform::MMSYSERR_ERROR);
  w->StopRecording();
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Error in waveInReset",
                        "Error in waveInUnprepareHeader Buffer still being propcessed",
                        "Error in waveInUnprepareHeader Buffer still being propcessed",
                        "Error in waveInUnprepareHeader Buffer still being propcessed",
                        "Error closing input device"}));
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(w->Recording());
  // The device still holds the buffers: nothing can get them back any more.
  ASSERT_TRUE(device.IsOpen());
  EXPECT_EQ(device.QueuedHeaders(), (std::vector<int>{0, 1, 2}));
}

// CloseDevice does the reset on its own when buffers are queued, so an owner need not call
// StopRecording first.
TEST_F(WaveIn, CloseWhileRecordingGetsTheBuffersBackFirst) {
  auto w = MakeRecording(4);
  w->CloseDevice();
  EXPECT_TRUE(errors.empty());
  EXPECT_FALSE(w->Recording());
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.CountCalls(WaveInCall::Reset), 1u);
  EXPECT_EQ(queue.Pending(), 3u);
}

// The device has the buffers' addresses while they are queued, so it must give them back before
// the memory goes. The destructor does this through the same reset and close.
TEST_F(WaveIn, DestroyingAnOpenObjectClosesTheDeviceBeforeFreeingTheBuffers) {
  auto w = MakeRecording(4);
  w.reset();
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.CountCalls(WaveInCall::Reset), 1u);
  EXPECT_EQ(queue.Pending(), 3u);
}

// The close is made to fail, which would normally raise an event. The destructor still makes the
// call but keeps the error to itself, because the owner may be in the middle of its own teardown.
TEST_F(WaveIn, DestructionSendsNoEventsToTheOwner) {
  auto w = MakeRecording(4);
  device.FailCall(WaveInCall::Close, platform::MMSYSERR_ERROR);
  w->OnError = [](const std::string& text) { ADD_FAILURE() << "event while destroyed: " << text; };
  w.reset();
  EXPECT_EQ(device.CountCalls(WaveInCall::Close), 1u);
}

// The constructor finds no device and leaves out headers and buffers, but the format exists, so
// Make can fill it in. The error can be read from LastError alone, as Make assigns OnError after
// the constructor has finished.
TEST_F(WaveIn, NoRecordingDeviceLeavesARinglessObjectWhoseOpenFails) {
  device.SetDeviceCount(0);
  auto w = Make(4);
  EXPECT_EQ(w->LastError(), "No wave audio recording devices found");
  EXPECT_TRUE(errors.empty());  // OnError could not be assigned yet
  ASSERT_NE(w->WaveFormat(), nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(w->Header(i), nullptr);
    EXPECT_EQ(w->Buffer(i), nullptr);
  }
  // The object does not refuse by itself: the open reaches the device, whose own text replaces the
  // one from construction.
  EXPECT_FALSE(w->OpenDevice());
  EXPECT_EQ(w->LastError(), "Could not open the input device for recording: \r " +
                                DeviceText(platform::MMSYSERR_BADDEVICEID));
  EXPECT_EQ(device.CountCalls(WaveInCall::PrepareHeader), 0u);
  EXPECT_EQ(device.CountCalls(WaveInCall::UnprepareHeader), 0u);
}

// The ring is allocated at construction and not made up for later. The open itself now succeeds,
// so the missing ring is noticed at the prepare step, reported with the out-of-memory text and
// followed by a close. The log has no PrepareHeader call, which shows that the object found this
// out without asking the device.
TEST_F(WaveIn, ARinglessObjectRefusesToRecordWhenADeviceAppearsLater) {
  device.SetDeviceCount(0);
  auto w = Make(4);
  device.SetDeviceCount(1);
  EXPECT_FALSE(w->OpenDevice());
  EXPECT_EQ(errors, std::vector<std::string>{"Error preparing header for recording: \r" +
                                             DeviceText(platform::MMSYSERR_NOMEM)});
  EXPECT_FALSE(w->DeviceOpen());
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.CountCalls(WaveInCall::PrepareHeader), 0u);
}

TEST_F(WaveIn, WithoutAnyBackendTheStandInRefusesTheOpen) {
  // Replaces the fixture's services for the rest of this test. It is declared before the capture
  // object so that the object is destroyed first; services removed while an object still uses them
  // stop a debug build.
  platform::ScopedServices none{platform::Services{}};
  auto w = Make(4);
  EXPECT_EQ(w->LastError(), "No wave audio recording devices found");
  EXPECT_FALSE(w->OpenDevice());
  EXPECT_EQ(w->LastError(),
            "Could not open the input device for recording: \r no recording device is installed");
}

// A request for 12 is cut to the maximum, and the 7 queued headers are that ring less the one held
// back. A request for -3 becomes 0.
TEST_F(WaveIn, CountsOutsideTheRingAreCutToIt) {
  auto big = Make(12);
  EXPECT_EQ(big->BufferCount(), TWaveIn::kMaxBuffers);
  ASSERT_TRUE(big->OpenDevice());
  ASSERT_TRUE(big->StartRecording());
  EXPECT_EQ(device.QueuedHeaders().size(), 7u);
  // Both objects use the one scripted device, so the first gives it up before the second opens it.
  big->StopRecording();

  auto none = Make(-3);
  EXPECT_EQ(none->BufferCount(), 0);
  ASSERT_TRUE(none->OpenDevice());
  // With a count of 0 there is nothing to queue, so the start succeeds just as it does with a
  // single buffer.
  ASSERT_TRUE(none->StartRecording());
  // No ring to hand back from: refused like a failed add, never a division by 0.
  EXPECT_FALSE(none->AddNextBuffer());
  EXPECT_FALSE(none->Recording());
  EXPECT_EQ(errors.back(), "Error adding buffer, recording stopped");
}

// The text is read for a code and cut at 255 characters, shown with one of 300. When the lookup
// itself is refused, the result is empty, so the messages built from it end after their fixed
// part.
TEST_F(WaveIn, ErrorTextIsTheDevicesOwnCutTo255Characters) {
  EXPECT_EQ(WaveInErrorText(platform::WAVERR_BADFORMAT), DeviceText(platform::WAVERR_BADFORMAT));
  device.SetErrorText(99, std::string(300, 'x'));
  EXPECT_EQ(WaveInErrorText(99), std::string(255, 'x'));
  device.FailCall(WaveInCall::GetErrorText, platform::MMSYSERR_INVALPARAM);
  EXPECT_EQ(WaveInErrorText(99), "");
}

}  // namespace

#ifndef NDEBUG
namespace {

// The capture object closes its device through the services it was made
// with; removing them first is a wrong teardown order the debug build stops at.
TEST(WaveInDeathTest, OutlivingTheInstalledServicesStopsTheProgram) {
  // In this style googletest runs the test program again for the child process instead of
  // continuing from a fork, which does not depend on what other threads were doing at that moment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The objects are created inside the statement because it runs in the child process. The
  // optional makes the wrong order possible: as plain locals the capture object would be destroyed
  // before the services. The last argument is a pattern that the child's error output has to
  // match.
  EXPECT_DEATH(
      {
        platform::ScriptedWaveIn device{1};
        platform::MessageQueue queue;
        std::optional<platform::ScopedServices> services;
        services.emplace(platform::Services{&device});
        TWaveIn capture(&queue, 64, 2);
        services.reset();
      },
      "removed while 1 object");
}

}  // namespace
#endif
