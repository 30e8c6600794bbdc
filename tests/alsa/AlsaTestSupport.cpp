/*
 * Makes the material that the ALSA tests feed into a device and reads back what comes out. The two
 * source builders put a file plugin over a null device, so no sound hardware is needed and the
 * audio comes from, or goes to, ordinary files. A capture test writes counted frames into its
 * scratch folder, then passes that path to the capture builder. Delivered buffers are then
 * collected from the message queue with a deadline.
 */
#include "tests/alsa/AlsaTestSupport.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace alsa_test {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zintra-alsa-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so the pattern is the folder's real name
  // once the call succeeds.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload reports failure without throwing, which matters because an exception
  // leaving a destructor ends the program.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

namespace {

std::string Slave(unsigned slaveRate) {
  if (slaveRate == 0) return "slave { pcm { type null } }";
  return "slave { pcm { type plug slave { pcm { type null } rate " + std::to_string(slaveRate) +
         " } } }";
}

}  // namespace

alsa::PcmSource CaptureSource(const std::string& infile, bool pace, unsigned slaveRate) {
  // The name passed to FromConfig must match the key after "pcm." in this text, or the open finds
  // no such device.
  std::string config = "pcm.testcapture { type file " + Slave(slaveRate) +
                       " file \"/dev/null\" infile \"" + infile + "\" format \"raw\" }";
  return alsa::PcmSource::FromConfig("testcapture", config, pace);
}

alsa::PcmSource PlaybackSource(const std::string& outfile, bool pace, unsigned slaveRate,
                               bool truncate) {
  std::string config = "pcm.testplayback { type file " + Slave(slaveRate) + " file \"" + outfile +
                       "\" format \"raw\" truncate " + (truncate ? "true" : "false") + " }";
  return alsa::PcmSource::FromConfig("testplayback", config, pace);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, just as an empty file does.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<int16_t> ReadSamples(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  std::vector<int16_t> s(bytes.size() / 2);
  // Low byte first whatever the host's byte order: bytes 34 12 (hex) become 0x1234. An odd last
  // byte is dropped by the division above.
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return s;
}

std::vector<uint8_t> CountingFrames(uint32_t first, uint32_t frames) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(frames) * 4);
  for (uint32_t i = first; i < first + frames; ++i) {
    uint16_t left = static_cast<uint16_t>(i & 0xFFFF);
    // Frame 0 is stored as 00 00 5A 2A, so it differs from silence. At frame 65536 left wraps to 0
    // and right becomes 0x2A5B, which keeps the two frames distinct.
    uint16_t right = static_cast<uint16_t>((i >> 16) ^ 0x2A5A);
    out.push_back(static_cast<uint8_t>(left));
    out.push_back(static_cast<uint8_t>(left >> 8));
    out.push_back(static_cast<uint8_t>(right));
    out.push_back(static_cast<uint8_t>(right >> 8));
  }
  return out;
}

namespace {

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

}  // namespace

std::vector<uint8_t> WavImage(unsigned channels, unsigned bits, unsigned rate, uint32_t dataBytes,
                              uint8_t (*sample)(uint32_t), uint8_t slack) {
  // Everything starts as slack; the header and samples then overwrite all but the last 32 bytes.
  std::vector<uint8_t> v(44 + static_cast<size_t>(dataBytes) + 32, slack);
  std::copy_n("RIFF", 4, v.begin());
  // The RIFF size leaves out its own first 8 bytes and the slack: 1000 data bytes give 1036, in a
  // vector of 1076.
  Put32(v, 4, dataBytes + 36);
  std::copy_n("WAVEfmt ", 8, v.begin() + 8);
  Put32(v, 16, 16);
  Put16(v, 20, 1);
  Put16(v, 22, static_cast<uint16_t>(channels));
  Put32(v, 24, rate);
  Put32(v, 28, channels * rate * (bits / 8));
  Put16(v, 32, static_cast<uint16_t>(bits / 8 * channels));
  Put16(v, 34, static_cast<uint16_t>(bits));
  std::copy_n("data", 4, v.begin() + 36);
  Put32(v, 40, dataBytes);
  for (uint32_t i = 0; i < dataBytes; ++i) v[44 + i] = sample(i);
  return v;
}

std::vector<platform::Message> WaitMessages(platform::MessageQueue& queue, size_t count,
                                            std::chrono::milliseconds timeout) {
  std::vector<platform::Message> out;
  auto end = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count) {
    platform::Message m;
    // Messages already queued are taken before the clock is read, so a timeout of 0 still drains
    // them.
    if (queue.TryGet(m)) {
      out.push_back(m);
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (queue.WaitGet(m, left)) out.push_back(m);
  }
  return out;
}

}  // namespace alsa_test
