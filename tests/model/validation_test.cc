// The checks of each task type: messages compared whole, with the location
// the failure names; the defaults validation fills and what it registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wyvo/core/logger.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/cache_registry.h>
#include <wyvo/store/names.h>
#include <wyvo/model/canvas/integration.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/model/canvas/workflow.h>

#include "validation_support.h"

namespace wyvo::model {
namespace {

using testing::Root;
using testing::ValidateJson;
using testing::ValidateTask;

struct Case {
  std::string name;
  std::string json;
  std::string error;  // empty: valid
  std::string pointer;
};

void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const auto outcome = ValidateJson(c.json);
    EXPECT_EQ(outcome.error, c.error) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.pointer, c.pointer) << c.name;
    }
  }
}

std::string Required(const std::string& key, const std::string& field) {
  return "Key: '" + key + "' Error:Field validation for '" + field + "' failed on the 'required' tag";
}

TEST(TaskValidation, NamesTypesAndRequiredFields) {
  ExpectCases({
      {"unnamed pass", R"({"Type":"Pass","End":true})",
       "[Pass] Validate 当前Task [] 静态校验不通过, Reason: 名称占用关键字", "/Name"},
      {"reserved name", R"({"Name":"Wyvo.ChoiceNoNext","Type":"Succeed"})",
       "[Succeed] Validate 当前Task [Wyvo.ChoiceNoNext] 静态校验不通过, Reason: 名称占用关键字", "/Name"},
      {"reserved name of a map", R"({"Name":"Wyvo.SegmentNoNext","Type":"Map"})",
       "[MapReduce] Validate 当前Task [Wyvo.SegmentNoNext] 静态校验不通过, Reason: 名称占用关键字", "/Name"},
      {"integration without action and mode", R"({"Name":"T","Type":"Task","End":true})",
       "[Task] Validate validator error " + Required("Integration.Action", "Action") + "\n" +
           Required("Integration.TaskMode", "TaskMode"),
       "/Action"},
      {"fail without code", R"({"Name":"F","Type":"Fail"})",
       "[Fail] Validate validator error " + Required("Fail.UnitError.Code", "Code"), "/Code"},
      {"choice without default", R"({"Name":"C","Type":"Choice"})",
       "[Choice] Validate validator error " + Required("Choice.Default", "Default"), "/Default"},
      {"choice branch without condition",
       R"({"Name":"C","Type":"Choice","Default":"D","Branches":[{"Condition":"true","Next":"X"},{"Next":"Y"}]})",
       "[Choice] Validate Choice Branch  validate error [ChoiceBranch] Validate validator error " +
           Required("ChoiceBranch.Condition", "Condition"),
       "/Branches/1/Condition"},
      {"root without states", R"({"Name":"R","Type":"Workflow","StartAt":"A"})",
       "[Workflow] Validate validator error " + Required("Workflow.ComposeTask.Tasks", "Tasks"), "/States"},
      {"root without start", R"({"Name":"R","Type":"StateMachine","States":[]})",
       "[StateMachine] Validate validator error " + Required("Workflow.ComposeTask.StartAt", "StartAt"),
       "/StartAt"},
  });
}

TEST(TaskValidation, EmptyStoredTypeFailsInTheValidator) {
  auto pass = std::make_shared<Pass>();
  pass->Meta.Name = "A";
  const auto outcome = ValidateTask(pass);
  EXPECT_EQ(outcome.error, "[Pass] Validate validator error " + Required("Pass.Meta.Type", "Type"));
  EXPECT_EQ(outcome.pointer, "/Type");
}

TEST(TaskValidation, TypeSpecificSteps) {
  ExpectCases({
      {"wait zero", R"({"Name":"W","Type":"Wait","Seconds":0,"End":true})", "", ""},
      {"wait with any time text", R"({"Name":"W","Type":"Wait","UntilDateTime":"soon","End":true})", "", ""},
      {"wait without time", R"({"Name":"W","Type":"Wait","End":true})",
       "[Wait] Validate 当前Task [W] 静态校验不通过, Reason: 参数不足", ""},
      {"wait negative", R"({"Name":"W","Type":"Wait","Seconds":-1})",
       "[Wait] Validate 当前Task [W] 静态校验不通过, Reason: Sleep时长超标", "/Seconds"},
      {"fail with a valid retry", R"({"Name":"F","Type":"Fail","Code":"E","Retry":[{"MaxAttempts":1,"IntervalSeconds":1}]})",
       "[Fail] Validate Fail not support Retry or Catch field", "/Retry"},
      {"fail with a catch", R"({"Name":"F","Type":"Fail","Code":"E","Catch":[{"Next":"X"}]})",
       "[Fail] Validate Fail not support Retry or Catch field", "/Catch"},
      {"fail with an invalid retry", R"({"Name":"F","Type":"Fail","Code":"E","Retry":[{"IntervalSeconds":1}]})",
       "[Fail] Validate 当前Task [F] 静态校验不通过, Reason: Retry设置", "/Retry/0"},
      {"fail with on-errors", R"({"Name":"F","Type":"Fail","Code":"E","OnErrors":[{"Next":"X"}]})",
       "[Fail] Validate Fail not support OnErrors field", "/OnErrors"},
      {"map concurrency absent", R"({"Name":"M","Type":"Map","MapConfig":{},"Processor":{"StartAt":"A","States":[{"Name":"A","Type":"Succeed"}]}})",
       "", ""},
      {"map concurrency zero", R"({"Name":"M","Type":"Map","MapConfig":{"MaxConcurrency":0}})",
       "[MapReduce] Validate 当前Task [M] 静态校验不通过, Reason: MaxConcurrency需大于0", "/MapConfig/MaxConcurrency"},
      {"map without processor", R"({"Name":"M","Type":"Map"})",
       "[MapReduce] Validate 当前Task [M] 静态校验不通过, Reason: processor为空", "/Processor"},
      {"map processor's own failure", R"({"Name":"M","Type":"Map","Processor":{"StartAt":"A","States":[]}})",
       "[MapReduce] Validate mapreduce processor validate失败 当前Task [M - MapProcessor] 静态校验不通过, Reason: "
       "内含至少一个Task",
       "/Processor/States"},
      {"parallel with empty branches", R"({"Name":"P","Type":"Parallel","Branches":[],"End":true})", "", ""},
      {"parallel without branches", R"({"Name":"P","Type":"Parallel","End":true})",
       "[Parallel] Validate 当前Task [P] 静态校验不通过, Reason:  Branches 为空", "/Branches"},
      {"parallel with null branches", R"({"Name":"P","Type":"Parallel","Branches":null})",
       "[Parallel] Validate 当前Task [P] 静态校验不通过, Reason:  Branches 为空", "/Branches"},
      {"branch with retry",
       R"({"Name":"P","Type":"Parallel","Branches":[{"StartAt":"A","States":[{"Name":"A","Type":"Succeed"}]},)"
       R"({"StartAt":"A","Retry":[{}],"States":[]}]})",
       "[Parallel] Validate parallel branch validate失败 [ParallelBranch] Validate ParallelBranch not support Retry or "
       "Catch field",
       "/Branches/1/Retry"},
      {"root with catch", R"({"Name":"R","Type":"Workflow","Catch":[{"Next":"X"}],"StartAt":"A","States":[]})",
       "[Workflow] Validate StateMachine not support Retry or Catch field", "/Catch"},
      {"root with on-errors", R"({"Name":"R","Type":"StateMachine","OnErrors":[{"Next":"X"}]})",
       "[StateMachine] Validate StateMachine not support OnErrors field", "/OnErrors"},
      {"root named by a keyword", R"({"Name":"Wyvo.EndTaskNoNext","Type":"Workflow","StartAt":"A","States":[]})",
       "[ComposeTask] Validate 当前Task [Wyvo.EndTaskNoNext] 静态校验不通过, Reason: 名称占用关键字", "/Name"},
  });
}

TEST(TaskValidation, RecoveryPolicies) {
  const std::string task = R"({"Name":"T","Type":"Task","Action":"a","TaskMode":"m","End":true,)";
  auto retry = [&](const std::string& policy) { return task + R"("Retry":[)" + policy + "]}"; };
  const std::string retry_failed = "[Task] Validate 当前Task [T] 静态校验不通过, Reason: Retry设置";
  ExpectCases({
      {"retry zeros", retry(R"({"MaxAttempts":0,"IntervalSeconds":0,"MaxBackoffSeconds":0,"BackoffRate":0})"), "", ""},
      {"retry without attempts", retry(R"({"IntervalSeconds":1})"), retry_failed, "/Retry/0"},
      {"retry negative attempts", retry(R"({"MaxAttempts":-1,"IntervalSeconds":1})"), retry_failed,
       "/Retry/0/MaxAttempts"},
      {"retry without interval", retry(R"({"MaxAttempts":1},{"MaxAttempts":3})"), retry_failed, "/Retry/0"},
      {"second retry negative rate",
       retry(R"({"MaxAttempts":1,"IntervalSeconds":1},{"MaxAttempts":1,"IntervalSeconds":1,"BackoffRate":-0.5})"),
       retry_failed, "/Retry/1/BackoffRate"},
      {"catch without next", task + R"("Catch":[{"Errors":["E"]}]})",
       "[Task] Validate 当前Task [T] 静态校验不通过, Reason: Catch 设置", "/Catch/0/Next"},
      {"catch to itself", task + R"("Catch":[{"Next":"X"},{"Next":"T"}]})",
       "[Task] Validate 当前Task [T] 静态校验不通过, Reason: Catch 设置Next不能为自身", "/Catch/1/Next"},
      {"retry checked before catch", task + R"("Catch":[{}],"Retry":[{}]})", retry_failed, "/Retry/0"},
      {"on-error without target", task + R"("OnErrors":[{"Next":"Wyvo.RetryMutexNoNext"},{"Errors":["E"]}]})",
       "[Integration] Validate 当前Task [T] 静态校验不通过, Reason: onError Next或Retry需设置", "/OnErrors/1"},
      {"on-error retry without attempts", task + R"("OnErrors":[{"Retry":{"FixedBackoff":-1}}]})",
       "[Integration] Validate 当前Task [T] 静态校验不通过, Reason: Retry设置", "/OnErrors/0/Retry"},
      {"on-error retry with negatives", task + R"("OnErrors":[{"Retry":{"MaxAttempts":-3,"FixedBackoff":-1}}]})", "",
       ""},
      {"pass does not check its policies", R"({"Name":"A","Type":"Pass","End":true,"Retry":[{}],"Catch":[{}]})", "",
       ""},
  });
}

TEST(TaskValidation, PolicyMessagesOnTheirOwn) {
  auto message = [](const core::Result<void>& r) { return r ? std::string() : r.error().message(); };
  const std::string prefix = "[Retry] Validate Retry静态检查失败 ";
  EXPECT_EQ(message(Validate(Retry{})), prefix + "MaxAttempts nil");
  EXPECT_EQ(message(Validate(Retry{.MaxAttempts = -1})), prefix + "MaxAttempts 小于0");
  EXPECT_EQ(message(Validate(Retry{.MaxAttempts = 1})), prefix + "IntervalSeconds nil");
  EXPECT_EQ(message(Validate(Retry{.MaxAttempts = 1, .IntervalSeconds = -1})), prefix + "IntervalSeconds 小于0");
  EXPECT_EQ(message(Validate(Retry{.MaxAttempts = 1, .IntervalSeconds = 1, .MaxBackoffSeconds = -1})),
            prefix + "MaxBackoffSeconds 小于0");
  EXPECT_EQ(message(Validate(Retry{.MaxAttempts = 1, .IntervalSeconds = 1, .BackoffRate = -1})),
            prefix + "BackoffRate 小于0");
  EXPECT_EQ(message(Validate(RetryInOnError{})), prefix + "MaxAttempts nil");
  EXPECT_EQ(message(Validate(Catch{})), "[Catch] Validate Catch静态检查失败 Next empty");
}

TEST(TaskValidation, IntegrationHookSeesTheTaskAndWrapsItsError) {
  std::string seen;
  SetIntegrationValidator([&](evaluator::FlowContext, const Integration& task) -> core::Result<void> {
    seen = task.Action;
    return core::Fail("not allowed here");
  });
  const auto outcome = ValidateJson(R"({"Name":"T","Type":"Task","Action":"svc:call","End":true})");
  SetIntegrationValidator(nullptr);
  EXPECT_EQ(seen, "svc:call");
  // The hook runs before the required fields are checked (TaskMode is missing).
  EXPECT_EQ(outcome.error, "[Task] Validate integration validator error not allowed here");
  EXPECT_EQ(outcome.pointer, "");
}

class FailingRegistry final : public PrototypeRegistry {
 public:
  core::Result<void> SetNameTypePrototypeMapping(const evaluator::FlowContext&,
                                                 const std::shared_ptr<Task>& task) override {
    if (task->Name() == fail_on) return core::Fail("[Cache] SetNameTypePrototypeMapping store down");
    return {};
  }
  std::string fail_on;
};

TEST(TaskValidation, RegistrationFailureIsWrappedWithTheCause) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"C", "[Choice] Validate SetNameTypePrototypeMapping error [Cache] SetNameTypePrototypeMapping store down"},
      {"root", "[StateMachine] Validate SetNameTypePrototypeMapping error [Cache] SetNameTypePrototypeMapping store down"},
      {"P - Branch #0",
       "[Parallel] Validate parallel branch validate失败 [ParallelBranch] Validate SetNameTypePrototypeMapping error "
       "[Cache] SetNameTypePrototypeMapping store down"},
  };
  for (const auto& [name, expected] : rows) {
    auto root = testing::DecodeOne(Root(
        "C", R"([{"Name":"C","Type":"Choice","Default":"P"},{"Name":"P","Type":"Parallel","End":true,)"
             R"("Branches":[{"StartAt":"A","States":[{"Name":"A","Type":"Pass","End":true}]}]}])"));
    FailingRegistry registry;
    registry.fail_on = name;
    auto r = ValidateFlow(root, testing::ContextWith(), registry);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().error.message(), expected);
    ASSERT_NE(r.error().error.cause(), nullptr);
    EXPECT_EQ(r.error().error.Root().message(), "[Cache] SetNameTypePrototypeMapping store down");
  }
}

TEST(TaskValidation, RegistersIntoTheExecutionCache) {
  evaluator::FlowContext ctx = testing::ContextWith();
  core::Object& execution = ctx.Execution.GetObject();
  execution.Set("AccountId", core::Value("account"));
  execution.Set("FlowName", evaluator::MakeTaskName("root"));
  execution.Set("FlowId", core::Value("flow"));
  execution.Set("Name", core::Value("validation-test"));
  execution.Set("Id", core::Value("1"));
  execution.Set("CacheBackend", store::MakeCacheBackend(store::MemoryBackend));
  auto root = testing::DecodeOne(Root("A", R"([{"Name":"A","Type":"Pass","End":true}])"));
  CachePrototypeRegistry cache;
  RecordingPrototypeRegistry recording(cache);
  ASSERT_TRUE(ValidateFlow(root, ctx, recording).has_value());
  ASSERT_EQ(recording.registrations().size(), 2u);
  auto pass = GetNameTypePrototypeMapping(ctx, "A");
  ASSERT_TRUE(pass.has_value()) << pass.error().message();
  EXPECT_EQ(pass->Type, "Pass");
  EXPECT_EQ(pass->Task->Next(), "Wyvo.EndTaskNoNext");

  // A context that names no execution: the cache's own error, wrapped.
  auto failed = ValidateFlow(root, testing::ContextWith(), cache);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().error.message().rfind(
                "[StateMachine] Validate SetNameTypePrototypeMapping error [Cache] SetNameTypePrototypeMapping "
                "生成CacheKey失败 ",
                0),
            0u)
      << failed.error().error.message();
}

TEST(TaskValidation, FillsDefaultsAndPassesAgain) {
  const std::string document = R"({"Name":"demo","Type":"StateMachine","StartAt":"Prepare","States":[)"
                               R"({"Name":"Prepare","Type":"Pass","Next":"Decide"},)"
                               R"({"Name":"Decide","Type":"Choice","Default":"Fan","Branches":[{"Condition":"x > 1","Next":"Items"}]},)"
                               R"({"Name":"Fan","Type":"Parallel","Next":"Items","Branches":[{"StartAt":"A","States":[{"Name":"A","Type":"Pass","Next":"B","End":true}]}]},)"
                               R"({"Name":"Items","Type":"Map","Next":"Done","Processor":{"StartAt":"I","States":[{"Name":"I","Type":"Succeed","Next":"X"}]}},)"
                               R"({"Name":"Done","Type":"Fail","Code":"E"}]})";
  const auto first = ValidateJson(document);
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.document,
            R"({"Name":"demo","Type":"StateMachine","Next":"Wyvo.EndTaskNoNext","End":true,"StartAt":"Prepare","States":[)"
            R"({"Name":"Prepare","Type":"Pass","Next":"Decide"},)"
            R"({"Name":"Decide","Type":"Choice","Branches":[{"Name":"Decide - Branch #x > 1","Type":"ChoiceBranch","Next":"Items","Condition":"x > 1"}],"Default":"Fan"},)"
            R"({"Name":"Fan","Type":"Parallel","Next":"Items","Branches":[{"Name":"Fan - Branch #0","Type":"ParallelBranch","StartAt":"A","States":[{"Name":"A","Type":"Pass","Next":"Wyvo.EndTaskNoNext","End":true}]}]},)"
            R"({"Name":"Items","Type":"Map","Next":"Done","Processor":{"Name":"Items - MapProcessor","Type":"MapProcessor","StartAt":"I","States":[{"Name":"I","Type":"Succeed","Next":"Wyvo.EndTaskNoNext"}]}},)"
            R"({"Name":"Done","Type":"Fail","Next":"Wyvo.EndTaskNoNext","Code":"E"}],"SpecVersion":"v1","Version":"20240305070809"})");
  const auto second = ValidateJson(first.document);
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.document, first.document);
  EXPECT_EQ(second.registered, first.registered);
}

TEST(TaskValidation, RootDefaultsFollowTheStoredType) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {R"("Type":"StateMachine")", "v1"}, {R"("Type":"Workflow")", "V3"}, {R"("Type":"Workflow","SpecVersion":"x")", "x"}};
  for (const auto& [type, spec] : rows) {
    const auto outcome =
        ValidateJson(R"({"Name":"R",)" + type + R"(,"StartAt":"A","States":[{"Name":"A","Type":"Succeed"}]})");
    EXPECT_EQ(outcome.error, "") << type;
    EXPECT_NE(outcome.document.find(R"("SpecVersion":")" + spec + "\""), std::string::npos) << outcome.document;
  }
  // A Workflow record whose stored Type is StateMachine names itself so.
  auto workflow = std::make_shared<Workflow>();
  workflow->Meta.Name = "R";
  workflow->Meta.Type = "StateMachine";
  const auto outcome = ValidateTask(workflow);
  EXPECT_EQ(outcome.error, "[StateMachine] Validate validator error " +
                               Required("Workflow.ComposeTask.StartAt", "StartAt") + "\n" +
                               Required("Workflow.ComposeTask.Tasks", "Tasks"));
  EXPECT_NE(outcome.document.find(R"("SpecVersion":"v1")"), std::string::npos);
}

TEST(TaskValidation, RegistersEveryVisitedTaskInVisitingOrder) {
  const std::string document = Root(
      "C", R"([{"Name":"C","Type":"Choice","Default":"P","Branches":[{"Condition":"c","Next":"M"}]},)"
           R"({"Name":"P","Type":"Parallel","Next":"M","Branches":[)"
           R"({"StartAt":"A","States":[{"Name":"A","Type":"Pass","End":true}]},)"
           R"({"StartAt":"B","States":[{"Name":"B","Type":"Wait","Seconds":1,"End":true}]}]},)"
           R"({"Name":"M","Type":"Map","Next":"S","Processor":{"StartAt":"T","States":[{"Name":"T","Type":"Task","Action":"a","TaskMode":"m","End":true}]}},)"
           R"({"Name":"G","Type":"Segment","StartAt":"X","States":[{"Name":"X","Type":"Pass","End":true}]},)"
           R"({"Name":"S","Type":"Succeed"}])");
  const auto outcome = ValidateJson(document);
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.registered,
            (std::vector<std::string>{"root|StateMachine", "C|Choice", "P|Parallel", "P - Branch #0|ParallelBranch",
                                      "A|Pass", "P - Branch #1|ParallelBranch", "B|Wait", "M|Map",
                                      "M - MapProcessor|MapProcessor", "T|Task", "S|Succeed"}));
}

TEST(TaskValidation, PrototypesShareTheDocumentExceptScopeCopies) {
  auto root = testing::DecodeOne(Root("A", R"([{"Name":"A","Type":"Pass","End":true}])"));
  MemoryPrototypeRegistry registry;
  ASSERT_TRUE(ValidateFlow(root, testing::ContextWith(), registry).has_value());
  std::weak_ptr<Task> watch = root;
  auto pass = registry.Find("A");
  ASSERT_NE(pass, nullptr);
  // Filled after registration, seen through the prototype.
  EXPECT_EQ(pass->Next(), "Wyvo.EndTaskNoNext");
  auto copy = std::dynamic_pointer_cast<Workflow>(registry.Find("root"));
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->Tasks.has_value());
  EXPECT_EQ(copy->Type(), "StateMachine");
  root.reset();
  EXPECT_FALSE(watch.expired());  // the prototype keeps the document alive
  pass.reset();
  registry = MemoryPrototypeRegistry();
  EXPECT_TRUE(watch.expired());
}

class CapturingLogger final : public core::Logger {
 public:
  void Log(core::LogLevel level, std::string_view message, const core::LogFields& fields) override {
    std::string line = std::string(level == core::LogLevel::kError ? "E " : "I ") + std::string(message);
    for (const auto& field : fields) {
      if (field.key != "error") line += " " + field.key + "=" + (field.value.IsString() ? field.value.GetString() : "?");
    }
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

TEST(TaskValidation, FailuresAreLoggedInTheirOwnWords) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {R"({"Type":"Pass","End":true})", {"E 静态校验不通过, Reason: 名称占用关键字 class=Pass method=Validate"}},
      {R"({"Name":"T","Type":"Task","End":true,"OnErrors":[{"Retry":{}}]})",
       {"E Retry静态检查失败 MaxAttempts nil class=Retry method=Validate",
        "E 静态校验不通过, Reason: Retry设置 class=Integration method=Validate task=T"}},
      {R"({"Name":"F","Type":"Fail","Code":"E","Catch":[{"Next":""}]})",
       {"E Catch 静态检查失败 Next 为空 class=Catch method=Validate",
        "E 静态校验不通过, Reason: Catch 设置 class=Fail method=Validate task=F"}},
      {Root("A", R"([{"Name":"A","Type":"Pass","Next":"X"},{"Name":"E","Type":"Succeed"}])"),
       {"E 静态校验不通过, Reason: [A]指向[X]跨出作用域或目标不存在 class=StateMachine method=Validate task=root"}},
      {R"({"Name":"G","Type":"Segment","StartAt":"A","States":[]})",
       {"E 静态校验不通过, Reason: 内含至少一个Task class=Segment method=Validate task=G"}},
      {Root("A", R"([{"Name":"A","Type":"Wait","End":true}])"),
       {"E 静态校验不通过, Reason: 参数不足 class=Wait method=Validate task=A",
        "E sub tasks静态校验 错误 class=StateMachine method=Validate task=root"}},
      {R"({"Name":"C","Type":"Choice","Default":"D","Branches":[{"Next":"X"}]})",
       {"E validator error class=ChoiceBranch method=Validate task=C - Branch #",
        "E Choice Branch validate error class=Choice method=Validate task=C payload="}},
  };
  auto logger = std::make_shared<CapturingLogger>();
  core::SetTextLogger(logger);
  for (const auto& [document, expected] : rows) {
    logger->lines.clear();
    (void)ValidateJson(document);
    EXPECT_EQ(logger->lines, expected) << document;
  }
  core::SetTextLogger(nullptr);
}

}  // namespace
}  // namespace wyvo::model
