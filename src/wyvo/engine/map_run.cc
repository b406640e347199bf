// How a Map runs: items taken from its input (or ItemsPath), a processor
// started for each item within the concurrency limit, each processor's exit
// recorded in the Map's status record, further items dispatched as
// processors finish, and the join in item order. As for Parallel, every
// change of the record is one indivisible update and every decision comes
// from the record that update sees: no item starts twice, no output or count
// is lost, the join happens once.
#include <wyvo/evaluator/evaluator.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/error_handling.h>
#include <wyvo/engine/fan_out.h>
#include <wyvo/engine/internal/fan_out_steps.h>
#include <wyvo/engine/lifecycle.h>
#include <wyvo/model/canvas/map_processor.h>
#include <wyvo/model/canvas/map_reduce.h>

namespace wyvo::model {
namespace {

namespace keys = evaluator;
using evaluator::FlowContext;

std::string MapDetail(std::string_view task) { return Fill("Map 内部Cache处理失败，TaskName: %s", {task}); }
// ReserveRunID, the enter event and the prefix test in EnclosingIndexes must all use this same
// name; a Map "A" gives "A - MapProcessor".
std::string ProcessorName(const Task& map) { return map.Name() + " - MapProcessor"; }



// How many processors may run at once.
FlowResult<int64_t> calMaxConcurrency(const MapReduce& map, const FlowContext& ctx) {
  // The execution must hold a limit even when the Map sets its own. A missing or non-integer one
  // goes to ThrowUnexpected instead of coming back as a FlowError.
  const core::Value* limit = Lookup(ctx.Execution, keys::CtxExecutionKey_MapReduceConcurrencyLimit);
  if (limit == nullptr || !limit->IsInt()) {
    ThrowUnexpected("interface conversion: Execution \"MapReduceConcurrencyLimit\" is not int");
  }
  int64_t most = limit->GetInt();
  // The Map's own setting can lower the execution's limit but not raise it: with 40 in the
  // execution, a Map asking for 10 gets 10 and one asking for 100 gets 40.
  if (map.MapConfig && map.MapConfig->MaxConcurrency && *map.MapConfig->MaxConcurrency < most) {
    most = *map.MapConfig->MaxConcurrency;
  }
  // Callers count on at least 1: OnExecEvent casts the limit to size_t, where a negative number
  // would become a huge one.
  if (most >= 1) return most;
  // No processor could ever start: the Map would wait forever.
  FlowError error = Failure(IllegalParameterError, Fill("Map 并发度配置非法，TaskName: %s", {map.Name()}),
                            "[MapReduce] calMaxConcurrency concurrency limit " + std::to_string(most) +
                                " illegal, must be at least 1");
  LogFailure("MapReduce concurrency limit illegal", error, TaskFields("Map", "calMaxConcurrency", map.Name()));
  return std::unexpected(std::move(error));
}

// The items of one run: a list value (the input's own list when it is one)
// and whether each is to be wrapped as {ItemKey: item}. Items are wrapped
// and turned into IO values only when started.
struct Items {
  core::Value list;
  bool wrap = false;
  // A value that is not a list counts as empty, so prepareInputArray refuses it and ItemInputs can
  // call GetList without a check of its own.
  [[nodiscard]] size_t size() const { return list.IsList() ? list.GetList().size() : 0; }
};

// The items together with the inner text for the case that there are none. The text tells which
// reader produced them, so prepareInputArray can make the empty check once for both.
struct ItemSource {
  Items items;
  const char* empty_inner;
};

// Logs the failure and returns it ready for std::unexpected. `detail` is a format that takes the
// Map's name alone; `inner` comes already filled.
FlowError TypeFailure(const Task& map, const char* detail, std::string inner, const char* log) {
  FlowError error = Failure(TypeJudgeError, Fill(detail, {map.Name()}), std::move(inner));
  LogFailure(log, error, TaskFields("Map", "OnExecEvent", map.Name()));
  return error;
}

// ASCII letters and underscore alone. A path with any other character in a member name is not
// refused as an error: ListAtInputPath gives nothing and the evaluator takes over.
bool IdentifierStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IdentifierPart(char c) { return IdentifierStart(c) || (c >= '0' && c <= '9'); }

// The list a plain member path into the input ("$Input", "$Input.a.b")
// names, read without the evaluator; nothing for any other expression or
// when the path does not end at a list. Used when the items are read again
// on an exit: the input is the one the run started from, and the fan-out's
// evaluation of the same path succeeded on it, so both read the same list
// (the evaluator would also measure it whole, on every exit).
std::optional<core::Value> ListAtInputPath(std::string_view expression, const core::Value* input) {
  constexpr std::string_view kRoot = "$Input";
  const auto io = input ? io::AsIO(*input) : nullptr;
  // The prefix test also lets "$InputX" through; the loop below turns it away because what follows
  // the root must begin with a dot.
  if (io == nullptr || !expression.starts_with(kRoot)) return std::nullopt;
  core::Value at = io->Value();
  std::string_view rest = expression.substr(kRoot.size());
  while (!rest.empty()) {
    // The size is tested before rest[1] is read, so a trailing dot ends here too. An index such as
    // "[0]" is not a member step and makes the whole path fall back to the evaluator.
    if (rest.front() != '.' || rest.size() < 2 || !IdentifierStart(rest[1])) return std::nullopt;
    // Starts behind the dot and the first letter, both checked above. For ".a.b" end stays 2, the
    // member is "a", and ".b" is left for the next round.
    size_t end = 2;
    while (end < rest.size() && IdentifierPart(rest[end])) ++end;
    const core::Value* member = at.IsObject() ? at.GetObject().Find(rest.substr(1, end - 1)) : nullptr;
    if (member == nullptr) return std::nullopt;
    at = *member;
    rest.remove_prefix(end);
  }
  if (!at.IsList()) return std::nullopt;
  return at;
}

FlowResult<ItemSource> prepareMRInputFromItemPath(const MapReduce& map, const Event& event, bool again) {
  if (again) {
    if (auto list = ListAtInputPath(map.ItemsPath, Lookup(event.Context.Current, keys::CtxCurrentKey_Input))) {
      return ItemSource{Items{std::move(*list), !map.ItemKey.empty()}, "prepareMRInputFromItemPath MapReduceItemsEmptyError"};
    }
  }
  // Reached on the first read, and on a later one when the shortcut found no list. An expression
  // beyond a plain member path is therefore evaluated again on every exit that reads the items.
  auto result = evaluator::EvalExtractor(event.Context, map.ItemsPath);
  if (!result) {
    FlowError error = Failure(ExpressionEvalError, Fill("Map ItemsPath构造表达式执行错误，TaskName: %s", {map.Name()}),
                              core::Error::Wrap("[MapReduce] OnExecEvent 表达式 " + map.ItemsPath + "提取对象错误 ",
                                                std::move(result.error())));
    core::LogFields fields = TaskFields("Map", "OnExecEvent", map.Name());
    fields.push_back({"payload", core::Value(map.ItemsPath)});
    LogFailure("表达式提取对象错误", error, std::move(fields));
    return std::unexpected(std::move(error));
  }
  // An object is refused here, whereas without ItemsPath an object input is iterated by its
  // values.
  if (!result->IsList()) {
    return std::unexpected(TypeFailure(
        map, "Map ItemsPath构造表达式 结果类型需要为数组，TaskName: %s",
        Fill("[%s]类型任务 %s , %s 事件，ItemPath 提取计算 input %s 后类型检查不通过，类型必须为 JSON数组",
             {event.TaskType, event.TaskName, event.Type, FormatV(*result)}),
        "mapreduce input []any 类型判断错误"));
  }
  return ItemSource{Items{std::move(*result), !map.ItemKey.empty()}, "prepareMRInputFromItemPath MapReduceItemsEmptyError"};
}

FlowResult<ItemSource> prepareMRInputFromInputValues(const MapReduce& map, const Event& event) {
  const core::Value* found = Lookup(event.Context.Current, keys::CtxCurrentKey_Input);
  const auto input = found ? io::AsIO(*found) : nullptr;
  const core::Value data = input ? input->Value() : core::Value();
  std::optional<Items> items;
  if (input && input->Type() == io::kJSONArray) {
    // Null data of array type becomes an empty list and so ends in MapReduceItemsEmptyError, not
    // in the type error below. An object-typed input that holds no object ends the same way, with
    // no values collected.
    items = Items{data.IsNull() ? core::Value::NewList() : data, !map.ItemKey.empty()};
  } else if (input && input->Type() == io::kJSONObject) {
    core::List values;
    if (data.IsObject()) {
      // Keys are dropped: {"a": 1, "b": 2} yields the items 1 and 2. The iteration order must be
      // the same on every read, because OnExitEvent rebuilds this list and picks the items still
      // to start by position.
      for (const auto& [key, value] : data.GetObject()) values.push_back(value);
    }
    // Values taken from an object go out bare, even when ItemKey is set.
    items = Items{core::Value(std::move(values)), false};
  }
  if (!items) {
    return std::unexpected(TypeFailure(
        map, "Map 待迭代结构构造 输入需要为json object/json array，TaskName: %s",
        Fill("[%s]类型任务 %s , %s 事件，input %s 类型检查不通过，类型必须为 map[string]any (JSON Obejct) 或者 []any (JSON array)",
             {event.TaskType, event.TaskName, event.Type, found ? FormatV(*found) : "<nil>"}),
        "current input 类型转换失败"));
  }
  return ItemSource{std::move(*items), "prepareMRInputFromInputValues MapReduceItemsEmptyError"};
}

// The items of the Map's current input; `again` on an exit, when the run
// has read them once.
FlowResult<Items> prepareInputArray(const MapReduce& map, const Event& event, bool again) {
  auto source = map.ItemsPath.empty() ? prepareMRInputFromInputValues(map, event)
                                      : prepareMRInputFromItemPath(map, event, again);
  if (!source) return std::unexpected(std::move(source.error()));
  // Refusing an empty list here keeps a run from being recorded with no processors: the join is
  // decided on a processor's exit, and there would be none to trigger it.
  if (source->items.size() == 0) {
    FlowError error = Failure(MapReduceItemsEmptyError, Fill("Map 构造待迭代结构失败，数组为空，TaskName: %s", {map.Name()}),
                              source->empty_inner);
    LogFailure("MapReduceItemsEmptyError", error, TaskFields("Map", "OnExecEvent", map.Name()));
    return std::unexpected(std::move(error));
  }
  return std::move(source->items);
}

// Items [first, first + count) as IO values.
FlowResult<std::vector<std::shared_ptr<io::IO>>> ItemInputs(const MapReduce& map, const Items& items, size_t first,
                                                            size_t count) {
  // The caller keeps first + count within the list; the loop does not check it. OnExecEvent passes
  // the whole range, and OnExitEvent a range cut from the record after comparing its Count with
  // the list.
  const core::List& all = items.list.GetList();
  core::List slice;
  slice.reserve(count);
  for (size_t i = first; i < first + count; ++i) {
    if (!items.wrap) {
      slice.push_back(all[i]);
      continue;
    }
    core::Object wrapped;
    // With ItemKey "k" the item 7 becomes {"k": 7}.
    wrapped.Set(map.ItemKey, all[i]);
    slice.emplace_back(std::move(wrapped));
  }
  auto inputs = io::AnyArrayToIOArray(slice);
  if (inputs) return std::move(*inputs);
  const std::string& why = inputs.error().message();
  FlowError error = Failure(TypeJudgeError, Fill("%s 的子任务的输入类型非法 err[%s]", {map.Name(), why}),
                            Fill("[%s] 的子任务的输入类型非法 err[%s]", {map.Name(), why}));
  LogFailure("subInput不是受支持的类型", error, TaskFields("Map", "OnExecEvent", map.Name()));
  return std::unexpected(std::move(error));
}

// The index table a processor of this Map starts from: the entries of the
// processors enclosing the Map, without those of its own processors (a
// dispatch happens on a context that one of them left).
RunIndexTable EnclosingIndexes(const FlowContext& ctx, const std::string& processor_name) {
  // A missing entry and one that is not an index table are treated alike: the processors start
  // from an empty table.
  const core::Value* held = Lookup(ctx.Current, keys::CtxCurrentKey_MapProcessorIndex);
  const RunIndexTable* indexes = held ? AsRunIndexTable(*held) : nullptr;
  if (indexes == nullptr) return RunIndexTable();
  // The test relies on run identities beginning with the processor's name and this separator. The
  // separator keeps entries of a processor whose name merely begins with this one.
  const std::string own = processor_name + " - ";
  RunIndexTable::Entries kept;
  for (const auto& [run, index] : indexes->entries()) {
    // Without this filter the table would grow along a chain of dispatches: with a limit of 1,
    // each processor would inherit the entries of those that ran before it.
    if (!run.starts_with(own)) kept.emplace(run, index);
  }
  return RunIndexTable(std::move(kept));
}

// Starts items [first, first + inputs.size()), each under a reserved
// identity, with its index recorded in the processor's context.
FlowResult<std::vector<Event>> iterateMapInputToProcessorEnter(const MapReduce& map, const FlowContext& ctx,
                                                               int64_t run_number, size_t first,
                                                               const std::vector<std::shared_ptr<io::IO>>& inputs) {
  const std::string name = ProcessorName(map);
  const core::Value* map_input = Lookup(ctx.Current, keys::CtxCurrentKey_Input);
  // Taken once for the batch. Each child adds its own entry to this table, so siblings started
  // together do not see one another's index.
  const RunIndexTable outer = EnclosingIndexes(ctx, name);
  const FanOutScope scope{map, run_number, keys::CtxScopeKey_MapReentrantCount};
  std::vector<Event> events;
  for (size_t p = 0; p < inputs.size(); ++p) {
    // The index is the item's position in the whole list, not in the batch: with first 3, the
    // second input is item 4. A failed reservation returns the error in place of the batch, and
    // the events already built are dropped.
    auto run = ReserveRunID(ctx, name, map.RunID(), run_number, static_cast<int64_t>(first + p), inputs[p]);
    if (!run) {
      return std::unexpected(StatusFailure(CacheIOError, MapDetail(map.Name()),
                                           "[MapReduce] OnExecEvent SetMapReduceStatus error ", std::move(run.error()),
                                           "SetMapReduceStatus error", TaskFields("Map", "OnExecEvent", map.Name())));
    }
    FlowContext child = ChildContext(ctx, scope, name, map_input ? *map_input : core::Value(), io::IOValue(inputs[p]));
    // Keyed by the reserved run identity, which is also the identity on the event, so the
    // processor can find its index by its own RunID even among the entries of enclosing Maps.
    Put(child.Current, keys::CtxCurrentKey_MapProcessorIndex,
        outer.With(*run, static_cast<int64_t>(first + p)));
    events.push_back(MakeEvent(*run, name, TaskType(task_types::MapProcessor), EnterEvent, std::move(child)));
  }
  return events;
}

// Used by OnExitEvent and behind MapKind::ParentReadFailure, so both report a record that could
// not be read or updated with the same code and differ only in the method named.
FlowError ReadFailure(const Task& map, std::string_view method, core::Error cause) {
  return StatusFailure(StructureExtractError, MapDetail(map.Name()),
                       Fill("[MapReduce] %s 提取 %s MapReduceStatus 失败 ", {method, map.Name()}), std::move(cause),
                       "提取 MapReduceStatus 失败", TaskFields("Map", method, map.Name()));
}

// What Map's steps differ in from Parallel's.
struct MapKind {
  using Status = MapReduceStatus;
  using Slot = int64_t;
  static constexpr std::string_view kStatusName = "MapReduceStatus";
  static constexpr std::string_view kChildClass = "MapProcessor";
  static constexpr std::string_view kRunNumberKey = keys::CtxCurrentKey_MapReentrantCount;
  static constexpr std::string_view kForecastKey = keys::CtxCurrentKey_MapReduceCompletionForecast;
  static constexpr const char* kAbortLog = "processor abort due to other processor error";
  static constexpr const char* kExitReadInner = "[MapProcessor] OnExitEvent GetMapReduceStatus error ";
  static constexpr const char* kErrorWriteInner = "[MapProcessor] OnExitEvent SetMapReduceStatus error ";

  static core::Result<void> Update(const FlowContext& ctx, std::string_view run, const StatusChange<Status>& change) {
    return UpdateMapReduceStatus(ctx, run, change);
  }
  // Returned by reference so that the shared fan-out steps change the record itself inside their
  // update.
  static auto& Slots(Status& status) { return status.ProcessorStatuses; }
  static auto& Errors(Status& status) { return status.ProcessorErrorStatuses; }
  static ProcessorErrorStatus ErrorOf(Slot index, const UnitError& failure) { return {index, failure}; }
  // A finished processor makes room for the next item; a failed one does not.
  static void OnRecorded(Status& status) { --status.ActiveCount; }
  // Items not yet started have no output: no need to look at every slot.
  static bool Complete(const Status& status) {
    return status.PickUpIndex == status.Count && CalculateComplete(status);
  }
  static constexpr std::string_view kDecorateOff = featuregate::DowngradeDecorateMapReduceOutput;
  static std::string SlotName(Slot index) { return std::to_string(index); }
  static FlowError ChildFailure(const Task& processor, std::string_view method, const char* inner, core::Error cause) {
    return StatusFailure(CacheIOError, MapDetail(processor.Name()), inner, std::move(cause), "SetMapReduceStatus error",
                         TaskFields(kChildClass, method, processor.Name()));
  }
  static FlowError ParentReadFailure(const Task& map, std::string_view method, core::Error cause) {
    return ReadFailure(map, method, std::move(cause));
  }
};

// The joined output: {"Items": [output of item 0, 1, ...]}.
FlowResult<core::Value> moveOutOfMapReduce(const MapReduce& map, const MapReduceStatus& status) {
  core::List items;
  items.reserve(status.ProcessorStatuses.size());
  // Item order in the result is simply the iteration order of this container, which must therefore
  // run through the indexes in ascending order.
  for (const auto& [index, output] : status.ProcessorStatuses) {
    // OnExecEvent fills the slots with null, so a null here means no output was stored for that
    // item. The whole join fails instead of leaving a gap that would shift later outputs.
    if (output == nullptr) {
      FlowError error = Failure(ValueNilError, MapDetail(map.Name()),
                                "[MapReduce] OnExitEvent moveOutOfMapReduce error，子MapProcessor[" +
                                    std::to_string(index) + "] 返回的输出为空值");
      LogFailure("moveOutOfMapReduce error", error, TaskFields("Map", "OnExitEvent", map.Name()));
      return std::unexpected(std::move(error));
    }
    items.push_back(output->Value());
  }
  core::Object object;
  object.Set("Items", core::Value(std::move(items)));
  return io::IOValue(io::NewObjectIO(core::Value(std::move(object))));
}

}  // namespace

EventResult OnEnterEvent(MapReduce& task, Event event) {
  return Gated(task, std::move(event), EnterEvent, [&](Event e) {
    const core::Value* index = Lookup(e.Context.Current, keys::CtxCurrentKey_MapProcessorIndex);
    // An existing table is kept, so the processors of a nested Map still carry the indexes of the
    // Maps around it.
    if (index == nullptr || index->IsNull()) Put(e.Context.Current, keys::CtxCurrentKey_MapProcessorIndex, MakeRunIndexTable());
    if (!task.Retry().empty() || !task.OnErrors().empty()) ResetRetryCount(task, e.Context);
    return CommonOnEnterEvent(task, std::move(e));
  });
}

EventResult OnExecEvent(MapReduce& task, Event event) {
  return Gated(task, std::move(event), ExecEvent, [&](Event e) -> EventResult {
    auto items = prepareInputArray(task, e, false);
    if (!items) return std::unexpected(std::move(items.error()));
    auto most = calMaxConcurrency(task, e.Context);
    if (!most) return std::unexpected(std::move(most.error()));
    const size_t count = items->size();
    // With 10 items and a limit of 3, items 0 to 2 start now and the other seven wait for exits of
    // the Map.
    const size_t started = std::min<size_t>(count, static_cast<size_t>(*most));
    // All items are converted although only the first `started` are used: an item of an
    // unsupported type then fails the run before the record is written or any processor is
    // started, not in the middle of the run.
    auto all = ItemInputs(task, *items, 0, count);
    if (!all) return std::unexpected(std::move(all.error()));
    const core::Value* state = Lookup(e.Context.Current, keys::CtxCurrentKey_ExecStateID);
    const std::string exec_state = state && state->IsString() ? state->GetString() : std::string();
    // As for Parallel: the attempt is the run number, and a step not newer
    // than the stored run is dropped.
    const int64_t run_number = RunAttempt(e.Context, task.RunID());
    bool stale = false;
    auto stored = UpdateMapReduceStatus(e.Context, task.RunID(), [&](MapReduceStatus& status, bool exists) {
      // Assigned on every call of the function, so a repeated update keeps nothing from an earlier
      // one. With run 2 stored, a step of run 1 or 2 is dropped and one of run 3 replaces the
      // record.
      stale = exists && status.ReentrantCount >= run_number;
      if (stale) return core::Result<bool>(false);
      // Built whole before it replaces the stored run.
      MapReduceStatus fresh;
      fresh.Count = static_cast<int64_t>(count);
      // Items that have not started get a slot too, so the record holds the full set of indexes
      // from the outset.
      for (size_t i = 0; i < count; ++i) fresh.ProcessorStatuses.emplace(static_cast<int64_t>(i), nullptr);
      fresh.ExecStateID = exec_state;
      fresh.ReentrantCount = run_number;
      // The two counters start equal and then part: ActiveCount falls as processors finish and
      // rises with each dispatch, while PickUpIndex, the next item to start, only moves forward
      // within a run.
      fresh.ActiveCount = static_cast<int64_t>(started);
      fresh.PickUpIndex = static_cast<int64_t>(started);
      status = std::move(fresh);
      return core::Result<bool>(true);
    });
    if (!stored) {
      return std::unexpected(StatusFailure(CacheIOError, MapDetail(task.Name()),
                                           "[MapReduce] OnExecEvent SetMapReduceStatus error ", std::move(stored.error()),
                                           "SetMapReduceStatus error", TaskFields("Map", "OnExecEvent", task.Name())));
    }
    // No events and no error: the stored run is the same or a newer one, and starting processors
    // here would run items twice.
    if (stale) return std::vector<Event>{};
    // The inputs beyond the first batch are let go; OnExitEvent builds them again from the Map's
    // input when there is room.
    all->resize(started);
    // The events are made after the record is stored, so a processor finds the record it must
    // report to.
    return iterateMapInputToProcessorEnter(task, e.Context, run_number, 0, *all);
  });
}

EventResult OnExitEvent(MapReduce& task, Event event) {
  return Gated(task, std::move(event), ExitEvent, [&](Event e) -> EventResult {
    const auto mine = RunNumberOf(e.Context, task.RunID(), keys::CtxCurrentKey_MapReentrantCount);
    const core::Value* named = Lookup(e.Context.Current, CtxKey_FanOutSlot);
    const std::optional<int64_t> slot = named && named->IsInt() ? std::optional<int64_t>(named->GetInt()) : std::nullopt;
    // The slot is copied out first, since `named` points into the entry removed here. Left in
    // place, it would travel into the contexts of the processors dispatched below or on to the
    // successor.
    Remove(e.Context.Current, CtxKey_FanOutSlot);
    // The items and the limit are read before the update, so their failures return without
    // touching the record.
    auto items = prepareInputArray(task, e, true);
    if (!items) return std::unexpected(std::move(items.error()));
    auto most = calMaxConcurrency(task, e.Context);
    if (!most) return std::unexpected(std::move(most.error()));
    const auto count = static_cast<int64_t>(items->size());
    bool join = false;
    int64_t first = 0, dispatch = 0, run_number = 0;
    MapReduceStatus joined;
    auto updated = UpdateMapReduceStatus(e.Context, task.RunID(), [&](MapReduceStatus& status, bool exists) {
      // Cleared on each call, so if the function is run again a decision from the earlier call
      // cannot lead to a second dispatch or a join.
      join = false;
      dispatch = 0;
      if (!exists) return NoStatusRecord(MapKind::kStatusName);
      // Exits that arrive after the join or belong to another run change nothing and start
      // nothing.
      if (status.Complete || Stale(mine, status)) return core::Result<bool>(false);
      // The record holds positions, not items. If the list had changed length, PickUpIndex could
      // name a different item or one past the end.
      if (status.Count != count) {
        return core::Result<bool>(core::Fail("[MapReduce] OnExitEvent the input now holds " + std::to_string(count) +
                                             " items, the run started with " + std::to_string(status.Count)));
      }
      // Counted by slot: a repeated exit neither counts nor dispatches.
      if (!CountReturn(status, slot, status.ProcessorStatuses)) return core::Result<bool>(false);
      run_number = status.ReentrantCount;
      // With 5 items and a limit of 2, the run starts with ActiveCount 2 and PickUpIndex 2. One
      // processor finishes, ActiveCount is 1, and this exit takes min(2 - 1, 5 - 2) = 1 item: item
      // 2. PickUpIndex becomes 3 and ActiveCount is 2 again.
      if (status.ActiveCount < *most && status.PickUpIndex != status.Count) {
        first = status.PickUpIndex;
        // If two processors finish before the first of their exits is handled, that exit fills
        // both places; the second finds ActiveCount at the limit and dispatches nothing.
        dispatch = std::min(*most - status.ActiveCount, status.Count - status.PickUpIndex);
        status.PickUpIndex += dispatch;
        status.ActiveCount += dispatch;
      } else if (MapKind::Complete(status) && status.Count == status.ReturnedCount) {
        // Copied within the update, so the output is built from the very state that decided the
        // join, whatever happens to the stored record afterwards.
        joined = CopyForJoin(status, slot);
        // Makes the check at the top of this function turn away every later exit of this run.
        status.Complete = true;
        join = true;
      }
      return core::Result<bool>(true);
    });
    if (!updated) return std::unexpected(ReadFailure(task, "OnExitEvent", std::move(updated.error())));
    if (dispatch > 0) {
      auto inputs = ItemInputs(task, *items, static_cast<size_t>(first), static_cast<size_t>(dispatch));
      if (!inputs) return std::unexpected(std::move(inputs.error()));
      // Uses the run number of the stored record, so the new processors belong to the run whose
      // counters were just advanced.
      return iterateMapInputToProcessorEnter(task, e.Context, run_number, static_cast<size_t>(first), *inputs);
    }
    // Nothing to start and not the last return: other processors are still to come back, or this
    // exit was dropped.
    if (!join) return std::vector<Event>{};
    auto output = moveOutOfMapReduce(task, joined);
    if (!output) return std::unexpected(std::move(output.error()));
    // The joined value becomes the Current output before CommonOnExitEvent takes over the context,
    // and the forecast, which concerned this fan-out alone, does not go along.
    Put(e.Context.Current, keys::CtxCurrentKey_Output, std::move(*output));
    Remove(e.Context.Current, keys::CtxCurrentKey_MapReduceCompletionForecast);
    return CommonOnExitEvent(task, std::move(e));
  });
}

EventResult OnErrorEvent(MapReduce& task, Event event) {
  return Gated(task, std::move(event), ErrorEvent, [&](Event e) { return ParentError<MapKind>(task, std::move(e)); });
}

namespace {

// Finds the item index by the processor's own run identity, since one table can hold entries of
// several nested Maps. A missing table and a value of another type give different error codes.
FlowResult<int64_t> extractMapProcessorIndex(const Task& processor, const FlowContext& ctx) {
  const std::string detail = Fill("Map 多分支状态同步处理失败，TaskName: %s", {processor.Name()});
  const core::Value* held = Lookup(ctx.Current, keys::CtxCurrentKey_MapProcessorIndex);
  if (held == nullptr) {
    FlowError error = Failure(StructureExtractError, detail, "[MapProcessor] OnExitEvent 提取 MapProcessorIndex 失败");
    LogFailure("提取 MapProcessorIndex 失败", error, TaskFields("MapProcessor", "OnExitEvent", processor.Name()));
    return std::unexpected(std::move(error));
  }
  const RunIndexTable* table = AsRunIndexTable(*held);
  if (table == nullptr) {
    FlowError error = Failure(TypeJudgeError, detail,
                              "[MapProcessor] OnExitEvent MapProcessorIndex " + FormatV(*held) + " 类型判断失败");
    LogFailure("MapProcessorIndex 类型判断失败", error, TaskFields("MapProcessor", "OnExitEvent", processor.Name()));
    return std::unexpected(std::move(error));
  }
  return table->Find(processor.RunID()).value_or(0);
}

}  // namespace

EventResult OnEnterEvent(MapProcessor& task, Event event) {
  return Gated(task, std::move(event), EnterEvent, [&](Event e) { return ComposeEnter(task, std::move(e)); });
}

EventResult OnExecEvent(MapProcessor& task, Event event) {
  return Gated(task, std::move(event), ExecEvent,
               [&](Event e) { return ComposeStart(task, task.StartAt, std::move(e)); });
}

EventResult OnExitEvent(MapProcessor& task, Event event) {
  return Gated(task, std::move(event), ExitEvent, [&](Event e) -> EventResult {
    // The index names the slot that ChildExit records the output in, so it is read first; if the
    // table is missing or of the wrong kind, the step fails before the Map's record is touched.
    auto index = extractMapProcessorIndex(task, e.Context);
    if (!index) return std::unexpected(std::move(index.error()));
    return ChildExit<MapKind>(task, std::move(e), *index);
  });
}

EventResult OnErrorEvent(MapProcessor& task, Event event) {
  return Gated(task, std::move(event), ErrorEvent, [&](Event e) -> EventResult {
    // A failure is recorded under the item's index, just as an output is.
    auto index = extractMapProcessorIndex(task, e.Context);
    if (!index) return std::unexpected(std::move(index.error()));
    return ChildError<MapKind>(task, std::move(e), *index);
  });
}

}  // namespace wyvo::model
