// Handlers called directly: the gate, the rejections, and the Wait's
// delivery time.
#include <gtest/gtest.h>

#include <functional>

#include <wyvo/core/logger.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/handlers.h>
#include <wyvo/engine/lifecycle.h>
#include <wyvo/model/canvas/choice.h>
#include <wyvo/model/canvas/integration.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/model/canvas/segment.h>
#include <wyvo/model/canvas/wait.h>

#include "engine_harness.h"

namespace wyvo::model::testing {
namespace {

Event EventFor(std::string name, std::string_view kind, core::Value current = core::Value::NewObject()) {
  Event e;
  e.TaskRunID = name + " - abcde";
  e.TaskName = std::move(name);
  e.Type = EventType(kind);
  e.Context.Execution = Harness::Execution();
  e.Context.Execution.GetObject().Set("FlowName", evaluator::MakeTaskName("root"));
  e.Context.Scope = core::Value::NewObject();
  e.Context.Scope.GetObject().Set("Name", evaluator::MakeTaskName("root"));
  e.Context.Scope.GetObject().Set("RunId", "root - run");
  e.Context.Current = std::move(current);
  return e;
}

TEST(Gate, NameIsAContainmentTestAndKindMustMatch) {
  Pass pass;
  pass.Meta.Name = "Check";
  Event copy = EventFor("Check - copy", EnterEvent);
  EXPECT_FALSE(EventGateKeep(pass, copy, EnterEvent));
  EXPECT_EQ(pass.RunID(), "Check - copy - abcde");

  Event other = EventFor("Chec", EnterEvent);
  auto rejected = EventGateKeep(pass, other, EnterEvent);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->Code, EventGateKeeperRejectError);
  EXPECT_EQ(rejected->Detail, "内部事件匹配处理失败，TaskName: Check");
  EXPECT_EQ(rejected->InnerError->message(), "[Pass] OnEnterEvent TaskName Check 不匹配");

  Event kind = EventFor("Check", ExitEvent);
  EXPECT_EQ(EventGateKeep(pass, kind, EnterEvent)->InnerError->message(), "[Pass] OnEnterEvent EventType 不匹配");
}

struct Refusal {
  std::unique_ptr<Task> task;
  std::string_view kind;
  std::string inner;
};

TEST(Gate, KindsATypeDoesNotTakeAreIllegal) {
  std::vector<Refusal> cases;
  auto add = [&](auto task, std::string name, std::string_view kind, std::string inner) {
    task->Meta.Name = std::move(name);
    cases.push_back({std::move(task), kind, std::move(inner)});
  };
  add(std::make_unique<Choice>(), "C", ExitEvent, "[Choice] task [C] reject [ExitEvent] event");
  add(std::make_unique<Wait>(), "W", ExecEvent, "[Wait] task [W] reject [ExecEvent] event");
  add(std::make_unique<Segment>(), "G", EnterEvent, "[Segment] task [G] reject [EnterEvent] event");
  auto root = Harness::Flow(R"({"Name":"R","Type":"Workflow","StartAt":"P","States":[{"Name":"P","Type":"Pass","End":true}]})");
  for (const Refusal& c : cases) {
    auto result = Trigger(*c.task, EventFor(c.task->Name(), c.kind));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Code, IllegalEventType);
    EXPECT_EQ(result.error().InnerError->message(), c.inner);
  }
  for (std::string_view kind : {ExitEvent, ErrorEvent}) {
    auto result = Trigger(*root, EventFor("R", kind));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Code, IllegalEventType);
  }
}

TEST(PreCheck, CompletesMissingEntriesAndRefusesWrongShapes) {
  evaluator::FlowContext ctx{Harness::Execution(), core::Value::NewObject(), core::Value::NewObject()};
  EXPECT_FALSE(PreCheckIOE("P", "Pass", ExecEvent, ctx));
  EXPECT_EQ(IOJson(ctx.Current, "Input"), "{}");
  EXPECT_EQ(IOJson(ctx.Current, "Output"), "{}");
  EXPECT_TRUE(ctx.Current.GetObject().Find("Error")->IsNull());

  ctx.Current.GetObject().Set("Input", io::IOValue(*io::NewIOFromString("[1]")));
  EXPECT_FALSE(PreCheckIOE("P", "Pass", EnterEvent, ctx));
  EXPECT_FALSE(PreCheckIOE("M", "Map", ExecEvent, ctx));
  auto refused = PreCheckIOE("P", "Pass", ExecEvent, ctx);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Code, TypeJudgeError);

  ctx.Current.GetObject().Set("Input", core::Value("text"));
  EXPECT_EQ(PreCheckIOE("P", "Pass", ExecEvent, ctx)->InnerError->message(),
            "[Pass]类型任务 P , ExecEvent 事件，input 参数检查不通过，类型必须为*io.IO");
}

struct WaitCase {
  const char* name;
  std::optional<int64_t> seconds;
  std::optional<std::string> until;
  std::optional<std::string> code;  // absent: accepted
  int64_t delay_seconds;            // from the harness clock
};

TEST(WaitHandler, DeliveryTimeFromSecondsOrDateTime) {
  Harness h;
  // The harness clock stands at 2023-11-14T22:13:20Z.
  const WaitCase cases[] = {
      {"zero seconds is now", 0, std::nullopt, std::nullopt, 0},
      {"negative seconds is now", -30, std::nullopt, std::nullopt, 0},
      {"seconds win over a date", 10, "2030-01-01T00:00:00Z", std::nullopt, 10},
      {"huge seconds saturate", INT64_MAX, std::nullopt, std::nullopt, -1},
      {"literal with offset", std::nullopt, "2023-11-15T07:13:30+09:00", std::nullopt, 10},
      {"expression", std::nullopt, "$Input.at", std::nullopt, 20},
      {"no time at all", std::nullopt, std::nullopt, std::string(IllegalParameterError), 0},
      {"not a date-time", std::nullopt, "2024-05-01 10:00:00", std::string(DateTimeFormatError), 0},
      {"expression yields a number", std::nullopt, "$Input.n", std::string(TypeJudgeError), 0},
      {"expression fails", std::nullopt, "$Input.n %", std::string(ExpressionEvalError), 0},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Wait wait;
    wait.Meta.Name = "W";
    wait.Meta.Next = "N";
    wait.Seconds = c.seconds;
    wait.UntilDateTime = c.until;
    core::Value current = core::Value::NewObject();
    current.GetObject().Set("Input", io::IOValue(*io::NewIOFromString(R"({"at":"2023-11-14T22:13:40Z","n":1})")));
    auto result = OnEnterEvent(wait, EventFor("W", EnterEvent, current));
    if (c.code) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().Code, *c.code);
      continue;
    }
    ASSERT_TRUE(result) << result.error().ToString();
    ASSERT_EQ(result->size(), 1u);
    const Event& exec = (*result)[0];
    EXPECT_EQ(exec.Type, ExecEvent);
    ASSERT_TRUE(exec.DeliveryDateTime);
    if (c.delay_seconds < 0) {
      EXPECT_EQ(*exec.DeliveryDateTime, TimePoint::max());
    } else {
      EXPECT_EQ(*exec.DeliveryDateTime - h.clock->now, std::chrono::seconds(c.delay_seconds));
    }
  }
}

TEST(Trace, DowngradeSwitchSilencesIt) {
  struct Counter final : core::Logger {
    void Log(core::LogLevel, std::string_view, const core::LogFields&) override { ++lines; }
    int lines = 0;
  };
  auto counter = std::make_shared<Counter>();
  core::SetTraceLogger(counter);
  evaluator::FlowContext ctx{Harness::Execution(), {}, {}};
  Trace("T", EnterEvent, ctx);
  auto gate = featuregate::DefaultFeatureGate();
  gate->Find(featuregate::DowngradeTraceLogWrite)->SetState(true);
  gate->FinallyInitFunc();
  ctx.Execution.GetObject().Set("FeatureGate", core::Value(std::static_pointer_cast<core::Extension>(gate)));
  Trace("T", EnterEvent, ctx);
  core::SetTraceLogger(nullptr);
  EXPECT_EQ(counter->lines, 1);
}

}  // namespace
}  // namespace wyvo::model::testing

namespace wyvo::model::testing {
namespace {

struct MessageCase {
  const char* name;
  std::function<std::unique_ptr<Task>()> task;
  std::string_view kind;
  std::function<void(core::Object& current)> current;
  std::string code;
  std::string detail;
  std::string inner_prefix;
};

std::unique_ptr<Task> TaskWithRetry() {
  auto task = std::make_unique<Integration>();
  task->Meta.Name = "T";
  task->Meta.Retry.push_back(Retry{.Errors = {"Boom"}, .MaxAttempts = 1});
  return task;
}

std::unique_ptr<Task> PassWith(const char* input_expr, const char* output_expr) {
  auto pass = std::make_unique<Pass>();
  pass->Meta.Name = "P";
  pass->Meta.Next = "Nowhere";
  if (input_expr) pass->Meta.InputConstructor.Set("x.$", core::Value(input_expr));
  if (output_expr) pass->Meta.OutputConstructor.Set("y.$", core::Value(output_expr));
  return pass;
}

TEST(HandlerMessages, FailuresCarryTheirCodesAndTexts) {
  const MessageCase cases[] = {
      {"no failure in an error event", TaskWithRetry, ErrorEvent, [](core::Object& c) { c.Erase("Error"); },
       std::string(ValueNilError), "Integration驱动OnErrorEvent流程Error为空，TaskName: T",
       "[Integration] OnErrorEvent err为空"},
      {"no retry counts", TaskWithRetry, ErrorEvent,
       [](core::Object& c) { c.Set("Error", MakeUnitError(UnitError{"Boom", "x"})); },
       std::string(StructureExtractError), "Integration驱动OnErrorEvent流程重试次数处理失败，TaskName: T",
       "[Integration] OnErrorEvent 提取retry count失败"},
      {"retry counts of another kind", TaskWithRetry, ErrorEvent,
       [](core::Object& c) {
         c.Set("Error", MakeUnitError(UnitError{"Boom", "x"}));
         c.Set("RetryCount", core::Value("three"));
       },
       std::string(TypeJudgeError), "Integration驱动OnErrorEvent流程重试次数处理失败，TaskName: T",
       "[Integration] OnErrorEvent retry count类型判断失败 three"},
      {"an input constructor that fails", [] { return PassWith("$Input.a % 2", nullptr); }, EnterEvent,
       [](core::Object& c) { c.Set("Input", io::IOValue(*io::NewIOFromString(R"({"a":1.5})"))); },
       std::string(ExpressionEvalError), "输入构造表达式执行失败，TaskName: P", "[Pass] OnEnterEvent 构造Input对象 error: "},
      {"an output constructor that fails", [] { return PassWith(nullptr, "$Output.a % 2"); }, ExitEvent,
       [](core::Object& c) { c.Set("Output", io::IOValue(*io::NewIOFromString(R"({"a":1.5})"))); },
       std::string(ExpressionEvalError), "输出构造表达式执行失败，TaskName: P", "[Pass] OnExitEvent 构造Output对象 error: "},
      {"a successor that is not registered", [] { return PassWith(nullptr, nullptr); }, ExitEvent,
       [](core::Object&) {}, std::string(CacheIOError), "内部Cache处理，根据 TaskName 提取 TaskType 错误，TaskName: P",
       "[Pass] OnExitEvent 根据 TaskName 提取 TaskType 错误 "},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    std::unique_ptr<Task> task = c.task();
    core::Value current = core::Value::NewObject();
    c.current(current.GetObject());
    auto result = Trigger(*task, EventFor(task->Name(), c.kind, current));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Code, c.code);
    EXPECT_EQ(result.error().Detail, c.detail);
    EXPECT_TRUE(result.error().InnerError->message().starts_with(c.inner_prefix)) << result.error().ToString();
  }
}

}  // namespace
}  // namespace wyvo::model::testing
