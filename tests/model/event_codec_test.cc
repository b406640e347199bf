#include <gtest/gtest.h>

#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/event_codec.h>
#include <wyvo/engine/fan_out.h>
#include <wyvo/store/names.h>

#include "engine_harness.h"

namespace wyvo::model::testing {
namespace {

TEST(EventCodec, EveryValueKindComesBackAsItself) {
  Event e;
  e.TaskRunID = "T - abcde";
  e.TaskName = "T";
  e.TaskType = "Task";
  e.Type = EventType(ErrorEvent);
  e.DeliveryDateTime = TimePoint(std::chrono::milliseconds(1700000000123));
  auto gate = featuregate::DefaultFeatureGate();
  gate->Find(featuregate::DowngradeIOSizeCheck)->SetState(true);
  gate->FinallyInitFunc();
  core::Object execution;
  execution.Set("FlowName", evaluator::MakeTaskName("f"));
  execution.Set("MaxIOSizeInBytes", core::Value(1024.0));
  execution.Set("MapReduceConcurrencyLimit", core::Value(int64_t{10}));
  execution.Set("CacheBackend", store::MakeCacheBackend("memory"));
  execution.Set("FeatureGate", core::Value(std::static_pointer_cast<core::Extension>(gate)));
  core::Object tricky;
  tricky.Set("$wyvo", "not a tag");
  tricky.Set("n", core::Value(int64_t{2}));
  core::Object current;
  current.Set("Input", io::IOValue(*io::NewIOFromString(R"({"a":[1,2.5,"x"],"b":{"c":null}})")));
  current.Set("Output", io::IOValue(std::make_shared<io::IO>(std::make_shared<io::JSONObjectIO>())));
  current.Set("Error", MakeUnitError(UnitError{"Boom", "it \"broke\""}));
  current.Set("RetryCount", RetryCountTable().With("T - abcde", {{"Boom", 2}}));
  current.Set("MapProcessorIndex", MakeRunIndexTable({{"M - MapProcessor - xyzab", 7}}));
  current.Set("Plain", core::Value(std::move(tricky)));
  current.Set("Whole", core::Value(3.0));
  e.Context = evaluator::FlowContext{core::Value(std::move(execution)), core::Value(), core::Value(std::move(current))};

  auto text = EncodeEvent(e);
  ASSERT_TRUE(text) << text.error().message();
  auto back = DecodeEvent(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->TaskRunID, e.TaskRunID);
  EXPECT_EQ(back->Type, e.Type);
  EXPECT_EQ(back->DeliveryDateTime, e.DeliveryDateTime);
  EXPECT_TRUE(back->Context.Scope.IsNull());
  const core::Object& ex = back->Context.Execution.GetObject();
  EXPECT_TRUE(ex.Find("MaxIOSizeInBytes")->IsDouble());
  EXPECT_TRUE(ex.Find("MapReduceConcurrencyLimit")->IsInt());
  EXPECT_EQ(*evaluator::AsTaskName(*ex.Find("FlowName")), "f");
  EXPECT_EQ(*store::AsCacheBackend(*ex.Find("CacheBackend")), "memory");
  auto gate_back = featuregate::AsFeatureGate(*ex.Find("FeatureGate"));
  ASSERT_NE(gate_back, nullptr);
  EXPECT_TRUE(gate_back->Enabled(featuregate::DowngradeIOSizeCheck));
  EXPECT_FALSE(gate_back->Enabled(featuregate::DowngradeTraceLogWrite));
  // Everything else compares equal value by value.
  EXPECT_EQ(back->Context.Current, e.Context.Current) << *text;
  EXPECT_EQ(*EncodeEvent(*back), *text);
}

TEST(EventCodec, RefusesWhatIsNotAnEvent) {
  for (const char* bad : {"[]", R"({"TaskName":"T"})", R"({"TaskRunID":"r","TaskName":"T","TaskType":"Task","Type":"ExitEvent","Context":{"Current":{"x":{"$wyvo":"nope","v":1}}}})",
                          R"({"TaskRunID":"r","TaskName":"T","TaskType":"Task","Type":"ExitEvent","Context":{"Current":{"x":{"$wyvo":"io","v":3}}}})"}) {
    EXPECT_FALSE(DecodeEvent(bad)) << bad;
  }
}

// Numbers are checked against their target's range before they are
// converted: a date past the clock's end or a count beyond 64 bits is an
// error, not an overflow.
TEST(EventCodec, RefusesNumbersOutOfRange) {
  const std::string head = R"({"TaskRunID":"r","TaskName":"T","TaskType":"Task","Type":"ExitEvent",)";
  struct Case {
    std::string tail;
    const char* message;
  };
  const Case cases[] = {
      {R"("DeliveryDateTime":9300000000000})", "[DecodeEvent] \"DeliveryDateTime\" is outside the clock's range"},
      {R"("DeliveryDateTime":-9300000000000})", "[DecodeEvent] \"DeliveryDateTime\" is outside the clock's range"},
      {R"("DeliveryDateTime":92233720368547758070})", "[DecodeEvent] \"DeliveryDateTime\" is not milliseconds"},
      {R"("Context":{"Current":{"RetryCount":{"$wyvo":"retryCount","v":{"r":{"E":1e30}}}}}})",
       "[DecodeEvent] a count is not a 64-bit integer"},
      {R"("Context":{"Current":{"RetryCount":{"$wyvo":"retryCount","v":{"r":{"E":9223372036854775808}}}}}})",
       "[DecodeEvent] a count is not a 64-bit integer"},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeEvent(head + c.tail);
    ASSERT_FALSE(decoded) << c.tail;
    EXPECT_EQ(decoded.error().message(), c.message) << c.tail;
  }
  auto edge = DecodeEvent(head + R"("DeliveryDateTime":9200000000000})");
  ASSERT_TRUE(edge) << edge.error().message();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(edge->DeliveryDateTime->time_since_epoch()).count(),
            9200000000000);
}

// Whole executions whose every event crosses its JSON form behave as
// executions in one process.
TEST(EventCodec, ExecutionsThroughJsonEndAlike) {
  const char* flow = R"({"Name":"f","Type":"Workflow","StartAt":"T","States":[
   {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete","Next":"M",
    "Retry":[{"Errors":["Boom"],"MaxAttempts":1,"IntervalSeconds":2,"BackoffRate":1.5}]},
   {"Name":"M","Type":"Map","ItemsPath":"$Input.list","ItemKey":"v","MapConfig":{"MaxConcurrency":2},
    "Processor":{"StartAt":"P","States":[{"Name":"P","Type":"Parallel","Branches":[
      {"StartAt":"X","States":[{"Name":"X","Type":"Pass","OutputConstructor":{"x.$":"$Input.v * 2"},"End":true}]},
      {"StartAt":"Y","States":[{"Name":"Y","Type":"Pass","End":true}]}],"End":true}]},"End":true}]})";
  int calls = 0;
  auto service = [&](const Event&) {
    return ++calls == 1 ? Answer{std::nullopt, UnitError{"Boom", "once"}} : Answer{R"({"list":[1,2,3]})", std::nullopt};
  };
  Harness direct;
  auto expected = direct.Run(*Harness::Flow(flow), "{}", service);
  ASSERT_TRUE(expected.output) << (expected.error ? expected.error->ToString() : "");
  calls = 0;
  Harness crossing;
  crossing.round_trip = true;
  auto outcome = crossing.Run(*Harness::Flow(flow), "{}", service);
  ASSERT_FALSE(outcome.error) << outcome.error->ToString();
  EXPECT_EQ(outcome.output, expected.output);
  EXPECT_EQ(outcome.waits, expected.waits);
}

}  // namespace
}  // namespace wyvo::model::testing
