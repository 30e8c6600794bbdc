// The manual as rich text for the Windows help window: the escapes, each kind
// of block and inline markup, and the whole manual read back as text.

#include "app/ManualRtf.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using manualrtf::Escape;
using manualrtf::ToRtf;

// One row of the escape table: UTF-8 bytes in, and the exact RTF expected out.
struct EscapeCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(ManualRtf, EscapesTextAsAscii) {
  const EscapeCase cases[] = {
      {"plain", "calibrate 47 nF", "calibrate 47 nF"},
      {"rtf specials", "a\\b{c}", "a\\\\b\\{c\\}"},
      {"ohm", "10 k\xCE\xA9", "10 k\\u937?"},
      {"micro sign",
       "2.2 \xC2\xB5"
       "F",
       "2.2 \\u181?F"},
      {"box drawing", "\xE2\x94\x80\xE2\x97\x8F", "\\u9472?\\u9679?"},
      {"above U+7FFF, signed", "\xEF\xBF\xBD", "\\u-3?"},
      {"outside the BMP: surrogates", "\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
      {"tab and CR", "a\tb\r", "a\\tab b"},
      {"cut sequence", "x\xCE", "x\\u-3?"},
      {"overlong slash", "\xC0\xAF", "\\u-3?\\u-3?"},
      {"encoded surrogate", "\xED\xA0\x80", "\\u-3?\\u-3?\\u-3?"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Escape(c.in), c.out);
  }
}

// The fragments are matched as substrings, so a row pins down the markup it is about and leaves
// the rest of the document free.
struct BlockCase {
  const char* name;
  std::string markdown;
  std::vector<std::string> shows;   // fragments of the RTF
  std::vector<std::string> hidden;  // fragments that must not be there
};

TEST(ManualRtf, BlocksAndInlineMarkup) {
  const BlockCase cases[] = {
      {"heading 1",
       "# Zintra manual\n",
       {"{\\pard\\sb240\\sa120\\keepn\\cf2\\b\\fs36 Zintra manual\\par}"},
       {"#"}},
      {"heading 3",
       "### The virtual bench",
       {"\\keepn\\cf2\\b\\fs24 The virtual bench\\par}"},
       {"#"}},
      {"no heading without a space", "#hash", {"\\pard\\sa120 #hash\\par"}, {"\\fs36"}},
      {"paragraph lines joined",
       "Zintra turns the\r\nsound card\n\nSecond.",
       {"\\pard\\sa120 Zintra turns the sound card\\par", "\\pard\\sa120 Second.\\par"},
       {}},
      {"bullet with bold and continuation",
       "- A sound card with a **line input** (stereo)\n  and an output.",
       {"\\bullet\\tab A sound card with a \\b line input\\b0  (stereo) and an output.\\par"},
       {"**", "- "}},
      {"numbered items",
       "1. Click **calibrate**.\n2. Remove it.",
       {"1.\\tab Click \\b calibrate\\b0 .\\par", "2.\\tab Remove it.\\par"},
       {}},
      {"nested item",
       "- outer\n  - inner",
       {"\\li280", "\\li560\\tx560\\sa60 \\bullet\\tab inner"},
       {}},
      {"inline code keeps its markup",
       "Run `zintra --help` or ``a`b``; `**not bold**`",
       {"{\\f1\\cf3 zintra --help}", "{\\f1\\cf3 a`b}", "{\\f1\\cf3 **not bold**}"},
       {"\\b "}},
      {"emphasis, and stars that are none",
       "the panel (see\n*Messages* below), 2 * 3 * 4",
       {"see \\i Messages\\i0  below), 2 * 3 * 4"},
       {}},
      {"an unclosed run stays", "a **b c", {"a **b c"}, {"\\b "}},
      {"escaped stars", "\\*literal\\*", {"*literal*"}, {"\\i ", "\\\\*"}},
      {"link text without its target",
       "see [A real card's flaws](#a-real-cards-flaws) and [`--x`](http://x.invalid/)",
       {"see A real card's flaws and {\\f1\\cf3 --x}\\par"},
       {"#a-real", "invalid", "]("}},
      {"picture by its caption",
       "![The window while measuring](screenshot-compact.png)",
       {"{\\i\\cf2 [picture: The window while measuring]}"},
       {"png", "!["}},
      {"code block as written",
       "```\n  left output \xE2\x94\x80\xE2\x94\x80[ R ref ]\n{x}\n```\nafter",
       {"{\\f1\\fs18   left output \\u9472?\\u9472?[ R ref ]\\line \\{x\\}}\\par",
        "\\pard\\sa120 after\\par"},
       {"```"}},
      {"unclosed code block runs to the end", "```\ncode", {"{\\f1\\fs18 code}\\par"}, {"```"}},
      {"rule", "a\n\n---\n\nb", {"\\brdrb\\brdrs"}, {"---"}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rtf = ToRtf(c.markdown);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    for (const std::string& f : c.shows)
      EXPECT_NE(rtf.find(f), std::string::npos) << f << "\n" << rtf;
    // The hidden fragments are searched from \viewkind4 on, so control words in the header before
    // it cannot match them. Without that marker substr would throw and the test would fail.
    const std::string body = rtf.substr(rtf.find("\\viewkind4"));
    for (const std::string& f : c.hidden)
      EXPECT_EQ(body.find(f), std::string::npos) << f << "\n" << rtf;
  }
}

// The search resumes one character after the last hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t k = s.find(what); k != std::string::npos; k = s.find(what, k + 1)) ++n;
  return n;
}

TEST(ManualRtf, TableWithHeaderRowAndEscapedBars) {
  const std::string rtf = ToRtf(
      "| Option | What it does |\n"
      "|---|:---:|\n"
      "| `--mode R\\|C\\|L` | Starts in 10 k\xCE\xA9 |\n"
      "| short |\n");
  // Header and two body lines make three rows; the line of dashes is not one. "\\row" does not
  // match inside "\\trowd", because there the backslash is followed by a 't', so the starts and
  // ends of rows are counted apart.
  EXPECT_EQ(Count(rtf, "\\row"), 3u);
  EXPECT_EQ(Count(rtf, "\\trowd"), 3u);
  EXPECT_NE(rtf.find("{\\b Option}\\cell {\\b What it does}\\cell \\row"), std::string::npos);
  // The escaped bars stay inside their cell, even within inline code, and lose their backslashes.
  EXPECT_NE(rtf.find("{\\f1\\cf3 --mode R|C|L}\\cell Starts in 10 k\\u937?\\cell \\row"),
            std::string::npos);
  // A short row gets its empty cells; the columns span the table's width.
  EXPECT_NE(rtf.find("short\\cell \\cell \\row"), std::string::npos);
  // \cellx gives a cell's right edge in twips. One edge at 9000 for each of the three rows shows
  // that the short row is as wide as the others.
  EXPECT_EQ(Count(rtf, "\\cellx9000"), 3u);
  EXPECT_EQ(rtf.find("---"), std::string::npos);
  // The text after a table is no cell.
  const std::string after = ToRtf("| a |\n\nnext");
  // \pard resets the paragraph's properties, among them its membership in a table, so it has to
  // come before the next text.
  EXPECT_NE(after.find("\\row\n\\pard"), std::string::npos);
}

// The text a reader of the RTF shows: control words dropped, the escapes
// turned back into letters, paragraphs and cells as line ends.
std::string ShownText(const std::string& rtf, int* depthError) {
  std::string out;
  std::u16string units;
  int depth = 0;
  // Writes the waiting units as UTF-8 and empties the list. It has to run before anything else is
  // added to the output, or letters would change places with the text after them.
  const auto flushUnits = [&] {
    for (size_t k = 0; k < units.size(); ++k) {
      char32_t c = units[k];
      // A high surrogate is joined with the unit after it: 0xD83D, 0xDE00 gives 0x10000 + (0x3D <<
      // 10) + 0x200 = 0x1F600.
      if (c >= 0xD800 && c < 0xDC00 && k + 1 < units.size())
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++k] - 0xDC00);
      // The value decides the number of UTF-8 bytes, from one to four. The ohm sign U+03A9 takes
      // two: 0xC0 | 0x0E = 0xCE, then 0x80 | 0x29 = 0xA9.
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    units.clear();
  };
  for (size_t i = 0; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '{' || c == '}') {
      flushUnits();
      depth += c == '{' ? 1 : -1;
      // Recorded at once, since a later '{' could bring the depth back to zero and hide the stray
      // brace. The flag is only ever set here, so the caller has to clear it first.
      if (depth < 0) *depthError = 1;
      continue;
    }
    if (c != '\\') {
      flushUnits();
      // A bare line feed in RTF is layout of the source and not text; line ends come from control
      // words.
      if (c != '\n') out += c;
      continue;
    }
    const char next = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
    if (next == '\\' || next == '{' || next == '}') {
      flushUnits();
      out += next;
      ++i;
      continue;
    }
    // A control word is a run of letters, then an optional signed number, then a delimiter. In
    // "\\fs36 Z" the word is "fs", the number "36" and the delimiter the space.
    size_t k = i + 1;
    while (k < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[k]))) ++k;
    const std::string word = rtf.substr(i + 1, k - i - 1);
    size_t digits = k;
    if (digits < rtf.size() && rtf[digits] == '-') ++digits;
    while (digits < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[digits]))) ++digits;
    const std::string number = rtf.substr(k, digits - k);
    i = digits;
    if (word == "u") {
      // The cast to 16 bits undoes the signed notation: -3 becomes 65533, which is U+FFFD.
      units += static_cast<char16_t>(static_cast<uint16_t>(std::stoi(number)));
      continue;  // i is on the '?' that stands in for the letter
    }
    flushUnits();
    // A space that ends a control word belongs to it and is swallowed. In "\\par}" the index
    // stands on the brace, so it steps back and the loop's increment lands on the brace again;
    // otherwise the group would not be closed in the count.
    if (i < rtf.size() && rtf[i] != ' ') --i;  // no delimiter: the next letter counts
    // The whole word is compared, so \pard and \trowd add no line end.
    if (word == "par" || word == "line" || word == "row") out += '\n';
    if (word == "cell" || word == "tab") out += '\t';
    if (word == "bullet") out += "\xE2\x80\xA2";
  }
  // Text that ends in an escape still has units waiting.
  flushUnits();
  if (depth != 0) *depthError = 1;
  return out;
}

TEST(ManualRtf, TheWholeManualReadsAsFormattedText) {
  // Binary mode keeps the bytes as they are in the file.
  std::ifstream in(ZINTRA_MANUAL_PATH, std::ios::binary);
  ASSERT_TRUE(in.is_open()) << ZINTRA_MANUAL_PATH;
  const std::string markdown((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  const std::string rtf = ToRtf(markdown);
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // the comparison.
  for (char c : rtf) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << "the RTF is ASCII";
  int depthError = 0;
  const std::string text = ShownText(rtf, &depthError);
  EXPECT_EQ(depthError, 0) << "the groups are nested right";

  // Each heading, table row and the wiring picture as the manual writes them.
  size_t tableRows = 0;
  bool inCode = false;
  // The Markdown is scanned a second time by simple rules of its own, so the converter's result is
  // held against a separate count.
  std::string line;
  for (std::istringstream lines(markdown); std::getline(lines, line);) {
    if (line.rfind("```", 0) == 0) inCode = !inCode;
    // Inside a code block a leading '#' or '|' is plain text, neither heading nor table row.
    if (inCode) continue;
    if (line.rfind("#", 0) == 0) {
      // Drops the hashes and the space after them. The rest has to appear in the shown text
      // directly before a line end.
      const std::string heading = line.substr(line.find(' ') + 1);
      EXPECT_NE(text.find(heading + "\n"), std::string::npos) << heading;
    }
    // A line made of nothing but bars, dashes, colons and spaces is the one under a table's
    // header. Blank lines match as well, but the test for a leading bar keeps them out of the
    // count.
    const bool separator = line.find_first_not_of("|-: ") == std::string::npos;
    if (line.rfind("|", 0) == 0 && !separator) ++tableRows;
  }
  // Keeps the comparison below from passing with no tables found on either side.
  EXPECT_GT(tableRows, 20u);
  EXPECT_EQ(Count(rtf, "\\row"), tableRows);
  // The two leading spaces are part of the search, as the wiring picture lines up only if its
  // indentation survives.
  EXPECT_NE(
      text.find(
          "  left output \xE2\x94\x80\xE2\x94\x80\xE2\x97\x8F\xE2\x94\x80\xE2\x94\x80[ R ref ]"),
      std::string::npos);
  EXPECT_NE(text.find("One 10 k\xCE\xA9 resistor as the reference"), std::string::npos);
  // No markup is left to read.
  for (const char* markup : {"**", "```", "](", "![", "|---", "\n## ", "\\|"})
    EXPECT_EQ(text.find(markup), std::string::npos) << markup;
}

}  // namespace
