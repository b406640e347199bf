// The steps Parallel and Map share, written once over a Kind that says what
// differs: the status record and its update, the slot a branch or processor
// fills, and the texts. A Kind provides
//   using Status; using Slot;
//   kChildClass, kRunNumberKey, kForecastKey, kAbortLog
//   Update(ctx, run, change)                 the store's indivisible update
//   Slots(status), Errors(status), ErrorOf(slot, failure)
//   OnRecorded(status)                       more bookkeeping of an exit
//   Complete(status)                         whether every slot has its output
//   kDecorateOff, SlotName(slot)             the switch that empties the output
//                                            an exit carries, and a slot's member
//                                            name in it
//   ChildFailure(child, method, inner, cause), ParentReadFailure(parent, method, cause)
//
// Each step takes its decisions from the record as the update sees it: an
// older run's event, a closed run's event and a repeated delivery are
// dropped; a second failure of a run aborts; the first failure is reported
// once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/error_handling.h>
#include <wyvo/engine/fan_out.h>
#include <wyvo/engine/lifecycle.h>

namespace wyvo::model {

// The fan-out instance a branch or processor belongs to: the run identity
// in its Scope map.
[[nodiscard]] inline std::string FanOutRunOf(const evaluator::FlowContext& ctx) {
  const core::Value* run = Lookup(ctx.Scope, evaluator::CtxScopeKey_ScopeRunID);
  if (run == nullptr || !run->IsString()) ThrowUnexpected("interface conversion: Scope \"RunId\" is not string");
  return run->GetString();
}

template <typename Status>
[[nodiscard]] bool Stale(std::optional<int64_t> mine, const Status& status) {
  return mine && *mine < status.ReentrantCount;
}

[[nodiscard]] inline core::Result<bool> NoStatusRecord(std::string_view kind) {
  return core::Fail("[Cache] Get" + std::string(kind) + " 提取错误: no status record");
}

// The output an exit hands on: every output recorded so far under its
// slot's name (an empty object while the switch `kDecorateOff` is on). The
// object is built only when read, from a prefix of the record's output log,
// which this extends with `slot`'s output: an exit costs the same however
// many came before it.
template <typename Kind>
core::Value DecoratedOutput(const evaluator::FlowContext& ctx, typename Kind::Status& status,
                            const typename Kind::Slot& slot, const std::shared_ptr<io::IO>& output) {
  if (evaluator::FeatureOn(ctx, Kind::kDecorateOff)) return io::IOValue(io::NewEmptyObjectIO());
  auto& log = status.OutputLog.value;
  size_t length = 0;
  if (log == nullptr) {
    log = std::decay_t<decltype(*log)>::Of(Kind::Slots(status));
    length = log->Length();
  } else {
    length = log->Append(slot, output);
  }
  return io::IOValue(io::NewDeferredObjectIO(
      [log, length] { return log->Object(length, [](const auto& s) { return Kind::SlotName(s); }); }));
}

// A branch or processor has finished: its output goes into its slot of the
// run's record, and an ExitEvent carries the news to the fan-out.
template <typename Kind>
EventResult ChildExit(Task& child, Event e, const typename Kind::Slot& slot) {
  const core::Value* found = Lookup(e.Context.Current, evaluator::CtxCurrentKey_Output);
  const auto output = found ? io::AsIO(*found) : nullptr;
  const std::string fan_out_run = FanOutRunOf(e.Context);
  const auto mine = RunNumberOf(e.Context, fan_out_run, Kind::kRunNumberKey);
  enum class Outcome { kRecorded, kDropped, kAborted } outcome = Outcome::kDropped;
  std::string exec_state;
  bool forecast = false;
  core::Value decorated;
  auto updated = Kind::Update(e.Context, fan_out_run, [&](typename Kind::Status& status, bool exists) {
    outcome = Outcome::kDropped;
    if (!exists) return NoStatusRecord(Kind::kStatusName);
    if (status.Complete || Stale(mine, status)) return core::Result<bool>(false);
    if (Kind::Errors(status).size() > 1) {
      outcome = Outcome::kAborted;
      return core::Result<bool>(false);
    }
    auto found_slot = Kind::Slots(status).find(slot);
    // A slot this run does not have, or a repeated delivery of an exit
    // already counted.
    if (found_slot == Kind::Slots(status).end() || found_slot->second != nullptr) return core::Result<bool>(false);
    exec_state = status.ExecStateID;
    found_slot->second = output;
    // The output goes in before the decoration can be built; an exception
    // while building it takes the output out again.
    try {
      decorated = DecoratedOutput<Kind>(e.Context, status, slot, output);
    } catch (...) {
      found_slot->second = nullptr;
      throw;
    }
    Kind::OnRecorded(status);
    outcome = Outcome::kRecorded;
    forecast = Kind::Complete(status);
    return core::Result<bool>(true);
  });
  if (!updated) return std::unexpected(Kind::ChildFailure(child, "OnExitEvent", Kind::kExitReadInner, updated.error()));
  if (outcome == Outcome::kAborted) {
    core::LogInfo(Kind::kAbortLog, [&] { return TaskFields(Kind::kChildClass, "OnExitEvent", child.Name()); });
  }
  if (outcome != Outcome::kRecorded) return std::vector<Event>{};
  Put(e.Context.Current, evaluator::CtxCurrentKey_ExecStateID, core::Value(exec_state));
  auto left = ComposeExit(child, std::move(e));
  if (!left) return left;
  for (Event& exit : *left) {
    Put(exit.Context.Current, Kind::kForecastKey, core::Value(forecast));
    Put(exit.Context.Current, evaluator::CtxCurrentKey_Output, decorated);
    Put(exit.Context.Current, CtxKey_FanOutSlot, core::Value(slot));
  }
  return left;
}

// A branch or processor has failed: the failure is recorded, and the first
// of the run goes on to the fan-out.
template <typename Kind>
EventResult ChildError(Task& child, Event e, const typename Kind::Slot& slot) {
  const core::Value* found = Lookup(e.Context.Current, evaluator::CtxCurrentKey_Error);
  const UnitError* held = found ? AsUnitError(*found) : nullptr;
  const UnitError failure = held ? *held : UnitError{};
  const std::string fan_out_run = FanOutRunOf(e.Context);
  const auto mine = RunNumberOf(e.Context, fan_out_run, Kind::kRunNumberKey);
  enum class Outcome { kReport, kDropped, kAborted } outcome = Outcome::kDropped;
  auto updated = Kind::Update(e.Context, fan_out_run, [&](typename Kind::Status& status, bool exists) {
    outcome = Outcome::kDropped;
    if (!exists) return NoStatusRecord(Kind::kStatusName);
    if (status.Complete || Stale(mine, status)) return core::Result<bool>(false);
    Kind::Errors(status).push_back(Kind::ErrorOf(slot, failure));
    outcome = Kind::Errors(status).size() > 1 ? Outcome::kAborted : Outcome::kReport;
    return core::Result<bool>(true);
  });
  if (!updated) return std::unexpected(Kind::ChildFailure(child, "OnErrorEvent", Kind::kErrorWriteInner, updated.error()));
  if (outcome == Outcome::kAborted) {
    core::LogInfo(Kind::kAbortLog, [&] { return TaskFields(Kind::kChildClass, "OnErrorEvent", child.Name()); });
  }
  if (outcome != Outcome::kReport) return std::vector<Event>{};
  return CommonOnErrorEvent(child, std::move(e));
}

// The fan-out hears of a failure: the first failure of a run is handled
// once (retry, catch or propagation) and closes the run, so later failures,
// exits and duplicates of that run are dropped.
template <typename Kind>
EventResult ParentError(Task& parent, Event e) {
  const auto mine = RunNumberOf(e.Context, parent.RunID(), Kind::kRunNumberKey);
  bool handle = false;
  std::optional<UnitError> first;
  auto updated = Kind::Update(e.Context, parent.RunID(), [&](typename Kind::Status& status, bool exists) {
    handle = false;
    first.reset();
    if (!exists) return NoStatusRecord(Kind::kStatusName);
    if (status.Complete || Stale(mine, status)) return core::Result<bool>(false);
    if (!Kind::Errors(status).empty()) first = Kind::Errors(status).front().UnitError;
    Kind::Errors(status).clear();
    status.Complete = true;
    handle = true;
    return core::Result<bool>(true);
  });
  if (!updated) return std::unexpected(Kind::ParentReadFailure(parent, "OnErrorEvent", updated.error()));
  if (!handle) return std::vector<Event>{};
  if (first) Put(e.Context.Current, evaluator::CtxCurrentKey_Error, MakeUnitError(*first));
  return CommonOnErrorEvent(parent, std::move(e));
}

}  // namespace wyvo::model
