// Events delivered the way real queues deliver them: at least once, late,
// out of order. Every step still takes effect once: a repeated delivery is
// refused and changes nothing, whenever it comes.
#include <gtest/gtest.h>

#include <wyvo/core/json.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/fan_out.h>
#include <wyvo/store/memory_cache.h>

#include "engine_harness.h"

namespace wyvo::model::testing {
namespace {

// The input's "n" plus one, as the service's output; fails every third call
// with "Flaky" so that retries happen.
Service Counting(int& calls) {
  return [&calls](const Event& request) {
    ++calls;
    if (calls % 3 == 0) return Answer{std::nullopt, UnitError{"Flaky", "try again"}};
    auto input = io::AsIO(*request.Context.Current.GetObject().Find("Input"));
    const core::Value* n = input->Value().IsObject() ? input->Value().GetObject().Find("n") : nullptr;
    const int64_t next = n != nullptr && n->IsDouble() ? static_cast<int64_t>(n->GetDouble()) + 1 : 1;
    return Answer{R"({"n":)" + std::to_string(next) + "}", std::nullopt};
  };
}

constexpr const char* kRetry = R"("Retry":[{"Errors":["Flaky"],"MaxAttempts":3,"IntervalSeconds":1,"BackoffRate":1}],)";

std::string TaskNamed(const std::string& name, const std::string& next) {
  return R"({"Name":")" + name + R"(","Type":"Task","Action":"a","TaskMode":"RequestComplete",)" + kRetry + next + "}";
}

struct FlowCase {
  const char* name;
  std::string flow;
};

std::vector<FlowCase> Flows() {
  return {
      {"sequence with an output constructor, a Wait and a Fail",
       R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[
         {"Name":"P","Type":"Pass","Next":"W","InputConstructor":{"n.$":"$Input.n"}},
         {"Name":"W","Type":"Wait","Seconds":2,"Next":"T"},
         {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete",)" + std::string(kRetry) +
           R"("OutputConstructor":{"n.$":"$Output.n + 10"},"Next":"C"},
         {"Name":"C","Type":"Choice","Branches":[{"Condition":"$Input.n > 100","Next":"S"}],"Default":"F"},
         {"Name":"S","Type":"Succeed"},
         {"Name":"F","Type":"Fail","Code":"Low","Detail":"too low"}]})"},
      {"retry, then catch",
       R"({"Name":"f","Type":"Workflow","StartAt":"T","States":[
         {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete",
          "Retry":[{"Errors":["Flaky"],"MaxAttempts":0,"IntervalSeconds":1,"BackoffRate":1}],
          "Catch":[{"Errors":["Wyvo.ALL"],"Next":"H","OutputConstructor":{"code.$":"$Context.Current.Error.Code"}}],
          "Next":"T2"},
         )" + TaskNamed("T2", R"("Next":"T3")") + "," + TaskNamed("T3", R"("End":true)") + R"(,
         {"Name":"H","Type":"Pass","End":true}]})"},
      {"a Choice loop through a retried Task",
       R"({"Name":"f","Type":"Workflow","StartAt":"T","States":[)" + TaskNamed("T", R"("Next":"C")") + R"(,
         {"Name":"C","Type":"Choice","Branches":[{"Condition":"$Input.n < 6","Next":"T"}],"Default":"S"},
         {"Name":"S","Type":"Succeed"}]})"},
      {"Parallel of three branches",
       R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[{"Name":"P","Type":"Parallel","End":true,"Branches":[
         {"StartAt":"A","States":[)" + TaskNamed("A", R"("Next":"A2")") + "," + TaskNamed("A2", R"("End":true)") + R"(]},
         {"StartAt":"B","States":[)" + TaskNamed("B", R"("End":true)") + R"(]},
         {"StartAt":"D","States":[{"Name":"D","Type":"Pass","End":true}]}]}]})"},
      {"Map of seven items, two at a time, each running a Parallel",
       R"({"Name":"f","Type":"Workflow","StartAt":"M","States":[{"Name":"M","Type":"Map","End":true,
         "MapConfig":{"MaxConcurrency":2},"Processor":{"StartAt":"Q","States":[
           {"Name":"Q","Type":"Parallel","End":true,"Branches":[
             {"StartAt":"X","States":[)" + TaskNamed("X", R"("End":true)") + R"(]},
             {"StartAt":"Y","States":[{"Name":"Y","Type":"Pass","End":true}]}]}]}}]})"},
  };
}

TEST(Delivery, RepeatedAndLateDeliveriesChangeNothing) {
  const std::string input = R"([{"n":1},{"n":2},{"n":3},{"n":4},{"n":5},{"n":6},{"n":7}])";
  for (const FlowCase& c : Flows()) {
    SCOPED_TRACE(c.name);
    auto flow = Harness::Flow(c.flow);
    ASSERT_TRUE(flow);
    const std::string in = std::string(c.name).starts_with("Map") ? input : R"({"n":1})";
    int base_calls = 0;
    Harness once;
    const Outcome expected = once.Run(*flow, in, Counting(base_calls));
    ASSERT_FALSE(expected.error) << expected.error->ToString();
    ASSERT_EQ(expected.ends, 1);
    for (double p : {0.3, 1.0}) {
      for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("P " + std::to_string(p) + " seed " + std::to_string(seed));
        int calls = 0;
        Harness h;
        h.redeliver = p;
        h.seed = seed;
        h.round_trip = seed % 2 == 0;
        const Outcome got = h.Run(*flow, in, Counting(calls));
        ASSERT_FALSE(got.error) << got.error->ToString();
        EXPECT_EQ(got.output, expected.output);
        EXPECT_EQ(got.failed.has_value(), expected.failed.has_value());
        EXPECT_EQ(got.ends, 1);
        EXPECT_EQ(calls, base_calls);
        if (p == 1.0) {
          EXPECT_GT(got.rejected, 0);
        }
      }
    }
  }
}

// Fires events in order up to the first request of `task`; the events fired
// are kept in `fired`.
std::vector<Event> UpToRequest(const Workflow& flow, const Event& first, const std::string& task,
                               std::vector<Event>& fired) {
  std::vector<Event> pending{first};
  while (!pending.empty()) {
    Event e = pending.front();
    pending.erase(pending.begin());
    if (e.Type == ExecEvent && e.TaskName == task) return {e};
    fired.push_back(e);
    auto next = Fire(flow, e);
    EXPECT_TRUE(next) << next.error().ToString();
    if (!next) return {};
    pending.insert(pending.end(), next->begin(), next->end());
  }
  return {};
}

std::string ContextJson(const Event& e) {
  core::Object all;
  all.Set("E", e.Context.Execution);
  all.Set("S", e.Context.Scope);
  all.Set("C", e.Context.Current);
  auto text = core::ToJson(core::Value(std::move(all)));
  return text ? *text : "<unencodable>";
}

TEST(Delivery, FireLeavesItsEventAsItWas) {
  Harness h;
  auto flow = Harness::Flow(R"({"Name":"f","Type":"Workflow","StartAt":"T","States":[
    {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete",
     "OutputConstructor":{"n.$":"$Output.n + 1"},"End":true}]})");
  std::vector<Event> fired;
  auto request = UpToRequest(*flow, Harness::FirstEvent(*flow, "{}"), "T", fired);
  ASSERT_EQ(request.size(), 1u);
  for (const Event& e : fired) {
    Event kept = e;
    const std::string before = ContextJson(kept);
    (void)Fire(*flow, e);
    EXPECT_EQ(ContextJson(kept), before) << e.TaskName << " " << e.Type;
  }
  Event exit = request[0];
  exit.Type = EventType(ExitEvent);
  exit.Context.Current.GetObject().Set("Output", io::IOValue(*io::NewIOFromString(R"({"n":1})")));
  const Event kept = exit;
  auto done = Fire(*flow, exit);
  ASSERT_TRUE(done) << done.error().ToString();
  ASSERT_EQ(done->size(), 1u);
  EXPECT_EQ(IOJson((*done)[0].Context.Current, "Output"), R"({"n":2})");
  EXPECT_EQ(IOJson(kept.Context.Current, "Output"), R"({"n":1})") << "the kept copy saw the output constructor";
}

TEST(Delivery, RefusedEventsLeaveTheExecutionAndThePoolAlone) {
  Harness h;
  auto flow = Harness::Flow(R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[
    {"Name":"P","Type":"Pass","Next":"T"},
    {"Name":"T","Type":"Task","Action":"a","TaskMode":"RequestComplete","End":true}]})");
  core::Value execution = Harness::Execution();
  execution.GetObject().Set("FlowName", evaluator::MakeTaskName("f"));
  auto built = BuildCacheKey(evaluator::FlowContext{execution, {}, {}});
  ASSERT_TRUE(built) << built.error().message();
  const std::string key = *built;
  const Event first = Harness::FirstEvent(*flow, "{}", execution);
  std::vector<Event> fired;
  auto request = UpToRequest(*flow, first, "T", fired);
  ASSERT_EQ(request.size(), 1u);

  // Malformed: an input that is no IO value. Refused; the run goes on.
  Event malformed = request[0];
  malformed.Context = evaluator::CopyContext(request[0].Context);
  malformed.Type = EventType(ExitEvent);
  malformed.Context.Current.GetObject().Set("Input", core::Value("not an object"));
  ASSERT_FALSE(Fire(*flow, malformed));
  // Repeats of every step so far, the root's first event included.
  for (const Event& e : fired) {
    auto again = Fire(*flow, e);
    ASSERT_FALSE(again) << e.TaskName << " " << e.Type;
    EXPECT_TRUE(IsRejection(again.error())) << again.error().ToString();
  }
  EXPECT_TRUE(store::FlowCachePoolInstance().Contains(key));

  Event exit = request[0];
  exit.Type = EventType(ExitEvent);
  auto done = Fire(*flow, exit);
  ASSERT_TRUE(done) << done.error().ToString();
  ASSERT_EQ(done->size(), 1u);
  EXPECT_EQ((*done)[0].TaskType, "Workflow");
  EXPECT_FALSE(store::FlowCachePoolInstance().Contains(key));

  // After the end: late copies of any event, the first one included, are
  // refused, run nothing and leave no store behind.
  fired.push_back(exit);
  for (const Event& e : fired) {
    auto late = Fire(*flow, e);
    ASSERT_FALSE(late) << e.TaskName << " " << e.Type;
    EXPECT_EQ(late.error().Code, CacheIOError);
    EXPECT_FALSE(store::FlowCachePoolInstance().Contains(key)) << e.TaskName << " " << e.Type;
  }
}

// A source whose letters are always the same: every drawn identity of one
// name is the same.
class SameLetters final : public LetterSource {
 public:
  std::string Letters(size_t count) override { return std::string(count, 'q'); }
};

TEST(Delivery, FanOutRunsNeverShareAnIdentity) {
  Harness h;
  SetLetterSource(std::make_shared<SameLetters>());
  auto flow = Harness::Flow(Flows()[4].flow);
  int calls = 0;
  auto outcome = h.Run(*flow, R"([{"n":1},{"n":2},{"n":3}])", Counting(calls));
  ASSERT_FALSE(outcome.error) << outcome.error->ToString();
  EXPECT_EQ(outcome.ends, 1);
  ASSERT_TRUE(outcome.output);
  EXPECT_NE(outcome.output->find(R"("Items":[)"), std::string::npos) << *outcome.output;
}

// A repeated exit of a branch reaching the Parallel must neither join early
// nor stall the join; a repeated fan-out step starts nothing.
TEST(Delivery, ParallelJoinsOnceBySlot) {
  Harness h;
  auto flow = Harness::Flow(R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[{"Name":"P","Type":"Parallel",
    "End":true,"Branches":[{"StartAt":"A","States":[{"Name":"A","Type":"Pass","End":true}]},
                           {"StartAt":"B","States":[{"Name":"B","Type":"Pass","End":true}]}]}]})");
  struct Pending {
    Event event;
    bool copy = false;
  };
  std::vector<Pending> pending{{Harness::FirstEvent(*flow, "{}")}};
  std::optional<Event> fan_out;
  int to_parallel = 0, joins = 0;
  while (!pending.empty()) {
    Pending p = pending.front();
    pending.erase(pending.begin());
    if (p.event.TaskType == "Workflow" && p.event.Type == ExitEvent) {
      ++joins;
      continue;
    }
    if (p.event.TaskName == "P" && p.event.Type == ExecEvent) fan_out = p.event;
    auto next = Fire(*flow, p.event);
    if (p.copy) {
      // Refused, or taken as nothing to do: never a step.
      EXPECT_TRUE(next ? next->empty() : IsRejection(next.error()) || next.error().Code == CacheIOError);
      continue;
    }
    ASSERT_TRUE(next) << next.error().ToString();
    for (Event& n : *next) {
      pending.push_back({n});
      if (n.TaskName == "P" && n.Type == ExitEvent) {
        // Each branch's exit to the Parallel arrives three times.
        ++to_parallel;
        pending.push_back({n, true});
        pending.push_back({n, true});
      }
    }
    if (fan_out && p.event.TaskName == "A") pending.push_back({*fan_out, true});
  }
  EXPECT_EQ(to_parallel, 2);
  EXPECT_EQ(joins, 1);
}

TEST(Delivery, ALoopKeepsItsContextSmall) {
  Harness h;
  auto flow = Harness::Flow(Flows()[2].flow);
  const core::Value execution = Harness::Execution();
  int calls = 0;
  Service service = Counting(calls);
  std::vector<Event> pending{Harness::FirstEvent(*flow, R"({"n":-40})", execution)};
  size_t most_counts = 0;
  while (!pending.empty()) {
    Event e = pending.front();
    pending.erase(pending.begin());
    const core::Value* held = e.Context.Current.GetObject().Find("RetryCount");
    if (const RetryCountTable* table = held ? AsRetryCountTable(*held) : nullptr) {
      most_counts = std::max(most_counts, table->runs().size());
    }
    if (e.TaskType == "Workflow" && e.Type == ExitEvent) break;
    if (e.Type == ExecEvent && e.TaskType == "Task") {
      Answer answer = service(e);
      if (answer.failure) {
        e.Type = EventType(ErrorEvent);
        e.Context.Current.GetObject().Set("Error", MakeUnitError(*answer.failure));
      } else {
        e.Type = EventType(ExitEvent);
        e.Context.Current.GetObject().Set("Output", io::IOValue(*io::NewIOFromString(*answer.output_json)));
      }
    }
    auto next = Fire(*flow, e);
    ASSERT_TRUE(next) << next.error().ToString();
    pending.insert(pending.end(), next->begin(), next->end());
  }
  EXPECT_GT(calls, 60);
  EXPECT_LE(most_counts, 1u) << "retry counts of finished runs were kept";
}

}  // namespace
}  // namespace wyvo::model::testing
