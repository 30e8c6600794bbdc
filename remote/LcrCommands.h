#pragma once
// The commands of the LCR meter the remote interface answers as: their ids
// and their table (headers, parameters, query forms). Pure, as the language
// is: the fuzz target parses against the same table as the meter.

#include <vector>

#include "remote/Scpi.h"

namespace remote {

enum LcrCommand {
  kIdn,
  kRst,
  kCls,
  kOpc,
  kWai,
  kTrg,
  kEsr,
  kEse,
  kStb,
  kSre,
  kTst,
  kSystErr,
  kSystErrCount,
  kSystVersion,
  kFunction,
  kRangeAuto,
  kFrequency,
  kVoltage,
  kAlc,
  kAperture,
  kTriggerSource,
  kTriggerImmediate,
  kInitImmediate,
  kInitContinuous,
  kAbort,
  kFetch,
  kFetchUncertainty,
  kFormat,
  kPage,
  kCorrOpen,
  kCorrShort,
  kCorrOpenState,
  kCorrShortState,
  kListFrequency,
  kListMode,
  kDisplayEnable,
  kBiasState,
};

// The table, in the order headers are tried.
const std::vector<scpi::CommandSpec>& LcrCommands();

// Most points a list sweep takes.
inline constexpr int kMaxListPoints = 201;

}  // namespace remote
