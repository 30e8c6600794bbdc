// zintra-cli analyse on a file's bytes: our WAV reader's reading of them (or
// libsndfile's, for the other formats whose declared sizes fit) and the
// meter's analysis of every whole block. The bytes are given as a file in
// memory; the result is either a table or one line saying why not. The same
// bytes go through the WAV reader on its own too: it opens them or says why
// not, and reads no more frames than its header promised.

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tools/CommandLines.h"
#include "tools/WavReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("analyse-input", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  cli::AnalyseOptions o;
  o.file = "/proc/self/fd/" + std::to_string(fd);
  o.csv = size > 0 && (data[0] & 1) != 0;
  o.mode = "RCL"[size > 1 ? data[1] % 3 : 1];
  o.jobs = 1;
  std::string output, error;
  const auto write = [&output](std::string_view text) {
    output.append(text);
    return true;
  };
  if (cli::Analyse(o, write, error)) {
    fuzz::Require(!output.empty(), "a table has rows");
  } else {
    fuzz::Require(!error.empty(), "a refusal says why");
  }
  wav::Reader reader;
  std::string why;
  if (reader.Open(o.file, why)) {
    const wav::Info info = reader.info();
    fuzz::Require(info.channels >= 1 && info.frames >= 0, "a header that makes sense");
    std::vector<int16_t> samples(1024 * static_cast<size_t>(info.channels));
    int64_t total = 0;
    for (int64_t got = 1; got > 0;) {
      got = reader.ReadFrames16(samples.data(), 1024);
      total += got;
    }
    if (info.encoding == wav::Encoding::kPcm16 && !reader.failed()) {
      fuzz::Require(total == info.frames, "every frame the header promises is read");
    } else {
      fuzz::Require(total <= info.frames, "no frame beyond the header's");
    }
  } else {
    fuzz::Require(!why.empty(), "the reader says why not");
  }
  ::close(fd);
  return 0;
}
