/*
 * Works out the next events after a task has failed. CommonOnErrorEvent takes the failure from
 * Current and offers it to the retry step, the catch step and the older rules in turn; an empty
 * list means a step does not apply, while events or an error end the walk. Retry and catch edit a
 * copy of the context, so a step that gives up leaves the failure in place for the one after it.
 * Retry counts are kept per run and error code in an immutable table under Current "RetryCount"; a
 * retry fails without that table, and ResetRetryCount puts it there.
 */
#include <wyvo/engine/error_handling.h>

#include <wyvo/evaluator/construct.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/fan_out.h>
#include <wyvo/engine/lifecycle.h>

namespace wyvo::model {
namespace {

using evaluator::FlowContext;
namespace keys = evaluator;

core::LogFields ErrorFields(const Task& task) { return TaskFields("Integration", "OnErrorEvent", task.Name()); }

// Returns a copy of the failure, so the result does not depend on the context staying alive. An
// absent key and a null value both give ValueNilError; a value of another kind gives
// TypeJudgeError.
FlowResult<UnitError> extractUnitError(const Task& task, const FlowContext& ctx) {
  const core::Value* value = Lookup(ctx.Current, keys::CtxCurrentKey_Error);
  if (value == nullptr || value->IsNull()) {
    FlowError error = Failure(ValueNilError, Fill("Integration驱动OnErrorEvent流程Error为空，TaskName: %s", {task.Name()}),
                              "[Integration] OnErrorEvent err为空");
    core::LogFields fields = ErrorFields(task);
    fields.push_back({"payload", core::Value("<nil>")});
    LogFailure("err为空", error, std::move(fields));
    return std::unexpected(std::move(error));
  }
  if (const UnitError* failure = AsUnitError(*value)) return *failure;
  const std::string shown = FormatV(*value);
  FlowError error = Failure(TypeJudgeError, Fill("Integration驱动OnErrorEvent流程Error类型错误，TaskName: %s", {task.Name()}),
                            "[Integration] OnErrorEvent err类型判断失败 " + shown);
  core::LogFields fields = ErrorFields(task);
  fields.push_back({"payload", core::Value(shown)});
  LogFailure("err类型判断失败", error, std::move(fields));
  return std::unexpected(std::move(error));
}

// What RetryWith needs to test and raise a count. `counts` is a copy that may be edited freely,
// while `table` is borrowed from the value in the context and must not be used once that value has
// been replaced.
struct RetryCount {
  RetryCountTable::Counts counts;  // the task run's counts
  int64_t count = 0;               // of the failing code
  const RetryCountTable* table = nullptr;
};

// A missing table or a value of another kind is an error here, not a count of zero. A run or code
// that the table does not know does count as zero.
FlowResult<RetryCount> extractRetryCount(const Task& task, const FlowContext& ctx, const ErrCode& code) {
  const std::string detail = Fill("Integration驱动OnErrorEvent流程重试次数处理失败，TaskName: %s", {task.Name()});
  const core::Value* value = Lookup(ctx.Current, keys::CtxCurrentKey_RetryCount);
  if (value == nullptr) {
    FlowError error = Failure(StructureExtractError, detail, "[Integration] OnErrorEvent 提取retry count失败");
    LogFailure("提取retry count 失败", error, ErrorFields(task));
    return std::unexpected(std::move(error));
  }
  const RetryCountTable* table = AsRetryCountTable(*value);
  if (table == nullptr) {
    FlowError error =
        Failure(TypeJudgeError, detail, "[Integration] OnErrorEvent retry count类型判断失败 " + FormatV(*value));
    LogFailure("retry count 类型判断失败", error, ErrorFields(task));
    return std::unexpected(std::move(error));
  }
  RetryCount result{table->CountsOf(task.RunID()), 0, table};
  if (auto found = result.counts.find(code); found != result.counts.end()) result.count = found->second;
  return result;
}

// The shared retry step: while attempts remain, the task again after its
// pause, with the count raised in a copy of the context.
template <typename Rule, typename Attempts, typename Interval>
EventResult RetryWith(const Task& task, const FlowContext& ctx, const UnitError& failure, const Rule* rule,
                      Attempts max_attempts, Interval next_interval) {
  // No rule names this code, so the answer is empty and the caller moves on to its next step.
  if (rule == nullptr) return std::vector<Event>{};
  FlowContext copy = evaluator::CopyContext(ctx);
  // The new attempt starts without the last one's result or failure. The keys stay in the map and
  // hold null; `ctx` keeps both values for the catch step.
  Put(copy.Current, keys::CtxCurrentKey_Output, core::Value());
  Put(copy.Current, keys::CtxCurrentKey_Error, core::Value());
  auto retry = extractRetryCount(task, copy, failure.Code);
  if (!retry) return std::unexpected(std::move(retry.error()));
  // Counts are compared per error code. With a maximum of 2, counts 0 and 1 lead to a retry and
  // count 2 gives up, so this code can fail the task three times before the rule is spent. An
  // absent MaxAttempts reads as 0 and allows no retry.
  if (retry->count >= max_attempts(*rule)) {
    core::LogInfo("超过重试次数，向上抛出", [&] {
      core::LogFields fields = ErrorFields(task);
      fields.push_back({"sourceError", core::Value(failure.ToString())});
      return fields;
    });
    return std::vector<Event>{};
  }
  // The pause is worked out from the count before it is raised, so the first retry for a code asks
  // for interval 0.
  const TimePoint delivery = AddSeconds(EngineNow(), next_interval(*rule, retry->count));
  // Raising the count also raises RunAttempt for this run, which lets the gate tell the new
  // attempt from the old one: a first failure is stage 2, and the retry's ExecEvent at attempt 1
  // is stage 4.
  retry->counts[failure.Code] = retry->count + 1;
  // With builds the new table before Put replaces the old one that `table` points into. The run's
  // counts for other codes and the counts of other runs carry over.
  Put(copy.Current, keys::CtxCurrentKey_RetryCount, retry->table->With(task.RunID(), std::move(retry->counts)));
  // The retry keeps the run identity and resumes at ExecEvent. An EnterEvent stands for stage 0,
  // which this run has already passed.
  Event event = MakeEvent(task.RunID(), task.Name(), task.Type(), ExecEvent, std::move(copy));
  event.DeliveryDateTime = delivery;
  return Single(std::move(event));
}

// Order decides: a broad rule placed early hides later ones for the same code, even after its
// attempts are used up. The pointer leads into `rules`, which must outlive its use.
template <typename Rules>
const typename Rules::value_type* FirstMatch(const Rules& rules, const ErrCode& code) {
  for (const auto& rule : rules) {
    if (ErrorsMatch(rule.Errors, code)) return &rule;
  }
  return nullptr;
}

// The catch step: the rule's target, entered in the same scope with the
// rule's output as its input and the failure still in Current "Error".
EventResult CatchWith(const Task& task, const FlowContext& ctx, const TaskName& next, const core::Object& constructor) {
  FlowContext copy = evaluator::CopyContext(ctx);
  // Set before Construct is called, so the context it works on already names the target task.
  Put(copy.Current, keys::CtxCurrentKey_TaskName, evaluator::MakeTaskName(next));
  auto built = evaluator::Construct(copy, core::Value(constructor));
  if (!built) {
    const std::string shown = FormatV(core::Value(task.OutputConstructor()));
    FlowError error = Failure(ExpressionEvalError,
                              Fill("内部Cache处理失败，构造Current上下文错误，TaskName: %s", {task.Name()}),
                              core::Error::Wrap(Fill("[%s] dealWithCatch 构造Current上下文错误， ", {task.Name()}),
                                                core::Error::Wrap("表达式 " + shown + " 构造对象错误 ",
                                                                  std::move(built.error()))));
    core::LogFields fields = ErrorFields(task);
    fields.push_back({"payload", core::Value(shown)});
    LogFailure("表达式构造对象错误", error, std::move(fields));
    return std::unexpected(std::move(error));
  }
  // Checked while `built` still owns the object, because wrapping it as the target's input moves
  // it away.
  if (auto failed = CheckIOValidAndSize(task, copy, **built)) return std::unexpected(std::move(*failed));
  Put(copy.Current, keys::CtxCurrentKey_Input, io::IOValue(std::move(*built)));
  auto pair = GetNameTypePrototypeMapping(copy, next);
  if (!pair) {
    FlowError error = Failure(CacheIOError,
                              Fill("内部Cache处理，根据 TaskName 提取 TaskType 错误，TaskName: %s", {task.Name()}),
                              core::Error::Wrap("[" + task.Type() + "] 根据 TaskName 提取 TaskType 错误 ",
                                                std::move(pair.error())));
    LogFailure("根据 TaskName 提取 TaskType 错误", error, TaskFields("Integration", "moveToNext", task.Name()));
    return std::unexpected(std::move(error));
  }
  // The identity comes from the failing run and its attempt, so a repeated delivery of the same
  // failure names the same catch run, while a failure after one more retry names a different one.
  // The attempt is read before ForgetRun is handed the copy.
  const std::string run = DeriveRunID(next, task.RunID(), RunAttempt(copy, task.RunID()));
  ForgetRun(copy, task.RunID());
  return Single(MakeEvent(run, next, pair->Type, EnterEvent, std::move(copy)));
}

// The first matching entry decides, as in FirstMatch, but over pointers. The callbacks dereference
// the entry's Retry without a test, so `rules` may hold only entries that have one.
EventResult dealWithRetryPartOld(const Task& task, const FlowContext& ctx, const UnitError& failure,
                                 const std::vector<const OnError*>& rules) {
  const OnError* rule = nullptr;
  for (const OnError* r : rules) {
    if (ErrorsMatch(r->Errors, failure.Code)) {
      rule = r;
      break;
    }
  }
  return RetryWith(
      task, ctx, failure, rule, [](const OnError& r) { return r.Retry->MaxAttempts.value_or(0); },
      [](const OnError& r, int64_t n) { return r.Retry->NextInterval(n); });
}

// The first matching entry is entered; later matches are not tried, even when CatchWith answers
// with an error.
EventResult dealWithCatchPartOld(const Task& task, const FlowContext& ctx, const UnitError& failure,
                                 const std::vector<const OnError*>& rules) {
  for (const OnError* rule : rules) {
    if (ErrorsMatch(rule->Errors, failure.Code)) return CatchWith(task, ctx, rule->Next, rule->OutputConstructor);
  }
  return std::vector<Event>{};
}

}  // namespace

EventResult dealWithRetryPart(const Task& task, const FlowContext& ctx, const UnitError& failure,
                              const std::vector<Retry>& rules) {
  // FirstMatch points into the caller's `rules`, which stay alive for the whole call.
  return RetryWith(
      task, ctx, failure, FirstMatch(rules, failure.Code), [](const Retry& r) { return r.MaxAttempts.value_or(0); },
      [](const Retry& r, int64_t n) { return r.NextInterval(n); });
}

EventResult dealWithCatchPart(const Task& task, const FlowContext& ctx, const UnitError& failure,
                              const std::vector<Catch>& rules) {
  const Catch* rule = FirstMatch(rules, failure.Code);
  if (rule == nullptr) return std::vector<Event>{};
  return CatchWith(task, ctx, rule->Next, rule->OutputConstructor);
}

// Splits the mixed list in two, keeping its order, so that retries come before catches wherever
// they stand. For a list with a catch for code A followed by a retry for code A, the failure is
// retried until the count is used up and then caught.
EventResult dealOnErrorLegacy(const Task& task, const FlowContext& ctx, const UnitError& failure) {
  std::vector<const OnError*> retries;
  std::vector<const OnError*> catches;
  for (const OnError& rule : task.OnErrors()) {
    if (rule.IsRetryEntry()) retries.push_back(&rule);
    if (rule.IsCatchEntry()) catches.push_back(&rule);
  }
  auto retried = dealWithRetryPartOld(task, ctx, failure, retries);
  // An error from the retry step is returned too; it does not fall through to the catches.
  if (!retried || !retried->empty()) return retried;
  return dealWithCatchPartOld(task, ctx, failure, catches);
}

EventResult CommonOnErrorEvent(Task& task, Event event) {
  auto failure = extractUnitError(task, event.Context);
  if (!failure) return std::unexpected(std::move(failure.error()));
  auto retried = dealWithRetryPart(task, event.Context, *failure, task.Retry());
  if (!retried || !retried->empty()) return retried;
  auto caught = dealWithCatchPart(task, event.Context, *failure, task.Catch());
  if (!caught || !caught->empty()) return caught;
  // The older rules read the same counts as the Retry rules. If a Retry rule allows 2 attempts and
  // an older one allows 3 for the same code, the older rule finds the count at 2 and adds one more
  // retry.
  if (!task.OnErrors().empty()) {
    auto handled = dealOnErrorLegacy(task, event.Context, *failure);
    if (!handled || !handled->empty()) return handled;
  }
  // Nothing applied, so the untouched failure travels outward with a copy of the context.
  return JumpOutScope(task, evaluator::CopyContext(event.Context), ErrorEvent);
}

// Replaces this run's counts with an empty set and keeps those of other runs. It also makes the
// table when the key is absent or holds another kind of value, which is what lets
// extractRetryCount succeed later.
void ResetRetryCount(const Task& task, evaluator::FlowContext& ctx) {
  const core::Value* value = Lookup(ctx.Current, keys::CtxCurrentKey_RetryCount);
  const RetryCountTable* table = value ? AsRetryCountTable(*value) : nullptr;
  const RetryCountTable empty;
  Put(ctx.Current, keys::CtxCurrentKey_RetryCount, (table ? *table : empty).With(task.RunID(), {}));
}

}  // namespace wyvo::model
