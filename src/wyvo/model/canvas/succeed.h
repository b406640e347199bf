// Succeed: ends its scope successfully.
#pragma once

#include <wyvo/model/base/task.h>

namespace wyvo::model {

// Always ends its scope: Next is EndTaskNoNext, no recovery policies, no
// passages, whatever the document gave.
class Succeed final : public RecordTask<Succeed> {
 public:
  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::Succeed); }
  [[nodiscard]] TaskName Next() const override { return TaskName(EndTaskNoNext); }
  [[nodiscard]] bool End() const override { return true; }
  [[nodiscard]] int64_t Timeout() const override { return 0; }
  [[nodiscard]] const std::vector<model::Retry>& Retry() const override { return NoRetry(); }
  [[nodiscard]] const std::vector<model::Catch>& Catch() const override { return NoCatch(); }
  [[nodiscard]] const std::vector<model::OnError>& OnErrors() const override { return NoOnErrors(); }
  [[nodiscard]] std::vector<TaskName> Passages() const override { return {}; }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Succeed>& Codec();
};

}  // namespace wyvo::model
