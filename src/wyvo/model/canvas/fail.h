// Fail: ends its scope by raising the failure it carries. Code and Detail
// (the embedded UnitError) are members of the task's own JSON object.
#pragma once

#include <wyvo/model/base/error.h>
#include <wyvo/model/base/task.h>

namespace wyvo::model {

// Its text form (ToString) is that of its UnitError.
class Fail final : public RecordTask<Fail>, public UnitError {
 public:
  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::Fail); }
  [[nodiscard]] TaskName Next() const override { return TaskName(EndTaskNoNext); }
  [[nodiscard]] bool End() const override { return true; }
  [[nodiscard]] int64_t Timeout() const override { return 0; }
  [[nodiscard]] core::Object OutputConstructor() const override { return {}; }
  [[nodiscard]] std::vector<TaskName> Passages() const override { return {}; }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Fail>& Codec();
};

}  // namespace wyvo::model
