#pragma once
// Every text the meter shows in its window, in one place: the start-up and
// device-error lines, the command captions and hints, the calibration prompts
// and the result panel's warnings. Each is a fixed phrase, written exactly as
// the user reads it; the tests compare against the phrases themselves, so a
// change here shows up there.

namespace texts {

// Window creation and the device checks.
inline constexpr const char* kVersion = "1.10";
inline constexpr const char* kVersionDate = "november 2007";
inline constexpr const char* kHelpFile = "ZINTRA.hlp";
inline constexpr const char* kSoundcardError = "soundcard error :";
inline constexpr const char* kNoSoundcard = "no soundcard detected";
inline constexpr const char* kOpenFailed = "failed to open soundcard";
inline constexpr const char* kNoSpeakerOut = "no speaker out detected";
inline constexpr const char* kLineInNotStereo = "line in is not stereo";
inline constexpr const char* kNoLineIn = "no line in detected";
// Capture stopped while the meter ran (the card went away, a buffer could not
// be queued); the meter tries to open it again every second.
inline constexpr const char* kRecordingStopped = "recording stopped";
inline constexpr const char* kInitialisation = "initialisation";

// Mode letters, the fixed-output-level button and the diagnostics button.
inline constexpr const char* kAdjustingFrequency = "adjusting frequency";
inline constexpr const char* kLevelButton = "level 80 %";
inline constexpr const char* kLevelStop = "stop";
inline constexpr const char* kHighFrequency = "high freq.";
inline constexpr const char* kLowFrequency = "low freq.";
inline constexpr const char* kFixedLevelAt = "fixed output level @ ";  // then the frequency
inline constexpr const char* kHertz = "Hz";
inline constexpr const char* kClickStop = "click on stop to measure";
inline constexpr const char* kShowDiagnostics = "show diagnostic screen";
inline constexpr const char* kHideDiagnostics = "hide diagnostic screen";

// The calibration sequence: the command's prompts and the buffer cycle's.
inline constexpr const char* kCalibrate = "calibrate";
inline constexpr const char* kContinue = "continue";
inline constexpr const char* kCalStep1Title = "calibration step 1 : leave";
inline constexpr const char* kCalStep1Prompt = "connections open, click continue";
inline constexpr const char* kCalStep1Running = "calibration step 1 ...";
inline constexpr const char* kCalStep2Title = "calibration step 2 : shortcircuit";
inline constexpr const char* kCalStep2Prompt = "connections, click continue";
inline constexpr const char* kCalStep2Running = "calibration step 2 ...";
inline constexpr const char* kCalDone = "calibration done";
// A calibration step whose leads were not as asked, and the prompts that name
// the bench panel's buttons on the virtual bench.
inline constexpr const char* kLeadsNotOpen = "the leads are not open :";
inline constexpr const char* kLeadsNotShorted = "the leads are not shorted :";
inline constexpr const char* kPartConnected = "a part seems connected";
inline constexpr const char* kBenchOpenPrompt = "bench panel: open, click continue";
inline constexpr const char* kBenchShortPrompt = "bench panel: short, click continue";

// The level search and the result panel.
inline constexpr const char* kAdjustingLevel = "adjusting level";
inline constexpr const char* kLevelLow = "line in level low !";
inline constexpr const char* kSelectLineInput = "ensure that line input is selected";
inline constexpr const char* kLevelOverflow = "line in level overflow !";
inline constexpr const char* kNotCalibrated = "not calibrated !";
inline constexpr const char* kNoValue = "-----";

}  // namespace texts
