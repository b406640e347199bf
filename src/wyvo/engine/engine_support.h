// What the engine's handlers share: building failures and their log lines,
// reading and writing the three context maps, and the unexpected-failure
// signal that Fire turns into an orderly error.
#pragma once

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <wyvo/core/logger.h>
#include <wyvo/core/value.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/io/io.h>
#include <wyvo/model/base/error.h>
#include <wyvo/engine/event.h>

namespace wyvo::model {

class Task;

// A context shape the engine cannot work with (a Scope name that is not a
// task name, a missing record where one must be). Thrown below Fire and
// caught there; never crosses Fire.
class UnexpectedFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
[[noreturn]] void ThrowUnexpected(std::string what);

// A FlowError with an inner error.
[[nodiscard]] FlowError Failure(std::string_view code, std::string detail, core::Error inner);
[[nodiscard]] FlowError Failure(std::string_view code, std::string detail, std::string inner);
// Writes the error line of a failure to the text logger.
void LogFailure(std::string_view message, const FlowError& error, core::LogFields fields);
// The usual fields of an engine log line.
[[nodiscard]] core::LogFields TaskFields(std::string_view cls, std::string_view method, std::string_view task);

// The value under `key` in one of the context maps, or nullptr.
[[nodiscard]] const core::Value* Lookup(const core::Value& map, std::string_view key);
// Sets `key` in a context map (making the map when it is absent).
void Put(core::Value& map, std::string_view key, core::Value value);
void Remove(core::Value& map, std::string_view key);

// A new object IO over a new empty object, as a value.
[[nodiscard]] core::Value FreshEmptyObject();

// The task name a context map holds under `key`; unexpected failure when it
// holds anything else.
[[nodiscard]] std::string RequireTaskName(const core::Value& map, std::string_view key);

// An event of `kind` for a task instance.
[[nodiscard]] Event MakeEvent(std::string run_id, TaskName name, TaskType type, std::string_view kind,
                              evaluator::FlowContext ctx);
// One event as a handler's result.
[[nodiscard]] EventResult Single(Event event);

// Whether the cache keeps a task run's input and enclosing scope. Only the
// runs that tasks leave a scope through are ever read back: roots, branches,
// processors and the fan-outs holding them. Records of other runs would be
// written on every event and never read, and a flow that loops would grow
// its store without bound.
[[nodiscard]] bool KeepsRunRecords(std::string_view task_type);

// printf-style "%s" filling, in order, for the engine's fixed texts.
[[nodiscard]] std::string Fill(std::string_view format, std::initializer_list<std::string_view> args);

// A value in the default text form messages use ("%v").
[[nodiscard]] std::string FormatV(const core::Value& value);

}  // namespace wyvo::model
