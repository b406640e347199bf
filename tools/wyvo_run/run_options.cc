#include "run_options.h"

#include <charconv>
#include <cmath>
#include <set>

#include "options.h"

namespace wyvo::tools {

namespace {

using Failure = std::unexpected<RunUsageError>;

template <typename Number>
std::optional<Number> WholeNumber(std::string_view text) {
  Number value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint64_t> PositiveCount(std::string_view text) {
  const auto value = WholeNumber<uint64_t>(text);
  return value && *value > 0 ? value : std::nullopt;
}

// A positive count that fits the execution facts' integers.
std::optional<int64_t> PositiveLimit(std::string_view text) {
  const auto value = WholeNumber<int64_t>(text);
  return value && *value > 0 ? value : std::nullopt;
}

std::string NeedsPositive(std::string_view name, std::string_view value) {
  return std::string(name) + " needs a positive whole number, not \"" + std::string(value) + "\"";
}

// Sets one option from its value; an error text, or empty on success.
using Setter = std::string (*)(RunOptions&, std::string_view name, std::string value);

std::string SetText(std::optional<std::string>& slot, std::string_view name, std::string value) {
  if (value.empty()) return std::string(name) + " needs a non-empty value";
  slot = std::move(value);
  return {};
}

std::string SetLimit(std::optional<int64_t>& slot, std::string_view name, std::string_view value) {
  slot = PositiveLimit(value);
  return slot ? std::string() : NeedsPositive(name, value);
}

std::string SetFeature(RunOptions& o, std::string_view, std::string value) {
  if (!KnownFeature(value)) return UnknownFeature(value);
  o.features.push_back(std::move(value));
  return {};
}

std::string SetMaxEvents(RunOptions& o, std::string_view name, std::string value) {
  const auto count = PositiveCount(value);
  if (!count) return NeedsPositive(name, value);
  o.max_events = *count;
  return {};
}

std::string SetThreads(RunOptions& o, std::string_view name, std::string value) {
  const auto count = PositiveCount(value);
  if (!count || *count > kMostThreads) {
    return std::string(name) + " needs a whole number from 1 to " + std::to_string(kMostThreads) + ", not \"" + value +
           "\"";
  }
  o.threads = static_cast<unsigned>(*count);
  return {};
}

std::string SetSeed(RunOptions& o, std::string_view name, std::string value) {
  o.seed = WholeNumber<uint64_t>(value);
  return o.seed ? std::string() : std::string(name) + " needs a whole number, not \"" + value + "\"";
}

std::string SetRedeliver(RunOptions& o, std::string_view name, std::string value) {
  double p = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), p);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !(p >= 0 && p <= 1)) {
    return std::string(name) + " needs a probability from 0 to 1, not \"" + value + "\"";
  }
  o.redeliver = p;
  return {};
}

std::string SetBackend(RunOptions& o, std::string_view name, std::string value) {
  if (value == "memory") {
    o.backend = Backend::kMemory;
  } else if (value == "postgres") {
    o.backend = Backend::kPostgres;
  } else {
    return std::string(name) + " is memory or postgres, not \"" + value + "\"";
  }
  return {};
}

std::string SetMapLimit(RunOptions& o, std::string_view name, std::string value) {
  std::optional<int64_t> limit;
  if (std::string error = SetLimit(limit, name, value); !error.empty()) return error;
  o.map_limit = *limit;
  return {};
}

std::string SetTimeout(RunOptions& o, std::string_view name, std::string value) {
  double seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // A day is far beyond any run this tool is for, and keeps the deadline
  // arithmetic far from overflow.
  if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !(seconds > 0) || seconds > 86400) {
    return std::string(name) + " needs a number of seconds above 0 and at most 86400, not \"" + value + "\"";
  }
  o.timeout_seconds = seconds;
  return {};
}

struct ValueOption {
  std::string_view name;
  Setter set;
  bool repeatable = false;
};

const ValueOption kValueOptions[] = {
    {"--input", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.input_file, n, std::move(v)); }},
    {"--mocks", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.mocks_file, n, std::move(v)); }},
    {"--test-case", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.test_case, n, std::move(v)); }},
    {"--feature", SetFeature, true},
    {"--max-events", SetMaxEvents},
    {"--threads", SetThreads},
    {"--seed", SetSeed},
    {"--redeliver", SetRedeliver},
    {"--report", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.report_file, n, std::move(v)); }},
    {"--backend", SetBackend},
    {"--pg", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.pg, n, std::move(v)); }},
    {"--share", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.share, n, std::move(v)); }},
    {"--name", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.name, n, std::move(v)); }},
    {"--account", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.account, n, std::move(v)); }},
    {"--flow-id", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.flow_id, n, std::move(v)); }},
    {"--id", [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.id, n, std::move(v)); }},
    {"--map-limit", SetMapLimit},
    {"--parallel-limit", [](RunOptions& o, std::string_view n, std::string v) { return SetLimit(o.parallel_limit, n, v); }},
    {"--max-io-size", [](RunOptions& o, std::string_view n, std::string v) { return SetLimit(o.max_io_size, n, v); }},
    {"--timeout", SetTimeout},
    {"--repeat",
     [](RunOptions& o, std::string_view n, std::string v) {
       o.repeat = PositiveCount(v);
       return o.repeat ? std::string() : NeedsPositive(n, v);
     }},
    {"--state-machine",
     [](RunOptions& o, std::string_view n, std::string v) { return SetText(o.state_machine, n, std::move(v)); }},
};

struct Flag {
  std::string_view name;
  bool RunOptions::*field;
};

const Flag kFlags[] = {{"--keep", &RunOptions::keep},
                       {"--real-time", &RunOptions::real_time},
                       {"--trace", &RunOptions::trace},
                       {"--echo-tasks", &RunOptions::echo_tasks},
                       {"--strict", &RunOptions::strict},
                       {"--trace-data", &RunOptions::trace_data}};

// The table of the shared parser: each option writes into `options`; a
// value option other than --feature may be given once.
std::vector<ToolOption> ToolOptions(RunOptions& options, std::set<std::string_view>& seen) {
  std::vector<ToolOption> table;
  for (const Flag& flag : kFlags) {
    table.push_back({flag.name, false, [&options, field = flag.field](std::string) {
                       options.*field = true;
                       return std::string();
                     }});
  }
  for (const ValueOption& option : kValueOptions) {
    table.push_back({option.name, true, [&options, &seen, option](std::string value) {
                       if (!seen.insert(option.name).second && !option.repeatable) {
                         return "option " + std::string(option.name) + " given twice";
                       }
                       return option.set(options, option.name, std::move(value));
                     }});
  }
  return table;
}

std::string Inconsistency(const RunOptions& options) {
  if (options.mocks_file.has_value() != options.test_case.has_value()) return "--mocks and --test-case go together";
  if (options.state_machine && !options.mocks_file) return "--state-machine needs --mocks";
  if (options.trace_data && !options.trace) return "--trace-data needs --trace";
  if (options.repeat && options.share) return "--repeat cannot be given with --share";
  if (options.backend != Backend::kPostgres && (options.pg || options.keep || options.share)) {
    return std::string(options.pg ? "--pg" : options.keep ? "--keep" : "--share") + " needs --backend postgres";
  }
  if (options.share && (options.redeliver > 0 || options.report_file)) {
    return std::string(options.report_file ? "--report" : "--redeliver") + " does not go with --share";
  }
  return {};
}

}  // namespace

std::expected<RunOptions, RunUsageError> ParseRunOptions(const std::vector<std::string>& args) {
  RunOptions options;
  std::set<std::string_view> seen;
  const std::vector<ToolOption> table = ToolOptions(options, seen);
  auto line = ParseCommandLine(args, table);
  if (!line) return Failure(RunUsageError{std::move(line.error())});
  if (line->ask != CommandLine::Ask::kRun) return Failure(RunUsageError{});
  if (line->operands.size() != 1) return Failure(RunUsageError{"one FLOW file expected"});
  if (std::string error = Inconsistency(options); !error.empty()) return Failure(RunUsageError{std::move(error)});
  options.flow_file = std::move(line->operands[0]);
  return options;
}

}  // namespace wyvo::tools
