#include <wyvo/engine/handlers.h>

#include <typeindex>
#include <unordered_map>

#include <wyvo/engine/lifecycle.h>
#include <wyvo/model/canvas/choice.h>
#include <wyvo/model/canvas/fail.h>
#include <wyvo/model/canvas/integration.h>
#include <wyvo/model/canvas/map_reduce.h>
#include <wyvo/model/canvas/parallel.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/model/canvas/state_machine.h>
#include <wyvo/model/canvas/succeed.h>
#include <wyvo/model/canvas/wait.h>
#include <wyvo/model/canvas/workflow.h>

namespace wyvo::model {

EventResult OnEnterEvent(ComposeTask& task, Event event) { return ComposeEnter(task, std::move(event)); }
EventResult OnExecEvent(ComposeTask& task, Event event) { return ComposeStart(task, task.StartAt, std::move(event)); }
EventResult OnExitEvent(ComposeTask& task, Event event) { return ComposeExit(task, std::move(event)); }

namespace {

// Calls the handler `Step` of the record type `Record` on a task of that
// type (the table guarantees it).
template <typename Record, EventResult (*Step)(Record&, Event)>
EventResult Run(Task& task, Event event) {
  return Step(static_cast<Record&>(task), std::move(event));
}

using Table = std::unordered_map<std::type_index, TaskHandlers>;

template <typename Record>
Table::value_type Row(TaskHandlers handlers) {
  return {std::type_index(typeid(Record)), handlers};
}

// Each record type the engine runs, once: the kinds it takes and their
// handlers (enter, exec, exit, error).
const Table& HandlerTable() {
  static const Table table = {
      Row<ComposeTask>({{&Run<ComposeTask, OnEnterEvent>, &Run<ComposeTask, OnExecEvent>,
                         &Run<ComposeTask, OnExitEvent>, nullptr}}),
      Row<Workflow>({{&Run<Workflow, OnEnterEvent>, &Run<Workflow, OnExecEvent>, nullptr, nullptr}}),
      Row<StateMachine>({{&Run<Workflow, OnEnterEvent>, &Run<Workflow, OnExecEvent>, nullptr, nullptr}}),
      Row<Pass>({{&Run<Pass, OnEnterEvent>, &Run<Pass, OnExecEvent>, &Run<Pass, OnExitEvent>, nullptr}}),
      Row<Succeed>({{&Run<Succeed, OnEnterEvent>, &Run<Succeed, OnExecEvent>, &Run<Succeed, OnExitEvent>, nullptr}}),
      Row<Fail>({{&Run<Fail, OnEnterEvent>, &Run<Fail, OnExecEvent>, nullptr, &Run<Fail, OnErrorEvent>}}),
      Row<Choice>({{&Run<Choice, OnEnterEvent>, &Run<Choice, OnExecEvent>, nullptr, nullptr}}),
      Row<Integration>({{&Run<Integration, OnEnterEvent>, nullptr, &Run<Integration, OnExitEvent>,
                         &Run<Integration, OnErrorEvent>}}),
      Row<Wait>({{&Run<Wait, OnEnterEvent>, nullptr, &Run<Wait, OnExitEvent>, nullptr}}),
      Row<Parallel>({{&Run<Parallel, OnEnterEvent>, &Run<Parallel, OnExecEvent>, &Run<Parallel, OnExitEvent>,
                      &Run<Parallel, OnErrorEvent>},
                     true}),
      Row<ParallelBranch>({{&Run<ParallelBranch, OnEnterEvent>, &Run<ParallelBranch, OnExecEvent>,
                            &Run<ParallelBranch, OnExitEvent>, &Run<ParallelBranch, OnErrorEvent>},
                           true}),
      Row<MapReduce>({{&Run<MapReduce, OnEnterEvent>, &Run<MapReduce, OnExecEvent>, &Run<MapReduce, OnExitEvent>,
                       &Run<MapReduce, OnErrorEvent>},
                      true}),
      Row<MapProcessor>({{&Run<MapProcessor, OnEnterEvent>, &Run<MapProcessor, OnExecEvent>,
                          &Run<MapProcessor, OnExitEvent>, &Run<MapProcessor, OnErrorEvent>},
                         true}),
  };
  return table;
}

}  // namespace

EventHandler TaskHandlers::For(std::string_view kind) const {
  if (kind == EnterEvent) return by_kind[0];
  if (kind == ExecEvent) return by_kind[1];
  if (kind == ExitEvent) return by_kind[2];
  if (kind == ErrorEvent) return by_kind[3];
  return nullptr;
}

const TaskHandlers* HandlersOf(const Task& task) {
  const Table& table = HandlerTable();
  auto found = table.find(std::type_index(typeid(task)));
  return found == table.end() ? nullptr : &found->second;
}

bool Takes(const Task& task, std::string_view kind) {
  const TaskHandlers* handlers = HandlersOf(task);
  return handlers != nullptr && handlers->For(kind) != nullptr;
}

EventResult Trigger(Task& task, Event event) {
  const TaskHandlers* handlers = HandlersOf(task);
  if (handlers == nullptr) return std::unexpected(TriggerFallback(task, event));
  if (auto failed = PreCheckIOE(event.TaskName, event.TaskType, event.Type, event.Context)) {
    return std::unexpected(std::move(*failed));
  }
  EventHandler handler = handlers->For(event.Type);
  if (handler == nullptr) return std::unexpected(TriggerFallback(task, event));
  return handler(task, std::move(event));
}

}  // namespace wyvo::model
