#include "validate_command.h"

#include <memory>
#include <optional>
#include <string_view>

#include <wyvo/core/json.h>
#include <wyvo/core/source_position.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/model/base/cache_registry.h>
#include <wyvo/model/base/validation.h>
#include <wyvo/model/canvas/workflow.h>

#include "execution_context.h"
#include "options.h"
#include "quote.h"
#include "source_file.h"

namespace wyvo::tools {

namespace {

constexpr std::string_view kUsage = "usage: wyvo-validate [--feature NAME]... [--json] FILE\n";

struct Options {
  std::vector<std::string> features;
  bool json = false;
  std::string file;
};

struct UsageError {
  std::string message;  // empty: help was asked for
};

std::expected<Options, UsageError> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> feature;
    if (arg == "-h" || arg == "--help") return std::unexpected(UsageError{});
    if (arg == "--json") {
      options.json = true;
    } else if (bool missing = false; (feature = OptionValue(args, i, "--feature", missing)) || missing) {
      if (missing) return std::unexpected(UsageError{"option --feature needs a feature name"});
    } else if (arg.size() > 1 && arg[0] == '-') {
      return std::unexpected(UsageError{"unknown option: " + arg});
    } else {
      files.push_back(arg);
    }
    if (feature && !KnownFeature(*feature)) return std::unexpected(UsageError{"unknown feature: " + *feature});
    if (feature) options.features.push_back(*feature);
  }
  if (files.size() != 1) return std::unexpected(UsageError{"one FILE expected"});
  options.file = files[0];
  return options;
}

// The execution is the tool's own, so its facts are always valid: an unnamed
// root must fail on its missing name, not on the cache key of the execution.
evaluator::FlowContext ExecutionContext(const model::Task& root, const std::vector<std::string>& features) {
  const std::string flow_name = root.Name().empty() ? std::string("wyvo-validate") : std::string(root.Name());
  return NewExecutionContext(ExecutionFacts{.flow_name = flow_name,
                                            .account_id = "wyvo-validate",
                                            .flow_id = "wyvo-validate",
                                            .execution_name = "wyvo-validate",
                                            .execution_id = "wyvo-validate-1",
                                            .map_reduce_concurrency_limit = std::nullopt,
                                            .features = features});
}

struct Location {
  std::string pointer;
  std::optional<core::SourcePosition> position;
};

Location Locate(const Source& source, std::string pointer) {
  Location location{std::move(pointer), std::nullopt};
  if (source.yaml) {
    location.position = core::YamlPointerPosition(source.text, location.pointer);
  } else {
    location.position = core::JsonPointerPosition(*source.json, location.pointer);
  }
  return location;
}

void PrintFailure(std::ostream& out, bool json, const std::string& message, const std::string& file,
                  const std::optional<Location>& where) {
  if (json) {
    out << "{\"ok\":false,\"error\":" << JsonQuoted(message);
    if (where) {
      out << ",\"pointer\":" << JsonQuoted(where->pointer);
      if (where->position) out << ",\"line\":" << where->position->line << ",\"column\":" << where->position->column;
    }
    out << "}\n";
    return;
  }
  out << message << '\n';
  if (!where) return;
  out << "at " << (where->pointer.empty() ? std::string("the document root") : where->pointer);
  if (where->position) {
    out << " (" << file << ':' << where->position->line << ':' << where->position->column;
    if (!where->position->exact) out << ", the nearest enclosing node";
    out << ')';
  }
  out << '\n';
}

int PrintValid(std::ostream& out, bool json, const model::Task& root,
               const model::RecordingPrototypeRegistry& registry, const std::string& file) {
  if (!json) {
    out << "valid\n";
    return 0;
  }
  auto document = model::EncodeTask(root);
  if (!document) {
    PrintFailure(out, json, document.error().message(), file, std::nullopt);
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

}  // namespace

int RunValidate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto options = ParseOptions(args);
  if (!options) {
    if (options.error().message.empty()) {
      out << kUsage;
      return 0;
    }
    err << "wyvo-validate: " << options.error().message << '\n' << kUsage;
    return 2;
  }
  auto text = ReadWholeFile(options->file);
  if (!text) {
    err << "wyvo-validate: " << text.error().message() << '\n';
    return 2;
  }
  auto source = ReadSource(std::move(*text));
  if (!source) {
    PrintFailure(out, options->json, source.error().message(), options->file, std::nullopt);
    return 1;
  }
  auto root = model::DecodeFlowRoot(source->json->root());
  if (!root) {
    PrintFailure(out, options->json, root.error().message(), options->file, std::nullopt);
    return 1;
  }
  const evaluator::FlowContext ctx = ExecutionContext(**root, options->features);
  model::CachePrototypeRegistry cache;
  model::RecordingPrototypeRegistry registry(cache);
  if (auto r = model::ValidateFlow(*root, ctx, registry); !r) {
    PrintFailure(out, options->json, r.error().error.message(), options->file, Locate(*source, r.error().pointer));
    return 1;
  }
  return PrintValid(out, options->json, **root, registry, options->file);
}

}  // namespace wyvo::tools
