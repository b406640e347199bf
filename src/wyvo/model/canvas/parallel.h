// Parallel: runs its branches side by side.
#pragma once

#include <vector>

#include <wyvo/model/base/task.h>
#include <wyvo/model/canvas/parallel_branch.h>

namespace wyvo::model {

class Parallel final : public RecordTask<Parallel> {
 public:
  // A null element of a document decodes as an empty branch.
  std::vector<ParallelBranch> Branches;
  // Whether the document gave "Branches" (null counts as not given). A
  // Parallel without branches is refused by validation while "Branches": []
  // passes; a non-empty list counts as given whatever this says.
  bool BranchesGiven = false;

  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::Parallel); }
  // The standard rule, except that Next is listed even when End is set.
  [[nodiscard]] std::vector<TaskName> Passages() const override;

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Parallel>& Codec();
};

}  // namespace wyvo::model
