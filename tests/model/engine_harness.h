// A small host for engine tests: runs one execution of a flow to its end in
// virtual time, answering Task requests through a function.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wyvo/core/json.h>
#include <wyvo/io/io.h>
#include <wyvo/engine/workflow_entry.h>
#include <wyvo/model/canvas/workflow.h>

namespace wyvo::model::testing {

// A clock the host moves forward.
class VirtualClock final : public core::Clock {
 public:
  [[nodiscard]] std::chrono::system_clock::time_point Now() const override { return now; }
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
};

// A service's answer: an output object, or a failure.
struct Answer {
  std::optional<std::string> output_json;
  std::optional<UnitError> failure;
};
using Service = std::function<Answer(const Event& request)>;

struct Outcome {
  std::optional<std::string> output;   // compact JSON of the root's output
  std::optional<UnitError> failed;     // the root's ErrorEvent
  std::optional<FlowError> error;      // what Fire returned
  std::vector<std::string> trail;      // "Task:Kind" of every fired event
  std::vector<int64_t> waits;          // seconds between a delayed event and its delivery's predecessor
  int ends = 0;                        // root exits and failures seen
  int calls = 0;                       // Task requests answered
  int rejected = 0;                    // repeated deliveries Fire refused
};

class Harness {
 public:
  Harness();
  ~Harness();
  // Decodes a flow from JSON text (the test fails on bad JSON).
  static std::shared_ptr<Workflow> Flow(const std::string& json);
  // The Execution map of a fresh execution (a new id) on the memory
  // backend.
  static core::Value Execution();
  static core::Value Execution(const std::string& id);
  // The root's first event with `input_json` as execution input.
  static Event FirstEvent(const Workflow& root, const std::string& input_json, core::Value execution = Execution());

  // Runs to the end and releases the execution's store, as a host does
  // after a failed execution.
  Outcome Run(const Workflow& root, const std::string& input_json, const Service& service,
              core::Value execution = Execution());

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  // Every event goes through its JSON form before it is fired, as between
  // the processes of a host.
  bool round_trip = false;
  // Each fired event is fired once more with this probability, at a random
  // later point of the run (possibly after the execution ended), as a
  // queue that delivers at least once does. The order is fixed by the seed.
  double redeliver = 0;
  uint64_t seed = 1;

 private:
  Outcome RunToEnd(const Workflow& root, const std::string& input_json, const Service& service,
                   core::Value execution);
};

// The object an IO value in a context map holds, as compact JSON.
std::string IOJson(const core::Value& map, std::string_view key);

}  // namespace wyvo::model::testing
