#pragma once
// Small helpers shared by the fuzz targets: turning the fuzzer's bytes into
// the inputs a parser takes, and stopping loudly when a property breaks.

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Arguments separated by NUL bytes, as a program's argv would hold them.
inline std::vector<std::string> Arguments(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  for (char c : text) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) args.push_back(current);
  return args;
}

// The numeric locale for this input: the C locale or one with a decimal comma
// (when it is installed), so both separators are exercised.
inline void UseLocale(bool comma) {
  if (!comma || std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    std::setlocale(LC_NUMERIC, "C");
  }
}

// A property every input must keep; a break is a finding, reported as a crash.
inline void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzz
