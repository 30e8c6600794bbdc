// zintra-cli tone and note, run as the built executable.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tonegen/ToneGen.h"

// POSIX leaves this declaration to the program. Run hands it to posix_spawn so the child gets the
// test's own environment.
extern char** environ;

namespace {

// The status stays -1 when the program could not be started or was ended by a signal, which none
// of the tests accept.
struct RunResult {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a comparison of contents means little
// unless the status was checked too.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// lstat does not follow links, so a link left behind counts as existing even if it points nowhere.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs the program and keeps its output in files under the temporary folder. The process id in
// their names keeps test processes running side by side apart, but tests within one process share
// the names, so each test cleans up before and after itself.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string base = ::testing::TempDir() + "zintra-cli-" + std::to_string(::getpid());
    wav_ = base + ".wav";
    other_ = base + "-2.wav";
    out_ = base + ".out";
    err_ = base + ".err";
    Clean();
  }
  void TearDown() override { Clean(); }
  void Clean() {
    // Most tests create just some of these. Removing one that is not there merely returns an
    // error, which is ignored.
    for (const std::string& p : {wav_, other_, out_, err_}) std::remove(p.c_str());
  }

  // Starts the program directly, without a shell, so arguments such as ">A", "<<<<<<<<<<A", " a "
  // and the empty string arrive exactly as written.
  RunResult Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZINTRA_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into the strings of argv, so argv must not be changed from here until the
    // program has been started.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child as descriptor 1, and below as 2. O_TRUNC matters because a test runs the
    // program several times: a shorter output would otherwise keep the tail of the one before.
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    RunResult r;
    // Returns the error number itself, zero for success, and does not report through errno.
    const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      // The ASSERT macros return without a value and cannot be used in a function that returns
      // one, so the failure is recorded and the result goes back with status -1.
      ADD_FAILURE() << "cannot start " << cargv[0];
      return r;
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A program that aborts ends by a signal and gives -1, so it cannot be mistaken for an orderly
    // refusal with status 2.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = Slurp(out_);
    r.err = Slurp(err_);
    return r;
  }

  std::string wav_, other_, out_, err_;
};

// The generator's buffer holds the complete WAV file, header included, so it can be compared with
// the written file byte for byte.
std::string ImageOf(const TToneGen& t) {
  return {reinterpret_cast<const char*>(t.GetDataBuffer()), static_cast<size_t>(t.ImageSize())};
}

}  // namespace

TEST_F(CliTest, MainWindowToneIsWrittenWhole) {
  const RunResult r = Run({"tone", "--frequency", "500", "--duration", "1000", "--attack", "0",
                           "--hold", "100", "--decay", "0", "--release", "0", "-o", wav_});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = Slurp(wav_);
  // 76 bytes more than the 192000 the header is built with: the 44 of the header compared below
  // and 32 others.
  ASSERT_EQ(file.size(), 192076u);
  const auto header = TToneGen::BuildWaveHeader(false, tg16Bit, tgHiQ, 192000);
  EXPECT_EQ(file.substr(0, 44), std::string(header.begin(), header.end()));

  // The options given above have to amount to the settings of MainWindow(); if that preset
  // changes, they must change with it.
  TToneGen t(TToneGenSettings::MainWindow());
  ASSERT_TRUE(t.Prepare());
  EXPECT_EQ(file, ImageOf(t));
}

TEST_F(CliTest, OptionsApplyInTheDocumentedOrderWhereverTheyStand) {
  // The note is applied after --frequency, and the AM note after the note: the
  // level's multiplier is taken against the note's frequency.
  const RunResult a =
      Run({"tone", "--am-note", "2:E", "--note", "C", "--frequency", "1000", "--am",
           "2:30:1.5:triangle", "--quality", "lo", "--stereo", "--adsr", "-o", wav_});
  // The same options in another order, with "=" between name and value, written to a second file
  // so both can be compared.
  const RunResult b =
      Run({"tone", "-o", other_, "--adsr", "--stereo", "--quality=lo", "--frequency=1000",
           "--am=2:30:1.5:triangle", "--note=C", "--am-note=2:E"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const std::string fa = Slurp(wav_);
  EXPECT_EQ(fa, Slurp(other_));

  // Makes the same tone by direct calls, whose order counts: 1000 Hz is set first, SetNote
  // replaces it with 523 Hz, and SetAMNote then works from that. PrepareADSR stands for --adsr,
  // where other tests call Prepare.
  TToneGen t;
  t.SetQuality(tgLoQ);
  t.SetStereo(true);
  t.SetFrequency(1000);
  t.SetAMParameter(tgAMLevel2, 30, 1.5f, tgTriangle);
  ASSERT_EQ(t.SetNote("C"), 523);
  ASSERT_GT(t.SetAMNote(tgAMLevel2, "E"), 0.0f);
  ASSERT_TRUE(t.PrepareADSR());
  EXPECT_EQ(fa, ImageOf(t));
}

TEST_F(CliTest, PropertyValuesPassTheSettersClamps) {
  const RunResult r = Run({"tone", "--frequency", "99999", "--duration", "3", "--waveform",
                           "square", "--resolution", "8", "--sustain", "-7", "-o", wav_});
  ASSERT_EQ(r.status, 0) << r.err;
  // The clamps are said, one line each.
  EXPECT_EQ(
      r.err,
      "zintra-cli tone: warning: --frequency: the generator plays 20 to 20000 Hz; 20000 Hz is "
      "used\n"
      "zintra-cli tone: warning: --duration: the generator makes 10 to 32767 ms; 10 ms is used\n");
  // Holds the clamped values, 20000 for 99999 and 10 for 3. No sustain is set here: -7 must give
  // the same file as leaving it out, and it brings no warning.
  TToneGen t;
  t.SetFrequency(20000);
  t.SetDuration(10);
  t.SetWaveform(tgSquare);
  t.SetResolution(tg8Bit);
  ASSERT_TRUE(t.Prepare());
  EXPECT_EQ(Slurp(wav_), ImageOf(t));

  struct Said {
    std::vector<std::string> args;
    const char* warning;  // null: none
  };
  // Pairs around the limits: 20000 Hz and 32767 ms are themselves allowed and say nothing, while
  // 19 Hz and 9 ms lie one below the range and are raised to its lower end.
  const Said said[] = {
      {{"--frequency", "50000"}, "20000 Hz is used"},
      {{"--frequency", "19"}, "20 Hz is used"},
      {{"--frequency", "20000"}, nullptr},
      {{"--duration", "100000"}, "32767 ms is used"},
      {{"--duration", "32767"}, nullptr},
      {{"--duration", "9"}, "10 ms is used"},
  };
  for (const Said& c : said) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"tone"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", wav_});
    const RunResult w = Run(args);
    EXPECT_EQ(w.status, 0) << w.err;
    if (c.warning == nullptr) {
      EXPECT_EQ(w.err, "");
    } else {
      EXPECT_NE(w.err.find(c.warning), std::string::npos) << w.err;
      // The warning is a single line: the first newline is the last character.
      EXPECT_EQ(w.err.find('\n'), w.err.size() - 1) << w.err;
    }
  }

  // Each --am goes to its own level; --no-multiplier makes the value a frequency in Hz.
  const RunResult m = Run({"tone", "--am", "1:40:0.733kHz:noise", "--am", "8:20:100.9:sawtooth",
                           "--no-multiplier", "-o", wav_});
  ASSERT_EQ(m.status, 0) << m.err;
  TToneGen u;
  // Called before the levels are set, although --no-multiplier comes after both --am options on
  // the command line.
  u.SetAMUseMultiplier(false);
  // 0.733kHz is read with its prefix and arrives as 733.
  u.SetAMParameter(tgAMLevel1, 40, 733.0f, tgNoise);
  u.SetAMParameter(tgAMLevel8, 20, 100.9f, tgSawtooth);
  ASSERT_TRUE(u.Prepare());
  EXPECT_EQ(Slurp(wav_), ImageOf(u));
}

TEST_F(CliTest, FrequencyAndDurationReadPrefixesAndUnits) {
  // Four ways to write 2500 Hz. In "2k5" the prefix stands where the decimal point would, and "2.5
  // kHz" is one argument with a space in it.
  for (const char* written : {"2k5", "2.5k", "2500Hz", "2.5 kHz"}) {
    SCOPED_TRACE(written);
    const RunResult r = Run({"tone", "--frequency", written, "-o", wav_});
    ASSERT_EQ(r.status, 0) << r.err;
    TToneGen t;
    t.SetFrequency(2500);
    ASSERT_TRUE(t.Prepare());
    EXPECT_EQ(Slurp(wav_), ImageOf(t));
  }
  // A number without a unit is taken as milliseconds.
  for (const char* written : {"250", "250ms", "0.25s", "0.25 s"}) {
    SCOPED_TRACE(written);
    const RunResult r = Run({"tone", "--duration", written, "-o", wav_});
    ASSERT_EQ(r.status, 0) << r.err;
    TToneGen t;
    t.SetDuration(250);
    ASSERT_TRUE(t.Prepare());
    EXPECT_EQ(Slurp(wav_), ImageOf(t));
  }
}

TEST_F(CliTest, BadUsageIsOneLineAndWritesNothing) {
  // Among these are values that are readable but not whole in the generator's units: 1.0005k is
  // 1000.5 Hz and 1.2345s is 1234.5 ms. They are refused, not rounded. The AM levels run from 1 to
  // 8, so 0 and 9 are tried.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--frequency", "abc"},
      {"--frequency", "12.5"},
      {"--frequency", "1.0005k"},
      {"--frequency", "1kF"},
      {"--duration", "0.5m"},
      {"--duration", "1.2345s"},
      {"--duration", ""},
      {"--waveform", "sinus"},
      {"--resolution", "12"},
      {"--quality", "mid"},
      {"--stereo=yes"},
      {"--am", "0:10:1:sine"},
      {"--am", "9:10:1:sine"},
      {"--am", "1:10:x:sine"},
      {"--am", "1:10:nan:sine"},
      {"--am", "1:ten:1:sine"},
      {"--am", "1:10:1"},
      {"--am", "1:10:1:sine:extra"},
      {"--am-note", "9:A"},
      {"--am-note", "A"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> full = {"tone"};
    full.insert(full.end(), args.begin(), args.end());
    // A valid output is given each time, so the refusal can come only from the option under test,
    // and a file that appears shows that the tone was made regardless.
    full.insert(full.end(), {"-o", wav_});
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const RunResult r = Run(full);
    EXPECT_EQ(r.status, 2);
    // Needed before the next check: on empty text find gives npos and size() - 1 wraps round to
    // the same value, so no message at all would pass as one line.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    EXPECT_FALSE(Exists(wav_));
  }
  const RunResult noOutput = Run({"tone", "--frequency", "500"});
  EXPECT_EQ(noOutput.status, 2);
  EXPECT_NE(noOutput.err.find("-o"), std::string::npos);
  EXPECT_EQ(Run({"tone", "-o"}).status, 2);
}

// Folders and devices where a file belongs, files that are none of the
// command's kind: one line and status 2 from every command, never an abort.
TEST_F(CliTest, InputsThatAreNoFileOfTheirKindAreOneLineAndStatus2) {
  // A folder that exists, so opening or reading it fails for another reason than a missing path
  // does.
  const std::string folder = ::testing::TempDir();
  const std::vector<std::vector<std::string>> cases = {
      {"analyse", folder},
      {"analyse", "/dev/null"},
      {"analyse", "/nonexistent/x.wav"},
      {"sweep-plot", folder, "-o", wav_ + ".png"},
      {"sweep-plot", "/dev/null", "-o", wav_ + ".png"},
      {"speaker", folder},
      {"speaker", "/dev/null"},
      {"tone", "--frequency", "440", "-o", folder},
      {"tone", "--frequency", "440", "-o", "/nonexistent/x.wav"},
      {"frobnicate"},
  };
  for (const auto& args : cases) {
    std::string name;
    for (const std::string& a : args) name += a + " ";
    SCOPED_TRACE(name);
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    // Asks for the program's name alone, as the cases come from several commands and one of them
    // is no command.
    EXPECT_EQ(r.err.rfind("zintra-cli", 0), 0u) << r.err;
  }
}

TEST_F(CliTest, AnInvalidNoteWarnsAndLeavesTheToneAsItWas) {
  const std::string plain = other_;
  // The reference: the same frequency with no note given.
  ASSERT_EQ(Run({"tone", "--frequency", "700", "-o", plain}).status, 0);
  for (const std::vector<std::string>& notes : std::vector<std::vector<std::string>>{
           {"--note", "H"}, {"--note", ">>>>>G#"}, {"--am-note", "3:B#"}}) {
    SCOPED_TRACE(notes[1]);
    std::vector<std::string> full = {"tone", "--frequency", "700"};
    full.insert(full.end(), notes.begin(), notes.end());
    full.insert(full.end(), {"-o", wav_});
    const RunResult r = Run(full);
    // An invalid note is no bad usage; the tone is still written, at the 700 Hz asked for.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(wav_), Slurp(plain));
  }
}

TEST_F(CliTest, UnwritableOutputFails) {
  const RunResult dir = Run({"tone", "-o", "/nonexistent-dir/t.wav"});
  EXPECT_EQ(dir.status, 2);
  EXPECT_NE(dir.err.find("/nonexistent-dir/t.wav"), std::string::npos);

  // Opening this device succeeds and the failure comes with the data, so it takes another path
  // than the missing folder above.
  const RunResult full = Run({"tone", "-o", "/dev/full"});  // every write fails
  EXPECT_EQ(full.status, 2);
  struct stat st;
  ASSERT_EQ(::stat("/dev/full", &st), 0);  // a device is never removed
  // Still a character device, so it was neither deleted nor replaced by an ordinary file.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(CliTest, HelpDescribesEachCommand) {
  const RunResult tone = Run({"tone", "--help"});
  EXPECT_EQ(tone.status, 0);
  EXPECT_NE(tone.out.find("applied in this order"), std::string::npos);
  EXPECT_FALSE(Exists(wav_));
  const RunResult note = Run({"note", "--help"});
  EXPECT_EQ(note.status, 0);
  EXPECT_NE(note.out.find("usage: zintra-cli note"), std::string::npos);
}

TEST_F(CliTest, NotePrintsFrequencyAndRunningOctave) {
  const RunResult ok = Run({"note", "A", " a ", "C#", "A-", ">A", "O3A", "N114", "<<<<<<<<<<A"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  // The octave carries over from one note to the next. "A-" is the G sharp below A, and since the
  // generator's octaves begin at A it falls into octave 3. ">A" goes back up to 4, "O3A" sets 3,
  // "N114" leaves it at 3, and the many "<" stop at 0.
  EXPECT_EQ(ok.out, "440 4\n440 4\n554 4\n415 3\n440 4\n220 3\n19912 3\n28 0\n");

  const RunResult bad = Run({"note", "O2C", "H", ">>>>>>>>G#", "N115", "", "E"});
  EXPECT_EQ(bad.status, 1);
  // An invalid note prints frequency 0 with the octave unchanged, here the 2 set by "O2C", and the
  // notes after it are still read. One invalid note is enough for status 1, although the last one
  // is good.
  EXPECT_EQ(bad.out, "131 2\n0 2\n0 2\n0 2\n0 2\n165 2\n");

  const RunResult dashes = Run({"note", "--", "--help"});
  EXPECT_EQ(dashes.status, 1);
  // After "--" the word is read as a note and is not one. The 4 is the octave the command starts
  // with.
  EXPECT_EQ(dashes.out, "0 4\n");

  EXPECT_EQ(Run({"note"}).status, 2);
  EXPECT_EQ(Run({"note", "--octave", "A"}).status, 2);
}

TEST_F(CliTest, NoteReadsScientificPitchBesideTheGeneratorsNames) {
  // Scientific octaves run from C to B, the generator's from A to G sharp: C4
  // lies below A4 and is the generator's C of octave 3. The generator's octave
  // follows, so a relative name after a scientific one goes on from there.
  const RunResult ok = Run(
      {"note", "A4", "C4", "c4", "C#5", "Bb3", "B#3", "Cb4", "E#4", "A0", "G#9", "C4", "A", ">C"});
  // The accidental is applied after the octave is chosen, so B#3 is the same pitch as C4, 262 Hz,
  // and Cb4 is the B below it, 247 Hz. Near the end C4 leaves the generator in octave 3, so a
  // plain A gives 220 and ">C" gives 523 in octave 4.
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out,
            "440 4\n262 3\n262 3\n554 4\n233 3\n262 3\n247 3\n349 3\n28 0\n13290 8\n262 3\n220 "
            "3\n523 4\n");

  // Below the generator's range, a double accidental, an octave past 10 and a
  // flat sign without an octave are not notes; nothing changes.
  const RunResult bad = Run({"note", "G#0", "C##4", "C11", "Ab", "A4"});
  // The good A4 at the end does not take back the status of the four before it.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "0 4\n0 4\n0 4\n0 4\n440 4\n");

  // The tone tool reads the same names.
  const RunResult tone = Run({"tone", "--note", "C4", "-o", wav_});
  ASSERT_EQ(tone.status, 0) << tone.err;
  // The empty text is what shows the note was accepted, as an invalid one would also end with
  // status 0 and merely warn.
  EXPECT_EQ(tone.err, "");
}

TEST_F(CliTest, VersionIsPrinted) {
  const RunResult v = Run({"--version"});
  EXPECT_EQ(v.status, 0);
  // The whole output is compared, so a new version number has to be entered here too.
  EXPECT_EQ(v.out, "zintra-cli 1.10\n");
}

// zintra-cli sweep-plot: a saved sweep drawn into a picture without a display.
TEST_F(CliTest, SweepPlotDrawsASavedSweepAndRefusesWhatIsNone) {
  // These files are not among those Clean removes, so the test deletes them itself at its end.
  const std::string csv = ::testing::TempDir() + "zintra-sweep-" + std::to_string(::getpid());
  {
    // The surrounding block closes the stream, so the sweep is complete on disk before the program
    // opens it.
    std::ofstream out(csv + ".csv");
    // Also holds what a reader has to cope with: a line beginning with "#", an empty column and a
    // row flagged other than ok.
    out << "f_hz,z_re_ohm,z_im_ohm,z_abs_ohm,theta_deg,rs_ohm,xs_ohm,ls_henry,cs_farad,d,q,flag\n"
           "# fs_hz = 48\n"
           "20,8,1,8.06,7.1,8,1,0.008,,8,0.125,ok\n"
           "1000,8,50,50.6,80.9,8,50,0.008,,0.16,6.25,ok\n"
           "20000,8,1000,1000,89.5,8,1000,0.008,,0.008,125,uncalibrated\n";
  }
  const std::string png = csv + ".png", svg = csv + ".svg";
  RunResult r = Run({"sweep-plot", csv + ".csv", "-o", png, "--size", "640x400"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");  // nothing from Qt about the missing display
  const std::string picture = Slurp(png);
  // The bytes up to index 23 are read below, so a shorter file has to stop the test here.
  ASSERT_GT(picture.size(), 24u);
  EXPECT_EQ(picture.substr(1, 3), "PNG");
  // The IHDR chunk: width and height, big-endian, at bytes 16 and 20.
  const auto word = [&](size_t at) {
    // Puts four bytes together with the highest first: 640 is stored as 0, 0, 2, 128, and 2 * 256
    // + 128 is 640. The casts keep a byte above 127 from turning negative.
    return (static_cast<unsigned char>(picture[at]) << 24) |
           (static_cast<unsigned char>(picture[at + 1]) << 16) |
           (static_cast<unsigned char>(picture[at + 2]) << 8) |
           static_cast<unsigned char>(picture[at + 3]);
  };
  EXPECT_EQ(word(16), 640);
  EXPECT_EQ(word(20), 400);
  // The ending of the name alone selects the format here.
  r = Run({"sweep-plot", csv + ".csv", "-o", svg});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Slurp(svg).find("<svg"), std::string::npos);

  // Not a saved sweep, no such file, no picture named: one line, status 2, no picture.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } bad[] = {
      {{"sweep-plot", ZINTRA_CLI_PATH, "-o", csv + "-bad.png"}, "not a saved sweep"},
      {{"sweep-plot", csv + ".missing", "-o", csv + "-bad.png"}, "cannot read"},
      {{"sweep-plot", csv + ".csv"}, "-o PICTURE"},
      {{"sweep-plot", csv + ".csv", "-o", csv + "-bad.png", "--size", "10x10"}, "--size"},
      // A name says what the file holds: no PNG data under .jpg.
      {{"sweep-plot", csv + ".csv", "-o", csv + "-bad.jpg"}, "name it .png or .svg"},
      {{"sweep-plot", csv + ".csv", "-o", csv + "-bad"}, "name it .png or .svg"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.says);
    r = Run(b.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(b.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    // A refused command must not leave even an empty or partial picture under the name it was
    // given.
    EXPECT_FALSE(Exists(csv + "-bad.png"));
    EXPECT_FALSE(Exists(csv + "-bad.jpg"));
  }
  for (const std::string& p : {csv + ".csv", png, svg}) std::remove(p.c_str());
}

// Every command reads its command line alike: "--name=value" as "--name value",
// "--" ends the options, --help ends the parse where it stands and takes no
// value, and an option is written whole.
TEST_F(CliTest, EveryCommandReadsTheSameForms) {
  // Each case names a piece of the message, which tells the intended refusal from another one that
  // also ends with status 2.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;  // on standard error; "" for nothing
  } cases[] = {
      // The value reaches the option in either form.
      {{"record", "--volume=101", "-o", wav_}, 2, "--volume: not a whole percentage"},
      {{"record", "--volume", "101", "-o", wav_}, 2, "--volume: not a whole percentage"},
      {{"sweep-plot", "x.csv", "--size=10x10", "-o", wav_}, 2, "--size needs WIDTHxHEIGHT"},
      {{"analyse", "x.wav", "--jobs=0"}, 2, "invalid --jobs '0'"},
      {{"tone", "--waveform=sinus", "-o", wav_}, 2, "unknown waveform 'sinus'"},
      // After --, words are operands, whatever they look like.
      {{"note", "--", "-h", "A"}, 1, ""},
      {{"analyse", "--", "-h"}, 2, "cannot read '-h'"},
      {{"record", "--", "-o"}, 2, "unexpected argument -o"},
      // --help ends the parse; with a value it is a bad command line.
      {{"tone", "--help", "--bogus"}, 0, ""},
      {{"record", "--help", "--bogus"}, 0, ""},
      {{"tone", "--help=1"}, 2, "'--help' takes no value"},
      {{"analyse", "--help=1"}, 2, "--help takes no value"},
      {{"record", "--help=1"}, 2, "--help takes no value"},
      {{"note", "--help=1"}, 2, "'--help' takes no value"},
      {{"sweep-plot", "--help=1"}, 2, "--help takes no value"},
      // Whole names only, and a short option on its own.
      {{"tone", "--freq", "1k", "-o", wav_}, 2, "unknown option '--freq'"},
      {{"analyse", "x.wav", "--form", "csv"}, 2, "unknown option '--form'"},
      {{"tone", "-o" + wav_}, 2, "unknown option '-o"},
      {{"note", "-x"}, 2, "unknown option '-x'"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty text asks for silence on standard error, even for the note case that ends with
    // status 1.
    if (*c.says == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Several cases name this file as output; a command line that is refused must be refused
    // before the file is created.
    EXPECT_FALSE(Exists(wav_));
  }
}
