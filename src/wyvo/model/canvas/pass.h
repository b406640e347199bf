// Pass: hands its (constructed) input on to its successor.
#pragma once

#include <wyvo/model/base/task.h>

namespace wyvo::model {

class Pass final : public RecordTask<Pass> {
 public:
  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::Pass); }
  [[nodiscard]] int64_t Timeout() const override { return 0; }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Pass>& Codec();
};

}  // namespace wyvo::model
