// The flow context every event carries: three maps of named values for the
// execution as a whole, the scope (composite task) the current task runs in,
// and the current task. The library reads and writes them only through the
// key constants below.
//
// Sharing: copying a FlowContext shares its three maps; CopyContext makes new
// top-level maps holding the same (shared) values. A context is not
// synchronised: one event, one thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <wyvo/core/value.h>
#include <wyvo/featuregate/featuregate.h>

namespace wyvo::evaluator {

struct FlowContext {
  // Each is an object value or null (absent).
  core::Value Execution;
  core::Value Scope;
  core::Value Current;
};

// Execution keys.
inline constexpr std::string_view CtxExecutionKey_Region = "Region";
inline constexpr std::string_view CtxExecutionKey_AccountID = "AccountId";
inline constexpr std::string_view CtxExecutionKey_FlowName = "FlowName";
inline constexpr std::string_view CtxExecutionKey_FlowID = "FlowId";
inline constexpr std::string_view CtxExecutionKey_ExecutionName = "Name";
inline constexpr std::string_view CtxExecutionKey_ExecutionID = "Id";
inline constexpr std::string_view CtxExecutionKey_CacheBackend = "CacheBackend";
inline constexpr std::string_view CtxExecutionKey_FeatureGate = "FeatureGate";
inline constexpr std::string_view CtxExecutionKey_FlowRunID = "RunId";
inline constexpr std::string_view CtxExecutionKey_MaxIOSizeInBytes = "MaxIOSizeInBytes";
inline constexpr std::string_view CtxExecutionKey_MaxBuiltinFunctionNestedLayer = "MaxBuiltinFunctionNestedLayer";
inline constexpr std::string_view CtxExecutionKey_MapReduceConcurrencyLimit = "MapReduceConcurrencyLimit";
inline constexpr std::string_view CtxExecutionKey_ParallelConcurrencyLimit = "ParallelConcurrencyLimit";
inline constexpr std::string_view CtxExecutionKey_Input = "Input";

// Scope keys.
inline constexpr std::string_view CtxScopeKey_ScopeName = "Name";
inline constexpr std::string_view CtxScopeKey_ScopeRunID = "RunId";
inline constexpr std::string_view CtxScopeKey_Input = "Input";
inline constexpr std::string_view CtxScopeKey_ParallelReentrantCount = "ParallelReentrantCount";
inline constexpr std::string_view CtxScopeKey_MapReentrantCount = "MapReentrantCount";

// Current keys.
inline constexpr std::string_view CtxCurrentKey_TaskName = "Name";
inline constexpr std::string_view CtxCurrentKey_Input = "Input";
inline constexpr std::string_view CtxCurrentKey_Output = "Output";
inline constexpr std::string_view CtxCurrentKey_Error = "Error";
inline constexpr std::string_view CtxCurrentKey_Action = "Action";
inline constexpr std::string_view CtxCurrentKey_TaskMode = "TaskMode";
inline constexpr std::string_view CtxCurrentKey_Parameters = "Parameters";
inline constexpr std::string_view CtxCurrentKey_ExecStateID = "ExecStateID";
inline constexpr std::string_view CtxCurrentKey_RetryCount = "RetryCount";
inline constexpr std::string_view CtxCurrentKey_MapProcessorIndex = "MapProcessorIndex";
inline constexpr std::string_view CtxCurrentKey_ParallelCompletionForecast = "ParallelCompletionForecast";
inline constexpr std::string_view CtxCurrentKey_MapReduceCompletionForecast = "MapReduceCompletionForecast";
inline constexpr std::string_view CtxCurrentKey_ParallelReentrantCount = "ParallelReentrantCount";
inline constexpr std::string_view CtxCurrentKey_MapReentrantCount = "MapReentrantCount";

// The keys removed from each map before an expression sees the context.
inline constexpr std::string_view kExecutionHidden[] = {
    CtxExecutionKey_Region,       CtxExecutionKey_AccountID,        CtxExecutionKey_FlowName,
    CtxExecutionKey_FlowID,       CtxExecutionKey_ExecutionID,      CtxExecutionKey_CacheBackend,
    CtxExecutionKey_FeatureGate,  CtxExecutionKey_FlowRunID,        CtxExecutionKey_MaxIOSizeInBytes,
    CtxExecutionKey_MaxBuiltinFunctionNestedLayer, CtxExecutionKey_MapReduceConcurrencyLimit,
    CtxExecutionKey_ParallelConcurrencyLimit};
inline constexpr std::string_view kScopeHidden[] = {CtxScopeKey_ScopeRunID};
inline constexpr std::string_view kCurrentHidden[] = {
    CtxCurrentKey_Action,      CtxCurrentKey_TaskMode, CtxCurrentKey_ExecStateID, CtxCurrentKey_MapProcessorIndex,
    CtxCurrentKey_ParallelCompletionForecast, CtxCurrentKey_MapReduceCompletionForecast};

// The same, by the name of the map they are removed from.
struct HiddenKeys {
  std::string_view map;
  std::span<const std::string_view> keys;
};
inline constexpr HiddenKeys ExpressionContextBlackList[] = {
    {"Execution", kExecutionHidden}, {"Scope", kScopeHidden}, {"Current", kCurrentHidden}};

// A task name stored in a context ("FlowName", the scope's and the current
// task's "Name"). Distinct from a plain text for the library's own checks;
// expressions see it as a plain text.
class TaskNameValue final : public core::Extension {
 public:
  explicit TaskNameValue(std::string name) : name_(std::move(name)) {}
  [[nodiscard]] const std::string& Name() const { return name_; }
  [[nodiscard]] std::string_view KindName() const override { return "model.TaskName"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] std::string JsonText() const override;

 private:
  std::string name_;
};

[[nodiscard]] core::Value MakeTaskName(std::string name);
// The name a TaskNameValue holds, or nullptr for any other value.
[[nodiscard]] const std::string* AsTaskName(const core::Value& value);

// A library value that expressions see as a plain value of another shape
// (an error record as an object, for instance).
class ExpressionVisible {
 public:
  virtual ~ExpressionVisible() = default;
  [[nodiscard]] virtual core::Value ExpressionValue() const = 0;
};

// A context with new top-level maps holding the same values; an absent map
// gives an empty one. `ctx` is not changed.
[[nodiscard]] FlowContext CopyContext(const FlowContext& ctx);

// The gate in force for a context: the host's gate under Execution
// "FeatureGate", else a new default gate (every switch off).
[[nodiscard]] std::shared_ptr<featuregate::FeatureGate> FeatureGate(const FlowContext& ctx);
// Whether a feature is on for a context.
[[nodiscard]] bool FeatureOn(const FlowContext& ctx, std::string_view feature);

}  // namespace wyvo::evaluator
