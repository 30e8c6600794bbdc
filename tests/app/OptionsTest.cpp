/*
 * Checks how command-line words become settings, and how those settings are prepared for a start.
 * options::Parse fills an Options value or returns false with a one-line error, and the platform
 * passed to it decides which options exist and what the usage text says. The startup functions
 * take over from there: ReadBenchConfig turns the bench texts into a configuration, LoadScript
 * reads the script file, and BenchRestartWords rewrites a command line so that it runs on the
 * bench. Parse looks at names and combinations and leaves the bench texts and the script file
 * unread, so mistakes in those surface in the second step.
 */
#include "app/Options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/Startup.h"
#include "bench/Dut.h"
#include "tests/app/ScopedTempDir.h"

namespace {

TEST(Options, NoArgumentsIsTheWindowOnTheDefaultDevices) {
  options::Options o;
  std::string error;
  ASSERT_TRUE(options::Parse({}, o, error)) << error;
  EXPECT_EQ(o.device, "default");
  EXPECT_TRUE(o.mixer.empty());
  EXPECT_FALSE(o.headless);
  // Whether a bench was asked for is kept in a flag of its own, apart from the text that describes
  // the component.
  EXPECT_FALSE(o.benchGiven);
}

TEST(Options, ValuesBothSeparatedAndWithEquals) {
  options::Options o;
  std::string error;
  ASSERT_TRUE(
      options::Parse({"--bench", "C=100n,esr=0.1", "--bench-leads=r=0.2,c=30p", "--bench-noise",
                      "-90", "--fast", "--headless", "--script=cal.txt", "--log", "out.csv"},
                     o, error))
      << error;
  EXPECT_FALSE(o.help);
  EXPECT_FALSE(o.version);
  EXPECT_TRUE(o.benchGiven);
  EXPECT_EQ(o.benchDut, "C=100n,esr=0.1");
  EXPECT_EQ(o.benchLeads, "r=0.2,c=30p");  // only the first '=' separates
  // The word after an option that takes a value is its value even when it begins with a dash.
  EXPECT_EQ(o.benchNoise, "-90");
  EXPECT_TRUE(o.fast);
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.script, "cal.txt");
  EXPECT_EQ(o.log, "out.csv");
}

TEST(Options, HelpAndVersionWinOverEverythingElse) {
  options::Options o;
  std::string error;
  // --fast without --bench would be an error; --help ends the checks first.
  EXPECT_TRUE(options::Parse({"--fast", "--help"}, o, error)) << error;
  EXPECT_TRUE(o.help);
  EXPECT_TRUE(options::Parse({"--version"}, o, error)) << error;
  EXPECT_TRUE(o.version);
  // The same Options object was used for --help just before, so this shows that a parse starts
  // afresh and keeps nothing from the last one.
  EXPECT_FALSE(o.help);
  // The usage text is the user's reference for the log's columns and for the exit codes, so both
  // are held to their wording.
  EXPECT_NE(options::Usage().find("time,seconds,mode,caption,rs_ohm,xs_ohm,rp_ohm,xp_ohm"),
            std::string::npos);
  EXPECT_NE(options::Usage().find("4 the sound card could not be used"), std::string::npos);
}

// A command line that has to be refused.
struct BadCase {
  std::vector<std::string> args;
  const char* named;  // what the one-line error has to name
};

// A case prints as its command line.
void PrintTo(const BadCase& c, std::ostream* os) {
  *os << "zintra";
  for (const std::string& a : c.args) *os << ' ' << a;
}

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, OneLineNamingTheCulprit) {
  ::testing::Message args;
  // Puts the whole command line into the failure message, since the error text alone may name just
  // one of its words.
  for (const std::string& a : GetParam().args) args << a << ' ';
  SCOPED_TRACE(args);
  options::Options o;
  std::string error;
  ASSERT_FALSE(options::Parse(GetParam().args, o, error));
  EXPECT_NE(error.find(GetParam().named), std::string::npos) << error;
  // The error has to fit on a single line.
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// The rows cover an unknown option, a stray word, a value that is missing or empty, a value given
// to a plain switch, bench settings without --bench, and --bench together with a real device or
// mixer.
INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    ::testing::Values(BadCase{{"--frobnicate"}, "--frobnicate"}, BadCase{{"stray"}, "stray"},
                      BadCase{{"--device"}, "--device"}, BadCase{{"--log="}, "--log"},
                      BadCase{{"--headless=yes"}, "--headless"}, BadCase{{"--fast"}, "--fast"},
                      BadCase{{"--bench-noise", "-80"}, "--bench-noise"},
                      BadCase{{"--bench-leads", "r=1"}, "--bench-leads"},
                      BadCase{{"--bench", "open", "--device", "hw:0"}, "--device"},
                      BadCase{{"--bench", "open", "--mixer", "hw:0"}, "--mixer"}));

// "--" ends the options: what follows is an argument, and the meter takes none.
// --help and --version end the parse where they stand.
TEST(Options, DoubleDashAndTheEndOfTheParse) {
  options::Options o;
  std::string error;
  // A closing "--" with nothing after it is accepted.
  EXPECT_TRUE(options::Parse({"--headless", "--"}, o, error)) << error;
  EXPECT_TRUE(o.headless);
  // After "--" even a known option is a plain argument, and the error calls it one.
  EXPECT_FALSE(options::Parse({"--", "--headless"}, o, error));
  EXPECT_EQ(error, "unexpected argument --headless");
  // Parsing stops at --version, so the unknown option behind it is not reached. With the order
  // turned round, as below, the unknown option is met first and wins.
  EXPECT_TRUE(options::Parse({"--version", "--bogus"}, o, error)) << error;
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(options::Parse({"--bogus", "--help"}, o, error));
  EXPECT_EQ(error, "unknown option --bogus");
  EXPECT_FALSE(options::Parse({"--head"}, o, error));  // names are written whole
  EXPECT_EQ(error, "unknown option --head");
}

// The Windows program reads the same table: what names ALSA's mixers is
// refused there by name, and left out of its usage; --device and
// --list-devices are its own there, about winmm's devices; the sweep window
// opens there as well.
TEST(Options, WhatWindowsHasNotIsRefusedThere) {
  // Each row has to be valid on Linux, as it is parsed there as well; that is why --scpi-timeout
  // comes with --scpi.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--mixer=hw:0"},
                                             {"--verbose"},
                                             {"--dump-mixer", "m.txt"},
                                             {"--scpi", "5025"},
                                             {"--scpi-timeout=1", "--scpi", "0"}}) {
    SCOPED_TRACE(args[0]);
    options::Options o;
    std::string error;
    EXPECT_FALSE(options::Parse(args, o, error, cmdline::kWindows));
    EXPECT_NE(error.find(" is not available on Windows"), std::string::npos) << error;
    // The message opens with the option's bare name: "--mixer=hw:0" is cut at the '=' to
    // "--mixer". Where there is no '=', find returns npos and substr keeps the whole word.
    EXPECT_EQ(error.rfind(args[0].substr(0, args[0].find('=')), 0), 0u) << error;
    // The same words pass on Linux, so the refusal above is due to the platform and not to a
    // mistake in the row.
    EXPECT_TRUE(options::Parse(args, o, error, cmdline::kLinux)) << error;
  }
  options::Options o;
  std::string error;
  EXPECT_FALSE(options::Parse({"--scpi", "5025"}, o, error, cmdline::kWindows));
  EXPECT_EQ(error, "--scpi is not available on Windows (remote control is built for Linux only)");
  // Where the option exists, the rule that it depends on --scpi applies instead.
  EXPECT_FALSE(options::Parse({"--scpi-timeout", "5"}, o, error, cmdline::kLinux));
  EXPECT_EQ(error, "option --scpi-timeout needs --scpi");
  // The bench, the readout and the sweep can be combined on Windows.
  EXPECT_TRUE(options::Parse({"--bench", "open", "--fast", "--readout", "--sweep"}, o, error,
                             cmdline::kWindows))
      << error;
  EXPECT_TRUE(o.sweep);
  const std::string usage = options::Usage(cmdline::kWindows);
  EXPECT_EQ(usage.find("--mixer"), std::string::npos);
  EXPECT_EQ(usage.find("the ALSA device to record"), std::string::npos);
  // The leading spaces tie the match to the option's own entry in the list, so a mention of the
  // name in running text does not count.
  EXPECT_NE(usage.find("  --device DEVICE"), std::string::npos);
  EXPECT_NE(usage.find("  --bench COMPONENT"), std::string::npos);

  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--device", "Line In"}, {"--list-devices"}}) {
    SCOPED_TRACE(args[0]);
    options::Options w, l;
    EXPECT_TRUE(options::Parse(args, w, error, cmdline::kWindows)) << error;
    EXPECT_TRUE(options::Parse(args, l, error, cmdline::kLinux)) << error;
    // Both platforms have to store the same values, whatever their usage texts say about devices.
    EXPECT_EQ(w.deviceGiven, l.deviceGiven);
    EXPECT_EQ(w.device, l.device);
    EXPECT_EQ(w.listDevices, l.listDevices);
  }
  // The Linux usage must not carry the Windows entry for the option.
  EXPECT_EQ(options::Usage(cmdline::kLinux).find("--device DEVICE"), std::string::npos);
  // The calibration's place is the Windows one there.
  EXPECT_TRUE(options::Parse({"--data-folder"}, o, error, cmdline::kWindows)) << error;
  EXPECT_TRUE(o.dataFolder);
  EXPECT_NE(usage.find("%APPDATA%\\Zintra"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("XDG_DATA_HOME"), std::string::npos) << usage;
  EXPECT_EQ(usage.find("ALSA"), std::string::npos) << usage;
}

// Each Linux-only option says why it is missing where the reason is its own,
// and the layer's words about the wave devices otherwise.
TEST(Options, WindowsSaysWhyAnOptionIsMissing) {
  // Full messages are compared here. The --scpi-timeout row has no --scpi beside it and still gets
  // the platform's reason, so that check comes before the one for the missing partner.
  const std::pair<std::string, std::string> cases[] = {
      {"--verbose", "--verbose is not available on Windows (it shows alsa-lib's messages)"},
      {"--scpi-timeout=3",
       "--scpi-timeout is not available on Windows (remote control is built for Linux only)"},
      {"--mixer=hw:0", "--mixer is not available on Windows (the default wave devices are used)"},
  };
  for (const auto& [arg, said] : cases) {
    SCOPED_TRACE(arg);
    options::Options o;
    std::string error;
    EXPECT_FALSE(options::Parse({arg}, o, error, cmdline::kWindows));
    EXPECT_EQ(error, said);
  }
}

}  // namespace

namespace {

// What both programs make of the command line before anything starts.
TEST(Start, EveryBenchOptionReachesTheBench) {
  options::Options o;
  std::string error;
  ASSERT_TRUE(options::Parse({"--bench", "R=4k7", "--bench-leads", "r=0R2", "--bench-noise", "off",
                              "--bench-card", "typical,ref=9k9", "--fast"},
                             o, error))
      << error;
  bench::BenchConfig config;
  ASSERT_TRUE(startup::ReadBenchConfig(o, config, error)) << error;
  // The letter in a value stands for the decimal point and gives the scale: 4k7 is 4.7 thousand,
  // so 4700 ohms. In the same way 0R2 below is 0.2 and 9k9 is 9900.
  EXPECT_EQ(config.dut, bench::Dut::Resistor(4700));
  EXPECT_EQ(config.leads.resistance, 0.2);
  // "off" leaves the noise level without a value, which is different from a level of zero.
  EXPECT_FALSE(config.noiseDbfs);
  EXPECT_EQ(config.card.referenceOhms, 9900.0);
  // This gain is not in the given text: ref= replaces the reference resistor and leaves the card's
  // other properties as they were.
  EXPECT_EQ(config.card.leftGainDb, -0.25);
  EXPECT_EQ(config.clock, bench::Clock::kFast);

  // Each bad text is refused with its option named.
  const std::pair<std::vector<std::string>, const char*> bad[] = {
      {{"--bench", "Q=1"}, "--bench:"},
      {{"--bench", "open", "--bench-leads", "q=1"}, "--bench-leads:"},
      {{"--bench", "open", "--bench-noise", "loud"}, "--bench-noise:"},
      {{"--bench", "open", "--bench-card", "shiny"}, "--bench-card:"},
  };
  for (const auto& [args, named] : bad) {
    SCOPED_TRACE(named);
    // The parse itself accepts these texts, since it stores them unread; the refusal has to come
    // from ReadBenchConfig.
    ASSERT_TRUE(options::Parse(args, o, error)) << error;
    bench::BenchConfig untouched;
    EXPECT_FALSE(startup::ReadBenchConfig(o, untouched, error));
    // The error has to begin with the option and a colon, so the user knows which of several bench
    // texts is wrong.
    EXPECT_EQ(error.rfind(named, 0), 0u) << error;
  }
}

TEST(Start, ScriptDutTakesBenchTextsOnlyOnTheBench) {
  ScopedTempDir dir("zintra-start");
  ASSERT_TRUE(dir.ok());
  const std::string path = (dir.path() / "s.zs").string();
  // The stream is a temporary that closes at the end of this statement, so the script is fully
  // written before it is loaded.
  std::ofstream(path) << "dut ref-short\nclick channels\ndut R=4k7\nquit\n";
  options::Options o;
  std::string error;
  ASSERT_TRUE(options::Parse({"--script", path}, o, error)) << error;

  session::Config onBench;
  // The flag says whether the session runs on the bench. With it set, both a named connection and
  // a component value are accepted after "dut".
  ASSERT_TRUE(startup::LoadScript(o, true, onBench, error)) << error;
  EXPECT_TRUE(onBench.hasScript);
  EXPECT_EQ(onBench.script.size(), 4u);

  session::Config onCard;
  EXPECT_FALSE(startup::LoadScript(o, false, onCard, error));
  // The first line is already refused on a card, and the error gives the line's number as well as
  // the file's path.
  EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << error;

  options::Options missing;
  // A script path is not opened while parsing, so a file that does not exist shows up only when it
  // is loaded.
  ASSERT_TRUE(options::Parse({"--script", path + ".gone"}, missing, error)) << error;
  EXPECT_FALSE(startup::LoadScript(missing, true, onBench, error));
  EXPECT_NE(error.find(".gone"), std::string::npos) << error;
}

TEST(Start, TheBenchStartedInPlaceOfTheCardKeepsTheOptionsItTakes) {
  // A command line, the words expected for the restart, and whether those words can start the
  // program.
  struct Case {
    std::vector<std::string> args;  // after the program's name
    std::vector<std::string> words;
    bool starts;
  };
  // --device and --mixer go together with their values, in both spellings, because --bench does
  // not combine with them. The other options keep their order behind the new --bench C=100n.
  const Case cases[] = {
      {{}, {"--bench", "C=100n"}, true},
      {{"--device", "hw:1", "--mode", "R", "--readout"},
       {"--bench", "C=100n", "--mode", "R", "--readout"},
       true},
      {{"--device=hw:1", "--mixer", "hw:1", "--log", "x.csv"},
       {"--bench", "C=100n", "--log", "x.csv"},
       true},
      // Options that do not read stay refused, with the reason; what follows
      // "--" is passed on as it is.
      {{"--mixer=hw:0", "--", "--device"}, {"--bench", "C=100n", "--", "--device"}, false},
      {{"--device", "hw:1", "--mode", "X"}, {"--bench", "C=100n", "--mode", "X"}, false},
  };
  for (const Case& c : cases) {
    // The function is given the program's name as the first word, and the resulting words do not
    // contain it.
    std::vector<std::string> args{"zintra"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> words;
    std::string error;
    EXPECT_EQ(startup::BenchRestartWords(args, words, error), c.starts);
    // The words are compared in the refused cases too, so they are filled in even when the
    // function returns false.
    EXPECT_EQ(words, c.words);
    // An error text is present exactly when the restart is refused.
    EXPECT_EQ(error.empty(), c.starts) << error;
  }
}

}  // namespace
