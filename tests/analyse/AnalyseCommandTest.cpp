#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/BufferCycle.h"
#include "engine/Impedance.h"
#include "engine/ResultDisplay.h"
#include "tests/analyse/Rows.h"
#include "tests/engine/Synthetic.h"

namespace {

using analyse_rows::DividerRecording;
using analyse_rows::ExpectedRows;

// The status is the command's exit code, or -1 when there was no normal exit to take one from.
struct RunResult {
  int status = -1;
  std::string out, err;
};

// A file that can't be opened gives an empty string, not an error. Binary mode keeps the bytes as
// they are, which the FLAC cut below depends on.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Single quotes keep spaces and dollar signs from the shell. The text itself must not contain a
// single quote, which would end the quoting.
std::string Quote(const std::string& s) {
  return "'" + s + "'";
}

// A file of the running test. ctest runs the tests of this file side by side,
// and other checkouts may run the same tests at the same time in the same
// temporary directory: the test's name and the process id keep them apart.
std::string TestFile(const std::string& suffix) {
  // Needs a running test, because current_test_info() is null outside one. The same suffix gives
  // the same path throughout a test, so a file can be written and later named again by suffix
  // alone.
  return ::testing::TempDir() + "zintra-analyse-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
}

// Runs zintra-cli analyse with `args` (already quoted where needed).
RunResult Analyse(const std::string& args, const std::string& env = "LC_ALL=C") {
  const std::string out = TestFile(".out"), err = TestFile(".err");
  // The environment setting stands in front of the program, so it applies to that one run and
  // leaves the test process alone.
  const std::string cmd =
      env + " " + Quote(ZINTRA_CLI) + " analyse " + args + " >" + Quote(out) + " 2>" + Quote(err);
  RunResult r;
  const int raw = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code: an exit with 2 arrives as 512 on Linux
  // and has to be unpacked.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// A closing newline adds no empty line, so "a\nb\n" gives two lines and empty text gives none. The
// line counts in the tests rely on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// Writes `frames` interleaved 16-bit frames with libsndfile.
void WriteFile(const std::string& path, int format, int rate, int channels,
               const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // sf_write_short counts single samples, not frames, so a stereo block counts twice its frames. A
  // failed ASSERT here leaves only this helper; the calling test carries on.
  ASSERT_EQ(sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(samples.size()));
  // Closing completes the header and writes out what is buffered, so it has to happen before the
  // command opens the file.
  sf_close(f);
}

const char* kHeader =
    "block,peak_left,peak_right,best_line,rs_ohm,xs_ohm,rp_ohm,xp_ohm,c_farad,l_henry,caption";

class AnalyseCommand : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) { return TestFile("-" + name); }
};

TEST_F(AnalyseCommand, CsvMatchesTheEngineForWavAndFlac) {
  const auto samples = DividerRecording(synth::Capacitor(47e-9, 980, 5), 980, 3, 1000);
  const TCalibrationValues cal{};
  const auto expected = ExpectedRows(samples, 980, 'C', cal);
  ASSERT_EQ(expected.size(), 3u) << "the part block at the end is not analysed";

  // All three formats store 16-bit samples without loss, so one set of expected rows serves them
  // all. The file keeps the name rc.snd each time, so the format has to be found from the content.
  for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                     SF_FORMAT_AIFF | SF_FORMAT_PCM_16}) {
    SCOPED_TRACE(::testing::Message() << "libsndfile format 0x" << std::hex << format);
    const std::string file = Path("rc.snd");
    WriteFile(file, format, 44100, 2, samples);
    const RunResult r = Analyse(Quote(file) + " --format csv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], kHeader);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 1], expected[i]);
    EXPECT_NE(lines[1].find(",47.0 nF"), std::string::npos) << lines[1];
  }
}

// Blocks analysed side by side come out in block order with the same bits as
// the engine gives one block after another; text rows too, whatever the
// number of threads.
TEST_F(AnalyseCommand, AnyNumberOfJobsGivesTheRowsInBlockOrder) {
  std::vector<short> samples;
  // With resistors from 1000 to 23000 ohm, two rows that swap places can't go unnoticed. The 23
  // blocks don't divide evenly among 2 or 5 jobs, and are fewer than 64.
  for (int b = 0; b < 23; ++b) {  // a different resistor in every block
    const auto block = DividerRecording(synth::Resistor(1000.0 * (b + 1)), 980, 1, 0);
    samples.insert(samples.end(), block.begin(), block.end());
  }
  samples.resize(samples.size() + 2 * 5000);  // a part block of silence, not analysed
  const std::string file = Path("steps.wav");
  WriteFile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
  TCalibrationValues cal{};
  cal.OpenResistance = 1e12;
  const auto expected = ExpectedRows(samples, 980, 'R', cal);
  ASSERT_EQ(expected.size(), 23u);

  std::string text;
  // The empty entry leaves the option out and so covers the default number of jobs.
  for (const char* jobs : {"1", "2", "5", "64", ""}) {
    SCOPED_TRACE(::testing::Message() << "--jobs " << jobs);
    const std::string option = *jobs != 0 ? std::string(" --jobs ") + jobs : "";
    RunResult r = Analyse(Quote(file) + " --mode R --open-resistance 1e12 --format csv" + option);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines[0], kHeader);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(lines[i + 1], expected[i]);

    r = Analyse(Quote(file) + " --mode R --open-resistance 1e12" + option);
    ASSERT_EQ(r.status, 0) << r.err;
    // The text of the first run, with one job, becomes the reference for the later ones.
    if (text.empty()) text = r.out;
    EXPECT_EQ(r.out, text);
  }
  // Fixed columns before the first row is known: the header and every row
  // keep their caption column at the same place.
  const auto lines = Lines(text);
  ASSERT_EQ(lines.size(), 24u);
  // The header fixes the caption column. Every row must have two blanks just before it and a
  // character other than a blank right on it.
  const size_t captionAt = lines[0].find("caption");
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_NE(lines[i].find("kOhm", captionAt), std::string::npos);
    EXPECT_EQ(lines[i].substr(captionAt - 2, 2), "  ");
    EXPECT_NE(lines[i][captionAt], ' ');
  }
}

// A file that breaks off part way: the rows of the blocks read before the
// damage stay written, then one line on standard error and status 2.
TEST_F(AnalyseCommand, ReadErrorPartWayKeepsTheRowsBeforeIt) {
  const auto samples = DividerRecording(synth::Capacitor(47e-9, 980, 5), 980, 12, 0);
  const std::string whole = Path("whole.flac"), cut = Path("cut.flac");
  WriteFile(whole, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, samples);
  const std::string bytes = Slurp(whole);
  // The temporary stream closes at the end of this statement, so the cut file is complete on disk
  // before the command reads it.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  const auto expected = ExpectedRows(samples, 980, 'C', TCalibrationValues{});

  const RunResult r = Analyse(Quote(cut) + " --format csv --jobs 3");
  EXPECT_EQ(r.status, 2);
  const auto err = Lines(r.err);
  ASSERT_EQ(err.size(), 1u) << r.err;
  EXPECT_NE(err[0].find("cut.flac"), std::string::npos) << err[0];
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u) << "the blocks before the damage";
  // How many blocks survive depends on how the FLAC data is packed, so only bounds are checked: at
  // least the header and one row, and fewer than the 13 lines of an undamaged file.
  ASSERT_LT(lines.size(), expected.size() + 1);
  EXPECT_EQ(lines[0], kHeader);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i - 1]);
}

// Every thread reads its own batches of blocks from the file: wherever a
// recording breaks off (inside a block, at a block's or a batch's border, in
// a FLAC frame), the rows and the status are those of one reader from the
// start, whatever the number of threads.
TEST_F(AnalyseCommand, CutRecordingsGiveTheSameRowsOnAnyNumberOfThreads) {
  std::vector<short> samples;
  for (int b = 0; b < 40; ++b) {
    const auto block = DividerRecording(synth::Resistor(500.0 * (b + 1)), 980, 1, 0);
    samples.insert(samples.end(), block.begin(), block.end());
  }
  TCalibrationValues cal{};
  cal.OpenResistance = 1e12;
  const auto expected = ExpectedRows(samples, 980, 'R', cal);
  ASSERT_EQ(expected.size(), 40u);
  const std::string wav = Path("forty.wav"), flac = Path("forty.flac");
  WriteFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
  WriteFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, samples);
  const std::string wavBytes = Slurp(wav), flacBytes = Slurp(flac);
  constexpr size_t kHeaderBytes = 44, kBlock = 4 * 16384;

  struct Cut {
    std::string name;
    std::string bytes;
    size_t wholeBlocks;  // for a WAV file: the rows it must give
  };
  std::vector<Cut> cuts;
  for (const size_t blocks : {40u, 39u, 8u, 5u, 1u}) {
    cuts.push_back({"wav at block " + std::to_string(blocks),
                    wavBytes.substr(0, kHeaderBytes + blocks * kBlock), blocks});
    cuts.push_back({"wav inside block " + std::to_string(blocks),
                    wavBytes.substr(0, kHeaderBytes + blocks * kBlock + kBlock / 3), blocks});
  }
  for (const double part : {0.97, 0.6, 0.21}) {
    cuts.push_back({"flac at " + std::to_string(part),
                    flacBytes.substr(0, static_cast<size_t>(part * flacBytes.size())), 0});
  }
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::string file = Path(cut.wholeBlocks > 0 ? "cut.wav" : "cut.flac");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << cut.bytes;
    RunResult first;
    for (const char* jobs : {"1", "3", "8", "40"}) {
      SCOPED_TRACE(::testing::Message() << "--jobs " << jobs);
      const RunResult r =
          Analyse(Quote(file) + " --mode R --open-resistance 1e12 --format csv --jobs " + jobs);
      const auto lines = Lines(r.out);
      ASSERT_GE(lines.size(), 1u) << r.err;
      EXPECT_EQ(lines[0], kHeader);
      ASSERT_LE(lines.size(), expected.size() + 1);
      for (size_t i = 1; i < lines.size(); ++i) ASSERT_EQ(lines[i], expected[i - 1]);
      if (cut.wholeBlocks > 0) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines.size(), cut.wholeBlocks + 1);
      }
      if (*jobs == '1') {
        first = r;
      } else {
        EXPECT_EQ(r.out, first.out);
        EXPECT_EQ(r.status, first.status);
        EXPECT_EQ(r.err, first.err);
      }
    }
  }
}

TEST_F(AnalyseCommand, ModesFrequencyAndCalibrationValues) {
  const std::string file = Path("rl.wav");
  const auto samples = DividerRecording(synth::Inductor(10e-3, 11025, 10), 11025, 1, 0);
  WriteFile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);

  // Mode L defaults to the high test frequency.
  TCalibrationValues cal{0, 0, 20e-12, 0.1e-3};
  RunResult r = Analyse(Quote(file) +
                        " --mode L --format=csv --open-capacitance 20e-12 --short-inductance 1e-4");
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], ExpectedRows(samples, 11025, 'L', cal)[0]);
  EXPECT_NE(lines[1].find(",4096,"), std::string::npos) << "best line at 11025 Hz";

  // The same block read at 980 Hz in mode R with open-lead resistance.
  cal = {1e7, 1.5, 0, 0};
  r = Analyse(
      Quote(file) +
      " --mode R --frequency 980 --format csv --open-resistance 1e7 --short-resistance 1.5");
  ASSERT_EQ(r.status, 0) << r.err;
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], ExpectedRows(samples, 980, 'R', cal)[0]);

  // The values as electronics people write them: prefixes, units, resistor codes.
  const std::pair<std::string, TCalibrationValues> written[] = {
      {" --mode R --frequency 0.98kHz --open-resistance 10M --short-resistance 1R5",
       {10 * 1e6, 1.5, 0, 0}},
      {" --mode L --frequency 11k025 --open-capacitance 20pF --short-inductance 0.1mH",
       {0, 0, 20 * 1e-12, 0.1 * 1e-3}},
  };
  // A letter can stand in for the decimal point: 1R5 is 1.5 and 11k025 is 11025. The expected
  // values are products such as 20 * 1e-12, since a product may differ from the literal 20e-12 in
  // its last bit.
  for (const auto& [options, values] : written) {
    SCOPED_TRACE(options);
    r = Analyse(Quote(file) + " --format csv" + options);
    ASSERT_EQ(r.status, 0) << r.err;
    lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    const bool l = options.find("--mode L") != std::string::npos;
    EXPECT_EQ(lines[1], ExpectedRows(samples, l ? 11025 : 980, l ? 'L' : 'R', values)[0]);
  }

  // Text for a person: a header and one aligned row with the caption last.
  r = Analyse(Quote(file) + " --mode L");
  ASSERT_EQ(r.status, 0) << r.err;
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 5), "block");
  EXPECT_NE(lines[1].find("mH"), std::string::npos) << lines[1];
  // The header word and the number are compared by where they end: 9 characters after the start of
  // best_line and 4 after the start of 4096.
  EXPECT_EQ(lines[0].find("best_line") + 9, lines[1].find("4096") + 4) << "right-aligned columns";
}

TEST_F(AnalyseCommand, CaptionWithADecimalCommaIsQuoted) {
  // This only probes whether the locale is installed. The numeric locale goes back to C
  // afterwards, and the command gets the German one through its environment.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (run scripts/install-deps.sh)";
  }
  std::setlocale(LC_NUMERIC, "C");
  const std::string file = Path("r.wav");
  WriteFile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
            DividerRecording(synth::Resistor(4700), 980, 1, 0));
  const RunResult r =
      Analyse(Quote(file) + " --mode R --open-resistance 1e12 --format csv", "LC_ALL=de_DE.UTF-8");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(",\"4,70 kOhm\""), std::string::npos) << lines[1];
  const std::string numbers = lines[1].substr(0, lines[1].find('"'));
  // Ten separators stand before the quoted caption, one after each of the ten number columns. A
  // decimal comma in any number would raise the count.
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), ','), 10)
      << "the numbers keep their points: " << numbers;
}

TEST_F(AnalyseCommand, UnusableInputGivesOneLineAndStatusTwo) {
  const auto stereo = DividerRecording(synth::Resistor(1000), 980, 1, 0);
  // A stereo block's samples taken as mono make 32768 frames, long enough for two blocks, so the
  // channel count is what gets the file refused.
  std::vector<short> mono(stereo.begin(), stereo.begin() + synth::kFrames * 2);
  WriteFile(Path("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, mono);
  WriteFile(Path("48k.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, stereo);
  // One frame less than the 16384 of a block, the largest recording that still holds no whole
  // block.
  WriteFile(Path("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
            std::vector<short>(stereo.begin(), stereo.begin() + 2 * (synth::kFrames - 1)));
  WriteFile(Path("24bit.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, stereo);
  std::ofstream(Path("text.wav")) << "not a recording\n";
  // A FLAC stream cut after its metadata: the header promises two blocks of
  // frames, the file holds none.
  WriteFile(Path("cut.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
            DividerRecording(synth::Resistor(1000), 980, 2, 0));
  {
    std::ifstream in(Path("cut.flac"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    // Metadata blocks follow the 4-byte marker. Each has a 4-byte header: the top bit of the first
    // byte marks the last block, and the other three bytes give the length, high byte first. A
    // first block of 34 bytes moves the position from 4 to 42.
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= bytes.size();) {
      // A plain char may be signed, and a byte from 0x80 up would then turn negative and spoil the
      // length.
      const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
      last = (b(at) & 0x80) != 0;
      at += 4 + (size_t{b(at + 1)} << 16 | size_t{b(at + 2)} << 8 | b(at + 3));
    }
    ASSERT_LT(at, bytes.size());
    std::ofstream(Path("cut.flac"), std::ios::binary | std::ios::trunc) << bytes.substr(0, at);
  }
  // This file is itself too short, yet the cases that add a bad option expect the one line to name
  // the option, so options have to be judged before the recording's length.
  const std::string good = Quote(Path("short.wav"));

  // The second member is a piece of text the error line must contain. The 22.1k case lies just
  // above 22050 Hz, half the sample rate; 4k7F and 3uF carry a unit that doesn't fit the quantity.
  const std::pair<std::string, const char*> cases[] = {
      {Quote(Path("missing.wav")), "missing.wav"},
      {Quote(Path("text.wav")), "text.wav"},
      {Quote(Path("mono.wav")), "channel"},
      {Quote(Path("48k.wav")), "48000 Hz"},
      {Quote(Path("short.wav")), "16383 frames"},
      {Quote(Path("24bit.wav")), "16-bit"},
      {Quote(Path("cut.flac")), "no whole block"},
      {"", "no FILE"},
      {good + " " + good, "more than one FILE"},
      {good + " --mode X", "--mode"},
      {good + " --frequency 0", "--frequency"},
      {good + " --frequency 30000", "--frequency"},
      {good + " --frequency abc", "--frequency"},
      {good + " --open-capacitance 1,5", "--open-capacitance"},
      {good + " --short-resistance 4k7F", "--short-resistance"},
      {good + " --short-inductance 3uF", "--short-inductance"},
      {good + " --frequency 1kF", "--frequency"},
      {good + " --frequency 22.1k", "--frequency"},
      {good + " --short-inductance", "needs a value"},
      {good + " --format xml", "--format"},
      {good + " --loud", "--loud"},
      {good + " --jobs 0", "--jobs"},
      {good + " --jobs 2x", "--jobs"},
      {good + " --jobs 100000", "--jobs"},
  };
  for (const auto& [args, mention] : cases) {
    SCOPED_TRACE(args);
    const RunResult r = Analyse(args);
    EXPECT_EQ(r.status, 2);
    // Not even the CSV or text header may appear when the input is refused.
    EXPECT_EQ(r.out, "");
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find(mention), std::string::npos) << lines[0];
  }
}

TEST_F(AnalyseCommand, HelpDescribesTheCommand) {
  const RunResult r = Analyse("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--open-capacitance"), std::string::npos);
  EXPECT_NE(r.out.find("block,peak_left,peak_right,best_line,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rs_ohm,xs_ohm,rp_ohm,xp_ohm,c_farad,l_henry,caption"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "");
}

// A meter's folder instead of four numbers: the same rows as with the values
// typed in, and the precision reading in five more columns.
TEST_F(AnalyseCommand, CalibrationFolderGivesItsValuesAndThePreciseColumns) {
  const auto samples = DividerRecording(synth::Resistor(4700), 980, 2, 0);
  const std::string file = Path("r.wav");
  WriteFile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, samples);
  const std::string dir = Path("meter");
  // Clears what an earlier process with the same id may have left, so only the two files written
  // here are read.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The four lines hold open resistance, short resistance, open capacitance and short inductance,
  // the same values as the options typed in below.
  std::ofstream(dir + "/Zintra.cal") << "1e12\r\n0.05\r\n2e-11\r\n3e-07\r\n";
  // The ratio is relative to the reference: 5e-06 * 10000 gives 0.05 ohm, in line with the short
  // resistance in the other file.
  std::ofstream(dir + "/Zintra-precision.cal")
      << "reference_ohm 10000\nshort_ratio_low 5e-06 0\n";  // a short of 0.05 ohm

  const RunResult byHand = Analyse(Quote(file) +
                                   " --mode R --format csv --open-resistance 1e12 "
                                   "--short-resistance 0.05 --open-capacitance 2e-11 "
                                   "--short-inductance 3e-07");
  const RunResult r = Analyse(Quote(file) + " --mode R --format csv --calibration " + Quote(dir));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = Lines(r.out);
  const auto expected = Lines(byHand.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], std::string(kHeader) + ",zx_re,zx_im,precise_value,precise_unit,model");
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    // Searching from position 0 backwards can only match at the start, so the row must begin with
    // the whole row of the run with typed values, followed by a comma.
    ASSERT_EQ(lines[i].rfind(expected[i] + ",", 0), 0u) << lines[i];
    // In header order: 0 and 1 are zx_re and zx_im, 2 is the precise value, 3 its unit and 4 the
    // model.
    std::vector<std::string> extra;
    std::stringstream tail(lines[i].substr(expected[i].size() + 1));
    for (std::string f; std::getline(tail, f, ',');) extra.push_back(f);
    ASSERT_EQ(extra.size(), 5u) << lines[i];
    // The divider's 4700 ohm less the short's 0.05 (noise of 2 LSB aside).
    EXPECT_NEAR(std::stod(extra[2]), 4700 - 0.05, 0.5);
    EXPECT_NEAR(std::stod(extra[0]), 4700 - 0.05, 0.5);
    EXPECT_EQ(extra[3], "ohm");
    EXPECT_EQ(extra[4], "parallel");
  }

  // What cannot be used is one line and status 2, with nothing on standard output.
  const std::string bad = Path("badcal");
  // This folder holds only an unreadable precision file, and the next one stays empty, so the two
  // refusals can be told apart by their text.
  std::filesystem::create_directories(bad);
  std::ofstream(bad + "/Zintra-precision.cal") << "reference_ohm zero\n";
  const std::string empty = Path("emptycal");
  std::filesystem::create_directories(empty);
  const std::pair<std::string, const char*> cases[] = {
      {" --calibration " + Quote(Path("nowhere")), "is not a folder"},
      {" --calibration " + Quote(bad), "Zintra-precision.cal"},
      {" --calibration " + Quote(empty), "no calibration file"},
      {" --calibration " + Quote(dir) + " --short-resistance 1", "exclude each other"},
      {" --model series", "--model needs --calibration"},
      {" --calibration " + Quote(dir) + " --model sideways", "--model"},
  };
  for (const auto& [args, mention] : cases) {
    const RunResult e = Analyse(Quote(file) + args);
    EXPECT_EQ(e.status, 2) << args;
    EXPECT_EQ(e.out, "") << args;
    const auto errLines = Lines(e.err);
    ASSERT_EQ(errLines.size(), 1u) << args << ": " << e.err;
    EXPECT_NE(errLines[0].find(mention), std::string::npos) << errLines[0];
  }
}

}  // namespace

// The readings themselves, bit for bit, are those of every earlier build:
// rows kept from a build before the transform, the noise and the analysis
// threads were rewritten. A change in the arithmetic (an operation reordered,
// a fused multiply-add, another sine or cosine) shows here as a changed last
// digit, where the tests above, which use the engine's own functions on both
// sides, cannot see it.
TEST_F(AnalyseCommand, ReadingsAreThoseEarlierBuildsGave) {
  struct Case {
    const char* name;
    std::complex<double> z;
    double frequency;
    const char* options;
  };
  const Case cases[] = {
      {"c47n", synth::Capacitor(47e-9, 980, 5), 980, "--mode C"},
      {"r4k7", synth::Resistor(4700), 980, "--mode R --open-resistance 1e7 --short-resistance 0.2"},
      {"l10m", synth::Inductor(10e-3, 11025, 10), 11025,
       "--mode L --frequency 11025 --open-capacitance 2e-11 --short-inductance 1e-6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string(c.name) + ".wav");
    WriteFile(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2,
              DividerRecording(c.z, c.frequency, 3, 0));
    const RunResult r = Analyse(Quote(file) + " --format csv " + c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Slurp(std::string(ZINTRA_GOLDEN_DIR) + "/" + c.name + ".csv"));
  }
}
