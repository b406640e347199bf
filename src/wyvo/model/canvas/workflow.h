// Workflow: a root of a flow document, a ComposeTask with the language and
// document versions. The engine runs it through Fire (engine/workflow_entry.h).
#pragma once

#include <memory>
#include <string>

#include <wyvo/core/json.h>
#include <wyvo/model/base/compose_task.h>

namespace wyvo::model {

class Workflow : public RecordTask<Workflow, ComposeTask> {
 public:
  std::string SpecVersion;  // version of the flow language
  std::string Version;      // version of this document

  // "StateMachine" when Meta.Type is exactly that, "Workflow" otherwise.
  [[nodiscard]] TaskType Type() const override;
  [[nodiscard]] int64_t Timeout() const override { return Meta.Timeout; }

  [[nodiscard]] core::Result<void> AppendJson(std::string& out) const override;
  static const core::RecordCodec<Workflow>& Codec();
};

// Decodes a version-3 document: a StateMachine when its "Type" is exactly
// "StateMachine", else a Workflow.
[[nodiscard]] core::Result<std::shared_ptr<Workflow>> DecodeFlowRoot(core::JsonRef document);

}  // namespace wyvo::model
