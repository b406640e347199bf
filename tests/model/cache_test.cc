#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../store/backends.h"

#include <wyvo/core/json.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/store/flow_cache.h>

namespace wyvo::model {
namespace {

using evaluator::FlowContext;
using store::testing::UniqueFixKey;

// A context of one execution: account a1, flow f1, flow id i1, name e1 and
// a unique execution id.
FlowContext Context(core::Value backend = {}) {
  core::Object execution;
  execution.Set("AccountId", core::Value("a1"));
  execution.Set("FlowName", evaluator::MakeTaskName("f1"));
  execution.Set("FlowId", core::Value("i1"));
  execution.Set("Name", core::Value("e1"));
  std::string id = UniqueFixKey("x");  // unique, with its separators made plain
  for (size_t at = id.find("@@"); at != std::string::npos; at = id.find("@@")) id.replace(at, 2, "-");
  execution.Set("Id", core::Value(id));
  if (!backend.IsNull()) execution.Set("CacheBackend", backend);
  return FlowContext{core::Value(std::move(execution)), core::Value::NewObject(), core::Value::NewObject()};
}

std::string Json(const std::shared_ptr<io::IO>& value) { return *core::ToJson(io::IOValue(value)); }

std::shared_ptr<io::IO> ObjectIO(std::string_view json) { return *io::NewIOFromString(json); }

TEST(CacheKey, IsBuiltFromTheFiveExecutionFacts) {
  FlowContext ctx = Context();
  ctx.Execution.GetObject().Set("Id", core::Value("x1"));
  EXPECT_EQ(*BuildCacheKey(ctx), "a1@@f1@@i1@@e1@@x1");
}

TEST(CacheKey, FirstMissingWrongOrEmptyFactFails) {
  struct Case {
    std::string key;
    core::Value value;  // null: removed
    std::string fact;
  };
  const Case cases[] = {
      {"FlowName", core::Value("f1"), "FlowName"},  // a plain text is not a task name
      {"FlowName", evaluator::MakeTaskName(""), "FlowName"},
      {"AccountId", core::Value(), "AccountId"},
      {"Name", core::Value(7), "Name"},
      {"FlowId", core::Value(""), "FlowId"},
      {"Name", core::Value("e@@1"), "Name"},  // the separator would let two executions meet
      {"Id", core::Value(), "Id"},
  };
  for (const Case& c : cases) {
    FlowContext ctx = Context();
    if (c.value.IsNull()) {
      ctx.Execution.GetObject().Erase(c.key);
    } else {
      ctx.Execution.GetObject().Set(c.key, c.value);
    }
    const std::string message = "[Cache] GetCacheKeyAndCacheBackend 提取上下文 Execution " + c.fact + " error";
    EXPECT_EQ(BuildCacheKey(ctx).error().message(), message) << c.key;
    EXPECT_EQ(SetParallelStatus(ctx, "p", {}).error().message(), "[Cache] SetParallelStatus 生成CacheKey失败 " + message);
  }
}

TEST(CacheKey, OnlyABackendValueChoosesTheBackend) {
  EXPECT_EQ(GetCacheKeyAndCacheBackend(Context())->backend, "gridStore");
  EXPECT_EQ(GetCacheKeyAndCacheBackend(Context(core::Value("memory")))->backend, "gridStore");
  EXPECT_EQ(GetCacheKeyAndCacheBackend(Context(store::MakeCacheBackend("memory")))->backend, "memory");
}

// The mappings over each backend: the memory backend, and the table backend
// over the in-process row client and over PostgreSQL.
struct MemoryBackend {
  static constexpr const char* kName = "Memory";
  static bool Available() { return true; }
  static std::shared_ptr<store::RowClient> Rows() { return nullptr; }
  static core::Value Backend() { return store::MakeCacheBackend("memory"); }
};
struct GridStoreOverMemoryRows {
  static constexpr const char* kName = "GridStoreMemoryRows";
  static bool Available() { return true; }
  static std::shared_ptr<store::RowClient> Rows() { return std::make_shared<store::MemoryRowClient>(); }
  static core::Value Backend() { return {}; }
};
struct GridStoreOverPostgres {
  static constexpr const char* kName = "GridStorePostgres";
  static bool Available() { return store::testing::PostgresRows::Available(); }
  static std::shared_ptr<store::RowClient> Rows() { return store::testing::NewPostgresClient(); }
  static core::Value Backend() { return {}; }
};

template <typename B>
class Mappings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!B::Available()) GTEST_SKIP() << "no PostgreSQL server";
    rows_ = B::Rows();
    store::SetGridStoreClient(rows_);
    ctx_ = Context(B::Backend());
  }
  void TearDown() override {
    store::SetGridStoreClient(nullptr);
    const auto key = BuildCacheKey(ctx_);
    if (!key) return;  // skipped before the context was set up
    store::ReleaseMemoryCache(*key);
    if (rows_) (void)rows_->PurgeExecution(*key);
  }
  bool memory() const { return rows_ == nullptr; }

  std::shared_ptr<store::RowClient> rows_;
  FlowContext ctx_;
};

using Backends = ::testing::Types<MemoryBackend, GridStoreOverMemoryRows, GridStoreOverPostgres>;
TYPED_TEST_SUITE(Mappings, Backends, store::testing::BackendName);

TYPED_TEST(Mappings, PrototypeInputAndScopeRoundTrip) {
  auto pass = std::make_shared<Pass>();
  pass->Meta.Name = "P";
  pass->Meta.Type = "Pass";
  pass->Meta.Next = "Q";
  pass->Meta.RunID = "P - abcde";
  ASSERT_TRUE(SetNameTypePrototypeMapping(this->ctx_, pass));
  auto prototype = GetNameTypePrototypeMapping(this->ctx_, "P");
  ASSERT_TRUE(prototype) << prototype.error().message();
  EXPECT_EQ(prototype->Type, "Pass");
  EXPECT_EQ(prototype->Task->Next(), "Q");
  EXPECT_EQ(prototype->Task == pass, this->memory()) << "only the memory backend shares the prototype";

  auto input = ObjectIO(R"({"a":[1,"x"]})");
  ASSERT_TRUE(SetNameInputMapping(this->ctx_, *pass, input));
  auto read_input = GetNameInputMapping(this->ctx_, "P - abcde");
  ASSERT_TRUE(read_input) << read_input.error().message();
  EXPECT_EQ(Json(*read_input), R"({"a":[1,"x"]})");
  EXPECT_EQ(*read_input == input, this->memory());

  ASSERT_TRUE(SetReversedScopeMapping(this->ctx_, "P - abcde", "Scope", "Scope - fghij"));
  auto scope = GetReversedScopeMapping(this->ctx_, "P - abcde");
  ASSERT_TRUE(scope) << scope.error().message();
  EXPECT_EQ((*scope)->RunID, "Scope - fghij");
  EXPECT_EQ((*scope)->TaskName, "Scope");
}

TYPED_TEST(Mappings, StatusesRoundTripAndBelongToTheCaller) {
  ParallelStatus parallel;
  parallel.Count = 2;
  parallel.ReturnedCount = 1;
  parallel.BranchStatuses = {{"A", ObjectIO(R"({"out":1})")}, {"B", nullptr}};
  parallel.BranchErrorStatuses = {{"B", UnitError{"States.Timeout", ""}}};
  parallel.ExecStateID = "s1";
  ASSERT_TRUE(SetParallelStatus(this->ctx_, "par - 1", parallel));

  auto read = GetParallelStatus(this->ctx_, "par - 1");
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*EncodeParallelStatus(*read), *EncodeParallelStatus(parallel));
  read->BranchStatuses.erase("A");
  EXPECT_EQ(GetParallelStatus(this->ctx_, "par - 1")->BranchStatuses.size(), 2u);

  MapReduceStatus map;
  map.Count = 2;
  map.ProcessorStatuses = {{0, ObjectIO("{}")}, {1, ObjectIO(R"(["x"])")}};
  map.ProcessorErrorStatuses = {{1, UnitError{"E", "detail"}}};
  map.ActiveCount = 3;
  map.PickUpIndex = 2;
  ASSERT_TRUE(SetMapReduceStatus(this->ctx_, "map - 1", map));
  auto read_map = GetMapReduceStatus(this->ctx_, "map - 1");
  ASSERT_TRUE(read_map) << read_map.error().message();
  EXPECT_EQ(*EncodeMapReduceStatus(*read_map), *EncodeMapReduceStatus(map));
  EXPECT_TRUE(read_map->ProcessorStatuses.contains(0) && read_map->ProcessorStatuses.contains(1));
}

TYPED_TEST(Mappings, MissingEntriesFailWithTheGetMessages) {
  EXPECT_EQ(GetNameTypePrototypeMapping(this->ctx_, "none").error().message().rfind(
                "[Cache] GetNameTypePrototypeMapping 提取 NameTypePrototypeMapping 错误 [FlowCache] Get ", 0),
            0u);
  EXPECT_EQ(GetNameInputMapping(this->ctx_, "none").error().message(), "[Cache] GetNameInputMapping 提取错误");
  EXPECT_EQ(GetReversedScopeMapping(this->ctx_, "none").error().message(),
            "[Cache] GetReversedScopeMapping 提取ReversedScopeMapping错误");
  EXPECT_EQ(GetParallelStatus(this->ctx_, "none").error().message(), "[Cache] GetParallelStatus 提取错误");
  EXPECT_EQ(GetMapReduceStatus(this->ctx_, "none").error().message(), "[Cache] GetMapReduceStatus 提取错误");
}

TYPED_TEST(Mappings, DowngradedInputsAreNeitherStoredNorRead) {
  auto gate = featuregate::DefaultFeatureGate();
  gate->Find(featuregate::DowngradeCacheNameInputMappingStore)->SetState(true);
  FlowContext downgraded = evaluator::CopyContext(this->ctx_);
  downgraded.Execution.GetObject().Set("FeatureGate", core::Value(std::shared_ptr<core::Extension>(gate)));
  Pass pass;
  pass.Meta.RunID = "P - 1";
  ASSERT_TRUE(SetNameInputMapping(downgraded, pass, ObjectIO(R"({"a":1})")));
  EXPECT_EQ(Json(*GetNameInputMapping(downgraded, "P - 1")), "{}");
  EXPECT_FALSE(GetNameInputMapping(this->ctx_, "P - 1")) << "the downgraded set must store nothing";
}

TYPED_TEST(Mappings, ConcurrentStatusUpdatesLoseNothing) {
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        auto updated = UpdateParallelStatus(this->ctx_, "par", [&](ParallelStatus& status, bool) -> core::Result<bool> {
          ++status.ReturnedCount;
          status.BranchStatuses["B" + std::to_string(t)] = nullptr;
          return true;
        });
        if (!updated) ADD_FAILURE() << updated.error().message();
      }
    });
  }
  for (auto& t : threads) t.join();
  auto status = GetParallelStatus(this->ctx_, "par");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->ReturnedCount, kThreads * kEach);
  EXPECT_EQ(status->BranchStatuses.size(), static_cast<size_t>(kThreads));

  auto aborted = UpdateParallelStatus(this->ctx_, "par", [](ParallelStatus&, bool) -> core::Result<bool> {
    return core::Fail("not now");
  });
  EXPECT_EQ(aborted.error().message(), "not now");
}

// A run identity is reserved by storing its input only when none is stored:
// the second reservation of one identity must not replace the first input.
TYPED_TEST(Mappings, ARunIdentityIsReservedOnce) {
  auto first = ReserveNameInputMapping(this->ctx_, "P - abcde", ObjectIO(R"({"n":1})"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(*first);
  auto second = ReserveNameInputMapping(this->ctx_, "P - abcde", ObjectIO(R"({"n":2})"));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(*second) << "the identity is taken";
  EXPECT_EQ(Json(*GetNameInputMapping(this->ctx_, "P - abcde")), R"({"n":1})");
  EXPECT_TRUE(*ReserveNameInputMapping(this->ctx_, "P - fghij", ObjectIO("{}")));
}

// The memory backend changes a status record in place only while the cache
// alone holds it: a value someone still holds must keep what it showed.
TEST(MemoryStatusUpdates, AHeldRecordIsNeverChangedUnderItsHolder) {
  const FlowContext ctx = Context(store::MakeCacheBackend("memory"));
  const std::string key = *BuildCacheKey(ctx);
  auto add_one = [](ParallelStatus& status, bool) -> core::Result<bool> {
    ++status.ReturnedCount;
    return true;
  };
  ASSERT_TRUE(UpdateParallelStatus(ctx, "par", add_one));
  auto held = store::GiveMeACache(key, store::MemoryBackend).Get(store::ParallelStatus, "par");
  ASSERT_TRUE(held) << held.error().message();
  const std::string before = *core::ToJson(*held);

  ASSERT_TRUE(UpdateParallelStatus(ctx, "par", add_one));
  EXPECT_EQ(*core::ToJson(*held), before);
  EXPECT_EQ(GetParallelStatus(ctx, "par")->ReturnedCount, 2);
  *held = core::Value();  // the holder lets go: the cache alone holds the record again
  ASSERT_TRUE(UpdateParallelStatus(ctx, "par", add_one));
  EXPECT_EQ(GetParallelStatus(ctx, "par")->ReturnedCount, 3);
  store::ReleaseMemoryCache(key);
}

TEST(MappingFailures, StoreFailuresAreWrappedOrReplacedAsEachOperationSays) {
  store::SetGridStoreClient(nullptr);
  const FlowContext ctx = Context();
  EXPECT_EQ(SetParallelStatus(ctx, "p", {}).error().message(),
            "[Cache] SetParallelStatus error  [FlowCache] Set yqv client nil");
  EXPECT_EQ(SetMapReduceStatus(ctx, "m", {}).error().message(),
            "[Cache] SetMapReduceStatus error [FlowCache] Set yqv client nil");
  EXPECT_EQ(SetReversedScopeMapping(ctx, "l", "r", "r - 1").error().message(),
            "[Cache] SetReversedScopeMapping error [FlowCache] Set yqv client nil");
  auto get = GetParallelStatus(ctx, "p");
  EXPECT_EQ(get.error().message(), "[Cache] GetParallelStatus 提取错误");
  ASSERT_NE(get.error().cause(), nullptr);
  EXPECT_EQ(get.error().cause()->message(), "[FlowCache] Get yqv client nil");
}

TEST(MappingConversions, StoredValuesOfTheWrongShapeFail) {
  struct Case {
    std::string name;
    std::function<std::string()> run;
    std::string expected;
  };
  const core::Value number(1.5);
  const core::Value text("s1");
  const Case cases[] = {
      {"prototype, bad backend", [&] { return convertNameTypePrototypeMapping(text, "redis").error().message(); },
       "[Cache] convertNameTypePrototypeMapping illegal cache backend"},
      {"prototype, memory text", [&] { return convertNameTypePrototypeMapping(text, "memory").error().message(); },
       "[Cache] convertNameTypePrototypeMapping 上下文 NameTypePrototypeMapping 强转错误"},
      {"prototype, unknown type",
       [&] { return convertNameTypePrototypeMapping(core::Value(R"({"Type":"Nope","Task":{}})"), "gridStore").error().message(); },
       "[Cache] convertNameTypePrototypeMapping extract task generator from factory error, type: Nope"},
      {"prototype, bad task",
       [&] {
         return convertNameTypePrototypeMapping(core::Value(R"({"Type":"Pass","Task":{"Next":5}})"), "gridStore")
             .error()
             .message()
             .substr(0, 69);
       },
       "[Cache] convertNameTypePrototypeMapping rawTask unmarshal error json:"},
      {"input, bad backend", [&] { return convertNameInputMapping(text, "").error().message(); },
       "[Cache] convertNameInputMapping illegal cache backend"},
      {"input, memory text", [&] { return convertNameInputMapping(text, "memory").error().message(); },
       "[Cache] convertNameInputMapping 类型判断错误"},
      {"input, gridStore number", [&] { return convertNameInputMapping(number, "gridStore").error().message(); },
       "[Cache] convertNameInputMapping 上下文 yqv 类型判断错误"},
      {"input, gridStore scalar text", [&] { return convertNameInputMapping(text, "gridStore").error().message(); },
       "[IO] 类型 [UnmarshalJSON] 失败，io类型未知，io [s1]"},
      {"scope, bad backend", [&] { return convertReversedScopeMapping(text, "x").error().message(); },
       "[Cache] convertReversedScopeMapping illegal cache backend"},
      {"scope, memory number", [&] { return convertReversedScopeMapping(number, "memory").error().message(); },
       "[Cache] convertReversedScopeMapping 强转错误"},
      {"scope, gridStore number", [&] { return convertReversedScopeMapping(number, "gridStore").error().message(); },
       "[Cache] convertReversedScopeMapping 上下文 yqv 类型判断错误"},
      {"parallel, bad backend", [&] { return convertParallelStatus(text, "x").error().message(); },
       "[Cache] convertParallelStatus illegal cache backend"},
      {"parallel, memory text", [&] { return convertParallelStatus(text, "memory").error().message(); },
       "[Cache] convertParallelStatus 强转错误"},
      {"parallel, gridStore number", [&] { return convertParallelStatus(number, "gridStore").error().message(); },
       "[Cache] convertParallelStatus 上下文 yqv 强转错误"},
      {"parallel, gridStore not JSON", [&] { return convertParallelStatus(text, "gridStore").error().message(); },
       "[Cache] convertParallelStatus yqv 序列化错误 invalid character 's' looking for beginning of value"},
      {"map, bad backend", [&] { return convertMapReduceStatus(text, "x").error().message(); },
       "[Cache] convertMapReduceStatus illegal cache backend"},
      {"map, memory text", [&] { return convertMapReduceStatus(text, "memory").error().message(); },
       "[Cache] convertMapReduceStatus 强转错误"},
      {"map, gridStore number", [&] { return convertMapReduceStatus(number, "gridStore").error().message(); },
       "[Cache] convertMapReduceStatus 上下文 yqv 强转错误"},
      {"map, bad index",
       [&] {
         return convertMapReduceStatus(core::Value(R"({"ProcessorStatuses":{"x":{}}})"), "gridStore").error().message();
       },
       "[Cache] convertMapReduceStatus yqv 反序列化错误 json: cannot unmarshal number x into Go value of type int"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(MappingConversions, ScopeTextsThatAreNotPairs) {
  auto plain = convertReversedScopeMapping(core::Value("s1"), "gridStore");
  EXPECT_EQ((*plain)->RunID, "s1");
  EXPECT_EQ((*plain)->TaskName, "s1");
  auto memory_text = convertReversedScopeMapping(core::Value("s2"), "memory");
  EXPECT_EQ((*memory_text)->RunID, "s2");
  auto other_json = convertReversedScopeMapping(core::Value("[1]"), "gridStore");
  EXPECT_EQ((*other_json)->RunID, "");
  EXPECT_EQ((*other_json)->TaskName, "");
  auto partial = convertReversedScopeMapping(core::Value(R"({"TaskName":"T"})"), "gridStore");
  EXPECT_EQ((*partial)->RunID, "");
  EXPECT_EQ((*partial)->TaskName, "T");
}

TEST(StatusJson, EveryFieldIsWrittenEmptyContainersAsNull) {
  EXPECT_EQ(*EncodeParallelStatus({}),
            R"({"Count":0,"ReturnedCount":0,"Complete":false,"BranchStatuses":null,"BranchErrorStatuses":null,)"
            R"("ExecStateID":"","ReentrantCount":0})");
  MapReduceStatus map;
  map.Count = 1;
  map.ProcessorStatuses = {{10, nullptr}, {2, ObjectIO(R"({"k":"<&>"})")}};
  map.ProcessorErrorStatuses = {{3, UnitError{"E", ""}}};
  EXPECT_EQ(*EncodeMapReduceStatus(map),
            R"({"Count":1,"ReturnedCount":0,"Complete":false,"ProcessorStatuses":{"2":{"k":"<&>"},"10":null},)"
            R"("ProcessorErrorStatuses":[{"Index":3,"UnitError":{"Code":"E"}}],"ExecStateID":"","ReentrantCount":0,)"
            R"("ActiveCount":0,"PickUpIndex":0})");
}

TEST(StatusJson, CompleteMeansEveryOutputPresent) {
  ParallelStatus status;
  status.Count = 2;
  status.ReturnedCount = 2;  // counters play no part
  status.BranchStatuses = {{"A", ObjectIO("{}")}, {"B", nullptr}};
  EXPECT_FALSE(CalculateComplete(status));
  status.BranchStatuses["B"] = ObjectIO("{}");
  EXPECT_TRUE(CalculateComplete(status));
  status.Count = 3;
  EXPECT_FALSE(CalculateComplete(status));
  EXPECT_TRUE(CalculateComplete(MapReduceStatus{}));
}

}  // namespace
}  // namespace wyvo::model
