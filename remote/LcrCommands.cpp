/*
 * Lists the headers the remote LCR meter understands and hands the list out as one shared table.
 * LcrMeter parses incoming lines against it, then goes from the matched row to its id and runs the
 * command by that id.
 */
#include "remote/LcrCommands.h"

namespace remote {

// id, header, parameters of the set form (min, max; -1: none), query form.
const std::vector<scpi::CommandSpec>& LcrCommands() {
  // Built on the first call and kept until the program ends, so the returned reference stays good
  // for later callers. Rows are tried from the top, and their order differs from the enum's, so
  // take the id from the row and not from its position. In the aperture row, 1, 2, true means a
  // set form with one or two parameters and a query; in the *IDN row, 0, -1, true means a query
  // alone.
  static const std::vector<scpi::CommandSpec> specs = {
      {kIdn, "*IDN", 0, -1, true},
      {kRst, "*RST", 0, 0, false},
      {kCls, "*CLS", 0, 0, false},
      {kOpc, "*OPC", 0, 0, true},
      {kWai, "*WAI", 0, 0, false},
      {kTrg, "*TRG", 0, 0, false},
      {kEsr, "*ESR", 0, -1, true},
      {kEse, "*ESE", 1, 1, true},
      {kStb, "*STB", 0, -1, true},
      {kSre, "*SRE", 1, 1, true},
      {kTst, "*TST", 0, -1, true},
      {kSystErrCount, "SYSTem:ERRor:COUNt", 0, -1, true},
      {kSystErr, "SYSTem:ERRor[:NEXT]", 0, -1, true},
      {kSystVersion, "SYSTem:VERSion", 0, -1, true},
      {kRangeAuto, "[SENSe:]FUNCtion:IMPedance:RANGe:AUTO", 1, 1, true},
      {kFunction, "[SENSe:]FUNCtion:IMPedance[:TYPE]", 1, 1, true},
      {kFrequency, "[SOURce:]FREQuency[:CW]", 1, 1, true},
      {kVoltage, "[SOURce:]VOLTage[:LEVel]", 1, 1, true},
      {kAlc, "AMPLitude:ALC", 1, 1, true},
      {kAperture, "[SENSe:]APERture", 1, 2, true},
      {kTriggerSource, "TRIGger:SOURce", 1, 1, true},
      {kTriggerImmediate, "TRIGger[:IMMediate]", 0, 0, false},
      {kInitContinuous, "INITiate:CONTinuous", 1, 1, true},
      {kInitImmediate, "INITiate[:IMMediate]", 0, 0, false},
      {kAbort, "ABORt", 0, 0, false},
      {kFetch, "FETCh[:IMPedance][:FORMatted]", 0, -1, true},
      {kFetchUncertainty, "FETCh:UNCertainty", 0, -1, true},
      {kFormat, "FORMat[:DATA]", 1, 2, true},
      {kPage, "DISPlay:PAGE", 1, 1, true},
      {kCorrOpenState, "[SENSe:]CORRection:OPEN:STATe", 1, 1, true},
      {kCorrShortState, "[SENSe:]CORRection:SHORt:STATe", 1, 1, true},
      {kCorrOpen, "[SENSe:]CORRection:OPEN[:EXECute]", 0, 0, false},
      {kCorrShort, "[SENSe:]CORRection:SHORt[:EXECute]", 0, 0, false},
      {kListFrequency, "LIST:FREQuency", 1, kMaxListPoints, true},
      {kListMode, "LIST:MODE", 1, 1, true},
      {kDisplayEnable, "DISPlay[:WINDow]:ENABle", 1, 1, true},
      {kBiasState, "[SOURce:]BIAS:STATe", 1, 1, true},
  };
  return specs;
}

}  // namespace remote
