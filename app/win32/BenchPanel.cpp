/*
 * Builds a window of text fields and preset buttons and turns an Enter in a field or a click on a
 * button into one call of a setter in `controls`. Both roads end in Apply, which runs the setter,
 * writes the outcome into the status line and notes which field to paint red. In the other
 * direction the `connected` callback rewrites the component field and clears a refusal. The outer
 * class forwards to Impl, whose Create must have run before the window is used. Closing merely
 * hides the window; it is destroyed with Impl.
 */
#include "app/win32/BenchPanel.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "app/win32/WideText.h"

#include <windows.h>
// The common controls need the types of <windows.h> first.
#include <commctrl.h>

#include "app/win32/WindowBase.h"

namespace win32window {
namespace {

constexpr wchar_t kClass[] = L"ZintraBenchPanel";
constexpr int kWidth = 500;
constexpr int kMargin = 10;
constexpr int kFieldLeft = 110;
// Preset buttons are numbered from here in the order of Presets(), so id 202 is the third preset.
// At most 100 fit before the card profiles' range begins.
constexpr int kFirstPreset = 200;      // the component presets' ids follow
constexpr int kFirstCardPreset = 300;  // the card profiles' ids follow

enum Id : int {
  kIntro = 100,
  kDutLabel,
  kDut,
  kLeadsLabel,
  kLeads,
  kNoiseLabel,
  kNoise,
  kCardLabel,
  kCard,
  kStatus
};

// The id of a named field or of the status line. 0 means no such name, which Control and
// PostPreset rely on to tell a field's name from a button's caption.
int IdOf(const char* part) {
  if (std::strcmp(part, "component") == 0) return kDut;
  if (std::strcmp(part, "leads") == 0) return kLeads;
  if (std::strcmp(part, "noise") == 0) return kNoise;
  if (std::strcmp(part, "card") == 0) return kCard;
  if (std::strcmp(part, "status") == 0) return kStatus;
  return 0;
}

// The reported length leaves out the closing null, so the buffer gets one more character, and the
// count really copied then trims it. For "10k" the buffer has 4 characters and the result 3; an
// empty field gives an empty string.
std::wstring TextOf(HWND h) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

// The window and what it paints with. The callback set in Create holds this object's address, so
// the object must stay where it is; the panel keeps it behind a pointer.
struct TBenchPanel::Impl : TWindowBase {
  benchpanel::TBenchControls controls;
  HWND owner;
  // The negative height asks for characters 12 pixels high, rather than a line cell of that
  // height.
  HFONT font =
      CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Verdana");
  // Returned to the platform when a refused field is painted. The platform does not free it, so it
  // lives as long as the panel.
  HBRUSH errorBack = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
  bool refused = false;  // the status names a text the bench did not take
  bool placed = false;   // placed beside the shown windows the first time
  int refusedField = 0;  // and that field shows it in red
  std::wstring tips[4];  // kept for the tooltips

  Impl(HWND o, benchpanel::TBenchControls c) : controls(std::move(c)), owner(o) {}
  // The order matters: the callback is cut first, because it would call into a dead object, and
  // the window goes before the font and the brush its controls still use.
  ~Impl() override {
    if (controls.connected) *controls.connected = nullptr;
    if (hwnd) DestroyWindow(hwnd);
    DeleteObject(font);
    DeleteObject(errorBack);
  }

  HWND Child(int id) const { return GetDlgItem(hwnd, id); }

  // Makes one child control of the panel, which must exist already. For a child window the menu
  // argument carries the control's id, by which Child finds it again. The font has to be sent,
  // since a new control starts with the system's own.
  HWND Add(const wchar_t* cls, const std::string& text, DWORD style, int id, int x, int y, int w,
           int h, DWORD exStyle = 0) {
    HWND c = CreateWindowExW(exStyle, cls, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y,
                             w, h, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return c;
  }

  // Makes an edit field without a place or size; Create moves it into its row at once. The
  // placeholder shows while the field is empty, even when it has the focus (the TRUE).
  HWND AddField(int id, const std::string& text, const char* placeholder) {
    HWND field =
        Add(L"EDIT", text, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, id, 0, 0, 0, 0, WS_EX_CLIENTEDGE);
    SendMessageW(field, EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(Widen(placeholder).c_str()));
    EnterApplies(field);  // Enter in the field applies it
    return field;
  }

  // Makes the hidden window, then its rows from top to bottom, with y as the running top edge. The
  // tooltips come last because they are tied to the fields' handles.
  void Create() {
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    // This is the inner area. The adjustment adds the frame around it and may make left and top
    // negative, so the outer size is taken as a difference of edges.
    RECT outer{0, 0, kWidth, 224};
    AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    const TWindowClass<wchar_t> cls{kClass, nullptr, nullptr,
                                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
    Make(cls, exStyle, Widen(benchpanel::kTitle).c_str(), style, outer.right - outer.left,
         outer.bottom - outer.top, owner);
    const int fieldWidth = kWidth - kFieldLeft - kMargin;
    Add(L"STATIC", benchpanel::kIntro, SS_LEFT | SS_NOPREFIX, kIntro, kMargin, 8,
        kWidth - 2 * kMargin, 32);
    int y = 48;
    Add(L"STATIC", "component", SS_LEFT, kDutLabel, kMargin, y + 3, 96, 20);
    MoveWindow(AddField(kDut, controls.dut, benchpanel::kDutPlaceholder), kFieldLeft, y, fieldWidth,
               22, FALSE);
    y += 28;
    int id = kFirstPreset, x = kFieldLeft;
    // Five buttons with four gaps of 4 pixels share the field's width: 500 - 110 - 10 = 380, and
    // (380 - 16) / 5 gives 72. A sixth would begin at 490 and be cut off by the window's edge.
    const int presetWidth = (fieldWidth - 4 * 4) / 5;
    for (const benchpanel::TPreset& p : benchpanel::Presets()) {
      Add(L"BUTTON", p.caption, BS_PUSHBUTTON | WS_TABSTOP, id++, x, y, presetWidth, 24);
      x += presetWidth + 4;
    }
    y += 34;
    Add(L"STATIC", "leads", SS_LEFT, kLeadsLabel, kMargin, y + 3, 96, 20);
    MoveWindow(AddField(kLeads, controls.leads, benchpanel::kLeadsPlaceholder), kFieldLeft, y,
               fieldWidth, 22, FALSE);
    y += 28;
    Add(L"STATIC", "noise (dBFS)", SS_LEFT, kNoiseLabel, kMargin, y + 3, 96, 20);
    MoveWindow(AddField(kNoise, controls.noise, benchpanel::kNoisePlaceholder), kFieldLeft, y,
               fieldWidth, 22, FALSE);
    y += 28;
    Add(L"STATIC", "card", SS_LEFT, kCardLabel, kMargin, y + 3, 96, 20);
    const auto cards = benchpanel::CardPresets();
    // The card field gives up 76 pixels for each profile button. With two profiles it is 380 - 152
    // = 228 wide, and the buttons start at 342 and 418, the last ending at the right margin, 490.
    const int cardWidth = fieldWidth - static_cast<int>(cards.size()) * (presetWidth + 4);
    // An empty card text is shown as "ideal", so the field names a card from the start.
    MoveWindow(AddField(kCard, controls.card.empty() ? "ideal" : controls.card,
                        benchpanel::kCardPlaceholder),
               kFieldLeft, y, cardWidth, 22, FALSE);
    id = kFirstCardPreset;
    x = kFieldLeft + cardWidth + 4;
    for (const benchpanel::TPreset& p : cards) {
      Add(L"BUTTON", p.caption, BS_PUSHBUTTON | WS_TABSTOP, id++, x, y - 1, presetWidth, 24);
      x += presetWidth + 4;
    }
    y += 32;
    Add(L"STATIC", benchpanel::ConnectedStatus(controls.dut), SS_LEFT | SS_NOPREFIX, kStatus,
        kMargin, y, kWidth - 2 * kMargin, 20);
    AddTips(GetModuleHandleW(nullptr));
    // The setters run on the window's thread (the panel's own and a script's
    // alike), so the panel may be told directly.
    if (controls.connected) {
      *controls.connected = [this](const std::string& text) { ShowConnected(text); };
    }
  }

  // A component connected through the controls, by the panel or a script.
  void ShowConnected(const std::string& text) {
    // Whatever was typed in the field gives way to what is really connected. When this runs inside
    // a setter called by Apply, Apply still sets the status and the refusal afterwards from the
    // setter's result.
    SetWindowTextW(Child(kDut), Widen(text).c_str());
    refused = false;
    refusedField = 0;
    SetWindowTextW(Child(kStatus), Widen(benchpanel::ConnectedStatus(text)).c_str());
    for (int field : {kDut, kStatus}) InvalidateRect(Child(field), nullptr, TRUE);
  }

  // Gives each of the four fields a tooltip. The tooltip window is owned by the panel, so it is
  // destroyed along with it.
  void AddTips(HINSTANCE instance) {
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd,
                               nullptr, instance, nullptr);
    SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 480);  // the tips' line breaks are kept
    const std::pair<int, const char*> fields[] = {{kDut, benchpanel::kDutTip},
                                                  {kLeads, benchpanel::kLeadsTip},
                                                  {kNoise, benchpanel::kNoiseTip},
                                                  {kCard, benchpanel::kCardTip}};
    for (int i = 0; i < 4; ++i) {
      std::wstring text;  // a tooltip breaks lines at CR LF
      for (wchar_t c : Widen(fields[i].second)) {
        if (c == L'\n') text += L'\r';
        text += c;
      }
      // The text moves to its lasting place before its address is handed to the tooltip below.
      tips[i] = std::move(text);
      TOOLINFOW tool{};
      // The size of the structure's first form, which the older common controls accept as well as
      // the newer ones; the full size can make the older ones refuse the tool.
      tool.cbSize = TTTOOLINFOW_V1_SIZE;
      // The tool is named by its control's handle, and the tooltip watches that control's mouse
      // messages itself, so nothing here has to relay them.
      tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      tool.hwnd = hwnd;
      tool.uId = reinterpret_cast<UINT_PTR>(Child(fields[i].first));
      tool.lpszText = tips[i].data();
      SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }

  // Runs the setter that belongs to `field` and shows its outcome. An id other than the first
  // three counts as the card, so callers must pass one of the four field ids. The field's own text
  // is left as it stands, to be corrected after a refusal.
  void Apply(int field, const std::string& text) {
    const benchpanel::TBenchControls::Setter& set = field == kDut     ? controls.setDut
                                                    : field == kLeads ? controls.setLeads
                                                    : field == kNoise ? controls.setNoise
                                                                      : controls.setCard;
    const char* what = field == kDut     ? "connected"
                       : field == kLeads ? "leads"
                       : field == kNoise ? "noise"
                                         : "card";
    const benchpanel::TApplied applied = benchpanel::Apply(set, text, what);
    // Both change together: a text that is taken clears the red of a field refused earlier, and a
    // new refusal moves it.
    refused = !applied.ok;
    refusedField = applied.ok ? 0 : field;
    SetWindowTextW(Child(kStatus), Widen(applied.status).c_str());
    // Colours are chosen when a control is painted, so the fields are repainted as well as the
    // status. If the leads were refused and the noise is then taken, the leads field must lose its
    // red.
    for (int id : {kDut, kLeads, kNoise, kCard, kStatus}) InvalidateRect(Child(id), nullptr, TRUE);
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) override {
    switch (message) {
      case WM_COMMAND: {
        const int id = LOWORD(w);
        // Edit fields report here too, for instance when their text is changed by SetWindowTextW.
        // Those notices are dropped, so typing alone applies nothing.
        if (HIWORD(w) != BN_CLICKED) return 0;
        const auto presets = benchpanel::Presets();
        const auto cards = benchpanel::CardPresets();
        if (id >= kFirstPreset && id < kFirstPreset + static_cast<int>(presets.size())) {
          const char* dut = presets[static_cast<size_t>(id - kFirstPreset)].text;
          // Apply does not write the field, so the preset's text is put there first; if it is
          // refused, it stands there in red like a typed one.
          SetWindowTextW(Child(kDut), Widen(dut).c_str());
          Apply(kDut, dut);
        } else if (id >= kFirstCardPreset &&
                   id < kFirstCardPreset + static_cast<int>(cards.size())) {
          const char* card = cards[static_cast<size_t>(id - kFirstCardPreset)].text;
          SetWindowTextW(Child(kCard), Widen(card).c_str());
          Apply(kCard, card);
        }
        return 0;
      }
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT: {
        // A refused text and its reason in red, as on Linux.
        const HWND control = reinterpret_cast<HWND>(l);
        const bool red = refused && (control == Child(kStatus) || control == Child(refusedField));
        // Other controls keep the platform's own colours, through Default.
        if (!red) break;
        HDC dc = reinterpret_cast<HDC>(w);
        SetTextColor(dc, RGB(0xB0, 0, 0));
        if (message == WM_CTLCOLOREDIT) {
          SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
          return reinterpret_cast<LRESULT>(errorBack);
        }
        // The colour behind the letters must match the brush returned for the rest of the control.
        // This brush belongs to the system and is not deleted here.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
      }
      case WM_CLOSE:
        ShowWindow(hwnd, SW_HIDE);  // the context menu shows it again
        return 0;
      default:
        break;
    }
    return Default(message, w, l);
  }

  // Enter in a field made by AddField ends here. The control's id is the field id Apply expects.
  void FieldEntered(HWND field) override { Apply(GetDlgCtrlID(field), Narrow(TextOf(field))); }
};

TBenchPanel::TBenchPanel(uintptr_t owner, benchpanel::TBenchControls controls)
    : impl_(std::make_unique<Impl>(reinterpret_cast<HWND>(owner), std::move(controls))) {
  impl_->Create();
}

// Defined here because deleting Impl needs its full definition, which the header lacks.
TBenchPanel::~TBenchPanel() = default;

// Placed on the first showing alone, so a panel the user has moved comes back where it was left.
// It is shown without being activated, so the keyboard stays with the window in use.
void TBenchPanel::Show() {
  if (!impl_->placed) {
    impl_->placed = true;
    PlaceToolWindow(impl_->hwnd, impl_->owner);
  }
  ShowWindow(impl_->hwnd, SW_SHOWNA);
}

bool TBenchPanel::Visible() const {
  return IsWindowVisible(impl_->hwnd) != 0;
}

bool TBenchPanel::ShowAtStart() const {
  return impl_->controls.showAtStart;
}

// An unknown name leads to no control and reads as empty text.
std::string TBenchPanel::Text(const char* part) const {
  return Narrow(TextOf(impl_->Child(IdOf(part))));
}

bool TBenchPanel::ShowsRefusal() const {
  return impl_->refused;
}

// The text is replaced at once, but the Enter waits in the queue, as key and character like a real
// one. Two calls for one field before the queue is handled would therefore both apply the second
// text.
void TBenchPanel::PostEnter(const char* field, const std::string& text) {
  HWND edit = impl_->Child(IdOf(field));
  SetWindowTextW(edit, Widen(text).c_str());
  PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(edit, WM_CHAR, L'\r', 1);
}

bool TBenchPanel::PostPreset(const std::string& caption) {
  HWND button = reinterpret_cast<HWND>(Control(caption));
  // A field's name also finds a control, so it is turned away here: a click belongs to preset
  // buttons.
  if (IdOf(caption.c_str()) != 0 || button == nullptr) return false;
  PostMessageW(button, BM_CLICK, 0, 0);
  return true;
}

// Field names are tried before captions, and component presets before card profiles; the first
// match wins. Ids are counted in the order Create gave them, so both must walk the presets alike.
uintptr_t TBenchPanel::Control(const std::string& part) const {
  if (const int id = IdOf(part.c_str()); id != 0)
    return reinterpret_cast<uintptr_t>(impl_->Child(id));
  for (const auto& [first, presets] : {std::pair{kFirstPreset, benchpanel::Presets()},
                                       std::pair{kFirstCardPreset, benchpanel::CardPresets()}}) {
    int id = first;
    for (const benchpanel::TPreset& p : presets) {
      if (part == p.caption) return reinterpret_cast<uintptr_t>(impl_->Child(id));
      ++id;
    }
  }
  return 0;
}

uintptr_t TBenchPanel::Handle() const {
  return reinterpret_cast<uintptr_t>(impl_->hwnd);
}

}  // namespace win32window
