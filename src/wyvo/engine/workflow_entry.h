// The door into the engine: a host hands the root of a flow one event of an
// execution at a time.
//
// Thread safety: Fire, PreValidate and ReleaseCacheManually may be called on
// many threads at once, for events of one execution or of many; the root is
// only read (each event works on its own copy of the task it names). Do not
// change the document while executions use it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <wyvo/core/value.h>
#include <wyvo/engine/event.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/io/io.h>
#include <wyvo/model/canvas/workflow.h>

namespace wyvo::model {

// Handles one event of an execution of the flow `root`: checks the
// execution facts, finds the task the event names (registering the flow in
// the execution's cache on first use), and runs that task's handler on a
// private copy. No exception leaves it. The execution's memory store is
// released when the execution ends (the root's ExitEvent, or a failure that
// is not a mere rejection of the event).
[[nodiscard]] EventResult Fire(const Workflow& root, Event event);
// Validates the flow for an execution and leaves no cache behind.
[[nodiscard]] std::optional<FlowError> PreValidate(const Workflow& root, const evaluator::FlowContext& ctx);
// Drops the execution's memory store (other backends keep their rows).
void ReleaseCacheManually(const Workflow& root, const evaluator::FlowContext& ctx);

// The first event of an execution: the root's EnterEvent with `execution`
// as the Execution map, `input` as the execution's input (an empty object
// when null), under `run_id` (a generated identity when empty).
[[nodiscard]] Event StartEvent(const Workflow& root, core::Value execution, std::shared_ptr<io::IO> input,
                               std::string run_id = {});

// What performing a Task request gave: the output (a JSON object or array
// as an IO value), or the failure the task ended with.
using TaskOutcome = std::variant<std::shared_ptr<io::IO>, UnitError>;

// A host's answer to a Task request (a Task state's ExecEvent that Fire
// returned): the same event as an ExitEvent with the output as Current
// "Output", or as an ErrorEvent with the failure as Current "Error", to be
// delivered at once. The answer has context maps of its own: the engine, or
// a copy of the request the host keeps, may still hold the request's.
[[nodiscard]] Event AnswerTask(Event request, TaskOutcome outcome);

}  // namespace wyvo::model
