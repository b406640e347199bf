#include <wyvo/engine/lifecycle.h>

#include <algorithm>
#include <limits>

#include <wyvo/evaluator/construct.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/fan_out.h>

namespace wyvo::model {
namespace {

using evaluator::FlowContext;
namespace keys = evaluator;

struct CheckTexts {
  const char* detail;
  const char* inner;
  const char* log;
};

FlowError PreCheckFailure(std::string_view name, std::string_view type, std::string_view kind, const CheckTexts& texts) {
  FlowError error =
      Failure(TypeJudgeError, Fill(texts.detail, {name}), Fill(texts.inner, {type, name, kind}));
  LogFailure(texts.log, error, TaskFields(type, kind, name));
  return error;
}

bool HoldsNothing(const core::Value* value) { return value == nullptr || value->IsNull(); }

std::optional<FlowError> CheckOutputShape(std::string_view name, std::string_view type, std::string_view kind,
                                          const core::Value& output) {
  auto io = io::AsIO(output);
  if (io == nullptr) {
    return PreCheckFailure(name, type, kind,
                           {"事件处理出参校验失败，TaskName: %s",
                            "[%s]类型任务 %s , %s 事件，output 参数检查不通过，类型必须为*io.IO",
                            "Ctx Current Output not type IO"});
  }
  if (io->Deferred()) return std::nullopt;  // an object, not built just to look at it
  const core::Value data = io->Value();
  if (data.IsNull() || data.IsObject()) return std::nullopt;
  return PreCheckFailure(name, type, kind,
                         {"事件处理入参json object校验失败，TaskName: %s",
                          "[%s]类型任务 %s , %s 事件，output 参数检查不通过，类型必须为 map[string]any (JSON Obejct)",
                          "Ctx Current Output not type map[string]any"});
}

std::optional<FlowError> CheckErrorShape(std::string_view name, std::string_view type, std::string_view kind,
                                         const core::Value& error) {
  if (error.IsNull() || AsUnitError(error) != nullptr) return std::nullopt;
  return PreCheckFailure(name, type, kind,
                         {"事件处理入参error校验失败，TaskName: %s",
                          "[%s]类型任务 %s , %s 事件，output 参数检查不通过，类型必须为 UnitError",
                          "Ctx Current Error not type UnitError"});
}

FlowError LookupTypeFailure(const Task& task, std::string inner_prefix, core::Error cause, std::string_view method,
                            std::optional<std::string_view> payload) {
  FlowError error = Failure(CacheIOError, Fill("内部Cache处理，根据 TaskName 提取 TaskType 错误，TaskName: %s", {task.Name()}),
                            core::Error::Wrap(std::move(inner_prefix), std::move(cause)));
  core::LogFields fields = TaskFields(task.Type(), method, task.Name());
  if (payload) fields.push_back({"payload", core::Value(*payload)});
  LogFailure("根据 TaskName 提取 TaskType 错误", error, std::move(fields));
  return error;
}

// The run identity a context map holds as a text, or nothing.
const std::string* RunIDText(const core::Value& map, std::string_view key) {
  const core::Value* value = Lookup(map, key);
  return value != nullptr && value->IsString() ? &value->GetString() : nullptr;
}

// Current part of leaving a scope: the composite becomes the task the
// context heads for, with its own stored input. Answers the composite's run
// identity.
core::Result<std::string> JumpOutCurrent(FlowContext& ctx) {
  const std::string composite = RequireTaskName(ctx.Scope, keys::CtxScopeKey_ScopeName);
  Put(ctx.Current, keys::CtxCurrentKey_TaskName, evaluator::MakeTaskName(composite));
  const std::string* run = RunIDText(ctx.Scope, keys::CtxScopeKey_ScopeRunID);
  if (run == nullptr) {
    core::LogError("提取Scope TaskName失败");
    return core::Fail("上下文Scope TaskName 提取失败");
  }
  const std::string scope_run = *run;
  auto input = GetNameInputMapping(ctx, scope_run);
  if (!input) {
    core::LogError("提取Scope Input失败");
    return core::Fail(core::Error::WithCause("上下文Scope Input提取失败", std::move(input.error())));
  }
  Put(ctx.Current, keys::CtxCurrentKey_Input, io::IOValue(*input));
  if (const core::Value* count = Lookup(ctx.Scope, keys::CtxScopeKey_ParallelReentrantCount)) {
    Put(ctx.Current, keys::CtxCurrentKey_ParallelReentrantCount, *count);
  }
  if (const core::Value* count = Lookup(ctx.Scope, keys::CtxScopeKey_MapReentrantCount)) {
    Put(ctx.Current, keys::CtxCurrentKey_MapReentrantCount, *count);
  }
  if (const core::Value* numbers = Lookup(ctx.Scope, CtxKey_FanOutRunNumbers)) {
    Put(ctx.Current, CtxKey_FanOutRunNumbers, *numbers);
  }
  return scope_run;
}

// Scope part: unless the composite is the root, the Scope map becomes the
// composite's own enclosing scope.
core::Result<void> JumpOutScopeMap(const Task& task, FlowContext& ctx, const std::string& scope_run) {
  const std::string* flow_run = RunIDText(ctx.Execution, keys::CtxExecutionKey_FlowRunID);
  if (flow_run == nullptr) {
    core::LogError("提取Workflow Name失败");
    return core::Fail("提取Workflow Name失败");
  }
  if (scope_run == *flow_run) return {};
  auto outer = GetReversedScopeMapping(ctx, scope_run);
  if (!outer) {
    core::LogError("ReversedScopeMapping 提取 Scope TaskName失败", [&] {
      core::LogFields fields = TaskFields(task.Type(), "ExtractScopeTask", task.Name());
      fields.push_back({"payload", core::Value(scope_run)});
      return fields;
    });
    return core::Fail(core::Error::Wrap(Fill("[%s] ReversedScopeMapping 提取 Scope TaskName失败 ", {task.Name()}),
                                        std::move(outer.error())));
  }
  Put(ctx.Scope, keys::CtxScopeKey_ScopeName, evaluator::MakeTaskName((*outer)->TaskName));
  Put(ctx.Scope, keys::CtxScopeKey_ScopeRunID, core::Value((*outer)->RunID));
  if (evaluator::FeatureOn(ctx, featuregate::DowngradeCtxScopeInputStore)) return {};
  auto input = ExtractScopeInput(task, ctx);
  if (!input) return core::Fail(std::move(input.error()));
  Put(ctx.Scope, keys::CtxScopeKey_Input, io::IOValue(*input));
  return {};
}

FlowError JumpOutFailure(const Task& task, const char* detail, const char* inner, core::Error cause) {
  FlowError error = Failure(CacheIOError, Fill(detail, {task.Name()}),
                            core::Error::Wrap(Fill(inner, {task.Name()}), std::move(cause)));
  LogFailure("向外跳出构造上下文Current错误", error, TaskFields("Task", "JumpOutScope", task.Name()));
  return error;
}

}  // namespace

std::optional<FlowError> CheckInputShape(std::string_view name, std::string_view type, std::string_view kind,
                                         const core::Value& input) {
  auto io = io::AsIO(input);
  if (io == nullptr) {
    return PreCheckFailure(name, type, kind,
                           {"事件处理入参校验失败，TaskName: %s",
                            "[%s]类型任务 %s , %s 事件，input 参数检查不通过，类型必须为*io.IO",
                            "Ctx Current Input not type IO"});
  }
  const core::Value data = io->Value();
  if (data.IsNull() || data.IsObject()) return std::nullopt;
  if (data.IsList()) {
    if (kind == EnterEvent || type == task_types::Workflow || type == task_types::StateMachine ||
        type == task_types::MapReduce) {
      return std::nullopt;
    }
    return PreCheckFailure(name, type, kind,
                           {"事件处理入参校验失败，TaskName: %s",
                            "[%s]类型任务 %s , %s 事件，input 参数检查不通过，类型必须为 map[string]any",
                            "Ctx Current Input为[]any但是TaskType不为Map"});
  }
  return PreCheckFailure(name, type, kind,
                         {"事件处理入参json object校验失败，TaskName: %s",
                          "[%s]类型任务 %s , %s 事件，input 参数检查不通过，类型必须为 map[string]any (JSON Obejct)",
                          "Ctx Current Input not type map[string]any or []any"});
}

std::optional<FlowError> PreCheckIOE(std::string_view name, std::string_view type, std::string_view kind,
                                     FlowContext& ctx) {
  if (const core::Value* input = Lookup(ctx.Current, keys::CtxCurrentKey_Input); !HoldsNothing(input)) {
    if (auto failed = CheckInputShape(name, type, kind, *input)) return failed;
  } else {
    Put(ctx.Current, keys::CtxCurrentKey_Input, FreshEmptyObject());
  }
  if (const core::Value* output = Lookup(ctx.Current, keys::CtxCurrentKey_Output); !HoldsNothing(output)) {
    if (auto failed = CheckOutputShape(name, type, kind, *output)) return failed;
  } else {
    Put(ctx.Current, keys::CtxCurrentKey_Output, FreshEmptyObject());
  }
  if (const core::Value* error = Lookup(ctx.Current, keys::CtxCurrentKey_Error)) {
    return CheckErrorShape(name, type, kind, *error);
  }
  Put(ctx.Current, keys::CtxCurrentKey_Error, core::Value());
  return std::nullopt;
}

EventResult CommonOnEnterEvent(Task& task, Event event) {
  Put(event.Context.Current, keys::CtxCurrentKey_Output, FreshEmptyObject());
  const core::Object constructor = task.InputConstructor();
  if (!constructor.empty()) {
    auto input = CalInputConstruct(task, event.Context, constructor);
    if (!input) return std::unexpected(std::move(input.error()));
    Put(event.Context.Current, keys::CtxCurrentKey_Input, io::IOValue(std::move(*input)));
  }
  return Single(MakeEvent(task.RunID(), task.Name(), task.Type(), ExecEvent, std::move(event.Context)));
}

FlowResult<std::shared_ptr<io::IO>> CalInputConstruct(const Task& task, const FlowContext& ctx,
                                                      const core::Object& expressions) {
  auto built = evaluator::Construct(ctx, core::Value(expressions));
  if (!built) {
    const std::string shown = FormatV(core::Value(expressions));
    FlowError error = Failure(ExpressionEvalError, Fill("输入构造表达式执行失败，TaskName: %s", {task.Name()}),
                              core::Error::WithCause("[" + task.Type() + "] OnEnterEvent 构造Input对象 error: " +
                                                         built.error().FullText() + ", expressions: " + shown,
                                                     built.error()));
    core::LogFields fields = TaskFields(task.Type(), "OnEnterEvent", task.Name());
    fields.push_back({"payload", core::Value(shown)});
    LogFailure("构造Input对象 error", error, std::move(fields));
    return std::unexpected(std::move(error));
  }
  if (auto failed = CheckIOValidAndSize(task, ctx, **built)) return std::unexpected(std::move(*failed));
  return std::move(*built);
}

std::optional<FlowError> CheckIOValidAndSize(const Task& task, const FlowContext& ctx, const io::IO& value) {
  if (evaluator::FeatureOn(ctx, featuregate::DowngradeIOSizeCheck)) return std::nullopt;
  const TaskType type = task.Type();
  const std::string text = value.JsonText();
  if (text.empty()) {
    FlowError error = Failure(SerializationError, Fill("序列化IO失败, TaskName: %s", {task.Name()}),
                              Fill("[%s] 构造后序列化IO失败, TaskName: %s", {type, task.Name()}));
    LogFailure("构造后序列化IO失败", error, TaskFields(type, "CheckIOValidAndSize", task.Name()));
    return error;
  }
  const core::Value* limit = Lookup(ctx.Execution, keys::CtxExecutionKey_MaxIOSizeInBytes);
  if (limit == nullptr) return std::nullopt;
  if (!limit->IsInt()) {
    FlowError error = Failure(TypeJudgeError, Fill("流程处理校验输入输出大小失败，TaskName: %s", {task.Name()}),
                              "[" + type + "] CheckIOValidAndSize MaxIOSizeInBytes exist " + FormatV(*limit) +
                                  " but type error");
    core::LogFields fields = TaskFields(type, "OnExitEvent", task.Name());
    fields.push_back({"payload", *limit});
    LogFailure("MaxIOSizeInBytes exist but type error", error, std::move(fields));
    return error;
  }
  const auto length = static_cast<int64_t>(text.size());
  if (length <= limit->GetInt()) return std::nullopt;
  FlowError error = Failure(LimitationExceedError, Fill("流程处理校验输入输出大小超过限制，TaskName: %s", {task.Name()}),
                            "[" + type + "] CheckIOValidAndSize MaxIOSizeInBytes limit,length " + std::to_string(length));
  LogFailure("MaxIOSizeInBytes limit,length " + std::to_string(length), error,
             TaskFields(type, "CheckIOValidAndSize", task.Name()));
  return error;
}

EventResult CommonOnExitEvent(Task& task, Event event) {
  const core::Object constructor = task.OutputConstructor();
  if (!constructor.empty()) {
    auto built = evaluator::Construct(event.Context, core::Value(constructor));
    if (!built) {
      const std::string shown = FormatV(core::Value(constructor));
      FlowError error = Failure(ExpressionEvalError, Fill("输出构造表达式执行失败，TaskName: %s", {task.Name()}),
                                core::Error::WithCause("[" + task.Type() + "] OnExitEvent 构造Output对象 error: " +
                                                           built.error().FullText() + ", expression: " + shown,
                                                       built.error()));
      core::LogFields fields = TaskFields(task.Type(), "OnExitEvent", task.Name());
      fields.push_back({"payload", core::Value(shown)});
      LogFailure("构造Output对象 error", error, std::move(fields));
      return std::unexpected(std::move(error));
    }
    if (auto failed = CheckIOValidAndSize(task, event.Context, **built)) return std::unexpected(std::move(*failed));
    Put(event.Context.Current, keys::CtxCurrentKey_Output, io::IOValue(std::move(*built)));
  }
  FlowContext copy = evaluator::CopyContext(event.Context);
  if (task.End()) return JumpOutScope(task, std::move(copy), ExitEvent);
  return moveToNext(task, std::move(copy));
}

EventResult moveToNext(Task& task, FlowContext ctx) {
  const TaskName next = task.Next();
  Put(ctx.Current, keys::CtxCurrentKey_TaskName, evaluator::MakeTaskName(next));
  const core::Value* output = Lookup(ctx.Current, keys::CtxCurrentKey_Output);
  Put(ctx.Current, keys::CtxCurrentKey_Input, output ? *output : core::Value());
  auto pair = GetNameTypePrototypeMapping(ctx, next);
  if (!pair) {
    return std::unexpected(LookupTypeFailure(task, "[" + task.Type() + "] OnExitEvent 根据 TaskName 提取 TaskType 错误 ",
                                             std::move(pair.error()), "moveToNext", std::nullopt));
  }
  const std::string run = DeriveRunID(next, task.RunID(), RunAttempt(ctx, task.RunID()));
  ForgetRun(ctx, task.RunID());
  return Single(MakeEvent(run, next, pair->Type, EnterEvent, std::move(ctx)));
}

EventResult JumpOutScope(Task& task, FlowContext ctx, std::string_view event_type) {
  ForgetRun(ctx, task.RunID());
  auto scope_run = JumpOutCurrent(ctx);
  if (!scope_run) {
    return std::unexpected(JumpOutFailure(task, "内部Cache处理失败,构造上下文Current错误，TaskName: %s",
                                          "[%s] OnExitEvent 构造Current上下文错误 ", std::move(scope_run.error())));
  }
  const std::string composite = RequireTaskName(ctx.Current, keys::CtxCurrentKey_TaskName);
  if (auto scoped = JumpOutScopeMap(task, ctx, *scope_run); !scoped) {
    return std::unexpected(JumpOutFailure(task, "内部Cache处理失败,构造上下文Scope错误，TaskName: %s",
                                          "[%s] OnExitEvent 构造Scope上下文错误 ", std::move(scoped.error())));
  }
  auto pair = GetNameTypePrototypeMapping(ctx, composite);
  if (!pair) {
    return std::unexpected(LookupTypeFailure(task,
                                             "[" + task.Type() + "] OnExitEvent 根据 TaskName " + task.Next() +
                                                 " 提取 TaskType 错误 ",
                                             std::move(pair.error()), "buildScopeAndReturn", *scope_run));
  }
  return Single(MakeEvent(*scope_run, composite, pair->Type, event_type, std::move(ctx)));
}

core::Result<std::shared_ptr<io::IO>> ExtractScopeInput(const Task& task, const FlowContext& ctx) {
  const core::Value* run = Lookup(ctx.Scope, keys::CtxScopeKey_ScopeRunID);
  const std::string shown = run ? FormatV(*run) : "<nil>";
  auto log = [&] {
    core::LogError("提取 Scope Input失败", [&] {
      core::LogFields fields = TaskFields(task.Type(), "ExtractScopeInput", task.Name());
      fields.push_back({"payload", core::Value(shown)});
      return fields;
    });
  };
  if (run == nullptr || !run->IsString()) {
    log();
    return core::Fail(Fill("[%s] OnExitEvent NameInputMapping 提取 Scope %s Input失败", {task.Name(), shown}));
  }
  auto input = GetNameInputMapping(ctx, run->GetString());
  if (!input) {
    log();
    return core::Fail(core::Error::Wrap(Fill("[%s] NameInputMapping 提取 Scope %s Input失败 ", {task.Name(), shown}),
                                        std::move(input.error())));
  }
  return input;
}

EventResult ComposeEnter(Task& composite, Event event) {
  if (composite.RunID().empty()) composite.SetRunID(event.TaskRunID);
  Put(event.Context.Current, keys::CtxCurrentKey_Output, FreshEmptyObject());
  return Single(MakeEvent(composite.RunID(), composite.Name(), composite.Type(), ExecEvent, std::move(event.Context)));
}

EventResult ComposeStart(Task& composite, const TaskName& start_at, Event event) {
  FlowContext ctx = evaluator::CopyContext(event.Context);
  Put(ctx.Current, keys::CtxCurrentKey_TaskName, evaluator::MakeTaskName(start_at));
  Put(ctx.Scope, keys::CtxScopeKey_ScopeName, evaluator::MakeTaskName(event.TaskName));
  Put(ctx.Scope, keys::CtxScopeKey_ScopeRunID, core::Value(event.TaskRunID));
  if (!evaluator::FeatureOn(ctx, featuregate::DowngradeCtxScopeInputStore)) {
    const core::Value* input = Lookup(ctx.Current, keys::CtxCurrentKey_Input);
    Put(ctx.Scope, keys::CtxScopeKey_Input, input ? *input : core::Value());
  }
  auto pair = GetNameTypePrototypeMapping(ctx, start_at);
  if (!pair) {
    FlowError error = Failure(StructureExtractError,
                              Fill("内部Cache处理失败,提取StartAt taskType失败，TaskName: %s", {composite.Name()}),
                              core::Error::WithCause(Fill("[%s] OnExecEvent 提取 ComposeTask StartAt taskType失败",
                                                          {composite.Type()}),
                                                     std::move(pair.error())));
    LogFailure("提取 ComposeTask StartAt taskType失败", error,
               TaskFields(composite.Type(), "OnExecEvent", composite.Name()));
    return std::unexpected(std::move(error));
  }
  const std::string run = DeriveRunID(start_at, event.TaskRunID, RunAttempt(ctx, event.TaskRunID));
  return Single(MakeEvent(run, start_at, pair->Type, EnterEvent, std::move(ctx)));
}

EventResult ComposeExit(Task& composite, Event event) {
  return JumpOutScope(composite, evaluator::CopyContext(event.Context), ExitEvent);
}

EventResult GatedCommonEnter(Task& task, Event event) {
  return Gated(task, std::move(event), EnterEvent, [&](Event e) { return CommonOnEnterEvent(task, std::move(e)); });
}

EventResult GatedCommonExit(Task& task, Event event) {
  return Gated(task, std::move(event), ExitEvent, [&](Event e) { return CommonOnExitEvent(task, std::move(e)); });
}

EventResult GatedPassThrough(Task& task, Event event) {
  return Gated(task, std::move(event), ExecEvent, [&](Event e) {
    const core::Value* input = Lookup(e.Context.Current, keys::CtxCurrentKey_Input);
    Put(e.Context.Current, keys::CtxCurrentKey_Output, input ? *input : core::Value());
    return Single(MakeEvent(e.TaskRunID, e.TaskName, task.Type(), ExitEvent, std::move(e.Context)));
  });
}

TimePoint AddSeconds(TimePoint now, int64_t seconds) {
  if (seconds <= 0) return now;
  using Seconds = std::chrono::duration<int64_t>;
  const auto room = std::chrono::duration_cast<Seconds>(TimePoint::max() - now).count();
  if (seconds >= room) return TimePoint::max();
  return now + std::chrono::duration_cast<TimePoint::duration>(Seconds(seconds));
}

}  // namespace wyvo::model
