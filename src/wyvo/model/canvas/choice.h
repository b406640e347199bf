// Choice: continues at the first branch whose condition holds, else at
// Default.
#pragma once

#include <vector>

#include <wyvo/model/base/task.h>
#include <wyvo/model/canvas/choice_branch.h>

namespace wyvo::model {

class Choice final : public RecordTask<Choice> {
 public:
  // In evaluation order. A null element of a document decodes as an empty
  // branch.
  std::vector<ChoiceBranch> Branches;
  TaskName Default;

  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::Choice); }
  [[nodiscard]] TaskName Next() const override { return TaskName(ChoiceNoNext); }
  [[nodiscard]] bool End() const override { return false; }
  [[nodiscard]] int64_t Timeout() const override { return 0; }
  [[nodiscard]] const std::vector<model::Retry>& Retry() const override { return NoRetry(); }
  [[nodiscard]] const std::vector<model::Catch>& Catch() const override { return NoCatch(); }
  [[nodiscard]] const std::vector<model::OnError>& OnErrors() const override { return NoOnErrors(); }
  [[nodiscard]] core::Object OutputConstructor() const override { return {}; }
  // Default, then the Next of every branch, unfiltered.
  [[nodiscard]] std::vector<TaskName> Passages() const override;

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Choice>& Codec();
};

}  // namespace wyvo::model
