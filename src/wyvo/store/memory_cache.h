// The in-process backend: one memory cache per execution, kept in a
// process-wide pool under the execution's cache key. A memory cache keeps the
// values it is given as they are (never copied or serialised), so a Get
// hands back the very object a Set stored. Entries never expire; a cache
// lives until its execution is released from the pool.
//
// Thread safety: every operation of MemoryCache and FlowCachePool may be
// called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <wyvo/core/value.h>
#include <wyvo/store/locked_entries.h>

namespace wyvo::store {

using MemoryCache = LockedEntries<core::Value>;

// Cache key -> memory cache, in independently locked shards so that
// executions rarely contend for one lock.
class FlowCachePool {
 public:
  static constexpr size_t kShards = 32;

  // The cache under `key`, created when there is none. Lookup and creation
  // are one step: callers with the same key always share one cache.
  [[nodiscard]] std::shared_ptr<MemoryCache> GetOrCreate(std::string_view key);
  // GetOrCreate, unless `refuse` (asked under the shard's lock) answers true:
  // then nullptr and nothing is created. A Release of the key waits for the
  // answer, so a condition that is set before every Release of the key
  // cannot turn true between the question and the creation.
  [[nodiscard]] std::shared_ptr<MemoryCache> GetOrCreateUnless(std::string_view key,
                                                               const std::function<bool()>& refuse);
  // Removes the cache under `key`; handles still open keep it alive until
  // they close. Returns whether there was one.
  bool Release(std::string_view key);
  // The cache under `key`, or nullptr when there is none.
  [[nodiscard]] std::shared_ptr<MemoryCache> Find(std::string_view key) const;
  [[nodiscard]] bool Contains(std::string_view key) const;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  struct Shard {
    mutable std::mutex mutex;
    std::unordered_map<std::string, std::shared_ptr<MemoryCache>, Hash, std::equal_to<>> caches;
  };
  [[nodiscard]] Shard& ShardOf(std::string_view key) const;

  mutable std::array<Shard, kShards> shards_;
};

// The process-wide pool.
[[nodiscard]] FlowCachePool& FlowCachePoolInstance();

// Drops an execution's memory cache: what the execution entry calls when an
// execution ends or fails.
bool ReleaseMemoryCache(std::string_view cache_key);

// Ties the memory cache of the execution under `key` to this thread while
// the pin lives: GiveMeACache on this thread hands out `cache` for that key
// instead of looking the key up in the pool. One event's handlers then work
// on one store even if the execution ends (and its cache leaves the pool)
// meanwhile, and their writes never create a cache anew. Pins nest.
class PinnedMemoryCache {
 public:
  PinnedMemoryCache(std::string key, std::shared_ptr<MemoryCache> cache);
  ~PinnedMemoryCache();
  PinnedMemoryCache(const PinnedMemoryCache&) = delete;
  PinnedMemoryCache& operator=(const PinnedMemoryCache&) = delete;

 private:
  std::string key_;
  std::shared_ptr<MemoryCache> cache_;
  const PinnedMemoryCache* outer_;
  friend std::shared_ptr<MemoryCache> PinnedCacheFor(std::string_view key);
};
// The cache pinned on this thread for `key`, or nullptr.
[[nodiscard]] std::shared_ptr<MemoryCache> PinnedCacheFor(std::string_view key);

// Executions (cache key and root run) that ended lately, so that a late copy
// of an ended execution's first event does not start it again once its
// cache is gone. Bounded: the oldest is forgotten when a new one would
// exceed `kCapacity`.
class EndedExecutions {
 public:
  static constexpr size_t kCapacity = 65536;
  void Add(std::string_view key);
  [[nodiscard]] bool Contains(std::string_view key) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> index_;
  std::deque<std::string> order_;
};

// Remembers that the run `root_run` of the execution under `cache_key`
// ended, and asks whether it did. A host may start an execution anew under
// the same key with a root run identity of its own.
void NoteEnded(std::string_view cache_key, std::string_view root_run);
[[nodiscard]] bool EndedLately(std::string_view cache_key, std::string_view root_run);

}  // namespace wyvo::store
