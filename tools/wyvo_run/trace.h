// What wyvo-run shows while a run goes on: the trace (one JSON line per
// event the host handles) and, on a terminal, a progress line.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <wyvo/core/error.h>
#include <wyvo/core/value.h>
#include <wyvo/engine/event.h>

#include "host.h"

namespace wyvo::tools {

// The data a flow value holds as compact JSON: an IO's contents (an IO
// holding nothing is {} or []), a failure as {"Code":...,"Detail":...}.
[[nodiscard]] core::Result<std::string> DataJson(const core::Value& value);

// `when` as 2024-05-01T10:00:00.000Z.
[[nodiscard]] std::string TraceTime(model::TimePoint when);

// {"t":...,"task":...,"event":...,"run":...} with the event's Current
// "Input" (EnterEvent, ExecEvent), "Output" (ExitEvent) or "Error"
// (ErrorEvent) when it has one, unless its JSON is `hidden`. `shown`
// receives that JSON ("" when the event has none).
[[nodiscard]] std::string TraceLine(const model::Event& event, model::TimePoint when,
                                    const std::string* hidden = nullptr, std::string* shown = nullptr);

// Writes trace lines to a stream, one whole line at a time from any thread.
// Unless `every_line`, an event's data is left out when it is what the same
// run identity showed last (an ExecEvent whose input no constructor
// changed), so that big inputs are not repeated line after line.
class TraceWriter {
 public:
  explicit TraceWriter(std::ostream& out, bool every_line = false) : out_(out), every_line_(every_line) {}
  void Write(const model::Event& event, model::TimePoint when);

 private:
  std::mutex mutex_;
  std::ostream& out_;
  bool every_line_;
  std::map<std::string, std::string, std::less<>> shown_;  // run identity -> the data it showed last
};

// Rewrites one line on a terminal with how far a run has come, once it has
// taken longer than `delay`, and erases it when stopped (or destroyed).
class ProgressLine {
 public:
  using Snapshot = std::function<HostProgress()>;
  ProgressLine(std::ostream& out, Snapshot snapshot, std::chrono::milliseconds delay = std::chrono::milliseconds(500));
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Stop();

 private:
  void Show(std::chrono::steady_clock::duration elapsed);

  std::ostream& out_;
  Snapshot snapshot_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;  // guarded by mutex_
  bool shown_ = false;     // touched by the ticker thread, then by Stop after the join
  std::thread ticker_;
};

}  // namespace wyvo::tools
