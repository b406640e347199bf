// A small pool of libpq connections for one database, used by
// PostgresRowClient. A connection is lent to one thread at a time; one that
// broke, or was left inside a transaction, is closed instead of returned.
//
// libpq itself is loaded when the first connection opens, not when the
// program starts: a process that never talks to PostgreSQL neither needs
// libpq installed nor pays for loading it and the twenty-odd libraries it
// brings (about three times a small program's whole start-up).
//
// Thread safety: Acquire and the leases' release may run on any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wyvo/core/error.h>

struct pg_conn;
struct pg_result;

namespace wyvo::store::pg {

// An owned query result.
struct ResultDeleter {
  void operator()(pg_result* result) const;
};
using ResultPtr = std::unique_ptr<pg_result, ResultDeleter>;

// Reading results.
[[nodiscard]] bool HasRows(const ResultPtr& result);
// The first column of the first row; nothing when there is no row or the
// value is null.
[[nodiscard]] std::optional<std::string> FirstValue(const ResultPtr& result);
// How many rows an INSERT, UPDATE or DELETE touched.
[[nodiscard]] int64_t AffectedRows(const ResultPtr& result);

// Why a statement failed. A lost connection is the failure worth retrying on
// a fresh connection.
struct StatementError {
  core::Error error;
  bool connection_lost = false;
};

template <typename T>
using StatementResult = std::expected<T, StatementError>;

// One open connection and the statements prepared on it so far.
class Connection {
 public:
  explicit Connection(pg_conn* conn) : conn_(conn) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a statement without parameters (BEGIN, COMMIT, DDL).
  [[nodiscard]] StatementResult<ResultPtr> Run(const char* sql);
  // Runs a parameterised statement, prepared on this connection under `name`
  // on first use. Parameters travel apart from the SQL text.
  [[nodiscard]] StatementResult<ResultPtr> RunPrepared(const char* name, const char* sql,
                                                       const std::vector<std::string_view>& params);
  // One statement of a batch: prepared under `name` when it has one (and
  // then parameterised), else plain SQL without parameters.
  struct Statement {
    const char* name;
    const char* sql;
    std::vector<std::string_view> params;
  };
  // Sends the statements together and waits once for all their results
  // (one round trip). The first failure is returned; the server skips the
  // statements after it.
  [[nodiscard]] StatementResult<std::vector<ResultPtr>> RunBatch(const std::vector<Statement>& batch);

  // Whether the connection can be lent again: open and outside a
  // transaction.
  [[nodiscard]] bool Reusable() const;

 private:
  friend class ConnectionPool;
  StatementResult<ResultPtr> Check(ResultPtr result, const char* what);
  [[nodiscard]] bool IsPrepared(std::string_view name) const;
  [[nodiscard]] StatementError Broken() const;
  // Queues the batch; `is_preparation` gets one entry per command sent.
  bool SendBatch(const std::vector<Statement>& batch, std::vector<const char*>& preparing,
                 std::vector<bool>& is_preparation);
  StatementResult<std::vector<ResultPtr>> ReadBatch(const std::vector<const char*>& preparing,
                                                    const std::vector<bool>& is_preparation);
  pg_conn* conn_;
  std::vector<std::string> prepared_;
  bool broken_ = false;  // a batch ended without its sync point
};

class ConnectionPool;

// A connection on loan; going out of scope hands it back to the pool.
class Lease {
 public:
  Lease(ConnectionPool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  [[nodiscard]] Connection& operator*() const { return *conn_; }
  [[nodiscard]] Connection* operator->() const { return conn_.get(); }

 private:
  ConnectionPool* pool_;
  std::unique_ptr<Connection> conn_;
};

class ConnectionPool {
 public:
  // `conninfo`: a libpq connection string or URI; empty means the PG*
  // environment variables. It is kept only to open connections.
  ConnectionPool(std::string conninfo, size_t max_connections, int connect_timeout_seconds);
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  // An idle connection, or a new one while fewer than the maximum are open;
  // otherwise waits for one to come back. With `fresh`, always a new
  // connection: after a lost connection the idle ones are likely dead too.
  [[nodiscard]] core::Result<Lease> Acquire(bool fresh);
  // Closes the idle connections (the server went away).
  void DropIdle();

 private:
  friend class Lease;
  void Return(std::unique_ptr<Connection> conn);
  core::Result<std::unique_ptr<Connection>> Open() const;

  const std::string conninfo_;
  const size_t max_connections_;
  const std::string connect_timeout_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  size_t open_ = 0;  // lent + idle + being opened
};

}  // namespace wyvo::store::pg
