/*
 * Small helpers for building failures, log fields and events, and for reading and editing context
 * values. Lookup, Put and Remove accept a value that is not an object, whereas RequireTaskName
 * builds on Lookup and throws when the entry is missing or not a task name. No state is kept
 * between calls.
 */
#include <wyvo/engine/engine_support.h>

#include <wyvo/evaluator/expr/values.h>

namespace wyvo::model {

void ThrowUnexpected(std::string what) { throw UnexpectedFailure(std::move(what)); }

FlowError Failure(std::string_view code, std::string detail, core::Error inner) {
  return FlowError{ErrCode(code), std::move(detail), std::move(inner)};
}

FlowError Failure(std::string_view code, std::string detail, std::string inner) {
  return Failure(code, std::move(detail), core::Error(std::move(inner)));
}

void LogFailure(std::string_view message, const FlowError& error, core::LogFields fields) {
  // The callback moves `fields` out, so it can supply them only once.
  core::LogError(message, [&] {
    if (error.InnerError) fields.insert(fields.begin(), core::LogField{"error", error.InnerError->FullText()});
    return std::move(fields);
  });
}

core::LogFields TaskFields(std::string_view cls, std::string_view method, std::string_view task) {
  return {{"class", core::Value(cls)}, {"method", core::Value(method)}, {"task", core::Value(task)}};
}

// The pointer refers into `map`; do not keep it across a Put or Remove.
const core::Value* Lookup(const core::Value& map, std::string_view key) {
  return map.IsObject() ? map.GetObject().Find(key) : nullptr;
}

void Put(core::Value& map, std::string_view key, core::Value value) {
  // Any value that is not an object is discarded and replaced.
  if (!map.IsObject()) map = core::Value::NewObject();
  map.GetObject().Set(std::string(key), std::move(value));
}

void Remove(core::Value& map, std::string_view key) {
  if (map.IsObject()) map.GetObject().Erase(key);
}

core::Value FreshEmptyObject() { return io::IOValue(io::NewEmptyObjectIO()); }

std::string RequireTaskName(const core::Value& map, std::string_view key) {
  const core::Value* value = Lookup(map, key);
  const std::string* name = value ? evaluator::AsTaskName(*value) : nullptr;
  if (name == nullptr) {
    ThrowUnexpected("interface conversion: context entry \"" + std::string(key) + "\" is " +
                    (value ? io::GetType(*value) : std::string("nil")) + ", not model.TaskName");
  }
  return *name;
}

Event MakeEvent(std::string run_id, TaskName name, TaskType type, std::string_view kind, evaluator::FlowContext ctx) {
  return Event{std::move(run_id), std::move(name), std::move(type), EventType(kind), std::move(ctx), std::nullopt};
}

EventResult Single(Event event) {
  std::vector<Event> events;
  // Moves the event in; a braced list would copy it.
  events.push_back(std::move(event));
  return events;
}

bool KeepsRunRecords(std::string_view type) {
  for (std::string_view kept : {task_types::Workflow, task_types::StateMachine, task_types::ParallelBranch,
                                task_types::MapProcessor, task_types::Parallel, task_types::MapReduce}) {
    if (type == kept) return true;
  }
  return false;
}

std::string Fill(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    // Only "%s" is replaced, and only while arguments remain: "%s-%s" with the single argument "a"
    // gives "a-%s". Surplus arguments are ignored, and inserted text is not scanned again.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next != args.end()) {
      out += *next++;
      ++i;
      continue;
    }
    out += format[i];
  }
  return out;
}

std::string FormatV(const core::Value& value) { return evaluator::expr::GoFormat(value); }

}  // namespace wyvo::model
