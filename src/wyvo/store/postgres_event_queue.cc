#include <wyvo/store/postgres_event_queue.h>

#include <wyvo/store/postgres_connection.h>

namespace wyvo::store {
namespace {

constexpr const char* kSchemaLockSql = "SELECT pg_advisory_xact_lock(hashtext('wyvo event queue schema'))";
constexpr const char* kQueueSql =
    R"(CREATE TABLE IF NOT EXISTS "WyvoEventQueue" ("queue" text NOT NULL, "seq" bigserial, "payload" text NOT NULL, )"
    R"(PRIMARY KEY ("queue", "seq")))";
constexpr const char* kRunSql =
    R"(CREATE TABLE IF NOT EXISTS "WyvoEventQueueRun" ("queue" text PRIMARY KEY, "result" text))";
constexpr const char* kBeginSql = R"(INSERT INTO "WyvoEventQueueRun" ("queue") VALUES ($1) ON CONFLICT DO NOTHING)";
constexpr const char* kPushSql = R"(INSERT INTO "WyvoEventQueue" ("queue", "payload") VALUES ($1, $2))";
constexpr const char* kTakeSql =
    R"(DELETE FROM "WyvoEventQueue" WHERE ("queue", "seq") = (SELECT "queue", "seq" FROM "WyvoEventQueue" )"
    R"(WHERE "queue" = $1 ORDER BY "seq" LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING "payload")";
constexpr const char* kFinishSql =
    R"(UPDATE "WyvoEventQueueRun" SET "result" = $2 WHERE "queue" = $1 AND "result" IS NULL)";
constexpr const char* kDropSql = R"(DELETE FROM "WyvoEventQueue" WHERE "queue" = $1)";
constexpr const char* kResultSql = R"(SELECT "result" FROM "WyvoEventQueueRun" WHERE "queue" = $1)";


// Runs statements on one connection, as one transaction when there are
// several.
core::Result<std::vector<pg::ResultPtr>> RunOn(pg::ConnectionPool& pool,
                                               const std::vector<pg::Connection::Statement>& statements) {
  auto lease = pool.Acquire(false);
  if (!lease) return core::Fail(std::move(lease.error()));
  std::vector<pg::Connection::Statement> batch;
  if (statements.size() > 1) batch.push_back({nullptr, "BEGIN", {}});
  batch.insert(batch.end(), statements.begin(), statements.end());
  if (statements.size() > 1) batch.push_back({nullptr, "COMMIT", {}});
  auto results = (*lease)->RunBatch(batch);
  if (!results) {
    if (statements.size() > 1) (void)(*lease)->Run("ROLLBACK");
    return core::Fail(core::Error::Wrap("[EventQueue] ", std::move(results.error().error)));
  }
  if (statements.size() > 1) {
    results->erase(results->begin());
    results->pop_back();
  }
  return std::move(*results);
}

}  // namespace

PostgresEventQueue::PostgresEventQueue(std::unique_ptr<pg::ConnectionPool> pool) : pool_(std::move(pool)) {}
PostgresEventQueue::~PostgresEventQueue() = default;

core::Result<std::unique_ptr<PostgresEventQueue>> PostgresEventQueue::Open(std::string conninfo,
                                                                           size_t max_connections) {
  auto pool = std::make_unique<pg::ConnectionPool>(std::move(conninfo), max_connections, 10);
  if (auto lease = pool->Acquire(false); !lease) return core::Fail(std::move(lease.error()));
  return std::unique_ptr<PostgresEventQueue>(new PostgresEventQueue(std::move(pool)));
}

core::Result<void> PostgresEventQueue::EnsureSchema() {
  auto created = RunOn(*pool_, {{nullptr, kSchemaLockSql, {}}, {nullptr, kQueueSql, {}}, {nullptr, kRunSql, {}}});
  if (!created) return core::Fail(std::move(created.error()));
  return {};
}

core::Result<bool> PostgresEventQueue::Begin(std::string_view queue) {
  auto begun = RunOn(*pool_, {{"wyvo_queue_begin", kBeginSql, {queue}}});
  if (!begun) return core::Fail(std::move(begun.error()));
  return pg::AffectedRows((*begun)[0]) == 1;
}

core::Result<void> PostgresEventQueue::Push(std::string_view queue, const std::vector<std::string>& payloads) {
  if (payloads.empty()) return {};
  std::vector<pg::Connection::Statement> inserts;
  for (const std::string& payload : payloads) inserts.push_back({"wyvo_queue_push", kPushSql, {queue, payload}});
  auto pushed = RunOn(*pool_, inserts);
  if (!pushed) return core::Fail(std::move(pushed.error()));
  return {};
}

core::Result<std::optional<std::string>> PostgresEventQueue::Take(std::string_view queue) {
  auto taken = RunOn(*pool_, {{"wyvo_queue_take", kTakeSql, {queue}}});
  if (!taken) return core::Fail(std::move(taken.error()));
  return pg::FirstValue((*taken)[0]);
}

core::Result<void> PostgresEventQueue::Finish(std::string_view queue, std::string_view result) {
  auto finished = RunOn(*pool_, {{"wyvo_queue_finish", kFinishSql, {queue, result}}, {"wyvo_queue_drop", kDropSql, {queue}}});
  if (!finished) return core::Fail(std::move(finished.error()));
  return {};
}

core::Result<std::optional<std::string>> PostgresEventQueue::Result(std::string_view queue) {
  auto read = RunOn(*pool_, {{"wyvo_queue_result", kResultSql, {queue}}});
  if (!read) return core::Fail(std::move(read.error()));
  return pg::FirstValue((*read)[0]);
}

}  // namespace wyvo::store
