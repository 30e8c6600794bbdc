/*
 * Checks a command line parser driven by a table of options, together with the texts made from
 * that table. Most parsing tests go through the local Parse, which calls cmdline::Parse with
 * handlers that write what they receive into an Outcome: accepted words in order, or the problem
 * that ended the parse. The tests then compare that record with short literals. The wording of
 * problems and the usage text are tested directly, with hand-made problems and tables, so a wrong
 * message can be told from a wrong parse.
 */
#include "cmdline/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cmdline::Option;
using Kind = cmdline::Problem::Kind;

// The values appear as numbers in the expected strings, so the order matters: "2=f" means kOutput
// got f, and "4=" means kHelp was seen.
enum Id { kValue, kFlag, kOutput, kLinuxOnly, kHelp };

// One option for each behaviour under test: with a value, a plain flag (no argument name), short
// only and required, limited to one platform, and one that ends the parse. A short name of 0 or a
// null long name means that the option lacks that form.
const Option kOptions[] = {
    {kValue, 0, "value", "V", "a value\nover two lines"},
    {kFlag, 0, "flag", nullptr, ""},
    {.id = kOutput,
     .shortName = 'o',
     .longName = nullptr,
     .argument = "FILE",
     .help = "where to",
     .required = true},
    {kLinuxOnly, 0, "linux-only", "X", "here and not there", cmdline::kLinux},
    {.id = kHelp, .shortName = 'h', .longName = "help", .argument = nullptr, .endsParse = true},
};

// The operand name here is for the synopsis. Whether operands are accepted depends on the operand
// handler, which is why the tests can refuse them with this same table.
const cmdline::Table kTable = {.program = "prog", .options = kOptions, .operands = "FILE"};

// What a parse handed over, one entry a word, as "id=value" or "operand".
struct Outcome {
  bool ok = false;
  std::vector<std::string> seen;
  std::string error;
  // The kind is a filler until say stores a real problem. It tells nothing after a successful
  // parse or after an option's own refusal, where say is not called.
  cmdline::Problem problem{Kind::kUnknownOption, "", "", nullptr};
};

// Runs one parse and records it. The platform is a parameter, so the rules for Windows can be
// tested on Linux and the other way round.
Outcome Parse(const std::vector<std::string>& args, const cmdline::Table& table = kTable,
              bool operands = true, cmdline::Platforms platform = cmdline::kLinux) {
  Outcome r;
  cmdline::Handlers h;
  h.option = [&](const Option& o, const std::string& value, std::string& error) {
    // A magic value lets a test make the option handler itself refuse, with a text of its own that
    // does not pass through say.
    if (value == "refused") {
      error = "the option's own line";
      return false;
    }
    r.seen.push_back(std::to_string(o.id) + "=" + value);
    return true;
  };
  // Without this handler the parser reports an operand as kUnexpectedOperand.
  if (operands) {
    h.operand = [&](const std::string& word, std::string&) {
      r.seen.push_back(word);
      return true;
    };
  }
  h.say = [&](const cmdline::Problem& p) {
    // The problem is kept for the checks, and the fixed answer shows that the parser's error is
    // exactly what say returned.
    r.problem = p;
    return "said";
  };
  r.ok = cmdline::Parse(table, args, h, r.error, platform);
  return r;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

TEST(CommandLine, AcceptedFormsHandOverEachWordInOrder) {
  // In the first case "--value=y=z" is split at its first equals sign, so the value is y=z. A flag
  // has an empty value, hence "1=". In the last case nothing after --help is looked at, or --bogus
  // would have failed the parse.
  const struct {
    std::vector<std::string> args;
    const char* seen;
  } cases[] = {
      {{"--value", "x", "--value=y=z", "-o", "f"}, "0=x 0=y=z 2=f"},
      {{"a", "--flag", "b"}, "a 1= b"},                   // operands between options
      {{"--value", "-o", "--value", "--"}, "0=-o 0=--"},  // a value may look like an option
      {{"--value=", "-"}, "0= -"},                        // empty inline value; "-" is an operand
      {{"--flag", "--", "--value", "-h", "--"}, "1= --value -h --"},  // all operands after --
      {{"--help", "--bogus", "-ox"}, "4="},                           // help ends the parse
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const Outcome r = Parse(c.args);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(Joined(r.seen), c.seen);
  }
  // The globals of getopt start afresh: a second parse sees its own words.
  EXPECT_EQ(Joined(Parse({"-o", "g"}).seen), "2=g");
}

TEST(CommandLine, EachRefusalIsNamedForTheCommandToSay) {
  // Word is the argument as typed and name is the option without its value: "--flag=yes" gives the
  // name "--flag". For a short option with text attached, such as "-ofile", both are the whole
  // word. The two defaulted members need to be written only in rows that refuse operands or parse
  // for Windows.
  const struct {
    std::vector<std::string> args;
    Kind kind;
    const char* word;
    const char* name;
    bool operands = true;
    cmdline::Platforms platform = cmdline::kLinux;
  } cases[] = {
      {{"--bogus=1"}, Kind::kUnknownOption, "--bogus=1", "--bogus"},
      {{"--val", "x"}, Kind::kUnknownOption, "--val", "--val"},  // no abbreviations
      {{"--fla=1"}, Kind::kUnknownOption, "--fla=1", "--fla"},
      {{"-x"}, Kind::kUnknownOption, "-x", "-x"},
      {{"-ofile"}, Kind::kUnknownOption, "-ofile", "-ofile"},  // a short option stands alone
      {{"-ho"}, Kind::kUnknownOption, "-ho", "-ho"},
      {{"--flag=yes"}, Kind::kTakesNoValue, "--flag=yes", "--flag"},
      {{"--help=1"}, Kind::kTakesNoValue, "--help=1", "--help"},
      {{"--flag", "--value"}, Kind::kNeedsValue, "--value", "--value"},
      {{"-o"}, Kind::kNeedsValue, "-o", "-o"},
      {{"--flag", "stray"}, Kind::kUnexpectedOperand, "stray", "stray", false},
      {{"--", "stray"}, Kind::kUnexpectedOperand, "stray", "stray", false},
      {{"--linux-only", "x"},
       Kind::kOtherPlatform,
       "--linux-only",
       "--linux-only",
       true,
       cmdline::kWindows},
      {{"--linux-only=x"},
       Kind::kOtherPlatform,
       "--linux-only=x",
       "--linux-only",
       true,
       cmdline::kWindows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    const Outcome r = Parse(c.args, kTable, c.operands, c.platform);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "said");
    EXPECT_EQ(r.problem.kind, c.kind);
    EXPECT_EQ(r.problem.word, c.word);
    EXPECT_EQ(r.problem.name, c.name);
  }
  // The first bad word counts, wherever --help stands after it.
  EXPECT_EQ(Parse({"--bogus", "--help"}).problem.word, "--bogus");

  // An option's own refusal is passed on as it is, and ends the parse.
  const Outcome own = Parse({"--value", "refused", "--bogus"});
  EXPECT_FALSE(own.ok);
  // Had the parse gone on to --bogus, say would have been called and the error would read "said".
  EXPECT_EQ(own.error, "the option's own line");

  // Empty values reach the option unless the table refuses them.
  cmdline::Table strict = kTable;
  // Changes a copy, so the same arguments can be parsed under both rules: accepted with kTable,
  // refused here. The three spellings are an inline value, a separate empty word and a short
  // option.
  strict.emptyValueRefused = true;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--value="}, {"--value", ""}, {"-o", ""}}) {
    SCOPED_TRACE(Joined(args));
    EXPECT_TRUE(Parse(args).ok);
    const Outcome r = Parse(args, strict);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.problem.kind, Kind::kEmptyValue);
  }
}

// The same words are parsed for both platforms. For Linux the option is accepted and there is no
// problem to word, so that round ends early.
TEST(CommandLine, NotHereNamesTheOptionAndThePlatformParsedFor) {
  for (const cmdline::Platforms platform : {cmdline::kWindows, cmdline::kLinux}) {
    const Outcome r = Parse({"--linux-only=x"}, kTable, true, platform);
    if (platform == cmdline::kLinux) {
      EXPECT_TRUE(r.ok);
      continue;
    }
    EXPECT_EQ(r.problem.platform, platform);
    EXPECT_EQ(cmdline::NotHere(r.problem),
              "--linux-only is not available on Windows (the default wave devices are used)");
  }
  // Made by hand, because the table has no option limited to Windows. The remark in brackets
  // belongs to the Windows text and is absent here.
  cmdline::Problem elsewhere{Kind::kOtherPlatform, "--x", "--x", nullptr, cmdline::kLinux};
  EXPECT_EQ(cmdline::NotHere(elsewhere), "--x is not available on Linux");
}

// An unknown option is quoted as typed, value included, while the other option problems use the
// bare name.
TEST(CommandLine, SayWordsEachProblemInTheCommandsStyle) {
  const cmdline::Wording plain;
  // With operandIsUnknown a stray operand is worded like an unknown option. The hint in
  // afterUnknown is added to unknown options and not to operands, as the third style shows.
  const cmdline::Wording quoted{.quote = "'", .operandIsUnknown = true};
  const cmdline::Wording tryHelp{.afterUnknown = " (try --help)"};
  struct Case {
    Kind kind;
    std::string word;
    std::string name;
    const cmdline::Wording* wording;
    std::string said;
  };
  const Case cases[] = {
      {Kind::kUnknownOption, "--x=1", "--x", &plain, "unknown option --x=1"},
      {Kind::kUnknownOption, "--x=1", "--x", &quoted, "unknown option '--x=1'"},
      {Kind::kUnknownOption, "--x", "--x", &tryHelp, "unknown option --x (try --help)"},
      {Kind::kUnexpectedOperand, "file", "file", &plain, "unexpected argument file"},
      {Kind::kUnexpectedOperand, "file", "file", &quoted, "unknown option 'file'"},
      {Kind::kUnexpectedOperand, "file", "file", &tryHelp, "unexpected argument file"},
      {Kind::kTakesNoValue, "--flag=1", "--flag", &plain, "option --flag takes no value"},
      {Kind::kTakesNoValue, "--flag=1", "--flag", &quoted, "option '--flag' takes no value"},
      {Kind::kNeedsValue, "--value", "--value", &plain, "option --value needs a value"},
      {Kind::kEmptyValue, "--value=", "--value", &quoted, "option '--value' needs a value"},
      {Kind::kOtherPlatform, "--d=x", "--d", &quoted, "--d is not available on Linux"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // The option pointer is null, so the wording has to come from word and name. The platform
    // matters just for the last row, which also ignores the quote character.
    const cmdline::Problem p{c.kind, c.word, c.name, nullptr, cmdline::kLinux};
    EXPECT_EQ(cmdline::Say(p, *c.wording), c.said);
  }
}

TEST(CommandLine, UsageComesFromTheTable) {
  const cmdline::Text before[] = {
      {"\nintro\n\n"}, {"on Linux\n", cmdline::kLinux}, {"on Windows\n", cmdline::kWindows}};
  const cmdline::Text after[] = {{"\nthe end\n"}};
  cmdline::Table table = kTable;
  // Help texts start at column 12. "  --value V" has 11 characters, so its help follows after one
  // space; "  --linux-only X" has 16, so its help moves to the next line.
  table.listColumn = 12;
  table.before = before;
  table.after = after;
  // The required -o stands without brackets. An empty help text lists --flag on its own, while
  // --help, for which the table gives no help text, is in neither part.
  EXPECT_EQ(cmdline::Usage(table, cmdline::kLinux),
            "usage: prog FILE [--value V] [--flag] -o FILE [--linux-only X]\n"
            "\n"
            "intro\n"
            "\n"
            "on Linux\n"
            "  --value V a value\n"
            "            over two lines\n"
            "  --flag\n"
            "  -o FILE   where to\n"
            "  --linux-only X\n"
            "            here and not there\n"
            "\n"
            "the end\n");
  // Elsewhere the option is in neither the synopsis nor the list.
  const std::string windows = cmdline::Usage(table, cmdline::kWindows);
  EXPECT_EQ(windows.find("linux-only"), std::string::npos) << windows;
  EXPECT_NE(windows.find("on Windows\n"), std::string::npos) << windows;
  EXPECT_EQ(windows.find("on Linux\n"), std::string::npos) << windows;
}

TEST(CommandLine, SynopsisWrapsWholeItemsUnderTheFirst) {
  // Ten options of 12 characters each ("[--optN XXX]"): four to a line of at
  // most 79 after the 17 of "usage: a-program ".
  const char* names[] = {"opt0", "opt1", "opt2", "opt3", "opt4",
                         "opt5", "opt6", "opt7", "opt8", "opt9"};
  // Four items fill a line up to 17 + 4 * 12 + 3 = 68 characters; a fifth would need 13 more and
  // reach 81, past the limit of 79. The ten are given no help text and so do not show up in the
  // list below the synopsis.
  std::vector<Option> options;
  for (int i = 0; i < 10; ++i) options.push_back({i, 0, names[i], "XXX"});
  options.push_back({.id = 10,
                     .shortName = 0,
                     .longName = "help",
                     .argument = nullptr,
                     .help = "",
                     .endsParse = true,
                     .sameLineAsNext = true});
  // Both options that end the parse stay out of the synopsis, and sameLineAsNext on the first one
  // joins them in the list as "--help, --version".
  options.push_back({.id = 11,
                     .shortName = 0,
                     .longName = "version",
                     .argument = nullptr,
                     .help = "",
                     .endsParse = true});
  cmdline::Table table{.program = "a-program", .options = options};
  const std::string usage = cmdline::Usage(table);
  const std::string first = "usage: a-program [--opt0 XXX] [--opt1 XXX] [--opt2 XXX] [--opt3 XXX]";
  const std::string indent(std::string("usage: a-program ").size(), ' ');
  EXPECT_EQ(usage, first + "\n" + indent + "[--opt4 XXX] [--opt5 XXX] [--opt6 XXX] [--opt7 XXX]\n" +
                       indent + "[--opt8 XXX] [--opt9 XXX]\n  --help, --version\n");
  // The synopsis then shows one [OPTIONS] instead of the items; the list is unaffected.
  table.optionsInSynopsis = false;
  EXPECT_EQ(cmdline::Usage(table), "usage: a-program [OPTIONS]\n  --help, --version\n");
}

}  // namespace
