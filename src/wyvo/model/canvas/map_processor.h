// MapProcessor: the scope a Map runs once per item.
#pragma once

#include <wyvo/model/base/compose_task.h>

namespace wyvo::model {

class MapProcessor final : public EndingScopeTask<MapProcessor> {
 public:
  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::MapProcessor); }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<MapProcessor>& Codec();
};

}  // namespace wyvo::model
