// A queue of events on PostgreSQL, for hosts that share one execution among
// several processes: every process pushes the events it produced and takes
// events no other process has taken, and the first process to see the
// execution end records its result for all. Payloads are texts (events as
// JSON, engine/event_codec.h).
//
// A taken event is gone from the queue: a process that dies while handling
// one loses it. Tables "WyvoEventQueue" and "WyvoEventQueueRun" are created
// by EnsureSchema.
//
// Thread safety: every operation may run on any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wyvo/core/error.h>

namespace wyvo::store {

namespace pg {
class ConnectionPool;
}

class PostgresEventQueue {
 public:
  // `conninfo`: a libpq connection string, or empty for the PG* variables.
  [[nodiscard]] static core::Result<std::unique_ptr<PostgresEventQueue>> Open(std::string conninfo,
                                                                              size_t max_connections);
  ~PostgresEventQueue();

  [[nodiscard]] core::Result<void> EnsureSchema();
  // Registers the run `queue`; true for the one caller that registered it.
  [[nodiscard]] core::Result<bool> Begin(std::string_view queue);
  [[nodiscard]] core::Result<void> Push(std::string_view queue, const std::vector<std::string>& payloads);
  // The oldest payload no one has taken, or nothing when none is queued.
  [[nodiscard]] core::Result<std::optional<std::string>> Take(std::string_view queue);
  // Records the run's result unless one is recorded already, and drops what
  // is still queued.
  [[nodiscard]] core::Result<void> Finish(std::string_view queue, std::string_view result);
  // The recorded result, if any.
  [[nodiscard]] core::Result<std::optional<std::string>> Result(std::string_view queue);

 private:
  explicit PostgresEventQueue(std::unique_ptr<pg::ConnectionPool> pool);
  std::unique_ptr<pg::ConnectionPool> pool_;
};

}  // namespace wyvo::store
