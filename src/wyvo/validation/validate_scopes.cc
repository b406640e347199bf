// Validation of the records that hold scopes (or, for Parallel and Map,
// hold records that do): their own steps first, then the graph of each
// scope and, through it, every task inside.
#include <cstdio>
#include <ctime>

#include <wyvo/validation/internal/graph_check.h>
#include <wyvo/validation/internal/validation_steps.h>
#include <wyvo/model/canvas/map_reduce.h>
#include <wyvo/model/canvas/parallel.h>
#include <wyvo/model/canvas/segment.h>
#include <wyvo/model/canvas/workflow.h>

namespace wyvo::model {

namespace {

using validation::InOrder;
using validation::RequiredFields;

// A validated record wrapped into the message of the record that holds it.
core::Result<void> WrapHeld(ValidationRun& run, core::Result<void> held, std::string_view prefix,
                            std::string_view log_message, const TaskName& holder) {
  // `held` is taken by value, so `cause` can refer into it until the return; the new message is
  // built and logged before it goes away.
  if (held) return {};
  const core::Error& cause = held.error();
  return core::Fail(validation::Reject(
      run, "", core::Error::WithCause("[" + std::string(prefix) + "] Validate " + std::string(log_message) + " " +
                                          cause.message(),
                                      cause),
      {prefix, holder, log_message, &cause}));
}

// The check of a branch's or processor's scope runs on a copy of it, so the
// record's own Next stays as it is.
validation::ScopeCheckOptions HeldScope(const Meta& meta) {
  // Both log classes are views of meta.Type, not copies, so the record must outlive the check and
  // its Type must be filled in beforehand. Parallel and MapReduce do that before they validate
  // what they hold.
  return {.write_next = false, .validate_tasks = true, .early_log_class = meta.Type, .log_class = meta.Type};
}

// R (copy), S1, S2, V and the scope of a ParallelBranch or MapProcessor.
template <typename Record>
core::Result<void> ValidateHeldScope(ValidationRun& run, Record& scope, std::string_view kind) {
  // Each step is a lambda so that InOrder can skip the ones after a failure. CopyWithoutStates
  // moves the States list out of the record and back again, so the later steps see the whole
  // scope. The required fields come before the graph, so a missing StartAt is answered by the
  // validator's message.
  return InOrder([&] { return validation::RegisterCopy(run, validation::CopyWithoutStates(scope), kind); },
                 [&] { return validation::CheckNoRecovery(run, scope.Meta, kind, kind); },
                 [&] { return RequiredFields(kind).Scope(scope).Check(run, kind, scope.Meta.Name); },
                 [&] { return validation::CheckScope(run, scope, HeldScope(scope.Meta)); });
}

// The local time as fourteen digits, year first.
std::string VersionNow(const core::Clock& clock) {
  const std::tm local = clock.LocalNow();
  char text[32];
  // tm counts years from 1900 and months from 0, hence the two additions. Zero padding keeps the
  // parts at a fixed width: tm_mon 0 with tm_mday 5 prints as 0105.
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

core::Result<void> Validate(MapProcessor& task, ValidationRun& run) {
  return ValidateHeldScope(run, task, task_types::MapProcessor);
}

core::Result<void> Validate(ParallelBranch& task, ValidationRun& run) {
  return ValidateHeldScope(run, task, task_types::ParallelBranch);
}

// The named lambdas run only in the InOrder call at the end, which sets their order. The processor
// step precedes the required fields, so a missing Processor is answered by its own message and not
// by the validator's.
core::Result<void> Validate(MapReduce& task, ValidationRun& run) {
  auto concurrency = [&]() -> core::Result<void> {
    // An absent MapConfig or MaxConcurrency passes. A given value must be at least 1: both 0 and
    // -1 are rejected.
    if (task.MapConfig && task.MapConfig->MaxConcurrency && *task.MapConfig->MaxConcurrency <= 0) {
      return core::Fail(
          validation::RejectTask(run, "MapConfig/MaxConcurrency", "MapReduce", task.Name(), "MaxConcurrency需大于0"));
    }
    return {};
  };
  auto processor = [&]() -> core::Result<void> {
    if (!task.Processor) return core::Fail(validation::RejectTask(run, "Processor", "MapReduce", task.Name(), "processor为空"));
    // Replaces whatever name the processor had: a task named Sum gives "Sum - MapProcessor". It
    // has to be set before the Validate call below, which registers a copy of the processor and
    // uses this name in its checks.
    task.Processor->Meta.Name = task.Name() + " - MapProcessor";
    if (task.Processor->Meta.Type.empty()) task.Processor->Meta.Type = TaskType(task_types::MapProcessor);
    // Lives until the lambda returns, so it covers the nested validation and also WrapHeld, whose
    // Reject passes an empty member and relies on the walk's position alone.
    ValidationRun::Step step(run, "Processor");
    return WrapHeld(run, Validate(*task.Processor, run), "MapReduce", "mapreduce processor validate失败", task.Name());
  };
  auto required = [&] {
    RequiredFields fields("MapReduce");
    fields.Meta(task.Meta).Field("Processor", "Processor", "Processor", task.Processor.has_value());
    if (task.Processor) fields.Scope(*task.Processor, "Processor", "Processor/");
    return fields.Check(run, task.Type(), task.Name());
  };
  return InOrder([&] { return validation::RegisterTask(run, task, "MapReduce"); },
                 [&] { return validation::CheckPolicies(run, task); },
                 [&] { return validation::CheckKeywordName(run, task, "MapReduce"); },
                 [&] {
                   // FillEndNext returns nothing, while InOrder needs a result from each step,
                   // hence the empty success.
                   validation::FillEndNext(task.Meta);
                   return core::Result<void>();
                 },
                 concurrency, processor, required);
}

core::Result<void> Validate(Parallel& task, ValidationRun& run) {
  // Either the flag or a non-empty list counts as given. With the flag set and no branches, the
  // presence step passes, the loop below runs zero times and the required-field check passes too;
  // with neither, the presence step fails.
  const bool given = task.BranchesGiven || !task.Branches.empty();
  auto present = [&]() -> core::Result<void> {
    if (given) return {};
    return core::Fail(validation::RejectTask(run, "Branches", "Parallel", task.Name(), " Branches 为空"));
  };
  auto branches = [&]() -> core::Result<void> {
    for (size_t i = 0; i < task.Branches.size(); ++i) {
      ParallelBranch& branch = task.Branches[i];
      // The index makes the name unique within the task: the first branch of a task named P
      // becomes "P - Branch #0". A name the branch already had is overwritten, but a Type it
      // already had is kept.
      branch.Meta.Name = task.Name() + " - Branch #" + std::to_string(i);
      if (branch.Meta.Type.empty()) branch.Meta.Type = TaskType(task_types::ParallelBranch);
      ValidationRun::Step step(run, "Branches", i);
      // The first failing branch ends the loop, so the branches after it are neither validated nor
      // given their names.
      if (auto r = WrapHeld(run, Validate(branch, run), "Parallel", "parallel branch validate失败", task.Name()); !r) {
        return r;
      }
    }
    return {};
  };
  return InOrder([&] { return validation::RegisterTask(run, task, "Parallel"); },
                 [&] { return validation::CheckPolicies(run, task); }, present,
                 [&] { return validation::CheckKeywordName(run, task, "Parallel"); },
                 [&] {
                   validation::FillEndNext(task.Meta);
                   return core::Result<void>();
                 },
                 branches,
                 [&] {
                   return RequiredFields("Parallel")
                       .Meta(task.Meta)
                       .Field("Branches", "Branches", "Branches", given)
                       .Check(run, task.Type(), task.Name());
                 });
}

// A StateMachine validates as the Workflow it is: the type name follows the
// stored Type, and the registered copy is a Workflow.
core::Result<void> Validate(Workflow& task, ValidationRun& run) {
  // The qualified call bypasses virtual dispatch, so a derived record still answers with
  // Workflow's own Type. The value is kept here because the steps below use it for registration,
  // defaults and messages.
  const TaskType type_name = task.Workflow::Type();
  auto defaults = [&] {
    // Only empty versions are filled in, so values from the document survive. This step must
    // precede the required fields, which demand a SpecVersion, and it follows registration, whose
    // copy is therefore taken without these defaults.
    if (task.SpecVersion.empty()) task.SpecVersion = type_name == task_types::StateMachine ? "v1" : "V3";
    if (task.Version.empty()) task.Version = VersionNow(run.clock());
    // Unlike the versions, Next and End are overwritten whatever they held.
    task.Meta.Next = TaskName(EndTaskNoNext);
    task.Meta.End = true;
    return core::Result<void>();
  };
  return InOrder(
      [&] {
        return validation::RegisterCopy(run, validation::CopyWithoutStates(static_cast<Workflow&>(task)),
                                        type_name);
      },
      defaults, [&] { return validation::CheckNoRecovery(run, task.Meta, type_name, "StateMachine"); },
      [&] {
        return RequiredFields("Workflow")
            .Scope(task, "ComposeTask")
            .Field("SpecVersion", "SpecVersion", "SpecVersion", !task.SpecVersion.empty())
            .Check(run, type_name, task.Name());
      },
      [&] {
        return validation::CheckScope(run, task, {.write_next = true, .validate_tasks = true,
                                                   .early_log_class = task.Meta.Type, .log_class = task.Meta.Type});
      });
}

// Runs the graph checks alone: a Segment is not registered here, its required fields are not
// checked, and the tasks inside it are not validated by this call.
core::Result<void> Validate(Segment& task, ValidationRun& run) {
  return validation::CheckScope(run, task, {.write_next = true, .validate_tasks = false,
                                             .early_log_class = task_types::Segment, .log_class = task.Meta.Type});
}

}  // namespace wyvo::model
