// MapReduce (type "Map"): runs its processor once per item of an array.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <wyvo/model/base/task.h>
#include <wyvo/model/canvas/map_processor.h>

namespace wyvo::model {

struct MapConfig {
  std::optional<int64_t> MaxConcurrency{};  // most items processed at once

  static const core::RecordCodec<MapConfig>& Codec();
  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const;
};

class MapReduce final : public RecordTask<MapReduce> {
 public:
  std::optional<MapProcessor> Processor;
  ExtractorExpression ItemsPath;  // empty: the input itself holds the items
  std::string ItemKey;            // non-empty: each item is wrapped as {ItemKey: item}
  std::optional<model::MapConfig> MapConfig;

  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::MapReduce); }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<MapReduce>& Codec();
};

}  // namespace wyvo::model
