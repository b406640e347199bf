// The steps that several task types' validations share, in the words of
// their failure messages: registration, keyword names, recovery policies,
// ending successors, the not-supported lists of scopes, and the check of
// required fields. Internal to validation.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <wyvo/core/error.h>
#include <wyvo/model/base/compose_task.h>
#include <wyvo/model/base/task.h>
#include <wyvo/validation/validation.h>

namespace wyvo::model::validation {

// What a failure writes to the text logger beside its returned message.
struct LogNote {
  std::string_view cls;      // "class": the class or type name
  std::string_view task;     // "task": the task's name; empty when unknown
  std::string_view message;  // the log line's message
  const core::Error* cause = nullptr;  // the underlying step's error
  const std::string* payload = nullptr;  // "payload", when given
};

// Logs the failure, locates it at `member` (relative to the walk's
// position) and returns `error`.
[[nodiscard]] core::Error Reject(ValidationRun& run, std::string_view member, core::Error error, const LogNote& note);

// Logs a recovery policy's own failure (which the task's message replaces).
void LogPolicyError(std::string_view cls, const core::Error& error);

// "当前Task [name] 静态校验不通过, Reason: reason".
[[nodiscard]] std::string StaticCheckText(std::string_view name, std::string_view reason);
// "[prefix] Validate 当前Task [name] 静态校验不通过, Reason: reason", logged
// with the text from 静态校验不通过 on.
[[nodiscard]] core::Error RejectTask(ValidationRun& run, std::string_view member, std::string_view prefix,
                                     std::string_view name, std::string_view reason);

// R: registers the task itself; `log_message` is what the log line says.
[[nodiscard]] core::Result<void> RegisterTask(ValidationRun& run, Task& task, std::string_view prefix,
                                              std::string_view log_message = "SetNameTypePrototypeMapping error");
// R for scopes: registers a copy of `scope` without its States list.
template <typename Record>
[[nodiscard]] std::unique_ptr<Task> CopyWithoutStates(Record& scope) {
  std::optional<model::Tasks> states = std::move(scope.Tasks);
  scope.Tasks.reset();
  auto copy = std::make_unique<Record>(scope);
  scope.Tasks = std::move(states);
  return copy;
}
[[nodiscard]] core::Result<void> RegisterCopy(ValidationRun& run, std::unique_ptr<Task> copy, std::string_view prefix);

// K: the task's name is one of the reserved successor names.
[[nodiscard]] core::Result<void> CheckKeywordName(ValidationRun& run, const Task& task, std::string_view prefix);
// P: ValidateTaskRetry, then ValidateTaskCatch.
[[nodiscard]] core::Result<void> CheckPolicies(ValidationRun& run, const Task& task);
// E: an ending task's Next becomes EndTaskNoNext.
void FillEndNext(Meta& meta);
// The Retry/Catch and OnErrors lists must be empty (F1 and F2 of a Fail, S1
// and S2 of scopes): `kind` is the word the message keeps ("Fail",
// "MapProcessor", "ParallelBranch", "StateMachine"); `type_name` fills the
// bracket.
[[nodiscard]] core::Result<void> CheckNoRecovery(ValidationRun& run, const Meta& meta, std::string_view type_name,
                                                    std::string_view kind);

// V: the "required" fields of a record, checked in field order, every
// missing one giving one line of the validator's message.
// The hook SetIntegrationValidator installed (possibly empty).
[[nodiscard]] const IntegrationValidator& InstalledIntegrationValidator();

// Runs steps in order up to the first failure.
template <typename... Steps>
[[nodiscard]] core::Result<void> InOrder(Steps&&... steps) {
  core::Result<void> result;
  (void)((result = steps(), result.has_value()) && ...);
  return result;
}

class RequiredFields {
 public:
  explicit RequiredFields(std::string_view record) : record_(record) {}

  // Name and Type of the Meta embedded under `embedded` ("Meta",
  // "ComposeTask.Meta", "Processor.Meta"); `member` is the pointer prefix of
  // its JSON members ("" or "Processor/").
  RequiredFields& Meta(const model::Meta& meta, std::string_view embedded = "Meta", std::string_view member = "");
  // One field: its path inside the record, its own name, its JSON member.
  RequiredFields& Field(std::string_view path, std::string_view field, std::string_view member, bool filled);
  // StartAt and Tasks of a scope under `embedded` ("" or "ComposeTask").
  RequiredFields& Scope(const ScopeTask& scope, std::string_view embedded = "", std::string_view member = "");

  // Fails with "[type_name] Validate validator error " and the lines.
  [[nodiscard]] core::Result<void> Check(ValidationRun& run, std::string_view type_name,
                                         std::string_view task_name) const;

 private:
  std::string record_;
  std::vector<std::string> lines_;
  std::string first_member_;
};

}  // namespace wyvo::model::validation
