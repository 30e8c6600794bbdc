#include "app/win32/Win32Window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/AboutText.h"
#include "app/ControlStack.h"
#include "app/MainUnit.h"
#include "app/ManualRtf.h"
#include "app/win32/BenchPanel.h"
#include "app/win32/ReadoutWindow.h"
#include "app/win32/SweepWindow.h"
#include "app/win32/WideText.h"
#include "platform/Files.h"
#include "platform/MessageQueue.h"
#include "platform/SafeFile.h"

// After our own headers: its macros (WM_CLOSE and the like) carry the same
// values as the names of ours they cover from here on.
#include <windows.h>
// The common controls and the rich-text view need the types of <windows.h> first.
#include <commctrl.h>
#include <richedit.h>

#include "app/win32/WindowBase.h"

namespace win32window {
namespace {

using mainwindow::TControlEntry;
using Entry = TControlEntry;
using mainwindow::StackingOrder;
using mainwindow::VisibleIn;

constexpr UINT kWakeMessage = WM_APP + 1;  // the queue has messages
constexpr UINT_PTR kKeepRunningTimer = 1;  // asks the owner between messages
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr wchar_t kWindowClass[] = L"ZintraMainWindow";
constexpr wchar_t kHelpClass[] = L"ZintraHelpWindow";
constexpr wchar_t kAboutClass[] = L"ZintraAboutWindow";
constexpr wchar_t kFontFamily[] = L"Verdana";  // the platform substitutes when it is missing

// The fonts in use, made once each.
class Fonts {
 public:
  ~Fonts() {
    for (auto& [key, font] : fonts_) DeleteObject(font);
  }
  HFONT Get(int pixelHeight, bool bold) {
    const auto key = std::make_pair(pixelHeight, bold);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    // A negative height asks for the character height, without the internal leading.
    HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, kFontFamily);
    fonts_.emplace(key, font);
    return font;
  }

 private:
  std::map<std::pair<int, bool>, HFONT> fonts_;
};

Fonts& SharedFonts() {
  static Fonts fonts;
  return fonts;
}

// Right and bottom lie just outside the area, as GDI expects: Left 10 and Width 50 give a right
// edge of 60, and the last column is 59.
RECT ToRect(const TBounds& b) {
  return RECT{b.Left, b.Top, b.Left + b.Width, b.Top + b.Height};
}

int TextWidth(HDC dc, const TLabel& label) {
  HGDIOBJ old = SelectObject(dc, SharedFonts().Get(label.FontHeight, label.FontBold));
  SIZE size{};
  const std::wstring text = Widen(label.Caption);
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  return size.cx;
}

// The shared layout code takes text widths through a callback, since only a device context can
// measure them.
RECT BoundsIn(HDC dc, const TMainControls& model, const Entry& e) {
  return ToRect(
      mainwindow::BoundsIn(model, e, [dc](const TLabel& label) { return TextWidth(dc, label); }));
}

// Uses the same measure as the painting, so a hit agrees with what is seen. Null when there is no
// control at the point.
const Entry* EntryAt(HDC dc, const TMainControls& model, int x, int y) {
  return mainwindow::ControlAt(model, x, y,
                               [dc](const TLabel& label) { return TextWidth(dc, label); });
}

// The context menu's entries.
constexpr UINT kMenuReadout = 1;
constexpr UINT kMenuBench = 2;
constexpr UINT kMenuSweep = 3;
constexpr UINT kMenuAbout = 4;
constexpr UINT kMenuQuit = 5;

// The button below a device error's reason.
constexpr int kStartBenchId = 100;
constexpr wchar_t kStartBenchCaption[] = L"start the virtual bench";
constexpr wchar_t kStartBenchTip[] =
    L"measure on a simulated sound card and circuit (as --bench C=100n does); the meter starts "
    L"again";

// The compiler the program was built with, for the About box.
#if defined(__clang__)
constexpr const char kCompiler[] = "compiler clang " __clang_version__;
#else
constexpr const char kCompiler[] = "compiler " __VERSION__;
#endif

// The keys of the main window's commands.
std::optional<mainwindow::TKey> KeyOf(WPARAM virtualKey) {
  using mainwindow::TKey;
  // The virtual key of a letter equals its upper-case character, so 'R' matches whether Shift or
  // Caps Lock is on or not.
  switch (virtualKey) {
    case 'R':
      return TKey::kR;
    case 'C':
      return TKey::kC;
    case 'L':
      return TKey::kL;
    case 'D':
      return TKey::kD;
    case VK_F1:
      return TKey::kF1;
    case VK_SPACE:
      return TKey::kSpace;
    case VK_RETURN:
      return TKey::kEnter;
    default:
      return std::nullopt;
  }
}

// The manual beside the program, as rich text.
std::string ManualRtf() {
  std::wstring exe(MAX_PATH, L'\0');
  DWORD n = 0;
  while ((n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()))) ==
         exe.size()) {
    exe.resize(exe.size() * 2);  // a long path: again with more room
  }
  exe.resize(n);
  std::ifstream in(std::filesystem::path(exe).parent_path() / L"manual.md", std::ios::binary);
  if (!in.is_open())
    return manualrtf::ToRtf("The manual (manual.md) was not found beside the program.");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return manualrtf::ToRtf(text);
}

// The rich-text view's class: RichEdit 4.1 (Msftedit.dll), else 2.0; loaded once.
const wchar_t* RichEditClass() {
  static const wchar_t* const name = [] {
    if (LoadLibraryW(L"Msftedit.dll") != nullptr) return MSFTEDIT_CLASS;
    if (LoadLibraryW(L"Riched20.dll") != nullptr) return RICHEDIT_CLASSW;
    return L"EDIT";
  }();
  return name;
}

// The manual's window: hidden when closed, kept for the next time.
struct THelpWindow : TWindowBase {
  void Open(HWND owner) {
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    const TWindowClass<wchar_t> cls{kHelpClass, icon, icon,
                                    reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1)};
    Make(cls, 0, L"Zintra help", WS_OVERLAPPEDWINDOW, 640, 480, owner);
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) override {
    if (message == WM_SIZE) {
      if (HWND edit = GetWindow(hwnd, GW_CHILD)) MoveWindow(edit, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    }
    if (message == WM_CLOSE) {
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    }
    const LRESULT result = Default(message, w, l);
    if (message == WM_DESTROY) hwnd = nullptr;
    return result;
  }
};

// The About box: the version, the licence, the build and where the
// calibration is kept; it does not block the meter, and is kept hidden when
// closed (OK, Esc or its close box).
struct TAboutWindow : TWindowBase {
  static constexpr int kTextId = 1;
  static constexpr int kMargin = 12;
  HFONT font = nullptr;

  ~TAboutWindow() override {
    if (hwnd) DestroyWindow(hwnd);
    if (font) DeleteObject(font);
  }

  void Open(HWND owner) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    const TWindowClass<wchar_t> cls{kAboutClass, icon, icon,
                                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
    constexpr DWORD kAboutStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    Make(cls, WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, L"About Zintra", kAboutStyle, 100, 100,
         owner);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0))
      font = CreateFontIndirectW(&metrics.lfMessageFont);
    const std::wstring text =
        Widen(abouttext::Text(std::string(kCompiler) + ", Win32 and GDI",
                              "kept beside the program, or in %APPDATA%\\Zintra"));
    // As large as its lines, and room for the button below them.
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    RECT need{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    constexpr int kButtonWidth = 80, kButtonHeight = 24;
    const int width = std::max<int>(need.right, kButtonWidth) + 2 * kMargin;
    const int height = need.bottom + 3 * kMargin + kButtonHeight;
    HWND label =
        CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, kMargin,
                        kMargin, need.right, need.bottom, hwnd,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
    HWND ok = CreateWindowExW(
        0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
        width - kMargin - kButtonWidth, need.bottom + 2 * kMargin, kButtonWidth, kButtonHeight,
        hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), instance, nullptr);
    for (HWND child : {label, ok})
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, kAboutStyle, FALSE, WS_EX_DLGMODALFRAME);
    // Centred over the main window, inside its monitor's work area.
    RECT main{};
    GetWindowRect(owner, &main);
    const int w = outer.right - outer.left, h = outer.bottom - outer.top;
    SetWindowPos(hwnd, nullptr, (main.left + main.right - w) / 2, (main.top + main.bottom - h) / 2,
                 w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  std::string Text() const {
    HWND label = GetDlgItem(hwnd, kTextId);
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(label)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(label, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) override {
    if (message == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    }
    if (message == WM_CLOSE) {
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    }
    const LRESULT result = Default(message, w, l);
    if (message == WM_DESTROY) hwnd = nullptr;
    return result;
  }
};

// The keyboard's focus keeps its letters: an edit field that can be
// written in, or a list that picks its entries by their first letter.
bool KeepsLetters(HWND focus) {
  if (focus == nullptr) return false;
  wchar_t name[32] = {};
  GetClassNameW(focus, name, 32);
  if (_wcsicmp(name, L"ComboBox") == 0 || _wcsicmp(name, L"ListBox") == 0) return true;
  const bool edit = _wcsicmp(name, L"Edit") == 0 || _wcsnicmp(name, L"RichEdit", 8) == 0;
  return edit && (GetWindowLongPtrW(focus, GWL_STYLE) & ES_READONLY) == 0;
}

}  // namespace

struct TWin32Window::Impl : TWindowBase, mainwindow::TFormListener {
  TWin32Window& owner;
  TMainForm& form;
  mainwindow::TFormEventsOf<TMainForm> events;
  AfterMessageFn onAfterMessage;
  void* user;
  HWND progress = nullptr;
  HWND tooltip = nullptr;
  // Below the face while a device error shows: its reason and the bench's
  // button; the strip's height in pixels, 0 without.
  HWND errorReason = nullptr;
  HWND benchButton = nullptr;
  std::string shownReason;
  int stripHeight = 0;
  HBRUSH stripBrush = nullptr;
  COLORREF stripColor = 0;
  THelpWindow help;
  TAboutWindow about;
  HDC memory = nullptr;  // the client area, painted here first (double buffering)
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  int memoryWidth = 0, memoryHeight = 0;
  TMainControls painted;
  bool everSynced = false;
  const Entry* pressed = nullptr;
  bool activated = false;
  bool closed = false;
  // The monitor's DPI: the model is laid out at 96, drawn scaled to this.
  int dpi = USER_DEFAULT_SCREEN_DPI;
  std::wstring tipText;
  TWindowOptions options;
  std::unique_ptr<TReadoutWindow> readout;
  std::unique_ptr<TBenchPanel> bench;
  std::unique_ptr<TSweepWindow> sweep;
  mainwindow::TFormSubscription listening;  // the events below, from Create to Destroy

  Impl(TWin32Window& o, TMainForm& f, AfterMessageFn fn, void* u, TWindowOptions opt)
      : owner(o), form(f), events(f), onAfterMessage(fn), user(u), options(std::move(opt)) {}

  TMainControls& Model() { return form.Controls(); }

  int Scaled(int v) const { return MulDiv(v, dpi, USER_DEFAULT_SCREEN_DPI); }
  // A client point of a pointer message, in the model's 96-DPI units.
  POINT ModelPoint(LPARAM l) const {
    return POINT{MulDiv(static_cast<short>(LOWORD(l)), USER_DEFAULT_SCREEN_DPI, dpi),
                 MulDiv(static_cast<short>(HIWORD(l)), USER_DEFAULT_SCREEN_DPI, dpi)};
  }
  RECT ScaledRect(RECT r) const {
    return RECT{Scaled(r.left), Scaled(r.top), Scaled(r.right), Scaled(r.bottom)};
  }

  // The DPI of the monitor the window is on (Windows 10 and later; 96 before).
  static int WindowDpi(HWND h) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT value = getDpi ? getDpi(h) : 0;
    return value > 0 ? static_cast<int>(value) : USER_DEFAULT_SCREEN_DPI;
  }

  // Moved to a monitor of another DPI: the suggested rectangle, everything
  // drawn again at the new scale (the fonts with it).
  void DpiChanged(int newDpi, const RECT& suggested) {
    dpi = newDpi > 0 ? newDpi : USER_DEFAULT_SCREEN_DPI;
    SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    everSynced = false;
    Sync();
  }

  void Create() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    const RECT outer = OuterRect(Model().ClientWidth, Model().ClientHeight);
    Make(TWindowClass<wchar_t>{kWindowClass, icon, icon}, 0, Widen(Model().Caption).c_str(), kStyle,
         outer.right - outer.left, outer.bottom - outer.top, nullptr);
    dpi = WindowDpi(hwnd);  // the size follows in Sync
    progress = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | PBS_SMOOTH, 0, 0, 0, 0, hwnd,
                               nullptr, instance, nullptr);
    SendMessageW(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    errorReason = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                  hwnd, nullptr, instance, nullptr);
    benchButton = CreateWindowExW(
        0, L"BUTTON", kStartBenchCaption, WS_CHILD | BS_PUSHBUTTON, 0, 0, 0, 0, hwnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStartBenchId)), instance, nullptr);
    tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd,
                              nullptr, instance, nullptr);
    for (UINT id = 0; id < StackingOrder().size(); ++id) {
      if (!StackingOrder()[id].showsHint) continue;
      TOOLINFOW tool{};
      tool.cbSize = TTTOOLINFOW_V1_SIZE;
      tool.uFlags = TTF_SUBCLASS;
      tool.hwnd = hwnd;
      tool.uId = id;
      tool.lpszText = LPSTR_TEXTCALLBACKW;
      SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    TOOLINFOW buttonTip{};
    buttonTip.cbSize = TTTOOLINFOW_V1_SIZE;
    buttonTip.uFlags = TTF_SUBCLASS | TTF_IDISHWND;
    buttonTip.hwnd = hwnd;
    buttonTip.uId = reinterpret_cast<UINT_PTR>(benchButton);
    buttonTip.lpszText = const_cast<wchar_t*>(kStartBenchTip);
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&buttonTip));
    // Between messages the owner may want the window closed all the same (a
    // script that waits for buffers); an owner that does not ask is not woken.
    if (form.KeepRunningProvided()) SetTimer(hwnd, kKeepRunningTimer, 250, nullptr);
    listening = form.Subscribe(*this);
    if (options.bench) {
      bench = std::make_unique<TBenchPanel>(reinterpret_cast<uintptr_t>(hwnd), *options.bench);
      // Nothing else on screen says that the readings are simulated.
      form.Controls().Caption += benchpanel::kCaptionSuffix;
    }
    form.Queue().SetWakeup([h = hwnd] { PostMessageA(h, kWakeMessage, 0, 0); });
    Sync();
  }

  // Made at the first call and kept, so a readout that was closed comes back with its hold box and
  // model as they were.
  TReadoutWindow& OpenReadout() {
    if (!readout)
      readout = std::make_unique<TReadoutWindow>(form, reinterpret_cast<uintptr_t>(hwnd));
    readout->Show();
    return *readout;
  }

  TSweepWindow* OpenSweep() {
    if (!options.sweeps) return nullptr;
    if (!sweep)
      sweep = std::make_unique<TSweepWindow>(*options.sweeps, reinterpret_cast<uintptr_t>(hwnd));
    sweep->Show();
    return sweep.get();
  }

  std::vector<std::pair<UINT, std::string>> MenuEntries() const {
    std::vector<std::pair<UINT, std::string>> entries{{kMenuReadout, "precision readout\tCtrl+P"}};
    if (options.sweeps) entries.emplace_back(kMenuSweep, "impedance sweep\tCtrl+I");
    // On the bench its panel; in place of a sound card that cannot be used,
    // the bench started.
    if (bench || options.startBench) entries.emplace_back(kMenuBench, "bench panel");
    entries.emplace_back(kMenuAbout, "about Zintra");
    entries.emplace_back(kMenuQuit, "quit\tCtrl+Q");
    return entries;
  }

  // The menu at a screen point; from the keyboard (-1, -1) at the corner of
  // the window `at` (the main window without one).
  void ContextMenu(int screenX, int screenY, HWND at = nullptr) {
    HMENU menu = CreatePopupMenu();
    for (const auto& [id, text] : MenuEntries()) {
      if (id == kMenuAbout) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      const bool greyed = id == kMenuBench && !bench && form.State().SoundcardOk != 0;
      AppendMenuW(menu, MF_STRING | (greyed ? MF_GRAYED : 0), id, Widen(text).c_str());
    }
    if (screenX == -1 && screenY == -1) {  // from the keyboard: at the window's corner
      POINT corner{0, 0};
      ClientToScreen(at ? at : hwnd, &corner);
      screenX = corner.x;
      screenY = corner.y;
    }
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screenX, screenY, 0, hwnd, nullptr));
    DestroyMenu(menu);
    if (chosen == kMenuReadout) OpenReadout();
    if (chosen == kMenuBench) {
      if (bench) {
        bench->Show();
      } else {
        StartBench();
      }
    }
    if (chosen == kMenuSweep) OpenSweep();
    if (chosen == kMenuAbout) ShowAbout();
    if (chosen == kMenuQuit) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }

  // The run on the bench asked for in place of this one; the window closes.
  void StartBench() {
    if (bench || !options.startBench) return;
    options.startBench();
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }

  // The strip below the face brought in line with the model; its height.
  int SyncStrip() {
    const TMainControls& m = Model();
    shownReason = m.DeviceErrorDetail;
    if (shownReason.empty()) {
      ShowWindow(errorReason, SW_HIDE);
      ShowWindow(benchButton, SW_HIDE);
      return 0;
    }
    HFONT font = SharedFonts().Get(Scaled(11), false);
    const int margin = Scaled(8), width = Scaled(m.ClientWidth), top = Scaled(m.ClientHeight);
    const std::wstring text = Widen(shownReason);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    RECT need{0, 0, width - 2 * margin, 0};
    DrawTextW(dc, text.c_str(), -1, &need,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
    SIZE caption{};
    GetTextExtentPoint32W(dc, kStartBenchCaption, static_cast<int>(std::wcslen(kStartBenchCaption)),
                          &caption);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    int y = top + Scaled(2);
    SendMessageW(errorReason, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowTextW(errorReason, text.c_str());
    SetWindowPos(errorReason, nullptr, margin, y, width - 2 * margin, need.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    y += need.bottom;
    if (options.startBench) {
      y += Scaled(6);
      SendMessageW(benchButton, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      SetWindowPos(benchButton, nullptr, margin, y, caption.cx + Scaled(24), Scaled(24),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      y += Scaled(24);
    } else {
      ShowWindow(benchButton, SW_HIDE);
    }
    return y + margin - top;
  }

  void ShowAbout() {
    if (!about.hwnd) about.Open(hwnd);
    ShowWindow(about.hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(about.hwnd);
  }

  // The face's colour, for the strip below it.
  HBRUSH StripBrush() {
    if (!stripBrush || stripColor != painted.Color) {
      if (stripBrush) DeleteObject(stripBrush);
      stripColor = painted.Color;
      stripBrush = CreateSolidBrush(stripColor);
    }
    return stripBrush;
  }

  // The keys that work in every window of ours, typed in `message`'s: Ctrl+Q
  // quits (the close sequence runs), Ctrl+W closes a tool window, F10 and
  // the Menu key open the menu, and in the tool windows R, C, L, D and A go
  // to the meter unless the focus keeps its letters. True when taken.
  bool Shortcut(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    if (message.hwnd == nullptr || hwnd == nullptr) return false;
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    const bool tool = root != hwnd && GetWindow(root, GW_OWNER) == hwnd;
    if (root != hwnd && !tool) return false;
    const WPARAM key = message.wParam;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    if (ctrl && !alt && key == 'Q') {
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
      return true;
    }
    if (ctrl && !alt && key == 'W') {
      if (tool) PostMessageW(root, WM_CLOSE, 0, 0);
      return tool;
    }
    const bool letters = KeepsLetters(message.hwnd);
    if (!ctrl && !alt && !shift && key == VK_F10) {
      ContextMenu(-1, -1, root);
      return true;
    }
    if (tool && key == VK_APPS && !letters) {
      ContextMenu(-1, -1, root);
      return true;
    }
    if (!tool || ctrl || alt || letters) return false;
    switch (key) {
      case 'R':
      case 'C':
      case 'L':
      case 'D':
      case 'A':
        return Key(key);
      default:
        return false;
    }
  }

  bool Key(WPARAM virtualKey) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (ctrl && virtualKey == 'P') {
      OpenReadout();
      return true;
    }
    if (ctrl && virtualKey == 'I' && options.sweeps) {
      OpenSweep();
      return true;
    }
    if (ctrl || GetKeyState(VK_MENU) < 0) return false;
    if (virtualKey == 'A') {  // the automatic mode has no control of its own
      events.AutoModeClick();
      Sync();
      return true;
    }
    const auto key = KeyOf(virtualKey);
    const Entry* entry = key ? mainwindow::ControlForKey(Model(), *key) : nullptr;
    if (entry == nullptr) return false;
    (events.*entry->click)();
    Sync();
    return true;
  }

  // What the window hears from the form.
  void OnHelpAsked(const std::string&) override { ShowHelp(); }
  void OnPrecision() override {
    if (readout && readout->Visible()) readout->Refresh();
  }
  void OnSaveFailed(const std::string& reason) override {
    // A calibration that cannot be saved is lost with the window: the user is
    // told before it goes.
    MessageBoxW(hwnd, Widen("calibration not saved :\n" + reason).c_str(), L"Zintra",
                MB_OK | MB_ICONWARNING);
  }

  void Destroy() {
    form.Queue().SetWakeup({});
    // Heard no more: what follows takes the window apart.
    listening.Cancel();
    sweep.reset();
    readout.reset();
    bench.reset();
    if (help.hwnd) DestroyWindow(help.hwnd);
    if (about.hwnd) DestroyWindow(about.hwnd);
    if (stripBrush) DeleteObject(stripBrush);
    stripBrush = nullptr;
    if (hwnd) DestroyWindow(hwnd);
    if (memory) {
      SelectObject(memory, oldBitmap);
      DeleteObject(bitmap);
      DeleteDC(memory);
    }
    memory = nullptr;
    hwnd = nullptr;
  }

  // The style has to be the one the window is created with, or the client area would miss the
  // model's size by the difference of the frames.
  static RECT OuterRect(int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, kStyle, FALSE, 0);
    return r;
  }

  void Render() {
    const TMainControls& m = Model();
    const int width = Scaled(m.ClientWidth), height = Scaled(m.ClientHeight);
    if (!memory || memoryWidth != width || memoryHeight != height) {
      HDC screen = GetDC(hwnd);
      if (memory) {
        SelectObject(memory, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(memory);
      }
      memory = CreateCompatibleDC(screen);
      bitmap = CreateCompatibleBitmap(screen, width, height);
      oldBitmap = SelectObject(memory, bitmap);
      memoryWidth = width;
      memoryHeight = height;
      ReleaseDC(hwnd, screen);
    }
    const bool scaled = dpi != USER_DEFAULT_SCREEN_DPI;
    if (scaled) {
      // The model's coordinates and font heights, scaled on the way to the
      // pixels while it paints (GetPixel and the rest read device pixels).
      SetGraphicsMode(memory, GM_ADVANCED);
      const float scale = static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI;
      const XFORM transform{scale, 0.0f, 0.0f, scale, 0.0f, 0.0f};
      SetWorldTransform(memory, &transform);
    }
    const RECT all{0, 0, m.ClientWidth, m.ClientHeight};
    HBRUSH background = CreateSolidBrush(m.Color);
    FillRect(memory, &all, background);
    DeleteObject(background);
    for (const Entry& e : StackingOrder()) {
      if (e.progressBar || !VisibleIn(m, e)) continue;
      if (e.label) PaintLabel(e, m.*e.label);
      if (e.shape) PaintShape(m.*e.shape);
    }
    if (scaled) ModifyWorldTransform(memory, nullptr, MWT_IDENTITY);
  }

  void PaintLabel(const Entry& e, const TLabel& label) {
    RECT r = BoundsIn(memory, Model(), e);
    if (!label.Transparent) {
      HBRUSH back = CreateSolidBrush(Model().Color);
      FillRect(memory, &r, back);
      DeleteObject(back);
    }
    if (label.Caption.empty()) return;
    HGDIOBJ oldFont = SelectObject(memory, SharedFonts().Get(label.FontHeight, label.FontBold));
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, label.FontColor);
    // An ampersand is a character here, not a mnemonic.
    UINT format = DT_SINGLELINE | DT_NOPREFIX;
    format |= label.Alignment == TAlign::Center ? DT_CENTER : DT_LEFT;
    format |= label.VerticalCenter ? DT_VCENTER : DT_TOP;
    const std::wstring text = Widen(label.Caption);
    DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &r, format);
    SelectObject(memory, oldFont);
  }

  void PaintShape(const TShape& shape) {
    // Black outline one pixel wide, inside the bounds.
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(shape.BrushColor);
    HGDIOBJ oldPen = SelectObject(memory, pen);
    HGDIOBJ oldBrush = SelectObject(memory, brush);
    const TBounds& b = shape.Bounds;
    const int side = std::min(b.Width, b.Height);
    // A circle takes the shorter side and is centred along the longer: bounds of 30 by 20 give a
    // diameter of 20, moved right by 5. A rectangle of that size gets corner ellipses 20 / 4 = 5
    // across.
    if (shape.Kind == TShapeKind::Circle) {
      const int x = b.Left + (b.Width - side) / 2;
      const int y = b.Top + (b.Height - side) / 2;
      Ellipse(memory, x, y, x + side, y + side);
    } else {
      // The corner ellipse is a quarter of the shorter side across.
      RoundRect(memory, b.Left, b.Top, b.Left + b.Width, b.Top + b.Height, side / 4, side / 4);
    }
    // The old pen and brush go back in first, because an object still selected cannot be deleted.
    SelectObject(memory, oldPen);
    SelectObject(memory, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }

  // Brings the window in line with the model; repaints when its face changed.
  void Sync() {
    const TMainControls& m = Model();
    const bool changed =
        !everSynced || !mainwindow::SameFace(painted, m) || m.DeviceErrorDetail != shownReason;
    if (!changed) return;
    const int strip = SyncStrip();
    const bool resized = !everSynced || painted.ClientHeight != m.ClientHeight ||
                         painted.ClientWidth != m.ClientWidth || strip != stripHeight;
    everSynced = true;
    painted = m;
    stripHeight = strip;
    if (resized) {
      const RECT outer = OuterRect(Scaled(m.ClientWidth), Scaled(m.ClientHeight) + stripHeight);
      SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowTextW(hwnd, Widen(m.Caption).c_str());  // UTF-8: the bench's dash
    const TBounds& pb = m.ProgressBar.Bounds;
    SetWindowPos(progress, HWND_TOP, Scaled(pb.Left), Scaled(pb.Top), Scaled(pb.Width),
                 Scaled(pb.Height), SWP_NOACTIVATE);
    SendMessageW(progress, PBM_SETPOS,
                 static_cast<WPARAM>(std::clamp(m.ProgressBar.Position, 0, 100)), 0);
    ShowWindow(progress, m.ProgressBar.Visible ? SW_SHOWNA : SW_HIDE);
    HDC screen = GetDC(hwnd);
    for (UINT id = 0; id < StackingOrder().size(); ++id) {
      if (!StackingOrder()[id].showsHint) continue;
      TOOLINFOW tool{};
      tool.cbSize = TTTOOLINFOW_V1_SIZE;
      tool.hwnd = hwnd;
      tool.uId = id;
      tool.rect = VisibleIn(m, StackingOrder()[id])
                      ? ScaledRect(BoundsIn(screen, m, StackingOrder()[id]))
                      : RECT{0, 0, 0, 0};
      SendMessageW(tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ReleaseDC(hwnd, screen);
    Render();
    InvalidateRect(hwnd, nullptr, FALSE);
  }

  void Drain() {
    // Only what is queued now: the window must get its turn to paint and to
    // take the pointer between buffers of the bench's fast clock.
    std::size_t due = form.Queue().Pending();
    platform::Message message;
    // With 3 messages pending, at most 3 are handled here, and one posted meanwhile waits for a
    // later wakeup. The test of closed stops the loop when a dispatched message has led to the
    // window's closing.
    while (due-- > 0 && !closed && form.Queue().TryGet(message)) {
      form.Dispatch(message);
      ++owner.delivered_;
      // Either side can ask for the end: the form by its request, the caller's function by
      // returning false. The last state is shown first, and the close is posted so that this call
      // returns before the window goes.
      if (form.CloseRequested() || (onAfterMessage && !onAfterMessage(user))) {
        Sync();
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        return;
      }
    }
    Sync();
  }

  // Reached from WM_CLOSE and again at the end of Run; the flag, set before the work, lets
  // FormClose run once. The screenshot comes first, so it shows the face as it was before
  // FormClose.
  void EnsureClosed() {
    if (closed) return;
    closed = true;
    if (const char* shot = std::getenv("ZINTRA_SCREENSHOT"); shot != nullptr && *shot != '\0') {
      owner.SaveBitmap(shot);
    }
    form.FormClose();
  }

  void ShowHelp() {
    if (!help.hwnd) {
      HINSTANCE instance = GetModuleHandleW(nullptr);
      help.Open(hwnd);
      HWND view = CreateWindowExW(
          WS_EX_CLIENTEDGE, RichEditClass(), L"",
          WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 0,
          0, help.hwnd, nullptr, instance, nullptr);
      // The manual is longer than the 32767 letters a view takes by default.
      SendMessageW(view, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
      // RTF in ASCII: the letters beyond it are escapes of their own.
      SETTEXTEX how{ST_DEFAULT, CP_ACP};
      const std::string rtf = ManualRtf();
      SendMessageW(view, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&how),
                   reinterpret_cast<LPARAM>(rtf.c_str()));
      RECT client;
      GetClientRect(help.hwnd, &client);
      MoveWindow(view, 0, 0, client.right, client.bottom, TRUE);
    }
    ShowWindow(help.hwnd, SW_SHOWNORMAL);
    SetForegroundWindow(help.hwnd);
  }

  // Over no control the form itself hears of the move; over a control without a move handler
  // nobody does. Sync then shows whatever the handler changed.
  void MouseMove(int x, int y) {
    HDC dc = GetDC(hwnd);
    const Entry* e = EntryAt(dc, Model(), x, y);
    ReleaseDC(hwnd, dc);
    if (!e) {
      events.FormMouseMove();
    } else if (e->move) {
      (events.*e->move)();
    }
    Sync();
  }

  const Entry* At(int x, int y) {
    HDC dc = GetDC(hwnd);
    const Entry* e = EntryAt(dc, Model(), x, y);
    ReleaseDC(hwnd, dc);
    return e;
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) override {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (!memory) Render();
        BitBlt(dc, 0, 0, memoryWidth, memoryHeight, memory, 0, 0, SRCCOPY);
        if (stripHeight > 0) {
          const RECT strip{0, memoryHeight, memoryWidth, memoryHeight + stripHeight};
          FillRect(dc, &strip, StripBrush());
        }
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_ERASEBKGND:
        return 1;  // the paint covers every pixel
      case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(l) == errorReason) {
          HDC dc = reinterpret_cast<HDC>(w);
          SetTextColor(dc, painted.InfoLabel.FontColor);
          SetBkColor(dc, painted.Color);
          return reinterpret_cast<LRESULT>(StripBrush());
        }
        break;
      case WM_COMMAND:
        if (LOWORD(w) == kStartBenchId && HIWORD(w) == BN_CLICKED) {
          StartBench();
          return 0;
        }
        break;
      case WM_MOUSEMOVE: {
        const POINT p = ModelPoint(l);
        MouseMove(p.x, p.y);
        return 0;
      }
      case WM_LBUTTONDOWN: {
        const POINT p = ModelPoint(l);
        pressed = At(p.x, p.y);
        SetCapture(hwnd);
        return 0;
      }
      case WM_LBUTTONUP: {
        ReleaseCapture();
        const Entry* down = pressed;
        pressed = nullptr;
        // A click is a press and a release over the same label.
        const POINT p = ModelPoint(l);
        if (down && down->click && At(p.x, p.y) == down) {
          (events.*down->click)();
          Sync();
        }
        return 0;
      }
      case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(l);
        if (header->hwndFrom == tooltip && header->code == TTN_GETDISPINFOW) {
          auto* info = reinterpret_cast<NMTTDISPINFOW*>(l);
          const UINT id = static_cast<UINT>(header->idFrom);
          tipText.clear();
          const auto stack = StackingOrder();
          if (id < stack.size() && stack[id].label && VisibleIn(Model(), stack[id])) {
            tipText = Widen((Model().*stack[id].label).Hint);
          }
          info->lpszText = tipText.data();
          return 0;
        }
        break;
      }
      case WM_DPICHANGED:
        DpiChanged(HIWORD(w), *reinterpret_cast<const RECT*>(l));
        return 0;
      case WM_CONTEXTMENU:
        ContextMenu(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
        return 0;
      case WM_KEYDOWN:
        if (Key(w)) return 0;
        break;
      case kWakeMessage:
        Drain();
        return 0;
      case WM_TIMER:
        if (w != kKeepRunningTimer) break;
        if (!closed && form.Activated() && !form.Closed() && !form.KeepRunning()) {
          Sync();
          PostMessageA(hwnd, WM_CLOSE, 0, 0);
        }
        return 0;
      case WM_QUERYENDSESSION:
        return TRUE;  // the meter may end with the session: its close sequence runs then
      case WM_ENDSESSION:
        // The process ends soon after this returns, without another message:
        // the calibration is saved and the mixer given back now.
        if (w) EnsureClosed();
        return 0;
      case WM_CLOSE:
        EnsureClosed();
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        hwnd = nullptr;
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
    return Default(message, w, l);
  }
};

// Measures on the screen's device context, so it needs no window of ours. Null when no control
// lies at the point.
const char* ControlNameAt(const TMainControls& controls, int x, int y) {
  HDC dc = GetDC(nullptr);
  const Entry* e = EntryAt(dc, controls, x, y);
  ReleaseDC(nullptr, dc);
  return e ? e->name : nullptr;
}

TWin32Window::TWin32Window(TMainForm& form, AfterMessageFn onAfterMessage, void* user,
                           TWindowOptions options)
    : impl_(std::make_unique<Impl>(*this, form, onAfterMessage, user, std::move(options))) {
  impl_->Create();
}

TWin32Window::~TWin32Window() {
  // A std::thread must be joined before it is destroyed. The wait is bounded, as the chooser gives
  // up after 500 tries of 10 ms, about 5 seconds.
  if (menuChooser_.joinable()) menuChooser_.join();
  impl_->Destroy();
}

void TWin32Window::Show() {
  // Centred on the screen's work area.
  RECT window;
  GetWindowRect(impl_->hwnd, &window);
  RECT area;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  const int w = window.right - window.left, h = window.bottom - window.top;
  SetWindowPos(impl_->hwnd, nullptr, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(impl_->hwnd, SW_SHOWNORMAL);
  UpdateWindow(impl_->hwnd);
  if (!impl_->activated) {
    impl_->activated = true;
    impl_->form.FormActivate();
    impl_->Sync();
  }
  if (impl_->bench && impl_->bench->ShowAtStart()) impl_->bench->Show();
  if (impl_->options.openReadout) impl_->OpenReadout();
  if (impl_->options.openSweep) impl_->OpenSweep();
  // Messages posted before the wakeup was set have woken no one.
  PostMessageA(impl_->hwnd, kWakeMessage, 0, 0);
}

namespace {

// The keys of every window first; then Tab and the arrows move between the
// controls of the readout, the panel and the About box.
void Deliver(TWin32Window::Impl& impl, MSG& message) {
  if (impl.Shortcut(message)) return;
  const TReadoutWindow* readout = impl.readout.get();
  const TBenchPanel* bench = impl.bench.get();
  if (impl.about.hwnd && IsDialogMessageW(impl.about.hwnd, &message)) return;
  // Esc closes the manual's window, wherever in it the key was typed.
  if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
    HWND top = GetAncestor(message.hwnd, GA_ROOT);
    wchar_t name[32] = {};
    GetClassNameW(top, name, 32);
    if (std::wcscmp(name, L"ZintraHelpWindow") == 0) {
      ShowWindow(top, SW_HIDE);
      return;
    }
  }
  for (uintptr_t h : {readout ? readout->Handle() : 0, bench ? bench->Handle() : 0}) {
    if (h != 0 && IsDialogMessageW(reinterpret_cast<HWND>(h), &message)) return;
  }
  // And between those of the sweep window (found by its class: it may not be made yet).
  if (message.hwnd != nullptr) {
    HWND top = GetAncestor(message.hwnd, GA_ROOT);
    wchar_t name[32] = {};
    GetClassNameW(top, name, 32);
    if (std::wcscmp(name, L"ZintraSweepWindow") == 0 && IsDialogMessageW(top, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

// The keyboard, the pointer and the paints first: the platform hands out
// posted messages before them, and on the bench's fast clock a wakeup is
// always posted, so they would wait for ever. False once the loop must end.
bool DeliverInputAndPaint(TWin32Window::Impl& impl) {
  MSG message;
  for (int n = 0;
       n < 256 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT | PM_QS_PAINT);
       ++n) {
    if (message.message == WM_QUIT) return false;
    Deliver(impl, message);
  }
  return true;
}

}  // namespace

int TWin32Window::Run() {
  MSG message;
  while (DeliverInputAndPaint(*impl_) && GetMessageW(&message, nullptr, 0, 0) > 0) {
    Deliver(*impl_, message);
  }
  impl_->EnsureClosed();
  return 0;
}

void TWin32Window::Pump() {
  // A bounded number: on the bench's fast clock every handled buffer posts
  // the next wakeup at once, so the queue is never empty for long.
  MSG message;
  for (int n = 0;
       n < 64 && DeliverInputAndPaint(*impl_) && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
       ++n) {
    if (message.message == WM_QUIT) break;
    Deliver(*impl_, message);
  }
}

uintptr_t TWin32Window::Handle() const {
  return reinterpret_cast<uintptr_t>(impl_->hwnd);
}

uintptr_t TWin32Window::HelpView() const {
  return impl_->help.hwnd ? reinterpret_cast<uintptr_t>(GetWindow(impl_->help.hwnd, GW_CHILD)) : 0;
}

bool TWin32Window::HelpShown() const {
  return impl_->help.hwnd && IsWindowVisible(impl_->help.hwnd);
}

int TWin32Window::ClientWidth() const {
  RECT r{};
  GetClientRect(impl_->hwnd, &r);
  return r.right - r.left;
}

int TWin32Window::ClientHeight() const {
  RECT r{};
  GetClientRect(impl_->hwnd, &r);
  return r.bottom - r.top;
}

void TWin32Window::PostMouseMove(int x, int y) {
  PostMessageA(impl_->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

// Both messages carry the same point, so the release finds the control of the press and counts as
// a click. They are handled when the loop next runs.
void TWin32Window::PostClick(int x, int y) {
  PostMessageA(impl_->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  PostMessageA(impl_->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

// Reads the memory bitmap, so other windows covering this one do not matter. A colour has the form
// 0x00BBGGRR, so the all-ones value for a point outside cannot be mistaken for one.
uint32_t TWin32Window::PixelAt(int x, int y) const {
  if (!impl_->memory || x < 0 || y < 0 || x >= impl_->memoryWidth || y >= impl_->memoryHeight)
    return 0xFFFFFFFFu;
  return GetPixel(impl_->memory, x, y);
}

bool TWin32Window::SaveBitmap(const std::string& path) const {
  if (!impl_->memory) return false;
  const int w = impl_->memoryWidth, h = impl_->memoryHeight;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;  // bottom-up, as the file keeps it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  const int stride = (w * 3 + 3) / 4 * 4;
  std::vector<char> pixels(static_cast<size_t>(stride) * h);
  if (GetDIBits(impl_->memory, impl_->bitmap, 0, h, pixels.data(), &info, DIB_RGB_COLORS) == 0)
    return false;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
  bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
  bytes.append(pixels.data(), pixels.size());
  std::string error;
  return platform::safefile::Replace(platform::files::PathOf(path), bytes, {}, error);
}

TReadoutWindow& TWin32Window::OpenReadout() {
  return impl_->OpenReadout();
}

TReadoutWindow* TWin32Window::Readout() const {
  return impl_->readout.get();
}

TBenchPanel* TWin32Window::Bench() const {
  return impl_->bench.get();
}

TSweepWindow* TWin32Window::OpenSweep() {
  return impl_->OpenSweep();
}

TSweepWindow* TWin32Window::Sweep() const {
  return impl_->sweep.get();
}

uintptr_t TWin32Window::DeviceErrorReason() const {
  return reinterpret_cast<uintptr_t>(impl_->errorReason);
}

uintptr_t TWin32Window::StartBenchButton() const {
  return reinterpret_cast<uintptr_t>(impl_->benchButton);
}

bool TWin32Window::AboutShown() const {
  return impl_->about.hwnd && IsWindowVisible(impl_->about.hwnd);
}

std::string TWin32Window::AboutText() const {
  return impl_->about.hwnd ? impl_->about.Text() : std::string();
}

uintptr_t TWin32Window::About() const {
  return reinterpret_cast<uintptr_t>(impl_->about.hwnd);
}

std::string TWin32Window::Title() const {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(impl_->hwnd)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(impl_->hwnd, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

std::vector<std::string> TWin32Window::ContextMenuEntries() const {
  std::vector<std::string> texts;
  for (const auto& [id, text] : impl_->MenuEntries()) texts.push_back(text);
  return texts;
}

// Takes the entry's full text or the part before its tab, so "precision readout" finds the one
// with the shortcut. An unknown entry does nothing.
void TWin32Window::ChooseFromContextMenu(int x, int y, const std::string& entry) {
  int index = -1;
  const auto entries = ContextMenuEntries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i] == entry || entries[i].rfind(entry + "\t", 0) == 0) index = static_cast<int>(i);
  if (index < 0) return;
  // Assigning to a thread that is still joinable would end the program, so the previous chooser is
  // waited for.
  if (menuChooser_.joinable()) menuChooser_.join();
  // The menu runs its own loop on this thread: the keys reach it from another.
  menuChooser_ = std::thread([index] {
    HWND menu = nullptr;
    for (int tries = 0; tries < 500 && menu == nullptr; ++tries) {
      Sleep(10);
      // The system's window class for popup menus.
      menu = FindWindowW(L"#32768", nullptr);
    }
    if (menu == nullptr) return;
    // A fresh menu has no entry marked, and the first Down marks entry 0. So index 1 takes two
    // presses before Enter.
    for (int i = 0; i <= index; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  });
  // Handle leaves the right button to the default procedure, which turns its release into
  // WM_CONTEXTMENU and so opens the menu.
  PostMessageA(impl_->hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
  PostMessageA(impl_->hwnd, WM_RBUTTONUP, 0, MAKELPARAM(x, y));
}

void TWin32Window::TypeKey(unsigned char virtualKey, bool ctrl, bool atHelp) {
  HWND target = atHelp && impl_->help.hwnd ? GetWindow(impl_->help.hwnd, GW_CHILD) : impl_->hwnd;
  TypeKeyAt(reinterpret_cast<uintptr_t>(target), virtualKey, ctrl);
}

void TWin32Window::TypeKeyAt(uintptr_t window, unsigned char virtualKey, bool ctrl) {
  HWND target = reinterpret_cast<HWND>(window);
  SetForegroundWindow(GetAncestor(target, GA_ROOT));
  SetFocus(target);
  std::vector<INPUT> inputs;
  const auto key = [&](WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(in);
  };
  if (ctrl) key(VK_CONTROL, false);
  key(virtualKey, false);
  key(virtualKey, true);
  if (ctrl) key(VK_CONTROL, true);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The window lives for this call only; on return its destructor takes the callbacks off the form.
int Run(TMainForm& form, AfterMessageFn onAfterMessage, void* user, TWindowOptions options) {
  TWin32Window window(form, onAfterMessage, user, std::move(options));
  window.Show();
  return window.Run();
}

}  // namespace win32window
