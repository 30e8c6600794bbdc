#include "cmdline/CommandLine.h"

#include <getopt.h>

#include <cstddef>
#include <mutex>
#include <string_view>

namespace cmdline {
namespace {

// getopt_long's value for the table's option i, above every character.
constexpr int kLongBase = 0x100;

// getopt keeps its place in globals: one parse at a time.
std::mutex gGetoptMutex;

bool Here(const Option& option, Platforms platform) {
  return (option.platforms & platform) != 0;
}

std::string Dashed(const Option& option) {
  return option.longName != nullptr ? std::string("--") + option.longName
                                    : std::string("-") + option.shortName;
}

// "--device PCM", "-o FILE", "--fast".
std::string Label(const Option& option) {
  std::string label = Dashed(option);
  if (option.argument != nullptr) label += std::string(" ") + option.argument;
  return label;
}

const Option* ByName(const Table& table, const std::string& name) {
  for (const Option& o : table.options) {
    if (o.longName != nullptr && name == std::string("--") + o.longName) return &o;
    if (o.shortName != '\0' && name == std::string("-") + o.shortName) return &o;
  }
  return nullptr;
}

// What getopt refused, told from the word itself: getopt's own codes and
// optopt differ between glibc and mingw-w64 here.
Problem Refused(const Table& table, const std::string& word, Platforms platform) {
  const bool isLong = word.rfind("--", 0) == 0;
  const std::size_t eq = isLong ? word.find('=') : std::string::npos;
  Problem p{Problem::Kind::kUnknownOption, word, word.substr(0, eq), nullptr};
  const Option* o = ByName(table, p.name);
  if (o == nullptr || (!isLong && word.size() != 2)) return p;
  p.option = o;
  if (!Here(*o, platform)) {
    p.kind = Problem::Kind::kOtherPlatform;
  } else if (eq != std::string::npos && o->argument == nullptr) {
    p.kind = Problem::Kind::kTakesNoValue;
  } else if (o->argument != nullptr) {
    p.kind = Problem::Kind::kNeedsValue;
  } else {
    p.option = nullptr;
  }
  return p;
}

void Append(std::string& out, std::span<const Text> texts, Platforms platform) {
  for (const Text& t : texts) {
    if ((t.platforms & platform) != 0) out += t.text;
  }
}

std::string Synopsis(const Table& table, Platforms platform) {
  std::vector<std::string> items;
  if (table.operands != nullptr) items.emplace_back(table.operands);
  bool anyOptional = false;
  for (const Option& o : table.options) {
    if (!Here(o, platform) || o.endsParse) continue;
    if (!o.required) anyOptional = true;
    if (!table.optionsInSynopsis && !o.required) continue;
    if (o.synopsis != nullptr) {
      if (*o.synopsis != '\0') items.emplace_back(o.synopsis);
    } else {
      items.push_back(o.required ? Label(o) : "[" + Label(o) + "]");
    }
  }
  if (!table.optionsInSynopsis && anyOptional) {
    items.insert(items.begin() + (table.operands != nullptr ? 1 : 0), "[OPTIONS]");
  }
  // Whole items to a line of 79 characters; the next lines start under the first item.
  constexpr std::size_t kWidth = 79;
  std::string line = std::string("usage: ") + table.program;
  const std::string indent(line.size() + 1, ' ');
  std::string out;
  bool first = true;
  for (const std::string& item : items) {
    if (!first && line.size() + 1 + item.size() > kWidth) {
      out += line + "\n";
      line = indent + item;
    } else {
      line += " " + item;
    }
    first = false;
  }
  return out + line + "\n";
}

std::string OptionList(const Table& table, Platforms platform) {
  std::string out;
  const auto column = static_cast<std::size_t>(table.listColumn);
  const std::string indent(column, ' ');
  std::string label;
  for (const Option& o : table.options) {
    if (!Here(o, platform) || o.help == nullptr) continue;
    label += (label.empty() ? "  " : ", ") + Label(o);
    if (o.sameLineAsNext) continue;
    std::string help = o.help;
    if (help.empty()) {
      out += label + "\n";
    } else {
      if (label.size() < column) {
        out += label + std::string(column - label.size(), ' ');
      } else {
        out += label + "\n" + indent;
      }
      for (std::size_t start = 0;;) {
        const std::size_t end = help.find('\n', start);
        out += help.substr(start, end - start) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
        out += indent;
      }
    }
    label.clear();
  }
  return out;
}

}  // namespace

const char* PlatformName(Platforms platform) {
  return platform == kWindows ? "Windows" : "Linux";
}

std::string NotHere(const Problem& problem) {
  std::string text = problem.name + " is not available on " + PlatformName(problem.platform);
  if (problem.platform == kWindows) text += " (the default wave devices are used)";
  return text;
}

std::string Say(const Problem& problem, const Wording& wording) {
  const std::string q = wording.quote;
  switch (problem.kind) {
    case Problem::Kind::kUnexpectedOperand:
      if (!wording.operandIsUnknown) return "unexpected argument " + q + problem.word + q;
      [[fallthrough]];
    case Problem::Kind::kUnknownOption:
      return "unknown option " + q + problem.word + q + wording.afterUnknown;
    case Problem::Kind::kTakesNoValue:
      return "option " + q + problem.name + q + " takes no value";
    case Problem::Kind::kNeedsValue:
    case Problem::Kind::kEmptyValue:
      return "option " + q + problem.name + q + " needs a value";
    case Problem::Kind::kOtherPlatform:
      return NotHere(problem);
  }
  return problem.word;
}

bool Parse(const Table& table, const std::vector<std::string>& args, const Handlers& handlers,
           std::string& error, Platforms platform) {
  const auto fail = [&](Problem problem) {
    problem.platform = platform;
    error = handlers.say(problem);
    return false;
  };
  const auto operand = [&](const std::string& word) {
    if (!handlers.operand) return fail({Problem::Kind::kUnexpectedOperand, word, word, nullptr});
    return handlers.operand(word, error);
  };

  // Every option of the table goes to getopt, those of other platforms too:
  // they are recognised, and refused by name. An option with an entry of its
  // own on each platform goes with this platform's.
  const auto describedHere = [&](const Option& other) {
    for (const Option& o : table.options) {
      if (&o != &other && Here(o, platform) && o.longName != nullptr &&
          std::string_view(o.longName) == other.longName) {
        return true;
      }
    }
    return false;
  };
  std::vector<option> longs;
  std::string shorts = "-:";  // operands in order; no messages of getopt's own
  for (std::size_t i = 0; i < table.options.size(); ++i) {
    const Option& o = table.options[i];
    if (o.longName != nullptr && (Here(o, platform) || !describedHere(o))) {
      longs.push_back({o.longName, o.argument != nullptr ? required_argument : no_argument, nullptr,
                       kLongBase + static_cast<int>(i)});
    }
    if (o.shortName != '\0') {
      shorts += o.shortName;
      if (o.argument != nullptr) shorts += ':';
    }
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.emplace_back(table.program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  const std::lock_guard<std::mutex> lock(gGetoptMutex);
  opterr = 0;
  optind = 0;  // a fresh start, in glibc and in mingw-w64
  for (;;) {
    const int at = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (c == -1) break;
    if (c == 1) {
      if (!operand(words[static_cast<std::size_t>(at)])) return false;
      continue;
    }
    const std::string& word = words[static_cast<std::size_t>(at)];
    if (c == '?' || c == ':') return fail(Refused(table, word, platform));

    const Option* o = nullptr;
    std::string name;
    if (c >= kLongBase) {
      o = &table.options[static_cast<std::size_t>(c - kLongBase)];
      name = word.substr(0, word.find('='));
      if (name != Dashed(*o)) o = nullptr;  // an abbreviation
    } else {
      o = ByName(table, std::string("-") + static_cast<char>(c));
      name = word;
      // "-o FILE" and "-h" alone; "-oFILE" or "-hx" are no options of ours.
      if (word.size() != 2 || optind != at + (o != nullptr && o->argument != nullptr ? 2 : 1)) {
        o = nullptr;
      }
    }
    if (o == nullptr) {
      return fail({Problem::Kind::kUnknownOption, word, word.substr(0, word.find('=')), nullptr});
    }
    if (!Here(*o, platform)) return fail({Problem::Kind::kOtherPlatform, word, name, o});
    const std::string value = o->argument != nullptr ? optarg : "";
    if (o->argument != nullptr && value.empty() && table.emptyValueRefused) {
      return fail({Problem::Kind::kEmptyValue, word, name, o});
    }
    if (!handlers.option(*o, value, error)) return false;
    if (o->endsParse) return true;
  }
  for (int i = optind; i < argc; ++i) {
    if (!operand(words[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

std::string Usage(const Table& table, Platforms platform) {
  std::string out = Synopsis(table, platform);
  Append(out, table.before, platform);
  out += OptionList(table, platform);
  Append(out, table.after, platform);
  return out;
}

std::vector<std::string> Spellings(const Option& option) {
  std::vector<std::string> out;
  if (option.longName != nullptr) out.push_back(std::string("--") + option.longName);
  if (option.shortName != '\0') out.push_back(std::string("-") + option.shortName);
  return out;
}

}  // namespace cmdline
