// Tasks that hold a scope: a StartAt and their own "States" list, whose
// successor references stay inside the list. ScopeTask is the shared shape
// (ComposeTask, Segment, ParallelBranch, MapProcessor; Workflow and
// StateMachine through ComposeTask); ComposeTask is the building block of the
// two roots.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wyvo/core/record.h>
#include <wyvo/model/base/task.h>

namespace wyvo::model {

class ScopeTask : public TaskRecord {
 public:
  TaskName StartAt;
  // Absent and empty differ: absent when the document had no (or a null)
  // "States" member, empty for "States": [].
  std::optional<model::Tasks> Tasks;
  // Written by converters whose source gives an empty scope as a null list:
  // when set, an empty Tasks is written as "States": null.
  bool EmptyTasksAsNull = false;

  // Appends a task of type T to Tasks (creating the list when absent) and
  // returns it.
  template <typename T>
  T& AddState() {
    if (!Tasks) Tasks.emplace();
    return Tasks->Add<T>();
  }

 protected:
  ScopeTask() = default;
  ScopeTask(const ScopeTask&) = default;
  ScopeTask& operator=(const ScopeTask&) = default;
};

// A scope that always ends its own: Next is EndTaskNoNext, End is true,
// Timeout 0; it takes no constructors and leads nowhere within its scope.
template <typename Derived>
class EndingScopeTask : public RecordTask<Derived, ScopeTask> {
 public:
  [[nodiscard]] TaskName Next() const override { return TaskName(EndTaskNoNext); }
  [[nodiscard]] bool End() const override { return true; }
  [[nodiscard]] int64_t Timeout() const override { return 0; }
  [[nodiscard]] core::Object InputConstructor() const override { return {}; }
  [[nodiscard]] core::Object OutputConstructor() const override { return {}; }
  [[nodiscard]] std::vector<TaskName> Passages() const override { return {}; }

 protected:
  EndingScopeTask() = default;
  EndingScopeTask(const EndingScopeTask&) = default;
  EndingScopeTask& operator=(const EndingScopeTask&) = default;
};

// Type is Meta.Type as stored.
class ComposeTask : public EndingScopeTask<ComposeTask> {
 public:
  // The scope steps, without the gate: enter, start at StartAt, leave.
  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<ComposeTask>& Codec();
};

}  // namespace wyvo::model
