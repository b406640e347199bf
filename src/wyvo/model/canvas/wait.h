// Wait: pauses for a number of seconds or until a point in time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <wyvo/model/base/task.h>

namespace wyvo::model {

class Wait final : public RecordTask<Wait> {
 public:
  std::optional<int64_t> Seconds;            // present 0 is kept and written
  std::optional<std::string> UntilDateTime;  // a time text or an expression

  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::Wait); }
  [[nodiscard]] int64_t Timeout() const override { return 0; }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Wait>& Codec();
};

}  // namespace wyvo::model
