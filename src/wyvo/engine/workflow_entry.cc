// The door into the engine: Fire and its companions, and the root's own
// enter and start handlers.
#include <array>
#include <mutex>

#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/cache_registry.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/handlers.h>
#include <wyvo/engine/lifecycle.h>
#include <wyvo/engine/workflow_entry.h>
#include <wyvo/model/canvas/workflow.h>
#include <wyvo/store/memory_cache.h>

namespace wyvo::model {
namespace {

using evaluator::FlowContext;
namespace keys = evaluator;

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void DefaultFlowName(const Workflow& root, FlowContext& ctx) {
  const core::Value* value = Lookup(ctx.Execution, keys::CtxExecutionKey_FlowName);
  if (value != nullptr && !value->IsNull()) {
    const std::string* name = evaluator::AsTaskName(*value);
    if (name == nullptr) ThrowUnexpected("interface conversion: Execution \"FlowName\" is " + io::GetType(*value) +
                                         ", not model.TaskName");
    if (!TrimBlanks(*name).empty()) return;
  }
  Put(ctx.Execution, keys::CtxExecutionKey_FlowName, evaluator::MakeTaskName(root.Name()));
}

enum class FactKind { kTaskName, kText, kInteger };

// The first execution fact that is missing or of the wrong shape.
std::optional<FlowError> CheckFacts(const Workflow& root, const FlowContext& ctx) {
  static constexpr std::pair<std::string_view, FactKind> kFacts[] = {
      {keys::CtxExecutionKey_FlowName, FactKind::kTaskName},
      {keys::CtxExecutionKey_AccountID, FactKind::kText},
      {keys::CtxExecutionKey_ExecutionName, FactKind::kText},
      {keys::CtxExecutionKey_FlowID, FactKind::kText},
      {keys::CtxExecutionKey_ExecutionID, FactKind::kText},
      {keys::CtxExecutionKey_MapReduceConcurrencyLimit, FactKind::kInteger}};
  for (const auto& [key, kind] : kFacts) {
    const core::Value* value = Lookup(ctx.Execution, key);
    bool fits = false;
    if (value != nullptr) {
      const std::string* name = evaluator::AsTaskName(*value);
      fits = kind == FactKind::kTaskName  ? name != nullptr && !name->empty()
             : kind == FactKind::kText    ? value->IsString() && !value->GetString().empty()
                                          : value->IsInt();
    }
    if (fits) continue;
    const std::string sentence = "extract context execution [" + std::string(key) + "] error, " +
                                 (value == nullptr ? "key not exist" : "value type mismatch or empty");
    FlowError error = Failure(IllegalParameterError,
                              Fill("Execution 事件处理入参校验失败, Key: %s，Scope: %s, TaskName: %s",
                                   {key, "Execution", root.Name()}),
                              "[Execution] Fire " + sentence);
    core::LogFields fields = TaskFields(root.Type(), "Fire", root.Name());
    if (value == nullptr && kind != FactKind::kTaskName) fields.insert(fields.begin(), {"key", core::Value(key)});
    LogFailure(sentence, error, std::move(fields));
    return error;
  }
  return std::nullopt;
}

// One execution registers its flow once: concurrent first events wait for
// the one that validates.
std::mutex& RegistrationLock(const FlowContext& ctx) {
  static std::array<std::mutex, 64> locks;
  auto key = BuildCacheKey(ctx);
  return locks[std::hash<std::string>()(key ? *key : std::string()) % locks.size()];
}

FlowError StaticValidationFailure(const Workflow& root, core::Error cause) {
  FlowError error = Failure(StaticValidationError, Fill("静态检查错误，TaskName: %s", {root.Name()}),
                            core::Error::Wrap("[Execution] Fire workflow 校验 error ", std::move(cause)));
  LogFailure("workflow 校验 error", error, TaskFields(root.Type(), "Fire", root.Name()));
  return error;
}

void ReleaseMemoryStore(const FlowContext& ctx) {
  auto target = GetCacheKeyAndCacheBackend(ctx);
  if (target && target->backend == store::MemoryBackend) store::ReleaseMemoryCache(target->key);
}

FlowError LookupFailure(const Workflow& root, core::Error cause) {
  FlowError error = Failure(CacheIOError, Fill("Execution 内部Cache处理失败，TaskName: %s", {root.Name()}),
                            core::Error::Wrap("[Execution] Fire GetNameTypePrototypeMapping error ", std::move(cause)));
  LogFailure("GetNameTypePrototypeMapping error", error, TaskFields(root.Type(), "Fire", root.Name()));
  return error;
}

bool StartsExecution(const Workflow& root, const Event& event) {
  return event.Type == EnterEvent && event.TaskName == root.Name();
}

// Registers the flow for the execution, from a private copy of the
// document, unless a registration is complete. A flow that fails
// validation leaves nothing behind. The root's prototype is registered
// first, so it is looked for only under the lock: a repeated first event
// must not take a half-registered flow for a registered one.
std::optional<FlowError> RegisterFlow(const Workflow& root, const FlowContext& ctx) {
  std::lock_guard lock(RegistrationLock(ctx));
  if (GetNameTypePrototypeMapping(ctx, root.Name())) return std::nullopt;
  std::shared_ptr<Task> copy = root.Clone();
  CachePrototypeRegistry registry;
  if (auto valid = ValidateFlow(copy, ctx, registry); !valid) {
    ReleaseMemoryStore(ctx);
    return StaticValidationFailure(root, std::move(valid.error().error));
  }
  return std::nullopt;
}

// The memory store an event works on, to be pinned to this thread for the
// event (none on other backends). Only the root's EnterEvent creates one,
// and not for an execution that ended lately (asked under the pool's lock,
// so an end cannot slip in between); any other event finds the execution's
// store or is refused. The pin keeps the event's handlers on the store they
// started with: if the execution ends meanwhile they finish on the released
// store (whose records refuse what is late) and never create a new one.
struct StoreToPin {
  std::string key;
  std::shared_ptr<store::MemoryCache> cache;
};
FlowResult<StoreToPin> StoreOf(const Workflow& root, const FlowContext& ctx, const Event& event) {
  auto target = GetCacheKeyAndCacheBackend(ctx);
  if (!target || target->backend != store::MemoryBackend) return StoreToPin{};
  std::shared_ptr<store::MemoryCache> cache;
  if (StartsExecution(root, event)) {
    cache = store::FlowCachePoolInstance().GetOrCreateUnless(
        target->key, [&] { return store::EndedLately(target->key, event.TaskRunID); });
    if (!cache) return std::unexpected(LookupFailure(root, core::Error("the execution has ended")));
  } else {
    cache = store::FlowCachePoolInstance().Find(target->key);
    if (!cache) {
      return std::unexpected(
          LookupFailure(root, core::Error("memory cache not exist: the execution has not started or has ended")));
    }
  }
  return StoreToPin{std::move(target->key), std::move(cache)};
}

// The prototype of the task an event names. Only the root's EnterEvent
// registers the flow (on the first miss of an execution); any other event
// of an execution that never started or has ended is refused without
// creating anything, as is an event naming a task not in the flow.
FlowResult<TypeInstancePair> giveMeThatTask(const Workflow& root, const FlowContext& ctx, const Event& event) {
  if (StartsExecution(root, event)) {
    if (auto invalid = RegisterFlow(root, ctx)) return std::unexpected(std::move(*invalid));
  }
  auto found = GetNameTypePrototypeMapping(ctx, event.TaskName);
  if (found) return std::move(*found);
  return std::unexpected(LookupFailure(root, std::move(found.error())));
}

// The execution has ended: on the memory backend the process remembers it
// (its store may go, and with it the runs' progress records), and with
// `release` its store goes.
void NoteEnd(const FlowContext& ctx, bool release) {
  auto target = GetCacheKeyAndCacheBackend(ctx);
  if (!target || target->backend != store::MemoryBackend) return;
  if (const core::Value* run = Lookup(ctx.Execution, keys::CtxExecutionKey_FlowRunID); run && run->IsString()) {
    store::NoteEnded(target->key, run->GetString());
  }
  if (release) store::ReleaseMemoryCache(target->key);
}

FlowError UnexpectedRuntime(std::string_view what) {
  return Failure(UnExpectedRuntimeError, "unexpected error occur,please contact administrator",
                 "unexpected error occur,stack: " + std::string(what));
}

// Runs `body`; an exception below it becomes the unexpected-runtime error.
template <typename Body>
auto DoWithCatch(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return std::unexpected(UnexpectedRuntime(e.what()));
  } catch (...) {
    return std::unexpected(UnexpectedRuntime("unknown exception"));
  }
}

// The object an event's handler runs on. Handlers change nothing in it but
// its run identity, yet each needs an object of its own: the prototype is
// shared by every event of the execution, on every thread. A copy of a
// composite copies its whole scope (a Parallel of 100 x 10 states is 1,000
// tasks), so each thread keeps the copies it made of the prototypes it ran
// last and hands them out again with the identity reset; the cost of an
// event then no longer grows with the size of the task it is addressed to.
class ReusedCopies {
 public:
  std::unique_ptr<Task> Take(const std::shared_ptr<Task>& prototype) {
    for (Slot& slot : slots_) {
      if (slot.copy && slot.task == prototype.get() && SameOwner(slot.prototype, prototype)) {
        slot.copy->SetRunID(prototype->RunID());
        return std::move(slot.copy);
      }
      if (slot.copy && slot.prototype.expired()) slot.copy.reset();  // its execution was released
    }
    return prototype->Clone();
  }

  void Give(const std::shared_ptr<Task>& prototype, std::unique_ptr<Task> copy) {
    Slot& slot = slots_[next_];
    next_ = (next_ + 1) % slots_.size();
    slot.prototype = prototype;
    slot.task = prototype.get();
    slot.copy = std::move(copy);
  }

 private:
  // A flow's prototypes may share one owner (the registered copy of the
  // whole flow), so a slot is matched on the task and on its owner: a task
  // address can come back for another flow only once the owner is gone, and
  // the weak reference keeps a gone owner's identity from being reused.
  struct Slot {
    std::weak_ptr<Task> prototype;
    const Task* task = nullptr;
    std::unique_ptr<Task> copy;
  };
  static bool SameOwner(const std::weak_ptr<Task>& held, const std::shared_ptr<Task>& prototype) {
    return !held.owner_before(prototype) && !prototype.owner_before(held);
  }
  std::array<Slot, 8> slots_;
  size_t next_ = 0;
};

EventResult TriggerOnCopy(std::shared_ptr<Task> prototype, Event event) {
  // A prototype decoded for this event alone (the table backend) is ours.
  if (prototype.use_count() == 1) return Trigger(*prototype, std::move(event));
  thread_local ReusedCopies copies;
  std::unique_ptr<Task> task = copies.Take(prototype);
  EventResult result = Trigger(*task, std::move(event));
  copies.Give(prototype, std::move(task));
  return result;
}

// Whether `events` is the root's single ExitEvent (or ErrorEvent).
bool EndsWith(const std::vector<Event>& events, std::string_view kind) {
  return events.size() == 1 && events[0].Type == kind &&
         (events[0].TaskType == task_types::Workflow || events[0].TaskType == task_types::StateMachine);
}

}  // namespace

EventResult Fire(const Workflow& root, Event event) {
  AcceptanceWatch watch;
  bool rejected = false;
  FlowContext facts;  // the execution's facts as checked, for the release
  EventResult result = DoWithCatch([&]() -> EventResult {
    // The caller's event is a value: what the handlers put into the maps
    // goes into copies, never into maps the caller (or a kept copy of the
    // event) still holds.
    event.Context = evaluator::CopyContext(event.Context);
    DefaultFlowName(root, event.Context);
    if (auto bad = CheckFacts(root, event.Context)) {
      rejected = true;
      return std::unexpected(std::move(*bad));
    }
    auto to_pin = StoreOf(root, event.Context, event);
    if (!to_pin) {
      rejected = true;
      return std::unexpected(std::move(to_pin.error()));
    }
    std::optional<store::PinnedMemoryCache> pin;
    if (to_pin->cache) pin.emplace(std::move(to_pin->key), std::move(to_pin->cache));
    auto pair = giveMeThatTask(root, event.Context, event);
    if (!pair) {
      rejected = pair.error().Code == CacheIOError;
      return std::unexpected(std::move(pair.error()));
    }
    facts = event.Context;
    return TriggerOnCopy(std::move(pair->Task), std::move(event));
  });
  if (!result) {
    LogFailure("Execution Finish error and return", result.error(), TaskFields(root.Type(), "Fire", root.Name()));
  }
  // Only an event its run took as a step can end the execution: a refused
  // one (repeated, late, misaddressed, malformed) leaves the store alone.
  if (!watch.Accepted()) return result;
  if (result ? EndsWith(*result, ExitEvent) : !rejected && !IsRejection(result.error())) {
    NoteEnd(facts, true);
  } else if (result && EndsWith(*result, ErrorEvent)) {
    NoteEnd(facts, false);  // a failed execution's store stays until the host releases it
  }
  return result;
}

std::optional<FlowError> PreValidate(const Workflow& root, const FlowContext& ctx) {
  auto checked = DoWithCatch([&]() -> FlowResult<bool> {
    std::shared_ptr<Task> copy = root.Clone();
    CachePrototypeRegistry registry;
    if (auto valid = ValidateFlow(copy, ctx, registry); !valid) {
      return std::unexpected(Failure(StaticValidationError, Fill("Execution 静态校验失败，TaskName: %s", {root.Name()}),
                                     std::move(valid.error().error)));
    }
    ReleaseMemoryStore(ctx);
    return true;
  });
  if (checked) return std::nullopt;
  return std::move(checked.error());
}

void ReleaseCacheManually(const Workflow&, const FlowContext& ctx) { ReleaseMemoryStore(ctx); }

EventResult OnEnterEvent(Workflow& task, Event event) {
  return Gated(task, std::move(event), EnterEvent, [&](Event e) {
    FlowContext& c = e.Context;
    Put(c.Execution, keys::CtxExecutionKey_FlowRunID, core::Value(task.RunID()));
    Put(c.Current, keys::CtxCurrentKey_Output, FreshEmptyObject());
    if (const core::Value* input = Lookup(c.Current, keys::CtxCurrentKey_Input); input == nullptr || input->IsNull()) {
      Put(c.Current, keys::CtxCurrentKey_Input, FreshEmptyObject());
    }
    Put(c.Current, keys::CtxCurrentKey_RetryCount, MakeRetryCountTable());
    Put(c.Scope, keys::CtxScopeKey_Input, FreshEmptyObject());
    const bool keep_input = !evaluator::FeatureOn(c, featuregate::DowngradeCtxExecutionInputStore);
    Put(c.Execution, keys::CtxExecutionKey_Input,
        keep_input ? *Lookup(c.Current, keys::CtxCurrentKey_Input) : FreshEmptyObject());
    Put(c.Current, keys::CtxCurrentKey_Output, FreshEmptyObject());
    return Single(MakeEvent(task.RunID(), task.Name(), task.Type(), ExecEvent, std::move(c)));
  });
}

EventResult OnExecEvent(Workflow& task, Event event) {
  return Gated(task, std::move(event), ExecEvent,
               [&](Event e) { return ComposeStart(task, task.StartAt, std::move(e)); });
}

Event StartEvent(const Workflow& root, core::Value execution, std::shared_ptr<io::IO> input, std::string run_id) {
  Event event = MakeEvent(run_id.empty() ? generateTaskRunID(root.Name()) : std::move(run_id), root.Name(), root.Type(),
                          EnterEvent, FlowContext{std::move(execution), core::Value::NewObject(), core::Value::NewObject()});
  Put(event.Context.Current, keys::CtxCurrentKey_Input, input ? io::IOValue(std::move(input)) : FreshEmptyObject());
  return event;
}

Event AnswerTask(Event request, TaskOutcome outcome) {
  Event answer = std::move(request);
  answer.Context = evaluator::CopyContext(answer.Context);
  answer.DeliveryDateTime.reset();
  if (auto* failure = std::get_if<UnitError>(&outcome)) {
    answer.Type = EventType(ErrorEvent);
    Put(answer.Context.Current, keys::CtxCurrentKey_Error, MakeUnitError(std::move(*failure)));
    return answer;
  }
  auto& output = std::get<std::shared_ptr<io::IO>>(outcome);
  answer.Type = EventType(ExitEvent);
  Put(answer.Context.Current, keys::CtxCurrentKey_Output, output ? io::IOValue(std::move(output)) : core::Value());
  return answer;
}

}  // namespace wyvo::model
