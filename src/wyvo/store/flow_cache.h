// The flow cache: where an execution keeps what must outlive one event. A
// FlowCache is a cheap, short-lived handle over one execution's entries,
// opened by GiveMeACache for the execution's cache key and a backend:
//   - "memory": the execution's memory cache pinned on this thread
//     (PinnedMemoryCache), else the one in the process-wide pool. Values
//     are kept as given; Get returns the very object Set stored.
//   - "gridStore": rows of the table "FsmPersistence" through the
//     process-wide RowClient. A text is stored verbatim, any other value as
//     its JSON text, and Get returns the stored text.
// An entry is addressed by its kind (names.h) and a sub key.
//
// Thread safety: a handle may be used from any thread. Its own lock orders
// the operations made through it; different handles of one execution do not
// exclude each other (the memory cache and the row client are safe for
// concurrent use by themselves). Set is last-writer-wins; Update is the
// indivisible read-change-write of one entry.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <wyvo/core/error.h>
#include <wyvo/core/value.h>
#include <wyvo/store/memory_cache.h>
#include <wyvo/store/names.h>
#include <wyvo/store/row_client.h>
#include <wyvo/store/update.h>

namespace wyvo::store {

class FlowCache {
 public:
  FlowCache(const FlowCache&) = delete;
  FlowCache& operator=(const FlowCache&) = delete;

  [[nodiscard]] core::Result<void> Set(std::string_view k, const core::Value& x, std::string_view bizCompKey);
  [[nodiscard]] core::Result<core::Value> Get(std::string_view k, std::string_view bizCompKey);
  // Runs `fn` on the entry's current value (as Get would return it) under the
  // entry's lock and stores what it decides (as Set would store it). An
  // abort comes back as the function's own error.
  [[nodiscard]] UpdateResult<core::Value> Update(std::string_view k, std::string_view bizCompKey,
                                                 const UpdateFn<core::Value>& fn);

  [[nodiscard]] const CacheBackend& backend() const { return backend_; }
  [[nodiscard]] const std::shared_ptr<MemoryCache>& memoryCache() const { return memoryCache_; }
  [[nodiscard]] const std::shared_ptr<RowClient>& gridStoreCache() const { return gridStoreCache_; }
  [[nodiscard]] const std::string& accountID() const { return accountID_; }
  [[nodiscard]] const std::string& flowName() const { return flowName_; }
  [[nodiscard]] const std::string& flowID() const { return flowID_; }
  [[nodiscard]] const std::string& execName() const { return execName_; }
  [[nodiscard]] const std::string& execID() const { return execID_; }
  [[nodiscard]] const std::string& fixKey() const { return fixKey_; }

 private:
  friend FlowCache GiveMeACache(std::string_view key, std::string_view backend);
  FlowCache(CacheBackend backend, std::shared_ptr<MemoryCache> memory, std::shared_ptr<RowClient> client,
            std::string_view key);

  UpdateResult<core::Value> UpdateRow(std::string_view k, std::string_view bizCompKey, const UpdateFn<core::Value>& fn);

  mutable std::shared_mutex rwLock_;
  CacheBackend backend_;
  std::shared_ptr<MemoryCache> memoryCache_;
  std::shared_ptr<RowClient> gridStoreCache_;
  std::string accountID_, flowName_, flowID_, execName_, execID_;
  std::string fixKey_;
};

// Opens a handle for the execution whose cache key is `key`. Any backend
// name other than "memory" and "gridStore" gets a handle over the
// execution's memory cache, if it has one (none is created), that keeps the
// given name, so that its operations refuse.
[[nodiscard]] FlowCache GiveMeACache(std::string_view key, std::string_view backend);

// A put of one row; the table and "the row's existence is ignored" are fixed
// by the row client.
struct PutRowRequest {
  RowKey key;
  std::string payload;
};

// The row a Set writes: the value itself when it is a text, else its JSON.
[[nodiscard]] core::Result<PutRowRequest> marshalAndBuildRequest(const FlowCache& handle, std::string_view k,
                                                                 const core::Value& x, std::string_view bizCompKey);
// The value of a row read: its payload, or the payload error when the row
// does not exist.
[[nodiscard]] core::Result<core::Value> judgeRespAndReturn(const std::optional<std::string>& payload);

// Deletes every table row of one execution through the process-wide client.
// Nothing in the library calls it: rows outlive their execution unless a
// host purges them.
[[nodiscard]] core::Result<int64_t> PurgeExecutionRows(std::string_view cache_key);

}  // namespace wyvo::store
