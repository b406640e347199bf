// ChoiceBranch: one conditional branch of a Choice. Its successor is its
// Meta.Next.
#pragma once

#include <wyvo/model/base/task.h>

namespace wyvo::model {

class ChoiceBranch final : public RecordTask<ChoiceBranch> {
 public:
  ConditionExpression Condition;

  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::ChoiceBranch); }
  [[nodiscard]] bool End() const override { return false; }
  [[nodiscard]] int64_t Timeout() const override { return 0; }
  [[nodiscard]] const std::vector<model::Retry>& Retry() const override { return NoRetry(); }
  [[nodiscard]] const std::vector<model::Catch>& Catch() const override { return NoCatch(); }
  [[nodiscard]] const std::vector<model::OnError>& OnErrors() const override { return NoOnErrors(); }
  [[nodiscard]] core::Object InputConstructor() const override { return {}; }
  [[nodiscard]] core::Object OutputConstructor() const override { return {}; }
  [[nodiscard]] std::vector<TaskName> Passages() const override { return {Meta.Next}; }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<ChoiceBranch>& Codec();
};

}  // namespace wyvo::model
