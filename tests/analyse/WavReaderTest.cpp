// Our WAV reader on files made byte by byte here: the formats, the chunk
// layouts recorders write, damaged files. On Linux every file is also opened
// with libsndfile, which the Linux zintra-cli reads with: both must see the
// same rate, channels, sample format, frames and samples, so that analyse
// prints the same rows on Windows. Then analyse itself on such files, in
// process, on whichever reader the build has.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sndfile.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/TempDir.h"
#include "tests/analyse/Rows.h"
#include "tools/CommandLines.h"
#include "tools/WavReader.h"
#include "tools/WavWriter.h"

namespace {

// Gives two bytes, low one first, whatever the byte order of the machine; bits above the lowest 16
// are dropped. 0xFFFE becomes FE FF.
std::string Le16(unsigned v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// The low half goes first, so 44100 (0xAC44) becomes 44 AC 00 00.
std::string Le32(uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// One chunk as it goes into the file: a four-character id, then the body. Riff writes the body's
// own size unless `declared` is set, which lets a header claim more or less than what follows it.
struct Chunk {
  std::string id;
  std::string body;
  std::optional<uint32_t> declared;  // a length other than the body's
};

// A RIFF/WAVE file of `chunks`, each padded to an even length.
std::string Riff(const std::vector<Chunk>& chunks, std::optional<uint32_t> riffSize = {}) {
  // The form type is counted in the RIFF size but the 8 bytes before it are not. With a plain
  // 16-byte fmt chunk the samples start at 12 + 24 + 8 = 44, the offset the cut-off case below
  // relies on.
  std::string body = "WAVE";
  for (const Chunk& c : chunks) {
    body += c.id + Le32(c.declared.value_or(static_cast<uint32_t>(c.body.size()))) + c.body;
    // The pad byte depends on the real body, not on `declared`, and the written length leaves it
    // out: a 7-byte body says 7 and takes up 8.
    if (c.body.size() % 2 != 0) body.push_back('\0');
  }
  return "RIFF" + Le32(riffSize.value_or(static_cast<uint32_t>(body.size()))) + body;
}

Chunk Fmt(unsigned tag, unsigned channels, uint32_t rate, unsigned bits) {
  // Bytes per frame, with the sample size rounded up to whole bytes: 24 bits in two channels give
  // 2 * 3 = 6. The byte rate in the header is this times the sample rate.
  const unsigned align = channels * ((bits + 7) / 8);
  return {"fmt ",
          Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits)};
}

// An extensible fmt chunk: the tag in the usual place is 0xFFFE and the real one is `subTag`, the
// first two bytes of the sub-format GUID. With `standardGuid` false the other 14 bytes are filler,
// so `subTag` must no longer be taken as a format tag.
Chunk Extensible(unsigned subTag, unsigned channels, unsigned bits, bool standardGuid = true) {
  Chunk c = Fmt(0xFFFE, channels, 44100, bits);
  // The length has to be given because the literal starts with zero bytes; built from a plain C
  // string, it would come out empty.
  const std::string tail = standardGuid ? std::string(
                                              "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA"
                                              "\x00\x38\x9B\x71",
                                              14)
                                        : std::string(14, '\x5A');
  // 22 counts the bytes that follow it: 2 + 4 + 2 + 14. The whole body is then 16 + 2 + 22 = 40
  // bytes.
  c.body += Le16(22) + Le16(bits) + Le32(3) + Le16(subTag) + tail;
  return c;
}

// `count` 16-bit values that differ from each other and use the whole range.
std::vector<int16_t> Pattern(size_t count) {
  // 7919 is odd, so the values repeat only after 65536 of them; the longest pattern asked for here
  // has exactly that many. They start 12345, 20264, 28183, and the fourth, 36102, wraps to -29434.
  std::vector<int16_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = static_cast<int16_t>((i * 7919 + 12345) & 0xFFFF);
  return v;
}

// Negative samples go out as two's complement: -2 is 0xFFFE, stored as FE FF.
std::string Pcm16(const std::vector<int16_t>& values) {
  std::string bytes;
  for (int16_t s : values) bytes += Le16(static_cast<uint16_t>(s));
  return bytes;
}

std::string Write(const std::filesystem::path& dir, const std::string& name,
                  const std::string& bytes) {
  const std::string path = (dir / name).string();
  // Binary mode keeps Windows from turning each 0A byte of a sample into 0D 0A. The temporary
  // stream closes at the end of the statement, so the file is complete before its path is
  // returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

// GoogleTest makes a new fixture for each test, so each has its own folder. Readers and writers
// local to a test body are destroyed before TearDown deletes the folder, which matters on Windows,
// where an open file may block its removal.
class WavFiles : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test goes on to build paths
  // from an empty folder name.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File(const std::string& name, const std::string& bytes) {
    return Write(dir_, name, bytes);
  }
  const std::filesystem::path dir_ = MakeTempDir("zintra-wav-");
};

// One file and what the reader must make of it. For a refused file only `why` is compared, so the
// empty encoding and zero frames in those rows say nothing.
struct Expect {
  const char* name;
  std::string bytes;
  int channels = 0;  // 0: the file is refused
  wav::Encoding encoding = wav::Encoding::kPcm16;
  int64_t frames = 0;
  const char* why = "";  // a word of the refusal
};

#ifndef _WIN32
// The libsndfile subtype that matches our encoding. -1 stands for no match: a masked format is
// never negative, and the caller leaves kOther out of this comparison anyway.
int Subformat(wav::Encoding e) {
  switch (e) {
    case wav::Encoding::kPcmU8:
      return SF_FORMAT_PCM_U8;
    case wav::Encoding::kPcm16:
      return SF_FORMAT_PCM_16;
    case wav::Encoding::kPcm24:
      return SF_FORMAT_PCM_24;
    case wav::Encoding::kPcm32:
      return SF_FORMAT_PCM_32;
    case wav::Encoding::kFloat32:
      return SF_FORMAT_FLOAT;
    case wav::Encoding::kFloat64:
      return SF_FORMAT_DOUBLE;
    case wav::Encoding::kOther:
      break;
  }
  return -1;
}
#endif

TEST_F(WavFiles, HeaderLayoutsFormatsAndDamageAsLibsndfileSeesThem) {
  // 2000 values make 4000 bytes, or 1000 stereo frames of 16 bits. Most cases below reuse these
  // bytes under other formats, so the frame count is 4000 divided by the frame size: 2000 at 8
  // bits, 666 at 24 (4 bytes left over), 500 at 32 and 250 at 64.
  const auto values = Pattern(2 * 1000);
  const std::string data = Pcm16(values);
  const Chunk fmt16 = Fmt(1, 2, 44100, 16);
  const Chunk list{"LIST", "INFOISFT" + Le32(6) + "zintra"};
  const Chunk odd{"junk", "abc"};  // padded with one byte
  // The header a recorder leaves if it never returns to fill in the sizes: the data chunk says 0
  // and RIFF says 8, with 4000 bytes of samples behind them. All 1000 frames are expected, so the
  // zero must not be taken at its word.
  std::string unfinished = Riff({fmt16, {"data", data, 0}}, 8);

  // Whole frames only are counted. Seven bytes of mono 16-bit data give 3 frames, and the file cut
  // at 44 + 2400 + 3 bytes gives 600. A-law opens but reports kOther and no frames, since its
  // samples are not decoded.
  const std::vector<Expect> cases = {
      {"plain", Riff({fmt16, {"data", data}}), 2, wav::Encoding::kPcm16, 1000},
      {"fmt with cbSize", Riff({{"fmt ", fmt16.body + Le16(0)}, {"data", data}}), 2,
       wav::Encoding::kPcm16, 1000},
      {"chunks before and after the data, one of odd length",
       Riff({list, fmt16, odd, {"fact", Le32(1000)}, {"data", data}, odd, list}), 2,
       wav::Encoding::kPcm16, 1000},
      {"odd data length padded", Riff({Fmt(1, 1, 44100, 16), {"data", data.substr(0, 7)}}), 1,
       wav::Encoding::kPcm16, 3},
      {"8-bit", Riff({Fmt(1, 2, 44100, 8), {"data", data}}), 2, wav::Encoding::kPcmU8, 2000},
      {"24-bit", Riff({Fmt(1, 2, 44100, 24), {"data", data}}), 2, wav::Encoding::kPcm24, 666},
      {"32-bit", Riff({Fmt(1, 2, 44100, 32), {"data", data}}), 2, wav::Encoding::kPcm32, 500},
      {"float", Riff({Fmt(3, 2, 44100, 32), {"data", data}}), 2, wav::Encoding::kFloat32, 500},
      {"double", Riff({Fmt(3, 2, 44100, 64), {"data", data}}), 2, wav::Encoding::kFloat64, 250},
      {"extensible 16-bit", Riff({Extensible(1, 2, 16), {"data", data}}), 2, wav::Encoding::kPcm16,
       1000},
      {"extensible float", Riff({Extensible(3, 2, 32), {"data", data}}), 2, wav::Encoding::kFloat32,
       500},
      {"A-law", Riff({Fmt(6, 2, 44100, 8), {"data", data}}), 2, wav::Encoding::kOther, 0},
      {"data longer than the file", Riff({fmt16, {"data", data.substr(0, 4003), 100000}}), 2,
       wav::Encoding::kPcm16, 1000},
      {"cut in the middle of a frame", Riff({fmt16, {"data", data}}).substr(0, 44 + 4 * 600 + 3), 2,
       wav::Encoding::kPcm16, 600},
      {"left unfinished by its recorder", unfinished, 2, wav::Encoding::kPcm16, 1000},
      {"text", "not a recording\n", 0, {}, 0, "WAV"},
      {"empty", "", 0, {}, 0, "WAV"},
      {"no data chunk", Riff({fmt16, list}), 0, {}, 0, "data"},
      {"data before fmt", Riff({{"data", data}, fmt16}), 0, {}, 0, "fmt"},
      {"short fmt", Riff({{"fmt ", fmt16.body.substr(0, 14)}, {"data", data}}), 0, {}, 0, "fmt"},
      {"unknown tag", Riff({Fmt(0x1234, 2, 44100, 16), {"data", data}}), 0, {}, 0, "0x1234"},
      {"extensible with a GUID of its own",
       Riff({Extensible(1, 2, 16, false), {"data", data}}),
       0,
       {},
       0,
       "sub-format"},
      {"no channels", Riff({Fmt(1, 0, 44100, 16), {"data", data}}), 0, {}, 0, "0 channels"},
  };

  for (const Expect& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, which works because the reader and the libsndfile handle
    // of the previous round are closed by the end of the loop body.
    const std::string path = File("case.wav", c.bytes);
    wav::Reader reader;
    std::string why;
    const bool opened = reader.Open(path, why);
    ASSERT_EQ(opened, c.channels > 0) << why;
    if (!opened) {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    } else {
      EXPECT_EQ(reader.info().rate, 44100);
      EXPECT_EQ(reader.info().channels, c.channels);
      EXPECT_EQ(reader.info().encoding, c.encoding);
      EXPECT_EQ(reader.info().frames, c.frames);
    }
    // The two reads below ask for 8 frames more than the file holds. The 16 spare samples are
    // those 8 frames in stereo, so even a reader that filled the whole request would stay inside
    // the buffer.
    std::vector<int16_t> ours(values.size() + 16, 0);
    int64_t oursRead = 0;
    if (opened && c.encoding == wav::Encoding::kPcm16) {
      // In two reads, the second asking for more than is left.
      oursRead = reader.ReadFrames16(ours.data(), 3);
      // The reader counts frames and the buffer counts samples, hence the offset of 3 * channels.
      // In the 3-frame case the first read takes everything, and the second must give 0 without
      // counting as a failure.
      oursRead += reader.ReadFrames16(ours.data() + 3 * c.channels, c.frames + 5);
      EXPECT_EQ(oursRead, c.frames);
      EXPECT_FALSE(reader.failed()) << reader.error();
      const auto n = static_cast<size_t>(c.frames * c.channels);
      EXPECT_TRUE(
          std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(n), values.begin()))
          << "the samples as written";
    }
#ifndef _WIN32
    // libsndfile wants the format field zero when it opens a file for reading, so the struct is
    // cleared for each case.
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    // Not an ASSERT: leaving the test here would skip sf_close. With a null handle sf_strerror
    // tells why the last open failed.
    EXPECT_EQ(sf != nullptr, opened) << "libsndfile: " << sf_strerror(nullptr);
    if (sf != nullptr && opened) {
      EXPECT_EQ(info.samplerate, reader.info().rate);
      EXPECT_EQ(info.channels, reader.info().channels);
      if (c.encoding != wav::Encoding::kOther) {
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, Subformat(c.encoding));
        EXPECT_EQ(info.frames, reader.info().frames);
      } else {
        // Frames are not compared here: libsndfile can decode A-law and counts its frames, while
        // our reader gives 0. It is enough that neither side takes the file for 16-bit PCM.
        EXPECT_NE(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
      }
      if (c.encoding == wav::Encoding::kPcm16) {
        std::vector<int16_t> theirs(ours.size(), 0);
        EXPECT_EQ(sf_readf_short(sf, theirs.data(), c.frames + 5), oursRead);
        // Only the frames it says it read: libsndfile also stores the whole
        // samples of a frame cut off at the end of the file.
        const auto n = static_cast<std::ptrdiff_t>(oursRead * c.channels);
        const auto differ = std::mismatch(theirs.begin(), theirs.begin() + n, ours.begin());
        EXPECT_EQ(differ.first, theirs.begin() + n)
            << "libsndfile's samples differ from index " << (differ.first - theirs.begin());
      }
    }
    // Outside the block above, so the handle is also closed when libsndfile opened a file that our
    // reader refused.
    if (sf != nullptr) sf_close(sf);
#endif
  }
}

TEST_F(WavFiles, MissingFileGivesTheSystemsReason) {
  wav::Reader reader;
  std::string why;
  EXPECT_FALSE(reader.Open((dir_ / "nowhere.wav").string(), why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
  // A reader whose Open failed can still be asked for frames, and must answer 0.
  int16_t sample = 0;
  EXPECT_EQ(reader.ReadFrames16(&sample, 1), 0);
}

// The Windows build's WAV writer: what it finishes is the file it was given,
// for our reader and (on Linux) for libsndfile; what it leaves unfinished,
// as a crash would, is still read to its last whole frame.
TEST_F(WavFiles, WriterFilesReadBackWholeOrUnfinished) {
  const auto values = Pattern(2 * 3000);
  const std::string whole = (dir_ / "whole.wav").string(), cut = (dir_ / "cut.wav").string();
  std::string why;
  {
    wav::Writer w;
    ASSERT_TRUE(w.Create(whole, 44100, 2, why)) << why;
    ASSERT_TRUE(w.Write(values.data(), 1000, why)) << why;
    // The pointer moves in samples and the count is in frames: 2000 samples skip the 1000 stereo
    // frames already written, and 2000 more frames make 3000.
    ASSERT_TRUE(w.Write(values.data() + 2000, 2000, why)) << why;
    EXPECT_EQ(w.frames(), 3000);
    ASSERT_TRUE(w.Finish(why)) << why;
  }
  {
    // The writer is destroyed without Finish, and the end of the scope comes before the file is
    // read. The 1234 frames must be found all the same.
    wav::Writer w;
    ASSERT_TRUE(w.Create(cut, 44100, 2, why)) << why;
    ASSERT_TRUE(w.Write(values.data(), 1234, why)) << why;
  }  // never finished
  for (const auto& [path, frames] :
       {std::pair{whole, int64_t{3000}}, std::pair{cut, int64_t{1234}}}) {
    SCOPED_TRACE(path);
    wav::Reader r;
    ASSERT_TRUE(r.Open(path, why)) << why;
    EXPECT_EQ(r.info().rate, 44100);
    EXPECT_EQ(r.info().channels, 2);
    // Fatal, because the buffers below are sized from the expected count.
    ASSERT_EQ(r.info().frames, frames);
    std::vector<int16_t> back(2 * static_cast<size_t>(frames));
    ASSERT_EQ(r.ReadFrames16(back.data(), frames), frames);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), values.begin()));
#ifndef _WIN32
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, frames);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<int16_t> theirs(back.size());
    EXPECT_EQ(sf_readf_short(sf, theirs.data(), frames), frames);
    EXPECT_EQ(theirs, back);
    sf_close(sf);
#endif
  }
  // A 44-byte header and 4 bytes per frame, 12044 in all: Finish must leave nothing after the
  // samples.
  EXPECT_EQ(std::filesystem::file_size(whole), 44u + 4 * 3000);

  wav::Writer w;
  // Create does not make missing folders; it fails and passes on the system's reason.
  EXPECT_FALSE(w.Create((dir_ / "no-such-folder" / "x.wav").string(), 44100, 2, why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

struct Analysed {
  bool ok = false;
  std::string out, error;
};

// Runs the analysis in this process and gathers the CSV text that would otherwise be printed.
// Frequency, mode and calibration are not set, so a test that compares rows depends on the
// defaults of AnalyseOptions.
Analysed RunAnalyse(const std::string& path, int jobs = 2) {
  cli::AnalyseOptions o;
  o.file = path;
  o.csv = true;
  o.jobs = jobs;
  Analysed a;
  a.ok = cli::Analyse(
      o,
      [&a](std::string_view text) {
        a.out.append(text);
        return true;
      },
      a.error);
  return a;
}

// A newline at the very end adds no empty line, so the count is the CSV header plus one line per
// block.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// The rows of a recording in a WAV file with the chunks other programs add:
// the engine's rows for its whole blocks, whether the file is whole or cut
// off part way through its third block.
TEST_F(WavFiles, AnalyseGivesTheEnginesRowsForEveryWholeBlock) {
  // Three whole blocks and 1000 frames; the remainder is too short for a block and must give no
  // row. 980 Hz and mode C are passed to ExpectedRows by hand and have to agree with what
  // RunAnalyse leaves at its defaults.
  std::vector<short> samples =
      analyse_rows::DividerRecording(synth::Capacitor(47e-9, 980, 5), 980, 3, 1000);
  const auto expected = analyse_rows::ExpectedRows(samples, 980, 'C', TCalibrationValues{});
  ASSERT_EQ(expected.size(), 3u);
  const std::vector<int16_t> values(samples.begin(), samples.end());
  // Appending the literal stops at its zero, so the LIST body is 8 + 4 + 3 = 15 bytes and Riff
  // pads it. The one-byte junk chunk is padded too: a reader that ignored padding would miss the
  // data chunk.
  const std::string bytes = Riff({{"LIST", "INFOISFT" + Le32(3) + "rec\0"},
                                  Extensible(1, 2, 16),
                                  {"junk", "x"},
                                  {"data", Pcm16(values)}});
  const std::string header =
      "block,peak_left,peak_right,best_line,rs_ohm,xs_ohm,rp_ohm,xp_ohm,c_farad,l_henry,caption";

  Analysed a = RunAnalyse(File("rc.wav", bytes));
  ASSERT_TRUE(a.ok) << a.error;
  auto lines = Lines(a.out);
  ASSERT_EQ(lines.size(), 4u) << a.out;
  EXPECT_EQ(lines[0], header);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i + 1], expected[i]);
  EXPECT_NE(lines[1].find(",47.0 nF"), std::string::npos) << lines[1];

  // 10000 frames are taken off the end: the 1000 spare ones and 9000 of the third block. The
  // headers still declare the full length. Two rows must remain, equal to those of the whole file,
  // this time with one job instead of two.
  a = RunAnalyse(File("cut.wav", bytes.substr(0, bytes.size() - 4 * 10000)), 1);
  ASSERT_TRUE(a.ok) << a.error;
  lines = Lines(a.out);
  ASSERT_EQ(lines.size(), 3u) << a.out;
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(lines[i + 1], expected[i]);
}

TEST_F(WavFiles, AnalyseRefusesWhatItCannotUseInOneLine) {
  const auto values = Pattern(2 * 16384);
  // Each file is wrong in one way that its message must name. The 24-bit one holds only 65536 / 6
  // = 10922 whole frames, less than a block, yet the complaint must be about the format. 16383
  // frames are one short of a block.
  const std::pair<std::string, const char*> cases[] = {
      {Riff({Fmt(1, 2, 44100, 24), {"data", Pcm16(values)}}), "16-bit"},
      {Riff({Fmt(1, 1, 44100, 16), {"data", Pcm16(values)}}), "channel"},
      {Riff({Fmt(1, 2, 48000, 16), {"data", Pcm16(values)}}), "48000 Hz"},
      {Riff({Fmt(1, 2, 44100, 16), {"data", Pcm16(Pattern(2 * 16383))}}), "16383 frames"},
      {Riff({Fmt(1, 2, 44100, 16)}), "cannot read"},
      {"fLaC and more", "cannot read"},
  };
  for (const auto& [bytes, mention] : cases) {
    SCOPED_TRACE(mention);
    const Analysed a = RunAnalyse(File("bad.wav", bytes));
    EXPECT_FALSE(a.ok);
    // Nothing may be printed before the refusal, not even the CSV header.
    EXPECT_EQ(a.out, "");
    EXPECT_NE(a.error.find(mention), std::string::npos) << a.error;
    EXPECT_EQ(a.error.find('\n'), std::string::npos) << a.error;
  }
#ifdef _WIN32
  // The same bytes as in the last case, now under a .flac name: on Windows the message must say
  // that such files are read on Linux only.
  const Analysed flac = RunAnalyse(File("x.flac", "fLaC and more"));
  EXPECT_NE(flac.error.find("read on Linux only"), std::string::npos) << flac.error;
#endif
}

#ifndef _WIN32
// Files of other kinds go to libsndfile only when the sizes their chunks
// declare fit in them: an AIFF as libsndfile writes it is analysed, the same
// file with an absurd chunk size is refused before libsndfile sees it, and so
// is a big-endian RIFF whose chunk would reach 4 GB past its end.
TEST_F(WavFiles, OtherChunkedFormatsAreReadOnlyWhenTheirSizesFit) {
  const std::string aiff = (dir_ / "rec.aiff").string();
  // 65536 values are 32768 stereo frames, two blocks of 16384, so the output below is the header
  // and two rows.
  const auto values = Pattern(2 * 2 * 16384);
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(aiff.c_str(), SFM_WRITE, &info);
  ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
  ASSERT_EQ(sf_writef_short(sf, values.data(), 2 * 16384), 2 * 16384);
  // Closing must come before the analysis: libsndfile brings the header up to date and flushes the
  // file only then.
  sf_close(sf);
  const Analysed whole = RunAnalyse(aiff);
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(Lines(whole.out).size(), 3u) << whole.out;

  std::ifstream in(aiff, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t comm = bytes.find("COMM");
  ASSERT_NE(comm, std::string::npos);
  // Read as big-endian, the order both AIFF and RIFX use, this is 4294967280, far past the end of
  // either file.
  const std::string absurd = "\xFF\xFF\xFF\xF0";
  std::string broken = bytes;
  // In AIFF the size follows the four-character id directly, so it is at comm + 4. Replacing four
  // bytes with four leaves all other offsets as they were.
  broken.replace(comm + 4, 4, absurd);
  // The length 4 is given because the size begins with zero bytes. Only 24 bytes follow the junk
  // chunk's header, and the file is named x.wav, so neither the extension nor the WAVE form type
  // may let it past the size check.
  const std::string rifx =
      "RIFX" + std::string("\0\0\0\x20", 4) + "WAVEjunk" + absurd + std::string(24, '\0');
  for (const auto& [name, content] : {std::pair{"broken.aiff", broken}, std::pair{"x.wav", rifx}}) {
    SCOPED_TRACE(name);
    const Analysed a = RunAnalyse(File(name, content));
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find("the sizes its chunks declare do not fit in the file"),
              std::string::npos)
        << a.error;
  }
}
#endif

}  // namespace
