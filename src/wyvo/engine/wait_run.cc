// The handlers of Wait: enter works out the delivery time of the exit.
#include <wyvo/engine/handlers.h>

#include <wyvo/core/rfc3339.h>
#include <wyvo/evaluator/evaluator.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>
#include <wyvo/engine/error_handling.h>
#include <wyvo/engine/lifecycle.h>
#include <wyvo/model/canvas/wait.h>

namespace wyvo::model {
namespace {

// `code`, `detail` and `log` only refer to text and must outlive the report; callers pass
// constants and literals. `inner` and `payload` are built at run time and therefore owned.
// `detail` is a pattern whose %s takes the Wait's name.
struct WaitFailure {
  std::string_view code;
  const char* detail;
  std::string inner;
  const char* log;
  std::string payload;
};

// Logs the failure and hands it back for the caller to return. Takes `f` by value because it moves
// the strings out of it.
FlowError Report(const Wait& wait, WaitFailure f) {
  FlowError error = Failure(f.code, Fill(f.detail, {wait.Name()}), std::move(f.inner));
  core::LogFields fields = TaskFields("Wait", "OnEnterEvent", wait.Name());
  fields.push_back({"payload", core::Value(std::move(f.payload))});
  LogFailure(f.log, error, std::move(fields));
  return error;
}

// `detail` comes from the caller so that a malformed fixed text and a malformed expression result
// give different messages.
FlowResult<TimePoint> ParseUntil(const Wait& wait, const std::string& text, const char* detail) {
  auto parsed = core::ParseRFC3339(text);
  if (parsed) return *parsed;
  return std::unexpected(Report(wait, {DateTimeFormatError, detail,
                                       "[Wait] OnEnterEvent UntilDateTime " + text + " 解析失败 " +
                                           parsed.error().message(),
                                       "UntilDateTime解析失败", text}));
}

// When the host is to come back: Seconds from now, else the UntilDateTime
// text or the text its expression yields.
FlowResult<TimePoint> DeliveryTime(const Wait& wait, const evaluator::FlowContext& ctx) {
  // Seconds wins when both are set. The test is for presence, not value, so 0 counts as set and
  // means now.
  if (wait.Seconds) return AddSeconds(EngineNow(), *wait.Seconds);
  if (!wait.UntilDateTime) {
    FlowError error = Failure(IllegalParameterError, Fill("Wait 未设置wait时间，TaskName: %s", {wait.Name()}),
                              "[Wait] OnEnterEvent 未设置wait时间");
    LogFailure("未设置wait时间", error, TaskFields("Wait", "OnEnterEvent", wait.Name()));
    return std::unexpected(std::move(error));
  }
  const std::string& until = *wait.UntilDateTime;
  // A leading '$' marks an expression; anything else, an empty text included, goes straight to the
  // parser.
  if (!until.starts_with('$')) return ParseUntil(wait, until, "Wait 时间格式错误，TaskName: %s");
  auto value = evaluator::EvalExtractor(ctx, until);
  if (!value) {
    return std::unexpected(Report(wait, {ExpressionEvalError, "Wait 时间表达式解析错误，TaskName: %s",
                                         "[Wait] OnEnterEvent 表达式" + until + "提取对象错误 " + value.error().message(),
                                         "表达式提取对象错误", until}));
  }
  // The expression has to yield text: a number is refused, not read as a timestamp.
  if (!value->IsString()) {
    const std::string shown = FormatV(*value);
    return std::unexpected(Report(wait, {TypeJudgeError, "Wait 事件字段类型错误，TaskName: %s",
                                         "[Wait] OnEnterEvent 表达式提取对象 " + shown + " 类型判断错误",
                                         "表达式提取对象 类型判断错误", shown}));
  }
  // The yielded text is parsed as it is; one that itself starts with '$' is not evaluated again.
  return ParseUntil(wait, value->GetString(), "Wait 时间解析错误，TaskName: %s");
}

}  // namespace

EventResult OnEnterEvent(Wait& task, Event event) {
  return Gated(task, std::move(event), EnterEvent, [&](Event e) -> EventResult {
    Put(e.Context.Current, evaluator::CtxCurrentKey_Output, FreshEmptyObject());
    // Worked out before CommonOnEnterEvent takes the event, so a bad time ends the step early. An
    // expression sees the context as it arrived, except that Output is already the empty object.
    auto delivery = DeliveryTime(task, e.Context);
    if (!delivery) return std::unexpected(std::move(delivery.error()));
    auto entered = CommonOnEnterEvent(task, std::move(e));
    if (!entered) {
      LogFailure("CommonOnEnterEvent error", entered.error(), TaskFields("Wait", "OnEnterEvent", task.Name()));
      return entered;
    }
    // Its ExecEvent never comes back to the engine: the host answers it with
    // the ExitEvent at the delivery time.
    Event& exec = entered->front();
    // Relies on the common enter answering with the ExecEvent as its first event.
    exec.DeliveryDateTime = *delivery;
    return entered;
  });
}

EventResult OnExitEvent(Wait& task, Event event) {
  return Gated(task, std::move(event), ExitEvent, [&](Event e) {
    const core::Value* input = Lookup(e.Context.Current, evaluator::CtxCurrentKey_Input);
    // A Wait hands its input on as output, or a null value if there is none. The conditional
    // yields a copy, made before Put changes the map that `input` points into.
    Put(e.Context.Current, evaluator::CtxCurrentKey_Output, input ? *input : core::Value());
    return CommonOnExitEvent(task, std::move(e));
  });
}

}  // namespace wyvo::model
