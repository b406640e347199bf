// ParallelBranch: one branch of a Parallel, a scope of its own.
#pragma once

#include <wyvo/model/base/compose_task.h>

namespace wyvo::model {

class ParallelBranch final : public EndingScopeTask<ParallelBranch> {
 public:
  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::ParallelBranch); }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<ParallelBranch>& Codec();
};

}  // namespace wyvo::model
