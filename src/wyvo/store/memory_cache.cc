#include <wyvo/store/memory_cache.h>

namespace wyvo::store {

FlowCachePool::Shard& FlowCachePool::ShardOf(std::string_view key) const {
  return shards_[std::hash<std::string_view>()(key) % kShards];
}

std::shared_ptr<MemoryCache> FlowCachePool::GetOrCreate(std::string_view key) {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.mutex);
  auto [it, inserted] = shard.caches.try_emplace(std::string(key), nullptr);
  if (inserted) it->second = std::make_shared<MemoryCache>();
  return it->second;
}

std::shared_ptr<MemoryCache> FlowCachePool::GetOrCreateUnless(std::string_view key,
                                                              const std::function<bool()>& refuse) {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.mutex);
  if (auto it = shard.caches.find(key); it != shard.caches.end()) return it->second;
  if (refuse()) return nullptr;
  auto [it, inserted] = shard.caches.try_emplace(std::string(key), std::make_shared<MemoryCache>());
  return it->second;
}

bool FlowCachePool::Release(std::string_view key) {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.caches.find(key);
  if (it == shard.caches.end()) return false;
  shard.caches.erase(it);
  return true;
}

std::shared_ptr<MemoryCache> FlowCachePool::Find(std::string_view key) const {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.mutex);
  auto it = shard.caches.find(key);
  return it == shard.caches.end() ? nullptr : it->second;
}

bool FlowCachePool::Contains(std::string_view key) const {
  Shard& shard = ShardOf(key);
  std::lock_guard lock(shard.mutex);
  return shard.caches.find(key) != shard.caches.end();
}

FlowCachePool& FlowCachePoolInstance() {
  static FlowCachePool pool;
  return pool;
}

bool ReleaseMemoryCache(std::string_view cache_key) { return FlowCachePoolInstance().Release(cache_key); }

namespace {
thread_local const PinnedMemoryCache* t_pinned = nullptr;
}  // namespace

PinnedMemoryCache::PinnedMemoryCache(std::string key, std::shared_ptr<MemoryCache> cache)
    : key_(std::move(key)), cache_(std::move(cache)), outer_(t_pinned) {
  t_pinned = this;
}

PinnedMemoryCache::~PinnedMemoryCache() { t_pinned = outer_; }

std::shared_ptr<MemoryCache> PinnedCacheFor(std::string_view key) {
  for (const PinnedMemoryCache* pin = t_pinned; pin != nullptr; pin = pin->outer_) {
    if (pin->key_ == key) return pin->cache_;
  }
  return nullptr;
}

void EndedExecutions::Add(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (index_.contains(std::string(key))) return;
  if (order_.size() == kCapacity) {
    index_.erase(order_.front());
    order_.pop_front();
  }
  order_.emplace_back(key);
  index_.insert(order_.back());
}

bool EndedExecutions::Contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return index_.contains(std::string(key));
}

namespace {
EndedExecutions& Ended() {
  static EndedExecutions ended;
  return ended;
}

std::string EndedKey(std::string_view cache_key, std::string_view root_run) {
  std::string key(cache_key);
  key += '\n';
  key += root_run;
  return key;
}

}  // namespace

void NoteEnded(std::string_view cache_key, std::string_view root_run) { Ended().Add(EndedKey(cache_key, root_run)); }

bool EndedLately(std::string_view cache_key, std::string_view root_run) {
  return Ended().Contains(EndedKey(cache_key, root_run));
}

}  // namespace wyvo::store
