// zintra-cli speaker, run as the built executable on curves of drivers the
// fit does not model (tests/engine/RealDriver.h), written as other programs
// write them.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CurveFile.h"
#include "tests/TempDir.h"
#include "tests/engine/RealDriver.h"

namespace {

namespace fs = std::filesystem;

// What one run of the program leaves behind. The status starts at -1, which is none of the
// statuses 0, 1 and 2 the tests expect, so a run that did not end by an exit cannot pass for one
// that did.
struct RunResult {
  int status = -1;
  std::string out, err;
};

// Reads in binary mode, so the bytes arrive as written. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A newline at the very end adds no empty line, so the size of the result is the number of lines
// printed, which the row counts below rely on.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SpeakerCommand : public ::testing::Test {
 protected:
  // Each test gets a folder of its own with the three curves in it. One CurveOptions is reused for
  // all three, so the noise and the bad points set for the first stay on for the others, while the
  // added mass and the seed change.
  void SetUp() override {
    dir_ = MakeTempDir("zintra-speaker-");
    ASSERT_FALSE(dir_.empty());
    // Free air and two added masses, half the moving mass and all of it; noisy,
    // with two bad points; as ZMA, as comma-separated text with a header row
    // and CRLF, and as ZMA again.
    testdriver::CurveOptions o;
    o.noise = 0.003;
    o.badPoints = true;
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
    // is complete before the program reads it.
    std::ofstream(dir_ / "free.zma") << curvefile::FormatZma(testdriver::Curve(woofer_, o), {"x"});
    // The tests give these masses to the program as 13 and 26 grams, so they hold only for a
    // driver whose mms is 0.026 kg. Choosing another driver means changing those arguments too.
    o.addedKg = 0.5 * woofer_.mms;
    o.seed = 5;
    std::string csv = "Freq (Hz),Impedance (Ohm),Phase (deg)\r\n";
    for (const auto& p : testdriver::Curve(woofer_, o)) {
      // std::arg gives radians, and the header row promises degrees, hence the factor 180 / pi.
      csv += curvefile::ShortestNumber(p.hz) + "," + curvefile::ShortestNumber(std::abs(p.z)) +
             "," + curvefile::ShortestNumber(std::arg(p.z) * 180 / std::numbers::pi) + "\r\n";
    }
    std::ofstream(dir_ / "half.csv") << csv;
    o.addedKg = woofer_.mms;
    o.seed = 6;
    std::ofstream(dir_ / "full.zma") << curvefile::FormatZma(testdriver::Curve(woofer_, o), {});
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Goes through the shell and changes into the folder first, so curves are named without a path
  // and the messages compared below hold the bare names. Each argument stands in single quotes; it
  // may contain spaces but no single quote.
  RunResult Run(const std::vector<std::string>& args) {
    std::string command = "cd '" + dir_.string() + "' && '" ZINTRA_CLI_PATH "'";
    for (const std::string& a : args) command += " '" + a + "'";
    // The redirection follows the cd, so both files land in the test's folder. They are
    // overwritten by the next run, which is why their contents are copied into the result.
    command += " > out.txt 2> err.txt";
    RunResult r;
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code; the code has to be taken out of it
    // before it can be compared with 1 or 2.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir_ / "out.txt");
    r.err = Slurp(dir_ / "err.txt");
    return r;
  }

  // name = value lines.
  static std::map<std::string, std::string> Values(const std::string& text) {
    std::map<std::string, std::string> values;
    for (const std::string& line : Lines(text)) {
      // Splits at the first " = ", so a value may contain another one. A line without it fails the
      // test but is skipped, and the rest is still read.
      const size_t eq = line.find(" = ");
      EXPECT_NE(eq, std::string::npos) << line;
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
    }
    return values;
  }

  // The true parameters behind the curves; the fitted ones are compared with these.
  const testdriver::RealDriver woofer_ = testdriver::Drivers()[0];
  fs::path dir_;
};

// Relative deviation: 98 for a wanted 100 gives 0.02. The wanted value must not be zero, and text
// that is no number makes std::stod throw, which fails the test.
double Error(const std::string& got, double want) {
  return std::fabs(std::stod(got) / want - 1.0);
}

TEST_F(SpeakerCommand, ADriverFromItsCurvesWithTwoMasses) {
  // Mixes both ways to write the option on purpose. Each --added-mass takes a mass and then a
  // curve, so free.zma is the one operand left as the free-air curve.
  const std::vector<std::string> args = {"speaker",  "free.zma", "--added-mass",
                                         "13",       "half.csv", "--added-mass=26",
                                         "full.zma", "--sd",     "220"};
  const RunResult text = Run(args);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.err, "");
  const auto v = Values(text.out);
  EXPECT_EQ(v.at("model"), "lossy");
  EXPECT_LT(Error(v.at("re_ohm"), woofer_.re), 0.01);
  EXPECT_LT(Error(v.at("fs_hz"), woofer_.Fs()), 0.01);
  EXPECT_LT(Error(v.at("qms"), woofer_.Qms()), 0.03);
  EXPECT_LT(Error(v.at("qes"), woofer_.Qes()), 0.03);
  EXPECT_LT(Error(v.at("mms_kg"), woofer_.mms), 0.02);
  EXPECT_LT(Error(v.at("bl_tm"), woofer_.bl), 0.02);
  EXPECT_LT(Error(v.at("mass1_fs_hz"), woofer_.Fs(0.5 * woofer_.mms)), 0.01);
  EXPECT_LT(std::stod(v.at("fit_rms_relative")), 0.02);
  // Grams become kilograms, and below, 220 square centimetres become 0.022 square metres.
  EXPECT_EQ(v.at("mass1_kg"), "0.013");
  EXPECT_EQ(v.at("sd_m2"), "0.022");
  EXPECT_GT(std::stod(v.at("vas_m3")), 0.0);
  EXPECT_GT(std::stod(v.at("spl_1w_1m_db")), 80.0);
  // The two bad points of the free-air curve are the ones left out (the
  // text shows six digits).
  const auto points = testdriver::Curve(woofer_, {});
  // Points 100 and 150 are the bad ones. The number goes through the text form the curve file
  // holds, and the stream then shortens it to six digits as the program's text does.
  std::ostringstream bad;
  bad << std::stod(curvefile::ShortestNumber(points[100].hz)) << ' '
      << std::stod(curvefile::ShortestNumber(points[150].hz));
  EXPECT_EQ(v.at("dropped_hz"), bad.str());

  // The same names in CSV and JSON, the numbers in all their digits.
  std::vector<std::string> withFormat = args;
  withFormat.insert(withFormat.end(), {"--format", "csv"});
  const RunResult csv = Run(withFormat);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = Lines(csv.out);
  // One row more than the text has values: the header.
  ASSERT_EQ(rows.size(), v.size() + 1);
  EXPECT_EQ(rows[0], "name,value");
  std::map<std::string, std::string> full;
  for (size_t i = 1; i < rows.size(); ++i) {
    const size_t comma = rows[i].find(',');
    ASSERT_NE(comma, std::string::npos) << rows[i];
    full[rows[i].substr(0, comma)] = rows[i].substr(comma + 1);
    EXPECT_EQ(v.count(rows[i].substr(0, comma)), 1u) << rows[i];
  }
  // Rounding to six significant digits is off by at most 5e-6 of the value, so 1e-5 allows for it
  // and little more.
  EXPECT_NEAR(std::stod(full.at("fs_hz")), std::stod(v.at("fs_hz")), 1e-5 * woofer_.Fs());
  EXPECT_GT(full.at("fs_hz").size(), v.at("fs_hz").size());

  // Replaces "csv", which was appended last.
  withFormat.back() = "json";
  const RunResult json = Run(withFormat);
  ASSERT_EQ(json.status, 0) << json.err;
  const std::vector<std::string> lines = Lines(json.out);
  // One line for each value and one for each brace.
  ASSERT_EQ(lines.size(), v.size() + 2);
  EXPECT_EQ(lines.front(), "{");
  EXPECT_EQ(lines.back(), "}");
  EXPECT_EQ(lines[1], "  \"model\": \"lossy\",");
  EXPECT_NE(json.out.find("\n  \"fs_hz\": " + full.at("fs_hz") + ",\n"), std::string::npos);
  // CSV holds the two frequencies with a space between them, JSON holds them as an array.
  // Replacing the first space is enough for two values.
  EXPECT_NE(
      json.out.find(
          "\n  \"dropped_hz\": [" +
          std::string(full.at("dropped_hz")).replace(full.at("dropped_hz").find(' '), 1, ", ") +
          "],\n"),
      std::string::npos)
      << json.out;
}

TEST_F(SpeakerCommand, APoorFitIsSaidAndEndsWithStatus1) {
  // A poor fit still prints its values; the status and the warning, given both among the values
  // and on standard error, tell it apart from a good one.
  const RunResult r = Run({"speaker", "free.zma", "--model", "lumped"});
  EXPECT_EQ(r.status, 1) << r.err;
  const auto v = Values(r.out);
  EXPECT_EQ(v.at("model"), "lumped");
  EXPECT_EQ(v.at("warning").rfind("the model fits poorly: rms residual ", 0), 0u);
  EXPECT_EQ(r.err, "zintra-cli speaker: free.zma: " + v.at("warning") + "\n");
  // A range given is the range fitted.
  const RunResult ranged = Run({"speaker", "free.zma", "--range", "15", "400"});
  ASSERT_EQ(ranged.status, 0) << ranged.err;
  const auto w = Values(ranged.out);
  EXPECT_GE(std::stod(w.at("fit_from_hz")), 15.0);
  EXPECT_LE(std::stod(w.at("fit_to_hz")), 400.0);
  // Without this a fit over a much narrower range would pass the two bounds above.
  EXPECT_GT(std::stod(w.at("fit_to_hz")), 350.0);
}

TEST_F(SpeakerCommand, BadUsageAndBadCurvesAreOneLineAndStatus2) {
  // The comment line counts: the row with two numbers is the third line, as the message expected
  // below says.
  std::ofstream(dir_ / "broken.zma") << "* x\n10 6 3\n20 6\n";
  std::string resistor;
  // Eight ohms with no phase at every frequency, so there is no peak to take for a resonance.
  for (const double f : {10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0}) {
    resistor += curvefile::ShortestNumber(f) + " 8 0\n";
  }
  std::ofstream(dir_ / "resistor.zma") << resistor;
  // The error is the beginning of the message after the command's prefix, so a case may leave out
  // its end.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no curve FILE given"},
      {{"free.zma", "full.zma"}, "one free-air curve FILE, not 2"},
      {{"free.zma", "--added-mass", "13"}, "--added-mass needs the mass and its curve"},
      {{"free.zma", "--added-mass", "13", "--sd", "220", "half.csv"},
       "--added-mass needs the mass and its curve"},
      {{"free.zma", "--added-mass", "-5", "half.csv"}, "--added-mass needs a positive number"},
      {{"free.zma", "--added-mass"}, "--added-mass needs GRAMS FILE2"},
      {{"free.zma", "--range", "100"}, "--range needs two frequencies: --range FROM TO"},
      {{"free.zma", "--range", "500", "100"}, "--range needs two frequencies in Hz, the lower"},
      {{"free.zma", "--model", "exact"}, "--model is lumped or lossy, not 'exact'"},
      {{"free.zma", "--format", "xml"}, "--format is text, csv or json, not 'xml'"},
      {{"free.zma", "--sd", "0"}, "--sd needs the cone's area as a positive number"},
      {{"free.zma", "--colour"}, "unknown option --colour"},
      {{"missing.zma"}, "cannot read missing.zma"},
      {{"broken.zma"}, "broken.zma: line 3: expected three numbers"},
      {{"resistor.zma"}, "resistor.zma: no resonance within the sweep"},
      {{"full.zma", "--added-mass", "10", "free.zma"}, "the resonance does not fall"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"speaker"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("zintra-cli speaker: " + c.error, 0), 0u) << r.err;
    // The first newline is the last character. On empty text both sides would be npos and agree,
    // so it is the check of the beginning above that demands a message.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // one line
  }
  const RunResult help = Run({"speaker", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: zintra-cli speaker FILE [--added-mass GRAMS FILE2]...", 0), 0u);
}

}  // namespace
