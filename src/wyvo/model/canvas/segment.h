// Segment: groups tasks into a scope for structure only; it takes part in
// no recovery and builds nothing.
#pragma once

#include <wyvo/model/base/compose_task.h>

namespace wyvo::model {

class Segment final : public RecordTask<Segment, ScopeTask> {
 public:
  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::Segment); }
  [[nodiscard]] TaskName Next() const override { return TaskName(SegmentNoNext); }
  [[nodiscard]] bool End() const override { return true; }
  [[nodiscard]] int64_t Timeout() const override { return 0; }
  [[nodiscard]] const std::vector<model::Retry>& Retry() const override { return NoRetry(); }
  [[nodiscard]] const std::vector<model::Catch>& Catch() const override { return NoCatch(); }
  [[nodiscard]] const std::vector<model::OnError>& OnErrors() const override { return NoOnErrors(); }
  [[nodiscard]] core::Object InputConstructor() const override { return {}; }
  [[nodiscard]] core::Object OutputConstructor() const override { return {}; }
  [[nodiscard]] std::vector<TaskName> Passages() const override { return {}; }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Segment>& Codec();
};

}  // namespace wyvo::model
