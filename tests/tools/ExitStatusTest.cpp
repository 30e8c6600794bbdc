// The one table of exit statuses against what the manual and the man pages
// say: the manual's section is the table itself (a failure prints it, to be
// pasted in), and each man page lists the statuses its program ends with.

#include "cmdline/ExitStatus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// The manual's table, made from the code's.
std::string ManualTable() {
  std::string out = "| Status | zintra | zintra-cli |\n|---|---|---|\n";
  for (const exitstatus::Row& r : exitstatus::kRows) {
    const auto cell = [](const char* text) { return *text != '\0' ? text : "\u2014"; };
    out += std::string("| ") + r.status + " | " + cell(r.zintra) + " | " + cell(r.cli) + " |\n";
  }
  return out;
}

TEST(ExitStatus, TheManualHasOneSectionAndItIsTheCodesTable) {
  const std::vector<std::string> manual = Lines(Slurp(ZINTRA_SOURCE_DIR "/docs/manual.md"));
  ASSERT_FALSE(manual.empty());
  const std::regex heading("#+ +Exit status *", std::regex::icase);
  std::vector<size_t> sections;
  for (size_t i = 0; i < manual.size(); ++i) {
    if (std::regex_match(manual[i], heading)) sections.push_back(i);
  }
  ASSERT_EQ(sections.size(), 1u) << "the manual describes the exit statuses once";
  // The table: the lines starting with '|' after the heading, up to the first other line
  // after it.
  std::string table;
  size_t i = sections[0] + 1;
  while (i < manual.size() && manual[i].rfind('|', 0) != 0) ++i;
  for (; i < manual.size() && manual[i].rfind('|', 0) == 0; ++i) table += manual[i] + "\n";
  EXPECT_EQ(table, ManualTable()) << "docs/manual.md's exit statuses, from cmdline/ExitStatus.h:\n"
                                  << ManualTable();
}

// The statuses of a man page's EXIT STATUS section: ".TP" then ".B STATUS".
std::vector<std::string> ManPageStatuses(const std::string& page) {
  const std::vector<std::string> lines = Lines(Slurp(page));
  std::vector<std::string> statuses;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) inSection = lines[i] == ".SH EXIT STATUS";
    if (inSection && lines[i] == ".TP" && i + 1 < lines.size() &&
        lines[i + 1].rfind(".B ", 0) == 0) {
      statuses.push_back(lines[i + 1].substr(3));
    }
  }
  return statuses;
}

TEST(ExitStatus, EachManPageListsTheStatusesOfItsProgram) {
  std::vector<std::string> zintra, cli;
  for (const exitstatus::Row& r : exitstatus::kRows) {
    if (*r.zintra != '\0') zintra.push_back(r.status);
    if (*r.cli != '\0') cli.push_back(r.status);
  }
  EXPECT_EQ(ManPageStatuses(ZINTRA_SOURCE_DIR "/docs/man/zintra.1"), zintra);
  EXPECT_EQ(ManPageStatuses(ZINTRA_SOURCE_DIR "/docs/man/zintra-cli.1"), cli);
}

TEST(ExitStatus, TheConstantsAreTheTablesRows) {
  const int constants[] = {exitstatus::kOk,          exitstatus::kNegative,
                           exitstatus::kUsage,       exitstatus::kWaitRanOut,
                           exitstatus::kNoSoundcard, exitstatus::kCalibrationNotSaved};
  for (const int c : constants) {
    SCOPED_TRACE(c);
    EXPECT_STREQ(exitstatus::kRows[c].status, std::to_string(c).c_str());
  }
}

}  // namespace
