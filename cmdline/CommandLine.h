#pragma once
// One command line: a table of its options, from which the parse and the
// usage text are made. The parse is getopt_long's (glibc, and mingw-w64's on
// Windows); the table adds what getopt does not know: where an option exists,
// its help text, and the words a command uses for a bad command line.
//
// Accepted forms, the same for every command: "--name value", "--name=value",
// "-x value", operands between the options, and "--", after which every word
// is an operand. Long names are matched whole (getopt's abbreviations are
// refused), a short option stands alone ("-o FILE", not "-oFILE" or "-ho").

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace cmdline {

// Where an option or a piece of text exists.
enum Platforms : unsigned {
  kLinux = 1u,
  kWindows = 2u,
  kEverywhere = kLinux | kWindows,
};

#ifdef _WIN32
inline constexpr Platforms kThisPlatform = kWindows;
#else
inline constexpr Platforms kThisPlatform = kLinux;
#endif

// The name of a platform in the texts ("Windows").
const char* PlatformName(Platforms platform);

struct Option {
  int id;                // the command's own name for the option
  char shortName;        // '\0': none
  const char* longName;  // without the dashes; nullptr: short only
  const char* argument;  // the value's name in the usage ("PCM"); nullptr: a flag
  // The option's lines in the usage's option list ('\n' between them);
  // nullptr: not listed, "": listed without a text.
  const char* help = nullptr;
  unsigned platforms = kEverywhere;
  // What the synopsis shows for it; nullptr: "[--name ARG]" (without the
  // brackets when required), "": nothing.
  const char* synopsis = nullptr;
  bool required = false;        // shown outside brackets, after the optional ones
  bool endsParse = false;       // --help, --version: the parse stops after it
  bool sameLineAsNext = false;  // listed as "--help, --version" with the next
};

// A piece of a usage text, shown where `platforms` has this platform.
struct Text {
  const char* text;
  unsigned platforms = kEverywhere;
};

struct Table {
  const char* program;                // "zintra", "zintra-cli tone"
  std::span<const Option> options;    // in the order of the usage's list
  const char* operands = nullptr;     // "FILE", "NAME..."; shown before the options
  bool optionsInSynopsis = true;      // false: "[OPTIONS]" for the optional ones
  int listColumn = 24;                // where the option list's texts start
  std::span<const Text> before = {};  // between the synopsis and the option list
  std::span<const Text> after = {};   // after the option list
  bool emptyValueRefused = false;     // "--name=" is a bad command line, not an empty value
};

// What was wrong with a command line, for the command to say in its words.
struct Problem {
  enum class Kind {
    kUnknownOption,      // `word` is no option of the table
    kUnexpectedOperand,  // `word` is an operand, and the command takes none
    kTakesNoValue,       // "--flag=value"
    kNeedsValue,         // the last word, and its option needs a value
    kEmptyValue,         // an empty value where the table refuses those
    kOtherPlatform,      // an option that exists elsewhere only
  };
  Kind kind;
  std::string word;  // the argument as given
  std::string name;  // the option as written, without "=value"
  const Option* option = nullptr;
  Platforms platform = kThisPlatform;  // the one parsed for
};

// The text of kOtherPlatform, the same for every command:
// "--device is not available on Windows (the default wave devices are used)".
std::string NotHere(const Problem& problem);

// How a command words what the layer found wrong; the defaults are the
// meter's words. A command with words of its own for a kind says those and
// leaves the rest to Say.
struct Wording {
  const char* quote = "";         // around the option: "option '--x' takes no value"
  const char* afterUnknown = "";  // after "unknown option --x": " (try --help)"
  bool operandIsUnknown = false;  // a stray operand is an "unknown option", not an
                                  // "unexpected argument"
};

// "unknown option --x", "unexpected argument x", "option --x takes no value",
// "option --x needs a value" (an empty one too), and NotHere's text.
std::string Say(const Problem& problem, const Wording& wording = {});

struct Handlers {
  // Each option as it comes, with its value ("" for a flag); false with a
  // one-line `error` ends the parse.
  std::function<bool(const Option& option, const std::string& value, std::string& error)> option;
  // Each operand as it comes; empty: the command takes none (kUnexpectedOperand).
  std::function<bool(const std::string& operand, std::string& error)> operand;
  // The command's one line for what the layer found wrong.
  std::function<std::string(const Problem& problem)> say;
};

// Parses `args` (the words after the program or command name) in order.
// False with the one-line `error` of the first bad word. An option marked
// endsParse ends it (true) once handed over.
bool Parse(const Table& table, const std::vector<std::string>& args, const Handlers& handlers,
           std::string& error, Platforms platform = kThisPlatform);

// The usage text as --help prints it on `platform`.
std::string Usage(const Table& table, Platforms platform = kThisPlatform);

// The ways an option is written: "--name" and "-x", those it has.
std::vector<std::string> Spellings(const Option& option);

}  // namespace cmdline
