#include <wyvo/evaluator/evaluator.h>

#include <gtest/gtest.h>

#include <thread>

#include <wyvo/core/json.h>
#include <wyvo/evaluator/construct.h>
#include <wyvo/evaluator/expr/answer_json.h>
#include <wyvo/core/logger.h>
#include <wyvo/io/io.h>

namespace wyvo::evaluator {
namespace {

using core::Value;

Value Json(std::string_view text) { return *core::ParseJsonValue(text); }
Value IOOf(std::string_view text) { return io::IOValue(*io::NewIOFromString(text)); }

FlowContext Context(Value input, Value output = {}) {
  FlowContext ctx{Json(R"({"AccountId":"acc","Name":"exec-1","FlowName":"f"})"), Json("{}"), Value::NewObject()};
  if (!input.IsNull()) ctx.Current.GetObject().Set("Input", std::move(input));
  if (!output.IsNull()) ctx.Current.GetObject().Set("Output", std::move(output));
  return ctx;
}

class RecordingLogger final : public core::Logger {
 public:
  void Log(core::LogLevel, std::string_view message, const core::LogFields&) override { lines.emplace_back(message); }
  std::vector<std::string> lines;
};

TEST(EvaluatorTest, MissingInputAndOutputAreEmptyObjects) {
  const FlowContext ctx{};
  EXPECT_EQ(*EvalExtractor(ctx, "$Input"), Json("{}"));
  EXPECT_EQ(*EvalExtractor(ctx, "$Output"), Json("{}"));
}

TEST(EvaluatorTest, ConditionsSeeTheRecordAndExtractionsTheObject) {
  const FlowContext ctx = Context(IOOf(R"({"n":2,"flag":true})"));
  EXPECT_TRUE(*EvalBool(ctx, "$Input.n > 1"));
  EXPECT_TRUE(*EvalBool(ctx, "$Input.flag == true"));
  EXPECT_EQ(*EvalExtractor(ctx, "$Context.Execution.Name"), Value("exec-1"));
  EXPECT_EQ(*EvalExtractor(ctx, "$Context.Execution.AccountId"), Value());
  EXPECT_EQ(*EvalExtractor(ctx, "$Context.Workflow"), *EvalExtractor(ctx, "$Context.Execution"));

  EvalStage stage{};
  auto bare = EvalBool(ctx, "$Input.flag", &stage);
  ASSERT_FALSE(bare);
  EXPECT_EQ(stage, EvalStage::kCompile);
  EXPECT_EQ(bare.error().message(), "[evaluator] expr CompileAndRun 编译表达式 $Input.flag 失败 expected bool, but got interface {}");
  auto workflow = EvalBool(ctx, "$Context.Workflow == nil");
  ASSERT_FALSE(workflow);
  EXPECT_NE(workflow.error().message().find("type evaluator.FlowContext has no field Workflow"), std::string::npos);
  auto output = EvalBool(ctx, "$Output == nil");
  ASSERT_FALSE(output);
  EXPECT_NE(output.error().message().find("unknown name $Output"), std::string::npos);
}

TEST(EvaluatorTest, ContextEntriesMustBeIOValues) {
  struct Case {
    FlowContext ctx;
    std::string message;
  };
  FlowContext exec_input{Json(R"({"Input":{"a":1}})"), {}, {}};
  FlowContext scope_input{{}, Json(R"({"Input":"x"})"), {}};
  const Case cases[] = {
      {exec_input, "Workflow输入不是IO类型， 类型为[map[string]interface {}]"},
      {scope_input, "Scope输入不是IO类型， 类型为[string]"},
      {Context(Json("[1]")), "Current输入不是IO类型， 类型为[[]interface {}]"},
      {Context({}, Json("{}")), "Current输出不是IO类型， 类型为[map[string]interface {}]"},
  };
  for (const Case& c : cases) {
    EvalStage stage{};
    auto result = EvalExtractor(c.ctx, "1", &stage);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().message(), c.message);
    EXPECT_EQ(stage, EvalStage::kConvert);
  }
}

TEST(EvaluatorTest, FunctionCountLimit) {
  FlowContext ctx = Context({});
  ctx.Execution.GetObject().Set("MaxBuiltinFunctionNestedLayer", Value(1));
  EXPECT_EQ(*EvalExtractor(ctx, "split('a,b', ',')[0] + split('c', ',')[0]"), Value("ac"));
  auto two = EvalExtractor(ctx, "split(toJSON(1), ',')");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(),
            "[evaluator] checkBuiltinFunctionNestedLayer 校验使用内置函数数目 split(toJSON(1), ',') 失败 "
            "checkBuiltinFunctionNestedLayer MaxEvaluatorFuncNestLayer limit,length 2,limit 1");

  auto gate = featuregate::DefaultFeatureGate();
  gate->Find(featuregate::DowngradeEvaluatorFuncNestLayersCheck)->SetState(true);
  ctx.Execution.GetObject().Set("FeatureGate", Value(std::shared_ptr<core::Extension>(gate)));
  EXPECT_TRUE(EvalExtractor(ctx, "split(toJSON(1), ',')"));

  FlowContext floating = Context({});
  floating.Execution.GetObject().Set("MaxBuiltinFunctionNestedLayer", Value(3.0));
  auto typed = EvalExtractor(floating, "1");
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().message(),
            "[evaluator] checkBuiltinFunctionNestedLayer 校验使用内置函数数目 1 失败 "
            "checkBuiltinFunctionNestedLayer MaxEvaluatorFuncNestLayer exist 3 but type error");
}

// An IO without data reaches expressions as a nil map or slice of its type:
// typed for the checker, empty to read, nil to == nil and ??, null as JSON.
TEST(EvaluatorTest, AbsentIODataIsATypedNil) {
  struct Case {
    std::string_view type;
    bool condition;
    std::string_view expression;
    std::string_view answer;  // value and kind, or the end of the run error
  };
  const Case cases[] = {
      {io::kJSONObject, false, "jsonSet($Input, 'a', 1)", "失败 assignment to entry in nil map (1:1)"},
      {io::kJSONObject, false, "length($Input)", "0 int"},
      {io::kJSONObject, false, "$Input.a", "null null"},
      {io::kJSONObject, false, "$Input?.a ?? 'none'", "\"none\" string"},
      {io::kJSONObject, false, "$Input", "null object"},
      {io::kJSONObject, false, "[$Input == nil, $Input != nil, $Input == {}, $Input ?? 1]", "[true,false,false,1] list"},
      {io::kJSONObject, false, "'a' in $Input", "false bool"},
      {io::kJSONObject, false, "[toJSON($Input), jsonToString($Input), toJSON({a: $Input})]",
       "[\"null\",\"null\",\"{\\n  \\\"a\\\": null\\n}\"] list"},
      {io::kJSONObject, false, "format('%v %T %v', $Input, $Input, {a: $Input})",
       "\"map[] map[string]interface {} map[a:map[]]\" string"},
      {io::kJSONObject, false, "[values($Input), mapKeys($Input), get($Input, 'a'), jsonMerge($Input, {b: 2})]",
       "[[],[],null,{\"b\":2}] list"},
      {io::kJSONObject, true, "$Input == nil && $Input.a == nil", "true bool"},
      {io::kJSONArray, false, "[$Input == nil, $Input == [], length($Input), 1 in $Input]", "[true,true,0,false] list"},
      {io::kJSONArray, false, "$Input", "null list"},
      {io::kJSONArray, false, "[toJSON($Input), format('%v %T', $Input, $Input)]", "[\"null\",\"[] []interface {}\"] list"},
      {io::kJSONArray, false, "$Input | map(# + 1)", "[] list"},
      {io::kJSONArray, false, "$Input[0]", "失败 index out of range: 0 (array length is 0) (1:7)"},
  };
  for (const Case& c : cases) {
    auto held = c.type == io::kJSONObject ? std::shared_ptr<io::IOAbstract>(std::make_shared<io::JSONObjectIO>())
                                          : std::make_shared<io::JSONArrayIO>();
    const FlowContext ctx = Context(io::IOValue(std::make_shared<io::IO>(held)));
    core::Result<Value> result = EvalExtractor(ctx, c.expression);
    if (c.condition) {
      auto judged = EvalBool(ctx, c.expression);
      result = judged ? core::Result<Value>(Value(*judged)) : std::unexpected(judged.error());
    }
    std::string answer;
    if (result) {
      expr::AppendAnswerValue(answer, *result);
      answer += " " + expr::AnswerKind(*result);
    } else {
      answer = result.error().message();
      answer = answer.substr(0, answer.find('\n'));
    }
    EXPECT_TRUE(answer.ends_with(c.answer)) << c.expression << "\n  got: " << answer;
  }
}

TEST(EvaluatorTest, BrokenExpressionsAndRunErrorsQuoteTheExpression) {
  const FlowContext ctx = Context(IOOf(R"({"n":3})"));
  auto broken = EvalExtractor(ctx, "1 +");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("[evaluator] expr CompileAndRun 编译表达式 1 + 失败 "));
  ASSERT_NE(broken.error().cause(), nullptr);
  EvalStage stage{};
  auto run = EvalExtractor(ctx, "$Input.n % 2", &stage);
  ASSERT_FALSE(run);
  EXPECT_EQ(stage, EvalStage::kRun);
  EXPECT_TRUE(run.error().message().starts_with("[evaluator] expr CompileAndRun 执行表达式 $Input.n % 2 失败 "));
}

TEST(EvaluatorTest, HiddenKeysAndTaskNames) {
  FlowContext ctx = Context({});
  ctx.Current.GetObject().Set("Name", MakeTaskName("t1"));
  ctx.Current.GetObject().Set("Action", Value("secret"));
  EXPECT_TRUE(*EvalBool(ctx, "$Context.Current.Name == 't1'"));
  EXPECT_EQ(*EvalExtractor(ctx, "$Context.Current.Name + 'x'"), Value("t1x"));
  EXPECT_EQ(*EvalExtractor(ctx, "$Context.Current.Action"), Value());
  // The caller's context is untouched.
  EXPECT_NE(ctx.Current.GetObject().Find("Action"), nullptr);
  EXPECT_EQ(AsTaskName(*ctx.Current.GetObject().Find("Name"))->c_str(), std::string("t1"));
}

TEST(EvaluatorTest, FailuresAreLoggedOnlyWithALogger) {
  auto logger = std::make_shared<RecordingLogger>();
  core::SetTextLogger(logger);
  (void)EvalExtractor(Context({}), "1 +");
  (void)EvalBool(Context(IOOf(R"({"s":"x"})")), "$Input.s || false");
  core::SetTextLogger(nullptr);
  ASSERT_GE(logger->lines.size(), 1u);
  EXPECT_EQ(logger->lines.front(), "编译表达式失败");
}

TEST(EvaluatorTest, CachedAndFreshCompilesAgree) {
  const FlowContext ctx = Context(IOOf(R"({"xs":[1,2,3],"s":"a-b"})"));
  const char* expressions[] = {"len($Input.xs)", "split($Input.s, '-')", "$Input.xs | map(# * 2)", "1 / 0", "$Input.q.r"};
  for (const char* e : expressions) {
    SetCompileCacheEnabled(false);
    auto fresh = EvalExtractor(ctx, e);
    SetCompileCacheEnabled(true);
    auto cached = EvalExtractor(ctx, e);
    auto again = EvalExtractor(ctx, e);
    ASSERT_EQ(fresh.has_value(), cached.has_value()) << e;
    ASSERT_EQ(cached.has_value(), again.has_value()) << e;
    if (fresh) {
      EXPECT_EQ(*fresh, *cached) << e;
    } else {
      EXPECT_EQ(fresh.error().message(), cached.error().message()) << e;
    }
  }
}

TEST(EvaluatorTest, ManyThreadsShareIOValuesAndGates) {
  FlowContext ctx = Context(IOOf(R"({"n":2,"s":"a,b"})"));
  ctx.Execution.GetObject().Set("FeatureGate", Value(std::shared_ptr<core::Extension>(featuregate::DefaultFeatureGate())));
  // jsonSet on the shared input, random sources and the regex cache: the
  // registered functions that touch shared state.
  const Value constructor =
      Json(R"j({"n.$":"$Input.n","l":["$Input",{"s.$":"$Input.s"}],"m.$":"jsonSet($Input, 'id', uuid())"})j");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto b = EvalBool(ctx,
                          "$Input.n > 1 && $Context.Execution.Name == 'exec-1' && regexMatchString('^a,', $Input.s)");
        auto v = EvalExtractor(ctx, "split($Input.s, ',')[randomInt(1, 2)]");
        auto built = Construct(ctx, constructor);
        if (!b || !*b || !v || *v != Value("b")) failures.fetch_add(1);
        if (!built || (*built)->Length() != 3) failures.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(*EvalExtractor(ctx, "$Input"), Json(R"({"n":2,"s":"a,b"})"));
}

}  // namespace
}  // namespace wyvo::evaluator
