/*
 * Decides whether an event may be handled and supplies the values and identities that handling
 * relies on. EventGateKeep checks name, kind and context shape before AcceptOnce moves the run's
 * stored progress, and only then traces the event and writes its scope or input, so a refused
 * event leaves no record. RunAttempt sums a run's retries from the context; the stage number is
 * built on it, which separates a new attempt from a repeated delivery. The clock and letter source
 * are process-wide and replaceable at run time, while the acceptance flag belongs to the thread.
 */
#include <wyvo/engine/event.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <span>

#include <wyvo/core/json.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/handlers.h>
#include <wyvo/model/base/task.h>

namespace wyvo::model {
namespace {

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Five letters out of 52 give 380,204,032 possible endings.
constexpr size_t kRunIDLetters = 5;

std::string DrawLetters(std::mt19937_64& engine, size_t count) {
  // Both bounds of this distribution are inclusive, hence the minus one.
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out += kLetters[pick(engine)];
  return out;
}

// One generator per thread, each seeded from the random device.
class ThreadLetters final : public LetterSource {
 public:
  std::string Letters(size_t count) override {
    // The initializer runs on a thread's first call and not again, so later calls need neither a
    // lock nor a new seed.
    thread_local std::mt19937_64 engine{[] {
      std::random_device device;
      std::seed_seq seed{device(), device(), device(), device()};
      return std::mt19937_64(seed);
    }()};
    return DrawLetters(engine, count);
  }
};

// One generator shared by all callers behind a lock. The sequence of letters repeats for a seed,
// but with several threads the order of calls decides who gets which letters, so repeatable
// identities also need a repeatable call order.
class SeededLetters final : public LetterSource {
 public:
  explicit SeededLetters(uint64_t seed) : engine_(seed) {}
  std::string Letters(size_t count) override {
    std::lock_guard lock(mutex_);
    return DrawLetters(engine_, count);
  }

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// Readers load their own reference, so a clock replaced during a call lives until that call is
// done. A null slot means the system clock.
std::atomic<std::shared_ptr<const core::Clock>>& ClockSlot() {
  static std::atomic<std::shared_ptr<const core::Clock>> slot;
  return slot;
}

// Works like ClockSlot, but the source is not const because drawing letters changes its state.
std::atomic<std::shared_ptr<LetterSource>>& LetterSlot() {
  static std::atomic<std::shared_ptr<LetterSource>> slot;
  return slot;
}

LetterSource& DefaultLetters() {
  static ThreadLetters letters;
  return letters;
}

// Gives the code that IsRejection takes to mean the execution is unchanged, so call it only while
// the event has written nothing.
std::optional<FlowError> Reject(const Task& task, std::string_view expected, std::string inner) {
  FlowError error = Failure(EventGateKeeperRejectError, Fill("内部事件匹配处理失败，TaskName: %s", {task.Name()}),
                            std::move(inner));
  LogFailure("事件处理匹配失败", error,
             {{"class", core::Value(task.Type())}, {"method", core::Value("On" + std::string(expected))}});
  return error;
}

// Set by AcceptOnce and read through AcceptanceWatch. It tells nothing about work handed to
// another thread.
thread_local bool t_accepted = false;

// The stage an event stands for in its run's life: entered, then per
// attempt the own step and the end (exit or failure).
int64_t StageOf(const Event& event) {
  // Entering comes before any attempt, so retry counts play no part in its stage.
  if (event.Type == EnterEvent) return 0;
  const int64_t attempt = RunAttempt(event.Context, event.TaskRunID);
  // Keeps the sum below from overflowing. RunAttempt itself can return INT64_MAX, so the case can
  // be reached.
  if (attempt > (INT64_MAX - 2) / 3) return INT64_MAX;
  // Attempt 0 gives 1 for the own step and 2 for the end; attempt 1 gives 4 and 5. Exit and
  // failure share a number because either one is the end of that attempt.
  return 3 * attempt + (event.Type == ExecEvent ? 1 : 2);
}

// Enter and exec events are counted for every task. Exits and failures are counted too unless the
// task's handlers say they hear ends often; a task without handlers is counted.
bool CountedOnce(const Task& task, std::string_view kind) {
  if (kind != ExitEvent && kind != ErrorEvent) return true;
  const TaskHandlers* handlers = HandlersOf(task);
  return handlers == nullptr || !handlers->ends_heard_often;
}

// The reads a gate's writes depend on, done first: a context of the wrong
// shape is refused before the run has taken a step.
void CheckShape(const Task& task, const Event& event, std::string_view expected) {
  const TaskType type = task.Type();
  // These types have no scope record to check: the two roots are skipped by RecordScope as well,
  // and the rest keep no records at all.
  if (!KeepsRunRecords(type) || type == task_types::Workflow || type == task_types::StateMachine) return;
  // Entering needs what RecordScope will read, and executing needs what StoreInput will read.
  // Exits and failures write no record in the gate, so they pass unchecked.
  if (expected == EnterEvent) {
    (void)RequireTaskName(event.Context.Scope, evaluator::CtxScopeKey_ScopeName);
    const core::Value* scope_run = Lookup(event.Context.Scope, evaluator::CtxScopeKey_ScopeRunID);
    if (scope_run == nullptr || !scope_run->IsString()) {
      ThrowUnexpected("interface conversion: Scope \"RunId\" is " + (scope_run ? io::GetType(*scope_run) : "nil") +
                      ", not string");
    }
  } else if (expected == ExecEvent) {
    const core::Value* input = Lookup(event.Context.Current, evaluator::CtxCurrentKey_Input);
    if (input == nullptr || io::AsIO(*input) == nullptr) {
      ThrowUnexpected("interface conversion: Current \"Input\" is " + (input ? io::GetType(*input) : "nil") +
                      ", not *io.IO");
    }
  }
}

// Takes the running hash as an argument so that calls can be chained over several pieces. The
// bytes are read as unsigned char, since a signed one above 0x7f would be extended and change the
// hash.
uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Remembers which scope run encloses this run, keyed by the task's run identity, so SetRunID must
// have been called first. Roots have no enclosing scope to record. An empty result means success.
std::optional<FlowError> RecordScope(Task& task, const Event& event) {
  const TaskType type = task.Type();
  if (type == task_types::Workflow || type == task_types::StateMachine) return std::nullopt;
  if (!KeepsRunRecords(type)) return std::nullopt;
  const std::string scope_name = RequireTaskName(event.Context.Scope, evaluator::CtxScopeKey_ScopeName);
  const core::Value* scope_run = Lookup(event.Context.Scope, evaluator::CtxScopeKey_ScopeRunID);
  // GetString below needs a string. For an event that came through the gate, CheckShape has
  // already tested this.
  if (scope_run == nullptr || !scope_run->IsString()) {
    ThrowUnexpected("interface conversion: Scope \"RunId\" is " + (scope_run ? io::GetType(*scope_run) : "nil") +
                    ", not string");
  }
  auto written = SetReversedScopeMapping(event.Context, task.RunID(), scope_name, scope_run->GetString());
  if (written) return std::nullopt;
  FlowError error = Failure(CacheIOError, "SetReversedScopeMapping error", std::move(written.error()));
  LogFailure("SetReversedScopeMapping 错误", error, TaskFields(type, "Validate", task.Name()));
  return error;
}

// Keeps the input of a run at its ExecEvent. Unlike RecordScope it includes the roots, which have
// an input although no scope encloses them.
std::optional<FlowError> StoreInput(Task& task, const Event& event) {
  if (!KeepsRunRecords(task.Type())) return std::nullopt;
  const core::Value* input = Lookup(event.Context.Current, evaluator::CtxCurrentKey_Input);
  auto io = input ? io::AsIO(*input) : nullptr;
  if (io == nullptr) {
    ThrowUnexpected("interface conversion: Current \"Input\" is " + (input ? io::GetType(*input) : "nil") +
                    ", not *io.IO");
  }
  auto written = SetNameInputMapping(event.Context, task, io);
  if (written) return std::nullopt;
  const TaskType type = task.Type();
  FlowError error = Failure(CacheIOError, Fill("Integration内部Cache处理失败，TaskName: %s", {task.Name()}),
                            core::Error::Wrap("[" + type + "] OnEnterEvent SetNameInputMapping error ",
                                              std::move(written.error())));
  LogFailure("SetNameInputMapping error", error, {{"class", core::Value(type)}, {"method", "OnEnterEvent"}});
  return error;
}

// The flow context as the trace shows it: the keys hidden from expressions
// left out, empty maps left out.
core::Value TraceContext(const evaluator::FlowContext& ctx) {
  core::Object out;
  auto add = [&](std::string_view name, const core::Value& map, std::span<const std::string_view> hidden) {
    // Emptiness is tested before hidden keys are dropped, so a map whose keys are all hidden still
    // appears, as an empty object.
    if (!map.IsObject() || map.GetObject().empty()) return;
    core::Object shown;
    for (const auto& [key, value] : map.GetObject()) {
      if (std::find(hidden.begin(), hidden.end(), key) == hidden.end()) shown.Set(key, value);
    }
    out.Set(std::string(name), core::Value(std::move(shown)));
  };
  for (const auto& [name, hidden] : evaluator::ExpressionContextBlackList) {
    // The list decides which maps are shown. Any name other than "Execution" or "Scope" is read as
    // Current, so a new kind of entry needs its own case here.
    add(name, name == "Execution" ? ctx.Execution : name == "Scope" ? ctx.Scope : ctx.Current, hidden);
  }
  return core::Value(std::move(out));
}

}  // namespace

std::shared_ptr<core::Extension> UnitErrorValue::Clone() const { return std::make_shared<UnitErrorValue>(error_); }

// Failures are equal when code and detail match; a value of another kind is unequal.
bool UnitErrorValue::Equals(const core::Extension& other) const {
  const auto* o = dynamic_cast<const UnitErrorValue*>(&other);
  return o != nullptr && o->error_.Code == error_.Code && o->error_.Detail == error_.Detail;
}

std::string UnitErrorValue::JsonText() const {
  std::string out;
  // A failure that cannot be written as JSON gives an empty string, not partial text.
  if (!error_.AppendJson(out)) return {};
  return out;
}

core::Value UnitErrorValue::ExpressionValue() const {
  core::Object object;
  object.Set("Code", core::Value(error_.Code));
  object.Set("Detail", core::Value(error_.Detail));
  return core::Value(std::move(object));
}

core::Value MakeUnitError(UnitError error) {
  return core::Value(std::shared_ptr<core::Extension>(std::make_shared<UnitErrorValue>(std::move(error))));
}

// The pointer is borrowed from the extension that the value holds, so copy the failure if it must
// outlast that value.
const UnitError* AsUnitError(const core::Value& value) {
  if (!value.IsExtension()) return nullptr;
  const auto* held = dynamic_cast<const UnitErrorValue*>(value.GetExtension().get());
  return held ? &held->Error() : nullptr;
}

// Returns a copy, so callers can edit the counts without touching a table that other contexts
// share.
RetryCountTable::Counts RetryCountTable::CountsOf(std::string_view run_id) const {
  auto found = runs_.find(run_id);
  return found == runs_.end() ? Counts{} : found->second;
}

// Replaces the run's counts as a whole and does not merge them, so a caller that raises one code
// must pass the others along. An empty set keeps the run in the table with a retry sum of 0.
core::Value RetryCountTable::With(std::string_view run_id, Counts counts) const {
  Runs runs = runs_;
  runs.insert_or_assign(std::string(run_id), std::move(counts));
  return MakeRetryCountTable(std::move(runs));
}

core::Value RetryCountTable::Without(std::string_view run_id) const {
  Runs runs = runs_;
  // For an unknown run the result is simply an equal copy.
  if (auto found = runs.find(run_id); found != runs.end()) runs.erase(found);
  return MakeRetryCountTable(std::move(runs));
}

std::shared_ptr<core::Extension> RetryCountTable::Clone() const { return std::make_shared<RetryCountTable>(runs_); }

bool RetryCountTable::Equals(const core::Extension& other) const {
  const auto* o = dynamic_cast<const RetryCountTable*>(&other);
  return o != nullptr && o->runs_ == runs_;
}

// Writes nested objects, for example {"r1":{"E":2}}. Both maps are sorted, so equal tables give
// equal text.
std::string RetryCountTable::JsonText() const {
  std::string out = "{";
  for (const auto& [run, counts] : runs_) {
    // Anything longer than the opening brace means a run has been written already.
    if (out.size() > 1) out += ',';
    core::AppendJsonString(out, run);
    out += ":{";
    bool first = true;
    for (const auto& [code, count] : counts) {
      if (!first) out += ',';
      first = false;
      core::AppendJsonString(out, code);
      out += ':' + std::to_string(count);
    }
    out += '}';
  }
  return out + "}";
}

core::Value MakeRetryCountTable(RetryCountTable::Runs runs) {
  return core::Value(std::shared_ptr<core::Extension>(std::make_shared<RetryCountTable>(std::move(runs))));
}

const RetryCountTable* AsRetryCountTable(const core::Value& value) {
  if (!value.IsExtension()) return nullptr;
  return dynamic_cast<const RetryCountTable*>(value.GetExtension().get());
}

void SetEngineClock(std::shared_ptr<const core::Clock> clock) { ClockSlot().store(std::move(clock)); }
void SetLetterSource(std::shared_ptr<LetterSource> source) { LetterSlot().store(std::move(source)); }

TimePoint EngineNow() {
  // Loaded once into a local, so the null test and the call see the same clock even if another
  // thread installs a new one in between.
  auto clock = ClockSlot().load();
  return clock ? clock->Now() : std::chrono::system_clock::now();
}

std::shared_ptr<LetterSource> SeededLetterSource(uint64_t seed) { return std::make_shared<SeededLetters>(seed); }

// Two calls with the same name normally give different identities, so use DeriveRunID where a
// repeated event has to reach the same run.
std::string generateTaskRunID(std::string_view name) {
  auto source = LetterSlot().load();
  std::string letters = source ? source->Letters(kRunIDLetters) : DefaultLetters().Letters(kRunIDLetters);
  return std::string(name) + " - " + letters;
}

std::string DeriveRunID(std::string_view name, std::string_view from, int64_t attempt) {
  // The constants, the order of the pieces and the letter table together define the identity.
  // Changing one of them makes a redelivered event name a different run from the one it started
  // before.
  uint64_t hash = 0xcbf29ce484222325ULL;
  hash = Fnv1a(hash, from);
  // The zero byte keeps the pieces apart: without it, run "x1" at attempt 2 and run "x" at attempt
  // 12 would both feed "x12". The explicit length is needed because a plain C string would end at
  // the zero.
  hash = Fnv1a(hash, std::string_view("\0", 1));
  hash = Fnv1a(hash, std::to_string(attempt));
  hash = Fnv1a(hash, std::string_view("\0", 1));
  hash = Fnv1a(hash, name);
  // Spread the bits (FNV's high bits mix slowly) before taking letters.
  hash ^= hash >> 30;
  // Unsigned multiplication wraps in a defined way, so the result is the same on every platform.
  hash *= 0xbf58476d1ce4e5b9ULL;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111ebULL;
  hash ^= hash >> 31;
  std::string out(name);
  out += " - ";
  // Ten base-52 digits use about 57 bits, which a 64-bit hash can supply.
  for (int i = 0; i < 10; ++i) {
    out += kLetters[hash % kLetters.size()];
    hash /= kLetters.size();
  }
  return out;
}

// Adds up the counts of all codes, so the result grows with a retry whichever code caused it:
// counts of 2 for A and 1 for B give 3. An absent table, a value of another kind and an unknown
// run all give 0.
int64_t RunAttempt(const evaluator::FlowContext& ctx, std::string_view run_id) {
  const core::Value* held = Lookup(ctx.Current, evaluator::CtxCurrentKey_RetryCount);
  const RetryCountTable* table = held ? AsRetryCountTable(*held) : nullptr;
  if (table == nullptr) return 0;
  auto found = table->runs().find(run_id);
  if (found == table->runs().end()) return 0;
  int64_t sum = 0;
  for (const auto& [code, count] : found->second) {
    // Counts of zero or below are ignored, and the sum stops at INT64_MAX. Comparing with the room
    // left avoids the overflow that adding first would cause.
    if (count > 0) sum = count > INT64_MAX - sum ? INT64_MAX : sum + count;
  }
  return sum;
}

// Saves the outer watch's flag before clearing it, so this watch sees only what happens from now
// on.
AcceptanceWatch::AcceptanceWatch() : outer_(t_accepted) { t_accepted = false; }
// Passes an acceptance on to the enclosing watch and keeps one it had already seen. Watches must
// therefore end in reverse order, on the thread that made them.
AcceptanceWatch::~AcceptanceWatch() { t_accepted = outer_ || t_accepted; }
bool AcceptanceWatch::Accepted() const { return t_accepted; }

std::optional<FlowError> AcceptOnce(const Task& task, const Event& event) {
  // Ends that a run may hear many times have no stage of their own, so they are accepted without
  // touching the stored progress.
  if (!CountedOnce(task, event.Type)) {
    t_accepted = true;
    return std::nullopt;
  }
  // There are three outcomes: an error from the store, false when the run is already at or past
  // this stage, and true when the step is taken. The flag is set only for the last, so a failed
  // store does not count as acceptance.
  auto moved = AdvanceRunProgress(event.Context, event.TaskRunID, StageOf(event));
  if (!moved) {
    FlowError error = Failure(CacheIOError, Fill("内部Cache处理失败，TaskName: %s", {task.Name()}),
                              core::Error::Wrap("[" + task.Type() + "] On" + event.Type + " AdvanceRunProgress error ",
                                                std::move(moved.error())));
    LogFailure("AdvanceRunProgress error", error, TaskFields(task.Type(), "On" + event.Type, task.Name()));
    return error;
  }
  if (!*moved) {
    return Reject(task, event.Type,
                  Fill("[%s] On%s run %s has taken this step already", {task.Type(), event.Type, event.TaskRunID}));
  }
  t_accepted = true;
  return std::nullopt;
}

std::optional<FlowError> EventGateKeep(Task& task, Event& event, std::string_view expected) {
  // The event's name has to contain the task's name, not equal it: a task named "Load" takes an
  // event for "Load 2".
  if (event.TaskName.find(task.Name()) == std::string::npos) {
    return Reject(task, expected, Fill("[%s] On%s TaskName %s 不匹配", {task.Type(), expected, task.Name()}));
  }
  if (event.Type != expected) return Reject(task, expected, Fill("[%s] On%s EventType 不匹配", {task.Type(), expected}));
  // Must come before AcceptOnce, which moves the stored progress. If a bad shape were found only
  // afterwards, a corrected delivery of the same step would be refused as a repeat.
  CheckShape(task, event, expected);
  if (auto refused = AcceptOnce(task, event)) return refused;
  Trace(event.TaskName, event.Type, event.Context);
  // RecordScope reads the identity from the task, so it is set before the records are written. The
  // retry and catch steps read it from there too.
  task.SetRunID(event.TaskRunID);
  // From here on the event is accepted, so a failed write is reported as CacheIOError, which
  // IsRejection does not treat as a rejection.
  if (expected == EnterEvent) return RecordScope(task, event);
  if (expected == ExecEvent) return StoreInput(task, event);
  return std::nullopt;
}

// Builds and logs the error without touching the run's progress, so the run can still take the
// event it is waiting for.
FlowError TriggerFallback(const Task& task, const Event& event) {
  const TaskType type = task.Type();
  FlowError error = Failure(IllegalEventType, Fill("内部事件驱动不合法，TaskName: %s", {task.Name()}),
                            Fill("[%s] task [%s] reject [%s] event", {type, task.Name(), event.Type}));
  LogFailure("Trigger事件不合规", error,
             {{"class", core::Value(type)},
              {"method", "Trigger"},
              {"task", core::Value(task.Name())},
              {"taskType", core::Value(type)},
              {"eventType", core::Value(event.Type)}});
  return error;
}

void Trace(std::string_view task_name, std::string_view event_type, const evaluator::FlowContext& ctx) {
  // Tested first, so that a disabled trace does not pay for filtering the context and turning it
  // into JSON.
  if (evaluator::FeatureOn(ctx, featuregate::DowngradeTraceLogWrite)) return;
  auto logger = core::TraceLogger();
  if (!logger) return;
  auto text = core::ToJson(TraceContext(ctx));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(EngineNow().time_since_epoch()).count();
  // If the context cannot be written as JSON, the line still goes out with an empty "ctx". The
  // time stamp comes from the engine's clock, so an installed clock fixes it too.
  logger->Log(core::LogLevel::kInfo, "[FSM Trace]",
              {{"task", core::Value(task_name)},
               {"event", core::Value(event_type)},
               {"ctx", core::Value(text ? std::move(*text) : std::string())},
               {"ts", core::Value(static_cast<int64_t>(ms))}});
}

// Store failures are left out on purpose of the rule: they say nothing about whether the event had
// already been accepted.
bool IsRejection(const FlowError& error) {
  return error.Code == IllegalEventType || error.Code == EventGateKeeperRejectError;
}

}  // namespace wyvo::model
