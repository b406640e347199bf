// Command-line options in the style hosts of this tool already script
// against: one or two leading dashes, the value after "=" or as the next
// argument, parsing stops at the first non-option or after "--".
#pragma once

#include <map>
#include <string>
#include <vector>

namespace wyvo::cli {

struct OptionSpec {
  std::string name;
  std::string help;
  // A switch: given alone it is "true"; "-name=false" turns it off.
  bool boolean = false;
};

enum class ParseOutcome {
  kOk,
  kHelp,   // -h or -help was given: show the help listing, exit 0
  kError,  // unknown option, missing value or bad syntax: message, listing, exit 2
};

struct ParsedOptions {
  ParseOutcome outcome = ParseOutcome::kOk;
  std::string error;                         // set with kError
  std::map<std::string, std::string> values;  // every option, "" unless given; switches "true" or "false"
  std::vector<std::string> rest;             // arguments after the options
};

// Parses `args` (without the program name) against string-valued options.
ParsedOptions ParseOptions(const std::vector<OptionSpec>& specs, const std::vector<std::string>& args);

// "Usage of PROGRAM:" and one entry per option in name order.
std::string HelpListing(const std::string& program, std::vector<OptionSpec> specs);

}  // namespace wyvo::cli
