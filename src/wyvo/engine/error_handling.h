// What happens after a task fails (an "ErrorEvent" with the failure in
// Current "Error"): its Retry rules (the task again, after a pause), then
// its Catch rules (another task of the same scope), then the older OnErrors
// rules, and if none applies, the failure goes one scope out to the
// composite. The counts of retries travel in the context.
#pragma once

#include <vector>

#include <wyvo/engine/event.h>
#include <wyvo/model/base/task.h>

namespace wyvo::model {

[[nodiscard]] EventResult CommonOnErrorEvent(Task& task, Event event);

// Each part answers no events when it does not apply.
[[nodiscard]] EventResult dealWithRetryPart(const Task& task, const evaluator::FlowContext& ctx,
                                            const UnitError& failure, const std::vector<Retry>& rules);
[[nodiscard]] EventResult dealWithCatchPart(const Task& task, const evaluator::FlowContext& ctx,
                                            const UnitError& failure, const std::vector<Catch>& rules);
[[nodiscard]] EventResult dealOnErrorLegacy(const Task& task, const evaluator::FlowContext& ctx,
                                            const UnitError& failure);

// Starts a fresh retry count for the task's run (on entering a task that has
// Retry or OnErrors rules).
void ResetRetryCount(const Task& task, evaluator::FlowContext& ctx);

}  // namespace wyvo::model
