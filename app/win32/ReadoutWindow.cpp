/*
 * Shows the form's precision meter as text and passes the user's settings back to the form.
 * Refresh is the road from the meter to the controls: it fetches the face, the hint, the status
 * and the button states, and rewrites texts that differ. Commands go the other way, into the form
 * or its meter, most of them followed by a Refresh. The hold box and the last refused reference
 * decide what Refresh leaves alone. The form is held by reference and must outlive the window.
 */
#include "app/win32/ReadoutWindow.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/MainUnit.h"
#include "app/ReadoutText.h"
#include "app/win32/WideText.h"
#include "engine/precision/Precision.h"

#include <windows.h>
// The common controls need the types of <windows.h> first.
#include <commctrl.h>

#include "app/win32/WindowBase.h"

namespace win32window {
namespace {

constexpr wchar_t kClass[] = L"ZintraReadoutWindow";
constexpr int kWidth = 480;
constexpr int kMargin = 10;

// The child controls, by the names the tests use.
enum Id : int {
  kPrimary = 100,
  kSecondary,
  kModelLabel,
  kModel,
  kFrequency,
  kHold,
  kCopy,
  kReferenceLabel,
  kReference,
  kHint,
  kCalibrationLabel,
  kCalibrate,
  kChannels,
  kStatus,
};

// Ties a part's name to its control's id. The plain labels are not in the table, so they cannot be
// reached by name.
struct Part {
  const char* name;
  int id;
};
constexpr Part kParts[] = {
    {"primary", kPrimary},     {"secondary", kSecondary}, {"model", kModel},
    {"frequency", kFrequency}, {"hold", kHold},           {"copy", kCopy},
    {"reference", kReference}, {"calibrate", kCalibrate}, {"channels", kChannels},
    {"status", kStatus},       {"hint", kHint},
};

// 0 for an unknown name; no control here has that id, so the lookup that follows finds none.
int IdOf(const char* part) {
  for (const Part& p : kParts)
    if (std::strcmp(p.name, part) == 0) return p.id;
  return 0;
}

// A font whose characters are `pixelHeight` high; the minus sign selects character height over
// cell height. The caller owns the handle and must delete it.
HFONT Font(int pixelHeight, bool bold) {
  return CreateFontW(-pixelHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"Verdana");
}

// Reads a control's whole text. One character is added for the closing null and trimmed off again
// by the count copied: a text of 5 needs a buffer of 6.
std::wstring TextOf(HWND h) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

// Keeps the window, its fonts and the two flags. What is shown lives in the controls themselves,
// which are read back for copying and comparing.
struct TReadoutWindow::Impl : TWindowBase {
  TMainForm& form;
  HWND owner;
  HFONT large = Font(36, true);
  HFONT medium = Font(14, false);
  HFONT small = Font(12, false);
  bool placed = false;
  // True while the status line holds the reason a reference was refused. Refresh then leaves that
  // line alone; a reference that can be read ends it.
  bool badReference = false;

  Impl(TMainForm& f, HWND o) : form(f), owner(o) {}
  // The window goes first, since its controls use the fonts until they are destroyed.
  ~Impl() override {
    if (hwnd) DestroyWindow(hwnd);
    DeleteObject(large);
    DeleteObject(medium);
    DeleteObject(small);
  }

  HWND Child(int id) const { return GetDlgItem(hwnd, id); }

  // Makes a child control of the window, which must exist by then; the menu argument carries its
  // id. The font stays the window's own and is shared by several controls.
  HWND Add(const wchar_t* cls, const std::string& text, DWORD style, int id, int x, int y, int w,
           int h, HFONT font) {
    HWND c = CreateWindowExW(0, cls, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                             hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return c;
  }

  // Makes the window hidden, fills it row by row and ends with a first Refresh. The rows below the
  // reading start at 148, 188, 222 and 258; the status line, 36 high, ends at 294 within an inner
  // height of 300.
  void Create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer{0, 0, kWidth, 300};
    AdjustWindowRectEx(&outer, style, FALSE, WS_EX_CONTROLPARENT);
    const TWindowClass<wchar_t> cls{kClass, LoadIconW(instance, MAKEINTRESOURCEW(1)), nullptr,
                                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
    Make(cls, WS_EX_CONTROLPARENT, Widen(readout::kTitle).c_str(), style, outer.right - outer.left,
         outer.bottom - outer.top, owner);
    const int inner = kWidth - 2 * kMargin;
    Add(L"STATIC", readout::kNoReading, SS_LEFT | SS_NOPREFIX, kPrimary, kMargin, 8, inner, 50,
        large);
    Add(L"STATIC", "", SS_LEFT | SS_NOPREFIX, kSecondary, kMargin, 62, inner, 76, medium);
    int y = 148;
    Add(L"STATIC", "model", SS_LEFT, kModelLabel, kMargin, y + 4, 44, 20, small);
    // The height of 120 includes the list when it is dropped down, not just the closed box.
    HWND model = Add(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL, kModel, 56, y, 90,
                     120, small);
    for (const char* name : readout::kModelNames)
      SendMessageW(model, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(name).c_str()));
    // Selecting by message sends no CBN_SELCHANGE, so the meter's model is not written here.
    SendMessageW(model, CB_SETCURSEL, 0, 0);
    Add(L"STATIC", "", SS_LEFT | SS_NOPREFIX, kFrequency, 156, y + 4, 150, 20, small);
    Add(L"BUTTON", "hold", BS_AUTOCHECKBOX | WS_TABSTOP, kHold, 310, y + 2, 70, 22, small);
    Add(L"BUTTON", "copy", BS_PUSHBUTTON | WS_TABSTOP, kCopy, 390, y, 80, 26, small);
    y += 40;
    Add(L"STATIC", "reference", SS_LEFT, kReferenceLabel, kMargin, y + 4, 90, 20, small);
    // The field is filled once, here. Refresh does not touch it, so a text being typed is not
    // overwritten by the next reading.
    HWND reference =
        Add(L"EDIT", ReferenceText(), ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, kReference,
            104, y, 140, 24, small);
    EnterApplies(reference);  // Enter in the field applies it
    Add(L"STATIC", "", SS_LEFT | SS_NOPREFIX, kHint, 254, y + 4, kWidth - kMargin - 254, 20, small);
    y += 34;
    Add(L"STATIC", "calibration", SS_LEFT, kCalibrationLabel, kMargin, y + 4, 90, 20, small);
    Add(L"BUTTON", "open / short", BS_PUSHBUTTON | WS_TABSTOP, kCalibrate, 104, y, 120, 26, small);
    HWND channels =
        Add(L"BUTTON", "channels", BS_PUSHBUTTON | WS_TABSTOP, kChannels, 232, y, 100, 26, small);
    y += 36;
    Add(L"STATIC", "", SS_LEFT | SS_NOPREFIX, kStatus, kMargin, y, inner, 36, small);
    // The channel step needs the user's hands: say how, on the button.
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd,
                               nullptr, instance, nullptr);
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 400);
    const std::wstring tipText = Widen(readout::kChannelsTip);
    TOOLINFOW tool{};
    // The structure's first size, which older common controls take too. With the flags below, the
    // tool is the button's handle and the tooltip follows the mouse over it by itself.
    tool.cbSize = TTTOOLINFOW_V1_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(channels);
    tool.lpszText = const_cast<LPWSTR>(tipText.c_str());
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    Refresh();
  }

  std::string ReferenceText() const {
    return precision::FormatPlain(form.Precision().calibration.referenceOhms);
  }

  // Reads the field as ohms. On success the flag is cleared before Refresh, which can then replace
  // an old error in the status line. On failure the form keeps its reference and the field its
  // text, to be corrected.
  void ApplyReference() {
    double ohms = 0.0;
    std::string error;
    if (precision::ParseOhms(Narrow(TextOf(Child(kReference))), ohms, error)) {
      badReference = false;
      form.SetReference(ohms);
      Refresh();
    } else {
      badReference = true;
      SetWindowTextW(Child(kStatus), Widen("reference: " + error).c_str());
    }
    // The colour is chosen at painting, so the line is repainted even if its text stayed the same.
    InvalidateRect(Child(kStatus), nullptr, TRUE);
  }

  // Brings the controls up to the meter's present state; does nothing without a window. It can be
  // called at any rate, hidden or shown, since unchanged texts are not set again.
  void Refresh() {
    if (!hwnd) return;
    const precision::Meter& m = form.Precision();
    // The check box itself is the hold state. While it is checked the reading and the hint stand
    // still, but the status and the buttons below go on following the meter.
    if (SendMessageW(Child(kHold), BM_GETCHECK, 0, 0) != BST_CHECKED) {
      const readout::TFace face = readout::FaceOf(m);
      SetIfChanged(kPrimary, face.primary);
      SetIfChanged(kSecondary, face.secondary);
      SetIfChanged(kFrequency, face.frequency);
      SetIfChanged(kHint, readout::HintText(m));
    }
    if (!badReference) SetIfChanged(kStatus, readout::StatusText(m));
    const readout::TButtons buttons = readout::ButtonsOf(form);
    EnableWindow(Child(kChannels), buttons.channelsEnabled);
    EnableWindow(Child(kCalibrate), buttons.calibrateEnabled);
    SetIfChanged(kCalibrate, buttons.calibrateCaption);
  }

  // Setting a static's text repaints it: only when it differs (no flicker at
  // the bench's fast clock).
  void SetIfChanged(int id, const std::string& text) {
    // The comparison is with the control's own text, so there is no second copy to fall out of
    // step.
    const std::wstring wide = Widen(text);
    if (TextOf(Child(id)) != wide) SetWindowTextW(Child(id), wide.c_str());
  }

  // Taken from the controls, not the meter: a held reading is copied just as the user sees it.
  std::string CopyText() const {
    return readout::CopyText({Narrow(TextOf(Child(kPrimary))), Narrow(TextOf(Child(kSecondary))),
                              Narrow(TextOf(Child(kFrequency)))});
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) override {
    switch (message) {
      case WM_COMMAND: {
        // The low word names the control, the high word what happened to it. Both are tested, as a
        // combo box or an edit field sends several notices under one id.
        const int id = LOWORD(w);
        const int code = HIWORD(w);
        if (id == kCopy && code == BN_CLICKED) {
          SetClipboardText(reinterpret_cast<uintptr_t>(hwnd), CopyText());
        } else if (id == kHold && code == BN_CLICKED) {
          // The box has already switched itself when this arrives. Unchecking it therefore brings
          // in the current reading at once, and checking it leaves the shown one standing.
          Refresh();
        } else if (id == kModel && code == CBN_SELCHANGE) {
          // The position in the list stands for the model, so the list must be filled in the order
          // ModelAt counts.
          form.Precision().model =
              readout::ModelAt(static_cast<int>(SendMessageW(Child(kModel), CB_GETCURSEL, 0, 0)));
        } else if (id == kCalibrate && code == BN_CLICKED) {
          // The open/short steps are the main window's calibrate and continue.
          form.CalLabelClick();
          // The step may change the button's caption or what is enabled, so this is shown without
          // waiting for the next reading.
          Refresh();
        } else if (id == kChannels && code == BN_CLICKED) {
          form.ChannelsClick();
          Refresh();
        }
        return 0;
      }
      case WM_CTLCOLORSTATIC:
        // Red is for a refused reference alone; ordinary status texts and the other statics get
        // the platform's colours through Default.
        if (reinterpret_cast<HWND>(l) == Child(kStatus) && badReference) {
          HDC dc = reinterpret_cast<HDC>(w);
          SetTextColor(dc, RGB(0xB0, 0, 0));
          SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
          return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
      case WM_CLOSE:
        ShowWindow(hwnd, SW_HIDE);  // kept, with its settings, for the next time
        return 0;
      default:
        break;
    }
    return Default(message, w, l);
  }

  // The reference is the one field given to EnterApplies, so there is no need to ask which it was.
  void FieldEntered(HWND) override { ApplyReference(); }
};

TReadoutWindow::TReadoutWindow(TMainForm& form, uintptr_t owner)
    : impl_(std::make_unique<Impl>(form, reinterpret_cast<HWND>(owner))) {
  impl_->Create();
}

// Stands here because Impl is complete in this file, as its deletion requires.
TReadoutWindow::~TReadoutWindow() = default;

// The first showing places the window; later ones keep it where the user moved it.
void TReadoutWindow::Show() {
  if (!impl_->placed) {
    impl_->placed = true;
    PlaceToolWindow(impl_->hwnd, impl_->owner);
  }
  // Before the window appears, so that it does not open with an old reading.
  impl_->Refresh();
  // Also restores the window if it was minimized; it is then brought to the front to take the
  // keyboard.
  ShowWindow(impl_->hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(impl_->hwnd);
}

bool TReadoutWindow::Visible() const {
  return IsWindowVisible(impl_->hwnd) != 0;
}

void TReadoutWindow::Refresh() {
  impl_->Refresh();
}

std::string TReadoutWindow::CopyText() const {
  return impl_->CopyText();
}

std::string TReadoutWindow::Text(const char* part) const {
  return Narrow(TextOf(impl_->Child(IdOf(part))));
}

bool TReadoutWindow::Enabled(const char* part) const {
  return IsWindowEnabled(impl_->Child(IdOf(part))) != 0;
}

// Meaningful for "hold", the one check box here.
bool TReadoutWindow::Checked(const char* part) const {
  return SendMessageW(impl_->Child(IdOf(part)), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The click is queued, so its effect shows only after the window's messages have been handled, not
// on return.
void TReadoutWindow::PostClick(const char* part) {
  PostMessageW(impl_->Child(IdOf(part)), BM_CLICK, 0, 0);
}

uintptr_t TReadoutWindow::Handle() const {
  return reinterpret_cast<uintptr_t>(impl_->hwnd);
}

}  // namespace win32window
