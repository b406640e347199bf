// How a Parallel runs: the fan-out to its branches, each branch's exit or
// failure recorded in the Parallel's status record, and the join. Every
// change of the record is one indivisible update of the store, and every
// decision (an older run, an abort, the count, the join) is taken from the
// record as that update sees it: the join happens once, by the update that
// completes the run, however the branch events interleave.
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/error_handling.h>
#include <wyvo/engine/fan_out.h>
#include <wyvo/engine/internal/fan_out_steps.h>
#include <wyvo/engine/lifecycle.h>
#include <wyvo/model/canvas/parallel.h>
#include <wyvo/model/canvas/parallel_branch.h>

namespace wyvo::model {
namespace {

namespace keys = evaluator;
using evaluator::FlowContext;

// Index is zero-based: a Parallel named "P" with two branches has "P - Branch #0" and "P - Branch
// #1". The same string is the branch's key in BranchStatuses, the name its run is reserved under
// and the task name its EnterEvent is addressed to, so a change of format must reach all of these
// together.
std::string BranchName(const Parallel& parallel, size_t index) {
  return parallel.Name() + " - Branch #" + std::to_string(index);
}

std::string ParallelDetail(std::string_view task) { return Fill("Parallel 内部Cache处理失败，TaskName: %s", {task}); }

// Answers nullopt when the fan-out may go ahead. Limits are inclusive: with a limit of 10, ten
// branches pass and eleven are refused.
std::optional<FlowError> checkParallelConcurrencyLimit(const Parallel& parallel, const FlowContext& ctx,
                                                       size_t branches) {
  if (evaluator::FeatureOn(ctx, featuregate::DowngradeConcurrencyLimitCheckForParallel)) return std::nullopt;
  // An execution that carries no limit is not limited.
  const core::Value* limit = Lookup(ctx.Execution, keys::CtxExecutionKey_ParallelConcurrencyLimit);
  if (limit == nullptr) return std::nullopt;
  core::LogFields fields = TaskFields("Parallel", "checkParallelConcurrencyLimit", parallel.Name());
  // A limit that is present but not an integer refuses the run instead of counting as no limit.
  if (!limit->IsInt()) {
    FlowError error = Failure(TypeJudgeError, Fill("Parallel 并行度检查失败，TaskName: %s", {parallel.Name()}),
                              "[Parallel] ParallelConcurrencyLimit exist " + FormatV(*limit) + " but type error");
    fields.push_back({"payload", *limit});
    LogFailure("ParallelConcurrencyLimit exist but type error", error, std::move(fields));
    return error;
  }
  // The cast keeps the comparison signed. A limit of -1 then refuses any number of branches, where
  // an unsigned comparison would turn it into a huge limit.
  if (static_cast<int64_t>(branches) <= limit->GetInt()) return std::nullopt;
  const std::string count = std::to_string(branches);
  FlowError error = Failure(LimitationExceedError, Fill("Parallel 并行度超过限制，TaskName: %s", {parallel.Name()}),
                            "[Parallel] ParallelConcurrencyLimit limit,length " + count);
  LogFailure("ParallelConcurrencyLimit limit,length " + count, error, std::move(fields));
  return error;
}

// The joined output: "Branch<i>" for branch i.
FlowResult<core::Value> moveOutOfParallel(const Parallel& parallel, const ParallelStatus& status) {
  core::Object output;
  // Goes by the definition's branches, not by the record's map, so a slot the record lacks is
  // noticed and each member is named by index: the output of "P - Branch #2" becomes "Branch2".
  for (size_t i = 0; i < parallel.Branches.size(); ++i) {
    const std::string name = BranchName(parallel, i);
    auto found = status.BranchStatuses.find(name);
    // OnExecEvent seeds each slot with nullptr, so a null here means that no output was recorded
    // for the branch. One such slot fails the whole join; no partial object is returned.
    if (found == status.BranchStatuses.end() || found->second == nullptr) {
      FlowError error = Failure(ValueNilError, ParallelDetail(parallel.Name()),
                                "[Parallel] OnExitEvent moveOutOfParallel error，ParallelBranch[" + name +
                                    "] 返回的输出为空值");
      LogFailure("moveOutOfParallel error", error, TaskFields("Parallel", "OnExitEvent", parallel.Name()));
      return std::unexpected(std::move(error));
    }
    output.Set("Branch" + std::to_string(i), found->second->Value());
  }
  return io::IOValue(io::NewObjectIO(core::Value(std::move(output))));
}

// Used by the Parallel's own exit and, through ParentReadFailure, by the steps it shares with Map;
// `method` tells the two apart in the message and the log.
FlowError ReadFailure(const Task& task, std::string_view method, core::Error cause) {
  return StatusFailure(StructureExtractError, ParallelDetail(task.Name()),
                       Fill("[Parallel] %s 提取 ParallelStatus %s error ", {method, task.Name()}), std::move(cause),
                       "提取 ParallelStatus 失败", TaskFields("Parallel", method, task.Name()));
}

// What Parallel's steps differ in from Map's.
struct ParallelKind {
  using Status = ParallelStatus;
  using Slot = TaskName;
  static constexpr std::string_view kStatusName = "ParallelStatus";
  static constexpr std::string_view kChildClass = "ParallelBranch";
  static constexpr std::string_view kRunNumberKey = keys::CtxCurrentKey_ParallelReentrantCount;
  static constexpr std::string_view kForecastKey = keys::CtxCurrentKey_ParallelCompletionForecast;
  static constexpr const char* kAbortLog = "branch abort due to other branch error";
  static constexpr const char* kExitReadInner = "[ParallelBranch] OnExitEvent GetParallelStatus error ";
  static constexpr const char* kErrorWriteInner = "[ParallelBranch] OnExitEvent SetParallelStatus error ";

  static core::Result<void> Update(const FlowContext& ctx, std::string_view run, const StatusChange<Status>& change) {
    return UpdateParallelStatus(ctx, run, change);
  }
  // Keyed by branch name, with the branch's output as the value and nullptr until there is one.
  static auto& Slots(Status& status) { return status.BranchStatuses; }
  static auto& Errors(Status& status) { return status.BranchErrorStatuses; }
  // Keeps the failure together with the branch it came from, which the failure alone does not
  // name.
  static BranchErrorStatus ErrorOf(const Slot& branch, const UnitError& failure) { return {branch, failure}; }
  // Parallel keeps nothing beyond the slots and errors, so there is nothing more to do here.
  static void OnRecorded(Status&) {}
  static bool Complete(const Status& status) { return CalculateComplete(status); }
  static constexpr std::string_view kDecorateOff = featuregate::DowngradeDecorateParallelOutput;
  static const std::string& SlotName(const Slot& branch) { return branch; }
  // Reported under the branch's name and the ParallelBranch class, whereas ParentReadFailure
  // reports under the Parallel's.
  static FlowError ChildFailure(const Task& branch, std::string_view method, const char* inner, core::Error cause) {
    return StatusFailure(CacheIOError, ParallelDetail(branch.Name()), inner, std::move(cause),
                         "SetParallelStatus error", TaskFields(kChildClass, method, branch.Name()));
  }
  static FlowError ParentReadFailure(const Task& parallel, std::string_view method, core::Error cause) {
    return ReadFailure(parallel, method, std::move(cause));
  }
};

}  // namespace

EventResult OnEnterEvent(Parallel& task, Event event) {
  return Gated(task, std::move(event), EnterEvent, [&](Event e) {
    // Only a task with retry or error rules has its count reset. It has to happen before the next
    // line, which moves the event and its context away.
    if (!task.Retry().empty() || !task.OnErrors().empty()) ResetRetryCount(task, e.Context);
    return CommonOnEnterEvent(task, std::move(e));
  });
}

EventResult OnExecEvent(Parallel& task, Event event) {
  return Gated(task, std::move(event), ExecEvent, [&](Event e) -> EventResult {
    // Checked before the record is touched, so a refused fan-out neither replaces an earlier run's
    // record nor reserves any branch run.
    if (auto refused = checkParallelConcurrencyLimit(task, e.Context, task.Branches.size())) {
      return std::unexpected(std::move(*refused));
    }
    const core::Value input = *Lookup(e.Context.Current, keys::CtxCurrentKey_Input);
    const core::Value* state = Lookup(e.Context.Current, keys::CtxCurrentKey_ExecStateID);
    const std::string exec_state = state && state->IsString() ? state->GetString() : std::string();
    // The run number is the attempt: a repeated delivery of this step is
    // not newer than the run the record holds, and is dropped.
    const int64_t run_number = RunAttempt(e.Context, task.RunID());
    // Assigned anew on each call of the change below, not just set when true, so it reflects the
    // last call should the store run the change again.
    bool stale = false;
    auto stored = UpdateParallelStatus(e.Context, task.RunID(), [&](ParallelStatus& status, bool exists) {
      // With run 2 on record, attempts 1 and 2 are dropped and attempt 3 replaces it. `exists`
      // comes first because without a record there is no run to compare with.
      stale = exists && status.ReentrantCount >= run_number;
      if (stale) return core::Result<bool>(false);
      // Built whole before it replaces the stored run.
      ParallelStatus fresh;
      fresh.Count = static_cast<int64_t>(task.Branches.size());
      // Every slot is present from the start, so the record names all the branches before the
      // first of them answers.
      for (size_t i = 0; i < task.Branches.size(); ++i) fresh.BranchStatuses.emplace(BranchName(task, i), nullptr);
      fresh.ExecStateID = exec_state;
      fresh.ReentrantCount = run_number;
      // A Parallel without branches has nothing to wait for.
      fresh.Complete = task.Branches.empty();
      // Replaces the record as a whole, so outputs, errors and counts of the earlier attempt do
      // not leak into this one.
      status = std::move(fresh);
      return core::Result<bool>(true);
    });
    if (!stored) {
      return std::unexpected(StatusFailure(CacheIOError, ParallelDetail(task.Name()),
                                           "[Parallel] OnExecEvent SetParallelStatus error ", std::move(stored.error()),
                                           "SetParallelStatus error", TaskFields("Parallel", "OnExecEvent", task.Name())));
    }
    // A dropped delivery is no failure: it answers with no events, and the run on record goes on
    // undisturbed.
    if (stale) return std::vector<Event>{};
    // All identities are reserved before the first event is built, so a failure halfway returns an
    // error and starts no branch.
    std::vector<std::pair<std::string, std::string>> branches;  // name, run identity
    for (size_t i = 0; i < task.Branches.size(); ++i) {
      const std::string name = BranchName(task, i);
      auto run = ReserveRunID(e.Context, name, task.RunID(), run_number, static_cast<int64_t>(i), io::AsIO(input));
      if (!run) {
        return std::unexpected(StatusFailure(CacheIOError, ParallelDetail(task.Name()),
                                             "[Parallel] OnExecEvent SetParallelStatus error ", std::move(run.error()),
                                             "SetParallelStatus error", TaskFields("Parallel", "OnExecEvent", task.Name())));
      }
      branches.emplace_back(name, std::move(*run));
    }
    // The record was stored as Complete above, and OnExitEvent ignores complete records. The exit
    // is therefore taken here directly, with an empty object as output.
    if (branches.empty()) {
      Put(e.Context.Current, keys::CtxCurrentKey_Output, FreshEmptyObject());
      return CommonOnExitEvent(task, std::move(e));
    }
    std::vector<Event> events;
    const FanOutScope scope{task, run_number, keys::CtxScopeKey_ParallelReentrantCount};
    // One EnterEvent per branch, each on its own reserved run and all with the same input: three
    // branches give three events in one answer.
    for (const auto& [name, run] : branches) {
      events.push_back(MakeEvent(run, name, TaskType(task_types::ParallelBranch), EnterEvent,
                                 ChildContext(e.Context, scope, name, input, input)));
    }
    return events;
  });
}

EventResult OnExitEvent(Parallel& task, Event event) {
  return Gated(task, std::move(event), ExitEvent, [&](Event e) -> EventResult {
    // The run this exit belongs to. Stale compares it with the record, so an exit from an earlier
    // attempt cannot count towards the present one.
    const auto mine = RunNumberOf(e.Context, task.RunID(), keys::CtxCurrentKey_ParallelReentrantCount);
    const core::Value* named = Lookup(e.Context.Current, CtxKey_FanOutSlot);
    const std::optional<TaskName> slot =
        named && named->IsString() ? std::optional<TaskName>(named->GetString()) : std::nullopt;
    // `named` points into this context, so its text had to be copied into `slot` first. Removing
    // the key keeps it out of the context that goes on after the join.
    Remove(e.Context.Current, CtxKey_FanOutSlot);
    bool join = false;
    ParallelStatus joined;
    auto updated = UpdateParallelStatus(e.Context, task.RunID(), [&](ParallelStatus& status, bool exists) {
      // Reset on each call, so a join decided by a call whose change was not kept cannot survive
      // into the next.
      join = false;
      if (!exists) return NoStatusRecord("ParallelStatus");
      if (status.Complete || Stale(mine, status)) return core::Result<bool>(false);
      // Joins by slot: once every branch's exit has arrived, however often
      // each was delivered.
      if (!CountReturn(status, slot, status.BranchStatuses)) return core::Result<bool>(false);
      // With Count 3, the update that sees ReturnedCount 2 only stores it; the one that sees 3
      // joins.
      if (CalculateComplete(status) && status.Count == status.ReturnedCount) {
        // Taken inside the update, so the output is built afterwards from what this update saw,
        // without reading the record again.
        joined = CopyForJoin(status, slot);
        // Stored together with the last return: any later exit finds Complete set, changes nothing
        // and answers with no events.
        status.Complete = true;
        join = true;
      }
      return core::Result<bool>(true);
    });
    // A missing record and a failing store both end up here.
    if (!updated) return std::unexpected(ReadFailure(task, "OnExitEvent", std::move(updated.error())));
    if (!join) return std::vector<Event>{};
    auto output = moveOutOfParallel(task, joined);
    if (!output) return std::unexpected(std::move(output.error()));
    Put(e.Context.Current, keys::CtxCurrentKey_Output, std::move(*output));
    // The forecast concerns this fan-out alone and must not travel on to the successor.
    Remove(e.Context.Current, keys::CtxCurrentKey_ParallelCompletionForecast);
    return CommonOnExitEvent(task, std::move(e));
  });
}

// Failure handling is shared with Map; ParallelKind supplies the record, keys and messages that
// differ.
EventResult OnErrorEvent(Parallel& task, Event event) {
  return Gated(task, std::move(event), ErrorEvent, [&](Event e) { return ParentError<ParallelKind>(task, std::move(e)); });
}

EventResult OnEnterEvent(ParallelBranch& task, Event event) {
  return Gated(task, std::move(event), EnterEvent, [&](Event e) { return ComposeEnter(task, std::move(e)); });
}

EventResult OnExecEvent(ParallelBranch& task, Event event) {
  return Gated(task, std::move(event), ExecEvent,
               [&](Event e) { return ComposeStart(task, task.StartAt, std::move(e)); });
}

// The branch's own name is its slot, so it has to match the key BranchName gave it in
// BranchStatuses.
EventResult OnExitEvent(ParallelBranch& task, Event event) {
  return Gated(task, std::move(event), ExitEvent,
               [&](Event e) { return ChildExit<ParallelKind>(task, std::move(e), task.Name()); });
}

EventResult OnErrorEvent(ParallelBranch& task, Event event) {
  return Gated(task, std::move(event), ErrorEvent,
               [&](Event e) { return ChildError<ParallelKind>(task, std::move(e), task.Name()); });
}

}  // namespace wyvo::model
