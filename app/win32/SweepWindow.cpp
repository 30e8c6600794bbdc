/*
 * Shows an impedance sweep as a chart, with the fields and buttons to run, calibrate, export and
 * fit it. The measuring and its results stay in the sweepctl::Controller: clicks reach it through
 * Start, ExportTable and FitSpeaker, and its listener calls Refresh, which reads its state back
 * into the chart, the start button and the status line. PaintChart draws into a bitmap kept in
 * memory; WM_PAINT merely copies it, and the picture export and PixelAt read the same bitmap.
 * Create must run before the other calls, as they need the window, its controls and that bitmap.
 */
#include "app/win32/SweepWindow.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/SweepController.h"
#include "app/win32/WideText.h"
#include "engine/sweep/Sweep.h"
#include "platform/CurveFile.h"
#include "platform/Files.h"
#include "platform/SafeFile.h"

#include <windows.h>
// The save dialog needs the types of <windows.h> first.
#include <commdlg.h>

#include "app/win32/WindowBase.h"

namespace win32window {
namespace {

constexpr wchar_t kClass[] = L"ZintraSweepWindow";
constexpr int kWidth = 660;        // the client area
constexpr int kChartHeight = 340;  // the chart: the top of the client area
constexpr int kHeight = 544;
// The plot inside the chart: room for the axes' labels around it.
constexpr sweepplot::TArea kPlot{56, 28, kWidth - 56 - 48, kChartHeight - 28 - 34};
constexpr COLORREF kGrid = RGB(0xE0, 0xE0, 0xE0);
constexpr COLORREF kDecade = RGB(0xB8, 0xB8, 0xB8);
constexpr COLORREF kCursorLine = RGB(0x70, 0x70, 0x70);
constexpr int kMarker = 2;  // a point's square reaches this far from its centre

// Child window IDs, which come back in the low word of WM_COMMAND's parameter. 0 stays unused,
// since IdOf returns it for an unknown name.
enum Id : int {
  kCursor = 200,
  kFromLabel,
  kFrom,
  kToLabel,
  kTo,
  kPointsLabel,
  kPoints,
  kAveragesLabel,
  kAverages,
  kStart,
  kOpen,
  kShort,
  kChannels,
  kExportTable,
  kExportPicture,
  kStatus,
  kSpeakerFit,
  kSpeaker,
  kFast,
  kSeconds,
};

struct Part {
  const char* name;
  int id;
};
// The names that Text, SetText and PostClick accept. The export buttons have none, as a click on
// them opens a modal dialog; ExportTable and ExportPicture take a path instead.
constexpr Part kParts[] = {
    {"cursor", kCursor},     {"from", kFrom},       {"to", kTo},           {"points", kPoints},
    {"averages", kAverages}, {"start", kStart},     {"open", kOpen},       {"short", kShort},
    {"channels", kChannels}, {"status", kStatus},   {"speaker", kSpeaker}, {"fit", kSpeakerFit},
    {"fast", kFast},         {"seconds", kSeconds},
};

int IdOf(const char* part) {
  for (const Part& p : kParts)
    if (std::strcmp(p.name, part) == 0) return p.id;
  return 0;
}

// The buffer has one place more than the length for the ending zero; the second resize cuts it to
// the characters really copied. For "1000" that is 5 places, then 4. A null handle gives an empty
// string.
std::wstring TextOf(HWND h) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return text;
}

// A whole number from a field, kept within [low, high]; `fallback` when the
// field holds none.
int FieldValue(HWND field, int low, int high, int fallback) {
  const std::string text = Narrow(TextOf(field));
  char* end = nullptr;
  // strtol leaves errno alone when it succeeds, so an old value would look like an overflow.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  // An empty field gives the fallback, and so does a number too big for a long (32 bits here). A
  // number that fits in a long but lies outside the range is clamped instead, and text after the
  // digits is ignored: "12x" counts as 12.
  if (end == text.c_str() || errno != 0) return fallback;
  return static_cast<int>(std::clamp<long>(v, low, high));
}

}  // namespace

struct TSweepWindow::Impl : TWindowBase {
  // Not owned. It must outlive this object, whose destructor still calls Unlisten.
  sweepctl::Controller& sweeps;
  HWND owner;
  // The negative height asks for characters 12 pixels high, not a line cell of 12. WM_SETFONT does
  // not hand the font over to the controls, so it is deleted here, after the window is gone.
  HFONT font =
      CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Verdana");
  HDC chart = nullptr;  // the chart as last painted
  HBITMAP bitmap = nullptr;
  // The bitmap the memory DC came with. It goes back in before `bitmap` is deleted, because GDI
  // does not delete a bitmap that is still selected into a DC.
  HGDIOBJ oldBitmap = nullptr;
  // Kept as a frequency and not as a pixel, so that PaintChart finds its place again when the
  // scales change.
  double cursorHz = 0.0;  // the point the cursor marks; 0: none
  bool placed = false;
  // What Listen returned; -1 until Create has registered, and then the destructor has nothing to
  // undo.
  int listener = -1;

  Impl(sweepctl::Controller& s, HWND o) : sweeps(s), owner(o) {}
  ~Impl() override {
    // First of all, since the callback holds `this` and would call Refresh on an object being torn
    // down.
    if (listener >= 0) sweeps.Unlisten(listener);
    if (hwnd) DestroyWindow(hwnd);
    if (chart) {
      SelectObject(chart, oldBitmap);
      DeleteObject(bitmap);
      DeleteDC(chart);
    }
    DeleteObject(font);
  }

  HWND Child(int id) const { return GetDlgItem(hwnd, id); }

  // For a child window the menu argument of CreateWindowExW carries the control's ID, which Child
  // looks up later. Without WM_SETFONT the control would draw in the system font.
  HWND Add(const wchar_t* cls, const std::string& text, DWORD style, int id, int x, int y, int w,
           int h) {
    HWND c = CreateWindowExW(0, cls, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h,
                             hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return c;
  }
  // Starts 4 pixels lower and is 18 high, so it ends at y + 22, level with the bottom of a Field
  // in the same row. SS_NOPREFIX keeps an ampersand as a plain character.
  HWND Label(const char* text, int id, int x, int y, int w) {
    return Add(L"STATIC", text, SS_LEFT | SS_NOPREFIX, id, x, y + 4, w, 18);
  }
  // ES_NUMBER refuses other characters only while typing. Pasted text or SetText can still bring
  // in anything, so FieldValue checks again.
  HWND Field(int value, int id, int x, int y, int w) {
    return Add(L"EDIT", std::to_string(value), ES_LEFT | ES_NUMBER | WS_BORDER | WS_TABSTOP, id, x,
               y, w, 22);
  }
  HWND Button(const char* text, int id, int x, int y, int w) {
    return Add(L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP, id, x, y, w, 24);
  }

  // The order matters: the window first, as the DC and the controls need its handle; then the
  // bitmap; then the controls; the listener and the first Refresh last, since Refresh touches all
  // of these.
  void Create() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT outer{0, 0, kWidth, kHeight};
    // Grows the rectangle by the frame and caption so that the client area comes out at kWidth by
    // kHeight. Left and top turn negative, hence the differences passed to Make. Both calls must
    // get the same styles.
    AdjustWindowRectEx(&outer, style, FALSE, WS_EX_CONTROLPARENT);
    const TWindowClass<wchar_t> cls{kClass, LoadIconW(instance, MAKEINTRESOURCEW(1)), nullptr,
                                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)};
    Make(cls, WS_EX_CONTROLPARENT, Widen("Zintra \xE2\x80\x94 impedance sweep").c_str(), style,
         outer.right - outer.left, outer.bottom - outer.top, owner);

    HDC screen = GetDC(hwnd);
    chart = CreateCompatibleDC(screen);
    // Made to match the window's DC, not the memory DC: a new memory DC holds a monochrome bitmap
    // of one pixel, and a bitmap matching that would have no colours.
    bitmap = CreateCompatibleBitmap(screen, kWidth, kChartHeight);
    oldBitmap = SelectObject(chart, bitmap);
    ReleaseDC(hwnd, screen);

    Add(L"STATIC", sweepplot::kCursorHint, SS_LEFT | SS_NOPREFIX, kCursor, 10, kChartHeight + 4,
        kWidth - 20, 18);
    int y = kChartHeight + 28;
    Label("from", kFromLabel, 10, y, 34);
    Field(sweep::kDefaultFromHz, kFrom, 46, y, 64);
    Label("to", kToLabel, 118, y, 18);
    Field(sweep::kDefaultToHz, kTo, 138, y, 64);
    Label("points", kPointsLabel, 210, y, 44);
    Field(sweep::kDefaultPoints, kPoints, 256, y, 48);
    Label("averaging", kAveragesLabel, 312, y, 62);
    // Starts from the controller's present value, where the fields before it start from constants.
    Field(sweeps.averages, kAverages, 376, y, 40);
    // The fast sweep averages seconds: its field in the same place, shown instead.
    ShowWindow(Add(L"EDIT", "1.5", ES_LEFT | WS_BORDER | WS_TABSTOP, kSeconds, 376, y, 40, 22),
               SW_HIDE);
    Button("start", kStart, 424, y, 80);
    // An automatic check box flips itself before it reports the click, so Fast() already gives the
    // new state in WM_COMMAND.
    Add(L"BUTTON", "fast", BS_AUTOCHECKBOX | WS_TABSTOP, kFast, 512, y + 2, 60, 20);
    y += 32;
    Button("calibrate open", kOpen, 10, y, 110);
    Button("calibrate short", kShort, 126, y, 110);
    Button("calibrate channels", kChannels, 242, y, 130);
    Button("export CSV/ZMA...", kExportTable, 378, y, 132);
    Button("export BMP...", kExportPicture, 516, y, 134);
    y += 32;
    Add(L"STATIC", "", SS_LEFT | SS_NOPREFIX, kStatus, 10, y, kWidth - 20, 18);
    y += 22;
    Button("loudspeaker", kSpeakerFit, 10, y, 100);
    // Takes the height that is left above a margin of 10: y is 340 + 28 + 32 + 32 + 22 = 454 here,
    // so 544 - 454 - 10 = 80 pixels. A further row above shrinks it unless kHeight grows too.
    Add(L"EDIT", "", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER, kSpeaker,
        116, y, kWidth - 126, kHeight - y - 10);
    listener = sweeps.Listen([this] { Refresh(); });
    // Also paints the bitmap for the first time; until then its content is undefined.
    Refresh();
  }

  // Runs on the controller's notice, after a button click and from Show. It draws the whole chart
  // again but writes a control's text only when it differs.
  void Refresh() {
    if (!hwnd) return;
    PaintChart();
    SetIfChanged(kStart, sweeps.Running() ? "stop" : "start");
    // The stepped and the fast sweep have separate calibration tables; the check box decides which
    // one the status line reports.
    const sweep::Calibration& stepped = sweeps.Calibration();
    const sweep::FastCalibration& fast = sweeps.FastCalibrationTable();
    sweepplot::TProgress progress;
    progress.running = sweeps.Running();
    progress.kind = sweeps.Kind();
    progress.done = sweeps.PointsDone();
    progress.total = sweeps.PointsTotal();
    progress.measured = sweeps.Points().size();
    // The calibration of the method chosen.
    progress.open = Fast() ? fast.hasOpen : stepped.hasOpen;
    progress.shorted = Fast() ? fast.hasShort : stepped.hasShort;
    progress.channels = Fast() ? fast.hasChannels : stepped.hasChannels;
    SetIfChanged(kStatus, sweepplot::StatusText(progress));
  }

  // Setting equal text again would still redraw the control, which flickers, and would move the
  // caret of an edit field to its start.
  void SetIfChanged(int id, const std::string& text) {
    const std::wstring wide = Widen(text);
    if (TextOf(Child(id)) != wide) SetWindowTextW(Child(id), wide.c_str());
  }

  // LineTo leaves out the end point, so callers pass one pixel beyond the last they want drawn.
  void Line(int x0, int y0, int x1, int y1) {
    MoveToEx(chart, x0, y0, nullptr);
    LineTo(chart, x1, y1);
  }
  // Alignment and colour stay set in the DC after a call, so both are set anew each time.
  void TextAt(const std::string& text, int x, int y, UINT align, COLORREF color) {
    const std::wstring wide = Widen(text);
    SetTextAlign(chart, align);
    SetTextColor(chart, color);
    TextOutW(chart, x, y, wide.c_str(), static_cast<int>(wide.size()));
  }

  // The chart: grid and labels, the two curves with a square at each point,
  // the cursor's line.
  void PaintChart() {
    const std::vector<sweep::Point>& points = sweeps.Points();
    // PointerAt derives its scales from the same points with the same function. The two must
    // agree, or the pointer would pick a frequency other than the one drawn beneath it.
    const sweepplot::TScales scales = sweepplot::ScalesFor(points);
    const sweepplot::TArea& a = kPlot;
    // The last row and column inside the plot: 28 + 278 - 1 = 305 and 56 + 556 - 1 = 611.
    const int bottom = a.top + a.height - 1, right = a.left + a.width - 1;
    const RECT all{0, 0, kWidth, kChartHeight};
    FillRect(chart, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(chart, TRANSPARENT);
    HGDIOBJ oldFont = SelectObject(chart, font);
    HPEN grid = CreatePen(PS_SOLID, 1, kGrid), decade = CreatePen(PS_SOLID, 1, kDecade);
    HGDIOBJ oldPen = SelectObject(chart, grid);

    // Whether a value is a power of ten, with a tolerance for the rounding in log10. 1000 gives 3
    // and passes; 2000 gives about 3.301 and does not.
    const auto isDecade = [](double v) {
      const double e = std::log10(v);
      return std::fabs(e - std::round(e)) < 1e-9;
    };
    const std::vector<double> hzTicks = sweepplot::LogTicks(scales.fromHz, scales.toHz);
    // With a power of ten among the ticks, only such ticks are labelled. A narrow range, say 200
    // to 800 Hz, has none, and then each tick gets its label so the axis is not left bare.
    const bool anyDecade = std::any_of(hzTicks.begin(), hzTicks.end(), isDecade);
    for (double hz : hzTicks) {
      const int x = sweepplot::XOf(scales, a, hz);
      SelectObject(chart, isDecade(hz) ? decade : grid);
      Line(x, a.top, x, bottom + 1);
      if (isDecade(hz) || !anyDecade)
        TextAt(sweepplot::TickLabel(hz), x, bottom + 4, TA_CENTER | TA_TOP, RGB(0, 0, 0));
    }
    for (double ohm : sweepplot::LogTicks(scales.lowOhm, scales.highOhm)) {
      const int y = sweepplot::YOfOhm(scales, a, ohm);
      SelectObject(chart, isDecade(ohm) ? decade : grid);
      Line(a.left, y, right + 1, y);
      if (isDecade(ohm))
        TextAt(sweepplot::TickLabel(ohm), a.left - 4, y - 6, TA_RIGHT | TA_TOP,
               sweepplot::kColorMagnitude);
    }
    // Seven labels from -90 to 90. Taking off 6, half the font's height, centres each one on its
    // level.
    for (int degrees = -90; degrees <= 90; degrees += 30) {
      TextAt(std::to_string(degrees), right + 5, sweepplot::YOfDegrees(a, degrees) - 6,
             TA_LEFT | TA_TOP, sweepplot::kColorPhase);
    }
    TextAt("frequency (Hz)", a.left + a.width / 2, kChartHeight - 16, TA_CENTER | TA_TOP,
           RGB(0, 0, 0));
    TextAt("|Z| (ohm)", 6, 6, TA_LEFT | TA_TOP, sweepplot::kColorMagnitude);
    TextAt("phase (degrees)", kWidth - 6, 6, TA_RIGHT | TA_TOP, sweepplot::kColorPhase);
    // Without a brush Rectangle draws just the outline; the white default brush would wipe out the
    // grid.
    SelectObject(chart, GetStockObject(NULL_BRUSH));
    SelectObject(chart, GetStockObject(BLACK_PEN));
    // Rectangle leaves out its right and bottom edges, so + 2 puts the frame on right + 1 and
    // bottom + 1, one pixel outside the plot on all sides.
    Rectangle(chart, a.left - 1, a.top - 1, right + 2, bottom + 2);

    // The curves stay inside the plot.
    const std::vector<sweepplot::TDrawn> curve = sweepplot::Curve(points, scales, a);
    // The clip rectangle too leaves out its right and bottom edges, hence the + 1.
    IntersectClipRect(chart, a.left, a.top, right + 1, bottom + 1);
    if (cursorHz > 0) {
      HPEN dashed = CreatePen(PS_DOT, 1, kCursorLine);
      SelectObject(chart, dashed);
      const int x = sweepplot::XOf(scales, a, cursorHz);
      Line(x, a.top, x, bottom + 1);
      // A pen must be out of the DC before it is deleted; a stock pen takes its place.
      SelectObject(chart, GetStockObject(BLACK_PEN));
      DeleteObject(dashed);
    }
    DrawCurve(curve, &sweepplot::TDrawn::yAbs, sweepplot::kColorMagnitude);
    DrawCurve(curve, &sweepplot::TDrawn::yPhase, sweepplot::kColorPhase);
    // The DC lives on between paintings. A clip left in place would keep the next one from
    // clearing and labelling the margins.
    SelectClipRgn(chart, nullptr);

    // Puts the first pen and font back, so that the pens made here can be deleted and do not pile
    // up with each painting.
    SelectObject(chart, oldPen);
    SelectObject(chart, oldFont);
    DeleteObject(grid);
    DeleteObject(decade);
    // No erasing of the background: WM_PAINT covers the whole chart, and erasing first would
    // flicker.
    InvalidateRect(hwnd, &all, FALSE);
  }

  // `y` selects which height of the drawn point to use, so one routine serves both magnitude and
  // phase.
  void DrawCurve(const std::vector<sweepplot::TDrawn>& curve, int sweepplot::TDrawn::*y,
                 COLORREF color) {
    if (curve.empty()) return;
    HPEN pen = CreatePen(PS_SOLID, 2, color);
    HBRUSH brush = CreateSolidBrush(color);
    HGDIOBJ old = SelectObject(chart, pen);
    std::vector<POINT> line;
    for (const sweepplot::TDrawn& d : curve) line.push_back(POINT{d.x, d.*y});
    Polyline(chart, line.data(), static_cast<int>(line.size()));
    for (const POINT& p : line) {
      // FillRect leaves out right and bottom, hence the + 1: a point at x = 100 covers 98 to 102,
      // five pixels. With a single point Polyline draws nothing, and the square alone shows it.
      const RECT square{p.x - kMarker, p.y - kMarker, p.x + kMarker + 1, p.y + kMarker + 1};
      FillRect(chart, &square, brush);
    }
    SelectObject(chart, old);
    DeleteObject(pen);
    DeleteObject(brush);
  }

  // The pointer over the chart: the nearest point's values, and its line.
  void PointerAt(int x, int y) {
    const sweepplot::TArea& a = kPlot;
    // Outside the plot the last text and cursor line stay as they are. Inside means x from 56 to
    // 611 and y from 28 to 305.
    if (x < a.left || x >= a.left + a.width || y < a.top || y >= a.top + a.height) return;
    const auto& points = sweeps.Points();
    const sweep::Point* nearest =
        sweepplot::Nearest(points, sweepplot::HzAt(sweepplot::ScalesFor(points), a, x));
    SetIfChanged(kCursor, nearest ? sweepplot::CursorText(*nearest) : sweepplot::kNoSweep);
    const double hz = nearest ? nearest->hz : 0.0;
    // Moves that stay nearest to the same point cost no new painting.
    if (hz != cursorHz) {
      cursorHz = hz;
      PaintChart();
    }
  }

  bool Fast() const { return IsDlgButtonChecked(hwnd, kFast) == BST_CHECKED; }

  // The two fields share one place, so exactly one may be visible. The hidden one keeps its text.
  void ShowMethod() {
    ShowWindow(Child(kAverages), Fast() ? SW_HIDE : SW_SHOW);
    ShowWindow(Child(kSeconds), Fast() ? SW_SHOW : SW_HIDE);
  }

  // The seconds field as a number within the fast sweep's range, else its default.
  double SecondsValue() {
    const std::string narrow = Narrow(TextOf(Child(kSeconds)));
    double v = 0.0;
    // from_chars ignores the locale and skips no leading spaces, and the whole text must be used
    // up: "1.5" is taken, while "1,5" stops at the comma and gives the default. Unlike FieldValue,
    // a value out of range is not clamped but replaced by the default; "nan" fails the comparisons
    // and ends there as well.
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), v);
    const bool ok = ec == std::errc() && end == narrow.data() + narrow.size() &&
                    v >= sweep::kMinFastSeconds && v <= sweep::kMaxFastSeconds;
    return ok ? v : sweep::kDefaultFastSeconds;
  }

  // The start button is also the stop button: during a run kMeasure stops it, while a calibration
  // request is ignored. Otherwise the fields are read and the run goes to the method chosen by the
  // check box.
  void Start(sweep::Run run) {
    if (run != sweep::Run::kMeasure && sweeps.Running()) return;
    if (run == sweep::Run::kMeasure && sweeps.Running()) {
      sweeps.Stop();
      return;
    }
    // As the spin boxes of the Linux window: each value within its range.
    const int from = FieldValue(Child(kFrom), sweep::kMinHz, sweep::kMaxHz, sweep::kDefaultFromHz);
    const int to = FieldValue(Child(kTo), sweep::kMinHz, sweep::kMaxHz, sweep::kDefaultToHz);
    const int count = FieldValue(Child(kPoints), 2, sweep::kMaxPoints, sweep::kDefaultPoints);
    // A field without a number falls back to the controller's present averaging, not to a
    // constant.
    const int averages = FieldValue(Child(kAverages), 1, 64, sweeps.averages);
    // Writes back what will really be used, so the fields never disagree with the run: "1" in
    // points becomes 2.
    SetIfChanged(kFrom, std::to_string(from));
    SetIfChanged(kTo, std::to_string(to));
    SetIfChanged(kPoints, std::to_string(count));
    SetIfChanged(kAverages, std::to_string(averages));
    sweeps.averages = averages;
    std::string error;
    if (Fast()) {
      const double seconds = SecondsValue();
      SetIfChanged(kSeconds, curvefile::ShortestNumber(seconds));
      if (!sweeps.StartFast(run, from, to, count, seconds, error)) SetIfChanged(kStatus, error);
      return;
    }
    if (!sweeps.Start(run, from, to, count, error)) SetIfChanged(kStatus, error);
  }

  // The save dialog; empty when the user cancels. `filter` holds pairs of
  // zero-ended strings; `index` is the pair chosen (1 on).
  std::wstring AskPath(const wchar_t* title, const wchar_t* filter, const wchar_t* name,
                       const wchar_t* ending, DWORD& index) {
    // Filled with zeros and longer than MAX_PATH. Copying at most size - 1 characters leaves the
    // last zero in place, so the suggested name is always ended.
    std::vector<wchar_t> path(MAX_PATH * 4, L'\0');
    std::wcsncpy(path.data(), name, path.size() - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = hwnd;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = ending;
    // Without OFN_NOCHANGEDIR the dialog may change the current directory of the whole process,
    // and relative paths elsewhere would then point to another place.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) return std::wstring();
    index = ofn.nFilterIndex;
    return path.data();
  }

  void AskAndExportTable() {
    DWORD index = 1;
    std::wstring path = AskPath(L"Export the sweep",
                                L"CSV table (*.csv)\0*.csv\0ZMA impedance curve (*.zma)\0*.zma\0",
                                L"sweep.csv", L"csv", index);
    if (path.empty()) return;
    // The ZMA filter chosen for a name of another ending: the file is ZMA.
    const auto ends = [&](const std::wstring& e) {
      // Ignores case, so ".ZMA" counts as ".zma". The length is checked first, or a short name
      // would be read from before its start.
      return path.size() >= e.size() &&
             _wcsicmp(path.c_str() + path.size() - e.size(), e.c_str()) == 0;
    };
    // "sweep.csv" becomes "sweep.zma", while a foreign ending is kept: "box.txt" becomes
    // "box.txt.zma".
    if (index == 2 && !ends(L".zma")) {
      if (ends(L".csv")) path.resize(path.size() - 4);
      path += L".zma";
    }
    std::string error;
    if (!ExportTable(Narrow(path), error)) SetIfChanged(kStatus, error);
  }

  void AskAndExportPicture() {
    DWORD index = 1;
    const std::wstring path =
        AskPath(L"Export the chart", L"BMP picture (*.bmp)\0*.bmp\0", L"sweep.bmp", L"bmp", index);
    if (path.empty()) return;
    std::string error;
    if (!ExportPicture(Narrow(path), error)) SetIfChanged(kStatus, error);
  }

  bool ExportTable(const std::string& path, std::string& error) const {
    return sweeps.Save(path, error);
  }

  bool ExportPicture(const std::string& path, std::string& error) const {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kChartHeight;  // bottom-up, as the file keeps it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Rows of a BMP are padded to a multiple of 4 bytes. 660 * 3 = 1980 already is one; a width of
    // 661 would give 1983, rounded up to 1984.
    const int stride = (kWidth * 3 + 3) / 4 * 4;
    std::vector<char> pixels(static_cast<size_t>(stride) * kChartHeight);
    if (GetDIBits(chart, bitmap, 0, kChartHeight, pixels.data(), &info, DIB_RGB_COLORS) == 0) {
      error = "cannot read the chart's pixels";
      return false;
    }
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // The pixels follow the two headers directly, at 14 + 40 = 54. With 1980 * 340 = 673200 bytes
    // of pixels, bfSize is 673254.
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::string image(reinterpret_cast<const char*>(&file), sizeof(file));
    image.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
    image.append(pixels.data(), pixels.size());
    return platform::safefile::Replace(platform::files::PathOf(path), image, {}, error);
  }

  void FitSpeaker() {
    std::string error, text;
    if (!sweeps.FitSpeaker(0.0, 0.0, error)) {
      text = error;
    } else {
      // A multi-line edit control breaks lines at "\r\n"; "\n" alone would not start a new one.
      for (const auto& [name, value] : sweeps.Notes()) text += name + " = " + value + "\r\n";
    }
    SetWindowTextW(Child(kSpeaker), Widen(text).c_str());
  }

  LRESULT Handle(UINT message, WPARAM w, LPARAM l) override {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also marks the area as painted; without it the system would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(hwnd, &ps);
        BitBlt(dc, 0, 0, kWidth, kChartHeight, chart, 0, 0, SRCCOPY);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_MOUSEMOVE:
        // The coordinates are signed 16-bit numbers: 0xFFFF means -1, not 65535, and PointerAt
        // must see it as outside.
        PointerAt(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
        return 0;
      case WM_COMMAND: {
        // Edit fields report changes through WM_COMMAND as well; those go on to the default
        // handling and cause no Refresh.
        if (HIWORD(w) != BN_CLICKED) break;
        switch (LOWORD(w)) {
          case kStart:
            Start(sweep::Run::kMeasure);
            break;
          case kOpen:
            Start(sweep::Run::kOpen);
            break;
          case kShort:
            Start(sweep::Run::kShort);
            break;
          case kChannels:
            Start(sweep::Run::kChannels);
            break;
          case kExportTable:
            AskAndExportTable();
            break;
          case kExportPicture:
            AskAndExportPicture();
            break;
          case kSpeakerFit:
            FitSpeaker();
            break;
          case kFast:
            ShowMethod();
            break;
          default:
            break;
        }
        Refresh();
        return 0;
      }
      // The platform's default answer to WM_CLOSE destroys the window, so the message is not
      // passed on.
      case WM_CLOSE:
        ShowWindow(hwnd, SW_HIDE);  // kept, with its fields, for the next time
        return 0;
      default:
        break;
    }
    return Default(message, w, l);
  }
};

// The style given in Create has no WS_VISIBLE, so the window stays hidden until Show.
TSweepWindow::TSweepWindow(sweepctl::Controller& sweeps, uintptr_t owner)
    : impl_(std::make_unique<Impl>(sweeps, reinterpret_cast<HWND>(owner))) {
  impl_->Create();
}

// Defined here, where Impl is a complete type, as unique_ptr needs that to delete it.
TSweepWindow::~TSweepWindow() = default;

// Placed beside the owner just once, so later calls leave the window where the user moved it.
// SW_SHOWNORMAL also restores it when minimised.
void TSweepWindow::Show() {
  if (!impl_->placed) {
    impl_->placed = true;
    PlaceToolWindow(impl_->hwnd, impl_->owner);
  }
  impl_->Refresh();
  ShowWindow(impl_->hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(impl_->hwnd);
}

bool TSweepWindow::Visible() const {
  return IsWindowVisible(impl_->hwnd) != 0;
}

void TSweepWindow::Refresh() {
  impl_->Refresh();
}

bool TSweepWindow::ExportTable(const std::string& path, std::string& error) const {
  return impl_->ExportTable(path, error);
}

bool TSweepWindow::ExportPicture(const std::string& path, std::string& error) const {
  return impl_->ExportPicture(path, error);
}

// An unknown name gives ID 0, which no control has, and so an empty string.
std::string TSweepWindow::Text(const char* part) const {
  return Narrow(TextOf(impl_->Child(IdOf(part))));
}

// Goes around the digit filter and the ranges; the value is checked when Start reads the field.
void TSweepWindow::SetText(const char* part, const std::string& text) {
  SetWindowTextW(impl_->Child(IdOf(part)), Widen(text).c_str());
}

// Posted, so this returns before the click is handled; its effects show after the messages have
// been pumped.
void TSweepWindow::PostClick(const char* part) {
  PostMessageW(impl_->Child(IdOf(part)), BM_CLICK, 0, 0);
}

// Client coordinates, which are also the chart's, as it sits at the top left corner. Each must fit
// in 16 bits.
void TSweepWindow::PostMouseMove(int x, int y) {
  PostMessageW(impl_->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

sweepplot::TArea TSweepWindow::PlotArea() const {
  return kPlot;
}

// Reads the bitmap in memory, not the screen, so it works while the window is hidden or covered.
// The colour is a COLORREF, with red in the lowest byte; outside the chart the result is
// 0xFFFFFFFF, which is no colour.
uint32_t TSweepWindow::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= kWidth || y >= kChartHeight) return 0xFFFFFFFFu;
  return GetPixel(impl_->chart, x, y);
}

uintptr_t TSweepWindow::Handle() const {
  return reinterpret_cast<uintptr_t>(impl_->hwnd);
}

}  // namespace win32window
