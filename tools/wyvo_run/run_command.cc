#include "run_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include <wyvo/core/json.h>
#include <wyvo/evaluator/expr/budget.h>
#include <wyvo/io/io.h>
#include <wyvo/engine/cache.h>
#include <wyvo/validation/validation.h>
#include <wyvo/model/canvas/workflow.h>
#include <wyvo/store/flow_cache.h>
#include <wyvo/store/postgres_row_client.h>

#include "english.h"
#include "execution_context.h"
#include "flow_check.h"
#include "host.h"
#include "mock_performer.h"
#include "mocks.h"
#include "options.h"
#include "quote.h"
#include "run_options.h"
#include "shared_run.h"
#include "source_file.h"
#include "trace.h"

namespace wyvo::tools {

namespace {

constexpr std::string_view kRunHelpMore =
    "\n"
    "Runs one version-3 flow to its end with the engine, answering Task states from mocks\n"
    "(--mocks FILE --test-case NAME, or --echo-tasks); waits take no real time unless --real-time.\n"
    "Standard output: the flow's output as one JSON line. Standard error: failures, each followed by a\n"
    "\"hint:\" line in English; with --trace one JSON line per event.\n"
    "\n"
    "Exit status: 0 the flow succeeded, 1 it failed (a Fail state, an uncaught error, a limit), 2 usage\n"
    "error or a flow, input or mock file that cannot be read or is refused before the run.\n"
    "\n"
    "Features (--feature NAME):\n";

constexpr int kFailed = 1;
constexpr int64_t kSeededStart = 946684800;  // 2000-01-01T00:00:00Z
constexpr int kRefused = 2;

// A reason to stop before the run: what to print and the exit status.
struct Stop {
  std::string message;
  int status = kRefused;
};
template <typename T>
using Prepared = std::expected<T, Stop>;

Stop Refuse(std::string message) { return Stop{"error: " + std::move(message), kRefused}; }

Prepared<Source> ReadDocument(const std::string& path, std::string_view what) {
  auto text = ReadWholeFile(path);
  if (!text) return std::unexpected(Stop{"wyvo-run: " + text.error().message()});
  std::optional<core::SourcePosition> stops_at;
  auto source = ReadSource(std::move(*text), &stops_at);
  if (!source) {
    return std::unexpected(Refuse(std::string(what) + " " + PathAt(path, stops_at) + ": " + source.error().message()));
  }
  return std::move(*source);
}

// The flow as read: its source (for locations) and its root.
struct Flow {
  Source source;
  std::shared_ptr<model::Workflow> root;
};

Prepared<Flow> ReadFlow(const RunOptions& options) {
  const std::string& path = options.flow_file;
  auto source = ReadDocument(path, "flow");
  if (!source) return std::unexpected(std::move(source.error()));
  if (options.strict) {
    const std::vector<Finding> findings = StrictFindings(*source, path, options.features);
    if (!findings.empty()) {
      std::ostringstream text;
      PrintFindings(text, false, path, *source, findings);
      std::string message = text.str();
      message.pop_back();
      return std::unexpected(Stop{std::move(message), kRefused});
    }
  }
  auto root = model::DecodeFlowRoot(source->json->root());
  if (!root) {
    std::string message = "flow " + path + ": " + root.error().message();
    if (auto hint = StateMachineHint(*source, path)) message += "\n" + *hint;
    return std::unexpected(Refuse(std::move(message)));
  }
  // The name keys the execution; without one the engine refuses every event.
  if ((*root)->Name().find_first_not_of(" \t") == std::string::npos) {
    return std::unexpected(Refuse("flow " + path + ": the flow has no Name"));
  }
  return Flow{std::move(*source), std::move(*root)};
}

// Where a flow the engine refused at its first event fails validation, as
// wyvo-validate shows it.
std::string ValidationLocation(const Flow& flow, const RunOptions& options) {
  std::shared_ptr<model::Task> copy = flow.root->Clone();
  model::MemoryPrototypeRegistry registry;
  auto valid = model::ValidateFlow(copy, ValidationContext(flow.root->Name(), options.features), registry);
  if (valid) return {};
  return LocationLine(flow.source, options.flow_file, valid.error().pointer) + "\n";
}

Prepared<core::Value> ReadInput(const std::optional<std::string>& path) {
  if (!path) return io::IOValue(io::NewEmptyObjectIO());
  auto source = ReadDocument(*path, "input");
  if (!source) return std::unexpected(std::move(source.error()));
  core::Value input = source->json->root().ToValue();
  if (input.IsObject()) return io::IOValue(io::NewObjectIO(std::move(input)));
  if (input.IsList()) return io::IOValue(io::NewArrayIO(std::move(input)));
  return std::unexpected(Refuse("input " + *path + ": must be a JSON object or array"));
}

// The names of the flow's Task states, when the flow validates (a flow that
// does not is refused by the engine at its first event).
std::optional<std::set<std::string>> TaskStates(const model::Workflow& root, const evaluator::FlowContext& ctx) {
  std::shared_ptr<model::Task> copy = root.Clone();
  model::MemoryPrototypeRegistry registry;
  if (!model::ValidateFlow(copy, evaluator::CopyContext(ctx), registry)) return std::nullopt;
  std::set<std::string> names;
  for (const auto& entry : registry.registrations()) {
    if (entry.type == model::task_types::Integration) names.insert(entry.name);
  }
  return names;
}

// When the mock file has no entry `flow`, the entries it has and how to
// pick one.
std::string NamesTheFileHas(const Source& mocks, const std::string& flow) {
  const core::JsonRef machines = mocks.json->root().IsObject() ? mocks.json->root().Find("StateMachines") : core::JsonRef();
  if (!machines.IsObject() || machines.Find(flow).valid()) return {};
  std::string names;
  for (const auto& member : machines.Members()) names += (names.empty() ? "" : ", ") + JsonQuoted(member.key);
  if (names.empty()) return " (the file has no state machines)";
  return " (the file has " + names + "; pick one with --state-machine NAME)";
}

Prepared<std::unique_ptr<MockScript>> ReadMocks(const RunOptions& options, const model::Workflow& root,
                                                const evaluator::FlowContext& ctx) {
  if (!options.mocks_file) return nullptr;
  const std::string& path = *options.mocks_file;
  auto source = ReadDocument(path, "mocks");
  if (!source) return std::unexpected(std::move(source.error()));
  auto file = MockFile::Parse(source->json->root());
  if (!file) return std::unexpected(Refuse("mocks " + path + ": " + file.error().message()));
  const std::string flow = options.state_machine.value_or(std::string(root.Name()));
  auto script = file->Select(flow, *options.test_case, TaskStates(root, ctx));
  if (!script) {
    return std::unexpected(Refuse("mocks " + path + ": " + script.error().message() + NamesTheFileHas(*source, flow)));
  }
  return std::move(*script);
}

evaluator::FlowContext RunContext(const model::Workflow& root, const RunOptions& options) {
  return NewExecutionContext(
      ExecutionFacts{.flow_name = root.Name(),
                     .account_id = options.account.value_or("wyvo-run"),
                     .flow_id = options.flow_id.value_or(root.Name()),
                     .execution_name = options.name.value_or("run"),
                     .execution_id = options.id.value_or(options.share.value_or(model::generateTaskRunID("wyvo-run"))),
                     .map_reduce_concurrency_limit = options.map_limit,
                     .features = options.features,
                     .parallel_concurrency_limit = options.parallel_limit,
                     .max_io_size_in_bytes = options.max_io_size,
                     .table_backend = options.backend == Backend::kPostgres});
}

// Installs the PostgreSQL client the table backend uses for the run.
Prepared<void> ConnectTableBackend(const RunOptions& options) {
  if (options.backend != Backend::kPostgres) return {};
  // The server's notices ("relation already exists, skipping") would land on
  // standard error among the run's own messages.
  setenv("PGOPTIONS", "-c client_min_messages=warning", /*overwrite=*/0);
  auto client = store::ConfigurePostgres(options.pg.value_or(""));
  if (!client) return std::unexpected(Stop{"error: postgres: " + client.error().message(), kFailed});
  if (auto schema = (*client)->EnsureSchema(); !schema) {
    return std::unexpected(Stop{"error: postgres: " + schema.error().message(), kFailed});
  }
  return {};
}

// Deletes the execution's rows, which the engine leaves behind on purpose
// (another host may still read them); a one-off run has no use for them.
void PurgeTableRows(const RunOptions& options, const evaluator::FlowContext& ctx, std::ostream& err) {
  if (options.backend != Backend::kPostgres || options.keep) return;
  auto key = model::BuildCacheKey(ctx);
  auto purged = key ? store::PurgeExecutionRows(*key) : core::Result<int64_t>(core::Fail(key.error()));
  if (!purged) err << "wyvo-run: warning: the execution's rows were not deleted: " << purged.error().message() << '\n';
}

RunResult SharedFailure(std::string message) {
  RunResult result;
  result.status = RunResult::Status::kHostError;
  result.host_error = std::move(message);
  return result;
}

// The English line after a library message.
void PrintEnglish(std::ostream& err, std::string_view message, std::string_view code) {
  if (std::string english = EnglishFor(message, code); !english.empty()) err << "hint: " << english << '\n';
}

// Where in the flow file the expression a run-time failure names is.
std::string ExpressionLocation(const Flow& flow, const std::string& file, const model::FlowError& e) {
  if (e.Code != model::ExpressionEvalError || !e.InnerError) return {};
  const auto expression = FailedExpression(e.InnerError->FullText());
  const auto pointer = expression ? PointerOfText(flow.source, *expression) : std::nullopt;
  return pointer ? LocationLine(flow.source, file, *pointer) + "\n" : std::string();
}

int Report(const RunResult& result, std::ostream& out, std::ostream& err, const std::string& location = {}) {
  switch (result.status) {
    case RunResult::Status::kSucceeded: {
      auto json = DataJson(result.output);
      if (!json) {
        err << "error: the output cannot be written as JSON: " << json.error().message() << '\n';
        return kFailed;
      }
      out << *json << '\n';
      return 0;
    }
    case RunResult::Status::kFailed:
      err << "error: " << result.failure.Code << ": " << result.failure.Detail << '\n';
      if (result.failure.Detail.empty() && EnglishForCode(result.failure.Code).empty()) {
        // A code of the flow's own with nothing beside it: say whose it is.
        err << "hint: the flow failed with its own error code and no detail (a Fail state without Detail, or a "
               "Task error no Catch took); --trace shows the path it took\n";
      } else {
        PrintEnglish(err, result.failure.Detail, result.failure.Code);
      }
      return kFailed;
    case RunResult::Status::kEngineError: {
      const model::FlowError& e = result.engine_error;
      err << "error: " << e.Code << ": " << e.Detail << '\n';
      if (e.InnerError) err << e.InnerError->FullText() << '\n';
      const bool refused = result.at_entry && e.Code == model::StaticValidationError;
      err << location;
      PrintEnglish(err, e.Detail + "\n" + (e.InnerError ? e.InnerError->FullText() : std::string()), e.Code);
      return refused ? kRefused : kFailed;
    }
    case RunResult::Status::kHostError:
      err << "error: " << result.host_error << '\n';
      return kFailed;
  }
  return kFailed;
}

// The counts of a run as one JSON object.
std::string CountsJson(const HostCounts& counts) {
  std::string out = "{\"events\": " + std::to_string(counts.events) + ", \"rejected\": " +
                    std::to_string(counts.rejected) + ", \"calls\": {";
  bool first = true;
  for (const auto& [state, calls] : counts.calls) {
    if (!first) out += ", ";
    first = false;
    core::AppendJsonString(out, state);
    out += ": " + std::to_string(calls);
  }
  return out + "}, \"ended\": " + std::to_string(counts.ended) + "}\n";
}

// Writes the run's counts where --report says; false (and a message) when
// the file cannot be written.
bool WriteCounts(const RunOptions& options, const HostCounts& counts, std::ostream& err) {
  if (!options.report_file) return true;
  std::ofstream file(*options.report_file, std::ios::binary | std::ios::trunc);
  file << CountsJson(counts);
  file.close();
  if (file) return true;
  err << "error: the report cannot be written to " << *options.report_file << '\n';
  return false;
}

HostOptions HostOptionsFor(const RunOptions& options, TraceWriter* trace) {
  HostOptions host{.max_events = options.max_events,
                   .threads = options.threads,
                   .seed = options.seed,
                   .real_time = options.real_time,
                   .redeliver = options.redeliver};
  if (options.timeout_seconds) host.time_limit = std::chrono::duration<double>(*options.timeout_seconds);
  if (trace) host.observer = [trace](const model::Event& event, model::TimePoint when) { trace->Write(event, when); };
  // A seeded run repeats its trace: virtual time starts at a fixed instant.
  if (options.seed) host.start = model::TimePoint(std::chrono::seconds(kSeededStart));
  return host;
}

// Runs the prepared execution, showing progress or the trace on `err`.
RunResult Execute(const std::shared_ptr<model::Workflow>& root, MockPerformer& performer, model::Event first,
                  const RunOptions& options, const RunTerminal& terminal, std::ostream& err) {
  TraceWriter trace(err, options.trace_data);
  // An evaluation running when the time is up stops too: the host checks the
  // limit only between events.
  if (options.timeout_seconds) {
    evaluator::expr::SetEvaluationDeadline(
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(*options.timeout_seconds)));
  }
  Host host(root, performer, HostOptionsFor(options, options.trace ? &trace : nullptr));
  std::optional<ProgressLine> progress;
  if (terminal.err_is_terminal && !options.trace) progress.emplace(err, [&host] { return host.Progress(); });
  RunResult result = host.Run(std::move(first));
  progress.reset();
  return result;
}

// Works on an execution shared with other processes through a queue on
// PostgreSQL. Its rows stay: the other processes may still be at work.
RunResult ExecuteShared(const model::Workflow& root, MockPerformer& performer, model::Event first,
                        const RunOptions& options, std::ostream& err) {
  auto queue = store::PostgresEventQueue::Open(options.pg.value_or(""), options.threads + 1);
  if (!queue) return SharedFailure("postgres: " + queue.error().message());
  if (auto schema = (*queue)->EnsureSchema(); !schema) return SharedFailure("postgres: " + schema.error().message());
  TraceWriter trace(err, options.trace_data);
  SharedRunOptions shared{.queue = *options.share, .threads = options.threads, .max_events = options.max_events,
                          .time_limit = std::chrono::duration<double>(options.timeout_seconds.value_or(300))};
  if (options.trace) shared.observer = [&trace](const model::Event& event, model::TimePoint when) { trace.Write(event, when); };
  return RunShared(root, performer, std::move(first), **queue, shared);
}

// One execution of the prepared flow, with its own execution facts and
// mock calls, reported when `report` (the others only when they fail).
struct OneRun {
  int status = 0;
  double seconds = 0;
};

std::expected<OneRun, int> RunOnce(const Flow& flow, const core::Value& input, const RunOptions& options,
                                   const RunTerminal& terminal, bool report, std::ostream& out, std::ostream& err) {
  const std::shared_ptr<model::Workflow>& root = flow.root;
  evaluator::FlowContext ctx = RunContext(*root, options);
  auto script = ReadMocks(options, *root, ctx);
  if (!script) {
    err << script.error().message << '\n';
    return std::unexpected(script.error().status);
  }
  MockPerformer performer(std::move(*script), options.echo_tasks);
  const evaluator::FlowContext execution = ctx;
  model::Event first = FirstEvent(*root, std::move(ctx), report ? input : input.DeepCopy());
  if (options.share) return OneRun{Report(ExecuteShared(*root, performer, std::move(first), options, err), out, err)};
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = Execute(root, performer, std::move(first), options, terminal, err);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!report && result.status == RunResult::Status::kSucceeded) {
    PurgeTableRows(options, execution, err);
    return OneRun{0, seconds};
  }
  const bool refused = result.status == RunResult::Status::kEngineError && result.at_entry &&
                       result.engine_error.Code == model::StaticValidationError;
  const std::string location = refused ? ValidationLocation(flow, options)
                                       : result.status == RunResult::Status::kEngineError
                                           ? ExpressionLocation(flow, options.flow_file, result.engine_error)
                                           : std::string();
  const int status = Report(result, out, err, location);
  PurgeTableRows(options, execution, err);
  if (!WriteCounts(options, result.counts, err)) return OneRun{kFailed, seconds};
  return OneRun{status, seconds};
}

int RunPrepared(const RunOptions& options, const RunTerminal& terminal, std::ostream& out, std::ostream& err) {
  auto flow = ReadFlow(options);
  if (!flow) {
    err << flow.error().message << '\n';
    return flow.error().status;
  }
  auto input = ReadInput(options.input_file);
  if (!input) {
    err << input.error().message << '\n';
    return input.error().status;
  }
  if (auto connected = ConnectTableBackend(options); !connected) {
    err << connected.error().message << '\n';
    return connected.error().status;
  }
  // With --repeat: a warm-up run, then the timed ones; only the last is
  // reported, unless one fails first.
  const uint64_t runs = options.repeat ? *options.repeat + 1 : 1;
  double best = std::numeric_limits<double>::infinity();
  for (uint64_t run = 0; run < runs; ++run) {
    const bool last = run + 1 == runs;
    auto done = RunOnce(*flow, *input, options, terminal, last, out, err);
    if (!done) return done.error();
    if (done->status != 0) return done->status;
    if (run > 0) best = std::min(best, done->seconds);
  }
  if (options.repeat) err << "best: " << best << " s\n";
  return 0;
}

int RunParsed(const RunOptions& options, const RunTerminal& terminal, std::ostream& out, std::ostream& err) {
  if (options.seed) model::SetLetterSource(model::SeededLetterSource(*options.seed));
  const int status = RunPrepared(options, terminal, out, err);
  if (options.seed) model::SetLetterSource(nullptr);
  if (options.backend == Backend::kPostgres) store::SetGridStoreClient(nullptr);
  return status;
}

}  // namespace

int RunFlowCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const RunTerminal& terminal) {
  if (std::ranges::find(args, "--version") != args.end()) {
    out << VersionLine("wyvo-run") << '\n';
    return 0;
  }
  auto options = ParseRunOptions(args);
  if (!options) {
    if (options.error().message.empty()) {
      out << kRunHelp << kRunHelpMore << FeatureHelp();
      return 0;
    }
    err << "wyvo-run: " << options.error().message << '\n' << kRunUsage;
    return kRefused;
  }
  return RunParsed(*options, terminal, out, err);
}

}  // namespace wyvo::tools
