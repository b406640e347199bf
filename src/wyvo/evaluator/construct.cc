#include <wyvo/evaluator/construct.h>

#include <string>

#include <wyvo/core/logger.h>
#include <wyvo/evaluator/evaluator.h>
#include <wyvo/evaluator/expr/budget.h>
#include <wyvo/evaluator/expr/values.h>

namespace wyvo::evaluator {
namespace {

using core::Value;

core::Result<Value> constructRecursionOnArrayExpression(const FlowContext& ctx, const core::List& list, int depth);
core::Result<Value> constructRecursionOnMapExpression(const FlowContext& ctx, const core::Object& object, int depth);

core::Error DepthError() { return core::Error("表达式构造层数超过 " + std::to_string(kMaxConstructDepth)); }

core::LogFields ConstructFields(Value payload) {
  return {{"class", Value("evaluator")}, {"method", Value("Construct")}, {"payload", std::move(payload)}};
}

// Evaluates the value of an expression key.
core::Result<Value> dealWithExtractInConstruct(const FlowContext& ctx, const Value& value) {
  if (!value.IsString()) {
    core::LogError("对应值必须为表达式字符串", [&] { return ConstructFields(value); });
    return core::Fail("[evaluator] Construct 对应值 " + expr::GoFormat(value) + " 必须为表达式字符串");
  }
  auto result = EvalExtractorConverted(ctx, value.GetString());
  if (!result) {
    core::LogError("表达式执行失败", [&] {
      auto fields = ConstructFields(value);
      fields.push_back({"error", Value(result.error().message())});
      return fields;
    });
    return core::Fail(core::Error::Wrap("[evaluator] Construct 表达式 " + value.GetString() + " 执行失败 ", result.error()));
  }
  // A list of one element type (arrayRange, split) is stored as the plain
  // list of its values: the state's data then reads the same before and
  // after a trip through the store.
  if (const expr::TypedList* typed = expr::AsTypedList(*result)) return Value(typed->items());
  return result;
}

// A nested list or object is built one level deeper; anything else is copied.
core::Result<Value> BuildNested(const FlowContext& ctx, const Value& value, int depth) {
  if (value.IsList()) return constructRecursionOnArrayExpression(ctx, value.GetList(), depth + 1);
  if (value.IsObject()) return constructRecursionOnMapExpression(ctx, value.GetObject(), depth + 1);
  return value;
}

std::string ExecutionFact(const FlowContext& ctx, std::string_view key) {
  const Value* v = ctx.Execution.IsObject() ? ctx.Execution.GetObject().Find(key) : nullptr;
  if (v == nullptr) return "";
  if (const std::string* name = AsTaskName(*v)) return *name;
  return expr::GoFormat(*v);
}

void LogInnerRootKey(const FlowContext& ctx) {
  if (!ctx.Execution.IsObject()) return;
  core::LogInfo("[accountId: " + ExecutionFact(ctx, CtxExecutionKey_AccountID) +
                ", flowName: " + ExecutionFact(ctx, CtxExecutionKey_FlowName) +
                ", flowId: " + ExecutionFact(ctx, CtxExecutionKey_FlowID) +
                ", executionName: " + ExecutionFact(ctx, CtxExecutionKey_ExecutionName) +
                "]root expression shouldn't occur in inner io constructor");
}

// The key "$": its value defines the whole object of this level.
core::Result<Value> BuildRoot(const FlowContext& ctx, const Value& value, int depth) {
  if (depth != 0) LogInnerRootKey(ctx);
  if (value.IsObject()) return constructRecursionOnMapExpression(ctx, value.GetObject(), depth + 1);
  auto extracted = dealWithExtractInConstruct(ctx, value);
  if (!extracted) return extracted;
  auto object = io::ToMapStringAny(*extracted);
  if (!object) return core::Fail("$对应表达式提取后类型错误，并非json object(map[string]any)");
  return Value(std::move(*object));
}

bool IsExpressionKey(std::string_view key) { return key.size() >= 2 && key.ends_with(".$"); }

core::Result<Value> constructRecursionOnMapExpression(const FlowContext& ctx, const core::Object& object, int depth) {
  if (depth > kMaxConstructDepth) return core::Fail(DepthError());
  core::Object result;
  for (const auto& [key, value] : object) {
    if (IsExpressionKey(key)) {
      auto extracted = dealWithExtractInConstruct(ctx, value);
      if (!extracted) return extracted;
      result.Set(key.substr(0, key.size() - 2), std::move(*extracted));
    } else if (key == "$") {
      return BuildRoot(ctx, value, depth);
    } else {
      auto built = BuildNested(ctx, value, depth);
      if (!built) return built;
      result.Set(key, std::move(*built));
    }
  }
  return Value(std::move(result));
}

core::Result<Value> constructRecursionOnArrayExpression(const FlowContext& ctx, const core::List& list, int depth) {
  if (depth > kMaxConstructDepth) return core::Fail(DepthError());
  core::List result;
  result.reserve(list.size());
  for (const Value& element : list) {
    auto built = BuildNested(ctx, element, depth);
    if (!built) return built;
    result.push_back(std::move(*built));
  }
  return Value(std::move(result));
}

}  // namespace

core::Result<std::shared_ptr<io::IO>> Construct(const FlowContext& ctx, const Value& constructor) {
  auto converted = ConvertContextForEval(ctx);
  if (!converted) return std::unexpected(converted.error());
  const core::Object empty;
  const core::Object& object = constructor.IsObject() ? constructor.GetObject() : empty;
  auto built = constructRecursionOnMapExpression(*converted, object, 0);
  if (!built) return std::unexpected(built.error());
  // Each expression's value is bounded; so is what they make together, before
  // anyone copies or writes it out.
  if (auto size = expr::MeasureSize(*built); !size) {
    return core::Fail("[evaluator] Construct 构造结果过大: " + size.error().message());
  }
  return io::NewObjectIO(std::move(*built));
}

}  // namespace wyvo::evaluator
