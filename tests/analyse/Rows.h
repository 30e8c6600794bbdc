#pragma once
// Recordings of the measuring circuit made in memory, and the CSV rows that
// the engine's own functions give for them: what zintra-cli analyse must
// print for a file holding those samples.

#include <charconv>
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/BufferCycle.h"
#include "engine/Impedance.h"
#include "engine/ResultDisplay.h"
#include "tests/engine/Synthetic.h"

namespace analyse_rows {

// A recording of `blocks` blocks and `extra` frames of a divider, with noise.
inline std::vector<short> DividerRecording(std::complex<double> z, double frequency, int blocks,
                                           int extra) {
  const int frames = blocks * synth::kFrames + extra;
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(frames));
  synth::Tone tone{.frequency = frequency, .amplitude = 19000, .noise = 2};
  synth::DividerFrames(z, tone, bytes.data(), frames);
  std::vector<short> samples(2 * static_cast<size_t>(frames));
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<short>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
  }
  return samples;
}

inline std::string Number17(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  return std::string(buf, res.ptr);
}

// The rows the engine's own functions give for the same samples.
inline std::vector<std::string> ExpectedRows(const std::vector<short>& samples, double frequency,
                                             char mode, const TCalibrationValues& cal) {
  auto s = std::make_unique<TMeasurementState>();
  s->SampleRate = 44100;
  s->BufferBytes = 65536;
  s->BinWidth = 44100 * 4.0 / 65536;
  s->OpenCapacitance = cal.OpenCapacitance;
  std::vector<std::string> rows;
  const size_t blockSamples = 2 * synth::kFrames;
  for (size_t b = 0; (b + 1) * blockSamples <= samples.size(); ++b) {
    std::vector<uint8_t> block(2 * blockSamples);
    for (size_t i = 0; i < blockSamples; ++i) {
      const auto u = static_cast<uint16_t>(samples[b * blockSamples + i]);
      block[2 * i] = static_cast<uint8_t>(u & 0xFF);
      block[2 * i + 1] = static_cast<uint8_t>(u >> 8);
    }
    SplitChannels(*s, block.data());
    MeasurePeaks(*s);
    int best = 0;
    const ImpedanceResult r = AnalyseBuffer(*s, frequency, &best);
    std::vector<std::string> fields = {std::to_string(b), std::to_string(s->PeakLeft),
                                       std::to_string(s->PeakRight), std::to_string(best)};
    for (double v :
         {r.SeriesResistance, r.SeriesReactance, r.ParallelResistance, r.ParallelReactance}) {
      fields.push_back(Number17(v));
    }
    // As the log has them: the mode's own value, corrected; the other empty.
    fields.push_back(mode == 'C' ? Number17(r.Capacitance - cal.OpenCapacitance) : "");
    fields.push_back(mode == 'L' ? Number17(r.Inductance - cal.ShortInductance) : "");
    fields.push_back(ResultCaption(mode, r, cal));
    std::string row;
    for (const std::string& f : fields) {
      if (!row.empty()) row.push_back(',');
      row.append(f);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace analyse_rows
