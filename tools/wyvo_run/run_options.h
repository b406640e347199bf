// The command line of wyvo-run:
//
//   wyvo-run [--input FILE] [--mocks FILE --test-case NAME [--state-machine NAME]] [--echo-tasks]
//            [--feature NAME]... [--max-events N] [--threads N] [--seed N] [--redeliver P] [--report FILE]
//            [--backend memory|postgres [--pg CONNSTRING] [--keep] [--share NAME]]
//            [--name TEXT] [--account TEXT] [--flow-id TEXT] [--id TEXT]
//            [--map-limit N] [--parallel-limit N] [--max-io-size BYTES]
//            [--real-time] [--timeout SECONDS] [--trace [--trace-data]] [--strict] [--repeat N] FLOW
//
// Every option with a value also takes the form --name=VALUE.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wyvo::tools {

inline constexpr std::string_view kRunUsage = "usage: wyvo-run [options] FLOW (see wyvo-run --help)\n";

inline constexpr std::string_view kRunHelp =
    "usage: wyvo-run [options] FLOW\n"
    "  --input FILE             the execution's input (JSON or YAML object or array; {} by default)\n"
    "  --mocks FILE --test-case NAME\n"
    "                           answer Task states from a mock file's test case\n"
    "  --state-machine NAME     the mock file's entry under StateMachines (default: the flow's Name)\n"
    "  --echo-tasks             a Task state without a mock returns its input\n"
    "  --feature NAME           switch a feature on (repeatable)\n"
    "  --max-events N           give up after N events (default 10000000)\n"
    "  --threads N              deliver events from N threads (default 1)\n"
    "  --seed N                 fixed run identities, a seeded delivery order and virtual time\n"
    "                           from 2000-01-01T00:00:00Z (fully reproducible with --threads 1 only)\n"
    "  --redeliver P            hand each event given to the engine to it once more with probability\n"
    "                           P (0 to 1), at a later random point of the run, possibly after the\n"
    "                           end, as a queue that delivers at least once would; the engine\n"
    "                           refuses the repeats, so output, exit status and Task calls stay\n"
    "                           those of the run without (not with --share)\n"
    "  --report FILE            write {\"events\": N, \"rejected\": N, \"calls\": {\"STATE\": N, ...},\n"
    "                           \"ended\": N} to FILE: events handed to the engine, those it refused,\n"
    "                           Task requests performed per state name, and root ends\n"
    "  --backend memory|postgres\n"
    "                           where the execution's state lives (default memory)\n"
    "  --pg CONNSTRING          PostgreSQL connection (default: the PG* variables)\n"
    "  --keep                   leave the execution's PostgreSQL rows after the run\n"
    "  --share NAME             share one execution with other wyvo-run processes given the same\n"
    "                           NAME (PostgreSQL only; the execution id defaults to NAME; waits\n"
    "                           take no time; mock calls are counted per process; 300 s limit\n"
    "                           unless --timeout)\n"
    "  --name, --account, --flow-id, --id TEXT\n"
    "                           execution facts (default run, wyvo-run, the flow's Name, generated)\n"
    "  --map-limit N            MapReduceConcurrencyLimit (default 40)\n"
    "  --parallel-limit N       ParallelConcurrencyLimit (default none)\n"
    "  --max-io-size BYTES      MaxIOSizeInBytes (default none)\n"
    "  --real-time              sleep until delivery times instead of moving a virtual clock\n"
    "  --timeout SECONDS        give up after this much wall-clock time\n"
    "  --trace                  one JSON line per event on standard error; an event's data is shown\n"
    "                           when it differs from what the same run identity showed last\n"
    "  --trace-data             with --trace, the data on every line\n"
    "  --repeat N               run the flow once to warm up, then N more times in this process, each\n"
    "                           a new execution; print the last run's output and the best of the N\n"
    "                           runs' wall-clock times on standard error as \"best: SECONDS s\"\n"
    "  --version                print the version\n"
    "  --strict                 refuse to run a flow with any finding of wyvo-validate --strict\n"
    "                           (expressions that do not compile, <TODO> marks, unknown members,\n"
    "                           duplicate names, unknown TaskMode values)\n";

inline constexpr uint64_t kDefaultMaxEvents = 10'000'000;
inline constexpr int64_t kDefaultMapLimit = 40;
inline constexpr unsigned kMostThreads = 256;

enum class Backend { kMemory, kPostgres };

struct RunOptions {
  std::optional<std::string> input_file;
  std::optional<std::string> mocks_file;
  std::optional<std::string> test_case;
  std::vector<std::string> features;
  uint64_t max_events = kDefaultMaxEvents;
  unsigned threads = 1;
  std::optional<uint64_t> seed;
  double redeliver = 0;                    // probability of handing an event to the engine twice
  std::optional<std::string> report_file;  // where the counts of the run go
  Backend backend = Backend::kMemory;
  std::optional<std::string> pg;  // with kPostgres; absent: the PG* variables
  bool keep = false;              // keep PostgreSQL rows
  std::optional<std::string> share;  // the name of a run shared with other processes
  std::optional<std::string> name;
  std::optional<std::string> account;
  std::optional<std::string> flow_id;  // absent: the flow's Name
  std::optional<std::string> id;       // absent: generated
  int64_t map_limit = kDefaultMapLimit;
  std::optional<int64_t> parallel_limit;
  std::optional<int64_t> max_io_size;
  bool real_time = false;
  std::optional<double> timeout_seconds;
  bool trace = false;
  bool echo_tasks = false;
  bool strict = false;  // refuse a flow wyvo-validate --strict finds fault with
  bool trace_data = false;                   // the data on every trace line
  std::optional<std::string> state_machine;  // the mock file's entry; absent: the flow's Name
  std::optional<uint64_t> repeat;            // timed runs after a warm-up run
  std::string flow_file;
};

struct RunUsageError {
  std::string message;  // empty: help was asked for
};

// The options of `args` (without the program name), or what is wrong with
// them.
[[nodiscard]] std::expected<RunOptions, RunUsageError> ParseRunOptions(const std::vector<std::string>& args);

}  // namespace wyvo::tools
