#include "validate_command.h"

#include <memory>
#include <optional>
#include <string_view>

#include <wyvo/core/json.h>
#include <wyvo/core/source_position.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/engine/cache_registry.h>
#include <wyvo/validation/validation.h>
#include <wyvo/model/canvas/workflow.h>

#include "flow_check.h"
#include "options.h"
#include "quote.h"
#include "source_file.h"

namespace wyvo::tools {

namespace {

constexpr std::string_view kUsage = "usage: wyvo-validate [--feature NAME]... [--json] [--strict] FILE\n";

std::string Help() {
  return std::string(kUsage) +
         "\n"
         "Validates one version-3 flow (YAML as wyvo-convert writes it, or JSON) as the engine does before a run.\n"
         "\n"
         "  --strict        also compile every expression (conditions, constructors, ItemsPath, UntilDateTime),\n"
         "                  flag every <TODO> mark, unknown member, duplicate state name and unknown TaskMode,\n"
         "                  and report all findings, not only the first: what a person finishing a conversion\n"
         "                  wants\n"
         "  --json          answer one JSON object on standard output:\n"
         "                    {\"ok\":true,\"document\":...,\"registered\":[[name,type],...]}\n"
         "                    {\"ok\":false,\"error\":...,\"pointer\":...,\"line\":N,\"column\":N}\n"
         "                  with --strict: {\"ok\":BOOL,\"file\":...,\"findings\":[{\"error\",\"english\",\n"
         "                  \"pointer\",\"line\",\"column\"},...]}\n"
         "  --feature NAME  switch a feature on (repeatable); the features:\n" +
         FeatureHelp() +
         "  --version       print the version\n"
         "\n"
         "Plain output: \"valid\", or the failure and a line naming where it is (JSON pointer and\n"
         "FILE:LINE:COLUMN); with --strict one finding a line: FILE:LINE:COLUMN: POINTER: ERROR -- ENGLISH.\n"
         "Exit status: 0 valid, 1 invalid (a document that does not decode included), 2 usage error or\n"
         "unreadable file.\n";
}

struct Options {
  std::vector<std::string> features;
  bool json = false;
  bool strict = false;
  std::string file;
};

struct UsageError {
  std::string message;  // empty: help was asked for
  bool version = false;
};

std::expected<Options, UsageError> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  const ToolOption known[] = {
      {"--json", false, [&](std::string) {
         options.json = true;
         return std::string();
       }},
      {"--strict", false, [&](std::string) {
         options.strict = true;
         return std::string();
       }},
      {"--feature", true,
       [&](std::string name) {
         if (!KnownFeature(name)) return UnknownFeature(name);
         options.features.push_back(std::move(name));
         return std::string();
       },
       "a feature name"},
  };
  auto line = ParseCommandLine(args, known);
  if (!line) return std::unexpected(UsageError{std::move(line.error())});
  if (line->ask != CommandLine::Ask::kRun) return std::unexpected(UsageError{{}, line->ask == CommandLine::Ask::kVersion});
  if (line->operands.size() != 1) return std::unexpected(UsageError{"one FILE expected"});
  options.file = line->operands[0];
  return options;
}

struct Location {
  std::string pointer;
  std::optional<core::SourcePosition> position;
  std::string line;  // as LocationLine gives it
};

Location Locate(const Source& source, const std::string& file, std::string pointer) {
  Location location{std::move(pointer), std::nullopt, {}};
  location.position = PositionOf(source, location.pointer);
  location.line = LocationLine(source, file, location.pointer);
  return location;
}

void PrintFailure(std::ostream& out, bool json, const std::string& message, const std::optional<Location>& where,
                  const std::optional<std::string>& english = std::nullopt) {
  if (json) {
    out << "{\"ok\":false,\"error\":" << JsonQuoted(message);
    if (english) out << ",\"english\":" << JsonQuoted(*english);
    if (where) {
      out << ",\"pointer\":" << JsonQuoted(where->pointer);
      if (where->position) out << ",\"line\":" << where->position->line << ",\"column\":" << where->position->column;
    }
    out << "}\n";
    return;
  }
  out << message << '\n';
  if (english) out << *english << '\n';
  if (where) out << where->line << '\n';
}

int PrintValid(std::ostream& out, bool json, const model::Task& root,
               const model::RecordingPrototypeRegistry& registry) {
  if (!json) {
    out << "valid\n";
    return 0;
  }
  auto document = model::EncodeTask(root);
  if (!document) {
    PrintFailure(out, json, document.error().message(), std::nullopt);
    return 1;
  }
  out << "{\"ok\":true,\"document\":" << *document << ",\"registered\":[";
  bool first = true;
  for (const auto& entry : registry.registrations()) {
    out << (first ? "" : ",") << '[' << JsonQuoted(entry.name) << ',' << JsonQuoted(entry.type) << ']';
    first = false;
  }
  out << "]}\n";
  return 0;
}

int Unreadable(std::ostream& out, std::ostream& err, const Options& options, const std::string& message) {
  const std::string english = "the file cannot be read: check its path and permissions";
  if (options.strict) {
    PrintPlacedFindings(options.json ? out : err, options.json, options.file, {{{message, english, ""}, std::nullopt}});
  } else if (options.json) {
    out << "{\"ok\":false,\"file\":" << JsonQuoted(options.file) << ",\"error\":" << JsonQuoted(message)
        << ",\"english\":" << JsonQuoted(english) << "}\n";
  } else {
    err << "wyvo-validate: " << message << '\n';
  }
  return 2;
}

// A file that is neither JSON nor YAML, located where it stops reading.
int Unparsable(std::ostream& out, const Options& options, const std::string& message,
               const std::optional<core::SourcePosition>& stops_at) {
  const std::string english = "the file does not read as JSON or YAML: fix its syntax where the reader stopped";
  if (options.strict) {
    PrintPlacedFindings(out, options.json, options.file, {{{message, english, ""}, stops_at}});
  } else if (options.json) {
    out << "{\"ok\":false,\"error\":" << JsonQuoted(message) << ",\"file\":" << JsonQuoted(options.file);
    if (stops_at) out << ",\"line\":" << stops_at->line << ",\"column\":" << stops_at->column;
    out << "}\n";
  } else {
    out << message << '\n';
    if (stops_at) out << "at " << PathAt(options.file, stops_at) << '\n';
  }
  return 1;
}

int Strict(std::ostream& out, const Options& options, const Source& source) {
  const std::vector<Finding> findings = StrictFindings(source, options.file, options.features);
  if (!findings.empty()) return PrintFindings(out, options.json, options.file, source, findings);
  out << (options.json ? "{\"ok\":true,\"file\":" + JsonQuoted(options.file) + ",\"findings\":[]}" : "valid") << '\n';
  return 0;
}

}  // namespace

int RunValidate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto options = ParseOptions(args);
  if (!options) {
    if (options.error().version) {
      out << VersionLine("wyvo-validate") << '\n';
      return 0;
    }
    if (options.error().message.empty()) {
      out << Help();
      return 0;
    }
    err << "wyvo-validate: " << options.error().message << '\n' << kUsage;
    return 2;
  }
  auto text = ReadWholeFile(options->file);
  if (!text) return Unreadable(out, err, *options, text.error().message());
  std::optional<core::SourcePosition> stops_at;
  auto source = ReadSource(std::move(*text), &stops_at);
  if (!source) return Unparsable(out, *options, source.error().message(), stops_at);
  if (options->strict) return Strict(out, *options, *source);
  auto root = model::DecodeFlowRoot(source->json->root());
  if (!root) {
    PrintFailure(out, options->json, root.error().message(), std::nullopt,
                 StateMachineHint(*source, options->file));
    return 1;
  }
  const evaluator::FlowContext ctx = ValidationContext((*root)->Name(), options->features);
  model::CachePrototypeRegistry cache;
  model::RecordingPrototypeRegistry registry(cache);
  if (auto r = model::ValidateFlow(*root, ctx, registry); !r) {
    PrintFailure(out, options->json, r.error().error.message(), Locate(*source, options->file, r.error().pointer));
    return 1;
  }
  return PrintValid(out, options->json, **root, registry);
}

}  // namespace wyvo::tools
