#include <wyvo/evaluator/construct.h>

#include <gtest/gtest.h>

#include <wyvo/core/json.h>
#include <wyvo/core/logger.h>

namespace wyvo::evaluator {
namespace {

using core::Value;

Value Json(std::string_view text) { return *core::ParseJsonValue(text); }

FlowContext WithInput(std::string_view input) {
  FlowContext ctx{Json(R"({"AccountId":"acc","Name":"e"})"), {}, Value::NewObject()};
  ctx.Current.GetObject().Set("Input", io::IOValue(*io::NewIOFromString(input)));
  return ctx;
}

// A constructor nested `levels` objects below its top level.
Value Nested(int levels) {
  Value inner = Value::NewObject();
  for (int i = 0; i < levels; ++i) {
    core::Object outer;
    outer.Set("a", inner);
    inner = Value(std::move(outer));
  }
  return inner;
}

TEST(ConstructTest, BuildsObjectsFromExpressionsCopiesAndRootKeys) {
  const FlowContext ctx = WithInput(R"({"k":1,"s":"x"})");
  struct Case {
    const char* constructor;
    const char* expected;
  };
  const Case cases[] = {
      {R"({"a.$":"$Input","b":"$Input"})", R"({"a":{"k":1,"s":"x"},"b":"$Input"})"},
      {R"({"b":1,"$":"$Input","c":2})", R"({"k":1,"s":"x"})"},
      {R"({"$":{"n.$":"$Input.s"}})", R"({"n":"x"})"},
      {R"({"o":{"$":"$Input"},"p":1})", R"({"o":{"k":1,"s":"x"},"p":1})"},
      {R"({"l":["$Input.k",{"x.$":"$Input.s"},[{"y.$":"$Input.k"}]]})", R"({"l":["$Input.k",{"x":"x"},[{"y":1}]]})"},
      {R"({".$":"$Input.s"})", R"({"":"x"})"},
      {"{}", "{}"},
  };
  for (const Case& c : cases) {
    auto built = Construct(ctx, Json(c.constructor));
    ASSERT_TRUE(built) << c.constructor << ": " << built.error().message();
    EXPECT_EQ(*core::ToJson((*built)->Value()), *core::ToJson(Json(c.expected))) << c.constructor;
  }
}

// Lists of one element type (arrayRange, split, ...) write out as the lists of
// their values wherever they stand; a nil one as null. The engine checks a
// constructed input or output by writing it out.
TEST(ConstructTest, TypedListsWriteAsListsOfTheirValues) {
  const FlowContext ctx = WithInput(R"({"csv":"a,b,c"})");
  struct Case {
    const char* constructor;
    const char* expected;
  };
  const Case cases[] = {
      {R"j({"r.$":"arrayRange(1, 4, 1)"})j", R"({"r":[1,2,3]})"},
      {R"j({"s.$":"split($Input.csv, \",\")"})j", R"({"s":["a","b","c"]})"},
      {R"j({"n.$":"[arrayRange(1, 3, 1), split(\"x\", \"\")]"})j", R"({"n":[[1,2],["x"]]})"},
      {R"j({"o.$":"{k: split(\"\", \",\")}"})j", R"({"o":{"k":[""]}})"},
      {R"j({"z.$":"split(\"a\", \",\", 0)"})j", R"({"z":null})"},
  };
  for (const Case& c : cases) {
    auto built = Construct(ctx, Json(c.constructor));
    ASSERT_TRUE(built) << c.constructor << ": " << built.error().message();
    EXPECT_EQ((*built)->JsonText(), c.expected) << c.constructor;
  }
  // An expression's own typed list is stored as a plain list, as a store
  // would give it back, so that an ItemsPath or a later test takes it as one.
  auto built = Construct(ctx, Json(R"j({"r.$":"arrayRange(1, 3, 1)","s.$":"split($Input.csv, \",\")"})j"));
  ASSERT_TRUE(built);
  for (const char* key : {"r", "s"}) {
    const Value* member = (*built)->Value().GetObject().Find(key);
    ASSERT_NE(member, nullptr);
    EXPECT_TRUE(member->IsList()) << key;
  }
}

TEST(ConstructTest, Failures) {
  const FlowContext ctx = WithInput(R"({"k":1,"l":[1]})");
  struct Case {
    Value constructor;
    const char* message;
  };
  const Case cases[] = {
      {Json(R"({"a.$":5})"), "[evaluator] Construct 对应值 5 必须为表达式字符串"},
      {Json(R"({"$":"$Input.l"})"), "$对应表达式提取后类型错误，并非json object(map[string]any)"},
      {Json(R"({"$":"nil"})"), "$对应表达式提取后类型错误，并非json object(map[string]any)"},
      {Nested(11), "表达式构造层数超过 10"},
  };
  for (const Case& c : cases) {
    auto built = Construct(ctx, c.constructor);
    ASSERT_FALSE(built) << c.message;
    EXPECT_EQ(built.error().message(), c.message);
  }
  EXPECT_TRUE(Construct(ctx, Nested(10)));

  auto failed = Construct(ctx, Json(R"({"a.$":"$Input.k % 2"})"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("[evaluator] Construct 表达式 $Input.k % 2 执行失败 [evaluator] expr CompileAndRun 执行表达式"));

  FlowContext plain_output = WithInput("{}");
  plain_output.Current.GetObject().Set("Output", Json("{}"));
  auto conversion = Construct(plain_output, Json(R"({"a.$":"1"})"));
  ASSERT_FALSE(conversion);
  EXPECT_EQ(conversion.error().message(), "Current输出不是IO类型， 类型为[map[string]interface {}]");
}

TEST(ConstructTest, ListsMixedWithObjectsCountTowardsTheDepth) {
  core::Object top;
  top.Set("x", Value(core::List{Nested(5), Json("[[[[[[[[[[1]]]]]]]]]]")}));
  auto deep = Construct(WithInput("{}"), Value(std::move(top)));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "表达式构造层数超过 10");
}

class LineLogger final : public core::Logger {
 public:
  void Log(core::LogLevel level, std::string_view message, const core::LogFields&) override {
    lines.emplace_back(level, message);
  }
  std::vector<std::pair<core::LogLevel, std::string>> lines;
};

// A root key below the top level is allowed but logged, with the execution
// facts; one at the top level is the normal form and logs nothing.
TEST(ConstructTest, AnInnerRootKeyIsLoggedAndBuildingGoesOn) {
  auto logger = std::make_shared<LineLogger>();
  core::SetTextLogger(logger);
  FlowContext ctx = WithInput(R"({"k":1})");
  ctx.Execution = Json(R"({"AccountId":"acc","FlowName":"orders","FlowId":"f-7","Name":"e"})");
  auto top = Construct(ctx, Json(R"({"$":"$Input"})"));
  auto inner = Construct(ctx, Json(R"({"o":{"$":"$Input"},"p":1})"));
  core::SetTextLogger(nullptr);
  ASSERT_TRUE(top && inner);
  EXPECT_EQ(*core::ToJson((*inner)->Value()), R"({"o":{"k":1},"p":1})");
  ASSERT_EQ(logger->lines.size(), 1u);
  EXPECT_EQ(logger->lines[0].first, core::LogLevel::kInfo);
  EXPECT_EQ(logger->lines[0].second,
            "[accountId: acc, flowName: orders, flowId: f-7, executionName: e]"
            "root expression shouldn't occur in inner io constructor");
}

}  // namespace
}  // namespace wyvo::evaluator
