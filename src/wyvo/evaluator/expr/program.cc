#include <algorithm>

#include <wyvo/evaluator/expr/builtins.h>
#include <wyvo/evaluator/expr/internal/evaluator.h>
#include <wyvo/evaluator/expr/expr.h>
#include <wyvo/evaluator/expr/optimizer.h>
#include <wyvo/evaluator/expr/parser.h>
#include <wyvo/evaluator/expr/runtime.h>
#include <wyvo/evaluator/expr/values.h>

namespace wyvo::evaluator::expr {

// ---- Environment ------------------------------------------------------------

namespace {

void AppendShape(std::string& out, const Type& type) {
  out += type.name();
  if (!type.IsRecord()) return;
  out += '{';
  for (const auto& f : type.fields()) {
    out += f.name + ':';
    AppendShape(out, *f.type);
    out += ';';
  }
  out += '}';
}

}  // namespace

void Environment::Bind(std::string name, TypePtr type, core::Value value) {
  shape_ += name;
  shape_ += '\x1f';
  AppendShape(shape_, *type);
  shape_ += '\x1e';
  variables_.push_back(EnvVariable{std::move(name), std::move(type)});
  values_.push_back(std::move(value));
}

void Environment::Bind(std::string name, core::Value value) {
  TypePtr type = TypeOfValue(value);
  Bind(std::move(name), std::move(type), std::move(value));
}

// ---- OptionList -------------------------------------------------------------

void OptionList::Note(std::string_view entry) {
  key_ += entry;
  key_ += '\x1e';
  ++size_;
}

OptionList& OptionList::AllowUndefinedVariables() {
  config_.strict = false;
  Note("undefined");
  return *this;
}

OptionList& OptionList::Optimize(bool on) {
  config_.optimize = on;
  Note(on ? "optimize" : "no-optimize");
  return *this;
}

OptionList& OptionList::DisableAllBuiltins() {
  config_.disabled = BuiltinNames();
  Note("disable-all");
  return *this;
}

OptionList& OptionList::DisableBuiltin(std::string name) {
  Note("disable:" + name);
  config_.disabled.push_back(std::move(name));
  return *this;
}

OptionList& OptionList::EnableBuiltin(std::string name) {
  Note("enable:" + name);
  std::erase(config_.disabled, name);
  return *this;
}

OptionList& OptionList::Function(std::shared_ptr<const FunctionDef> fn) {
  // The address tells apart two definitions that share a name.
  Note("function:" + fn->name + "@" + std::to_string(reinterpret_cast<uintptr_t>(fn.get())));
  std::erase_if(config_.functions, [&](const auto& f) { return f->name == fn->name; });
  config_.functions.push_back(std::move(fn));
  return *this;
}

OptionList& OptionList::AsBool() {
  config_.expect_bool = true;
  Note("bool");
  return *this;
}

// ---- Compile ------------------------------------------------------------------

namespace {

bool Disabled(const OptionList::Config& config, std::string_view name) {
  return std::find(config.disabled.begin(), config.disabled.end(), name) != config.disabled.end();
}

const FunctionDef* Registered(const OptionList::Config& config, std::string_view name) {
  for (const auto& f : config.functions) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

void CollectFunctions(const Node& node, std::vector<std::string>& out) {
  const FunctionDef* fn = nullptr;
  if (node.kind == NodeKind::kCall || node.kind == NodeKind::kBuiltin) fn = node.function;
  if (node.kind == NodeKind::kBuiltin && !fn && !IsPredicateName(node.text)) {
    if (std::find(out.begin(), out.end(), node.text) == out.end()) out.push_back(node.text);
  }
  if (fn && std::find(out.begin(), out.end(), fn->name) == out.end()) out.push_back(fn->name);
  for (const auto& kid : node.kids) {
    if (kid) CollectFunctions(*kid, out);
  }
}

// The deepest nesting of a tree, walked without recursion so that a long
// member chain cannot exhaust the stack before it is refused.
size_t Depth(const Node& root) {
  size_t deepest = 0;
  std::vector<std::pair<const Node*, size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& kid : node->kids) {
      if (kid) stack.emplace_back(kid.get(), depth + 1);
    }
  }
  return deepest;
}

core::Error SourceFailure(const SourceError& e, std::string_view source) {
  return core::Error(FormatSourceError(e, source));
}

}  // namespace

core::Result<std::shared_ptr<const Program>> Compile(std::string_view source, const OptionList& options,
                                                     const Environment* env) {
  const OptionList::Config& config = options.config();
  ParseConfig parse_config;
  parse_config.is_builtin = [&](std::string_view name) {
    return IsBuiltinName(name) && !Disabled(config, name) && !Registered(config, name);
  };
  auto tree = Parse(source, parse_config);
  if (!tree) return core::Fail(SourceFailure(tree.error(), source));
  NodePtr root = std::move(*tree);
  if (Depth(*root) > static_cast<size_t>(kMaxNesting)) {
    return core::Fail("compilation failed: expression is nested too deeply");
  }
  CheckConfig check;
  check.strict = env != nullptr || config.strict;
  check.expect_bool = config.expect_bool;
  check.env = env ? &env->variables() : nullptr;
  check.find_function = [&](std::string_view name) { return Registered(config, name); };
  check.find_builtin = [&](std::string_view name) -> const FunctionDef* {
    if (Disabled(config, name) || Registered(config, name)) return nullptr;
    return FindBuiltin(name);
  };
  auto type = Check(*root, check);
  if (!type) return core::Fail(SourceFailure(type.error(), source));
  if (config.optimize) {
    if (auto optimized = Optimize(root); !optimized) return core::Fail(SourceFailure(optimized.error(), source));
  }
  std::shared_ptr<Program> program(new Program());
  program->source_ = std::string(source);
  program->type_ = *type;
  program->shape_ = env ? env->shape() : std::string();
  program->expect_bool_ = config.expect_bool;
  CollectFunctions(*root, program->functions_);
  program->keep_alive_ = config.functions;
  program->root_ = std::move(root);
  return std::shared_ptr<const Program>(std::move(program));
}

Program::~Program() = default;

core::Result<core::Value> Program::Run(const Environment& env) const {
  if (!shape_.empty() && env.shape() != shape_) {
    return core::Fail("environment does not match the one the expression was compiled for");
  }
  Budget budget;
  BudgetScope scope(budget);
  Evaluator evaluator(env, budget);
  try {
    core::Value result = evaluator.Eval(*root_);
    // What leaves the evaluation is bounded: whoever walks it next need not be.
    try {
      budget.Measure(result);
    } catch (RunFailure& failure) {
      failure.pos = 0;
      throw;
    }
    // A required bool converts the result as expr's final cast does: nil is
    // false, any other non-bool fails, positioned at the start.
    if (expect_bool_ && !result.IsBool()) {
      if (result.IsNull()) return core::Value(false);
      return core::Fail(FormatSourceError(
          SourceError{"invalid operation: bool(" + GoTypeName(result) + ")", 0, true}, source_));
    }
    return result;
  } catch (const RunFailure& failure) {
    return core::Fail(FormatSourceError(SourceError{failure.message, failure.pos, true}, source_));
  }
}

// ---- CompileCache -------------------------------------------------------------

core::Result<std::shared_ptr<const Program>> CompileCache::Compile(std::string_view source,
                                                                   const OptionList& options,
                                                                   const Environment& env) {
  std::string key = options.key();
  key += '\x1d';
  key += env.shape();
  key += '\x1d';
  key += source;
  {
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(key); it != index_.end()) {
      order_.splice(order_.begin(), order_, it->second);
      return it->second->second;
    }
  }
  auto compiled = expr::Compile(source, options, &env);
  if (!compiled) return compiled;
  std::lock_guard lock(mutex_);
  if (index_.contains(key) || capacity_ == 0) return compiled;
  order_.emplace_front(std::move(key), *compiled);
  index_.emplace(order_.front().first, order_.begin());
  if (order_.size() > capacity_) {
    index_.erase(order_.back().first);
    order_.pop_back();
  }
  return compiled;
}

size_t CompileCache::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

}  // namespace wyvo::evaluator::expr
