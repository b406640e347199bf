// Parallel and Map with the events of one execution delivered by many
// threads in random order: every join comes exactly once, nothing is lost,
// repeated or stalled, and every service call is made once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include <wyvo/engine/cache.h>
#include <wyvo/store/memory_row_client.h>
#include <wyvo/store/row_client.h>

#include "../store/backends.h"
#include "concurrent_host.h"

namespace wyvo::model::testing {
namespace {

constexpr int kThreads = 16;

// Where the execution's state lives: the memory backend, the table backend
// over rows in memory (records round-trip through their JSON forms), or the
// table backend on PostgreSQL.
enum class Backend { kMemory, kRowsInMemory, kPostgres };

class FanOutConcurrency : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::kMemory) return;
    if (GetParam() == Backend::kPostgres) {
      if (!store::testing::PostgresRows::Available()) GTEST_SKIP() << "no PostgreSQL server";
      rows_ = store::testing::NewPostgresClient(16);
    } else {
      rows_ = std::make_shared<store::MemoryRowClient>();
    }
    store::SetGridStoreClient(rows_);
  }
  void TearDown() override { store::SetGridStoreClient(nullptr); }

  // A fresh execution on this backend.
  core::Value Execution() {
    core::Value execution = Harness::Execution();
    if (GetParam() != Backend::kMemory) execution.GetObject().Erase("CacheBackend");
    executions_.push_back(execution);
    return execution;
  }

  // Repeats of a scenario: the database backends are slower by far.
  int Repeats(int wanted) const {
    const int scaled = GetParam() == Backend::kMemory ? wanted : wanted / 4;
    return ScenarioRepeats(std::max(1, scaled));
  }

  ConcurrentOutcome Run(const Workflow& flow, const std::string& input, const Service& service, uint64_t seed,
                        std::optional<core::Value> execution = std::nullopt, int threads = kThreads,
                        double redeliver = 0) {
    core::Value chosen = execution ? *execution : Execution();
    auto outcome = ConcurrentHost(threads, seed, redeliver).Run(flow, input, service, chosen);
    if (rows_) {
      if (auto key = BuildCacheKey(evaluator::FlowContext{chosen, {}, {}})) (void)rows_->PurgeExecution(*key);
    }
    return outcome;
  }

  std::shared_ptr<store::RowClient> rows_;
  std::vector<core::Value> executions_;
};

std::string Branch(int i, const std::string& states) {
  return R"({"StartAt":"S)" + std::to_string(i) + R"(","States":[)" + states + "]}";
}

std::string TaskState(const std::string& name, const std::string& extra = "") {
  return R"({"Name":")" + name + R"(","Type":"Task","Action":"call","TaskMode":"RequestComplete",)" + extra +
         R"("Parameters":{"who":")" + name + R"("},"End":true})";
}

std::string ParallelOfTasks(int branches, const std::string& parallel_extra = "") {
  std::string list;
  for (int i = 0; i < branches; ++i) {
    if (i) list += ",";
    list += Branch(i, TaskState("S" + std::to_string(i)));
  }
  return R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[{"Name":"P","Type":"Parallel",)" + parallel_extra +
         R"("Branches":[)" + list + R"(],"Next":"Done"},{"Name":"Done","Type":"Pass","End":true},)" +
         R"({"Name":"Caught","Type":"Pass","OutputConstructor":{"caught.$":"$Context.Current.Error.Code"},"End":true}]})";
}

// Counts the calls of each Task by the "who" parameter; fails those named.
class CountingService {
 public:
  explicit CountingService(std::set<std::string> failing = {}) : failing_(std::move(failing)) {}
  Answer operator()(const Event& request) {
    const std::string who = IOJson(request.Context.Current, "Parameters");
    {
      std::lock_guard lock(mutex_);
      ++calls_[who];
    }
    if (failing_.count(who)) return Answer{std::nullopt, UnitError{"Boom", who}};
    return Answer{R"({"from":)" + who + "}", std::nullopt};
  }
  std::map<std::string, int> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::set<std::string> failing_;
  mutable std::mutex mutex_;
  std::map<std::string, int> calls_;
};

Service Shared(CountingService& service) {
  return [&service](const Event& e) { return service(e); };
}

TEST_P(FanOutConcurrency, ParallelJoinsOnceInBranchOrder) {
  for (int branches : {3, 12}) {
    auto flow = Harness::Flow(ParallelOfTasks(branches));
    for (int seed = 0; seed < Repeats(200); ++seed) {
      SCOPED_TRACE(std::to_string(branches) + " branches, seed " + std::to_string(seed));
      CountingService service;
      auto outcome = Run(*flow, "{}", Shared(service), seed);
      ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0].ToString();
      ASSERT_EQ(outcome.outputs.size(), 1u);
      EXPECT_TRUE(outcome.failures.empty());
      std::string expected = "{";
      for (int i = 0; i < branches; ++i) {
        if (i) expected += ",";
        expected += R"("Branch)" + std::to_string(i) + R"(":{"from":{"who":"S)" + std::to_string(i) + R"("}})";
      }
      EXPECT_EQ(outcome.outputs[0], expected + "}");
      for (const auto& [who, calls] : service.calls()) EXPECT_EQ(calls, 1) << who;
      EXPECT_EQ(service.calls().size(), static_cast<size_t>(branches));
    }
  }
}

TEST_P(FanOutConcurrency, AFailingBranchEndsTheRunOnce) {
  auto flow = Harness::Flow(ParallelOfTasks(4));
  for (int seed = 0; seed < Repeats(200); ++seed) {
    SCOPED_TRACE(seed);
    CountingService service({R"({"who":"S2"})"});
    auto outcome = Run(*flow, "{}", Shared(service), seed);
    ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0].ToString();
    EXPECT_TRUE(outcome.outputs.empty());
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].Code, "Boom");
  }
}

TEST_P(FanOutConcurrency, TwoFailingBranchesAreCaughtOnce) {
  auto flow = Harness::Flow(ParallelOfTasks(3, R"("Catch":[{"Errors":["Wyvo.ALL"],"Next":"Caught"}],)"));
  for (int seed = 0; seed < Repeats(200); ++seed) {
    SCOPED_TRACE(seed);
    CountingService service({R"({"who":"S0"})", R"({"who":"S1"})"});
    auto outcome = Run(*flow, "{}", Shared(service), seed);
    // The second failure may still be under way when the caught first one
    // ends the execution; it then finds the execution's store gone.
    for (const FlowError& late : outcome.errors) {
      EXPECT_TRUE(late.Code == CacheIOError || late.Code == StructureExtractError) << late.ToString();
    }
    EXPECT_FALSE(outcome.outputs.empty() && outcome.failures.empty());
    EXPECT_TRUE(outcome.failures.empty());
    ASSERT_EQ(outcome.outputs.size(), 1u);
    EXPECT_EQ(outcome.outputs[0], R"({"caught":"Boom"})");
  }
}

TEST_P(FanOutConcurrency, ARetriedParallelRunsItsBranchesAgainAndJoinsOnce) {
  auto flow = Harness::Flow(ParallelOfTasks(3, R"("Retry":[{"Errors":["Boom"],"MaxAttempts":1,"IntervalSeconds":1,"BackoffRate":1.5}],)"));
  for (int seed = 0; seed < Repeats(100); ++seed) {
    SCOPED_TRACE(seed);
    // S1 fails on its first call only.
    std::atomic<int> s1_calls{0};
    CountingService counter;
    auto service = [&](const Event& e) {
      Answer answer = counter(e);
      if (IOJson(e.Context.Current, "Parameters") == R"({"who":"S1"})" && s1_calls++ == 0) {
        return Answer{std::nullopt, UnitError{"Boom", "once"}};
      }
      return answer;
    };
    auto outcome = Run(*flow, "{}", service, seed);
    ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0].ToString();
    EXPECT_TRUE(outcome.failures.empty());
    ASSERT_EQ(outcome.outputs.size(), 1u) << "one join, from the second run";
  }
}

std::string MapFlow(const std::string& map_extra, const std::string& processor_states) {
  return R"({"Name":"f","Type":"Workflow","StartAt":"M","States":[{"Name":"M","Type":"Map",)" + map_extra +
         R"("Processor":{"StartAt":"T","States":[)" + processor_states + R"(]},"End":true}]})";
}

std::string Items(int n) {
  std::string items = "[";
  for (int i = 0; i < n; ++i) items += (i ? "," : "") + std::string(R"({"n":)") + std::to_string(i) + "}";
  return items + "]";
}

TEST_P(FanOutConcurrency, MapOfAThousandItemsKeepsItsLimitAndItemOrder) {
  const char* task = R"({"Name":"T","Type":"Task","Action":"call","TaskMode":"RequestComplete",
    "Parameters":{"n.$":"$Input.n"},"End":true})";
  auto flow = Harness::Flow(MapFlow("", task));
  const int items = GetParam() == Backend::kMemory ? 1000 : 200;
  for (int seed = 0; seed < Repeats(20); ++seed) {
    SCOPED_TRACE(seed);
    core::Value run_execution = Execution();
    run_execution.GetObject().Set("MapReduceConcurrencyLimit", core::Value(int64_t{10}));
    CountingService service;
    auto outcome = Run(*flow, Items(items), Shared(service), seed, run_execution);
    ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0].ToString();
    ASSERT_EQ(outcome.outputs.size(), 1u);
    EXPECT_LE(outcome.most_processors_in_flight, 10);
    EXPECT_EQ(service.calls().size(), static_cast<size_t>(items));
    for (const auto& [who, calls] : service.calls()) ASSERT_EQ(calls, 1) << who;
    std::string expected = R"({"Items":[)";
    for (int i = 0; i < items; ++i) expected += (i ? "," : "") + std::string(R"({"from":{"n":)") + std::to_string(i) + "}}";
    EXPECT_EQ(outcome.outputs[0], expected + "]}");
  }
}

TEST_P(FanOutConcurrency, MapScenarios) {
  const char* pass = R"({"Name":"T","Type":"Pass","End":true})";
  const char* task = R"({"Name":"T","Type":"Task","Action":"call","TaskMode":"RequestComplete",
    "Parameters":{"who.$":"$Input.n"},"End":true})";
  struct Case {
    const char* name;
    std::string flow;
    std::string input;
    std::set<std::string> failing;
    std::optional<std::string> output;  // else a root failure with this code
    std::string failure_code;
    int64_t most_in_flight;
  };
  const Case cases[] = {
      {"MaxConcurrency 1", MapFlow(R"("MapConfig":{"MaxConcurrency":1},)", pass), Items(5), {},
       R"({"Items":[{"n":0},{"n":1},{"n":2},{"n":3},{"n":4}]})", "", 1},
      {"ItemKey", MapFlow(R"("ItemKey":"v",)", pass), "[1,2,3]", {}, R"({"Items":[{"v":1},{"v":2},{"v":3}]})", "", 3},
      {"a failing item", MapFlow("", task), Items(6), {R"({"who":4})"}, std::nullopt, "Boom", 6},
  };
  for (const Case& c : cases) {
    auto flow = Harness::Flow(c.flow);
    for (int seed = 0; seed < Repeats(100); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      CountingService service(c.failing);
      auto outcome = Run(*flow, c.input, Shared(service), seed);
      ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0].ToString();
      EXPECT_LE(outcome.most_processors_in_flight, c.most_in_flight);
      if (c.output) {
        ASSERT_EQ(outcome.outputs.size(), 1u);
        EXPECT_EQ(outcome.outputs[0], *c.output);
        EXPECT_TRUE(outcome.failures.empty());
      } else {
        EXPECT_TRUE(outcome.outputs.empty());
        ASSERT_EQ(outcome.failures.size(), 1u);
        EXPECT_EQ(outcome.failures[0].Code, c.failure_code);
      }
    }
  }
}

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kMemory ? "memory" : info.param == Backend::kRowsInMemory ? "rows" : "postgres";
}

INSTANTIATE_TEST_SUITE_P(Memory, FanOutConcurrency, ::testing::Values(Backend::kMemory), BackendName);
INSTANTIATE_TEST_SUITE_P(RowsInMemory, FanOutConcurrency, ::testing::Values(Backend::kRowsInMemory), BackendName);
INSTANTIATE_TEST_SUITE_P(Postgres, FanOutConcurrency, ::testing::Values(Backend::kPostgres), BackendName);

// At-least-once delivery on eight threads: every fired event may come a
// second time, at once on another thread or after the end. The result and
// the service calls are those of a run without repeats, and the root ends
// once.
TEST_P(FanOutConcurrency, RepeatedDeliveriesTakeEveryStepOnce) {
  const char* task = R"({"Name":"T","Type":"Task","Action":"call","TaskMode":"RequestComplete",
    "Parameters":{"who.$":"$Input.n"},"End":true})";
  struct Case {
    const char* name;
    std::string flow;
    std::string input;
  };
  const Case cases[] = {
      {"Parallel of tasks with a Retry", ParallelOfTasks(3, R"("Retry":[{"Errors":["Boom"],"MaxAttempts":1,"IntervalSeconds":1,"BackoffRate":1.5}],)"), "{}"},
      {"Map of tasks, three at a time", MapFlow(R"("MapConfig":{"MaxConcurrency":3},)", task), Items(12)},
  };
  for (const Case& c : cases) {
    auto flow = Harness::Flow(c.flow);
    CountingService baseline_service;
    auto baseline = Run(*flow, c.input, Shared(baseline_service), 0, std::nullopt, 1);
    ASSERT_TRUE(baseline.errors.empty()) << baseline.errors[0].ToString();
    ASSERT_EQ(baseline.outputs.size(), 1u);
    for (int seed = 0; seed < Repeats(40); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      CountingService service;
      auto outcome = Run(*flow, c.input, Shared(service), seed, std::nullopt, 8, seed % 2 ? 1.0 : 0.5);
      ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0].ToString();
      ASSERT_EQ(outcome.outputs.size(), 1u);
      EXPECT_EQ(outcome.outputs[0], baseline.outputs[0]);
      EXPECT_TRUE(outcome.failures.empty());
      EXPECT_EQ(service.calls(), baseline_service.calls());
    }
  }
}

}  // namespace
}  // namespace wyvo::model::testing
