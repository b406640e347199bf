// Events per second through model::Fire on one thread, whole executions
// on the memory backend driven by a minimal host loop (the first event
// registers the flow in the execution's cache, as it does for a real host):
//   - a chain of Pass states (three events each), at 100 and 1,000 states;
//   - a counting loop, a Pass whose output constructor adds one to "i" and
//     a Choice that goes back to it until i reaches N (five events a
//     round), at N = 100 and 1,000.
// items_processed counts fired events, so the output shows events/s.
// BM_FirstEvent shows the share of the first event (validation and
// registration of the flow) in a chain's run.
// BM_Workers runs whole executions with 1 and 8 worker threads delivering
// the events of one execution: a Parallel of 100 branches of 10 Pass states,
// a Map with limit 10 over 1,000 items, and over 10,000 items with the
// DowngradeDecorateMapReduceOutput switch on (with it off, every processor
// exit carries all outputs so far, which makes a large Map quadratic), a
// chain of 1,000 Pass states and a counting loop of 10,000 rounds. With
// WYVO_BENCH_PG set to a libpq connection string, the shapes also run on the
// PostgreSQL table backend (all but the 10,000-item Map).
// BM_StepRecord: the store operation every step now pays to be taken once
// (moving its run's progress record on, an indivisible read-change-write)
// against the write of a run's input that steps already made, on memory and
// (with WYVO_BENCH_PG) on PostgreSQL.
// BM_RetryLoop: a Choice loop through a Task with Retry (the host answers
// each request at once), 10,000 and 100,000 rounds: the context keeps no
// entry of finished runs, so the larger costs ten times the smaller.
// Ratios printed: each shape at the larger size against the smaller; near
// 10 means an event costs the same however long the flow or the execution
// is (no per-event work that grows with the cache or the history).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "execution_context.h"
#include "ratio_reporter.h"
#include <wyvo/core/json.h>
#include <wyvo/io/io.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/engine/workflow_entry.h>
#include <wyvo/model/canvas/workflow.h>
#include <wyvo/store/memory_cache.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/store/flow_cache.h>
#include <wyvo/store/postgres_row_client.h>

namespace {

using namespace wyvo;

std::string PassChainJson(int states) {
  std::string json = R"({"Name":"chain","Type":"Workflow","StartAt":"P0","States":[)";
  for (int i = 0; i < states; ++i) {
    json += R"({"Name":"P)" + std::to_string(i) + R"(","Type":"Pass",)";
    json += i + 1 < states ? R"("Next":"P)" + std::to_string(i + 1) + "\"}," : R"("End":true}]})";
  }
  return json;
}

std::string CountingLoopJson(int rounds) {
  return R"({"Name":"loop","Type":"Workflow","StartAt":"Inc","States":[
   {"Name":"Inc","Type":"Pass","OutputConstructor":{"i.$":"$Input.i + 1"},"Next":"Loop"},
   {"Name":"Loop","Type":"Choice","Branches":[{"Condition":"$Input.i < )" +
         std::to_string(rounds) + R"(","Next":"Inc"}],"Default":"Done"},
   {"Name":"Done","Type":"Succeed"}]})";
}

std::shared_ptr<model::Workflow> Decode(const std::string& json) {
  auto doc = core::ParseJson(json);
  if (!doc) return nullptr;
  auto root = model::DecodeFlowRoot((*doc)->root());
  return root ? *root : nullptr;
}

// The table backend on PostgreSQL when set up (see main), else memory.
bool g_postgres = false;

core::Value NewExecution(bool postgres = false, bool plain_map_outputs = false) {
  static std::atomic<int64_t> next{0};
  tools::ExecutionFacts facts{.account_id = "acct",
                              .flow_id = "flow",
                              .execution_name = "run",
                              .execution_id = "bench-" + std::to_string(++next),
                              .map_reduce_concurrency_limit = 10,
                              .table_backend = postgres};
  if (plain_map_outputs) facts.features.emplace_back(featuregate::DowngradeDecorateMapReduceOutput);
  return tools::NewExecutionContext(facts).Execution;
}

model::Event FirstEvent(const model::Workflow& root, const std::shared_ptr<io::IO>& input,
                        core::Value execution = NewExecution()) {
  return model::StartEvent(root, std::move(execution), std::static_pointer_cast<io::IO>(input->Clone()),
                           root.Name() + " - root");
}

// Runs one execution to the root's ExitEvent; the number of events fired,
// or an error text.
std::expected<int64_t, std::string> RunToEnd(const model::Workflow& root, model::Event first) {
  std::deque<model::Event> queue;
  queue.push_back(std::move(first));
  int64_t fired = 0;
  while (!queue.empty()) {
    model::Event event = std::move(queue.front());
    queue.pop_front();
    if (event.TaskType == root.Type() && event.Type == model::ExitEvent) return fired;
    ++fired;
    auto next = Fire(root, std::move(event));
    if (!next) return std::unexpected(next.error().ToString());
    for (model::Event& e : *next) queue.push_back(std::move(e));
  }
  return std::unexpected(std::string("the execution stopped before its end"));
}

// Events fired over all iterations: items_per_second shows events/s.
void ReportEvents(benchmark::State& state, int64_t events) {
  state.SetItemsProcessed(events);
  state.counters["events_per_execution"] = static_cast<double>(events) / static_cast<double>(state.iterations());
}

void BM_Fire(benchmark::State& state, std::string (*flow_json)(int), const char* input_json) {
  auto root = Decode(flow_json(static_cast<int>(state.range(0))));
  auto input = io::NewIOFromString(input_json);
  if (!root || !input) {
    state.SkipWithError("bad flow or input");
    return;
  }
  int64_t events = 0;
  for (auto _ : state) {
    auto fired = RunToEnd(*root, FirstEvent(*root, *input));
    if (!fired) {
      state.SkipWithError(fired.error().c_str());
      return;
    }
    events += *fired;
  }
  ReportEvents(state, events);
}

// The root's first event alone: validating the flow and registering it in
// the execution's cache, the part of BM_Fire that is paid once per
// execution.
void BM_FirstEvent(benchmark::State& state) {
  auto root = Decode(PassChainJson(static_cast<int>(state.range(0))));
  auto input = io::NewIOFromString("{}");
  if (!root || !input) {
    state.SkipWithError("bad flow or input");
    return;
  }
  for (auto _ : state) {
    model::Event first = FirstEvent(*root, *input);
    const evaluator::FlowContext ctx{first.Context.Execution, {}, {}};
    auto next = Fire(*root, std::move(first));
    if (!next) {
      state.SkipWithError(next.error().ToString().c_str());
      return;
    }
    ReleaseCacheManually(*root, ctx);
  }
  state.SetItemsProcessed(state.iterations());
}

// The pending events of one execution, taken by several workers.
class SharedQueue {
 public:
  void Push(std::vector<model::Event> events) {
    std::lock_guard lock(mutex_);
    for (model::Event& e : events) pending_.push_back(std::move(e));
    ready_.notify_all();
  }
  // The next event, or nothing once the execution has ended or no event is
  // pending and no worker can add one.
  std::optional<model::Event> Take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return ended_ || !pending_.empty() || busy_ == 0; });
    if (ended_ || pending_.empty()) return std::nullopt;
    model::Event e = std::move(pending_.front());
    pending_.pop_front();
    ++busy_;
    return e;
  }
  void Done(bool ended) {
    std::lock_guard lock(mutex_);
    --busy_;
    ended_ = ended_ || ended;
    ready_.notify_all();
  }
  bool ended() {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<model::Event> pending_;
  int busy_ = 0;
  bool ended_ = false;
};

std::expected<int64_t, std::string> RunWithWorkers(const model::Workflow& root, model::Event first, int threads) {
  SharedQueue queue;
  queue.Push({std::move(first)});
  std::atomic<int64_t> fired{0};
  std::mutex error_mutex;
  std::string error;
  auto worker = [&] {
    while (auto event = queue.Take()) {
      if (event->TaskType == root.Type() && event->Type == model::ExitEvent) {
        queue.Done(true);
        return;
      }
      ++fired;
      auto next = Fire(root, std::move(*event));
      if (!next) {
        std::lock_guard lock(error_mutex);
        if (error.empty()) error = next.error().ToString();
        queue.Done(true);
        return;
      }
      queue.Push(std::move(*next));
      queue.Done(false);
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
  if (!error.empty()) return std::unexpected(error);
  if (!queue.ended()) return std::unexpected(std::string("the execution stopped before its end"));
  return fired.load();
}

std::string ParallelJson(int branches, int states) {
  std::string json = R"({"Name":"fan","Type":"Workflow","StartAt":"P","States":[{"Name":"P","Type":"Parallel","Branches":[)";
  for (int b = 0; b < branches; ++b) {
    json += b ? "," : "";
    json += R"({"StartAt":"B)" + std::to_string(b) + R"(_0","States":[)";
    for (int i = 0; i < states; ++i) {
      const std::string name = "B" + std::to_string(b) + "_" + std::to_string(i);
      json += std::string(i ? "," : "") + R"({"Name":")" + name + R"(","Type":"Pass",)";
      json += i + 1 < states ? R"("Next":"B)" + std::to_string(b) + "_" + std::to_string(i + 1) + "\"}" : R"("End":true})";
    }
    json += "]}";
  }
  return json + R"(],"End":true}]})";
}

std::string MapJson() {
  return R"({"Name":"fan","Type":"Workflow","StartAt":"M","States":[{"Name":"M","Type":"Map","MapConfig":{"MaxConcurrency":10},)"
         R"("Processor":{"StartAt":"T","States":[{"Name":"T","Type":"Pass","End":true}]},"End":true}]})";
}

std::string ItemsJson(int items) {
  std::string json = "[";
  for (int i = 0; i < items; ++i) json += std::string(i ? "," : "") + R"({"n":)" + std::to_string(i) + "}";
  return json + "]";
}

struct FanOutShape {
  std::string flow;
  std::string input;
  bool plain_map_outputs;
};

// Args: shape (0 Parallel 100x10, 1 Map of 1,000, 2 Map of 10,000 without
// decorated outputs, 3 Pass chain of 1,000, 4 counting loop of 10,000),
// worker threads, backend (0 memory, 1 PostgreSQL).
void BM_Workers(benchmark::State& state) {
  const FanOutShape shapes[] = {{ParallelJson(100, 10), "{}", false},
                                {MapJson(), ItemsJson(1000), false},
                                {MapJson(), ItemsJson(10000), true},
                                {PassChainJson(1000), "{}", false},
                                {CountingLoopJson(10000), R"({"i":0})", false}};
  const FanOutShape& shape = shapes[state.range(0)];
  const bool postgres = state.range(2) == 1;
  if (postgres && !g_postgres) {
    state.SkipWithError("set WYVO_BENCH_PG to a PostgreSQL connection string");
    return;
  }
  auto root = Decode(shape.flow);
  auto input = io::NewIOFromString(shape.input);
  if (!root || !input) {
    state.SkipWithError("bad flow or input");
    return;
  }
  int64_t events = 0;
  for (auto _ : state) {
    core::Value execution = NewExecution(postgres, shape.plain_map_outputs);
    auto fired = RunWithWorkers(*root, FirstEvent(*root, *input, execution), static_cast<int>(state.range(1)));
    const evaluator::FlowContext ctx{execution, {}, {}};
    if (postgres) {
      if (auto key = model::BuildCacheKey(ctx)) (void)store::PurgeExecutionRows(*key);
    } else {
      ReleaseCacheManually(*root, ctx);
    }
    if (!fired) {
      state.SkipWithError(fired.error().c_str());
      return;
    }
    events += *fired;
  }
  ReportEvents(state, events);
}

BENCHMARK(BM_Workers)
    ->ArgNames({"shape", "threads", "pg"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 8}, {0}})
    // The table backend stores a Map's record as one JSON text of every item:
    // each update reads and writes it whole, so 10,000 items take minutes.
    ->ArgsProduct({{0, 1, 3, 4}, {8}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Args: operation (0 progress record, 1 input write), backend (0 memory, 1
// PostgreSQL). One new run per iteration, as a flow's steps make them.
void BM_StepRecord(benchmark::State& state) {
  const bool postgres = state.range(1) == 1;
  if (postgres && !g_postgres) {
    state.SkipWithError("set WYVO_BENCH_PG to a PostgreSQL connection string");
    return;
  }
  core::Value execution = NewExecution(postgres);
  execution.GetObject().Set("FlowName", evaluator::MakeTaskName("bench"));
  const evaluator::FlowContext ctx{execution, core::Value::NewObject(), core::Value::NewObject()};
  auto input = io::NewIOFromString(R"({"n":1})");
  model::Pass task;
  int64_t run = 0;
  for (auto _ : state) {
    const std::string id = "T - " + std::to_string(++run);
    bool done = false;
    if (state.range(0) == 0) {
      done = model::AdvanceRunProgress(ctx, id, 0).has_value();
    } else {
      task.SetRunID(id);
      done = model::SetNameInputMapping(ctx, task, *input).has_value();
    }
    if (!done) {
      state.SkipWithError("store operation failed");
      break;
    }
  }
  if (auto key = model::BuildCacheKey(ctx)) {
    if (postgres) {
      (void)store::PurgeExecutionRows(*key);
    } else {
      store::ReleaseMemoryCache(*key);
    }
  }
}

std::string RetryLoopJson(int rounds) {
  return R"({"Name":"loop","Type":"Workflow","StartAt":"T","States":[
   {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete","Next":"Loop",
    "Retry":[{"Errors":["Flaky"],"MaxAttempts":2,"IntervalSeconds":0,"BackoffRate":1}],
    "OutputConstructor":{"i.$":"$Input.i + 1"}},
   {"Name":"Loop","Type":"Choice","Branches":[{"Condition":"$Input.i < )" +
         std::to_string(rounds) + R"(","Next":"T"}],"Default":"Done"},
   {"Name":"Done","Type":"Succeed"}]})";
}

// One execution of the retry loop; every request is answered with an empty
// output, every fifth with a failure that is retried.
void BM_RetryLoop(benchmark::State& state) {
  auto root = Decode(RetryLoopJson(static_cast<int>(state.range(0))));
  auto input = io::NewIOFromString(R"({"i":0})");
  if (!root || !input) {
    state.SkipWithError("bad flow or input");
    return;
  }
  int64_t events = 0;
  for (auto _ : state) {
    std::deque<model::Event> queue;
    queue.push_back(FirstEvent(*root, *input));
    int64_t requests = 0;
    bool ended = false;
    while (!queue.empty() && !ended) {
      model::Event event = std::move(queue.front());
      queue.pop_front();
      if (event.TaskType == root->Type() && event.Type == model::ExitEvent) {
        ended = true;
        break;
      }
      if (event.TaskType == "Task" && event.Type == model::ExecEvent) {
        const bool fail = ++requests % 5 == 0;
        event.Type = model::EventType(fail ? model::ErrorEvent : model::ExitEvent);
        event.DeliveryDateTime.reset();
        if (fail) {
          event.Context.Current.GetObject().Set("Error", model::MakeUnitError({"Flaky", "again"}));
        } else {
          event.Context.Current.GetObject().Set("Output", io::IOValue(io::NewEmptyObjectIO()));
        }
      }
      ++events;
      auto next = Fire(*root, std::move(event));
      if (!next) {
        state.SkipWithError(next.error().ToString().c_str());
        return;
      }
      for (model::Event& e : *next) queue.push_back(std::move(e));
    }
    if (!ended) {
      state.SkipWithError("the execution stopped before its end");
      return;
    }
  }
  ReportEvents(state, events);
}

BENCHMARK(BM_StepRecord)->ArgNames({"op", "pg"})->ArgsProduct({{0, 1}, {0, 1}});
BENCHMARK(BM_RetryLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstEvent)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fire, pass_chain, PassChainJson, "{}")->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fire, counting_loop, CountingLoopJson, R"({"i":0})")
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* conninfo = std::getenv("WYVO_BENCH_PG")) {
    auto configured = wyvo::store::ConfigurePostgres(conninfo);
    g_postgres = configured && (*configured)->EnsureSchema().has_value();
    if (!g_postgres) std::cerr << "PostgreSQL is not usable; its benchmarks are skipped\n";
  }
  wyvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"BM_StepRecord/op:0/pg:0", "BM_StepRecord/op:1/pg:0"},
                        {"BM_StepRecord/op:0/pg:1", "BM_StepRecord/op:1/pg:1"},
                        {"BM_RetryLoop/100000/iterations:1", "BM_RetryLoop/10000/iterations:1"},
                        {"BM_Fire/pass_chain/1000", "BM_Fire/pass_chain/100"},
                        {"BM_Fire/counting_loop/1000", "BM_Fire/counting_loop/100"}});
  benchmark::Shutdown();
  return 0;
}
