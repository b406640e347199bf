#include <wyvo/store/postgres_connection.h>

#include <dlfcn.h>
#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include <wyvo/store/secret_scrub.h>

namespace wyvo::store::pg {
namespace {

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(text);
}

// SQLSTATE class 08 (connection exception) and the shutdown codes 57P01..03
// mean the server went away, not that the statement was wrong.
bool IsConnectionState(std::string_view state) {
  return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

// The libpq functions this module calls, looked up once in the loaded
// library. Their types come from libpq's header, so a changed signature
// fails to compile rather than to run.
#define WYVO_LIBPQ_FUNCTIONS(X)                                                                              \
  X(PQclear) X(PQcmdTuples) X(PQconnectdbParams) X(PQenterPipelineMode) X(PQerrorMessage) X(PQexec)          \
  X(PQexecPrepared) X(PQexitPipelineMode) X(PQfinish) X(PQflush) X(PQgetResult) X(PQgetisnull)              \
  X(PQgetlength) X(PQgetvalue) X(PQntuples) X(PQpipelineStatus) X(PQpipelineSync) X(PQprepare)              \
  X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus) X(PQsendPrepare) X(PQsendQueryParams)    \
  X(PQsendQueryPrepared) X(PQstatus) X(PQtransactionStatus)

struct LibPq {
#define WYVO_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
  WYVO_LIBPQ_FUNCTIONS(WYVO_LIBPQ_MEMBER)
#undef WYVO_LIBPQ_MEMBER
};

// The soname every libpq since PostgreSQL 8.0 carries.
constexpr const char* kLibPqName = "libpq.so.5";

std::expected<LibPq, std::string> OpenLibPq() {
  void* handle = dlopen(kLibPqName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::unexpected(std::string(dlerror()));
  LibPq api;
  std::string missing;
#define WYVO_LIBPQ_LOOKUP(name)                                                 \
  api.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));         \
  if (api.name == nullptr && missing.empty()) missing = #name;
  WYVO_LIBPQ_FUNCTIONS(WYVO_LIBPQ_LOOKUP)
#undef WYVO_LIBPQ_LOOKUP
  // The handle stays open for the life of the process, like a linked library.
  if (!missing.empty()) return std::unexpected(std::string(kLibPqName) + " has no " + missing);
  return api;
}

const std::expected<LibPq, std::string>& LoadedLibPq() {
  static const std::expected<LibPq, std::string> loaded = OpenLibPq();
  return loaded;
}

// Only called on connections and results, which exist only once the
// library loaded.
const LibPq& pq() { return *LoadedLibPq(); }

}  // namespace

bool HasRows(const ResultPtr& result) { return pq().PQntuples(result.get()) > 0; }

std::optional<std::string> FirstValue(const ResultPtr& result) {
  if (!HasRows(result) || pq().PQgetisnull(result.get(), 0, 0)) return std::nullopt;
  return std::string(pq().PQgetvalue(result.get(), 0, 0), static_cast<size_t>(pq().PQgetlength(result.get(), 0, 0)));
}

int64_t AffectedRows(const ResultPtr& result) {
  const std::string_view text = pq().PQcmdTuples(result.get());
  int64_t rows = 0;
  std::from_chars(text.data(), text.data() + text.size(), rows);
  return rows;
}

void ResultDeleter::operator()(pg_result* result) const { pq().PQclear(result); }

Connection::~Connection() { pq().PQfinish(conn_); }

bool Connection::Reusable() const {
  return !broken_ && pq().PQstatus(conn_) == CONNECTION_OK && pq().PQtransactionStatus(conn_) == PQTRANS_IDLE &&
         pq().PQpipelineStatus(conn_) == PQ_PIPELINE_OFF;
}

StatementResult<ResultPtr> Connection::Check(ResultPtr result, const char* what) {
  const ExecStatusType status = result ? pq().PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const char* state = result ? pq().PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  const char* message = result ? pq().PQresultErrorMessage(result.get()) : pq().PQerrorMessage(conn_);
  const bool lost = pq().PQstatus(conn_) == CONNECTION_BAD || (state != nullptr && IsConnectionState(state));
  return std::unexpected(StatementError{
      core::Error("[postgres] " + std::string(what) + ": " + ScrubSecrets(Trimmed(message ? message : ""))), lost});
}

StatementError Connection::Broken() const {
  return StatementError{core::Error("[postgres] batch: the connection broke after its last batch"), true};
}

StatementResult<ResultPtr> Connection::Run(const char* sql) {
  if (broken_) return std::unexpected(Broken());
  return Check(ResultPtr(pq().PQexec(conn_, sql)), sql);
}

bool Connection::IsPrepared(std::string_view name) const {
  return std::find(prepared_.begin(), prepared_.end(), name) != prepared_.end();
}

namespace {

// Binary parameters are the raw bytes of each text: no terminator needed,
// and nothing is ever spliced into the statement.
struct BinaryParams {
  explicit BinaryParams(const std::vector<std::string_view>& params) : formats(params.size(), 1) {
    for (std::string_view p : params) {
      values.push_back(p.data());
      lengths.push_back(static_cast<int>(p.size()));
    }
  }
  int count() const { return static_cast<int>(values.size()); }
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};

}  // namespace

StatementResult<ResultPtr> Connection::RunPrepared(const char* name, const char* sql,
                                                   const std::vector<std::string_view>& params) {
  if (broken_) return std::unexpected(Broken());
  if (!IsPrepared(name)) {
    auto prepared = Check(ResultPtr(pq().PQprepare(conn_, name, sql, static_cast<int>(params.size()), nullptr)), name);
    if (!prepared) return prepared;
    prepared_.emplace_back(name);
  }
  const BinaryParams p(params);
  return Check(
      ResultPtr(pq().PQexecPrepared(conn_, name, p.count(), p.values.data(), p.lengths.data(), p.formats.data(), 0)),
      name);
}

bool Connection::SendBatch(const std::vector<Statement>& batch, std::vector<const char*>& preparing,
                           std::vector<bool>& is_preparation) {
  for (const Statement& st : batch) {
    if (st.name == nullptr) {
      if (pq().PQsendQueryParams(conn_, st.sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) return false;
      is_preparation.push_back(false);
      continue;
    }
    const bool queued = std::find_if(preparing.begin(), preparing.end(),
                                     [&](const char* n) { return std::string_view(n) == st.name; }) != preparing.end();
    if (!IsPrepared(st.name) && !queued) {
      if (pq().PQsendPrepare(conn_, st.name, st.sql, static_cast<int>(st.params.size()), nullptr) != 1) return false;
      preparing.push_back(st.name);
      is_preparation.push_back(true);
    }
    const BinaryParams p(st.params);
    if (pq().PQsendQueryPrepared(conn_, st.name, p.count(), p.values.data(), p.lengths.data(), p.formats.data(), 0) != 1) {
      return false;
    }
    is_preparation.push_back(false);
  }
  return pq().PQpipelineSync(conn_) == 1 && pq().PQflush(conn_) == 0;
}

// Reads one result per command sent (each followed by a null), then the
// sync point. Preparations come before the statements that use them.
StatementResult<std::vector<ResultPtr>> Connection::ReadBatch(const std::vector<const char*>& preparing,
                                                              const std::vector<bool>& is_preparation) {
  std::vector<ResultPtr> results;
  std::optional<StatementError> first_error;
  for (const bool preparation : is_preparation) {
    ResultPtr result(pq().PQgetResult(conn_));
    if (!result) {
      // An answer that never came: whatever was sent may or may not have run.
      broken_ = true;
      StatementError missing = Check(nullptr, "batch").error();
      missing.connection_lost = true;
      return std::unexpected(std::move(missing));
    }
    while (PGresult* extra = pq().PQgetResult(conn_)) pq().PQclear(extra);
    if (pq().PQresultStatus(result.get()) == PGRES_PIPELINE_ABORTED) continue;
    auto checked = Check(std::move(result), "batch");
    if (!checked) {
      if (!first_error) first_error = checked.error();
      continue;
    }
    if (!preparation) results.push_back(std::move(*checked));
  }
  ResultPtr sync(pq().PQgetResult(conn_));
  const bool synced = sync && pq().PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC && pq().PQexitPipelineMode(conn_) == 1;
  if (first_error) {
    first_error->connection_lost = first_error->connection_lost || pq().PQstatus(conn_) == CONNECTION_BAD;
    return std::unexpected(std::move(*first_error));
  }
  // Every statement answered: their work is done (a COMMIT among them
  // committed), even when the server goes away before the sync point. The
  // connection is then left in pipeline mode or broken, and the pool closes
  // it instead of lending it again; the statements after this batch fail
  // as on a lost connection.
  if (!synced) broken_ = true;
  for (const char* name : preparing) prepared_.emplace_back(name);
  return results;
}

StatementResult<std::vector<ResultPtr>> Connection::RunBatch(const std::vector<Statement>& batch) {
  if (broken_) return std::unexpected(Broken());
  if (pq().PQenterPipelineMode(conn_) != 1) {
    return std::unexpected(Check(nullptr, "batch").error());
  }
  std::vector<const char*> preparing;
  std::vector<bool> is_preparation;
  if (!SendBatch(batch, preparing, is_preparation)) {
    auto failed = Check(nullptr, "batch");
    (void)pq().PQexitPipelineMode(conn_);
    return std::unexpected(failed.error());
  }
  return ReadBatch(preparing, is_preparation);
}

Lease::~Lease() {
  if (conn_) pool_->Return(std::move(conn_));
}

ConnectionPool::ConnectionPool(std::string conninfo, size_t max_connections, int connect_timeout_seconds)
    : conninfo_(std::move(conninfo)),
      max_connections_(std::max<size_t>(1, max_connections)),
      connect_timeout_(std::to_string(connect_timeout_seconds)) {}

ConnectionPool::~ConnectionPool() = default;

core::Result<std::unique_ptr<Connection>> ConnectionPool::Open() const {
  // Earlier keywords are defaults the connection string may override;
  // client_encoding comes last so payload bytes pass unconverted.
  const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", "client_encoding", nullptr};
  const char* values[] = {connect_timeout_.c_str(), "wyvo", conninfo_.c_str(), "UTF8", nullptr};
  const auto& loaded = LoadedLibPq();
  if (!loaded) {
    return core::Fail("[postgres] connect: the PostgreSQL client library cannot be loaded: " + loaded.error());
  }
  auto conn = std::make_unique<Connection>(pq().PQconnectdbParams(keywords, values, 1));
  if (!conn->Reusable()) {
    return core::Fail("[postgres] connect: " + ScrubSecrets(Trimmed(pq().PQerrorMessage(conn->conn_))));
  }
  return conn;
}

core::Result<Lease> ConnectionPool::Acquire(bool fresh) {
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [&] { return !idle_.empty() || open_ < max_connections_; });
  if (!idle_.empty() && !fresh) {
    std::unique_ptr<Connection> conn = std::move(idle_.back());
    idle_.pop_back();
    return Lease(this, std::move(conn));
  }
  if (open_ >= max_connections_) {
    idle_.pop_back();  // make room for the fresh one
    --open_;
  }
  ++open_;
  lock.unlock();
  auto conn = Open();
  if (!conn) {
    std::lock_guard relock(mutex_);
    --open_;
    returned_.notify_one();
    return core::Fail(conn.error());
  }
  return Lease(this, std::move(*conn));
}

void ConnectionPool::Return(std::unique_ptr<Connection> conn) {
  const bool reusable = conn->Reusable();
  if (!reusable) conn.reset();  // close outside the lock
  std::lock_guard lock(mutex_);
  if (reusable) {
    idle_.push_back(std::move(conn));
  } else {
    --open_;
  }
  returned_.notify_one();
}

void ConnectionPool::DropIdle() {
  std::vector<std::unique_ptr<Connection>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(idle_);
    open_ -= dropped.size();
    returned_.notify_all();
  }
}

}  // namespace wyvo::store::pg
