// One execution shared by several wyvo-run processes on PostgreSQL: its
// events pass through a queue in the database (store/postgres_event_queue.h)
// as JSON, every process's workers take whichever event comes next, and the
// first worker to see the root's end records the result that every process
// then reports. The execution's state is on the table backend, whose
// indivisible updates keep fan-outs exact across processes.
//
// Delivery times are not waited for (a Wait or a retry pause takes no
// time), and mock call numbers are counted in each process.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <wyvo/engine/workflow_entry.h>
#include <wyvo/model/canvas/workflow.h>
#include <wyvo/store/postgres_event_queue.h>

#include "host.h"

namespace wyvo::tools {

struct SharedRunOptions {
  std::string queue;  // the run's name, the same in every process
  unsigned threads = 1;
  uint64_t max_events = 10'000'000;  // fired by this process
  std::optional<std::chrono::duration<double>> time_limit{};
  EventObserver observer{};  // sees every event this process takes, at the system clock's reading
};

// Joins (or, first, starts with `first`) the shared run and works on it
// until it has a result.
[[nodiscard]] RunResult RunShared(const model::Workflow& root, TaskPerformer& performer, model::Event first,
                                  store::PostgresEventQueue& queue, const SharedRunOptions& options);

}  // namespace wyvo::tools
