// The Windows program as Windows treats it, under wine: the window stays
// after a device error, the end of the session and the console's close run
// the close sequence before the process goes, our texts are drawn as
// Unicode, and the program started from a console prints there.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/BenchControls.h"
#include "app/MainUnit.h"
#include "app/Script.h"
#include "app/Session.h"
#include "app/Signals.h"
#include "app/SoundCard.h"
#include "app/win32/Console.h"
#include "app/win32/ConsoleEvents.h"
#include "app/win32/WideText.h"
#include "app/win32/Win32Window.h"
#include "bench/Dut.h"
#include "bench/VirtualBench.h"
#include "tests/app/FormRig.h"
#include "tests/app/ScopedTempDir.h"

namespace {
// Before <windows.h>, whose macros have the same names.
constexpr uint32_t kLineIn = platform::MIXERLINE_COMPONENTTYPE_SRC_LINE;
}  // namespace

#include <windows.h>
// CommandLineToArgvW needs the types of <windows.h> first.
#include <shellapi.h>

namespace {

bool SessionAfterMessage(void* user) {
  return static_cast<session::Session*>(user)->AfterMessage();
}

// Pumps the window until `done` holds, for at most 60 s.
bool PumpUntil(win32window::TWin32Window& window, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    window.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(Win32Program, ADeviceErrorLeavesTheWindowOpen) {
  FormRig rig(bench::BenchMixerConfig::Typical().Without(kLineIn));
  rig.Create();
  session::Session run(*rig.form, session::Config{});
  win32window::TWin32Window window(*rig.form, &SessionAfterMessage, &run);
  window.Show();  // the missing line input is a device error
  ASSERT_EQ(rig.form->State().SoundcardOk, 0);
  // Messages keep coming after the error; each asks the session whether to go on.
  for (int i = 0; i < 5; ++i) rig.form->Queue().Post(WM_USER + 40, 0, 0);
  ASSERT_TRUE(PumpUntil(window, [&] { return window.Delivered() >= 5; }));
  EXPECT_FALSE(rig.form->Closed());
  EXPECT_TRUE(IsWindowVisible(reinterpret_cast<HWND>(window.Handle())));
  // The user closes it: the status says the card could not be used.
  PostMessageW(reinterpret_cast<HWND>(window.Handle()), WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil(window, [&] { return rig.form->Closed(); }));
  EXPECT_EQ(run.ExitStatus(), session::kExitNoBuffers);
}

TEST(Win32Program, WithoutAUsableCardTheWindowSaysWhyAndOffersTheBench) {
  FormRig rig(bench::BenchMixerConfig::Typical().Without(kLineIn));
  rig.Create();
  int asked = 0;
  win32window::TWindowOptions options;
  options.startBench = [&] { ++asked; };
  win32window::TWin32Window window(*rig.form, nullptr, nullptr, std::move(options));
  window.Show();
  const TMainControls& c = rig.form->Controls();
  ASSERT_EQ(rig.form->State().SoundcardOk, 0);
  ASSERT_FALSE(c.DeviceErrorDetail.empty());
  // The two lines of the message as ever, the reason below the face.
  EXPECT_EQ(c.InfoLabel.Caption, "soundcard error :");
  HWND reason = reinterpret_cast<HWND>(window.DeviceErrorReason());
  HWND button = reinterpret_cast<HWND>(window.StartBenchButton());
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(reason)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(reason, text.data(), static_cast<int>(text.size()))));
  EXPECT_EQ(win32window::Narrow(text), c.DeviceErrorDetail);
  const auto below = [&](HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, reinterpret_cast<HWND>(window.Handle()), reinterpret_cast<POINT*>(&r),
                    2);
    return r;
  };
  // Both below the face and inside the window, which is that much taller.
  const auto check = [&] {
    for (HWND child : {reason, button}) {
      EXPECT_TRUE(IsWindowVisible(child));
      const RECT r = below(child);
      EXPECT_GE(r.top, c.ClientHeight);
      EXPECT_LE(r.bottom, window.ClientHeight());
      EXPECT_LE(r.right, window.ClientWidth());
    }
    EXPECT_EQ(window.ClientWidth(), c.ClientWidth);
  };
  check();
  // The diagnostics panel opens between the face and the reason.
  window.TypeKey('D', false);
  ASSERT_TRUE(
      PumpUntil(window, [&] { return c.ClientHeight == 176 && window.ClientHeight() > 176; }));
  check();

  // The menu offers the bench too; its button starts it, and the window closes
  // through the close sequence.
  const auto entries = window.ContextMenuEntries();
  EXPECT_NE(std::find(entries.begin(), entries.end(), "bench panel"), entries.end());
  EXPECT_EQ(asked, 0);
  PostMessageW(button, BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil(window, [&] { return rig.form->Closed(); }));
  EXPECT_EQ(asked, 1);
}

TEST(Win32Program, OnAWorkingCardNoReasonShowsAndTheFaceIsAsEver) {
  FormRig rig;
  rig.Create();
  win32window::TWindowOptions options;
  options.startBench = [] { ADD_FAILURE() << "the bench was started"; };
  win32window::TWin32Window window(*rig.form, nullptr, nullptr, std::move(options));
  window.Show();
  ASSERT_NE(rig.form->State().SoundcardOk, 0);
  EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(window.DeviceErrorReason())));
  EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(window.StartBenchButton())));
  EXPECT_EQ(window.ClientHeight(), rig.form->Controls().ClientHeight);
}

// The command line made for a program run again gives back the words as
// they were, as the platform splits it.
TEST(Win32Program, CommandLineGivesTheWordsBack) {
  const std::vector<std::string> words{
      "C:\\Program Files\\Zintra\\zintra.exe",
      "--bench",
      "C=100n",
      "",
      "two words",
      "say \"hi\"",
      "C:\\end\\",
      "C:\\a b\\",
      "back\\\\\"slash",
      "\u00B5\u03A9.csv",
      "tab\there",
  };
  const std::wstring line = win32console::CommandLineOf(words);
  int count = 0;
  wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  std::vector<std::string> back;
  for (int i = 0; i < count; ++i) back.push_back(win32window::Narrow(split[i]));
  LocalFree(split);
  EXPECT_EQ(back, words) << win32window::Narrow(line);
}

// The calibration, measured on the bench in the window; the session stays
// open after it, as a user's would.
const char* const kCalibration =
    "click calibrate\nclick continue\nwait-for shortcircuit max 200\ndut short\n"
    "click continue\nwait-for \"calibration done\" max 200\n";

// How the session's end reaches the meter: the window's end-of-session
// message, or the console's handler on a thread of the platform's.
enum class Ending { kEndSession, kConsoleClosed, kLogoff };

class SessionEnd : public ::testing::TestWithParam<Ending> {};

TEST_P(SessionEnd, RunsTheCloseSequenceBeforeTheProcessMayGo) {
  ScopedTempDir temp("zintra-win32-end");
  ASSERT_TRUE(temp.ok());
  temp.Enter();
  bench::BenchConfig bench;
  bench.clock = bench::Clock::kFast;
  bench.dut = bench::Dut::Open();
  soundcard::SoundCard card(bench);
  const auto mixerBefore = card.BenchMixer()->Snapshot();
  bool handled = false;
  bool closedWhenHandled = false;
  bool savedWhenHandled = false;
  std::thread platformThread;
  int signalled = 0;
  {
    TMainForm form;
    std::optional<appsignals::Watcher> signals(form.Queue());
    session::Config config;
    config.hasScript = true;
    std::string error;
    ASSERT_TRUE(script::Parse(kCalibration, benchpanel::CheckDut, config.script, error)) << error;
    config.setDut = card.DutSetter();
    session::Session run(form, std::move(config));
    win32window::TWin32Window window(form, &SessionAfterMessage, &run);
    window.Show();
    ASSERT_TRUE(PumpUntil(window, [&] {
      return form.Controls().InfoLabel.Caption.find("calibration done") != std::string::npos;
    })) << form.Controls().InfoLabel.Caption;
    ASSERT_FALSE(std::filesystem::exists("Zintra.cal"));  // written at the close only
    const HWND hwnd = reinterpret_cast<HWND>(window.Handle());
    if (GetParam() == Ending::kEndSession) {
      EXPECT_TRUE(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0));
      SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
      // The process may end now, without another message.
      handled = true;
      closedWhenHandled = form.Closed();
      savedWhenHandled = std::filesystem::exists("Zintra.cal");
    } else {
      const unsigned long event =
          GetParam() == Ending::kConsoleClosed ? CTRL_CLOSE_EVENT : CTRL_LOGOFF_EVENT;
      platformThread = std::thread([&, event] {
        handled = win32console::HandleConsoleEvent(event);
        // The platform ends the process as soon as the handler returns.
        closedWhenHandled = form.Closed();
        savedWhenHandled = std::filesystem::exists("Zintra.cal");
      });
      // The program's own loop, as main runs it: until the window closes.
      window.Run();
      form.FormClose();
      signalled = signals->Received();
    }
    signals.reset();  // the end of the run: the handler may return now
    if (platformThread.joinable()) platformThread.join();
  }
  EXPECT_TRUE(handled);
  EXPECT_TRUE(closedWhenHandled);
  EXPECT_TRUE(savedWhenHandled);
  EXPECT_EQ(card.BenchMixer()->Snapshot(), mixerBefore);  // given back
  if (GetParam() != Ending::kEndSession) {
    EXPECT_EQ(signalled, SIGTERM);
  }
}

INSTANTIATE_TEST_SUITE_P(Win32Program, SessionEnd,
                         ::testing::Values(Ending::kEndSession, Ending::kConsoleClosed,
                                           Ending::kLogoff),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                           switch (param.param) {
                             case Ending::kEndSession:
                               return "WindowEndSession";
                             case Ending::kConsoleClosed:
                               return "ConsoleClosed";
                             default:
                               return "Logoff";
                           }
                         });

// Where a label's hit area ends to the right of its left edge, as the window
// measures its caption.
int HitWidth(TMainControls controls, const std::string& caption) {
  controls.CLabel.Caption = caption;
  controls.RLabel.Visible = controls.LLabel.Visible = false;  // nothing beside it on top
  const TBounds& b = controls.CLabel.Bounds;
  const int y = b.Top + b.Height / 2;
  int last = b.Left;
  for (int x = b.Left; x < b.Left + 600; ++x) {
    const char* name = win32window::ControlNameAt(controls, x, y);
    if (name != nullptr && std::string(name) == "CLabel") last = x;
  }
  return last - b.Left;
}

// "µF" and "kΩ" are one letter each on screen: a caption measured (and
// drawn) through the ANSI code page takes each of their UTF-8 bytes for a
// letter of its own ("Âµ", "Î©") and is far wider.
TEST(Win32Program, TextsAreMeasuredAsTheLettersTheyAre) {
  ScopedTempDir temp("zintra-win32-text");
  ASSERT_TRUE(temp.ok());
  temp.Enter();
  bench::BenchConfig bench;
  bench.clock = bench::Clock::kFast;
  soundcard::SoundCard card(bench);
  TMainForm form;
  const TMainControls& controls = form.Controls();
  const int plain = HitWidth(controls, "OOOOOO");
  const int greek = HitWidth(controls, "\u03A9\u03A9\u03A9\u03A9\u03A9\u03A9");
  const int micro = HitWidth(controls, "\u00B5\u00B5\u00B5\u00B5\u00B5\u00B5");
  const int latin = HitWidth(controls, "uuuuuu");
  ASSERT_GT(plain, 10);
  ASSERT_GT(latin, 10);
  EXPECT_LT(greek, plain * 5 / 4) << greek << " against " << plain;
  EXPECT_LT(micro, latin * 5 / 4) << micro << " against " << latin;
}

// Started from a console with no standard handles of its own (as from cmd,
// or a double-click's program started from one), zintra.exe attaches to that
// console and prints its usage there.
TEST(Win32Program, StartedFromAConsoleItPrintsThere) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());  // a console of this test's own, to read back
  HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  // Room for the whole usage, however long it grows: its first line must not scroll away.
  ASSERT_TRUE(SetConsoleScreenBufferSize(screen, COORD{120, 2000})) << GetLastError();
  std::wstring program = win32window::Widen(ZINTRA_EXE);
  if (!program.empty() && program[0] == L'/') program = L"Z:" + program;  // wine's view of /
  std::wstring commandLine = L"\"" + program + L"\" --help";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;  // none: what it prints must find the console itself
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &start, &child))
      << GetLastError();
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 99;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(status, 0u);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  std::wstring text(cells, L' ');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, text.data(), cells, COORD{0, 0}, &read));
  text.resize(read);
  CloseHandle(screen);
  FreeConsole();
  EXPECT_NE(text.find(L"usage: zintra"), std::wstring::npos);
  EXPECT_NE(text.find(L"%APPDATA%\\Zintra"), std::wstring::npos);
}

}  // namespace
