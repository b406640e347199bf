// Per-evaluation cost of ten typical flow expressions: compiled anew for
// every evaluation, fetched from the compile cache, and run precompiled;
// then the same expressions through EvalBool/EvalExtractor on a flow
// context as the engine hands one over (context conversion and scrubbing
// included), with and without the compile cache.
// The peer is expr v1.17.8 on this machine: compile+run 17-24 us and a
// precompiled run 144-1,493 ns per evaluation; the targets are at least 5x
// and 2x faster. The printed ratios compare each path with compiling anew,
// and each evaluator path with the bare language path it wraps.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include <wyvo/evaluator/evaluator.h>
#include <wyvo/io/io.h>

#include "language_line.h"
#include "ratio_reporter.h"

namespace {

namespace expr = wyvo::evaluator::expr;

struct BenchCase {
  std::string name;
  wyvo::tools::LanguageCase c;
  wyvo::evaluator::FlowContext context;  // the case's $Input as the current task's input
};

// A context of the size the engine passes: execution facts, the scope, and
// the input as an IO value in Execution, Scope and Current.
wyvo::evaluator::FlowContext ContextWithInput(const wyvo::core::JsonRef& line) {
  using wyvo::core::Value;
  const wyvo::core::JsonRef env = line.Find("env");
  const wyvo::core::JsonRef given = env.valid() && env.IsObject() ? env.Find("$Input") : wyvo::core::JsonRef();
  const Value data = given.valid() ? given.ToValue() : Value::NewObject();
  auto input = [&] {
    return wyvo::io::IOValue(data.IsList() ? wyvo::io::NewArrayIO(data) : wyvo::io::NewObjectIO(data));
  };
  wyvo::core::Object execution;
  execution.Set("AccountId", Value("acc-1"));
  execution.Set("FlowName", wyvo::evaluator::MakeTaskName("orders"));
  execution.Set("FlowId", Value("flow-1"));
  execution.Set("Name", Value("exec-1"));
  execution.Set("Id", Value("id-1"));
  execution.Set("RunId", Value("orders - abcde"));
  execution.Set("MapReduceConcurrencyLimit", Value(40));
  execution.Set("Input", input());
  wyvo::core::Object scope;
  scope.Set("Name", wyvo::evaluator::MakeTaskName("orders"));
  scope.Set("RunId", Value("orders - abcde"));
  scope.Set("Input", input());
  wyvo::core::Object current;
  current.Set("Name", wyvo::evaluator::MakeTaskName("check"));
  current.Set("Input", input());
  return {Value(std::move(execution)), Value(std::move(scope)), Value(std::move(current))};
}

const std::vector<BenchCase>& Cases() {
  static const std::vector<BenchCase> cases = [] {
    std::vector<BenchCase> out;
    std::ifstream in(std::string(WYVO_SOURCE_DIR) + "/bench/evaluator_cases.jsonl");
    std::string line;
    while (std::getline(in, line)) {
      auto doc = wyvo::core::ParseJson(line);
      if (!doc) continue;
      auto c = wyvo::tools::ReadLanguageCase((*doc)->root());
      if (c) {
        out.push_back({std::string((*doc)->root().Find("name").GetString()), std::move(*c),
                       ContextWithInput((*doc)->root())});
      }
    }
    return out;
  }();
  return cases;
}

void BM_CompileRun(benchmark::State& state, const BenchCase* bc) {
  const expr::OptionList& options = wyvo::tools::LanguageOptions(bc->c.condition);
  for (auto _ : state) {
    auto program = expr::Compile(bc->c.expr, options, bc->c.env);
    if (!program) {
      state.SkipWithError(program.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize((*program)->Run(bc->c.env));
  }
}

void BM_Cached(benchmark::State& state, const BenchCase* bc) {
  const expr::OptionList& options = wyvo::tools::LanguageOptions(bc->c.condition);
  static expr::CompileCache cache;
  for (auto _ : state) {
    auto program = cache.Compile(bc->c.expr, options, bc->c.env);
    benchmark::DoNotOptimize((*program)->Run(bc->c.env));
  }
}

void BM_Precompiled(benchmark::State& state, const BenchCase* bc) {
  auto program = expr::Compile(bc->c.expr, wyvo::tools::LanguageOptions(bc->c.condition), bc->c.env);
  if (!program) {
    state.SkipWithError(program.error().message().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize((*program)->Run(bc->c.env));
}

// One evaluation through the entry point a flow uses for the case.
bool EvaluateThroughEvaluator(const BenchCase& bc, std::string* error) {
  if (bc.c.condition) {
    auto result = wyvo::evaluator::EvalBool(bc.context, bc.c.expr);
    if (!result && error) *error = result.error().message();
    return result.has_value();
  }
  auto result = wyvo::evaluator::EvalExtractor(bc.context, bc.c.expr);
  if (!result && error) *error = result.error().message();
  benchmark::DoNotOptimize(result);
  return result.has_value();
}

void BM_Evaluator(benchmark::State& state, const BenchCase* bc, bool cached) {
  wyvo::evaluator::SetCompileCacheEnabled(cached);
  std::string error;
  if (!EvaluateThroughEvaluator(*bc, &error)) {
    state.SkipWithError(error.c_str());
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(EvaluateThroughEvaluator(*bc, nullptr));
  }
  wyvo::evaluator::SetCompileCacheEnabled(true);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> ratios;
  for (const BenchCase& bc : Cases()) {
    const std::string fresh = "compile_run/" + bc.name;
    benchmark::RegisterBenchmark(fresh.c_str(), BM_CompileRun, &bc);
    benchmark::RegisterBenchmark(("cached/" + bc.name).c_str(), BM_Cached, &bc);
    benchmark::RegisterBenchmark(("precompiled/" + bc.name).c_str(), BM_Precompiled, &bc);
    ratios.emplace_back("cached/" + bc.name, fresh);
    ratios.emplace_back("precompiled/" + bc.name, fresh);
  }
  for (const BenchCase& bc : Cases()) {
    const std::string fresh = "eval_compile_run/" + bc.name;
    const std::string cached = "eval_cached/" + bc.name;
    benchmark::RegisterBenchmark(fresh.c_str(), BM_Evaluator, &bc, false);
    benchmark::RegisterBenchmark(cached.c_str(), BM_Evaluator, &bc, true);
    ratios.emplace_back(fresh, "compile_run/" + bc.name);
    ratios.emplace_back(cached, "cached/" + bc.name);
  }
  benchmark::Initialize(&argc, argv);
  wyvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(ratios);
  benchmark::Shutdown();
  return 0;
}
