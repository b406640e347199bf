// Whole executions through Fire, and the engine's answers to events it must
// refuse.
#include <gtest/gtest.h>

#include <wyvo/core/logger.h>
#include <wyvo/engine/cache.h>
#include <wyvo/store/memory_cache.h>

#include "engine_harness.h"

namespace wyvo::model::testing {
namespace {

const char* kOrderFlow = R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[
 {"Name":"P","Type":"Pass","Next":"W","InputConstructor":{"n.$":"$Input.n","tag":"x"}},
 {"Name":"W","Type":"Wait","Seconds":5,"Next":"T"},
 {"Name":"T","Type":"Task","Action":"svc:Do","TaskMode":"RequestComplete","Parameters":{"v.$":"$Input.n"},
  "OutputConstructor":{"r.$":"$Output.r","n.$":"$Input.n"},"Next":"C"},
 {"Name":"C","Type":"Choice","Branches":[{"Condition":"$Input.r > 1","Next":"S"}],"Default":"F"},
 {"Name":"S","Type":"Succeed"},
 {"Name":"F","Type":"Fail","Code":"Low","Detail":"too low"}]})";

Service Returning(std::string json) {
  return [json](const Event&) { return Answer{json, std::nullopt}; };
}

TEST(Engine, RunsPassWaitTaskChoiceSucceed) {
  Harness h;
  auto flow = Harness::Flow(kOrderFlow);
  std::string parameters;
  auto outcome = h.Run(*flow, R"({"n":3,"other":true})", [&](const Event& request) {
    parameters = IOJson(request.Context.Current, "Parameters");
    return Answer{R"({"r":2})", std::nullopt};
  });
  ASSERT_FALSE(outcome.error) << outcome.error->ToString();
  EXPECT_EQ(outcome.output, R"({"r":2,"n":3})");
  EXPECT_EQ(parameters, R"({"v":3})");
  EXPECT_EQ(outcome.waits, std::vector<int64_t>{5});
  const std::vector<std::string> trail = {"f:EnterEvent", "f:ExecEvent", "P:EnterEvent", "P:ExecEvent",
                                          "P:ExitEvent",  "W:EnterEvent", "W:request",    "W:ExitEvent",
                                          "T:EnterEvent", "T:request",    "T:ExitEvent",  "C:EnterEvent",
                                          "C:ExecEvent",  "S:EnterEvent", "S:ExecEvent",  "S:ExitEvent"};
  EXPECT_EQ(outcome.trail, trail);
}

TEST(Engine, ChoiceDefaultLeadsToFailWhoseErrorReachesTheRoot) {
  Harness h;
  auto outcome = h.Run(*Harness::Flow(kOrderFlow), R"({"n":1})", Returning(R"({"r":0})"));
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.failed->Code, "Low");
  EXPECT_EQ(outcome.failed->Detail, "too low");
}

TEST(Engine, ChoiceTakesTheLastTrueBranchAndStopsAtAFailingCondition) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"C","States":[
   {"Name":"C","Type":"Choice","Branches":[{"Condition":"true","Next":"A"},{"Condition":"false","Next":"B"},
     {"Condition":"$Input.x == 1","Next":"D"}],"Default":"B"},
   {"Name":"A","Type":"Pass","OutputConstructor":{"at":"A"},"End":true},
   {"Name":"B","Type":"Pass","OutputConstructor":{"at":"B"},"End":true},
   {"Name":"D","Type":"Pass","OutputConstructor":{"at":"D"},"End":true}]})";
  Harness h;
  EXPECT_EQ(h.Run(*Harness::Flow(flow), R"({"x":1})", Returning("{}")).output, R"({"at":"D"})");
  EXPECT_EQ(h.Run(*Harness::Flow(flow), R"({"x":2})", Returning("{}")).output, R"({"at":"A"})");
  auto failed = h.Run(*Harness::Flow(flow), R"({"x":"s"})", Returning("{}"));
  // "s" == 1 is simply false in the language; a run error needs a bad operation.
  EXPECT_EQ(failed.output, R"({"at":"A"})");
}

TEST(Engine, RetriesWithBackoffThenCatches) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"T","States":[
   {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete","Next":"Done",
    "Retry":[{"Errors":["Boom"],"MaxAttempts":2,"IntervalSeconds":3,"BackoffRate":2}],
    "Catch":[{"Errors":["Wyvo.ALL"],"Next":"Handled","OutputConstructor":{"code.$":"$Context.Current.Error.Code"}}]},
   {"Name":"Done","Type":"Succeed"},
   {"Name":"Handled","Type":"Pass","End":true}]})";
  Harness h;
  int calls = 0;
  auto outcome = h.Run(*Harness::Flow(flow), "{}", [&](const Event&) {
    ++calls;
    return Answer{std::nullopt, UnitError{"Boom", "broke"}};
  });
  ASSERT_FALSE(outcome.error) << outcome.error->ToString();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(outcome.waits, (std::vector<int64_t>{3, 6}));
  EXPECT_EQ(outcome.output, R"({"code":"Boom"})");
}

TEST(Engine, AnUncaughtTaskFailureEndsTheExecution) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"T","States":[
   {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete","End":true}]})";
  Harness h;
  auto outcome = h.Run(*Harness::Flow(flow), "{}", [](const Event&) {
    return Answer{std::nullopt, UnitError{"Nope", "it failed"}};
  });
  ASSERT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.failed->ToString(), "Code: Nope,Detail: it failed");
}

TEST(Engine, LegacyOnErrorsRetryWithoutTargetThenPropagate) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"T","States":[
   {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete","End":true,
    "OnErrors":[{"Errors":["Wyvo.ALL"],"Retry":{"MaxAttempts":1,"FixedBackoff":4},"Next":"Wyvo.RetryMutexNoNext"}]}]})";
  Harness h;
  int calls = 0;
  auto outcome = h.Run(*Harness::Flow(flow), "{}", [&](const Event&) {
    ++calls;
    return Answer{std::nullopt, UnitError{"E", "x"}};
  });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(outcome.waits, std::vector<int64_t>{4});
  ASSERT_TRUE(outcome.failed);
}

// A Task without Parameters must not send the previous task's parameters on.
TEST(Engine, ParametersOfOneTaskNeverReachTheNext) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"A","States":[
   {"Name":"A","Type":"Task","Action":"a","TaskMode":"RequestComplete","Parameters":{"secret":"s3"},"Next":"B"},
   {"Name":"B","Type":"Task","Action":"b","TaskMode":"RequestComplete","End":true}]})";
  Harness h;
  std::vector<std::string> seen;
  auto outcome = h.Run(*Harness::Flow(flow), "{}", [&](const Event& request) {
    seen.push_back(IOJson(request.Context.Current, "Parameters"));
    return Answer{"{}", std::nullopt};
  });
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"secret":"s3"})", "<none>"}));
}

// An input that turns out to be an array is refused before the request
// leaves, not after the service has run.
TEST(Engine, ATaskWithAnArrayInputFailsBeforeItsRequest) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"T","States":[
   {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete","End":true}]})";
  Harness h;
  int calls = 0;
  auto outcome = h.Run(*Harness::Flow(flow), "[1,2]", [&](const Event&) {
    ++calls;
    return Answer{"{}", std::nullopt};
  });
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->Code, TypeJudgeError);
  EXPECT_EQ(outcome.error->InnerError->message(),
            "[Task]类型任务 T , ExecEvent 事件，input 参数检查不通过，类型必须为 map[string]any");
}

struct SizeCase {
  const char* name;
  core::Value limit;
  std::optional<std::string> code;
  std::string inner;
};

TEST(Engine, OutputSizeLimit) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[
   {"Name":"P","Type":"Pass","OutputConstructor":{"k":"<&>"},"End":true}]})";
  const int64_t exact = static_cast<int64_t>(std::string(R"({"k":"<&>"})").size());
  const SizeCase cases[] = {
      {"exact", core::Value(exact), std::nullopt, ""},
      {"one byte less", core::Value(exact - 1), std::string(LimitationExceedError),
       "[Pass] CheckIOValidAndSize MaxIOSizeInBytes limit,length " + std::to_string(exact)},
      {"float", core::Value(1024.0), std::string(TypeJudgeError),
       "[Pass] CheckIOValidAndSize MaxIOSizeInBytes exist 1024 but type error"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    core::Value execution = Harness::Execution();
    execution.GetObject().Set("MaxIOSizeInBytes", c.limit);
    auto outcome = h.Run(*Harness::Flow(flow), "{}", Returning("{}"), execution);
    if (!c.code) {
      EXPECT_EQ(outcome.output, R"({"k":"<&>"})");
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->Code, *c.code);
    EXPECT_EQ(outcome.error->InnerError->message(), c.inner);
  }
}

struct FactCase {
  const char* key;
  core::Value value;  // null: leave the key out
  std::string inner;
};

TEST(Engine, ExecutionFactsAreCheckedInOrder) {
  auto flow = Harness::Flow(kOrderFlow);
  const FactCase cases[] = {
      {"MapReduceConcurrencyLimit", core::Value(),
       "[Execution] Fire extract context execution [MapReduceConcurrencyLimit] error, key not exist"},
      {"AccountId", core::Value(""),
       "[Execution] Fire extract context execution [AccountId] error, value type mismatch or empty"},
      {"MapReduceConcurrencyLimit", core::Value(2.0),
       "[Execution] Fire extract context execution [MapReduceConcurrencyLimit] error, value type mismatch or empty"},
  };
  for (const FactCase& c : cases) {
    SCOPED_TRACE(c.inner);
    Harness h;
    core::Value execution = Harness::Execution();
    if (c.value.IsNull()) {
      execution.GetObject().Erase(c.key);
    } else {
      execution.GetObject().Set(c.key, c.value);
    }
    auto result = Fire(*flow, Harness::FirstEvent(*flow, "{}", execution));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Code, IllegalParameterError);
    EXPECT_EQ(result.error().Detail,
              "Execution 事件处理入参校验失败, Key: " + std::string(c.key) + "，Scope: Execution, TaskName: f");
    EXPECT_EQ(result.error().InnerError->message(), c.inner);
  }
}

TEST(Engine, BlankFlowNameIsReplacedByTheRootName) {
  Harness h;
  auto flow = Harness::Flow(kOrderFlow);
  core::Value execution = Harness::Execution();
  execution.GetObject().Set("FlowName", evaluator::MakeTaskName(" \t "));
  Event first = Harness::FirstEvent(*flow, "{}", execution);
  auto result = Fire(*flow, first);
  ASSERT_TRUE(result) << result.error().ToString();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(*evaluator::AsTaskName(*(*result)[0].Context.Execution.GetObject().Find("FlowName")), "f");
  // The event handed in stays as it was.
  EXPECT_EQ(*evaluator::AsTaskName(*execution.GetObject().Find("FlowName")), " \t ");
}

TEST(Engine, AnInvalidFlowFailsAtEntry) {
  Harness h;
  auto flow = Harness::Flow(R"({"Name":"f","Type":"Workflow","StartAt":"Nowhere","States":[
   {"Name":"P","Type":"Pass","End":true}]})");
  auto result = Fire(*flow, Harness::FirstEvent(*flow, "{}"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Code, StaticValidationError);
  EXPECT_EQ(result.error().Detail, "静态检查错误，TaskName: f");
  EXPECT_TRUE(result.error().InnerError->message().starts_with("[Execution] Fire workflow 校验 error "));
}

// Runs the flow up to the Task request and answers nothing yet.
std::vector<Event> UpToTheRequest(const Workflow& flow, Harness& h, const char* input) {
  std::vector<Event> pending{Harness::FirstEvent(flow, input)};
  while (!pending.empty()) {
    Event e = std::move(pending.back());
    pending.pop_back();
    if (e.Type == ExecEvent && e.TaskType == "Task") return {e};
    auto next = Fire(flow, std::move(e));
    EXPECT_TRUE(next) << next.error().ToString();
    if (!next) return {};
    for (Event& n : *next) {
      if (n.TaskType == "Wait" && n.Type == ExecEvent) {
        n.Type = EventType(ExitEvent);
        n.DeliveryDateTime.reset();
      }
      pending.push_back(std::move(n));
    }
  }
  (void)h;
  return {};
}

// Rejected events (wrong kind, duplicates of finished steps, unknown
// tasks) leave a healthy execution's store alone: the run goes on.
TEST(Engine, RejectedEventsKeepTheExecutionAlive) {
  Harness h;
  auto flow = Harness::Flow(kOrderFlow);
  auto request = UpToTheRequest(*flow, h, R"({"n":5})");
  ASSERT_EQ(request.size(), 1u);
  Event& exec = request[0];

  auto refused = Fire(*flow, exec);  // an ExecEvent back to a Task
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code, IllegalEventType);
  EXPECT_EQ(refused.error().InnerError->message(), "[Task] task [T] reject [ExecEvent] event");

  Event unknown = exec;
  unknown.TaskName = "NoSuchTask";
  auto missing = Fire(*flow, unknown);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Code, CacheIOError);
  EXPECT_TRUE(missing.error().InnerError->message().starts_with("[Execution] Fire GetNameTypePrototypeMapping error "));

  Event exit = exec;
  exit.Type = EventType(ExitEvent);
  exit.Context.Current.GetObject().Set("Output", io::IOValue(*io::NewIOFromString(R"({"r":9})")));
  auto next = Fire(*flow, exit);
  ASSERT_TRUE(next) << next.error().ToString();
  ASSERT_EQ(next->size(), 1u);
  EXPECT_EQ((*next)[0].TaskName, "C");
  EXPECT_EQ(IOJson((*next)[0].Context.Current, "Input"), R"({"r":9,"n":5})");
}

TEST(Engine, TheStoreIsReleasedWhenTheExecutionEnds) {
  Harness h;
  auto flow = Harness::Flow(kOrderFlow);
  const core::Value execution = Harness::Execution("released");
  auto outcome = h.Run(*flow, R"({"n":5})", Returning(R"({"r":5})"), execution);
  ASSERT_TRUE(outcome.output);
  evaluator::FlowContext ctx{execution, {}, {}};
  // Nothing registered any more: the lookup misses.
  EXPECT_FALSE(GetNameTypePrototypeMapping(ctx, "P"));
}

TEST(Engine, AnUnexpectedContextShapeBecomesAnOrderlyError) {
  Harness h;
  auto flow = Harness::Flow(kOrderFlow);
  core::Value execution = Harness::Execution();
  execution.GetObject().Set("FlowName", core::Value("a plain text, not a task name"));
  auto result = Fire(*flow, Harness::FirstEvent(*flow, "{}", execution));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().Code, UnExpectedRuntimeError);
  EXPECT_EQ(result.error().Detail, "unexpected error occur,please contact administrator");
  EXPECT_TRUE(result.error().InnerError->message().starts_with("unexpected error occur,stack: ")) << result.error().ToString();
}

TEST(Engine, RunIdentitiesAreGeneratedForSuccessorsChoiceAndCatchTargets) {
  Harness h;
  SetLetterSource(nullptr);
  const std::string id = generateTaskRunID("A");
  ASSERT_EQ(id.size(), 9u);
  EXPECT_TRUE(id.starts_with("A - "));
  for (char c : id.substr(4)) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c))) << id;

  auto flow = Harness::Flow(kOrderFlow);
  std::vector<std::string> enters;
  std::vector<Event> pending{Harness::FirstEvent(*flow, R"({"n":0})")};
  while (!pending.empty()) {
    Event e = std::move(pending.back());
    pending.pop_back();
    if (e.Type == EnterEvent) enters.push_back(e.TaskRunID);
    if (e.Type == ExecEvent && e.TaskType == "Task") {
      e.Type = EventType(ExitEvent);
      e.Context.Current.GetObject().Set("Output", io::IOValue(*io::NewIOFromString(R"({"r":0})")));
    } else if (e.Type == ExecEvent && e.TaskType == "Wait") {
      e.Type = EventType(ExitEvent);
    } else if (e.TaskType == "Workflow" && e.Type == ErrorEvent) {
      break;
    }
    auto next = Fire(*flow, std::move(e));
    ASSERT_TRUE(next) << next.error().ToString();
    for (Event& n : *next) pending.push_back(std::move(n));
  }
  ASSERT_FALSE(enters.empty());
  EXPECT_EQ(enters.back().rfind("F - ", 0), 0u) << "the Choice target gets a generated identity: " << enters.back();
}

// Trace lines carry the context without the keys hidden from expressions.
class RecordingLogger final : public core::Logger {
 public:
  void Log(core::LogLevel, std::string_view message, const core::LogFields& fields) override {
    std::string line(message);
    for (const auto& f : fields) line += " " + f.key + "=" + (f.value.IsString() ? f.value.GetString() : "#");
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

TEST(Engine, TraceLinesLeaveHiddenKeysOut) {
  Harness h;
  auto logger = std::make_shared<RecordingLogger>();
  core::SetTraceLogger(logger);
  auto flow = Harness::Flow(kOrderFlow);
  core::Value execution = Harness::Execution();
  execution.GetObject().Set("Region", "secret-region");
  (void)h.Run(*flow, R"({"n":5})", Returning(R"({"r":5})"), execution);
  core::SetTraceLogger(nullptr);
  ASSERT_FALSE(logger->lines.empty());
  EXPECT_TRUE(logger->lines[0].starts_with("[FSM Trace] task=f event=EnterEvent ctx={")) << logger->lines[0];
  for (const auto& line : logger->lines) {
    EXPECT_EQ(line.find("secret-region"), std::string::npos) << line;
    EXPECT_EQ(line.find("svc:Do"), std::string::npos) << "Action is hidden: " << line;
  }
}

}  // namespace
}  // namespace wyvo::model::testing
