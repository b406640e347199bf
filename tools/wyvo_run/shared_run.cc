#include "shared_run.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <wyvo/core/json.h>
#include <wyvo/engine/event_codec.h>

namespace wyvo::tools {
namespace {

using namespace std::chrono_literals;

// A run's result as every process reads it.
core::Result<std::string> EncodeResult(const RunResult& result) {
  std::string out = "{\"status\":" + std::to_string(static_cast<int>(result.status));
  if (result.status == RunResult::Status::kSucceeded) {
    out += ",\"output\":";
    if (auto written = core::AppendJson(out, result.output); !written) return core::Fail(std::move(written.error()));
  }
  auto text = [&](std::string_view key, std::string_view value) {
    out += ",\"";
    out += key;
    out += "\":";
    core::AppendJsonString(out, value);
  };
  text("code", result.status == RunResult::Status::kFailed ? result.failure.Code : result.engine_error.Code);
  text("detail", result.status == RunResult::Status::kFailed ? result.failure.Detail : result.engine_error.Detail);
  text("inner", result.engine_error.InnerError ? result.engine_error.InnerError->FullText() : "");
  text("host", result.host_error);
  out += result.at_entry ? ",\"entry\":true}" : ",\"entry\":false}";
  return out;
}

RunResult DecodeResult(const std::string& text) {
  RunResult result;
  auto doc = core::ParseJson(text);
  if (!doc) {
    result.host_error = "the shared run's result cannot be read: " + doc.error().message();
    return result;
  }
  const core::JsonRef root = (*doc)->root();
  auto member = [&](std::string_view key) {
    const core::JsonRef found = root.Find(key);
    return found.IsString() ? std::string(found.GetString()) : std::string();
  };
  result.status = static_cast<RunResult::Status>(static_cast<int>(root.Find("status").GetDouble()));
  if (result.status == RunResult::Status::kSucceeded) result.output = root.Find("output").ToValueKeepingIntegers();
  result.failure = model::UnitError{member("code"), member("detail")};
  result.engine_error = model::FlowError{member("code"), member("detail"), std::nullopt};
  if (!member("inner").empty()) result.engine_error.InnerError = core::Error(member("inner"));
  result.host_error = member("host");
  result.at_entry = root.Find("entry").IsBool() && root.Find("entry").GetBool();
  return result;
}

RunResult HostFailure(std::string message) {
  RunResult result;
  result.status = RunResult::Status::kHostError;
  result.host_error = std::move(message);
  return result;
}

class SharedWorkers {
 public:
  SharedWorkers(const model::Workflow& root, TaskPerformer& performer, store::PostgresEventQueue& queue,
                const SharedRunOptions& options)
      : root_(root), performer_(performer), queue_(queue), options_(options) {
    if (options.time_limit) {
      deadline_ = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(*options.time_limit);
    }
  }

  void Work() {
    while (!done_) {
      if (deadline_ && std::chrono::steady_clock::now() > *deadline_) {
        Finish(HostFailure("the execution did not end within the time limit (see --timeout)"));
        return;
      }
      auto taken = queue_.Take(options_.queue);
      if (!taken) {
        Finish(HostFailure("postgres: " + taken.error().message()));
        return;
      }
      if (!*taken) {
        IdleCheck();
        continue;
      }
      Handle(**taken);
      // Every so often: has another process ended the run?
      if (++handled_ % 32 == 0 && Ended()) done_ = true;
    }
  }

 private:
  void Handle(const std::string& payload) {
    auto event = model::DecodeEvent(payload);
    if (!event) return Finish(HostFailure("a queued event cannot be read: " + event.error().message()));
    if (options_.observer) options_.observer(*event, std::chrono::system_clock::now());
    const HostStep step = ClassifyEvent(*event);
    if (step == HostStep::kRootExit || step == HostStep::kRootError) return Finish(EndingOf(*event, step));
    auto response = RespondTo(performer_, std::move(*event), step);
    if (!response) return Finish(HostFailure(response.error().message()));
    const uint64_t number = fired_++;
    if (number >= options_.max_events) {
      return Finish(HostFailure("the execution did not end within " + std::to_string(options_.max_events) +
                                " events (see --max-events)"));
    }
    auto next = Fire(root_, std::move(*response));
    if (!next) {
      // Another process may have ended the run while this event was under
      // way; its store is gone then.
      if (Ended()) return;
      RunResult result;
      result.status = RunResult::Status::kEngineError;
      result.engine_error = std::move(next.error());
      return Finish(std::move(result));
    }
    std::vector<std::string> payloads;
    for (const model::Event& produced : *next) {
      auto text = model::EncodeEvent(produced);
      if (!text) return Finish(HostFailure("an event cannot be queued: " + text.error().message()));
      payloads.push_back(std::move(*text));
    }
    if (auto pushed = queue_.Push(options_.queue, payloads); !pushed) {
      Finish(HostFailure("postgres: " + pushed.error().message()));
    }
  }

  // Nothing queued: the run may have ended elsewhere, or events are on
  // their way from another worker.
  void IdleCheck() {
    if (Ended()) {
      done_ = true;
      return;
    }
    std::this_thread::sleep_for(5ms);
  }

  bool Ended() {
    auto result = queue_.Result(options_.queue);
    return result && *result;
  }

  void Finish(const RunResult& result) {
    done_ = true;
    auto text = EncodeResult(result);
    if (text) (void)queue_.Finish(options_.queue, *text);
  }

  const model::Workflow& root_;
  TaskPerformer& performer_;
  store::PostgresEventQueue& queue_;
  const SharedRunOptions& options_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> fired_{0};
  std::atomic<uint64_t> handled_{0};
};

}  // namespace

RunResult RunShared(const model::Workflow& root, TaskPerformer& performer, model::Event first,
                    store::PostgresEventQueue& queue, const SharedRunOptions& options) {
  auto begun = queue.Begin(options.queue);
  if (!begun) return HostFailure("postgres: " + begun.error().message());
  if (*begun) {
    auto text = model::EncodeEvent(first);
    if (!text) return HostFailure("the first event cannot be queued: " + text.error().message());
    if (auto pushed = queue.Push(options.queue, {*text}); !pushed) return HostFailure("postgres: " + pushed.error().message());
  }
  SharedWorkers workers(root, performer, queue, options);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < options.threads; ++t) threads.emplace_back([&workers] { workers.Work(); });
  workers.Work();
  for (auto& thread : threads) thread.join();
  auto result = queue.Result(options.queue);
  if (!result) return HostFailure("postgres: " + result.error().message());
  if (!*result) return HostFailure("the shared run ended without a result");
  return DecodeResult(**result);
}

}  // namespace wyvo::tools
