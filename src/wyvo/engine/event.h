// The events the engine exchanges with its host, and what every handler
// shares: the gate each event passes first, the rejection of kinds a task
// does not take, the trace line, and run identities.
//
// A host drives an execution one event at a time: it hands the root one
// Event (Fire, workflow_entry.h), gets back the next events or a FlowError,
// and hands those events back in turn, not before their DeliveryDateTime.
// An "ExecEvent" of a Task state is the host's cue to perform the action and
// answer with the task's "ExitEvent" (result in Current "Output") or
// "ErrorEvent" (failure in Current "Error"), as AnswerTask builds them; an
// "ExecEvent" of a Wait is answered by its "ExitEvent" at the delivery time;
// an "ExitEvent" or "ErrorEvent" addressed to the root ends the execution.
//
// Injectable for deterministic runs: the clock the engine reads (delivery
// times, trace stamps) and the source of the letters in run identities.
// Both are process-wide, installed like the loggers of core/logger.h.
//
// Thread safety: events of one execution may be fired on many threads at
// once; one Event object is handled by one thread. Installing a clock or a
// letter source may happen at any time from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wyvo/core/clock.h>
#include <wyvo/core/value.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/model/base/error.h>
#include <wyvo/model/base/names.h>

namespace wyvo::model {

class Task;

// The four kinds of events.
inline constexpr std::string_view EnterEvent = "EnterEvent";
inline constexpr std::string_view ExecEvent = "ExecEvent";
inline constexpr std::string_view ExitEvent = "ExitEvent";
inline constexpr std::string_view ErrorEvent = "ErrorEvent";

using TimePoint = std::chrono::system_clock::time_point;

struct Event {
  std::string TaskRunID;       // the run identity of the task instance
  model::TaskName TaskName;    // the name its prototype is registered under
  model::TaskType TaskType;    // "Task", "Pass", "Map", ...
  EventType Type;              // one of the four kinds
  evaluator::FlowContext Context;  // owned by the event
  std::optional<TimePoint> DeliveryDateTime;  // absent: deliver at once
};

// What a handler answers: the next events (possibly none: nothing to do
// now), or the failure.
using EventResult = std::expected<std::vector<Event>, FlowError>;

// A failure of one task, as it travels in Current "Error". Expressions see
// it as an object {"Code": ..., "Detail": ...}.
class UnitErrorValue final : public core::Extension, public evaluator::ExpressionVisible {
 public:
  explicit UnitErrorValue(UnitError error) : error_(std::move(error)) {}
  [[nodiscard]] const UnitError& Error() const { return error_; }
  [[nodiscard]] std::string_view KindName() const override { return "model.UnitError"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] std::string JsonText() const override;
  [[nodiscard]] core::Value ExpressionValue() const override;

 private:
  UnitError error_;
};
[[nodiscard]] core::Value MakeUnitError(UnitError error);
// The failure a value holds, or nullptr for any other value.
[[nodiscard]] const UnitError* AsUnitError(const core::Value& value);

// The retry counters of an execution (Current "RetryCount"): run identity to
// error code to count. Immutable: every change makes a new table, so
// contexts that share one never see each other's counts.
class RetryCountTable final : public core::Extension {
 public:
  using Counts = std::map<ErrCode, int64_t, std::less<>>;
  using Runs = std::map<std::string, Counts, std::less<>>;

  RetryCountTable() = default;
  explicit RetryCountTable(Runs runs) : runs_(std::move(runs)) {}
  [[nodiscard]] const Runs& runs() const { return runs_; }
  // The counts of one run (empty when it has none).
  [[nodiscard]] Counts CountsOf(std::string_view run_id) const;
  // A new table with `run_id`'s counts replaced.
  [[nodiscard]] core::Value With(std::string_view run_id, Counts counts) const;
  // A new table without `run_id`'s counts.
  [[nodiscard]] core::Value Without(std::string_view run_id) const;

  [[nodiscard]] std::string_view KindName() const override { return "model.RetryCount"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] std::string JsonText() const override;

 private:
  Runs runs_;
};
[[nodiscard]] core::Value MakeRetryCountTable(RetryCountTable::Runs runs = {});
[[nodiscard]] const RetryCountTable* AsRetryCountTable(const core::Value& value);

// Where the letters of run identities come from.
class LetterSource {
 public:
  virtual ~LetterSource() = default;
  // `count` letters drawn uniformly from a-z and A-Z. Called from any thread.
  [[nodiscard]] virtual std::string Letters(size_t count) = 0;
};

// Installs (or, with nullptr, restores the default of) the engine's clock
// and letter source. The default clock is the system clock; the default
// letters come from a per-thread generator seeded from the system's random
// device.
void SetEngineClock(std::shared_ptr<const core::Clock> clock);
void SetLetterSource(std::shared_ptr<LetterSource> source);
[[nodiscard]] TimePoint EngineNow();

// A letter source that repeats the same sequence for the same seed
// (reproducible runs and tests).
[[nodiscard]] std::shared_ptr<LetterSource> SeededLetterSource(uint64_t seed);

// "<name> - <five letters>".
[[nodiscard]] std::string generateTaskRunID(std::string_view name);

// The identity of a run that `from` starts (a successor, a scope's first
// task, a catch target, a branch or item of a fan-out run): "<name> - " and
// ten letters worked out from `from`, `attempt` and `name`. The same
// predecessor event always starts the same run, in any process, so a
// repeated delivery of it names a run that already exists instead of
// starting a second one; distinct runs practically never meet (52^10
// identities).
[[nodiscard]] std::string DeriveRunID(std::string_view name, std::string_view from, int64_t attempt);

// How often the run `run_id` has been retried: the sum of its counts in
// Current "RetryCount" (0 without any).
[[nodiscard]] int64_t RunAttempt(const evaluator::FlowContext& ctx, std::string_view run_id);

// Watches, for one event on this thread, whether a handler accepted it:
// took the event as the next step of its run. An event refused before that
// (misaddressed, malformed, repeated, late) has changed nothing.
class AcceptanceWatch {
 public:
  AcceptanceWatch();
  ~AcceptanceWatch();
  AcceptanceWatch(const AcceptanceWatch&) = delete;
  AcceptanceWatch& operator=(const AcceptanceWatch&) = delete;
  [[nodiscard]] bool Accepted() const;

 private:
  bool outer_;
};

// Takes `event` as the next step of the run it names, once: a repeated or
// late delivery is refused with EventGateKeeperRejectError. Events whose
// kind a run receives more than once (a fan-out hearing from its branches,
// a branch's exit or failure) are not counted here; their status record
// drops repeats.
[[nodiscard]] std::optional<FlowError> AcceptOnce(const Task& task, const Event& event);

// The gate every handler passes first: name and kind checks, the trace
// line, the task's run identity, and the scope bookkeeping of the kind.
// Unexpected context shapes end the event as an unexpected failure (Fire
// reports it).
[[nodiscard]] std::optional<FlowError> EventGateKeep(Task& task, Event& event, std::string_view expected);
// The IllegalEventType failure for a kind `task` does not take.
[[nodiscard]] FlowError TriggerFallback(const Task& task, const Event& event);
// Writes the trace line of an accepted event (unless DowngradeTraceLogWrite
// is on). The keys hidden from expressions are left out of the context it
// writes; a trace logger may redact the "ctx" field further.
void Trace(std::string_view task_name, std::string_view event_type, const evaluator::FlowContext& ctx);

// Whether a failure only rejected the event it answers (a duplicate or
// misaddressed delivery, a bad event) and left the execution as it was.
[[nodiscard]] bool IsRejection(const FlowError& error);

}  // namespace wyvo::model
