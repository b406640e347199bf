// Per-call cost of the built-in functions flows call most: format,
// jsonStringSet and hash, each on a typical input and each beside a peer
// doing the bare work in the same process (C snprintf for the template,
// reading the same JSON text, the digest alone), with the ratio printed
// after the runs. Then Construct of a typical 10-key constructor against
// one flow context, with the compile cache warm (goal: under 10 us) and
// with every expression compiled anew. Each run also reports heap
// allocations per call.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdio>
#include <string>
#include <vector>

#include <wyvo/core/json.h>
#include <wyvo/evaluator/builtin_function.h>
#include <wyvo/evaluator/construct.h>
#include <wyvo/evaluator/evaluator.h>
#include <wyvo/io/io.h>
#include "heap_counter.h"
#include "ratio_reporter.h"

namespace {

using wyvo::core::Value;
using wyvo::evaluator::FindBuiltinFunction;

// Runs `call` per iteration and reports the allocations per call.
template <typename Call>
void Measure(benchmark::State& state, Call&& call) {
  const size_t before = wyvo::bench::HeapAllocations();
  for (auto _ : state) call();
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(wyvo::bench::HeapAllocations() - before), benchmark::Counter::kAvgIterations);
}

void CallBuiltin(benchmark::State& state, const char* name, std::vector<Value> args) {
  const auto* function = FindBuiltinFunction(name);
  Measure(state, [&] {
    auto result = function->Call(args);
    if (!result) state.SkipWithError(result.error().error.message().c_str());
    benchmark::DoNotOptimize(result);
  });
}

Value TypicalObject() {
  wyvo::core::Object order;
  order.Set("id", Value("A-1001"));
  order.Set("amount", Value(129.5));
  order.Set("items", Value(wyvo::core::List{Value("book"), Value("pen")}));
  return Value(std::move(order));
}

void BM_Format(benchmark::State& state) {
  CallBuiltin(state, "format",
              {Value("order {} of {} costs %.2f ({})"), Value("A-1001"), Value("alice"), Value(129.5), TypicalObject()});
}

void BM_FormatPeerSnprintf(benchmark::State& state) {
  Measure(state, [] {
    char buf[128];
    const int n = std::snprintf(buf, sizeof buf, "order %s of %s costs %.2f (%s)", "A-1001", "alice", 129.5,
                                "map[amount:129.5 id:A-1001 items:[book pen]]");
    std::string text(buf, static_cast<size_t>(n));
    benchmark::DoNotOptimize(text);
  });
}

const char* const kDocument =
    R"({"order":{"id":"A-1001","customer":{"name":"alice","tier":"gold"},"items":[{"sku":"b-1","qty":1},)"
    R"({"sku":"p-7","qty":3}],"total":129.5},"status":"open","tags":["web","eu"]})";

void BM_JsonStringSet(benchmark::State& state) {
  CallBuiltin(state, "jsonStringSet", {Value(kDocument), Value("order.customer.tier"), Value("platinum")});
}

void BM_JsonStringSetNewPath(benchmark::State& state) {
  CallBuiltin(state, "jsonStringSet", {Value(kDocument), Value("order.shipping.address.city"), Value("Lyon")});
}

void BM_JsonReadPeer(benchmark::State& state) {
  Measure(state, [] {
    auto doc = wyvo::core::ParseJson(kDocument);
    benchmark::DoNotOptimize(doc);
  });
}

void BM_HashSha256(benchmark::State& state) { CallBuiltin(state, "hash", {Value(kDocument), Value("SHA-256")}); }

void BM_HashPeerDigestOnly(benchmark::State& state) {
  const std::string text = kDocument;
  Measure(state, [&] {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  });
}

// A task's input as a flow meets it: execution facts, an input IO.
wyvo::evaluator::FlowContext TypicalContext() {
  wyvo::evaluator::FlowContext ctx{*wyvo::core::ParseJsonValue(
                                       R"({"AccountId":"acc-1","Name":"exec-42","FlowName":"orders","FlowId":"f-7",)"
                                       R"("Id":"run-1"})"),
                                   Value::NewObject(), Value::NewObject()};
  ctx.Current.GetObject().Set("Input", wyvo::io::IOValue(*wyvo::io::NewIOFromString(kDocument)));
  return ctx;
}

// Ten keys: five expressions, one nested object, one list, three plain values.
const char* const kConstructor =
    R"({"orderId.$":"$Input.order.id","customer.$":"$Input.order.customer.name",)"
    R"("gross.$":"$Input.order.total * 1.2","firstSku.$":"$Input.order.items[0].sku",)"
    R"("execution.$":"$Context.Execution.Name","meta":{"source":"web","tier.$":"$Input.order.customer.tier"},)"
    R"("tags":["checkout",{"open.$":"$Input.status == 'open'"}],"status":"pending","version":3,"notify":true})";

void RunConstruct(benchmark::State& state) {
  const wyvo::evaluator::FlowContext ctx = TypicalContext();
  const Value constructor = *wyvo::core::ParseJsonValue(kConstructor);
  Measure(state, [&] {
    auto built = wyvo::evaluator::Construct(ctx, constructor);
    if (!built) state.SkipWithError(built.error().message().c_str());
    benchmark::DoNotOptimize(built);
  });
}

void BM_Construct(benchmark::State& state) {
  wyvo::evaluator::SetCompileCacheEnabled(true);
  RunConstruct(state);
}

void BM_ConstructCompilingEachTime(benchmark::State& state) {
  wyvo::evaluator::SetCompileCacheEnabled(false);
  RunConstruct(state);
  wyvo::evaluator::SetCompileCacheEnabled(true);
}

BENCHMARK(BM_Format);
BENCHMARK(BM_FormatPeerSnprintf);
BENCHMARK(BM_JsonStringSet);
BENCHMARK(BM_JsonStringSetNewPath);
BENCHMARK(BM_JsonReadPeer);
BENCHMARK(BM_HashSha256);
BENCHMARK(BM_HashPeerDigestOnly);
BENCHMARK(BM_Construct);
BENCHMARK(BM_ConstructCompilingEachTime);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  wyvo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios({{"BM_Format", "BM_FormatPeerSnprintf"},
                        {"BM_JsonStringSet", "BM_JsonReadPeer"},
                        {"BM_JsonStringSetNewPath", "BM_JsonReadPeer"},
                        {"BM_HashSha256", "BM_HashPeerDigestOnly"},
                        {"BM_Construct", "BM_ConstructCompilingEachTime"}});
  reporter.PrintBoundRatio("BM_Construct", 10000, "the 10 us goal");
  benchmark::Shutdown();
  return 0;
}
