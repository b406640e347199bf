// Integration (type "Task"): a call of an outside service, carried out by
// the host.
#pragma once

#include <string>

#include <wyvo/model/base/generic_map.h>
#include <wyvo/model/base/task.h>

namespace wyvo::model {

class Integration final : public RecordTask<Integration> {
 public:
  std::string Action;     // the service operation, named by the host's conventions
  model::TaskMode TaskMode;  // how the call completes; passed on to the host
  GenericMap Parameters;  // constructor of what is handed to the host

  [[nodiscard]] TaskType Type() const override { return TaskType(task_types::Integration); }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Integration>& Codec();
};

}  // namespace wyvo::model
