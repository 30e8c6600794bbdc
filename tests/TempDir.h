#pragma once
// A new, empty directory under the system's temporary folder, named
// `prefix` plus a random part; on POSIX and on Windows alike.

#include <filesystem>
#include <random>
#include <string>

inline std::filesystem::path MakeTempDir(const std::string& prefix) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path dir = base / (prefix + std::to_string(random() % 100000000));
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  return {};
}
