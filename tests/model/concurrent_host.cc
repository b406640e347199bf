#include "concurrent_host.h"

#include <condition_variable>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace wyvo::model::testing {
namespace {

bool IsRoot(const Event& e) { return e.TaskType == "Workflow" || e.TaskType == "StateMachine"; }

class Pool {
 public:
  explicit Pool(uint64_t seed) : random_(seed) {}

  void Push(std::vector<Event> events) {
    std::lock_guard lock(mutex_);
    for (Event& e : events) {
      if (e.TaskType == "Task" && e.Type == ExecEvent) ++in_flight_;
      most_in_flight_ = std::max(most_in_flight_, in_flight_);
      pending_.push_back(std::move(e));
    }
    ready_.notify_all();
  }

  // A random pending event, or nothing once none is pending and no worker
  // can add one.
  std::optional<Event> Take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !pending_.empty() || busy_ == 0; });
    if (pending_.empty()) return std::nullopt;
    std::uniform_int_distribution<size_t> pick(0, pending_.size() - 1);
    const size_t i = pick(random_);
    std::swap(pending_[i], pending_.back());
    Event e = std::move(pending_.back());
    pending_.pop_back();
    ++busy_;
    return e;
  }

  // A service request has been answered.
  void Answered() {
    std::lock_guard lock(mutex_);
    --in_flight_;
  }

  void Done() {
    std::lock_guard lock(mutex_);
    --busy_;
    ready_.notify_all();
  }

  int64_t most_in_flight() const { return most_in_flight_; }

  // Whether to deliver `e` once more, drawn from the pool's seed; an event
  // (by run, kind and task) is repeated at most once.
  bool Chance(double p, const Event& e) {
    std::lock_guard lock(mutex_);
    if (p <= 0 || !repeated_.insert(e.TaskRunID + "|" + e.Type + "|" + e.TaskName).second) return false;
    return std::uniform_real_distribution<double>(0, 1)(random_) < p;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Event> pending_;
  std::mt19937_64 random_;
  int busy_ = 0;
  int64_t in_flight_ = 0;
  int64_t most_in_flight_ = 0;
  std::set<std::string> repeated_;
};

Event AnswerRequest(Event request, const Service& service) {
  Answer answer = service(request);
  if (answer.failure) return AnswerTask(std::move(request), *answer.failure);
  auto output = io::NewIOFromString(answer.output_json.value_or("{}"));
  return AnswerTask(std::move(request), output ? *output : nullptr);
}

}  // namespace

ConcurrentOutcome ConcurrentHost::Run(const Workflow& root, const std::string& input_json, const Service& service,
                                      core::Value execution) {
  Pool pool(seed_);
  std::mutex outcome_mutex;
  ConcurrentOutcome outcome;
  std::atomic<int64_t> fired{0};
  bool ended = false;  // guarded by outcome_mutex
  pool.Push({Harness::FirstEvent(root, input_json, execution)});
  auto worker = [&] {
    while (auto event = pool.Take()) {
      std::vector<Event> next;
      if (event->Type == ExecEvent && event->TaskType == "Task") {
        next.push_back(AnswerRequest(std::move(*event), service));
        pool.Answered();
      } else if (event->Type == ExecEvent && event->TaskType == "Wait") {
        event->Type = EventType(ExitEvent);
        event->DeliveryDateTime.reset();
        next.push_back(std::move(*event));
      } else if (IsRoot(*event) && (event->Type == ExitEvent || event->Type == ErrorEvent)) {
        std::lock_guard lock(outcome_mutex);
        ended = true;
        if (event->Type == ExitEvent) {
          outcome.outputs.push_back(IOJson(event->Context.Current, "Output"));
        } else {
          const core::Value* error = event->Context.Current.GetObject().Find("Error");
          const UnitError* failure = error ? AsUnitError(*error) : nullptr;
          outcome.failures.push_back(failure ? *failure : UnitError{});
        }
      } else {
        ++fired;
        if (pool.Chance(redeliver_, *event)) pool.Push({*event});
        auto result = Fire(root, std::move(*event));
        if (result) {
          next = std::move(*result);
        } else {
          std::lock_guard lock(outcome_mutex);
          // The Fire that ends an execution drops its memory store before it
          // returns the root's event, so an event still under way may find
          // the store gone a moment before the end is seen here (or find it
          // registered anew by another late event, without its records).
          const std::string text = result.error().ToString();
          const bool store_gone = text.find("memory cache not exist") != std::string::npos ||
                                  text.find("no status record") != std::string::npos;
          if (redeliver_ > 0 && (IsRejection(result.error()) || store_gone || text.find("has ended") != std::string::npos)) {
            ++outcome.rejected;
          } else {
            (ended || store_gone ? outcome.late_errors : outcome.errors).push_back(result.error());
          }
        }
      }
      pool.Push(std::move(next));
      pool.Done();
    }
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < threads_; ++t) workers.emplace_back(worker);
  for (auto& w : workers) w.join();
  ReleaseCacheManually(root, evaluator::FlowContext{execution, {}, {}});
  outcome.events = fired;
  outcome.most_processors_in_flight = pool.most_in_flight();
  return outcome;
}

int ScenarioRepeats(int wanted) {
#if defined(__SANITIZE_THREAD__)
  return std::max(1, wanted / 20);
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
  return std::max(1, wanted / 20);
#endif
#endif
  return wanted;
}

}  // namespace wyvo::model::testing
