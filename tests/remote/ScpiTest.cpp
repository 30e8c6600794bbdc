// The SCPI language alone: headers against a table of long and short forms,
// the rules of ';' and ':', parameters, numbers with suffixes, the answers'
// number format and the error queue.
#include "remote/Scpi.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the parser, the number and word readers, the number format and the error queue by direct
// calls, with no meter or socket. These ids tie the parsing half together: each row of Table
// carries one, and Describe turns it back into a short name that a test can compare as text. The
// number, word and queue tests use no table. The values double as indices into kNames, so a new id
// needs a name at the same position there.
enum { kFunction, kFrequency, kListFrequency, kListMode, kIdn, kError, kErrorCount, kTrigger };

// Built once, on the first call, and shared by ParseLine and Describe, because a parsed command is
// looked up again in the table. After the header pattern come the least and the most parameters,
// then whether a query form exists. A maximum of -1 leaves only the query, so "*IDN" alone is
// -113, while 0 and 0 allow the bare command, so "TRIG 1" is -108.
const scpi::CommandTable& Table() {
  static const scpi::CommandTable table({
      {kFunction, "[SENSe:]FUNCtion:IMPedance[:TYPE]", 1, 1, true},
      {kFrequency, "FREQuency[:CW]", 1, 1, true},
      {kListFrequency, "LIST:FREQuency", 1, 201, true},
      {kListMode, "LIST:MODE", 1, 1, true},
      {kIdn, "*IDN", 0, -1, true},
      {kErrorCount, "SYSTem:ERRor:COUNt", 0, -1, true},
      {kError, "SYSTem:ERRor[:NEXT]", 0, -1, true},
      {kTrigger, "TRIGger[:IMMediate]", 0, 0, false},
  });
  return table;
}

// What a parsed line comes to, in short: "FUNC=CPD", "FREQ?", "-113".
std::string Describe(const std::vector<scpi::Command>& commands) {
  // In the order of the enum, not of the table's rows, which have the error count before the error
  // itself.
  static const char* kNames[] = {"FUNC", "FREQ", "LIST:FREQ", "LIST:MODE",
                                 "*IDN", "ERR",  "ERR:COUN",  "TRIG"};
  std::string out;
  for (const scpi::Command& c : commands) {
    if (!out.empty()) out += " ";
    // A fault shows as its bare code. It is handled before the table lookup, so no header is
    // looked up for a command that failed.
    if (c.error != scpi::kNoError) {
      out += std::to_string(c.error);
      continue;
    }
    out += kNames[Table().Spec(c.command).id];
    out += c.query ? "?" : "";
    // The '|' shows where the parser split: "LIST:FREQ 1,2" becomes "LIST:FREQ=1|2", whereas a
    // comma inside a quoted string stays a comma.
    for (size_t i = 0; i < c.params.size(); ++i) out += (i == 0 ? "=" : "|") + c.params[i];
  }
  return out;
}

struct LineCase {
  const char* line;
  const char* parsed;
};

TEST(ScpiParse, HeadersParametersAndTheirFaults) {
  const LineCase cases[] = {
      // Long and short forms, any case, optional nodes left out or given.
      {"FUNC:IMP CPD", "FUNC=CPD"},
      {"function:impedance:type?", "FUNC?"},
      {"SENS:FUNC:IMP:TYPE LSRS", "FUNC=LSRS"},
      {":Freq:Cw 1e3", "FREQ=1e3"},
      {"FREQ:CW?", "FREQ?"},
      {"*idn?", "*IDN?"},
      {"SYST:ERR?", "ERR?"},
      {"SYSTEM:ERROR:NEXT?", "ERR?"},
      {"SYST:ERR:COUN?", "ERR:COUN?"},
      {"TRIG", "TRIG"},
      {"trigger:immediate", "TRIG"},
      // Neither the short nor the whole long form is no header.
      {"FUNC:IMPED CPD", "-113"},
      {"FUN:IMP CPD", "-113"},
      {"FREQUENCYS 1", "-113"},
      {"*IDX?", "-113"},
      // ';' continues from the node the previous command ended in; ':' goes to the root.
      {"LIST:FREQ 1,2;MODE SEQ", "LIST:FREQ=1|2 LIST:MODE=SEQ"},
      {"LIST:FREQ 1;FREQ 5", "LIST:FREQ=1 LIST:FREQ=5"},
      {"LIST:FREQ 1;:FREQ 5", "LIST:FREQ=1 FREQ=5"},
      {"LIST:FREQ 1;*IDN?;MODE?", "LIST:FREQ=1 *IDN? LIST:MODE?"},
      {"FUNC:IMP CPD;:MODE SEQ", "FUNC=CPD -113"},
      {"FREQ 1;FUNC:IMP?", "FREQ=1 FUNC?"},  // nothing under the path: from the root
      // Blanks, empty commands, a CR before the LF.
      {"  FREQ   1 ,  2  ", "-108"},
      {";; FREQ 7 ;;\r", "FREQ=7"},
      {"", ""},
      // Strings keep their ';' and ','.
      {"FUNC:IMP 'a;b,c'", "FUNC='a;b,c'"},
      {"FUNC:IMP \"x\"\"y\"", "FUNC=\"x\"\"y\""},
      {"FUNC:IMP 'open", "-150"},
      // Syntax and parameter faults; the commands after a fault are not parsed.
      {"FUNC::IMP CPD", "-102"},
      {"FREQ:", "-102"},
      {"FR#Q 1", "-102"},
      {"FREQ 1,,2", "-102"},
      {"LIST:FREQ 1,,2", "-102"},
      {"FREQ", "-109"},
      {"*IDN? 1", "-108"},
      {"TRIG 1", "-108"},
      {"*IDN", "-113"},
      {"TRIG?", "-113"},
      {"FREQ 1;BAD;FREQ 2", "FREQ=1 -113"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Describe(scpi::ParseLine(c.line, Table())), c.parsed);
  }
}

// `unit` is the unit the caller expects; when it is empty, a suffix is refused, as in "1HZ".
struct NumberCase {
  const char* text;
  const char* unit;
  double value;  // NaN: refused with `error`
  int error;
};

TEST(ScpiNumber, DecimalNumbersWithMultipliersAndUnits) {
  // NaN marks a refusal because no accepted text yields it. It compares unequal even to itself,
  // hence the isnan below.
  const double no = std::nan("");
  // M depends on the unit: "1MHZ" is 1e6, but "1MV" is 1e-3 and "2M" read as volts is 2e-3. MA is
  // mega for both units.
  const NumberCase cases[] = {
      {"1000", "HZ", 1000, 0},
      {"1KHZ", "HZ", 1000, 0},
      {"1khz", "HZ", 1000, 0},
      {"1.5 kHz", "HZ", 1500, 0},
      {"2e4", "HZ", 20000, 0},
      {"20HZ", "HZ", 20, 0},
      {"1MHZ", "HZ", 1e6, 0},
      {"1MAHZ", "HZ", 1e6, 0},
      {"1MV", "V", 1e-3, 0},
      {"10mv", "V", 0.01, 0},
      {"1MAV", "V", 1e6, 0},
      {"0.5V", "V", 0.5, 0},
      {"500UV", "V", 5e-4, 0},
      {"3K", "HZ", 3000, 0},
      {"2M", "V", 2e-3, 0},
      {"+.5", "", 0.5, 0},
      {"-2.", "", -2, 0},
      {"7E-3", "", 7e-3, 0},
      {"1KV", "HZ", no, scpi::kInvalidSuffix},
      {"1XHZ", "HZ", no, scpi::kInvalidSuffix},
      {"1HZ", "", no, scpi::kSuffixNotAllowed},
      {"1e999", "", no, scpi::kDataOutOfRange},
      {"abc", "", no, scpi::kDataTypeError},
      {"", "", no, scpi::kDataTypeError},
      {"-", "", no, scpi::kDataTypeError},
      {"1.2.3", "", no, scpi::kNumericDataError},
      {"1 E3", "", no, scpi::kNumericDataError},
      {"1,5", "", no, scpi::kNumericDataError},
  };
  // Where the German locale is not installed, setlocale returns null and changes nothing, so the
  // second pass repeats the first and the trace says "without".
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    // The user's decimal comma does not change what an instrument reads.
    const bool switched = std::setlocale(LC_ALL, locale) != nullptr;
    for (const NumberCase& c : cases) {
      SCOPED_TRACE(std::string(c.text) + " in " + c.unit + (switched ? " with " : " without ") +
                   locale);
      // No row expects -1, so finding it afterwards proves that a refused number left the caller's
      // variable alone.
      double value = -1;
      int error = 0;
      const bool ok = scpi::ParseNumber(c.text, c.unit, value, error);
      if (std::isnan(c.value)) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(value, -1);
      } else {
        ASSERT_TRUE(ok) << error;
        // Compares to within a few units in the last place, since scaling by a multiplier may
        // round.
        EXPECT_DOUBLE_EQ(value, c.value);
      }
    }
  }
  // The locale belongs to the whole process, so it is put back for the tests that run later.
  std::setlocale(LC_ALL, "C");
}

TEST(ScpiNumber, AnswersInTheInstrumentsFormatWhateverTheLocale) {
  const bool switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  SCOPED_TRACE(switched ? "decimal comma" : "C locale only");
  EXPECT_EQ(scpi::FormatNumber(1e-7), "+1.00000E-07");
  EXPECT_EQ(scpi::FormatNumber(-25100), "-2.51000E+04");
  EXPECT_EQ(scpi::FormatNumber(2.51e-4), "+2.51000E-04");
  EXPECT_EQ(scpi::FormatNumber(0.0), "+0.00000E+00");
  // Six significant digits, rounded: 1.23456789 becomes 1.23457.
  EXPECT_EQ(scpi::FormatNumber(123456789), "+1.23457E+08");
  // The exponent has at least two digits and grows to three when it must.
  EXPECT_EQ(scpi::FormatNumber(1e-300), "+1.00000E-300");
  // Infinity and NaN both come out as this one large number, so an answer still parses as numeric.
  EXPECT_EQ(scpi::FormatNumber(INFINITY), "+9.90000E+37");
  EXPECT_EQ(scpi::FormatNumber(std::nan("")), "+9.90000E+37");
  std::setlocale(LC_ALL, "C");
}

TEST(ScpiWords, MnemonicsAndBooleans) {
  // The capitals of the pattern are the short form. A word must be exactly that or the whole long
  // form, in any case, so "SHO" and "SHORTS" both fail.
  EXPECT_TRUE(scpi::MatchMnemonic("SHOR", "SHORt"));
  EXPECT_TRUE(scpi::MatchMnemonic("short", "SHORt"));
  EXPECT_TRUE(scpi::MatchMnemonic("Int", "INTernal"));
  EXPECT_FALSE(scpi::MatchMnemonic("SHO", "SHORt"));
  EXPECT_FALSE(scpi::MatchMnemonic("SHORTS", "SHORt"));
  EXPECT_FALSE(scpi::MatchMnemonic("", "SHORt"));
  struct BoolCase {
    const char* text;
    bool ok, value;
  };
  // Numbers count too, but not simply as nonzero: 2 is on, while 0.4 is off.
  for (const BoolCase& c :
       {BoolCase{"ON", true, true}, BoolCase{"off", true, false}, BoolCase{"1", true, true},
        BoolCase{"0", true, false}, BoolCase{"0.4", true, false}, BoolCase{"2", true, true},
        BoolCase{"maybe", false, false}, BoolCase{"ONN", false, false}}) {
    SCOPED_TRACE(c.text);
    // Starts as the opposite of the expected value, so a call that succeeds without writing its
    // result is caught.
    bool value = !c.value;
    int error = 0;
    EXPECT_EQ(scpi::ParseBoolean(c.text, value, error), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    } else {
      EXPECT_EQ(error, scpi::kIllegalParameterValue);
    }
  }
}

TEST(ScpiErrorQueue, FirstInFirstOutWithTheStandardTexts) {
  scpi::ErrorQueue q;
  // An empty queue still answers, with code 0, so a reader can pop until it sees that.
  EXPECT_EQ(q.Pop(), "0,\"No error\"");
  q.Push(scpi::kUndefinedHeader, "FOO");
  q.Push(scpi::kDataOutOfRange);
  // Quotes inside the detail are doubled in the answer, because the whole text stands between
  // quotes.
  q.Push(scpi::kExecutionError, "a \"quoted\" word");
  EXPECT_EQ(q.Count(), 3u);
  EXPECT_EQ(q.Pop(), "-113,\"Undefined header;FOO\"");
  EXPECT_EQ(q.Pop(), "-222,\"Data out of range\"");
  EXPECT_EQ(q.Pop(), "-200,\"Execution error;a \"\"quoted\"\" word\"");
  EXPECT_EQ(q.Pop(), "0,\"No error\"");
}

TEST(ScpiErrorQueue, TenEntriesThenTheOverflowReplacesTheLast) {
  scpi::ErrorQueue q;
  // Entries 0 to 8 survive. The tenth place ends up holding the overflow, and the texts 9 to 14
  // are lost.
  for (int i = 0; i < 15; ++i) q.Push(scpi::kUndefinedHeader, std::to_string(i));
  ASSERT_EQ(q.Count(), scpi::ErrorQueue::kCapacity);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(q.Pop(), "-113,\"Undefined header;" + std::to_string(i) + "\"");
  EXPECT_EQ(q.Pop(), "-350,\"Queue overflow\"");
  EXPECT_EQ(q.Count(), 0u);
}

TEST(ScpiErrorQueue, EachClassOfErrorSetsItsEventStatusBit) {
  struct ClassCase {
    int code, bit;
  };
  // One code from each class; -102, for example, sets bit 5, so the status reads 32.
  for (const ClassCase& c :
       {ClassCase{scpi::kSyntaxError, 5}, ClassCase{scpi::kDataOutOfRange, 4},
        ClassCase{scpi::kInputBufferOverrun, 3}, ClassCase{scpi::kQueryInterrupted, 2}}) {
    SCOPED_TRACE(c.code);
    scpi::ErrorQueue q;
    q.Push(c.code);
    EXPECT_EQ(q.TakeEventStatus(), 1 << c.bit);
    EXPECT_EQ(q.TakeEventStatus(), 0);  // read and cleared
    EXPECT_EQ(q.Count(), 1u);           // the queue keeps it
  }
  scpi::ErrorQueue q;
  // Code 0 is not an error: it takes no place in the queue and sets no status bit, so the final
  // status is only the 1 of operation complete.
  q.Push(scpi::kNoError);
  EXPECT_EQ(q.Count(), 0u);
  q.SetOperationComplete();
  EXPECT_EQ(q.TakeEventStatus(), 1);
}

}  // namespace
