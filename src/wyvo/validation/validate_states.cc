// Validation of the state records that hold no scope. Each runs its steps in
// a fixed order; the first failure is the answer.
#include <wyvo/evaluator/context.h>
#include <wyvo/validation/internal/graph_check.h>
#include <wyvo/validation/internal/validation_steps.h>
#include <wyvo/model/canvas/choice.h>
#include <wyvo/model/canvas/fail.h>
#include <wyvo/model/canvas/integration.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/model/canvas/succeed.h>
#include <wyvo/model/canvas/wait.h>

namespace wyvo::model {

namespace {

using validation::InOrder;
using validation::RequiredFields;

// Turns a change that returns nothing into a step for InOrder. The returned lambda holds `change`
// by reference, so it must be used within the same full expression, as the InOrder calls below do;
// kept in a variable, it would outlive a temporary lambda passed in.
auto Do(auto&& change) {
  return [&] {
    change();
    return core::Result<void>();
  };
}

// Does not look at End: Succeed and Fail end their scope by nature, so a Next given in the
// document is replaced.
void EndAlways(Meta& meta) { meta.Next = TaskName(EndTaskNoNext); }

core::Result<void> WrapStep(ValidationRun& run, core::Result<void> step, std::string message,
                            const validation::LogNote& note) {
  if (step) return {};
  const core::Error& cause = step.error();
  // The caller's note is const, so the cause is added to a copy. It points into `step`, a by-value
  // parameter that lives until Reject has returned.
  validation::LogNote with_cause = note;
  with_cause.cause = &cause;
  return core::Fail(
      validation::Reject(run, "", core::Error::WithCause(std::move(message) + cause.message(), cause), with_cause));
}

}  // namespace

core::Result<void> Validate(Pass& task, ValidationRun& run) {
  return InOrder([&] { return validation::RegisterTask(run, task, "Pass"); },
                 [&] { return validation::CheckKeywordName(run, task, "Pass"); },
                 Do([&] { validation::FillEndNext(task.Meta); }),
                 [&] { return RequiredFields("Pass").Meta(task.Meta).Check(run, task.Type(), task.Name()); });
}

core::Result<void> Validate(Succeed& task, ValidationRun& run) {
  return InOrder([&] { return validation::RegisterTask(run, task, "Succeed"); },
                 [&] { return validation::CheckKeywordName(run, task, "Succeed"); },
                 Do([&] { EndAlways(task.Meta); }),
                 [&] { return RequiredFields("Succeed").Meta(task.Meta).Check(run, task.Type(), task.Name()); });
}

// CheckPolicies runs before CheckNoRecovery, so a malformed Retry or Catch is answered by the
// policy's message, while a well-formed one still fails because a Fail may carry no recovery at
// all.
core::Result<void> Validate(Fail& task, ValidationRun& run) {
  return InOrder([&] { return validation::RegisterTask(run, task, "Fail"); },
                 [&] { return validation::CheckPolicies(run, task); },
                 [&] { return validation::CheckKeywordName(run, task, "Fail"); },
                 Do([&] { EndAlways(task.Meta); }),
                 [&] { return validation::CheckNoRecovery(run, task.Meta, "Fail", "Fail"); },
                 [&] {
                   // The path inside the record and the JSON member differ here: the message names
                   // UnitError.Code, while the failure is located at Code.
                   return RequiredFields("Fail")
                       .Meta(task.Meta)
                       .Field("UnitError.Code", "Code", "Code", !task.Code.empty())
                       .Check(run, task.Type(), task.Name());
                 });
}

core::Result<void> Validate(Wait& task, ValidationRun& run) {
  auto check_time = [&]() -> core::Result<void> {
    // One of the two is enough, and having both is accepted. UntilDateTime is tested only for
    // presence.
    if (!task.Seconds && !task.UntilDateTime) return core::Fail(validation::RejectTask(run, "", "Wait", task.Name(), "参数不足"));
    // Zero seconds passes and -1 is rejected; no upper limit is applied here.
    if (task.Seconds && *task.Seconds < 0) {
      return core::Fail(validation::RejectTask(run, "Seconds", "Wait", task.Name(), "Sleep时长超标"));
    }
    return {};
  };
  // The time check precedes the keyword check, so a Wait that fails both reports its time.
  return InOrder([&] { return validation::RegisterTask(run, task, "Wait"); }, check_time,
                 [&] { return validation::CheckKeywordName(run, task, "Wait"); },
                 Do([&] { validation::FillEndNext(task.Meta); }),
                 [&] { return RequiredFields("Wait").Meta(task.Meta).Check(run, task.Type(), task.Name()); });
}

// Needs Name and Type filled in first, which Choice does for each branch before calling this. The
// branch is not registered and its Next is not checked here.
core::Result<void> Validate(ChoiceBranch& task, ValidationRun& run) {
  return RequiredFields("ChoiceBranch")
      .Meta(task.Meta)
      .Field("Condition", "Condition", "Condition", !task.Condition.empty())
      .Check(run, task.Type(), task.Name());
}

core::Result<void> Validate(Choice& task, ValidationRun& run) {
  auto branches = [&]() -> core::Result<void> {
    for (size_t i = 0; i < task.Branches.size(); ++i) {
      ChoiceBranch& branch = task.Branches[i];
      // Named after its condition, not its index as in Parallel, so two branches with the same
      // condition share a name; the index in the Step below still tells their positions apart.
      // With an empty condition the name ends at "#" and the nested check then rejects the branch.
      branch.Meta.Name = task.Name() + " - Branch #" + branch.Condition;
      if (branch.Meta.Type.empty()) branch.Meta.Type = TaskType(task_types::ChoiceBranch);
      ValidationRun::Step step(run, "Branches", i);
      auto r = WrapStep(run, Validate(branch, run), "[Choice] Validate Choice Branch " + branch.Condition + " validate error ",
                        {"Choice", task.Name(), "Choice Branch validate error", nullptr, &branch.Condition});
      if (!r) return r;
    }
    return {};
  };
  // Default is required and is checked before the branches, so its absence hides their failures.
  // There is no FillEndNext step: a Choice moves on through Default and its branches' Next, which
  // are also the passages PassageMember looks at.
  return InOrder(
      [&] { return validation::RegisterTask(run, task, "Choice", "SetNameTypeIPrototypeMapping error"); },
      [&] { return validation::CheckKeywordName(run, task, "Choice"); },
      [&] {
        return RequiredFields("Choice")
            .Meta(task.Meta)
            .Field("Default", "Default", "Default", !task.Default.empty())
            .Check(run, task.Type(), task.Name());
      },
      branches);
}

core::Result<void> Validate(Integration& task, ValidationRun& run) {
  auto on_errors = [&]() -> core::Result<void> {
    for (size_t i = 0; i < task.Meta.OnErrors.size(); ++i) {
      const OnError& entry = task.Meta.OnErrors[i];
      const std::string at = "OnErrors/" + std::to_string(i);
      // An entry must lead somewhere or retry; having both is fine. An entry with only a Next
      // passes here and skips the Retry check below.
      if (entry.Next.empty() && !entry.Retry) {
        return core::Fail(validation::RejectTask(run, at, "Integration", task.Name(), "onError Next或Retry需设置"));
      }
      if (!entry.Retry) continue;
      if (auto setting = model::Validate(*entry.Retry); !setting) {
        // The policy's own error goes only to the log. The returned failure carries the fixed text
        // and the place, such as OnErrors/2/Retry for a bad policy in the third entry.
        validation::LogPolicyError("Retry", setting.error());
        return core::Fail(validation::RejectTask(run, at + "/Retry", "Integration", task.Name(), "Retry设置"));
      }
    }
    return {};
  };
  auto hook = [&]() -> core::Result<void> {
    const IntegrationValidator& validator = validation::InstalledIntegrationValidator();
    // The hook is optional, and without one the step passes. It runs after FillEndNext but before
    // the required fields, so an installed validator can be handed a task whose Action or TaskMode
    // is still empty.
    if (!validator) return {};
    return WrapStep(run, validator(evaluator::CopyContext(run.ctx()), task),
                    "[" + task.Type() + "] Validate integration validator error ",
                    {task.Type(), task.Name(), "validator integration error"});
  };
  return InOrder([&] { return validation::RegisterTask(run, task, "Integration"); },
                 [&] { return validation::CheckPolicies(run, task); }, on_errors,
                 [&] { return validation::CheckKeywordName(run, task, "Integration"); },
                 Do([&] { validation::FillEndNext(task.Meta); }), hook,
                 [&] {
                   return RequiredFields("Integration")
                       .Meta(task.Meta)
                       .Field("Action", "Action", "Action", !task.Action.empty())
                       .Field("TaskMode", "TaskMode", "TaskMode", !task.TaskMode.empty())
                       .Check(run, task.Type(), task.Name());
                 });
}

namespace validation {

// Returns the first member that matches, so if Default and the first branch both lead to X, the
// answer is "Default". An empty result means no member holds the passage.
std::string PassageMember(const Task& task, std::string_view passage) {
  // A Choice is handled apart because its passages sit in its own fields; its Meta.Next, Catch and
  // OnErrors are not searched.
  if (const auto* choice = dynamic_cast<const Choice*>(&task)) {
    if (choice->Default == passage) return "Default";
    for (size_t i = 0; i < choice->Branches.size(); ++i) {
      if (choice->Branches[i].Meta.Next == passage) return "Branches/" + std::to_string(i) + "/Next";
    }
    return "";
  }
  const Meta& meta = task.MetaFields();
  if (meta.Next == passage) return "Next";
  // Next was tried first, then Catch, then OnErrors. Indexes count from 0, so a match in the
  // second Catch entry gives "Catch/1/Next".
  for (size_t i = 0; i < meta.Catch.size(); ++i) {
    if (meta.Catch[i].Next == passage) return "Catch/" + std::to_string(i) + "/Next";
  }
  for (size_t i = 0; i < meta.OnErrors.size(); ++i) {
    if (meta.OnErrors[i].Next == passage) return "OnErrors/" + std::to_string(i) + "/Next";
  }
  return "";
}

}  // namespace validation

}  // namespace wyvo::model
