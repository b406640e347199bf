// The life most tasks share: the context check Trigger runs first,
// entering (input constructor), the size check of constructed values,
// exiting (output constructor), the move to the successor, and the way out
// of a scope to the composite that encloses it. Also the scope steps of
// composite tasks (enter, start at StartAt, exit).
//
// A scope is the task list of one composite. The Scope map of a context
// names the innermost composite (name, run identity, input); the cache
// links each composite run to the one enclosing it, so a task that ends a
// scope can hand its result one level out.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include <wyvo/core/value.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/io/io.h>
#include <wyvo/engine/event.h>
#include <wyvo/model/base/task.h>

namespace wyvo::model {

template <typename T>
using FlowResult = std::expected<T, FlowError>;

// Completes and checks Current "Input", "Output" and "Error" before any
// dispatch: missing entries become an empty object (Input, Output) or an
// empty error; values of the wrong kind are refused.
[[nodiscard]] std::optional<FlowError> PreCheckIOE(std::string_view task_name, std::string_view task_type,
                                                   std::string_view event_type, evaluator::FlowContext& ctx);
// The input part of the check alone, for a value about to be used as the
// input of an event of `event_type`.
[[nodiscard]] std::optional<FlowError> CheckInputShape(std::string_view task_name, std::string_view task_type,
                                                       std::string_view event_type, const core::Value& input);

[[nodiscard]] EventResult CommonOnEnterEvent(Task& task, Event event);
[[nodiscard]] FlowResult<std::shared_ptr<io::IO>> CalInputConstruct(const Task& task, const evaluator::FlowContext& ctx,
                                                                    const core::Object& expressions);
[[nodiscard]] std::optional<FlowError> CheckIOValidAndSize(const Task& task, const evaluator::FlowContext& ctx,
                                                           const io::IO& value);
[[nodiscard]] EventResult CommonOnExitEvent(Task& task, Event event);
[[nodiscard]] EventResult moveToNext(Task& task, evaluator::FlowContext ctx);
[[nodiscard]] EventResult JumpOutScope(Task& task, evaluator::FlowContext ctx, std::string_view event_type);
[[nodiscard]] core::Result<std::shared_ptr<io::IO>> ExtractScopeInput(const Task& task,
                                                                      const evaluator::FlowContext& ctx);

// The scope steps of a composite (ComposeTask, and the branch and item
// scopes of fan-outs): enter without a gate, start the scope at
// `start_at`, leave it.
[[nodiscard]] EventResult ComposeEnter(Task& composite, Event event);
[[nodiscard]] EventResult ComposeStart(Task& composite, const TaskName& start_at, Event event);
[[nodiscard]] EventResult ComposeExit(Task& composite, Event event);

// Passes the gate for `kind`, then runs `step` on the event.
template <typename Step>
[[nodiscard]] EventResult Gated(Task& task, Event event, std::string_view kind, Step&& step) {
  if (auto rejected = EventGateKeep(task, event, kind)) return std::unexpected(std::move(*rejected));
  return step(std::move(event));
}

// The gated common steps: enter with the input constructor, exit with the
// output constructor, and the own step of tasks whose output is their input.
[[nodiscard]] EventResult GatedCommonEnter(Task& task, Event event);
[[nodiscard]] EventResult GatedCommonExit(Task& task, Event event);
[[nodiscard]] EventResult GatedPassThrough(Task& task, Event event);

// `now` plus `seconds`, saturating at the ends of the clock's range; a
// negative pause counts as none.
[[nodiscard]] TimePoint AddSeconds(TimePoint now, int64_t seconds);

}  // namespace wyvo::model
