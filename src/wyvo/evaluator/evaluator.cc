#include <wyvo/evaluator/evaluator.h>

#include <atomic>
#include <string>

#include <wyvo/core/logger.h>
#include <wyvo/evaluator/builtin_registry.h>
#include <wyvo/evaluator/expr/values.h>
#include <wyvo/io/io.h>

namespace wyvo::evaluator {
namespace {

using core::Value;

void Note(EvalStage* failed_at, EvalStage stage) {
  if (failed_at != nullptr) *failed_at = stage;
}

constexpr std::string_view kReenabledBuiltins[] = {"get", "fromJSON", "toJSON", "toBase64", "fromBase64", "split", "values"};

expr::OptionList MakeEvalOptions() {
  expr::OptionList options;
  options.AllowUndefinedVariables().Optimize(true).DisableAllBuiltins();
  for (std::string_view name : kReenabledBuiltins) options.EnableBuiltin(std::string(name));
  for (const auto& fn : RegisteredFunctions()) options.Function(fn);
  return options;
}

std::atomic<bool>& CacheEnabled() {
  static std::atomic<bool> enabled{true};
  return enabled;
}

expr::CompileCache& Cache() {
  static expr::CompileCache cache;
  return cache;
}

core::LogFields Fields(std::string_view method, std::string_view payload) {
  return {{"class", Value("evaluator")}, {"method", Value(method)}, {"payload", Value(payload)}};
}

// What expressions see of an IO: its object or list, or, while the data is
// absent, a nil map or slice of the IO's type (not an untyped nil), so the
// value keeps its type for the checker and for functions taking an object.
Value ExpressionData(const io::IO& io_value) {
  Value data = io_value.Value();
  if (!data.IsNull()) return data;
  const io::IOType type = io_value.Type();
  if (type == io::kJSONObject) return expr::MakeNilMap();
  if (type == io::kJSONArray) return expr::MakeNilList();
  return data;
}

// Replaces one IO entry of a copied map by its data.
core::Result<void> UnwrapIOEntry(Value& map, std::string_view key, std::string_view what) {
  core::Object& object = map.GetObject();
  const Value* held = object.Find(key);
  if (held == nullptr || io::IsNil(*held)) {
    object.Set(std::string(key), Value::NewObject());
    return {};
  }
  auto io_value = io::AsIO(*held);
  if (!io_value) return core::Fail(std::string(what) + "不是IO类型， 类型为[" + io::GetType(*held) + "]");
  object.Set(std::string(key), ExpressionData(*io_value));
  return {};
}

// What expressions see of a context value: task names as texts, the
// library's records in their plain form, IO values as their data.
Value PlainForExpressions(const Value& value) {
  if (!value.IsExtension()) return value;
  if (const std::string* name = AsTaskName(value)) return Value(*name);
  if (const auto* visible = dynamic_cast<const ExpressionVisible*>(value.GetExtension().get())) {
    return visible->ExpressionValue();
  }
  if (auto io_value = io::AsIO(value)) return ExpressionData(*io_value);
  return value;
}

template <size_t N>
Value Scrubbed(const Value& map, const std::string_view (&hidden)[N]) {
  core::Object out;
  for (const auto& [key, value] : map.GetObject()) {
    bool is_hidden = false;
    for (std::string_view h : hidden) is_hidden = is_hidden || key == h;
    if (!is_hidden) out.Set(key, PlainForExpressions(value));
  }
  return Value(std::move(out));
}

FlowContext Scrub(const FlowContext& converted) {
  return FlowContext{Scrubbed(converted.Execution, kExecutionHidden), Scrubbed(converted.Scope, kScopeHidden),
                     Scrubbed(converted.Current, kCurrentHidden)};
}

Value CurrentEntry(const FlowContext& ctx, std::string_view key) {
  const Value* v = ctx.Current.GetObject().Find(key);
  return v ? *v : Value::NewObject();
}

expr::Environment ConditionEnvironment(const FlowContext& scrubbed) {
  core::Object record;
  record.Set("Execution", scrubbed.Execution);
  record.Set("Scope", scrubbed.Scope);
  record.Set("Current", scrubbed.Current);
  expr::Environment env;
  env.Bind("$Context", FlowContextType(), Value(std::move(record)));
  env.Bind("$Input", CurrentEntry(scrubbed, CtxCurrentKey_Input));
  return env;
}

expr::Environment ExtractionEnvironment(const FlowContext& scrubbed) {
  core::Object context;
  context.Set("Workflow", scrubbed.Execution);
  context.Set("Execution", scrubbed.Execution);
  context.Set("Scope", scrubbed.Scope);
  context.Set("Current", scrubbed.Current);
  expr::Environment env;
  env.Bind("$Context", Value(std::move(context)));
  env.Bind("$Input", CurrentEntry(scrubbed, CtxCurrentKey_Input));
  env.Bind("$Output", CurrentEntry(scrubbed, CtxCurrentKey_Output));
  return env;
}

// The host may cap how many distinct functions one expression calls.
core::Result<void> checkBuiltinFunctionNestedLayer(const FlowContext& converted, const expr::Program& program) {
  if (FeatureOn(converted, featuregate::DowngradeEvaluatorFuncNestLayersCheck)) return {};
  const Value* limit = converted.Execution.GetObject().Find(CtxExecutionKey_MaxBuiltinFunctionNestedLayer);
  if (limit == nullptr) return {};
  if (!limit->IsInt()) {
    core::LogError("MaxEvaluatorFuncNestLayer exist but type error", [&] {
      return core::LogFields{{"method", Value("checkBuiltinFunctionNestedLayer")}, {"payload", *limit}};
    });
    return core::Fail("checkBuiltinFunctionNestedLayer MaxEvaluatorFuncNestLayer exist " + expr::GoFormat(*limit) +
                      " but type error");
  }
  const auto n = static_cast<int64_t>(program.functions().size());
  if (n <= limit->GetInt()) return {};
  const std::string count = std::to_string(n);
  core::LogError("MaxEvaluatorFuncNestLayer limit,length " + count,
                 [] { return core::LogFields{{"method", Value("checkBuiltinFunctionNestedLayer")}}; });
  return core::Fail("checkBuiltinFunctionNestedLayer MaxEvaluatorFuncNestLayer limit,length " + count + ",limit " +
                    std::to_string(limit->GetInt()));
}

core::Result<std::shared_ptr<const expr::Program>> CompileProgram(std::string_view expression,
                                                                  const expr::OptionList& options,
                                                                  const expr::Environment& env) {
  if (CacheEnabled().load(std::memory_order_relaxed)) return Cache().Compile(expression, options, env);
  return expr::Compile(expression, options, env);
}

core::Result<Value> exprCompileAndRun(const FlowContext& converted, std::string_view expression,
                                      const expr::OptionList& options, const expr::Environment& env,
                                      EvalStage* failed_at) {
  const std::string quoted(expression);
  auto program = CompileProgram(expression, options, env);
  if (!program) {
    Note(failed_at, EvalStage::kCompile);
    core::LogError("编译表达式失败", [&] {
      auto fields = Fields("exprCompileAndRun", expression);
      fields.push_back({"error", Value(program.error().message())});
      return fields;
    });
    return core::Fail(core::Error::Wrap("[evaluator] expr CompileAndRun 编译表达式 " + quoted + " 失败 ", program.error()));
  }
  if (auto checked = checkBuiltinFunctionNestedLayer(converted, **program); !checked) {
    Note(failed_at, EvalStage::kCheck);
    return core::Fail(core::Error::Wrap(
        "[evaluator] checkBuiltinFunctionNestedLayer 校验使用内置函数数目 " + quoted + " 失败 ", checked.error()));
  }
  auto result = (*program)->Run(env);
  if (!result) {
    Note(failed_at, EvalStage::kRun);
    core::LogError("执行表达式失败", [&] {
      auto fields = Fields("exprCompileAndRun", expression);
      fields.push_back({"error", Value(result.error().message())});
      return fields;
    });
    return core::Fail(core::Error::Wrap("[evaluator] expr CompileAndRun 执行表达式 " + quoted + " 失败 ", result.error()));
  }
  return result;
}

core::Result<bool> judgeBoolAndReturn(const Value& result) {
  if (result.IsBool()) return result.GetBool();
  core::LogError("表达式结果判断失败", [&] {
    return core::LogFields{{"class", Value("evaluator")}, {"method", Value("EvalBool")}, {"payload", result}};
  });
  return core::Fail("[evaluator] EvalBool 表达式结果判断失败 obj: " + expr::GoFormat(result));
}

}  // namespace

const expr::TypePtr& FlowContextType() {
  static const expr::TypePtr type = expr::Type::Record(
      "evaluator.FlowContext",
      {{"Execution", expr::Type::AnyMap()}, {"Scope", expr::Type::AnyMap()}, {"Current", expr::Type::AnyMap()}});
  return type;
}

const expr::OptionList& EvalOptions() {
  static const expr::OptionList options = MakeEvalOptions();
  return options;
}

const expr::OptionList& EvalBoolOptions() {
  static const expr::OptionList options = [] {
    expr::OptionList o = MakeEvalOptions();
    o.AsBool();
    return o;
  }();
  return options;
}

void SetCompileCacheEnabled(bool enabled) { CacheEnabled().store(enabled, std::memory_order_relaxed); }

core::Result<FlowContext> ConvertContextForEval(const FlowContext& ctx) {
  FlowContext copy = CopyContext(ctx);
  if (auto r = UnwrapIOEntry(copy.Execution, CtxExecutionKey_Input, "Workflow输入"); !r) return std::unexpected(r.error());
  if (auto r = UnwrapIOEntry(copy.Scope, CtxScopeKey_Input, "Scope输入"); !r) return std::unexpected(r.error());
  if (auto r = UnwrapIOEntry(copy.Current, CtxCurrentKey_Input, "Current输入"); !r) return std::unexpected(r.error());
  if (auto r = UnwrapIOEntry(copy.Current, CtxCurrentKey_Output, "Current输出"); !r) return std::unexpected(r.error());
  return copy;
}

core::Result<Value> EvalExtractorConverted(const FlowContext& converted, std::string_view expression,
                                           EvalStage* failed_at) {
  return exprCompileAndRun(converted, expression, EvalOptions(), ExtractionEnvironment(Scrub(converted)), failed_at);
}

core::Result<Value> EvalExtractor(const FlowContext& ctx, std::string_view expression, EvalStage* failed_at) {
  auto converted = ConvertContextForEval(ctx);
  if (!converted) {
    Note(failed_at, EvalStage::kConvert);
    return std::unexpected(converted.error());
  }
  return EvalExtractorConverted(*converted, expression, failed_at);
}

core::Result<bool> EvalBool(const FlowContext& ctx, std::string_view expression, EvalStage* failed_at) {
  auto converted = ConvertContextForEval(ctx);
  if (!converted) {
    Note(failed_at, EvalStage::kConvert);
    return std::unexpected(converted.error());
  }
  auto result = exprCompileAndRun(*converted, expression, EvalBoolOptions(), ConditionEnvironment(Scrub(*converted)),
                                  failed_at);
  if (!result) return std::unexpected(result.error());
  auto judged = judgeBoolAndReturn(*result);
  if (!judged) Note(failed_at, EvalStage::kResult);
  return judged;
}

}  // namespace wyvo::evaluator
