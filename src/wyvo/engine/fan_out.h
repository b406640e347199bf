// What Parallel and Map share when they fan out: the run numbers that tell
// a current run from an older one, the item index table of Map processors,
// identities reserved so two instances never share one, and the context a
// branch or processor starts with.
//
// Run numbers are kept per fan-out instance (its run identity to its run
// number) under "FanOutRunNumbers" in the Scope and Current maps, so fan-outs
// nested in a branch never overwrite the number of the branch's own run. The
// integer "ParallelReentrantCount" / "MapReentrantCount" entries are still
// written for the innermost fan-out.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <wyvo/core/logger.h>
#include <wyvo/core/value.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/io/io.h>
#include <wyvo/engine/event.h>
#include <wyvo/engine/lifecycle.h>

namespace wyvo::model {

inline constexpr std::string_view CtxKey_FanOutRunNumbers = "FanOutRunNumbers";
// Current: the slot (branch name or item index) whose exit an ExitEvent
// brings to its fan-out.
inline constexpr std::string_view CtxKey_FanOutSlot = "FanOutSlot";

// Counts the exit of `slot` (absent: an exit from before slots were named)
// in `status`: false when that slot's exit was counted already, so a
// repeated delivery changes nothing. A slot is counted only once its output
// is recorded.
template <typename Status, typename Slot>
[[nodiscard]] bool CountReturn(Status& status, const std::optional<Slot>& slot, const auto& outputs) {
  if (!slot) {
    ++status.ReturnedCount;
    return true;
  }
  auto found = outputs.find(*slot);
  if (found == outputs.end() || found->second == nullptr) return false;
  if (!status.ReturnedSlots.insert(*slot).second) return false;
  status.ReturnedCount = static_cast<int64_t>(status.ReturnedSlots.size());
  return true;
}

// Takes back what CountReturn counted (it cannot throw), for a change that
// fails after the count.
template <typename Status, typename Slot>
void UncountReturn(Status& status, const std::optional<Slot>& slot) noexcept {
  if (!slot) {
    --status.ReturnedCount;
    return;
  }
  status.ReturnedSlots.erase(*slot);
  status.ReturnedCount = static_cast<int64_t>(status.ReturnedSlots.size());
}

// A copy of the record a join reads, taken after the count: an exception
// while copying takes the count back, so the record is as it was.
template <typename Status, typename Slot>
[[nodiscard]] Status CopyForJoin(Status& status, const std::optional<Slot>& slot) {
  try {
    return status;
  } catch (...) {
    UncountReturn(status, slot);
    throw;
  }
}

// An immutable table from a run identity to an integer: the run numbers of
// fan-out instances, or the item index of Map processors
// (Current "MapProcessorIndex"). Expressions see it as an object.
class RunIndexTable final : public core::Extension, public evaluator::ExpressionVisible {
 public:
  using Entries = std::map<std::string, int64_t, std::less<>>;
  RunIndexTable() = default;
  explicit RunIndexTable(Entries entries) : entries_(std::move(entries)) {}
  [[nodiscard]] const Entries& entries() const { return entries_; }
  [[nodiscard]] std::optional<int64_t> Find(std::string_view run_id) const;
  // A new table with one entry added or replaced.
  [[nodiscard]] core::Value With(std::string_view run_id, int64_t value) const;
  // A new table without `run_id`'s entry.
  [[nodiscard]] core::Value Without(std::string_view run_id) const;

  [[nodiscard]] std::string_view KindName() const override { return "model.RunIndexTable"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] std::string JsonText() const override;
  [[nodiscard]] core::Value ExpressionValue() const override;

 private:
  Entries entries_;
};
[[nodiscard]] core::Value MakeRunIndexTable(RunIndexTable::Entries entries = {});
[[nodiscard]] const RunIndexTable* AsRunIndexTable(const core::Value& value);

// The run number of the fan-out instance `fan_out_run` as a context knows
// it: its entry in Current "FanOutRunNumbers", else the integer under
// `integer_key` in Current, else nothing (a context from outside the
// engine: taken as the current run).
[[nodiscard]] std::optional<int64_t> RunNumberOf(const evaluator::FlowContext& ctx, std::string_view fan_out_run,
                                                 std::string_view integer_key);

// The identity of the child `name` in slot `slot` of the fan-out run
// `fan_out_run`, run number `run_number`, with the child's input stored
// under it. The same fan-out run always names its children alike.
[[nodiscard]] core::Result<std::string> ReserveRunID(const evaluator::FlowContext& ctx, std::string_view name,
                                                     std::string_view fan_out_run, int64_t run_number, int64_t slot,
                                                     const std::shared_ptr<io::IO>& input);

// Drops what the context keeps for the run `run_id` once it has finished:
// its retry counts and, for a fan-out, its run number. Nothing reads them
// after the run's last event, and a loop would otherwise grow them by one
// entry per round.
void ForgetRun(evaluator::FlowContext& ctx, std::string_view run_id);

// The context a branch or processor starts with: a copy of the fan-out's
// context whose Scope is the fan-out instance (name, run, input, run number)
// and whose Current heads for `child` with `input`.
struct FanOutScope {
  const Task& fan_out;
  int64_t run_number;
  std::string_view integer_key;  // CtxScopeKey_ParallelReentrantCount or CtxScopeKey_MapReentrantCount
};
[[nodiscard]] evaluator::FlowContext ChildContext(const evaluator::FlowContext& ctx, const FanOutScope& scope,
                                                  const TaskName& child, const core::Value& scope_input,
                                                  const core::Value& input);

// Logs and builds the FlowError of a failed status read or write.
[[nodiscard]] FlowError StatusFailure(std::string_view code, std::string detail, std::string inner_prefix,
                                      core::Error cause, std::string_view log, core::LogFields fields);

}  // namespace wyvo::model
