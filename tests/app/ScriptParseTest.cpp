/*
 * Checks how script text becomes a list of commands, without starting a window or a sound card.
 * Text goes straight to script::Parse, or as raw bytes through script::DecodeText first, and the
 * resulting kinds, texts, numbers and line numbers are compared with what the script says. A table
 * of faulty scripts pins the start of each error message and that a failed parse leaves no
 * commands behind. Device words are judged by a small callback passed to the parser, and an empty
 * callback means there is no virtual bench. The last test checks which window captions a script
 * can see, on a bare set of controls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Script.h"
#include "engine/Controls.h"

namespace {

using script::Command;
using script::Kind;

// Stands in for the bench's parser: only the syntax errors matter here.
bool CheckDut(const std::string& spec, std::string& reason) {
  // rfind with start position 0 can match only at the very beginning, so this is a prefix test:
  // whatever follows "R=" passes, while "open" and "short" must match whole.
  if (spec == "open" || spec == "short" || spec.rfind("R=", 0) == 0) return true;
  reason = "unknown device '" + spec + "'";
  return false;
}

TEST(ScriptParse, CommandsWithCommentsAndBlankLines) {
  const char* text =
      "# calibrate, then measure\n"
      "\n"
      "click calibrate\r\n"
      "  click continue  \n"
      "wait-for shortcircuit max 200\n"
      "dut short\n"
      "click C\n"
      "wait-for \"calibration done\" max 150\n"
      "wait-for not calibrated !\n"
      "wait 12\n"
      "quit";
  std::vector<Command> commands;
  std::string error;
  ASSERT_TRUE(script::Parse(text, CheckDut, commands, error)) << error;
  // Fatal on purpose: the checks below index the vector, and reading past its end would be
  // undefined behaviour.
  ASSERT_EQ(commands.size(), 9u);
  EXPECT_EQ(commands[0].kind, Kind::Click);
  EXPECT_EQ(commands[0].line, 3);
  EXPECT_EQ(commands[1].text, "continue");
  EXPECT_EQ(commands[2].kind, Kind::WaitFor);
  // The trailing "max 200" is split off the awaited text and becomes the buffer limit.
  EXPECT_EQ(commands[2].text, "shortcircuit");
  EXPECT_EQ(commands[2].buffers, 200);
  EXPECT_EQ(commands[3].kind, Kind::Dut);
  EXPECT_EQ(commands[3].text, "short");
  // The quotes only delimit the text and are not part of it.
  EXPECT_EQ(commands[5].text, "calibration done");
  EXPECT_EQ(commands[5].buffers, 150);
  // Without quotes the text runs to the end of the line, inner spaces included.
  EXPECT_EQ(commands[6].text, "not calibrated !");
  // -1 stands for a wait-for without "max", so it can't be confused with a given count.
  EXPECT_EQ(commands[6].buffers, -1);
  EXPECT_EQ(commands[7].kind, Kind::Wait);
  EXPECT_EQ(commands[7].buffers, 12);
  EXPECT_EQ(commands[8].kind, Kind::Quit);
  EXPECT_EQ(commands[8].line, 11);
}

TEST(ScriptParse, EmptyScriptIsFine) {
  std::vector<Command> commands;
  std::string error;
  // A null device check is accepted as long as no dut line asks for it. Both calls share one
  // vector, which must still be empty after the second.
  EXPECT_TRUE(script::Parse("", nullptr, commands, error));
  EXPECT_TRUE(script::Parse("# nothing\n\n", nullptr, commands, error));
  EXPECT_TRUE(commands.empty());
}

// One faulty script and the message it must give. PrintTo below is found by argument-dependent
// lookup, so it has to stay in the same namespace as this type.
struct BadLine {
  const char* text;
  // False parses with an empty device check, which makes dut itself an error, whatever device it
  // names.
  bool bench;
  const char* error;  // the error starts with this
};

// A case prints as its script, its line ends shown as \n.
void PrintTo(const BadLine& c, std::ostream* os) {
  for (const char* p = c.text; *p != '\0'; ++p) {
    if (*p == '\n') {
      *os << "\\n";
    } else {
      *os << *p;
    }
  }
  if (!c.bench) *os << " (not on the bench)";
}

class ScriptParseErrors : public ::testing::TestWithParam<BadLine> {};

// Runs once for each row of the table below.
TEST_P(ScriptParseErrors, NameTheLine) {
  SCOPED_TRACE(GetParam().text);
  std::vector<Command> commands;
  std::string error;
  // Both branches are spelled as DutCheck because the conditional operator needs a common type;
  // the default-constructed one is the empty check.
  ASSERT_FALSE(script::Parse(GetParam().text,
                             GetParam().bench ? script::DutCheck(CheckDut) : script::DutCheck(),
                             commands, error));
  // Compares the beginning only, so a row may stop early and leave the rest of the wording free to
  // change.
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
  EXPECT_TRUE(commands.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScriptParseErrors,
    ::testing::Values(BadLine{"click R\nfrobnicate\n", true,
                              "line 2: unknown command 'frobnicate'"},
                      BadLine{"click X", true, "line 1: click: unknown control 'X'"},
                      BadLine{"click", true, "line 1: click needs a control"},
                      BadLine{"\n\nwait", true, "line 3: wait needs a whole number"},
                      BadLine{"wait -1", true, "line 1: wait needs a whole number"},
                      BadLine{"wait 3x", true, "line 1: wait needs a whole number"},
                      BadLine{"wait-for", true, "line 1: wait-for needs a text"},
                      BadLine{"wait-for done max many", true, "line 1: wait-for: max needs"},
                      BadLine{"wait-for \"done", true, "line 1: wait-for: the closing"},
                      BadLine{"dut short", false, "line 1: dut works only on the virtual bench"},
                      BadLine{"dut Q=5", true, "line 1: dut: unknown device 'Q=5'"},
                      BadLine{"quit now", true, "line 1: quit takes nothing"},
                      BadLine{"sweep", true, "line 1: sweep needs FROM TO POINTS"},
                      BadLine{"sweep 20 20000", true, "line 1: sweep needs FROM TO POINTS"},
                      BadLine{"sweep 10 20000 61", true, "line 1: sweep needs FROM TO POINTS"},
                      BadLine{"sweep 2000 200 61", true, "line 1: sweep needs FROM TO POINTS"},
                      BadLine{"sweep 20 20000 1", true, "line 1: sweep needs FROM TO POINTS"},
                      BadLine{"sweep 20.5 20000 61", true, "line 1: sweep needs FROM TO POINTS"},
                      BadLine{"sweep 20 20k 61k", true, "line 1: sweep needs FROM TO POINTS"},
                      BadLine{"sweep 20 20kF 61", true, "line 1: sweep needs FROM TO POINTS"},
                      BadLine{"sweep-calibrate", true, "line 1: sweep-calibrate needs open, short"},
                      BadLine{"sweep-calibrate load", true, "line 1: sweep-calibrate needs open"},
                      BadLine{"sweep-calibrate open 20 x 5", true,
                              "line 1: sweep-calibrate needs FROM TO POINTS"},
                      BadLine{"sweep 20 20000 61 0", true, "line 1: sweep: AVERAGES is"},
                      BadLine{"sweep 20 20000 61 2 9", true, "line 1: sweep needs FROM TO"},
                      BadLine{"sweep-save", true, "line 1: sweep-save needs a file name"},
                      BadLine{"sweep-speaker -5", true, "line 1: sweep-speaker takes nothing"},
                      BadLine{"sweep-speaker 5 133 9", true, "line 1: sweep-speaker takes"},
                      BadLine{"sweep-speaker lossy -5", true, "line 1: sweep-speaker takes"},
                      BadLine{"sweep-speaker lumpy", true, "line 1: sweep-speaker takes"},
                      BadLine{"sweep-speaker 5 lossy", true, "line 1: sweep-speaker takes"},
                      BadLine{"sweep-fast", true, "line 1: sweep-fast needs FROM TO POINTS"},
                      BadLine{"sweep-fast 10 20000 61", true, "line 1: sweep-fast needs FROM TO"},
                      BadLine{"sweep-fast 20 20000 61 0.1", true, "line 1: sweep-fast: SECONDS"},
                      BadLine{"sweep-fast 20 20000 61 1.5 2", true, "line 1: sweep-fast needs"},
                      BadLine{"sweep-calibrate-fast", true,
                              "line 1: sweep-calibrate-fast needs open, short or channels"},
                      BadLine{"sweep-calibrate-fast open 20 x 5", true,
                              "line 1: sweep-calibrate-fast needs FROM TO POINTS"},
                      BadLine{"sweep-calibrate-fast short 20 20000 61 99", true,
                              "line 1: sweep-calibrate-fast: SECONDS"}));

// Scripts as editors save them: UTF-8 with or without the byte order mark,
// UTF-16 in either byte order with it.
TEST(ScriptText, EveryEncodingAnEditorSavesReadsAsTheSameText) {
  // The literal is split before the F because F is a hex digit: written together, \xB5F would be
  // read as one escape that does not fit in a char.
  const std::string utf8 =
      "dut R=4k7\n# 10 k\xCE\xA9 \xC2\xB5"
      "F \xF0\x9D\x84\x9E\n";
  // The same text as UTF-16 code units: Ω U+03A9, µ U+00B5, the clef U+1D11E as a pair.
  const std::u16string units = u"dut R=4k7\n# 10 k\u03A9 \u00B5F \U0001D11E\n";
  // Writes the byte order mark and then two bytes per code unit. For example Ω, 0x03A9, becomes 03
  // A9 in big endian and A9 03 in little endian; the clef is already two units and needs no
  // special case.
  const auto utf16 = [&](bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : units) {
      const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      // The braces matter: they build a string of two characters, where parentheses would mean a
      // count and a fill character. Zero bytes, the high half of every ASCII letter, are kept this
      // way.
      bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8", utf8},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-16 little endian", utf16(false)},
      {"UTF-16 big endian", utf16(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    ASSERT_TRUE(script::DecodeText(c.bytes, text, error)) << error;
    // The expected text has no mark, so DecodeText must drop it as well as convert the units.
    EXPECT_EQ(text, utf8);
    std::vector<Command> commands;
    ASSERT_TRUE(script::Parse(text, CheckDut, commands, error)) << error;
    // The second line is a comment, so its non-ASCII characters must pass through without adding a
    // command.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].kind, Kind::Dut);
  }
}

TEST(ScriptText, BrokenUtf16IsRefusedWithItsReason) {
  // The lengths are given explicitly because the bytes contain zeros, at which a plain C string
  // would end. Byte positions count from 0 with the mark included: FF FE 71 00 00 DC has its mark
  // at 0, q at 2 and the lone surrogate DC00 at 4.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"half a unit at the end", std::string("\xFF\xFEq\0u", 5), "half a character"},
      {"a low surrogate alone", std::string("\xFF\xFEq\0\x00\xDC", 6),
       "broken character at byte 4"},
      {"a high surrogate at the end", std::string("\xFE\xFF\x00q\xD8\x00", 6),
       "broken character at byte 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text, error;
    EXPECT_FALSE(script::DecodeText(c.bytes, text, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(ScriptParse, SweepCommandsAndTheirNumbers) {
  std::vector<script::Command> commands;
  std::string error;
  // No dut line occurs here, so a null device check will do.
  ASSERT_TRUE(script::Parse(
      "sweep-calibrate open\nsweep-calibrate short 100 10k 21\nsweep 20Hz 20kHz 61 8\n"
      "sweep-speaker\nsweep-speaker 5 133\nsweep-save out.csv\n",
      nullptr, commands, error))
      << error;
  ASSERT_EQ(commands.size(), 6u);
  EXPECT_EQ(commands[0].kind, script::Kind::SweepCalibrate);
  EXPECT_EQ(commands[0].text, "open");
  // A range left out gives an empty list; the parser fills in no defaults.
  EXPECT_TRUE(commands[0].numbers.empty());
  EXPECT_EQ(commands[1].numbers, (std::vector<double>{100, 10000, 21}));
  EXPECT_EQ(commands[2].kind, script::Kind::Sweep);
  // Units are resolved while parsing: 20Hz is 20 and 20kHz is 20 * 1000 = 20000. The optional
  // fourth number is the count of averages.
  EXPECT_EQ(commands[2].numbers, (std::vector<double>{20, 20000, 61, 8}));
  EXPECT_TRUE(commands[3].numbers.empty());
  EXPECT_EQ(commands[4].numbers, (std::vector<double>{5, 133}));
  EXPECT_EQ(commands[5].kind, script::Kind::SweepSave);
  EXPECT_EQ(commands[5].text, "out.csv");
}

TEST(ScriptParse, FastSweepCommandsAndTheirSeconds) {
  std::vector<script::Command> commands;
  std::string error;
  ASSERT_TRUE(
      script::Parse("sweep-calibrate-fast channels 20 20k 61\nsweep-calibrate-fast open\n"
                    "sweep-fast 20Hz 20kHz 61 0.75\nsweep-fast 100 10000 30\n",
                    nullptr, commands, error))
      << error;
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0].kind, script::Kind::SweepCalibrateFast);
  EXPECT_EQ(commands[0].text, "channels");
  EXPECT_EQ(commands[0].numbers, (std::vector<double>{20, 20000, 61}));
  EXPECT_EQ(commands[1].text, "open");
  EXPECT_TRUE(commands[1].numbers.empty());
  EXPECT_EQ(commands[2].kind, script::Kind::SweepFast);
  // Here the fourth number is a time in seconds and may be a fraction. 0.75 is exact in binary, so
  // comparing the doubles for equality is sound.
  EXPECT_EQ(commands[2].numbers, (std::vector<double>{20, 20000, 61, 0.75}));
  // Without the seconds the list has three entries, so its size tells whether they were given.
  EXPECT_EQ(commands[3].numbers, (std::vector<double>{100, 10000, 30}));
}

TEST(ScriptParse, SweepSpeakerWithTheModelOfRealDrivers) {
  std::vector<script::Command> commands;
  std::string error;
  ASSERT_TRUE(
      script::Parse("sweep-speaker lossy\nsweep-speaker lossy 13\nsweep-speaker lossy  26 220\n"
                    "sweep-speaker 5\n",
                    nullptr, commands, error))
      << error;
  ASSERT_EQ(commands.size(), 4u);
  // The model word goes to text and the numbers after it to numbers; the two spaces in the third
  // script line must not produce an empty entry.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(commands[i].text, "lossy");
  EXPECT_TRUE(commands[0].numbers.empty());
  EXPECT_EQ(commands[1].numbers, (std::vector<double>{13}));
  EXPECT_EQ(commands[2].numbers, (std::vector<double>{26, 220}));
  EXPECT_EQ(commands[3].text, "");  // the lumped model, as before
}

TEST(VisibleText, OnlyShownLabelsInsideTheClientArea) {
  TMainControls c;
  c.InfoLabel.Caption = "not calibrated !";
  c.LevelLabel.Caption = "level 80 %";
  // Top 113 lies below a client height of 84 but within 176, so changing the height alone decides
  // whether the label counts.
  c.LevelLabel.Bounds.Top = 113;  // in the diagnostics panel
  c.ClientHeight = 84;
  EXPECT_TRUE(script::VisibleTextContains(c, "calibrated"));
  EXPECT_FALSE(script::VisibleTextContains(c, "level 80"));
  c.ClientHeight = 176;
  EXPECT_TRUE(script::VisibleTextContains(c, "level 80"));
  // Being inside the client area is not enough: a hidden label no longer matches, though its
  // caption is unchanged.
  c.InfoLabel.Visible = false;
  EXPECT_FALSE(script::VisibleTextContains(c, "calibrated"));
}

}  // namespace
