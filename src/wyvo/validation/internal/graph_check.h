// The checks of one scope (a States list with its StartAt): the list exists
// and is not empty, some task ends the scope, no passage leaves the scope or
// names a missing task, and an ending task is reachable from StartAt. Then,
// for the scopes that own their tasks' validation, each task is validated.
//
// Reachability searches backwards from the ending tasks. Tasks on a common
// cycle are first collapsed into one node (a virtual loop, found as a
// strongly connected component), and the search remembers what it has
// examined, so the whole check is linear in the size of the scope and uses
// no recursion: a scope of any length or cycle size fits a small stack.
// Internal to validation.
#pragma once

#include <string>
#include <string_view>

#include <wyvo/core/error.h>
#include <wyvo/model/base/compose_task.h>
#include <wyvo/validation/validation.h>

namespace wyvo::model::validation {

struct ScopeCheckOptions {
  // Write EndTaskNoNext into the scope's own Next (false for branches and
  // processors, whose check runs on a copy of themselves).
  bool write_next = true;
  // Validate the scope's tasks after the graph checks (false for Segment).
  bool validate_tasks = true;
  // The "class" of the log lines of the first five steps.
  std::string_view early_log_class;
  // The "class" of the log lines of the later steps.
  std::string_view log_class;
};

// The member of `task` that holds the passage `passage` ("Next",
// "Default", "Branches/0/Next", "Catch/1/Next", ...), for locating a
// passage that leaves the scope.
[[nodiscard]] std::string PassageMember(const Task& task, std::string_view passage);

[[nodiscard]] core::Result<void> CheckScope(ValidationRun& run, ScopeTask& scope, const ScopeCheckOptions& options);

}  // namespace wyvo::model::validation
