// The engine's side of each record type: the kinds of events it takes and
// the handler of each kind.
//
// Every record type the engine runs has one row in a table (handlers.cc):
// its handlers, one a kind, none for a kind it does not take. Trigger, the
// entry for any event, reads the row: the context pre-check, then the
// handler of the event's kind, else the IllegalEventType failure. A record
// without a row takes no event at all. The handlers may also be called
// directly; each answers the next events or a failure. They work on the
// task object (its run identity), so the engine calls them on an
// execution's own copy, never on a shared prototype.
#pragma once

#include <array>
#include <string_view>

#include <wyvo/engine/event.h>
#include <wyvo/model/base/compose_task.h>
#include <wyvo/model/base/task.h>
#include <wyvo/model/canvas/record_types.h>

namespace wyvo::model {

using EventHandler = EventResult (*)(Task& task, Event event);

// The row of one record type: the handler of each kind of event, in the
// order EnterEvent, ExecEvent, ExitEvent, ErrorEvent; nullptr where the
// type does not take that kind.
struct TaskHandlers {
  std::array<EventHandler, 4> by_kind{};
  // Whether exits and failures reach a run of this type once per child (a
  // fan-out hearing from its branches or items, a branch or item scope from
  // its tasks): the gate then leaves counting them to the status record.
  bool ends_heard_often = false;

  // The handler of `kind`, or nullptr.
  [[nodiscard]] EventHandler For(std::string_view kind) const;
};

// The row of `task`'s record type, or nullptr for a record the engine does
// not run.
[[nodiscard]] const TaskHandlers* HandlersOf(const Task& task);

// Whether `task` takes events of `kind`.
[[nodiscard]] bool Takes(const Task& task, std::string_view kind);

// The entry for any event addressed to `task`.
[[nodiscard]] EventResult Trigger(Task& task, Event event);

// The handlers of each record type, by kind.
[[nodiscard]] EventResult OnEnterEvent(ComposeTask& task, Event event);
[[nodiscard]] EventResult OnExecEvent(ComposeTask& task, Event event);
[[nodiscard]] EventResult OnExitEvent(ComposeTask& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(Workflow& task, Event event);
[[nodiscard]] EventResult OnExecEvent(Workflow& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(Pass& task, Event event);
[[nodiscard]] EventResult OnExecEvent(Pass& task, Event event);
[[nodiscard]] EventResult OnExitEvent(Pass& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(Succeed& task, Event event);
[[nodiscard]] EventResult OnExecEvent(Succeed& task, Event event);
[[nodiscard]] EventResult OnExitEvent(Succeed& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(Fail& task, Event event);
[[nodiscard]] EventResult OnExecEvent(Fail& task, Event event);
[[nodiscard]] EventResult OnErrorEvent(Fail& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(Choice& task, Event event);
[[nodiscard]] EventResult OnExecEvent(Choice& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(Integration& task, Event event);
[[nodiscard]] EventResult OnExitEvent(Integration& task, Event event);
[[nodiscard]] EventResult OnErrorEvent(Integration& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(Wait& task, Event event);
[[nodiscard]] EventResult OnExitEvent(Wait& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(Parallel& task, Event event);
[[nodiscard]] EventResult OnExecEvent(Parallel& task, Event event);
[[nodiscard]] EventResult OnExitEvent(Parallel& task, Event event);
[[nodiscard]] EventResult OnErrorEvent(Parallel& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(ParallelBranch& task, Event event);
[[nodiscard]] EventResult OnExecEvent(ParallelBranch& task, Event event);
[[nodiscard]] EventResult OnExitEvent(ParallelBranch& task, Event event);
[[nodiscard]] EventResult OnErrorEvent(ParallelBranch& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(MapReduce& task, Event event);
[[nodiscard]] EventResult OnExecEvent(MapReduce& task, Event event);
[[nodiscard]] EventResult OnExitEvent(MapReduce& task, Event event);
[[nodiscard]] EventResult OnErrorEvent(MapReduce& task, Event event);

[[nodiscard]] EventResult OnEnterEvent(MapProcessor& task, Event event);
[[nodiscard]] EventResult OnExecEvent(MapProcessor& task, Event event);
[[nodiscard]] EventResult OnExitEvent(MapProcessor& task, Event event);
[[nodiscard]] EventResult OnErrorEvent(MapProcessor& task, Event event);

}  // namespace wyvo::model
