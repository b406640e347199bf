// A host for the execution engine: drives one execution of a flow from its
// first event to its end, in virtual time, from one or more worker threads.
// It keeps the events waiting for delivery in a queue; an event is ready
// once its delivery time has come, and workers take ready events in
// whatever order they become free. The host answers the requests the engine
// makes of a host (a Task state's action through a TaskPerformer, a Wait's
// delay by moving its clock forward instead of sleeping) and fires
// everything else back to the flow's root. The clock moves to the next
// delivery time only when no event is ready and no worker is busy, so a
// Wait never overtakes work still under way. It uses the engine's public
// API only, so a host of its own can start from a copy of it.
//
// With one thread and no seed, events go in the order of their delivery
// time, then the order they were produced in: a run repeats exactly. A
// seed picks among the ready events at random instead (repeatable with one
// thread); with more threads the order depends on timing.
//
// The host installs its clock as the engine's clock (a process-wide
// setting) while Run runs, and restores the default afterwards: run one
// Host at a time per process.
//
// Thread safety: the TaskPerformer and the observer are called from every
// worker thread at once; Progress may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <wyvo/core/error.h>
#include <wyvo/core/value.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/model/base/error.h>
#include <wyvo/engine/event.h>
#include <wyvo/engine/workflow_entry.h>
#include <wyvo/model/canvas/workflow.h>

#include "event_queue.h"
#include "virtual_clock.h"

namespace wyvo::tools {

// Carries out the action a Task state's ExecEvent asks for.
class TaskPerformer {
 public:
  // The task's output (a JSON object or array) or its failure.
  using Outcome = std::variant<core::Value, model::UnitError>;
  virtual ~TaskPerformer() = default;
  // An error is the host's own failure (no answer can be given) and ends
  // the run.
  [[nodiscard]] virtual core::Result<Outcome> Perform(const model::Event& request) = 0;
};

// Sees each event the host handles at the clock's reading: every event it
// takes from the queue and every answer it makes to a request.
using EventObserver = std::function<void(const model::Event&, model::TimePoint)>;

struct HostOptions {
  uint64_t max_events = 10'000'000;  // events fired before the run is given up
  model::TimePoint start = std::chrono::system_clock::now();  // the virtual clock's first reading
  unsigned threads = 1;               // worker threads delivering events
  std::optional<uint64_t> seed{};     // picks among ready events at random from it
  // The clock follows the system clock and the host sleeps until delivery
  // times (`start` is ignored).
  bool real_time = false;
  // Wall-clock time the run may take before it is given up.
  std::optional<std::chrono::duration<double>> time_limit{};
  EventObserver observer{};  // none: nothing is reported
  // Each event handed to Fire is handed to it once more with this
  // probability, at a later random point of the run (possibly after the
  // end), as a queue that delivers at least once would. Fire's refusals of
  // such repeats are counted, not taken for the run's end.
  double redeliver = 0;
};

// What a run handed to the engine and what came back.
struct HostCounts {
  uint64_t events = 0;    // events handed to Fire
  uint64_t rejected = 0;  // of those, the ones Fire refused as repeated or late
  std::map<std::string, uint64_t> calls;  // Task requests performed, per state name
  uint64_t ended = 0;     // root ExitEvents and ErrorEvents Fire returned
};

// How far a run has come.
struct HostProgress {
  uint64_t events_fired = 0;
  uint64_t in_flight = 0;  // events waiting or being handled
};

// How an execution ended.
struct RunResult {
  enum class Status {
    kSucceeded,    // the root's ExitEvent arrived: `output`
    kFailed,       // the root's ErrorEvent arrived: `failure`
    kEngineError,  // Fire returned an error: `engine_error`
    kHostError,    // the host could not go on: `host_error`
  };
  Status status = Status::kHostError;
  core::Value output;
  model::UnitError failure;
  model::FlowError engine_error;
  bool at_entry = false;  // the engine error answered the first event
  std::string host_error;
  uint64_t events_fired = 0;
  HostCounts counts;
};

// What a host does with an event it takes.
enum class HostStep { kFire, kPerformTask, kWaitElapsed, kRootExit, kRootError };
[[nodiscard]] HostStep ClassifyEvent(const model::Event& event);
// The result of a run the root's ExitEvent or ErrorEvent ends.
[[nodiscard]] RunResult EndingOf(const model::Event& event, HostStep step);
// What a host fires for a taken event: the event itself, or its answer when
// it is a request to the host (a Task's action by `performer`, a Wait's
// delay as elapsed).
[[nodiscard]] core::Result<model::Event> RespondTo(TaskPerformer& performer, model::Event event, HostStep step);
// A Task state's request turned into its ExitEvent or ErrorEvent.
[[nodiscard]] core::Result<model::Event> AnswerTask(TaskPerformer& performer, model::Event request);

class Host {
 public:
  Host(std::shared_ptr<const model::Workflow> root, TaskPerformer& performer, HostOptions options = {});

  // Runs one execution. `first` is its first event, as FirstEvent builds
  // it. The execution's memory store is released however the run ends.
  // Runs of one Host follow each other on its one clock, which only moves
  // forward.
  [[nodiscard]] RunResult Run(model::Event first);

  [[nodiscard]] const VirtualClock& clock() const { return *clock_; }
  [[nodiscard]] HostProgress Progress() const;

 private:
  using Step = HostStep;

  // An event taken for delivery; `repeat` when it is a second delivery.
  struct Taken {
    model::Event event;
    bool repeat = false;
  };

  // One worker: takes, handles and settles events until the run ends.
  void Work();
  // The next ready event (moving the clock when nothing is ready and no
  // worker is busy), or a pending repeat; once the run has ended only the
  // repeats still pending, then nothing.
  [[nodiscard]] std::optional<Taken> Take();
  // A pending repeat, drawn now (at random among them when seeded).
  [[nodiscard]] std::optional<Taken> TakeRepeatLocked(bool only_by_chance);
  // Keeps a copy of `event` for a second delivery, with the chance of
  // options_.redeliver.
  void MaybeRepeat(const model::Event& event);
  // Sleeps until something may have changed: a worker settles, the next
  // delivery time comes (real time only), or the time limit.
  void Pause(std::unique_lock<std::mutex>& lock);
  // Responds to and fires one taken event; the events it produced.
  [[nodiscard]] std::vector<model::Event> Handle(Taken taken);
  [[nodiscard]] std::vector<model::Event> Fire(model::Event event, bool repeat);
  // Queues what a handled event produced and marks its worker free.
  void Settle(std::vector<model::Event> produced);
  // Ends the run with `result` unless it has ended already. The root's end
  // outranks an engine error: events fired while the root was ending fail
  // once the engine has dropped the execution's store.
  void End(RunResult result);
  void EndLocked(RunResult result);
  void Observe(const model::Event& event) const;
  [[nodiscard]] bool PastDeadline() const;
  [[nodiscard]] RunResult Finish(RunResult result) const;

  std::shared_ptr<const model::Workflow> root_;
  TaskPerformer& performer_;
  HostOptions options_;
  std::shared_ptr<VirtualClock> clock_;
  evaluator::FlowContext execution_;  // the first event's context, for releasing the store
  std::optional<std::chrono::steady_clock::time_point> deadline_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  EventQueue queue_;                // guarded by mutex_
  unsigned busy_ = 0;               // workers handling an event; guarded by mutex_
  std::optional<RunResult> ending_;  // guarded by mutex_
  std::atomic<uint64_t> fired_ = 0;  // Fire calls begun (one past the limit when it was hit)
  std::vector<model::Event> repeats_;  // copies waiting for their second delivery; guarded by mutex_
  std::mt19937_64 repeat_random_;      // guarded by mutex_
  HostCounts counts_;                  // guarded by mutex_ (but events: fired_)
};

// The first event of an execution of `root`: an EnterEvent addressed to the
// root with a fresh run identity, the execution context `ctx` (its
// Execution facts filled in) and `input` (an IO value) as Current "Input".
[[nodiscard]] model::Event FirstEvent(const model::Workflow& root, evaluator::FlowContext ctx, core::Value input);

}  // namespace wyvo::tools
