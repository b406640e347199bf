// Running validation on small documents in tests: decode a task (or a
// root), validate it with a context whose gate has the named switches on,
// and collect the message, its location, the registrations and the filled
// document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <wyvo/evaluator/context.h>
#include <wyvo/model/base/task.h>
#include <wyvo/validation/validation.h>

namespace wyvo::model::testing {

struct Outcome {
  std::string error;    // empty when valid
  std::string pointer;  // of the failure
  std::vector<std::string> registered;  // "name|type" in registration order
  std::string document;                 // the task's JSON after validation
};

[[nodiscard]] evaluator::FlowContext ContextWith(const std::vector<std::string>& features = {});

// Decodes one task object of any registered type.
[[nodiscard]] std::shared_ptr<Task> DecodeOne(const std::string& json);

[[nodiscard]] Outcome ValidateTask(const std::shared_ptr<Task>& task, const std::vector<std::string>& features = {});
[[nodiscard]] Outcome ValidateJson(const std::string& json, const std::vector<std::string>& features = {});

// A StateMachine root named "root" with fixed versions around `states`
// (the JSON text of the States array) starting at `start_at`.
[[nodiscard]] std::string Root(const std::string& start_at, const std::string& states);

}  // namespace wyvo::model::testing
