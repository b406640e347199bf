// Parallel and Map through whole executions, one event at a time.
#include <gtest/gtest.h>

#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/fan_out.h>

#include "engine_harness.h"

namespace wyvo::model::testing {
namespace {

std::string ParallelFlow(int branches, const std::string& extra = "") {
  std::string list;
  for (int i = 0; i < branches; ++i) {
    if (i) list += ",";
    list += R"({"StartAt":"B)" + std::to_string(i) + R"(","States":[{"Name":"B)" + std::to_string(i) +
            R"(","Type":"Pass","OutputConstructor":{"i":)" + std::to_string(i) + R"(},"End":true}]})";
  }
  return R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[{"Name":"P","Type":"Parallel",)" + extra +
         R"("Branches":[)" + list + R"(],"End":true}]})";
}

TEST(ParallelRun, JoinsBranchOutputsInBranchOrder) {
  Harness h;
  auto outcome = h.Run(*Harness::Flow(ParallelFlow(3)), "{}", [](const Event&) { return Answer{}; });
  ASSERT_FALSE(outcome.error) << outcome.error->ToString();
  EXPECT_EQ(outcome.output, R"({"Branch0":{"i":0},"Branch1":{"i":1},"Branch2":{"i":2}})");
}

TEST(ParallelRun, TwelveBranchesNameTheEleventhBranch10) {
  Harness h;
  auto outcome = h.Run(*Harness::Flow(ParallelFlow(12)), "{}", [](const Event&) { return Answer{}; });
  ASSERT_TRUE(outcome.output);
  EXPECT_NE(outcome.output->find(R"("Branch10":{"i":10})"), std::string::npos) << *outcome.output;
}

}  // namespace
}  // namespace wyvo::model::testing

namespace wyvo::model::testing {
namespace {

struct LimitCase {
  const char* name;
  std::optional<core::Value> limit;
  bool switch_on;
  std::optional<std::string> code;  // absent: the run succeeds
  std::string inner;
};

TEST(ParallelRun, ConcurrencyLimit) {
  const LimitCase cases[] = {
      {"exceeded", core::Value(int64_t{2}), false, std::string(LimitationExceedError),
       "[Parallel] ParallelConcurrencyLimit limit,length 3"},
      {"equal", core::Value(int64_t{3}), false, std::nullopt, ""},
      {"a text", core::Value("3"), false, std::string(TypeJudgeError),
       "[Parallel] ParallelConcurrencyLimit exist 3 but type error"},
      {"switched off", core::Value(int64_t{1}), true, std::nullopt, ""},
  };
  auto flow = Harness::Flow(ParallelFlow(3));
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    core::Value execution = Harness::Execution();
    if (c.limit) execution.GetObject().Set("ParallelConcurrencyLimit", *c.limit);
    if (c.switch_on) {
      auto gate = featuregate::DefaultFeatureGate();
      gate->Find(featuregate::DowngradeConcurrencyLimitCheckForParallel)->SetState(true);
      gate->FinallyInitFunc();
      execution.GetObject().Set("FeatureGate", core::Value(std::static_pointer_cast<core::Extension>(gate)));
    }
    auto outcome = h.Run(*flow, "{}", [](const Event&) { return Answer{}; }, execution);
    if (!c.code) {
      EXPECT_TRUE(outcome.output);
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->Code, *c.code);
    EXPECT_EQ(outcome.error->InnerError->message(), c.inner);
  }
}

TEST(ParallelRun, AParallelWithoutBranchesJoinsAtOnce) {
  Harness h;
  auto outcome = h.Run(*Harness::Flow(ParallelFlow(0)), R"({"a":1})", [](const Event&) { return Answer{}; });
  ASSERT_FALSE(outcome.error) << outcome.error->ToString();
  EXPECT_EQ(outcome.output, "{}");
}

// Fires events one by one, keeping every event the engine returns.
class Stepper {
 public:
  Stepper(std::shared_ptr<Workflow> flow, const std::string& input, core::Value execution = Harness::Execution())
      : flow_(std::move(flow)), execution_(std::move(execution)) {
    pending_.push_back(Harness::FirstEvent(*flow_, input, execution_));
  }
  ~Stepper() { ReleaseCacheManually(*flow_, evaluator::FlowContext{execution_, {}, {}}); }

  // Fires pending events (oldest first) until one addressed to `task` of
  // `kind` is pending; that one is taken out and returned unfired.
  Event Until(const std::string& task, std::string_view kind) {
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (pending_[i].TaskName == task && pending_[i].Type == kind) {
        Event found = std::move(pending_[i]);
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        return found;
      }
    }
    EXPECT_FALSE(pending_.empty()) << "never reached " << task << " " << kind;
    if (pending_.empty()) return Event{};
    Event next = std::move(pending_.front());
    pending_.erase(pending_.begin());
    Fire(std::move(next));
    return Until(task, kind);
  }

  std::vector<Event> Fire(Event e) {
    auto result = model::Fire(*flow_, std::move(e));
    EXPECT_TRUE(result) << result.error().ToString();
    if (!result) return {};
    for (const Event& n : *result) pending_.push_back(n);
    return *result;
  }

  std::shared_ptr<Workflow> flow_;
  core::Value execution_;
  std::vector<Event> pending_;
};

TEST(ParallelRun, BranchExitsForecastAndDecorate) {
  Harness h;
  Stepper s(Harness::Flow(ParallelFlow(2)), "{}");
  Event first = s.Until("B0", ExitEvent);
  auto to_parallel = s.Fire(first);  // B0 leaves its branch
  ASSERT_EQ(to_parallel.size(), 1u);
  Event branch_exit = s.Until("P - Branch #0", ExitEvent);
  auto exit = s.Fire(branch_exit);
  ASSERT_EQ(exit.size(), 1u);
  EXPECT_EQ(exit[0].TaskName, "P");
  EXPECT_FALSE(exit[0].Context.Current.GetObject().Find("ParallelCompletionForecast")->GetBool());
  EXPECT_EQ(IOJson(exit[0].Context.Current, "Output"), R"({"P - Branch #0":{"i":0}})");
  // A repeated delivery of the same branch exit is dropped.
  EXPECT_TRUE(s.Fire(branch_exit).empty());
  EXPECT_TRUE(s.Fire(s.Until("P", ExitEvent)).empty()) << "one of two branches: nothing to do yet";
  Event second = s.Until("P - Branch #1", ExitEvent);
  auto last = s.Fire(second);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_TRUE(last[0].Context.Current.GetObject().Find("ParallelCompletionForecast")->GetBool());
  auto joined = s.Fire(s.Until("P", ExitEvent));
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].TaskName, "f");
  EXPECT_EQ(IOJson(joined[0].Context.Current, "Output"), R"({"Branch0":{"i":0},"Branch1":{"i":1}})");
}

std::string MapOfPass(const std::string& extra) {
  return R"({"Name":"f","Type":"Workflow","StartAt":"M","States":[{"Name":"M","Type":"Map",)" + extra +
         R"("Processor":{"StartAt":"T","States":[{"Name":"T","Type":"Pass","End":true}]},"End":true}]})";
}

struct MapCase {
  const char* name;
  std::string extra;
  std::string input;
  int64_t limit;
  std::optional<std::string> output;
  std::string code;
  std::string inner;
};

TEST(MapRun, ItemsLimitsAndFailures) {
  const MapCase cases[] = {
      {"array of objects", "", R"([{"a":1},{"a":2}])", 10, R"({"Items":[{"a":1},{"a":2}]})", "", ""},
      {"object values, never wrapped", R"("ItemKey":"k",)", R"({"x":{"a":1},"y":{"a":2}})", 10,
       R"({"Items":[{"a":1},{"a":2}]})", "", ""},
      {"ItemKey wraps numbers", R"("ItemKey":"n",)", "[1,2]", 1, R"({"Items":[{"n":1},{"n":2}]})", "", ""},
      {"ItemsPath", R"("ItemsPath":"$Input.list",)", R"({"list":[{"b":1}]})", 10, R"({"Items":[{"b":1}]})", "", ""},
      {"numbers without ItemKey", "", "[1,2]", 10, std::nullopt, std::string(TypeJudgeError),
       "[M] 的子任务的输入类型非法 err[unsupported array element type [float64]]"},
      {"ItemsPath yields a text", R"("ItemsPath":"$Input.s",)", R"({"s":"x"})", 10, std::nullopt,
       std::string(TypeJudgeError),
       "[Map]类型任务 M , ExecEvent 事件，ItemPath 提取计算 input x 后类型检查不通过，类型必须为 JSON数组"},
      {"ItemsPath yields an empty array", R"("ItemsPath":"$Input.list",)", R"({"list":[]})", 10, std::nullopt,
       std::string(MapReduceItemsEmptyError), "prepareMRInputFromItemPath MapReduceItemsEmptyError"},
      {"empty input", "", "[]", 10, std::nullopt, std::string(MapReduceItemsEmptyError),
       "prepareMRInputFromInputValues MapReduceItemsEmptyError"},
      {"a limit below one", "", R"([{"a":1}])", 0, std::nullopt, std::string(IllegalParameterError),
       "[MapReduce] calMaxConcurrency concurrency limit 0 illegal, must be at least 1"},
      {"an array item reaches its processor", "", "[[1]]", 10, std::nullopt, std::string(TypeJudgeError),
       "[MapProcessor]类型任务 M - MapProcessor , ExecEvent 事件，input 参数检查不通过，类型必须为 map[string]any"},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    core::Value execution = Harness::Execution();
    execution.GetObject().Set("MapReduceConcurrencyLimit", core::Value(c.limit));
    auto outcome = h.Run(*Harness::Flow(MapOfPass(c.extra)), c.input, [](const Event&) { return Answer{}; }, execution);
    if (c.output) {
      ASSERT_FALSE(outcome.error) << outcome.error->ToString();
      EXPECT_EQ(outcome.output, *c.output);
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->Code, c.code);
    EXPECT_EQ(outcome.error->InnerError->message(), c.inner);
  }
}

TEST(MapRun, ProcessorsCarryTheirIndexAndNestedMapsKeepBoth) {
  const char* nested = R"({"Name":"f","Type":"Workflow","StartAt":"M","States":[{"Name":"M","Type":"Map",
    "Processor":{"StartAt":"Inner","States":[{"Name":"Inner","Type":"Map","ItemsPath":"$Input.list",
      "Processor":{"StartAt":"T","States":[{"Name":"T","Type":"Pass","End":true}]},"End":true}]},"End":true}]})";
  Harness h;
  Stepper s(Harness::Flow(nested), R"([{"list":[{"x":1}]},{"list":[{"x":2}]}])");
  Event inner = s.Until("Inner - MapProcessor", EnterEvent);
  const core::Value* table = inner.Context.Current.GetObject().Find("MapProcessorIndex");
  ASSERT_NE(table, nullptr);
  const RunIndexTable* indexes = AsRunIndexTable(*table);
  ASSERT_NE(indexes, nullptr);
  EXPECT_EQ(indexes->entries().size(), 2u) << "the outer processor's entry and its own";
  EXPECT_EQ(indexes->Find(inner.TaskRunID), 0);
}

TEST(MapRun, TheLastItemForecastsCompletion) {
  Harness h;
  core::Value execution = Harness::Execution();
  execution.GetObject().Set("MapReduceConcurrencyLimit", core::Value(int64_t{1}));
  Stepper s(Harness::Flow(MapOfPass("")), R"([{"a":1},{"a":2}])", execution);
  std::vector<bool> forecasts;
  std::vector<std::string> outputs;
  for (int item = 0; item < 2; ++item) {
    Event exit = s.Until("M", ExitEvent);
    forecasts.push_back(exit.Context.Current.GetObject().Find("MapReduceCompletionForecast")->GetBool());
    outputs.push_back(IOJson(exit.Context.Current, "Output"));
    s.Fire(exit);
  }
  EXPECT_EQ(forecasts, (std::vector<bool>{false, true}));
  EXPECT_EQ(outputs, (std::vector<std::string>{R"({"0":{"a":1}})", R"({"0":{"a":1},"1":{"a":2}})"}));
}

core::Value WithSwitch(core::Value execution, std::string_view feature) {
  auto gate = featuregate::DefaultFeatureGate();
  gate->Find(feature)->SetState(true);
  gate->FinallyInitFunc();
  execution.GetObject().Set("FeatureGate", core::Value(std::static_pointer_cast<core::Extension>(gate)));
  return execution;
}

// Each exit hands on the outputs recorded up to it, even when it is read
// after later exits (the object is built only when read); the switch empties
// it. The joined output is the same either way.
TEST(FanOutRun, ExitsHandOnTheOutputsSoFarAndTheSwitchChangesOnlyThem) {
  struct Case {
    const char* name;
    std::string flow, input, fan_out, feature;
    std::vector<std::string> decorated;
    std::string joined;
  };
  const Case cases[] = {
      {"map", MapOfPass(""), R"([{"a":1},{"a":2},{"a":3}])", "M",
       std::string(featuregate::DowngradeDecorateMapReduceOutput),
       {R"({"0":{"a":1}})", R"({"0":{"a":1},"1":{"a":2}})", R"({"0":{"a":1},"1":{"a":2},"2":{"a":3}})"},
       R"({"Items":[{"a":1},{"a":2},{"a":3}]})"},
      {"parallel", ParallelFlow(2), "{}", "P", std::string(featuregate::DowngradeDecorateParallelOutput),
       {R"({"P - Branch #0":{"i":0}})", R"({"P - Branch #0":{"i":0},"P - Branch #1":{"i":1}})"},
       R"({"Branch0":{"i":0},"Branch1":{"i":1}})"},
  };
  for (const Case& c : cases) {
    for (bool on : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (on ? " with the switch" : ""));
      Harness h;
      core::Value execution = Harness::Execution();
      if (on) execution = WithSwitch(execution, c.feature);
      Stepper s(Harness::Flow(c.flow), c.input, execution);
      std::vector<Event> exits;
      for (size_t i = 0; i < c.decorated.size(); ++i) exits.push_back(s.Until(c.fan_out, ExitEvent));
      for (size_t i = 0; i < exits.size(); ++i) {
        EXPECT_EQ(IOJson(exits[i].Context.Current, "Output"), on ? "{}" : c.decorated[i]) << "exit " << i;
      }
      for (Event& exit : exits) s.Fire(std::move(exit));
      core::Value fresh = Harness::Execution();
      if (on) fresh = WithSwitch(fresh, c.feature);
      auto outcome = h.Run(*Harness::Flow(c.flow), c.input, [](const Event&) { return Answer{}; }, fresh);
      ASSERT_FALSE(outcome.error) << outcome.error->ToString();
      EXPECT_EQ(outcome.output, c.joined);
    }
  }
}

// A record that comes without the exits' log (a copy, or a text of the
// table backend) still hands on every earlier output.
TEST(MapRun, AnExitAfterTheRecordWasReplacedHandsOnEveryOutput) {
  Harness h;
  core::Value execution = Harness::Execution();
  execution.GetObject().Set("MapReduceConcurrencyLimit", core::Value(int64_t{1}));
  Stepper s(Harness::Flow(MapOfPass("")), R"([{"a":1},{"a":2},{"a":3}])", execution);
  s.Fire(s.Until("M", ExitEvent));
  Event second = s.Until("M", ExitEvent);
  const evaluator::FlowContext ctx{second.Context.Execution, {}, {}};
  const std::string run = second.TaskRunID;
  auto record = GetMapReduceStatus(ctx, run);
  ASSERT_TRUE(record) << record.error().message();
  auto text = EncodeMapReduceStatus(*record);
  ASSERT_TRUE(text);
  auto decoded = DecodeMapReduceStatus(*text);
  ASSERT_TRUE(decoded);
  ASSERT_TRUE(SetMapReduceStatus(ctx, run, *decoded));
  s.Fire(std::move(second));
  Event third = s.Until("M", ExitEvent);
  EXPECT_EQ(IOJson(third.Context.Current, "Output"), R"({"0":{"a":1},"1":{"a":2},"2":{"a":3}})");
}

// A failure inside a nested fan-out must not be mistaken for an older run
// of the outer one: the outer Parallel was retried, the inner one not.
TEST(ParallelRun, RunNumbersAreKeptPerFanOut) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"Outer","States":[{"Name":"Outer","Type":"Parallel",
    "Retry":[{"Errors":["Boom"],"MaxAttempts":1,"IntervalSeconds":1,"BackoffRate":1.5}],
    "Branches":[{"StartAt":"Inner","States":[{"Name":"Inner","Type":"Parallel",
        "Branches":[{"StartAt":"T","States":[{"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete","End":true}]}],
        "Next":"After"},
      {"Name":"After","Type":"Task","Action":"b","TaskMode":"RequestComplete","End":true}]}],"End":true}]})";
  Harness h;
  int after_calls = 0;
  auto outcome = h.Run(*Harness::Flow(flow), "{}", [&](const Event& e) {
    const core::Value* action = e.Context.Current.GetObject().Find("Action");
    if (action->GetString() == "b" && after_calls++ < 2) return Answer{std::nullopt, UnitError{"Boom", "after"}};
    return Answer{"{}", std::nullopt};
  });
  // First run: After fails, the outer Parallel retries; second run: After
  // fails again, no attempts left: the failure reaches the root.
  EXPECT_EQ(after_calls, 2);
  ASSERT_FALSE(outcome.error) << outcome.error->ToString();
  ASSERT_TRUE(outcome.failed) << "the second failure must not be dropped as stale";
  EXPECT_EQ(outcome.failed->Code, "Boom");
}

}  // namespace
}  // namespace wyvo::model::testing
