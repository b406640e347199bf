#include "host.h"

#include <sstream>
#include <thread>
#include <utility>

#include <wyvo/core/result_macros.h>
#include <wyvo/io/io.h>
#include <wyvo/model/base/names.h>

namespace wyvo::tools {

namespace {

bool IsRootType(std::string_view type) {
  return type == model::task_types::Workflow || type == model::task_types::StateMachine;
}

core::Result<std::shared_ptr<io::IO>> OutputIO(const core::Value& output) {
  if (output.IsObject()) return io::NewObjectIO(output);
  if (output.IsList()) return io::NewArrayIO(output);
  if (auto held = io::AsIO(output)) return held;
  return core::Fail("a task output must be a JSON object or array");
}

RunResult HostError(std::string message) {
  RunResult result;
  result.status = RunResult::Status::kHostError;
  result.host_error = std::move(message);
  return result;
}

core::Value CurrentEntry(const model::Event& event, std::string_view key) {
  const core::Object* current = event.Context.Current.AsObject();
  const core::Value* value = current ? current->Find(key) : nullptr;
  return value ? *value : core::Value();
}

}  // namespace

Host::Host(std::shared_ptr<const model::Workflow> root, TaskPerformer& performer, HostOptions options)
    : root_(std::move(root)),
      performer_(performer),
      options_(std::move(options)),
      clock_(std::make_shared<VirtualClock>(options_.real_time ? std::chrono::system_clock::now() : options_.start)) {}

RunResult Host::Run(model::Event first) {
  model::SetEngineClock(clock_);
  if (options_.real_time) clock_->AdvanceTo(std::chrono::system_clock::now());
  deadline_.reset();
  if (options_.time_limit) {
    deadline_ = std::chrono::steady_clock::now() +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(*options_.time_limit);
  }
  queue_ = options_.seed ? EventQueue(*options_.seed) : EventQueue();
  // Its own stream, so that repeats leave the seeded delivery order of the
  // other events as it is.
  repeat_random_.seed(options_.seed ? *options_.seed ^ 0x9e3779b97f4a7c15ULL : std::random_device{}());
  repeats_.clear();
  counts_ = HostCounts{};
  busy_ = 0;
  ending_.reset();
  fired_ = 0;
  execution_ = first.Context;
  queue_.Push(std::move(first), clock_->Now());
  {
    std::vector<std::jthread> helpers;
    for (unsigned i = 1; i < options_.threads; ++i) helpers.emplace_back([this] { Work(); });
    Work();
  }
  RunResult result = Finish(std::move(*ending_));
  model::SetEngineClock(nullptr);
  return result;
}

HostProgress Host::Progress() const {
  std::lock_guard lock(mutex_);
  return HostProgress{.events_fired = std::min(fired_.load(), options_.max_events),
                      .in_flight = queue_.size() + busy_};
}

void Host::Work() {
  while (auto taken = Take()) Settle(Handle(std::move(*taken)));
}

std::optional<Host::Taken> Host::TakeRepeatLocked(bool only_by_chance) {
  if (repeats_.empty()) return std::nullopt;
  // While other events are ready, a repeat comes with even odds, so repeats
  // land at random points of the run.
  if (only_by_chance && std::uniform_int_distribution<int>(0, 1)(repeat_random_) == 0) return std::nullopt;
  const size_t i = std::uniform_int_distribution<size_t>(0, repeats_.size() - 1)(repeat_random_);
  std::swap(repeats_[i], repeats_.back());
  Taken taken{std::move(repeats_.back()), true};
  repeats_.pop_back();
  ++busy_;
  return taken;
}

void Host::MaybeRepeat(const model::Event& event) {
  if (options_.redeliver <= 0) return;
  std::lock_guard lock(mutex_);
  if (std::uniform_real_distribution<double>(0, 1)(repeat_random_) >= options_.redeliver) return;
  // Fire leaves the event it is given as it was, so the copy may share its
  // maps.
  repeats_.push_back(event);
}

std::optional<Host::Taken> Host::Take() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (PastDeadline()) {
      std::ostringstream limit;
      limit << options_.time_limit->count();
      EndLocked(HostError("the execution did not end within " + limit.str() + " s (see --timeout)"));
      break;
    }
    if (options_.real_time) clock_->AdvanceTo(std::chrono::system_clock::now());
    if (auto repeat = TakeRepeatLocked(true)) return repeat;
    if (auto event = queue_.TakeReady(clock_->Now())) {
      ++busy_;
      return Taken{std::move(*event), false};
    }
    if (auto repeat = TakeRepeatLocked(false)) return repeat;
    const auto next = queue_.NextDeliveryTime();
    if (busy_ == 0 && !next) {
      EndLocked(HostError("the execution stalled: no event is waiting and the flow has not ended"));
      break;
    }
    if (busy_ == 0 && !options_.real_time) {
      clock_->AdvanceTo(*next);
      continue;
    }
    Pause(lock);
  }
  // Repeats still pending come after the end, as late deliveries do.
  if (ending_->status != RunResult::Status::kHostError) return TakeRepeatLocked(false);
  return std::nullopt;
}

void Host::Pause(std::unique_lock<std::mutex>& lock) {
  using std::chrono::steady_clock;
  std::optional<steady_clock::time_point> until = deadline_;
  if (const auto next = queue_.NextDeliveryTime(); next && options_.real_time) {
    const auto due = steady_clock::now() + std::chrono::duration_cast<steady_clock::duration>(
                                               *next - std::chrono::system_clock::now());
    until = until ? std::min(*until, due) : due;
  }
  if (until) {
    changed_.wait_until(lock, *until);
  } else {
    changed_.wait(lock);
  }
}

std::vector<model::Event> Host::Handle(Taken taken) {
  model::Event& event = taken.event;
  if (taken.repeat) return Fire(std::move(event), true);
  Observe(event);
  const HostStep step = ClassifyEvent(event);
  if (step == HostStep::kRootExit || step == HostStep::kRootError) {
    End(EndingOf(event, step));
    return {};
  }
  auto response = RespondTo(performer_, std::move(event), step);
  if (!response) {
    End(HostError(response.error().message()));
    return {};
  }
  if (step != HostStep::kFire) Observe(*response);
  if (step == HostStep::kPerformTask) {
    std::lock_guard lock(mutex_);
    ++counts_.calls[response->TaskName];
  }
  MaybeRepeat(*response);
  return Fire(std::move(*response), false);
}

std::vector<model::Event> Host::Fire(model::Event event, bool repeat) {
  const uint64_t number = fired_++;
  if (number >= options_.max_events) {
    End(HostError("the execution did not end within " + std::to_string(options_.max_events) +
                  " events (see --max-events)"));
    return {};
  }
  auto next = model::Fire(*root_, std::move(event));
  if (next) return std::move(*next);
  if (options_.redeliver > 0) {
    // With repeats about, a refusal is the engine doing its part; so is any
    // failure of a repeat or of an event the end overtook.
    std::lock_guard lock(mutex_);
    if (model::IsRejection(next.error()) || repeat || ending_) {
      ++counts_.rejected;
      return {};
    }
  }
  RunResult result;
  result.status = RunResult::Status::kEngineError;
  result.engine_error = std::move(next.error());
  result.at_entry = number == 0;
  End(std::move(result));
  return {};
}

void Host::Settle(std::vector<model::Event> produced) {
  std::lock_guard lock(mutex_);
  for (model::Event& event : produced) {
    // The root's end is seen at once, before a late failure elsewhere can
    // claim the run.
    if (const HostStep step = ClassifyEvent(event); step == HostStep::kRootExit || step == HostStep::kRootError) {
      ++counts_.ended;
      Observe(event);
      EndLocked(EndingOf(event, step));
      continue;
    }
    const model::TimePoint when = event.DeliveryDateTime.value_or(clock_->Now());
    queue_.Push(std::move(event), when);
  }
  --busy_;
  changed_.notify_all();
}

void Host::End(RunResult result) {
  std::lock_guard lock(mutex_);
  EndLocked(std::move(result));
}

void Host::EndLocked(RunResult result) {
  const bool root_ended =
      result.status == RunResult::Status::kSucceeded || result.status == RunResult::Status::kFailed;
  if (!ending_ || (root_ended && ending_->status == RunResult::Status::kEngineError)) ending_ = std::move(result);
  changed_.notify_all();
}

void Host::Observe(const model::Event& event) const {
  if (options_.observer) options_.observer(event, clock_->Now());
}

bool Host::PastDeadline() const { return deadline_ && std::chrono::steady_clock::now() >= *deadline_; }

RunResult EndingOf(const model::Event& event, HostStep step) {
  RunResult result;
  if (step == HostStep::kRootExit) {
    result.status = RunResult::Status::kSucceeded;
    result.output = CurrentEntry(event, evaluator::CtxCurrentKey_Output);
    return result;
  }
  const model::UnitError* failure = model::AsUnitError(CurrentEntry(event, evaluator::CtxCurrentKey_Error));
  if (failure == nullptr) return HostError("the flow failed without saying why (no error in its last event)");
  result.status = RunResult::Status::kFailed;
  result.failure = *failure;
  return result;
}

core::Result<model::Event> RespondTo(TaskPerformer& performer, model::Event event, HostStep step) {
  if (step == HostStep::kPerformTask) return AnswerTask(performer, std::move(event));
  if (step == HostStep::kWaitElapsed) {
    event.Type = std::string(model::ExitEvent);
    event.DeliveryDateTime.reset();
  }
  return event;
}

HostStep ClassifyEvent(const model::Event& event) {
  if (IsRootType(event.TaskType) && event.Type == model::ExitEvent) return HostStep::kRootExit;
  if (IsRootType(event.TaskType) && event.Type == model::ErrorEvent) return HostStep::kRootError;
  if (event.Type != model::ExecEvent) return HostStep::kFire;
  if (event.TaskType == model::task_types::Integration) return HostStep::kPerformTask;
  if (event.TaskType == model::task_types::Wait) return HostStep::kWaitElapsed;
  return HostStep::kFire;
}

core::Result<model::Event> AnswerTask(TaskPerformer& performer, model::Event request) {
  WYVO_ASSIGN_OR_RETURN(auto outcome, performer.Perform(request));
  if (auto* failure = std::get_if<model::UnitError>(&outcome)) {
    return model::AnswerTask(std::move(request), std::move(*failure));
  }
  auto output = OutputIO(std::get<core::Value>(outcome));
  if (!output) return core::Fail(core::Error::Wrap("Task state \"" + request.TaskName + "\": ", std::move(output.error())));
  return model::AnswerTask(std::move(request), std::move(*output));
}

RunResult Host::Finish(RunResult result) const {
  result.events_fired = std::min(fired_.load(), options_.max_events);
  result.counts = counts_;
  result.counts.events = result.events_fired;
  // The engine drops the store itself after the root's ExitEvent; any other
  // ending would leave it behind.
  if (result.status != RunResult::Status::kSucceeded) ReleaseCacheManually(*root_, execution_);
  return result;
}

model::Event FirstEvent(const model::Workflow& root, evaluator::FlowContext ctx, core::Value input) {
  return model::StartEvent(root, std::move(ctx.Execution), io::AsIO(input));
}

}  // namespace wyvo::tools
