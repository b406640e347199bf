// MapProcessor: the scope a Map runs once per item.
#pragma once

#include "model/base/compose_task.h"

namespace wyvo::model {

class MapProcessor final : public RecordTask<MapProcessor, ScopeTask> {
 public:
  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::MapProcessor); }
  [[nodiscard]] TaskName Next() const override { return TaskName(EndTaskNoNext); }
  [[nodiscard]] bool End() const override { return true; }
  [[nodiscard]] int64_t Timeout() const override { return 0; }
  [[nodiscard]] core::Object InputConstructor() const override { return {}; }
  [[nodiscard]] core::Object OutputConstructor() const override { return {}; }
  [[nodiscard]] std::vector<TaskName> Passages() const override { return {}; }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<MapProcessor>& Codec();
};

}  // namespace wyvo::model
