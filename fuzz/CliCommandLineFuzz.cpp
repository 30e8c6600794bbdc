// zintra-cli's command lines (NUL-separated arguments after the subcommand):
// tone's options are parsed and applied to a tone generator that builds a
// short tone from them, as the tool would before writing it; analyse's are
// parsed. Nothing is written.

#include "fuzz/FuzzSupport.h"
#include "tonegen/ToneGen.h"
#include "tools/CommandLines.h"

namespace {

void BuildTone(const cli::ToneOptions& o) {
  TToneGen tone;
  cli::ApplyToneOptions(o, tone, nullptr);
  tone.SetDuration(10);  // the length changes only how many samples there are
  if (o.adsr) {
    tone.PrepareADSR();
  } else {
    tone.Prepare();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<std::string> args = fuzz::Arguments(fuzz::Text(data + 1, size - 1));
  std::string error;
  if ((data[0] & 1) == 0) {
    cli::ToneOptions o;
    if (cli::ParseToneArgs(args, o, error)) {
      if (!o.help) BuildTone(o);
    } else {
      fuzz::Require(!error.empty(), "a refusal says why");
    }
  } else {
    cli::AnalyseOptions o;
    if (!cli::ParseAnalyseArgs(args, o, error)) {
      fuzz::Require(!error.empty(), "a refusal says why");
    }
  }
  return 0;
}
