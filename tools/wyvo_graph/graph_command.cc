#include "graph_command.h"

#include <fstream>
#include <optional>
#include <string_view>

#include <wyvo/core/clock.h>
#include <wyvo/graph/dot.h>
#include <wyvo/graph/graph.h>
#include <wyvo/graph/mermaid.h>
#include <wyvo/graph/partial_decode.h>
#include <wyvo/graph/trace_overlay.h>
#include <wyvo/validation/validation.h>
#include <wyvo/model/canvas/workflow.h>
#include <wyvo/transformer/transformer.h>

#include "execution_context.h"
#include "options.h"
#include "source_file.h"
#include "svg.h"

#ifndef WYVO_VERSION
#define WYVO_VERSION "unknown"
#endif

namespace wyvo::tools {

namespace {

constexpr std::string_view kUsage =
    "usage: wyvo-graph [--format svg|dot|mermaid] [--trace TRACE.jsonl] [--out FILE] [--from asl|v2] FLOW\n"
    "  --format   svg (default; Graphviz in this process), dot or mermaid text\n"
    "  --trace    colour the run recorded by `wyvo-run --trace` onto the drawing\n"
    "  --out      write the drawing to FILE instead of standard output\n"
    "  --from     FLOW is a state-machine (asl) or version-2 (v2) document; convert it first\n"
    "  --version  print the version\n";

struct Options {
  std::string format = "svg";
  std::string trace;
  std::string out;
  std::string from;
  std::string flow;
};

struct UsageError {
  std::string message;  // empty: help was asked for
};

// Takes the value of one of the options with a value at args[i].
std::optional<std::expected<void, UsageError>> TakeValue(const std::vector<std::string>& args, size_t& i,
                                                         Options& options) {
  const std::pair<std::string_view, std::string*> valued[] = {
      {"--format", &options.format}, {"--trace", &options.trace}, {"--out", &options.out}, {"--from", &options.from}};
  for (const auto& [name, field] : valued) {
    bool missing = false;
    if (auto value = OptionValue(args, i, name, missing)) {
      *field = std::move(*value);
      return std::expected<void, UsageError>{};
    }
    if (missing) return std::unexpected(UsageError{"option " + std::string(name) + " needs a value"});
  }
  return std::nullopt;
}

std::expected<Options, UsageError> ParseOptions(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") return std::unexpected(UsageError{});
    if (auto taken = TakeValue(args, i, options)) {
      if (!*taken) return std::unexpected(taken->error());
    } else if (arg.size() > 1 && arg[0] == '-') {
      return std::unexpected(UsageError{"unknown option: " + arg});
    } else {
      files.push_back(arg);
    }
  }
  if (options.format != "svg" && options.format != "dot" && options.format != "mermaid") {
    return std::unexpected(UsageError{"unknown format: " + options.format + " (svg, dot or mermaid)"});
  }
  if (!options.from.empty() && options.from != "asl" && options.from != "v2") {
    return std::unexpected(UsageError{"unknown source language: " + options.from + " (asl or v2)"});
  }
  if (files.size() != 1) return std::unexpected(UsageError{"one FLOW expected"});
  options.flow = files[0];
  return options;
}

// The source document converted to version-3 YAML and translated, so that
// conditions, paths and task modes are drawn as they will run.
core::Result<std::string> Convert(const std::string& from, const std::string& text) {
  transformer::ConversionNotes notes;
  const transformer::TransformOptions translated{.translate = true};
  if (from == "asl") return transformer::TransformFromStepFunction(text, core::DefaultClock(), notes, translated);
  return transformer::Transform2To3(text, notes, translated);
}

// Validation's message, or nothing when the flow is valid. It runs on a
// copy: validation fills defaults into what it checks, and the drawing shows
// the document as written.
std::optional<std::string> ValidationProblem(const model::Task& root) {
  std::shared_ptr<model::Task> copy = root.Clone();
  const evaluator::FlowContext ctx = NewExecutionContext(ExecutionFacts{
      .flow_name = root.Name().empty() ? std::string("wyvo-graph") : root.Name(),
      .account_id = "wyvo-graph",
      .flow_id = "wyvo-graph",
      .execution_name = "wyvo-graph",
      .execution_id = "wyvo-graph-1"});
  model::MemoryPrototypeRegistry registry;
  if (auto valid = model::ValidateFlow(copy, ctx, registry); !valid) return valid.error().error.message();
  return std::nullopt;
}

// A drawing, and why its document is invalid (empty when it is valid).
struct Drawing {
  graph::Graph graph;
  std::string problem;
};

Drawing Problem(graph::Graph graph, std::string problem) {
  graph::AddProblem(graph, problem);
  return {std::move(graph), std::move(problem)};
}

// The drawing of the flow's text: as far as it converts, reads and decodes.
Drawing DrawFlow(const Options& options, std::string text) {
  if (!options.from.empty()) {
    auto converted = Convert(options.from, text);
    if (!converted) return Problem(graph::EmptyGraph(options.flow), "conversion failed: " + converted.error().message());
    text = std::move(*converted);
  }
  auto source = ReadSource(std::move(text));
  if (!source) return Problem(graph::EmptyGraph(options.flow), source.error().message());
  auto root = model::DecodeFlowRoot(source->json->root());
  if (!root) {
    auto partial = graph::DecodeWhatDecodes(source->json->root());
    return Problem(partial ? graph::BuildGraph(*partial) : graph::EmptyGraph(options.flow), root.error().message());
  }
  graph::Graph drawing = graph::BuildGraph(**root);
  if (auto problem = ValidationProblem(**root)) return Problem(std::move(drawing), "invalid: " + *problem);
  return {std::move(drawing), {}};
}

core::Result<void> LayTrace(const Options& options, graph::Graph& drawing, std::ostream& err) {
  auto text = ReadWholeFile(options.trace);
  if (!text) return std::unexpected(text.error());
  auto events = graph::ReadTrace(*text);
  if (!events) return core::Fail(options.trace + ": " + events.error().message());
  if (graph::ApplyTrace(drawing, *events) == 0 && !events->empty()) {
    err << "wyvo-graph: warning: the trace names no state of " << options.flow << '\n';
  }
  return {};
}

core::Result<std::string> Render(const std::string& format, const graph::Graph& drawing) {
  if (format == "mermaid") return graph::ToMermaid(drawing);
  if (format == "dot") return graph::ToDot(drawing);
  return RenderSvg(graph::ToDot(drawing));
}

core::Result<void> WriteDrawing(const Options& options, const std::string& drawing, std::ostream& out) {
  if (options.out.empty()) {
    out << drawing;
    out.flush();
    if (!out) return core::Fail("cannot write the drawing to standard output");
    return {};
  }
  std::ofstream file(options.out, std::ios::binary | std::ios::trunc);
  file << drawing;
  file.close();
  if (!file) return core::Fail("cannot write " + options.out);
  return {};
}

int Run(const Options& options, std::ostream& out, std::ostream& err) {
  auto text = ReadWholeFile(options.flow);
  if (!text) {
    err << "wyvo-graph: " << text.error().message() << '\n';
    return 2;
  }
  auto [drawing, problem] = DrawFlow(options, std::move(*text));
  if (!options.trace.empty()) {
    if (auto laid = LayTrace(options, drawing, err); !laid) {
      err << "wyvo-graph: " << laid.error().message() << '\n';
      return 2;
    }
  }
  auto rendered = Render(options.format, drawing);
  if (!rendered) {
    err << "wyvo-graph: " << rendered.error().message() << '\n';
    return 2;
  }
  if (auto written = WriteDrawing(options, *rendered, out); !written) {
    err << "wyvo-graph: " << written.error().message() << '\n';
    return 2;
  }
  if (problem.empty()) return 0;
  err << "wyvo-graph: " << options.flow << ": " << problem << '\n';
  return 1;
}

}  // namespace

int RunGraph(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() == 1 && args[0] == "--version") {
    out << "wyvo-graph " << WYVO_VERSION << '\n';
    return 0;
  }
  auto options = ParseOptions(args);
  if (!options) {
    if (options.error().message.empty()) {
      out << kUsage;
      return 0;
    }
    err << "wyvo-graph: " << options.error().message << '\n' << kUsage;
    return 2;
  }
  return Run(*options, out, err);
}

}  // namespace wyvo::tools
