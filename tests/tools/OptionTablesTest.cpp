// The option tables of zintra and zintra-cli against what is kept beside
// them by hand: the man pages and the bash completion offer exactly the
// options of the tables (on Linux, where both are installed), and the usage
// texts made from the tables are those of each platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Options.h"
#include "app/ResultLog.h"
#include "cmdline/CommandLine.h"
#include "tools/CommandLines.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The option spellings ("--name", "-x") in a line of roff.
std::set<std::string> OptionWords(std::string line) {
  for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
  std::set<std::string> words;
  const auto wordChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  };
  for (std::size_t i = 0; i < line.size();) {
    if (!wordChar(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && wordChar(line[end])) ++end;
    const std::string word = line.substr(i, end - i);
    const bool isLong = word.size() > 2 && word.rfind("--", 0) == 0 &&
                        std::isalpha(static_cast<unsigned char>(word[2]));
    const bool isShort =
        word.size() == 2 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1]));
    if (isLong || isShort) words.insert(word);
    i = end;
  }
  return words;
}

// Compares what a page or the completion offers with a table's options on
// Linux: each option offered in at least one of its spellings, nothing
// offered that is not a spelling of one.
void ExpectSameOptions(const cmdline::Table& table, const std::set<std::string>& offered,
                       bool withHelp) {
  std::set<std::string> known;
  for (const cmdline::Option& o : table.options) {
    if ((o.platforms & cmdline::kLinux) == 0) continue;
    const std::vector<std::string> spellings = cmdline::Spellings(o);
    known.insert(spellings.begin(), spellings.end());
    bool found = false;
    for (const std::string& s : spellings) found = found || offered.count(s) > 0;
    const bool isHelp = o.longName != nullptr && std::string(o.longName) == "help";
    if (isHelp && !withHelp) continue;
    EXPECT_TRUE(found) << "missing " << spellings.front();
  }
  for (const std::string& s : offered) EXPECT_TRUE(known.count(s) > 0) << "no such option " << s;
}

TEST(OptionTables, TheMeterManPageDescribesEachOption) {
  const std::vector<std::string> page = Lines(Slurp(ZINTRA_SOURCE_DIR "/docs/man/zintra.1"));
  ASSERT_FALSE(page.empty());
  // The line after each .TP of OPTIONS names the option(s) it describes.
  std::set<std::string> described;
  bool inOptions = false;
  for (std::size_t i = 0; i + 1 < page.size(); ++i) {
    if (page[i].rfind(".SH", 0) == 0) inOptions = page[i] == ".SH OPTIONS";
    if (inOptions && page[i] == ".TP") {
      const std::set<std::string> words = OptionWords(page[i + 1]);
      described.insert(words.begin(), words.end());
    }
  }
  ExpectSameOptions(options::CommandLine(), described, true);
}

// The man page's LOG section names every column the log writes, and no other.
TEST(OptionTables, TheMeterManPageDescribesEachLogColumn) {
  const std::string page = Slurp(ZINTRA_SOURCE_DIR "/docs/man/zintra.1");
  const std::size_t from = page.find("\n.SH LOG\n");
  ASSERT_NE(from, std::string::npos);
  const std::string section = page.substr(from, page.find("\n.SH ", from + 1) - from);
  std::set<std::string> named;  // the words of the .B and .BR lines
  for (const std::string& line : Lines(section)) {
    if (line.rfind(".B ", 0) != 0 && line.rfind(".BR ", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(' ') + 1));
    for (std::string w; words >> w;) {
      // Names only: not the ", " between them, the punctuation or an option.
      const bool name = std::all_of(w.begin(), w.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
      });
      if (name) named.insert(w);
    }
  }
  std::set<std::string> columns;
  std::istringstream header(resultlog::kHeader);
  for (std::string c; std::getline(header, c, ',');) columns.insert(c);
  for (const std::string& c : columns) EXPECT_TRUE(named.count(c) > 0) << "missing " << c;
  for (const std::string& n : named) EXPECT_TRUE(columns.count(n) > 0) << "no column " << n;
}

TEST(OptionTables, TheCliManPageDescribesEachCommandsOptions) {
  const std::vector<std::string> page = Lines(Slurp(ZINTRA_SOURCE_DIR "/docs/man/zintra-cli.1"));
  ASSERT_FALSE(page.empty());
  for (const cli::CommandLine& c : cli::CommandLines()) {
    SCOPED_TRACE(c.command);
    std::string roffName = c.command;
    for (std::size_t at = 0; (at = roffName.find('-', at)) != std::string::npos; at += 2) {
      roffName.insert(at, "\\");
    }
    // The command's synopsis, up to its .br, and its paragraph under COMMANDS.
    std::set<std::string> described;
    std::string section;
    bool inCommand = false;
    for (std::size_t i = 0; i < page.size(); ++i) {
      const std::string& line = page[i];
      if (line.rfind(".SH", 0) == 0) {
        section = line;
        inCommand = false;
      }
      if (section == ".SH SYNOPSIS") {
        if (line == ".B zintra\\-cli " + roffName) inCommand = true;
        if (line == ".br") inCommand = false;
      } else if (section == ".SH COMMANDS" && line == ".TP" && i + 1 < page.size()) {
        inCommand = page[i + 1] == ".B " + roffName;
        ++i;
        continue;
      }
      if (inCommand) {
        const std::set<std::string> words = OptionWords(line);
        described.insert(words.begin(), words.end());
      }
    }
    // --help of every command is described once for all of them.
    ExpectSameOptions(*c.table, described, false);
  }
  bool helpDescribed = false;
  for (const std::string& line : page) helpDescribed = helpDescribed || line == ".B \\-\\-help";
  EXPECT_TRUE(helpDescribed);
}

// What the completion offers for the words typed so far, the last one being
// completed.
std::set<std::string> Offered(const std::string& script, const std::string& function,
                              const std::vector<std::string>& words) {
  std::string typed;
  for (const std::string& w : words) typed += " '" + w + "'";
  const std::string command = "bash -c 'source \"$1\"; COMP_WORDS=(" + std::string("\"${@:2}\"") +
                              "); COMP_CWORD=$(($# - 2)); " + function +
                              "; printf \"%s\\n\" \"${COMPREPLY[@]}\"' _ '" + script + "'" + typed;
  std::set<std::string> offered;
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) {
    ADD_FAILURE() << "cannot run bash";
    return offered;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    std::string word(line);
    if (!word.empty() && word.back() == '\n') word.pop_back();
    if (!word.empty()) offered.insert(word);
  }
  EXPECT_EQ(::pclose(out), 0) << command;
  return offered;
}

// After an option that takes a value the completion offers values, never
// options; and for "-" it offers the options of the table.
void ExpectCompletion(const std::string& script, const std::string& function,
                      const std::vector<std::string>& before, const cmdline::Table& table) {
  std::vector<std::string> words = before;
  words.push_back("-");
  ExpectSameOptions(table, Offered(script, function, words), true);
  std::set<std::string> spellings;
  for (const cmdline::Option& o : table.options) {
    for (const std::string& s : cmdline::Spellings(o)) spellings.insert(s);
  }
  for (const cmdline::Option& o : table.options) {
    if (o.argument == nullptr || (o.platforms & cmdline::kLinux) == 0) continue;
    for (const std::string& s : cmdline::Spellings(o)) {
      SCOPED_TRACE("after " + s);
      std::vector<std::string> after = before;
      after.insert(after.end(), {s, "-"});
      for (const std::string& w : Offered(script, function, after)) {
        EXPECT_EQ(spellings.count(w), 0u) << w << " offered as a value";
      }
    }
  }
}

TEST(OptionTables, TheCompletionOffersEachOption) {
  ExpectCompletion(ZINTRA_SOURCE_DIR "/packaging/bash-completion/zintra", "_zintra", {"zintra"},
                   options::CommandLine());
  for (const cli::CommandLine& c : cli::CommandLines()) {
    SCOPED_TRACE(c.command);
    ExpectCompletion(ZINTRA_SOURCE_DIR "/packaging/bash-completion/zintra-cli", "_zintra_cli",
                     {"zintra-cli", c.command}, *c.table);
  }
}

// The Windows programs use the same tables: what does not exist there is
// neither listed nor accepted, and the rest reads the same.
TEST(OptionTables, WindowsUsageLeavesOutWhatItHasNot) {
  const std::string linux = cmdline::Usage(cli::kRecordCommandLine, cmdline::kLinux);
  const std::string windows = cmdline::Usage(cli::kRecordCommandLine, cmdline::kWindows);
  EXPECT_NE(linux.find("--device PCM"), std::string::npos) << linux;
  EXPECT_EQ(windows.find("--device"), std::string::npos) << windows;
  EXPECT_EQ(windows.rfind("usage: zintra-cli record [--seconds S] [--tone HZ|none] "
                          "[--volume PERCENT]\n                         -o FILE.wav\n",
                          0),
            0u)
      << windows;
  // Both describe --seconds alike, units and all.
  const std::string seconds = "  --seconds S        length of the recording, as 10, 90s or 500m";
  EXPECT_NE(linux.find(seconds), std::string::npos) << linux;
  EXPECT_NE(windows.find(seconds), std::string::npos) << windows;
  EXPECT_NE(windows.find("The default wave devices are used"), std::string::npos) << windows;

  const std::string meter = options::Usage(cmdline::kWindows);
  // The meter's --device and --list-devices are winmm's on Windows.
  EXPECT_EQ(meter.find("--device PCM"), std::string::npos) << meter;
  EXPECT_NE(meter.find("--device DEVICE"), std::string::npos) << meter;
  EXPECT_EQ(meter.find("the mixer each uses"), std::string::npos) << meter;
  EXPECT_NE(meter.find("--list-devices "), std::string::npos) << meter;
  for (const char* linuxOnly : {"--mixer", "--sweep", "--dump-mixer", "--scpi"}) {
    SCOPED_TRACE(linuxOnly);
    EXPECT_EQ(meter.find(std::string(linuxOnly) + " "), std::string::npos);
    EXPECT_NE(options::Usage(cmdline::kLinux).find(std::string(linuxOnly) + " "),
              std::string::npos);
  }
}

}  // namespace
