// Static validation of version-3 flow documents.
//
// Validation walks a whole document from its root: every task checks its own
// fields, every scope checks its graph (targets stay inside the scope, an
// ending task is reachable from StartAt), and the first failure ends the
// walk with one message. On the way it fills defaults into the records
// (successor names of ending tasks, branch and processor names, the roots'
// versions) and registers every task it visits, in visiting order, as a
// prototype in the execution's name-type-prototype mapping, from which the
// engine later rebuilds the task an event names.
//
// Registration goes through PrototypeRegistry, so that the model does not
// depend on where prototypes are kept: the execution state cache implements
// it for executions; MemoryPrototypeRegistry keeps them in memory for tools
// and tests.
//
// Failures carry their location: ValidateFlow answers, beside the message,
// the JSON pointer of the member at fault (or of the object that lacks it).
//
// Thread safety: a document is validated by one caller at a time and not
// while an execution uses it; validation writes into its records. The
// integration hook is installed once at start-up and only read afterwards.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <wyvo/core/clock.h>
#include <wyvo/core/error.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/model/base/names.h>
#include <wyvo/model/base/compose_task.h>
#include <wyvo/model/base/task.h>
#include <wyvo/model/canvas/record_types.h>

namespace wyvo::model {

// Where prototypes are registered. The task handed over stays owned by the
// document (the shared pointer keeps the document alive) except for scopes,
// which are registered as a copy without their States list. Tasks receive
// defaults after their registration (successor names, branch names), as
// the stored prototype does when it shares the task.
class PrototypeRegistry {
 public:
  virtual ~PrototypeRegistry() = default;
  // Stores the pair (task->Type(), task) under task->Name() in the mapping
  // of the execution `ctx` names, replacing an earlier entry of that name.
  // The error is the store's; validation wraps it in its own message.
  [[nodiscard]] virtual core::Result<void> SetNameTypePrototypeMapping(const evaluator::FlowContext& ctx,
                                                                       const std::shared_ptr<Task>& task) = 0;
};

// Keeps prototypes in memory and remembers the order of registration. It
// does not look at the context.
class MemoryPrototypeRegistry final : public PrototypeRegistry {
 public:
  struct Registration {
    TaskName name;
    TaskType type;
  };

  [[nodiscard]] core::Result<void> SetNameTypePrototypeMapping(const evaluator::FlowContext& ctx,
                                                               const std::shared_ptr<Task>& task) override;

  // Every registration in call order, repeated names included.
  [[nodiscard]] const std::vector<Registration>& registrations() const { return registrations_; }
  // The prototype last registered under `name`, or nullptr.
  [[nodiscard]] std::shared_ptr<Task> Find(std::string_view name) const;

 private:
  std::vector<Registration> registrations_;
  std::unordered_map<TaskName, std::shared_ptr<Task>> prototypes_;
};

// Forwards every registration to another registry and remembers, in call
// order, what was registered (tools report it).
class RecordingPrototypeRegistry final : public PrototypeRegistry {
 public:
  explicit RecordingPrototypeRegistry(PrototypeRegistry& inner) : inner_(inner) {}

  [[nodiscard]] core::Result<void> SetNameTypePrototypeMapping(const evaluator::FlowContext& ctx,
                                                               const std::shared_ptr<Task>& task) override;

  [[nodiscard]] const std::vector<MemoryPrototypeRegistry::Registration>& registrations() const {
    return registrations_;
  }

 private:
  PrototypeRegistry& inner_;
  std::vector<MemoryPrototypeRegistry::Registration> registrations_;
};

// A host's own check of Task (Integration) states, run after the model's
// checks of the task and before its required fields are checked. It gets a
// copy of the flow context.
using IntegrationValidator = std::function<core::Result<void>(evaluator::FlowContext ctx, const Integration& task)>;

// Installs the hook (an empty function removes it). Call at start-up,
// before any validation; nothing in the library installs one.
void SetIntegrationValidator(IntegrationValidator validator);

// The state of one validation walk, handed to each task's check. It carries the
// flow context, the registry, the clock the roots' default Version is taken
// from, and the path from the document's root to the task being checked.
class ValidationRun {
 public:
  // `owner` keeps the document alive for as long as a registered prototype
  // that points into it lives; it may be empty when the caller guarantees
  // that the document outlives the registry's entries.
  ValidationRun(const evaluator::FlowContext& ctx, PrototypeRegistry& registry,
                std::shared_ptr<const void> owner = nullptr, const core::Clock& clock = core::DefaultClock());
  ValidationRun(const ValidationRun&) = delete;
  ValidationRun& operator=(const ValidationRun&) = delete;

  [[nodiscard]] const evaluator::FlowContext& ctx() const { return ctx_; }
  [[nodiscard]] const core::Clock& clock() const { return clock_; }

  // Registers `task`, a record of the document, as itself.
  [[nodiscard]] core::Result<void> Register(Task& task);
  // Registers a task that the document does not hold (a copy).
  [[nodiscard]] core::Result<void> RegisterCopy(std::unique_ptr<Task> copy);

  // Path bookkeeping: while a Step lives, the walk is inside the member or
  // element it names.
  class Step {
   public:
    Step(ValidationRun& run, std::string_view member);
    Step(ValidationRun& run, std::string_view member, size_t index);
    ~Step();
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    ValidationRun& run_;
    size_t saved_;
  };

  // Records the location of the failure being returned, `member` (a path
  // below the current position, "" for the position itself, "/"-separated
  // as in a JSON pointer) unless a deeper failure was recorded first.
  void Locate(std::string_view member);
  // The JSON pointer of the first located failure, "" for the root.
  [[nodiscard]] const std::string& failure_pointer() const { return failure_pointer_; }
  [[nodiscard]] bool located() const { return located_; }

 private:
  const evaluator::FlowContext& ctx_;
  PrototypeRegistry& registry_;
  std::shared_ptr<const void> owner_;
  const core::Clock& clock_;
  std::string path_;
  std::string failure_pointer_;
  bool located_ = false;
};

// A failure of ValidateFlow: the message exactly as validation gives it and
// the JSON pointer of its location in the document.
struct ValidationFailure {
  core::Error error;
  std::string pointer;
};

// Validates the document held by `root` (usually a Workflow or
// StateMachine) with the execution's context, registering its tasks in
// `registry`. Prototypes that point into the document share its ownership.
[[nodiscard]] std::expected<void, ValidationFailure> ValidateFlow(
    const std::shared_ptr<Task>& root, const evaluator::FlowContext& ctx, PrototypeRegistry& registry,
    const core::Clock& clock = core::DefaultClock());

// Static validation of one task and everything it holds: checks its fields,
// fills defaults into it and registers it as a prototype through the run.
// The first failure ends the walk. Each record type has its own check,
// chosen by the record's type; a record without one is refused.
[[nodiscard]] core::Result<void> ValidateTask(Task& task, ValidationRun& run);

// The check of each record type.
[[nodiscard]] core::Result<void> Validate(ComposeTask& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Workflow& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Segment& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Pass& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Succeed& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Fail& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Wait& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(ChoiceBranch& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Choice& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Integration& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(Parallel& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(ParallelBranch& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(MapReduce& task, ValidationRun& run);
[[nodiscard]] core::Result<void> Validate(MapProcessor& task, ValidationRun& run);

// The checks of one recovery policy, on their own.
[[nodiscard]] core::Result<void> Validate(const Retry& retry);
[[nodiscard]] core::Result<void> Validate(const RetryInOnError& retry);
[[nodiscard]] core::Result<void> Validate(const Catch& catch_policy);

// The policy checks of a task: each of its Retry (then Catch) policies in
// order, failing with the task's own message at the first invalid one.
[[nodiscard]] core::Result<void> ValidateTaskRetry(ValidationRun& run, const Task& task);
[[nodiscard]] core::Result<void> ValidateTaskCatch(ValidationRun& run, const Task& task);

}  // namespace wyvo::model
