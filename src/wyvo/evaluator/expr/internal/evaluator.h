// Runs a checked, optimised tree against an environment. Internal to the
// module: Program::Run is the way in.
#pragma once

#include <wyvo/core/value.h>
#include <wyvo/evaluator/expr/ast.h>
#include <wyvo/evaluator/expr/budget.h>
#include <wyvo/evaluator/expr/stack_guard.h>
#include <wyvo/evaluator/expr/expr.h>

namespace wyvo::evaluator::expr {

// Limits of one run besides its budget: the elements of ranges and lists
// built (the language's memory budget), and the size of a text built.
inline constexpr int64_t kMemoryBudget = 1'000'000;
inline constexpr size_t kMaxTextSize = 64u << 20;

class Evaluator {
 public:
  Evaluator(const Environment& env, Budget& budget) : env_(env), budget_(budget) {}
  // Throws RunFailure.
  core::Value Eval(const Node& node);

 private:
  struct Scope {
    core::Value current;
    int64_t index = 0;
    core::Value acc;
    bool map_items = false;
  };

  core::Value EvalKind(const Node& node);
  core::Value Identifier(const Node& node);
  core::Value EnvObject();
  core::Value Unary(const Node& node);
  core::Value Binary(const Node& node);
  core::Value Logic(const Node& node, bool is_and);
  core::Value StringTest(const Node& node, const core::Value& a, const core::Value& b);
  core::Value Range(const core::Value& a, const core::Value& b);
  bool InSet(const Node& set, const core::Value& needle);
  core::Value Chain(const Node& node);
  core::Value Member(const Node& node);
  core::Value Slice(const Node& node);
  core::Value Call(const Node& node);
  core::Value Builtin(const Node& node);
  core::Value CallFunction(const FunctionDef& fn, const std::vector<core::Value>& args);
  struct Loop;
  core::Value Predicate(const Node& node);
  core::Value Quantify(Loop& loop);
  core::Value Filter(Loop& loop);
  core::Value Find(Loop& loop);
  core::Value MapItems(Loop& loop);
  core::Value Sum(Loop& loop);
  core::Value GroupBy(Loop& loop);
  core::Value SortBy(Loop& loop);
  core::Value Reduce(Loop& loop);
  core::Value Conditional(const Node& node);
  core::Value Array(const Node& node);
  core::Value Map(const Node& node);
  core::Value Pointer(const Node& node);
  core::Value Let(const Node& node);

  bool Truth(const core::Value& v);
  core::List Elements(const core::Value& collection);
  core::Value RunPredicate(const Node& body, const core::Value& item, int64_t index);
  void Step();
  // Counts values a run builds (ranges, literals, map and filter results).
  void Grow(int64_t size);

  const Environment& env_;
  std::vector<Scope> scopes_;
  std::vector<core::Value> lets_;
  core::Value env_object_;
  bool env_object_built_ = false;
  Budget& budget_;
  StackGuard stack_;
  int64_t memory_ = 0;
};

}  // namespace wyvo::evaluator::expr
