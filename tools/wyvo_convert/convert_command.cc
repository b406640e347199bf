#include "convert_command.h"

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string_view>

#include <wyvo/core/error.h>
#include <wyvo/core/json.h>
#include <wyvo/core/program.h>
#include <wyvo/core/yaml.h>
#include <wyvo/transformer/transformer.h>

#include "go_flags.h"

namespace wyvo::cli {

namespace {

const std::vector<OptionSpec>& Options() {
  static const std::vector<OptionSpec> specs = {
      {"action",
       "Usage: --action=\"xxx\" or -action=\"xxx\" or -action \"xxx\" or --action \"xxx\"\n"
       "operation must be  v2tov3 | awstov3"},
      {"f", "源文件地址"},
      {"name",
       "the root's Name (default: \"Converted Workflow \" and the local time for awstov3, the flow's own name for\n"
       "v2tov3); a fixed name makes the output the same on every run, for diff and for wyvo-run --mocks"},
      {"strict",
       "failures (and the notice about an empty -action) go to standard error with exit status 1, and\n"
       "standard output holds nothing but the converted flow",
       true},
      {"version", "print the version and exit", true},
      {"translate", "finish the flow from the state machine: paths, data flow, choice rules, task modes", true},
  };
  return specs;
}

// The whole file, within the input limit in force.
core::Result<std::string> ReadWholeFile(const std::string& path) {
  auto limit = core::MaxInputBytes();
  if (!limit) return core::Fail(limit.error());
  return core::ReadFile(path, *limit);
}

// WYVO_QUIET set to anything but "" or "0" keeps the conversion notes off
// standard error.
bool NotesWanted() {
  const char* quiet = std::getenv("WYVO_QUIET");
  return quiet == nullptr || std::string_view(quiet).empty() || std::string_view(quiet) == "0";
}

core::Result<std::string> Convert(const std::string& action, const std::string& document, const core::Clock& clock,
                                  transformer::ConversionNotes* notes, const transformer::TransformOptions& options) {
  if (options.translate) {
    transformer::ConversionNotes unused;
    transformer::ConversionNotes& kept = notes ? *notes : unused;
    return action == "v2tov3" ? transformer::Transform2To3(document, kept, options)
                              : transformer::TransformFromStepFunction(document, clock, kept, options);
  }
  if (action == "v2tov3") {
    return notes ? transformer::Transform2To3(document, *notes) : transformer::Transform2To3(document);
  }
  return notes ? transformer::TransformFromStepFunction(document, clock, *notes)
               : transformer::TransformFromStepFunction(document, clock);
}

// The root mapping's "Name" entry of the converter's YAML (the line at
// column 0 and its folded continuation lines) replaced by `name`, written as
// the emitter writes a value.
core::Result<std::string> RenameRoot(const std::string& yaml, const std::string& name) {
  std::string json = "{\"Name\":";
  core::AppendJsonString(json, name);
  json += '}';
  auto doc = core::ParseJson(std::move(json));
  if (!doc) return core::Fail(doc.error());
  auto entry = core::EmitYaml(**doc);
  if (!entry) return core::Fail(entry.error());
  size_t start = yaml.starts_with("Name:") ? 0 : yaml.find("\nName:");
  if (start == std::string::npos) return core::Fail("the converted flow has no root Name to replace");
  if (start != 0) ++start;
  size_t end = yaml.find('\n', start);
  while (end != std::string::npos && end + 1 < yaml.size() && yaml[end + 1] == ' ') end = yaml.find('\n', end + 1);
  end = end == std::string::npos ? yaml.size() : end + 1;
  return yaml.substr(0, start) + *entry + yaml.substr(end);
}

}  // namespace

int RunConvert(const std::string& program, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const core::Clock& clock) {
  const ParsedOptions parsed = ParseOptions(Options(), args);
  if (parsed.outcome == ParseOutcome::kHelp) {
    err << HelpListing(program, Options());
    return 0;
  }
  if (parsed.outcome == ParseOutcome::kError) {
    err << parsed.error << "\n" << HelpListing(program, Options());
    return 2;
  }

  if (parsed.values.at("version") == "true") {
    out << "wyvo-convert " WYVO_VERSION "\n";
    return 0;
  }
  // With -strict only the flow reaches standard output.
  const bool strict = parsed.values.at("strict") == "true";
  std::ostream& say = strict ? err : out;
  const int failed = strict ? 1 : 0;
  const bool translate = parsed.values.at("translate") == "true";
  std::string action = parsed.values.at("action");
  const std::string& from = parsed.values.at("f");
  if (action.empty()) {
    say << "action empty set to v2tov3.\n";
    action = "v2tov3";
  }
  if (from.empty()) {
    say << "from must be set.\n";
    return failed;
  }
  auto bytes = ReadWholeFile(from);
  if (!bytes) {
    say << "read file error : " << bytes.error().message() << "\n";
    return failed;
  }

  if (action != "v2tov3" && action != "awstov3") {
    say << "invalid action: " << action << "\n";
    return failed;
  }
  transformer::ConversionNotes notes;
  auto yaml = Convert(action, *bytes, clock, NotesWanted() ? &notes : nullptr, {.translate = translate});
  if (yaml && !parsed.values.at("name").empty()) yaml = RenameRoot(*yaml, parsed.values.at("name"));
  if (!yaml) {
    say << "transformer.Transform2To3 error : " << yaml.error().message() << "\n";
    return failed;
  }
  out << *yaml << "\n";
  // After the flow, so that the notes follow a complete output.
  out.flush();
  err << transformer::NotesText(notes);
  return 0;
}

}  // namespace wyvo::cli
