// The handlers of the states that do their own step: Pass and Succeed hand
// their input on, Fail raises its failure, Choice picks a branch and
// Integration (a Task state) prepares the request its host performs.
#include <wyvo/engine/handlers.h>

#include <wyvo/core/result_macros.h>
#include <wyvo/evaluator/evaluator.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/error_handling.h>
#include <wyvo/engine/lifecycle.h>
#include <wyvo/model/canvas/choice.h>
#include <wyvo/model/canvas/fail.h>
#include <wyvo/model/canvas/integration.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/model/canvas/succeed.h>

namespace wyvo::model {

EventResult OnEnterEvent(Pass& task, Event event) { return GatedCommonEnter(task, std::move(event)); }
EventResult OnExecEvent(Pass& task, Event event) { return GatedPassThrough(task, std::move(event)); }
EventResult OnExitEvent(Pass& task, Event event) { return GatedCommonExit(task, std::move(event)); }


EventResult OnEnterEvent(Succeed& task, Event event) { return GatedCommonEnter(task, std::move(event)); }
EventResult OnExecEvent(Succeed& task, Event event) { return GatedPassThrough(task, std::move(event)); }
EventResult OnExitEvent(Succeed& task, Event event) { return GatedCommonExit(task, std::move(event)); }


EventResult OnEnterEvent(Fail& task, Event event) { return GatedCommonEnter(task, std::move(event)); }

EventResult OnExecEvent(Fail& task, Event event) {
  return Gated(task, std::move(event), ExecEvent, [&](Event e) {
    Put(e.Context.Current, evaluator::CtxCurrentKey_Error, MakeUnitError(UnitError{task.Code, task.Detail}));
    return Single(MakeEvent(e.TaskRunID, e.TaskName, task.Type(), ErrorEvent, std::move(e.Context)));
  });
}

// A Fail raises its own failure and takes it without a gate: it has no
// rules, so the failure leaves the scope.
EventResult OnErrorEvent(Fail& task, Event event) {
  if (task.RunID().empty()) task.SetRunID(event.TaskRunID);
  if (auto refused = AcceptOnce(task, event)) return std::unexpected(std::move(*refused));
  return CommonOnErrorEvent(task, std::move(event));
}

namespace {

// The branch to take: the last whose condition holds, else Default.
FlowResult<TaskName> Choose(const Choice& choice, const evaluator::FlowContext& ctx) {
  TaskName chosen;
  for (const ChoiceBranch& branch : choice.Branches) {
    auto holds = evaluator::EvalBool(ctx, branch.Condition);
    if (!holds) {
      FlowError error = Failure(ExpressionEvalError,
                                Fill("Choice执行表达式失败，TaskName: %s, expression: %s", {choice.Name(), branch.Condition}),
                                core::Error::Wrap(Fill("[Choice] OnExecEvent 执行Bool表达式 %s 失败 ", {branch.Condition}),
                                                  std::move(holds.error())));
      core::LogFields fields = TaskFields("Choice", "OnExecEvent", choice.Name());
      fields.push_back({"payload", core::Value(branch.Condition)});
      LogFailure("执行Bool表达式失败", error, std::move(fields));
      return std::unexpected(std::move(error));
    }
    if (*holds) chosen = branch.Meta.Next;
  }
  return chosen.empty() ? choice.Default : chosen;
}

}  // namespace

EventResult OnEnterEvent(Choice& task, Event event) { return GatedCommonEnter(task, std::move(event)); }

EventResult OnExecEvent(Choice& task, Event event) {
  return Gated(task, std::move(event), ExecEvent, [&](Event e) -> EventResult {
    const core::Value* found = Lookup(e.Context.Current, evaluator::CtxCurrentKey_Input);
    const core::Value input = found ? *found : core::Value();
    WYVO_ASSIGN_OR_RETURN(const TaskName chosen, Choose(task, e.Context));
    evaluator::FlowContext ctx = evaluator::CopyContext(e.Context);
    Put(ctx.Current, evaluator::CtxCurrentKey_TaskName, evaluator::MakeTaskName(chosen));
    Put(ctx.Current, evaluator::CtxCurrentKey_Input, input);
    auto pair = GetNameTypePrototypeMapping(ctx, chosen);
    if (!pair) {
      FlowError error = Failure(StructureExtractError, Fill("Choice内部Cache处理失败，TaskName: %s", {task.Name()}),
                                core::Error::WithCause(Fill("[%s] OnExecEvent ExtractTaskTypeByName 提取task type 失败 %s",
                                                            {"Choice", chosen}),
                                                       std::move(pair.error())));
      core::LogFields fields = TaskFields("Choice", "OnExecEvent", task.Name());
      fields.push_back({"payload", core::Value(chosen)});
      LogFailure("提取 task type 失败", error, std::move(fields));
      return std::unexpected(std::move(error));
    }
    // A derived identity, as for any successor: loops and concurrent
    // branches that reach the same task must not share its stored input.
    const std::string run = DeriveRunID(chosen, task.RunID(), RunAttempt(ctx, task.RunID()));
    return Single(MakeEvent(run, chosen, pair->Type, EnterEvent, std::move(ctx)));
  });
}


// Enter prepares the request the host performs: input, parameters, action.
// Everything that can fail is checked before the request leaves, so a
// failure never follows a service call.
EventResult OnEnterEvent(Integration& task, Event event) {
  return Gated(task, std::move(event), EnterEvent, [&](Event e) -> EventResult {
    evaluator::FlowContext& ctx = e.Context;
    if (!task.Retry().empty() || !task.OnErrors().empty()) ResetRetryCount(task, ctx);
    Put(ctx.Current, evaluator::CtxCurrentKey_Output, FreshEmptyObject());
    if (const core::Object constructor = task.InputConstructor(); !constructor.empty()) {
      WYVO_ASSIGN_OR_RETURN(auto input, CalInputConstruct(task, ctx, constructor));
      Put(ctx.Current, evaluator::CtxCurrentKey_Input, io::IOValue(std::move(input)));
    }
    const core::Value input = *Lookup(ctx.Current, evaluator::CtxCurrentKey_Input);
    if (auto refused = CheckInputShape(task.Name(), task.Type(), ExecEvent, input)) {
      return std::unexpected(std::move(*refused));
    }
    if (!task.Parameters.empty()) {
      WYVO_ASSIGN_OR_RETURN(auto parameters, CalInputConstruct(task, ctx, task.Parameters));
      Put(ctx.Current, evaluator::CtxCurrentKey_Parameters, io::IOValue(std::move(parameters)));
    } else {
      // The previous task's parameters may hold secrets meant for its own
      // service only.
      Remove(ctx.Current, evaluator::CtxCurrentKey_Parameters);
    }
    Put(ctx.Current, evaluator::CtxCurrentKey_Action, core::Value(task.Action));
    Put(ctx.Current, evaluator::CtxCurrentKey_TaskMode, core::Value(task.TaskMode));
    return Single(MakeEvent(task.RunID(), task.Name(), task.Type(), ExecEvent, std::move(ctx)));
  });
}

EventResult OnExitEvent(Integration& task, Event event) { return GatedCommonExit(task, std::move(event)); }

EventResult OnErrorEvent(Integration& task, Event event) {
  return Gated(task, std::move(event), ErrorEvent, [&](Event e) { return CommonOnErrorEvent(task, std::move(e)); });
}

}  // namespace wyvo::model
