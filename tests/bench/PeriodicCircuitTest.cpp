#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "bench/PeriodicCircuit.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRate = 44100.0;

std::complex<double> RlDivider(double hz) {
  const std::complex<double> z(8.0, 2.0 * kPi * hz * 1e-3);
  return z / (100.0 + z);
}

// A signal of period n: a few tones on its lines.
double Tones(int j, int n, const std::vector<int>& lines, std::complex<double> response(double),
             bool through) {
  double v = 0.0;
  for (size_t t = 0; t < lines.size(); ++t) {
    const double angle = 2.0 * kPi * static_cast<double>((int64_t{lines[t]} * j) % n) / n + 0.7 * t;
    const std::complex<double> h = through ? response(lines[t] * kRate / n) : 1.0;
    v += std::abs(h) * std::cos(angle + std::arg(h));
  }
  return v;
}

TEST(PeriodicCircuit, ALoopedPeriodComesOutExactAtEveryLineWhateverTheBlocks) {
  const int n = 1024;
  const std::vector<int> lines{1, 3, 8, 30, 100, 311, 251};
  bench::PeriodicCircuit circuit;
  ASSERT_TRUE(circuit.Design(n, kRate, RlDivider, 15000.0));  // the tones end at 10.8 kHz
  // Blocks of every kind of size, longer and shorter than the period.
  const int blocks[] = {1000, 37, 1024, 4096, 1, 513, 2047};
  constexpr int kLead = bench::PeriodicCircuit::kLeadFrames;
  std::vector<double> in, out, delayed;
  int at = 0;
  for (const int b : blocks) {
    in.resize(b);
    out.resize(b);
    delayed.resize(b);
    for (int i = 0; i < b; ++i) in[i] = Tones(at + i, n, lines, RlDivider, false);
    circuit.Process(in.data(), out.data(), delayed.data(), b);
    for (int i = 0; i < b; ++i) {
      if (at + i < n) continue;  // the first period is the circuit starting
      ASSERT_NEAR(out[i], Tones(at + i - kLead, n, lines, RlDivider, true), 1e-12) << at + i;
      ASSERT_NEAR(delayed[i], Tones(at + i - kLead, n, lines, RlDivider, false), 1e-12) << at + i;
    }
    at += b;
  }
  // In place too.
  in.resize(n);
  delayed.resize(n);
  for (int i = 0; i < n; ++i) in[i] = Tones(at + i, n, lines, RlDivider, false);
  circuit.Process(in.data(), in.data(), delayed.data(), n);
  for (int i = 0; i < n; ++i) {
    ASSERT_NEAR(in[i], Tones(at + i - kLead, n, lines, RlDivider, true), 1e-12) << i;
  }
  // A change rings for a few dozen frames, not for the period: after a step
  // the output settles as the circuit's own transient does.
  ASSERT_TRUE(circuit.Design(n, kRate, RlDivider, 15000.0));
  std::vector<double> step(4 * n, 1.0), settled(4 * n), late(4 * n);
  circuit.Process(step.data(), settled.data(), late.data(), step.size());
  for (size_t i = 100; i < step.size(); ++i) {
    ASSERT_NEAR(settled[i], RlDivider(1e-3).real(), 1e-4) << i;  // the period is 1024
    ASSERT_EQ(late[i], 1.0);
  }
  // Only periods of a power of two from 64 to 65536.
  for (const int bad : {0, 64, 1000, 131072}) {
    EXPECT_FALSE(circuit.Design(bad, kRate, RlDivider)) << bad;
    EXPECT_FALSE(circuit.Active());
  }
}

}  // namespace
