#include "go_flags.h"

#include <algorithm>
#include <optional>

namespace wyvo::cli {

namespace {

const OptionSpec* FindSpec(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const auto& s : specs) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

ParsedOptions Failure(ParsedOptions parsed, std::string message) {
  parsed.outcome = ParseOutcome::kError;
  parsed.error = std::move(message);
  return parsed;
}

// The boolean spellings Go's strconv.ParseBool takes.
std::optional<bool> ParseSwitch(const std::string& text) {
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (const char* no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args) {
  ParsedOptions parsed;
  for (const auto& s : specs) parsed.values[s.name] = s.boolean ? "false" : "";
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    const size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // "--" ends the options
      ++i;
      break;
    }
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return Failure(std::move(parsed), "bad flag syntax: " + arg);
    std::string value;
    bool has_value = false;
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    const OptionSpec* spec = FindSpec(specs, name);
    if (spec == nullptr) {
      if (name == "h" || name == "help") {
        parsed.outcome = ParseOutcome::kHelp;
        return parsed;
      }
      return Failure(std::move(parsed), "flag provided but not defined: -" + name);
    }
    if (spec->boolean) {
      const auto on = has_value ? ParseSwitch(value) : std::optional<bool>(true);
      if (!on) return Failure(std::move(parsed), "invalid boolean value \"" + value + "\" for -" + name + ": parse error");
      parsed.values[name] = *on ? "true" : "false";
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return Failure(std::move(parsed), "flag needs an argument: -" + name);
      value = args[++i];
    }
    parsed.values[name] = std::move(value);
  }
  parsed.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

std::string HelpListing(const std::string& program, std::vector<OptionSpec> specs) {
  std::sort(specs.begin(), specs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::string text = "Usage of " + program + ":\n";
  for (const auto& s : specs) {
    text += "  -" + s.name + (s.boolean ? "" : " string") + "\n    \t";
    for (char c : s.help) {
      text += c;
      if (c == '\n') text += "    \t";
    }
    text += "\n";
  }
  return text;
}

}  // namespace wyvo::cli
