// A host that delivers the events of one execution from many threads, in a
// random order fixed by a seed, answering Task requests through a function
// (called concurrently). It records what a host would see: root exits and
// errors, Fire errors, and how many Map processors were in flight at most.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <wyvo/engine/workflow_entry.h>
#include <wyvo/model/canvas/workflow.h>

#include "engine_harness.h"

namespace wyvo::model::testing {

struct ConcurrentOutcome {
  std::vector<std::string> outputs;        // of every root ExitEvent
  std::vector<UnitError> failures;         // of every root ErrorEvent
  std::vector<FlowError> errors;           // returned by Fire before the execution ended
  // Returned by Fire for events still under way when the execution ended
  // (a branch still running when another branch's failure was caught): the
  // execution's store is gone by then.
  std::vector<FlowError> late_errors;
  int64_t events = 0;                      // fired
  int64_t rejected = 0;                    // refusals of repeated or late deliveries
  int64_t most_processors_in_flight = 0;   // service requests outstanding at once
};

class ConcurrentHost {
 public:
  // With `redeliver` above 0, each fired event is delivered once more with
  // that probability, at a random later moment and possibly on another
  // thread at the same time as the first delivery.
  ConcurrentHost(int threads, uint64_t seed, double redeliver = 0)
      : threads_(threads), seed_(seed), redeliver_(redeliver) {}
  ConcurrentOutcome Run(const Workflow& root, const std::string& input_json, const Service& service,
                        core::Value execution = Harness::Execution());

 private:
  int threads_;
  uint64_t seed_;
  double redeliver_;
};

// How many times concurrent scenarios repeat: fewer under ThreadSanitizer,
// whose runs are many times slower.
int ScenarioRepeats(int wanted);

}  // namespace wyvo::model::testing
