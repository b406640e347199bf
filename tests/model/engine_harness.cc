#include "engine_harness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <iostream>
#include <random>

#include <wyvo/engine/event_codec.h>
#include <wyvo/store/names.h>

namespace wyvo::model::testing {
namespace keys = evaluator;

Harness::Harness() {
  SetEngineClock(clock);
  SetLetterSource(SeededLetterSource(7));
}

Harness::~Harness() {
  SetEngineClock(nullptr);
  SetLetterSource(nullptr);
}

std::shared_ptr<Workflow> Harness::Flow(const std::string& json) {
  auto doc = core::ParseJson(json);
  EXPECT_TRUE(doc) << json;
  if (!doc) return nullptr;
  auto root = DecodeFlowRoot((*doc)->root());
  EXPECT_TRUE(root) << root.error().message();
  return root ? *root : nullptr;
}

core::Value Harness::Execution() {
  // Unique across the test processes that share one database.
  static std::atomic<int> next{0};
  static const std::string process =
      std::to_string(getpid()) + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  return Execution("exec-" + process + "-" + std::to_string(++next));
}

core::Value Harness::Execution(const std::string& id) {
  core::Object execution;
  execution.Set("AccountId", "acct");
  execution.Set("Name", "run");
  execution.Set("FlowId", "flow");
  execution.Set("Id", id);
  execution.Set("MapReduceConcurrencyLimit", core::Value(int64_t{10}));
  execution.Set("CacheBackend", store::MakeCacheBackend(store::MemoryBackend));
  return core::Value(std::move(execution));
}

Event Harness::FirstEvent(const Workflow& root, const std::string& input_json, core::Value execution) {
  auto input = io::NewIOFromString(input_json);
  EXPECT_TRUE(input) << input_json;
  return StartEvent(root, std::move(execution), input ? *input : nullptr, root.Name() + " - root");
}

std::string IOJson(const core::Value& map, std::string_view key) {
  const core::Value* value = map.IsObject() ? map.GetObject().Find(key) : nullptr;
  auto held = value ? io::AsIO(*value) : nullptr;
  return held ? held->JsonText() : "<none>";
}

namespace {

bool IsRoot(const Event& e) { return e.TaskType == "Workflow" || e.TaskType == "StateMachine"; }

// The host's answer to a Task request, as the event to fire back.
Event Answered(Event request, const Service& service) {
  Answer answer = service(request);
  if (answer.failure) return AnswerTask(std::move(request), *answer.failure);
  auto output = io::NewIOFromString(answer.output_json.value_or("{}"));
  EXPECT_TRUE(output);
  return AnswerTask(std::move(request), output ? *output : nullptr);
}

}  // namespace

Outcome Harness::Run(const Workflow& root, const std::string& input_json, const Service& service,
                     core::Value execution) {
  Outcome outcome = RunToEnd(root, input_json, service, execution);
  ReleaseCacheManually(root, evaluator::FlowContext{execution, {}, {}});
  return outcome;
}

Outcome Harness::RunToEnd(const Workflow& root, const std::string& input_json, const Service& service,
                          core::Value execution) {
  Outcome outcome;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> chance(0, 1);
  struct Queued {
    Event event;
    bool repeat = false;  // a second delivery of an event already fired
  };
  std::deque<Queued> queue;
  queue.push_back({FirstEvent(root, input_json, std::move(execution))});
  for (int fired = 0; !queue.empty() && fired < 10000; ++fired) {
    Queued item = std::move(queue.front());
    queue.pop_front();
    Event event = std::move(item.event);
    if (event.DeliveryDateTime && *event.DeliveryDateTime > clock->now) {
      outcome.waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(*event.DeliveryDateTime - clock->now).count());
      clock->now = *event.DeliveryDateTime;
    }
    if (event.Type == ExecEvent && (event.TaskType == "Task" || event.TaskType == "Wait")) {
      outcome.trail.push_back(event.TaskName + ":request");
      if (event.TaskType == "Task") {
        ++outcome.calls;
        queue.push_back({Answered(std::move(event), service)});
      } else {
        event.Type = EventType(ExitEvent);
        event.DeliveryDateTime.reset();
        queue.push_back({std::move(event)});
      }
      continue;
    }
    if (IsRoot(event) && (event.Type == ExitEvent || event.Type == ErrorEvent)) {
      ++outcome.ends;
      if (event.Type == ExitEvent) {
        outcome.output = IOJson(event.Context.Current, keys::CtxCurrentKey_Output);
      } else {
        const core::Value* error = event.Context.Current.GetObject().Find("Error");
        if (const UnitError* failure = error ? AsUnitError(*error) : nullptr) outcome.failed = *failure;
      }
      if (redeliver == 0) return outcome;
      continue;
    }
    outcome.trail.push_back(event.TaskName + ":" + event.Type);
    if (round_trip) {
      auto text = EncodeEvent(event);
      EXPECT_TRUE(text) << text.error().message();
      auto decoded = DecodeEvent(*text);
      EXPECT_TRUE(decoded) << decoded.error().message() << "\n" << *text;
      if (!decoded) return outcome;
      event = std::move(*decoded);
    }
    if (!item.repeat && redeliver > 0 && chance(random) < redeliver) {
      const size_t at = std::uniform_int_distribution<size_t>(0, queue.size())(random);
      queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(at), Queued{event, true});
    }
    auto next = Fire(root, std::move(event));
    if (!next && item.repeat) {
      ++outcome.rejected;
      continue;
    }
    if (!next) {
      outcome.error = next.error();
      return outcome;
    }
    for (Event& e : *next) queue.push_back({std::move(e)});
  }
  return outcome;
}

}  // namespace wyvo::model::testing
