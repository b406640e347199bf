// libFuzzer target over the execution engine: a host that misbehaves in
// every way the input can choose. One small flow (Pass, Choice, Wait, Task
// with Retry and Catch, Succeed, Fail, and a loop) runs on the memory
// backend; step by step the input picks which pending event to deliver and
// how to spoil it: delivered twice, another kind, another task's name or a
// made-up one, Current or Scope keys dropped or replaced by odd values, old
// events replayed, events lost. Task requests are answered with outputs of
// any shape or with failures. Every event must end in events or a
// FlowError, never a crash, a hang or unbounded memory, and releasing the
// execution must leave nothing of it behind.
//
// Input layout: the execution's input, then one record per step: which
// pending event (0xff: replay a kept copy), the answer when it is a Task
// request, then up to four bytes with the high bit set: 0xff loses the
// event, 0xfe delivers it twice, 0xfd keeps a copy for replays, 0xfc
// delivers it twice sharing its maps, any other spoils it. Running out of bytes ends the execution.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "execution_context.h"
#include <wyvo/core/json.h>
#include <wyvo/core/logger.h>
#include <wyvo/io/io.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/event.h>
#include <wyvo/engine/workflow_entry.h>
#include <wyvo/model/canvas/workflow.h>
#include <wyvo/store/memory_cache.h>

namespace {

using namespace wyvo;
using model::Event;

constexpr int kMaxSteps = 200;
constexpr size_t kMaxPending = 32;
constexpr size_t kMaxHistory = 16;
constexpr int kMaxMutations = 4;

// P shapes the input, C routes on it (a timed wait, a wait until a time
// the input names, the task, or failure), T calls the service with retries
// and a catch, D routes on its result and may loop back to P.
constexpr const char* kFlow = R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[
 {"Name":"P","Type":"Pass","Next":"C","InputConstructor":{"n.$":"$Input.n","when.$":"$Input.when","tag":"x"},
  "OutputConstructor":{"n.$":"$Input.n","i.$":"$Input.n + 1","when.$":"$Input.when"}},
 {"Name":"C","Type":"Choice","Branches":[{"Condition":"$Input.n > 3","Next":"W"},
  {"Condition":"$Input.n < 0","Next":"F"},{"Condition":"$Input.n == 2","Next":"U"}],"Default":"T"},
 {"Name":"W","Type":"Wait","Seconds":5,"Next":"T"},
 {"Name":"U","Type":"Wait","UntilDateTime":"$Input.when","Next":"T"},
 {"Name":"T","Type":"Task","Action":"svc:Do","TaskMode":"RequestComplete","Parameters":{"v.$":"$Input.n"},
  "OutputConstructor":{"r.$":"$Output.r","n.$":"$Input.n"},"Next":"D",
  "Retry":[{"Errors":["Boom"],"MaxAttempts":2,"IntervalSeconds":1,"BackoffRate":2}],
  "Catch":[{"Errors":["Wyvo.ALL"],"Next":"H","OutputConstructor":{"code.$":"$Context.Current.Error.Code"}}]},
 {"Name":"D","Type":"Choice","Branches":[{"Condition":"$Input.r > 1","Next":"S"},
  {"Condition":"$Input.r == 0","Next":"P"}],"Default":"F"},
 {"Name":"H","Type":"Pass","OutputConstructor":{"handled":true,"code.$":"$Input.code"},"End":true},
 {"Name":"S","Type":"Succeed"},
 {"Name":"F","Type":"Fail","Code":"Low","Detail":"too low"}]})";

constexpr std::string_view kNames[] = {"f", "P", "C", "W", "U", "T", "D", "H", "S", "F", "", "Nope"};
constexpr std::string_view kTypes[] = {"Workflow", "Pass", "Choice", "Wait", "Task", "Succeed", "Fail", "Map", ""};
constexpr std::string_view kKinds[] = {model::EnterEvent, model::ExecEvent, model::ExitEvent, model::ErrorEvent,
                                       "PauseEvent"};
constexpr std::string_view kCurrentKeys[] = {"Input", "Output", "Error", "RetryCount", "Parameters", "Name",
                                             "ExecStateID", "Action"};
constexpr std::string_view kScopeKeys[] = {"Name", "RunId", "Input"};
constexpr const char* kInputs[] = {R"({"n":1})",
                                   R"({"n":5})",
                                   R"({"n":-1})",
                                   R"({"n":2,"when":"2023-11-14T22:13:25Z"})",
                                   R"({"n":2,"when":"9999-12-31T23:59:59Z"})",
                                   R"({"n":2,"when":"not a time"})",
                                   R"({"n":2,"when":7})",
                                   R"({"n":"s"})",
                                   "{}",
                                   "[1,2]",
                                   R"({"n":1e308})"};
constexpr const char* kOutputs[] = {R"({"r":2})", R"({"r":0})", R"({"r":1})", "{}", "[]", R"([{"r":2}])",
                                    R"({"r":"2"})", R"({"r":null})"};
constexpr const char* kCodes[] = {"Boom", "Other", "Wyvo.ALL", "Wyvo.Timeout", ""};

template <typename T, size_t N>
const T& Pick(const T (&table)[N], uint8_t byte) {
  return table[byte % N];
}

// The fuzz input, read a byte at a time; zero once it is used up.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool Empty() const { return at_ >= size_; }
  uint8_t Next() { return Empty() ? 0 : data_[at_++]; }
  // A short text: a length byte, then that many bytes (at most 16).
  std::string Text() {
    const size_t length = std::min<size_t>(Next() % 17, size_ - std::min(at_, size_));
    std::string text(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return text;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class VirtualClock final : public core::Clock {
 public:
  [[nodiscard]] std::chrono::system_clock::time_point Now() const override { return now; }
  std::chrono::system_clock::time_point now;
};

// Formats nothing but still makes the engine build every log line.
class SilentLogger final : public core::Logger {
 public:
  void Log(core::LogLevel, std::string_view, const core::LogFields&) override {}
};

std::shared_ptr<io::IO> ParsedIO(const char* json) {
  auto io = io::NewIOFromString(json);
  if (!io) std::abort();
  return *io;
}

core::Value OddValue(Bytes& in) {
  switch (in.Next() % 14) {
    case 0: return core::Value();
    case 1: return core::Value(in.Text());
    case 2: return core::Value(int64_t{static_cast<int8_t>(in.Next())});
    case 3: return core::Value(2.5);
    case 4: return core::Value(true);
    case 5: return core::Value(core::List{core::Value(1), core::Value("a")});
    case 6: return core::Value(core::Object{});
    case 7: return io::IOValue(ParsedIO(Pick(kOutputs, in.Next())));
    case 8: return io::IOValue(ParsedIO("[[1],[2,3]]"));
    case 9: return io::IOValue(std::make_shared<io::IO>());
    case 10: return model::MakeUnitError({in.Text(), in.Text()});
    case 11: return model::MakeRetryCountTable({{in.Text(), {{"Boom", int64_t{in.Next()}}}}});
    case 12: return evaluator::MakeTaskName(std::string(Pick(kNames, in.Next())));
    default: return core::Value(core::List{io::IOValue(ParsedIO("[1]")), io::IOValue(ParsedIO("{}"))});
  }
}

core::Value& MapOf(core::Value& map) {
  if (!map.IsObject()) map = core::Value::NewObject();
  return map;
}

// Spoils an event in one of the ways a faulty host or queue could.
void Mutate(Event& event, uint8_t how, Bytes& in, const std::deque<Event>& history) {
  switch (how % 11) {
    case 0: event.Type = model::EventType(Pick(kKinds, in.Next())); break;
    case 1: event.TaskName = model::TaskName(Pick(kNames, in.Next())); break;
    case 2: event.TaskName = in.Text(); break;
    case 3: event.TaskType = model::TaskType(Pick(kTypes, in.Next())); break;
    case 4:
      event.TaskRunID = history.empty() ? in.Text() : history[in.Next() % history.size()].TaskRunID;
      break;
    case 5: MapOf(event.Context.Current).GetObject().Erase(Pick(kCurrentKeys, in.Next())); break;
    case 6: MapOf(event.Context.Scope).GetObject().Erase(Pick(kScopeKeys, in.Next())); break;
    case 7: {
      const std::string key(Pick(kCurrentKeys, in.Next()));
      MapOf(event.Context.Current).GetObject().Set(key, OddValue(in));
      break;
    }
    case 8: {
      const std::string key(Pick(kScopeKeys, in.Next()));
      MapOf(event.Context.Scope).GetObject().Set(key, OddValue(in));
      break;
    }
    case 9: event.Context.Current = in.Next() % 2 ? core::Value() : OddValue(in); break;
    default: event.DeliveryDateTime.reset(); break;
  }
}

bool IsRoot(const Event& e) { return e.TaskType == "Workflow"; }

// The host's side of a request the engine made: a Task's answer or a
// Wait's end. Anything else is delivered as it is.
void Answer(Event& event, Bytes& in, VirtualClock& clock) {
  if (event.DeliveryDateTime) clock.now = std::max(clock.now, *event.DeliveryDateTime);
  event.DeliveryDateTime.reset();
  if (event.Type != model::ExecEvent) return;
  if (event.TaskType == "Wait") {
    event.Type = model::EventType(model::ExitEvent);
  } else if (event.TaskType == "Task") {
    const uint8_t answer = in.Next();
    event = model::AnswerTask(std::move(event),
                              answer & 1 ? model::TaskOutcome(model::UnitError{std::string(Pick(kCodes, answer >> 1)),
                                                                               "failed"})
                                         : model::TaskOutcome(ParsedIO(Pick(kOutputs, answer >> 1))));
  }
}

// A copy with its own maps, as a queue that serialises events hands out.
Event Detached(const Event& event) {
  Event copy = event;
  copy.Context.Execution = event.Context.Execution.DeepCopy();
  copy.Context.Scope = event.Context.Scope.DeepCopy();
  copy.Context.Current = event.Context.Current.DeepCopy();
  return copy;
}

const model::Workflow& Flow() {
  static const std::shared_ptr<model::Workflow> flow = [] {
    auto doc = core::ParseJson(kFlow);
    if (!doc) std::abort();
    auto root = model::DecodeFlowRoot((*doc)->root());
    if (!root) std::abort();
    return *root;
  }();
  return *flow;
}

core::Value Execution() {
  static uint64_t next = 0;
  return tools::NewExecutionContext({.account_id = "acct",
                                     .flow_id = "flow",
                                     .execution_name = "run",
                                     .execution_id = "fuzz-" + std::to_string(++next),
                                     .map_reduce_concurrency_limit = 10})
      .Execution;
}

Event FirstEvent(const model::Workflow& root, core::Value execution, const char* input) {
  return model::StartEvent(root, std::move(execution), ParsedIO(input), root.Name() + " - root");
}

struct Run {
  std::deque<Event> pending;
  std::deque<Event> history;  // detached copies of fired events kept for replays
};

void Deliver(const model::Workflow& flow, Run& run, Event event, bool keep) {
  if (keep) {
    run.history.push_back(Detached(event));
    if (run.history.size() > kMaxHistory) run.history.pop_front();
  }
  auto next = Fire(flow, std::move(event));
  if (!next) return;
  for (Event& e : *next) {
    if (run.pending.size() < kMaxPending) run.pending.push_back(std::move(e));
  }
}

// One step: take an event (pending, or an old one replayed), answer it as
// a host would, spoil it as the input says, and fire it, maybe twice.
void Step(const model::Workflow& flow, Run& run, Bytes& in, VirtualClock& clock) {
  const uint8_t pick = in.Next();
  Event event;
  if (pick == 0xff && !run.history.empty()) {
    event = Detached(run.history[in.Next() % run.history.size()]);
  } else {
    const size_t index = pick % run.pending.size();
    event = std::move(run.pending[index]);
    run.pending.erase(run.pending.begin() + static_cast<std::ptrdiff_t>(index));
  }
  Answer(event, in, clock);
  bool twice = false, shared_twice = false, lost = false, keep = false, mutated = false;
  for (int i = 0; i < kMaxMutations; ++i) {
    const uint8_t how = in.Next();
    if (!(how & 0x80)) break;
    if ((how & 0x7f) == 0x7f) {
      lost = true;
    } else if ((how & 0x7f) == 0x7e) {
      twice = true;
    } else if ((how & 0x7f) == 0x7d) {
      keep = true;
    } else if ((how & 0x7f) == 0x7c) {
      shared_twice = true;
    } else {
      Mutate(event, how & 0x7f, in, run.history);
      mutated = true;
    }
  }
  // The end of the execution is the host's to see, not the engine's, unless
  // the input insists on sending it back.
  const bool ends = IsRoot(event) && (event.Type == model::ExitEvent || event.Type == model::ErrorEvent);
  if (lost || (ends && !mutated)) return;
  if (twice) Deliver(flow, run, Detached(event), false);
  // A plain copy shares the context's maps: what a host gets that fires the
  // same Event object twice.
  if (shared_twice) Deliver(flow, run, event, false);
  Deliver(flow, run, std::move(event), keep);
}

void Setup(std::shared_ptr<VirtualClock>& clock) {
  clock = std::make_shared<VirtualClock>();
  model::SetEngineClock(clock);
  core::SetTextLogger(std::make_shared<SilentLogger>());
  core::SetTraceLogger(std::make_shared<SilentLogger>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::shared_ptr<VirtualClock> clock;
  if (!clock) Setup(clock);
  clock->now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  model::SetLetterSource(model::SeededLetterSource(size));

  const model::Workflow& flow = Flow();
  Bytes in(data, size);
  const core::Value execution = Execution();
  Run run;
  run.pending.push_back(FirstEvent(flow, execution, Pick(kInputs, in.Next())));
  for (int step = 0; step < kMaxSteps && !in.Empty() && (!run.pending.empty() || !run.history.empty()); ++step) {
    if (run.pending.empty()) {
      run.pending.push_back(Detached(run.history[in.Next() % run.history.size()]));
    }
    Step(flow, run, in, *clock);
  }

  const evaluator::FlowContext ctx{execution, {}, {}};
  ReleaseCacheManually(flow, ctx);
  // Without a key (no event fired yet, so no flow name) there was no store.
  auto key = model::BuildCacheKey(ctx);
  if (key && store::FlowCachePoolInstance().Contains(*key)) std::abort();
  return 0;
}
