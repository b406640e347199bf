// Static validation of generated flows of 1,000, 10,000 and 100,000 tasks
// in one scope, in three shapes: a chain, a ladder of diamonds (every task
// reachable along 2^n routes, which a search without memory would walk one
// by one) and one big cycle with a single exit. Ratios printed:
//   - each shape at 10,000 and 100,000 against itself at a tenth of the
//     size: near 10 means validation grows linearly with the document;
//   - validation against encoding the same document as JSON, a peer that
//     visits every task once and does no graph work.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ratio_reporter.h"
#include <wyvo/evaluator/context.h>
#include <wyvo/validation/validation.h>
#include <wyvo/model/canvas/choice.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/model/canvas/state_machine.h>
#include <wyvo/model/canvas/succeed.h>

namespace {

using namespace wyvo;

enum Shape { kChain, kDiamonds, kCycle };

std::string Name(int i) { return "T" + std::to_string(i); }

model::Pass& AddPass(model::StateMachine& root, int i, std::string next) {
  auto& pass = root.AddState<model::Pass>();
  pass.Meta.Name = Name(i);
  pass.Meta.Type = "Pass";
  pass.Meta.Next = std::move(next);
  return pass;
}

// Diamonds: T(3k) chooses T(3k+1) or T(3k+2), both lead to T(3k+3).
void AddDiamondTask(model::StateMachine& root, int i, int count) {
  const std::string after = i + 3 - i % 3 < count ? Name(i + 3 - i % 3) : "End";
  if (i % 3 != 0) {
    AddPass(root, i, after);
    return;
  }
  auto& choice = root.AddState<model::Choice>();
  choice.Meta.Name = Name(i);
  choice.Meta.Type = "Choice";
  choice.Default = i + 1 < count ? Name(i + 1) : "End";
  auto& branch = choice.Branches.emplace_back();
  branch.Condition = "x > 1";
  branch.Meta.Next = i + 2 < count ? Name(i + 2) : "End";
}

std::shared_ptr<model::StateMachine> Flow(Shape shape, int count) {
  auto root = std::make_shared<model::StateMachine>();
  root->Meta.Name = "root";
  root->Meta.Type = "StateMachine";
  root->SpecVersion = "v1";
  root->Version = "1";
  root->StartAt = Name(0);
  for (int i = 0; i < count; ++i) {
    if (shape == kDiamonds) {
      AddDiamondTask(*root, i, count);
    } else {
      auto& pass = AddPass(*root, i, i + 1 < count ? Name(i + 1) : (shape == kCycle ? Name(0) : "End"));
      if (shape == kCycle && i + 1 == count) pass.Meta.Catch.push_back({.Errors = {"E"}, .Next = "End"});
    }
  }
  auto& end = root->AddState<model::Succeed>();
  end.Meta.Name = "End";
  end.Meta.Type = "Succeed";
  return root;
}

const evaluator::FlowContext& Context() {
  static const evaluator::FlowContext ctx{core::Value::NewObject(), core::Value::NewObject(), core::Value::NewObject()};
  return ctx;
}

void BM_Validate(benchmark::State& state, Shape shape) {
  auto root = Flow(shape, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    model::MemoryPrototypeRegistry registry;
    auto r = model::ValidateFlow(root, Context(), registry);
    if (!r) state.SkipWithError(r.error().error.message().c_str());
    benchmark::DoNotOptimize(registry);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Encode(benchmark::State& state) {
  auto root = Flow(kChain, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto json = model::EncodeTask(*root);
    benchmark::DoNotOptimize(json);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK_CAPTURE(BM_Validate, chain, kChain)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Validate, diamonds, kDiamonds)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Validate, cycle, kCycle)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wyvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* shape : {"chain", "diamonds", "cycle"}) {
    const std::string name = std::string("BM_Validate/") + shape + "/";
    pairs.emplace_back(name + "10000", name + "1000");
    pairs.emplace_back(name + "100000", name + "10000");
  }
  pairs.emplace_back("BM_Validate/chain/10000", "BM_Encode/10000");
  reporter.PrintRatios(pairs);
  benchmark::Shutdown();
  return 0;
}
