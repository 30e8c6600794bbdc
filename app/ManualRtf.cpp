/*
 * Turns a manual written in Markdown into one RTF document. ToRtf cuts the text into lines and
 * tests each for a kind of block; fenced code and tables go to their own writers, while headings,
 * list items and paragraphs pass their text through InlineText, which resolves code spans, links,
 * pictures and emphasis. Text from the manual reaches the output through Escape, so a brace or
 * backslash in it can't act as RTF. The line helpers work on string views into the caller's buffer
 * and expect trimmed lines, several of them non-empty ones.
 */
#include "app/ManualRtf.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace manualrtf {
namespace {

// Fonts 0 (text) and 1 (code); colours 1 black, 2 navy (headings, pictures),
// 3 brown (inline code).
constexpr std::string_view kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1"
    "{\\fonttbl{\\f0\\fswiss\\fcharset0 Segoe UI;}{\\f1\\fmodern\\fcharset0 Courier New;}}"
    "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue128;\\red128\\green48\\blue0;}"
    "\\viewkind4\\f0\\fs20\n";
// The text's own format: what follows a heading starts from it.
constexpr std::string_view kTextFormat = "\\plain\\f0\\fs20 ";
constexpr int kTableTwips = 9000;  // a table's width: about 600 pixels at 96 DPI
constexpr int kIndentTwips = 280;  // one level of a list

// A carriage return is not counted as space here; ToRtf takes it off the line end before any of
// these helpers see the line.
bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
  size_t k = 0;
  while (k < s.size() && IsSpace(s[k])) ++k;
  return s.substr(k);
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// substr clamps the length, so a line shorter than the prefix compares unequal instead of reading
// past its end.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// One code point at s[i] (advancing i); what is no UTF-8 is one byte of U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  // The cast to unsigned matters: with a signed char, bytes from 0x80 up would be negative and the
  // range tests below would go wrong.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char first = byte(i);
  if (first < 0x80) {
    ++i;
    return first;
  }
  size_t length = 0;
  char32_t cp = 0;
  // The lead byte gives the length and the top bits. For C3 A9 the length is 2 and cp starts as 3;
  // the next byte adds six bits, (3 << 6) | 0x29 = 0xE9. A stray continuation byte matches no case
  // and leaves length 0, which counts as invalid.
  if ((first & 0xE0) == 0xC0) {
    length = 2, cp = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, cp = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, cp = first & 0x07;
  }
  bool valid = length != 0 && i + length <= s.size();
  for (size_t k = 1; valid && k < length; ++k) {
    valid = (byte(i + k) & 0xC0) == 0x80;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no UTF-8 either.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // valid is tested first, so kLeast is indexed only with 2 to 4. A bad sequence advances by a
  // single byte, which lets decoding pick up again at the next good lead byte.
  if (!valid || cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

// \uN takes a signed 16-bit number; "?" stands in for readers without Unicode.
void AppendUnit(std::string& out, char32_t unit) {
  out += "\\u";
  out += std::to_string(static_cast<int16_t>(static_cast<uint16_t>(unit)));
  out += '?';
}

// Decides which characters a backslash can escape. Before a letter or digit the backslash is kept
// as text, so a path such as C:\dir survives.
bool IsPunctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// The inline text of a paragraph, a heading, an item or a cell. Code spans
// first, then the * and ** runs paired as emphasis where one can open
// (no space after it) and a later one of the same length can close (no
// space before it); the rest is text.
class InlineText {
 public:
  explicit InlineText(std::string_view s) { Scan(s); }

  // Scan has already filled the tokens in the constructor; Pair must run before the output,
  // because whether a * run opens emphasis is known only once its closer has been found. "a *b* c"
  // becomes "a \i b\i0  c": the first space after \i0 ends the control word, the second is the
  // text's own.
  std::string Rtf() {
    Pair();
    std::string out;
    for (const Token& t : tokens_) {
      switch (t.kind) {
        case Kind::kText:
          out += Escape(t.text);
          break;
        case Kind::kRtf:
          // Already finished RTF from Picture; escaping it again would show its control words as
          // text.
          out += t.text;
          break;
        case Kind::kCode:
          // The braces limit the font and colour to the code; the surrounding format returns when
          // the group closes.
          out += "{\\f1\\cf3 " + Escape(t.text) + "}";
          break;
        case Kind::kDelimiter:
          if (t.opens) {
            out += t.run == 1 ? "\\i " : t.run == 2 ? "\\b " : "\\b\\i ";
          } else if (t.closes) {
            out += t.run == 1 ? "\\i0 " : t.run == 2 ? "\\b0 " : "\\i0\\b0 ";
          } else {
            out += t.text;
          }
          break;
      }
    }
    return out;
  }

 private:
  enum class Kind { kText, kRtf, kCode, kDelimiter };
  // text holds raw Markdown text for kText and kCode, ready RTF for kRtf and the asterisks
  // themselves for kDelimiter, which are shown if the run finds no partner. Scan sets run, canOpen
  // and canClose; Pair sets opens and closes.
  struct Token {
    Kind kind;
    std::string text;
    int run = 0;
    bool canOpen = false, canClose = false;
    bool opens = false, closes = false;
  };

  void Text(std::string_view s) {
    if (!tokens_.empty() && tokens_.back().kind == Kind::kText) {
      tokens_.back().text += s;
    } else {
      tokens_.push_back(Token{Kind::kText, std::string(s)});
    }
  }

  // Each pass of the loop moves i forward, also when a special character turns out to mean
  // nothing. The order of the tests counts: the backslash comes first, so an escaped * or ` never
  // reaches the branches for emphasis and code.
  void Scan(std::string_view s) {
    constexpr std::string_view kSpecial = "\\`*![";
    std::vector<std::pair<size_t, size_t>> linkEnds;  // "](target)" to skip: from, past
    size_t i = 0;
    while (i < s.size()) {
      // Tested before anything else, since "]" is not in kSpecial: at the end of a link's text
      // this jumps over "](target)".
      if (!linkEnds.empty() && i == linkEnds.back().first) {
        i = linkEnds.back().second;
        linkEnds.pop_back();
        continue;
      }
      const char c = s[i];
      if (c == '\\' && i + 1 < s.size() && IsPunctuation(s[i + 1])) {
        Text(s.substr(i + 1, 1));
        i += 2;
      } else if (c == '`') {
        size_t run = 0;
        while (i + run < s.size() && s[i + run] == '`') ++run;
        const size_t close = ClosingTicks(s, i + run, run);
        if (close == std::string_view::npos) {
          // Without a closing run of the same length the ticks are plain text, and scanning goes
          // on right after them.
          Text(s.substr(i, run));
          i += run;
          continue;
        }
        std::string_view code = s.substr(i + run, close - i - run);
        // One space on each side is dropped, so code can begin or end with a tick: "`` `a` ``"
        // yields `a`.
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ')
          code = code.substr(1, code.size() - 2);
        tokens_.push_back(Token{Kind::kCode, std::string(code)});
        i = close + run;
      } else if (c == '*') {
        size_t run = 0;
        while (i + run < s.size() && s[i + run] == '*') ++run;
        Token t{Kind::kDelimiter, std::string(s.substr(i, run)), static_cast<int>(run)};
        // Both flags can hold, as in "a*b"; with spaces on both sides, as in "2 * 3", neither does
        // and the asterisk stays text.
        t.canOpen = i + run < s.size() && !IsSpace(s[i + run]);
        t.canClose = i > 0 && !IsSpace(s[i - 1]);
        tokens_.push_back(std::move(t));
        i += run;
      } else if (c == '!' && i + 1 < s.size() && s[i + 1] == '[' && Link(s, i + 1)) {
        // textEnd is the index of the "]". For "![Fig](a.png)" at i = 0 it is 5 and past is 13, so
        // the caption is substr(2, 3), "Fig".
        const auto [textEnd, past] = *Link(s, i + 1);
        tokens_.push_back(
            Token{Kind::kRtf, Picture(s.substr(i + 2, textEnd - i - 2)), 0, false, false});
        i = past;
      } else if (c == '[' && Link(s, i)) {
        // The link's text stays (with its own code and emphasis), its target goes.
        linkEnds.push_back(*Link(s, i));
        // Steps over the "[" alone, so the loop scans the link's text like any other.
        ++i;
      } else {
        const size_t from = i;
        // The first character is taken whatever it is: a "!" or "[" that starts no picture or link
        // lands here and must not stop the loop. The run then ends only at ASCII characters, so a
        // multi-byte character is never cut in two.
        ++i;
        while (i < s.size() && kSpecial.find(s[i]) == std::string_view::npos &&
               (linkEnds.empty() || i != linkEnds.back().first))
          ++i;
        Text(s.substr(from, i - from));
      }
    }
  }

  // Compares whole runs of ticks. A run of another length is skipped entirely, so a single tick is
  // not closed by half of a double one.
  static size_t ClosingTicks(std::string_view s, size_t from, size_t run) {
    for (size_t k = s.find('`', from); k != std::string_view::npos; k = s.find('`', k)) {
      size_t n = 0;
      while (k + n < s.size() && s[k + n] == '`') ++n;
      if (n == run) return k;
      k += n;
    }
    return std::string_view::npos;
  }

  // "[text](target)" at s[open]: where the text ends and where the whole ends.
  static std::optional<std::pair<size_t, size_t>> Link(std::string_view s, size_t open) {
    const size_t close = s.find(']', open + 1);
    if (close == std::string_view::npos || close + 1 >= s.size() || s[close + 1] != '(')
      return std::nullopt;
    const size_t end = s.find(')', close + 2);
    if (end == std::string_view::npos) return std::nullopt;
    return std::make_pair(close, end + 1);
  }

  // The image itself is not embedded; its caption in brackets, italic and navy, takes its place.
  static std::string Picture(std::string_view caption) {
    return "{\\i\\cf2 [" + Escape("picture: ") + Escape(caption) + "]}";
  }

  // Each closer takes the nearest opener of its length; openers passed over stay text.
  void Pair() {
    std::vector<size_t> open;
    for (size_t k = 0; k < tokens_.size(); ++k) {
      Token& t = tokens_[k];
      if (t.kind != Kind::kDelimiter) continue;
      // Closing is tried before opening, so a run that could do either ends open emphasis of its
      // length first and opens only if there is none.
      if (t.canClose) {
        auto match = std::find_if(open.rbegin(), open.rend(),
                                  [&](size_t o) { return tokens_[o].run == t.run; });
        if (match != open.rend()) {
          tokens_[*match].opens = true;
          t.closes = true;
          // Drops the matched opener and those after it, so pairs nest and never cross. In
          // "**a*b**" the single * is passed over by the closing ** and stays an asterisk.
          open.erase(std::next(match).base(), open.end());
          continue;
        }
      }
      if (t.canOpen) open.push_back(k);
    }
  }

  std::vector<Token> tokens_;
};

std::string Inline(std::string_view s) {
  return InlineText(s).Rtf();
}

// "- ", "* ", "+ ", "1. " or "1) " at the start: the marker's text ("" for a
// bullet) and the item's text.
bool ListItem(std::string_view line, std::string& number, std::string_view& text) {
  // The space after the marker keeps a line that begins with "**bold**" from being taken for a
  // bullet.
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ') {
    number.clear();
    text = Trim(line.substr(2));
    return true;
  }
  size_t digits = 0;
  while (digits < line.size() && digits < 9 && line[digits] >= '0' && line[digits] <= '9') ++digits;
  // Needs a character after the marker and its space or the line is no item. "12) Open" has digits
  // = 2 and gives number "12)" and text "Open".
  if (digits == 0 || digits + 1 >= line.size() || (line[digits] != '.' && line[digits] != ')') ||
      line[digits + 1] != ' ')
    return false;
  number = std::string(line.substr(0, digits + 1));
  text = Trim(line.substr(digits + 2));
  return true;
}

// Returns 1 to 6, or 0 for no heading; "#tag" and seven or more # give 0. ToRtf uses the result as
// an index into its size table.
int HeadingLevel(std::string_view line) {
  size_t level = 0;
  while (level < line.size() && line[level] == '#') ++level;
  if (level == 0 || level > 6 || level >= line.size() || line[level] != ' ') return 0;
  return static_cast<int>(level);
}

bool IsPictureLine(std::string_view line) {
  return StartsWith(line, "![") && line.back() == ')' && line.find("](") != std::string_view::npos;
}

// Spaces between the marks are allowed, so "- - -" is a rule although ListItem would accept it
// too; ToRtf therefore asks IsRule first.
bool IsRule(std::string_view line) {
  if (line.size() < 3) return false;
  const char c = line[0];
  if (c != '-' && c != '*' && c != '_') return false;
  return std::all_of(line.begin(), line.end(), [c](char x) { return x == c || IsSpace(x); });
}

// A line that starts a block of its own (and so ends a paragraph).
bool StartsBlock(std::string_view trimmed) {
  // number and text are only there to satisfy ListItem. The line must not be empty because of
  // front(); callers check that first. A new kind of block in ToRtf needs its test here as well,
  // or a preceding paragraph or item swallows its first line.
  std::string number;
  std::string_view text;
  return StartsWith(trimmed, "```") || HeadingLevel(trimmed) > 0 || trimmed.front() == '|' ||
         ListItem(trimmed, number, text) || IsPictureLine(trimmed) || IsRule(trimmed);
}

// The cells of a table row: split at every | that is not written \|.
std::vector<std::string> Cells(std::string_view row) {
  row = Trim(row);
  if (!row.empty() && row.front() == '|') row.remove_prefix(1);
  // A final | written as \| belongs to the last cell and is kept.
  if (!row.empty() && row.back() == '|' && (row.size() < 2 || row[row.size() - 2] != '\\'))
    row.remove_suffix(1);
  // Starting with one cell means the result is never empty, even for a row that is just "|".
  std::vector<std::string> cells(1);
  for (size_t k = 0; k < row.size(); ++k) {
    if (row[k] == '\\' && k + 1 < row.size() && row[k + 1] == '|') {
      cells.back() += '|';
      ++k;
    } else if (row[k] == '|') {
      cells.emplace_back();
    } else {
      cells.back() += row[k];
    }
  }
  for (std::string& cell : cells) cell = std::string(Trim(cell));
  return cells;
}

bool IsSeparatorRow(const std::vector<std::string>& cells) {
  return std::all_of(cells.begin(), cells.end(), [](const std::string& cell) {
    return !cell.empty() && cell.find('-') != std::string::npos &&
           cell.find_first_not_of(":- ") == std::string::npos;
  });
}

// The letters a cell shows, about: what decides a column's share of the width.
size_t ShownLength(const std::string& cell) {
  size_t n = 0;
  for (size_t i = 0; i < cell.size();) {
    NextCodePoint(cell, i);
    ++n;
  }
  return n;
}

void AppendTable(std::string& out, const std::vector<std::string_view>& lines) {
  std::vector<std::vector<std::string>> rows;
  bool header = false;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::vector<std::string> cells = Cells(lines[k]);
    if (IsSeparatorRow(cells)) {
      // Only a separator in the second line makes the first row a header; separators elsewhere are
      // dropped without effect.
      header = header || k == 1;
      continue;
    }
    rows.push_back(std::move(cells));
  }
  size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  // Reached with no rows when the table held nothing but separators; returning here also keeps
  // total from being 0 in the division below.
  if (columns == 0) return;
  // Each column's share of the width by its longest cell, between 6 and 50 letters.
  std::vector<size_t> weight(columns, 6);
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c)
      weight[c] = std::max(weight[c], std::min<size_t>(ShownLength(row[c]), 50));
  size_t total = 0;
  for (size_t w : weight) total += w;
  std::string cellEdges;
  size_t edge = 0, sum = 0;
  for (size_t c = 0; c < columns; ++c) {
    // \cellx wants the right edge of a cell, not its width, hence the running sum. Weights 6 and
    // 18 give edges 9000 * 6 / 24 = 2250 and 9000; the last edge always comes out at the full
    // width, with no rounding gap.
    sum += weight[c];
    edge = kTableTwips * sum / total;
    cellEdges +=
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
        "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx" +
        std::to_string(edge);
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    const bool bold = header && r == 0;
    out += "\\trowd\\trgaph60\\trleft0" + cellEdges + "\n\\pard\\intbl ";
    for (size_t c = 0; c < columns; ++c) {
      // Each row declares an edge for every column, so a short row is filled up with empty cells
      // to match.
      const std::string cell = c < rows[r].size() ? Inline(rows[r][c]) : std::string();
      out += bold ? "{\\b " + cell + "}" : cell;
      out += "\\cell ";
    }
    out += "\\row\n";
  }
  // \pard takes the next paragraph out of the table; without it the following text would still
  // carry \intbl.
  out += "\\pard\\sa120\\par\n";
}

void AppendCode(std::string& out, const std::vector<std::string_view>& lines) {
  out += "\\pard\\sa120\\li140{\\f1\\fs18 ";
  for (size_t k = 0; k < lines.size(); ++k) {
    // \line breaks the line inside one paragraph, so the \sa120 spacing comes after the block and
    // not between its lines. The lines keep their indentation and get no inline parsing.
    if (k > 0) out += "\\line ";
    out += Escape(lines[k]);
  }
  out += "}\\par\n";
}

}  // namespace

std::string Escape(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // NextCodePoint advances i, so the loop has no step of its own.
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = NextCodePoint(utf8, i);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c < 0x20) {
      continue;  // CR and the other controls show nothing
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x10000) {
      AppendUnit(out, c);
    } else {
      // RTF units are 16 bits wide, so this writes a surrogate pair. U+1F600 gives v = 0xF600,
      // units 0xD83D and 0xDE00, written as -10179 and -8704.
      const char32_t v = c - 0x10000;
      AppendUnit(out, 0xD800 + (v >> 10));
      AppendUnit(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string ToRtf(std::string_view markdown) {
  std::vector<std::string_view> lines;
  // With <= a text that ends in a newline yields one more empty line, which is skipped as blank;
  // at the end start becomes size + 1 and stops the loop.
  for (size_t start = 0; start <= markdown.size();) {
    size_t end = markdown.find('\n', start);
    if (end == std::string_view::npos) end = markdown.size();
    std::string_view line = markdown.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }

  std::string out(kHeader);
  size_t i = 0;
  while (i < lines.size()) {
    const std::string_view trimmed = Trim(lines[i]);
    const size_t indent = lines[i].size() - TrimLeft(lines[i]).size();
    std::string number;
    std::string_view itemText;
    // Must stay the first test, because later branches call front() on the trimmed line.
    if (trimmed.empty()) {
      ++i;
    } else if (StartsWith(trimmed, "```")) {
      std::vector<std::string_view> code;
      for (++i; i < lines.size() && !StartsWith(TrimLeft(lines[i]), "```"); ++i)
        code.push_back(lines[i]);
      // If the fence was never closed, the code runs to the end of the text and i ends one past
      // the line count, which the loop condition tolerates.
      ++i;  // the closing fence
      AppendCode(out, code);
    } else if (const int level = HeadingLevel(trimmed); level > 0) {
      static constexpr int kSize[] = {0, 36, 28, 24, 22, 20, 20};  // half points
      // The paragraph mark inside the group, and the text's own format set
      // again after it: some readers let the mark's bold run on.
      out += "{\\pard\\sb240\\sa120\\keepn\\cf2\\b\\fs" + std::to_string(kSize[level]) + " " +
             Inline(Trim(trimmed.substr(static_cast<size_t>(level)))) + "\\par}" +
             std::string(kTextFormat) + "\n";
      ++i;
    } else if (trimmed.front() == '|') {
      std::vector<std::string_view> rows;
      for (; i < lines.size() && StartsWith(TrimLeft(lines[i]), "|"); ++i) rows.push_back(lines[i]);
      AppendTable(out, rows);
    } else if (IsRule(trimmed)) {
      out += "\\pard\\brdrb\\brdrs\\brdrw10\\brsp20\\sa120\\par\n\\pard ";
      ++i;
    } else if (ListItem(trimmed, number, itemText)) {
      // The item with the lines that continue it.
      std::string text(itemText);
      for (++i; i < lines.size() && !Trim(lines[i]).empty() && !StartsBlock(Trim(lines[i])); ++i)
        text += " " + std::string(Trim(lines[i]));
      // Lists have two levels at most: an indent of two or more characters gives 560 twips, less
      // gives 280. The negative \fi pulls the marker back by 280, and the tab stop at the same
      // position as \li lines the first line up with the rest.
      const int left = kIndentTwips * (indent >= 2 ? 2 : 1);
      out += "\\pard\\fi-" + std::to_string(kIndentTwips) + "\\li" + std::to_string(left) + "\\tx" +
             std::to_string(left) + "\\sa60 " +
             (number.empty() ? std::string("\\bullet") : Escape(number)) + "\\tab " + Inline(text) +
             "\\par\n";
    } else if (IsPictureLine(trimmed)) {
      out += "\\pard\\sa120" + std::string(indent >= 2 ? "\\li280" : "") + " " + Inline(trimmed) +
             "\\par\n";
      ++i;
    } else {
      // The first line is taken without asking StartsBlock, so i moves on in any case; the lines
      // after it are joined with single spaces until a blank line or a new block.
      std::string text(trimmed);
      for (++i; i < lines.size() && !Trim(lines[i]).empty() && !StartsBlock(Trim(lines[i])); ++i)
        text += " " + std::string(Trim(lines[i]));
      out += "\\pard\\sa120" + std::string(indent >= 2 ? "\\li280" : "") + " " + Inline(text) +
             "\\par\n";
    }
  }
  // Closes the group that kHeader opened.
  out += "}\n";
  return out;
}

}  // namespace manualrtf
