#include <wyvo/store/flow_cache.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include <wyvo/core/json.h>
#include <wyvo/core/logger.h>

namespace wyvo::store {
namespace {

core::LogFields Fields(std::string_view method) {
  return {{"class", core::Value("FlowCache")}, {"method", core::Value(method)}};
}

core::LogFields FieldsWithError(std::string_view method, const core::Error& error) {
  core::LogFields fields = Fields(method);
  fields.push_back({"error", core::Value(error.message())});
  return fields;
}

std::atomic<std::shared_ptr<RowClient>>& ClientSlot() {
  static std::atomic<std::shared_ptr<RowClient>> slot;
  return slot;
}

std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  for (size_t at = key.find("@@"); at != std::string_view::npos; at = key.find("@@")) {
    parts.push_back(key.substr(0, at));
    key.remove_prefix(at + 2);
  }
  parts.push_back(key);
  return parts;
}

std::string MemoryKey(std::string_view k, std::string_view bizCompKey) {
  std::string key;
  key.reserve(k.size() + 2 + bizCompKey.size());
  key += k;
  key += "@@";
  key += bizCompKey;
  return key;
}

core::Result<std::string> Payload(const core::Value& x) {
  if (const std::string* text = x.AsString()) return *text;
  return core::ToJson(x);
}

core::Error LogAndFail(std::string_view method, std::string_view log, std::string message) {
  core::LogError(log, [&] { return Fields(method); });
  return core::Error(std::move(message));
}

}  // namespace

void SetGridStoreClient(std::shared_ptr<RowClient> client) { ClientSlot().store(std::move(client)); }
std::shared_ptr<RowClient> GridStoreClient() { return ClientSlot().load(); }

FlowCache::FlowCache(CacheBackend backend, std::shared_ptr<MemoryCache> memory, std::shared_ptr<RowClient> client,
                     std::string_view key)
    : backend_(std::move(backend)), memoryCache_(std::move(memory)), gridStoreCache_(std::move(client)) {
  if (backend_ != GridStoreBackend) return;
  const std::vector<std::string_view> parts = SplitKey(key);
  std::string* fields[] = {&accountID_, &flowName_, &flowID_, &execName_, &execID_};
  for (size_t i = 0; i < std::size(fields) && i < parts.size(); ++i) *fields[i] = std::string(parts[i]);
  fixKey_ = std::string(key);
}

FlowCache GiveMeACache(std::string_view key, std::string_view backend) {
  if (backend == GridStoreBackend) return FlowCache(CacheBackend(backend), nullptr, GridStoreClient(), key);
  if (backend == MemoryBackend) {
    std::shared_ptr<MemoryCache> cache = PinnedCacheFor(key);
    if (!cache) cache = FlowCachePoolInstance().GetOrCreate(key);
    return FlowCache(CacheBackend(backend), std::move(cache), nullptr, key);
  }
  core::LogInfo("[critical] GiveMeACache route to default. use memory to continue!",
                [] { return Fields("GiveMeACache"); });
  // Such a handle refuses every operation, so it never needs a cache of its
  // own; creating one would leave a pool entry per execution that the end of
  // an execution (which releases memory-backend caches only) never removes.
  return FlowCache(CacheBackend(backend), FlowCachePoolInstance().Find(key), nullptr, key);
}

core::Result<void> FlowCache::Set(std::string_view k, const core::Value& x, std::string_view bizCompKey) {
  std::unique_lock lock(rwLock_);
  if (backend_ == MemoryBackend) {
    if (!memoryCache_) return core::Fail(LogAndFail("Set", "memory cache nil", "[FlowCache] Set memory cache nil"));
    memoryCache_->Set(MemoryKey(k, bizCompKey), x);
    return {};
  }
  if (backend_ != GridStoreBackend) {
    return core::Fail(LogAndFail("Set", "illegal default branch", "[FlowCache] Set illegal default branch"));
  }
  if (!gridStoreCache_) return core::Fail(LogAndFail("Set", "yqv client nil", "[FlowCache] Set yqv client nil"));
  auto request = marshalAndBuildRequest(*this, k, x, bizCompKey);
  if (!request) return core::Fail(request.error());
  if (auto put = gridStoreCache_->PutRow(request->key, request->payload); !put) {
    core::LogError("PutRow error", [&] { return FieldsWithError("Set", put.error()); });
    return core::Fail(core::Error::Wrap("[FlowCache] Set yqv putrow failed with error: ", put.error()));
  }
  return {};
}

core::Result<core::Value> FlowCache::Get(std::string_view k, std::string_view bizCompKey) {
  std::shared_lock lock(rwLock_);
  if (backend_ == MemoryBackend) {
    if (!memoryCache_) return core::Fail(LogAndFail("Get", "memory cache nil", "[FlowCache] Get memory cache nil"));
    if (auto value = memoryCache_->Get(MemoryKey(k, bizCompKey))) return std::move(*value);
    core::LogInfo("memory cache miss,maybe need fulfil", [] { return Fields("Get"); });
    return core::Fail("[FlowCache] Get memory cache not exist");
  }
  if (backend_ != GridStoreBackend) {
    return core::Fail(LogAndFail("Get", "illegal default branch", "[FlowCache] Get illegal default branch"));
  }
  if (!gridStoreCache_) return core::Fail(LogAndFail("Get", "yqv client nil", "[FlowCache] Get yqv client nil"));
  auto row = gridStoreCache_->GetRow(RowKey{fixKey_, std::string(k), std::string(bizCompKey)});
  if (!row) {
    core::LogInfo("GetRow error", [&] { return FieldsWithError("Get", row.error()); });
    return core::Fail(core::Error::Wrap("[FlowCache] Get yqv cache get error ", row.error()));
  }
  return judgeRespAndReturn(*row);
}

UpdateResult<core::Value> FlowCache::Update(std::string_view k, std::string_view bizCompKey,
                                            const UpdateFn<core::Value>& fn) {
  std::unique_lock lock(rwLock_);
  if (backend_ == MemoryBackend) {
    if (!memoryCache_) {
      return core::Fail(LogAndFail("Update", "memory cache nil", "[FlowCache] Update memory cache nil"));
    }
    return memoryCache_->Update(MemoryKey(k, bizCompKey), fn);
  }
  if (backend_ != GridStoreBackend) {
    return core::Fail(LogAndFail("Update", "illegal default branch", "[FlowCache] Update illegal default branch"));
  }
  if (!gridStoreCache_) {
    return core::Fail(LogAndFail("Update", "yqv client nil", "[FlowCache] Update yqv client nil"));
  }
  return UpdateRow(k, bizCompKey, fn);
}

// The row holds texts: the function sees the stored text, and what it
// writes is stored as Set would store it.
UpdateResult<core::Value> FlowCache::UpdateRow(std::string_view k, std::string_view bizCompKey,
                                               const UpdateFn<core::Value>& fn) {
  std::optional<core::Error> aborted;
  auto on_text = [&](const std::string* old) -> UpdateDecision<std::string> {
    aborted.reset();
    std::optional<core::Value> old_value;
    if (old) old_value = core::Value(*old);
    UpdateDecision<core::Value> decision = fn(old_value ? &*old_value : nullptr);
    if (decision.IsAbort()) {
      aborted = decision.error();
      return UpdateDecision<std::string>::Abort(decision.error());
    }
    if (!decision.IsWrite()) return UpdateDecision<std::string>::Keep();
    auto payload = Payload(decision.value());
    if (!payload) {
      aborted = core::Error::Wrap("[FlowCache] Update yqv set input marshal error ", payload.error());
      return UpdateDecision<std::string>::Abort(*aborted);
    }
    return UpdateDecision<std::string>::Write(std::move(*payload));
  };
  auto updated = gridStoreCache_->UpdateRow(RowKey{fixKey_, std::string(k), std::string(bizCompKey)}, on_text);
  if (!updated) {
    if (aborted) return core::Fail(*aborted);
    core::LogError("UpdateRow error", [&] { return FieldsWithError("Update", updated.error()); });
    return core::Fail(core::Error::Wrap("[FlowCache] Update yqv updaterow failed with error: ", updated.error()));
  }
  if (!*updated) return std::optional<core::Value>();
  return std::optional<core::Value>(core::Value(std::move(**updated)));
}

core::Result<PutRowRequest> marshalAndBuildRequest(const FlowCache& handle, std::string_view k, const core::Value& x,
                                                   std::string_view bizCompKey) {
  auto payload = Payload(x);
  if (!payload) {
    core::LogError("MarshalString error", [&] { return FieldsWithError("Set", payload.error()); });
    return core::Fail(core::Error::Wrap("[FlowCache] Set yqv set input marshal error ", payload.error()));
  }
  return PutRowRequest{RowKey{handle.fixKey(), std::string(k), std::string(bizCompKey)}, std::move(*payload)};
}

core::Result<core::Value> judgeRespAndReturn(const std::optional<std::string>& payload) {
  if (payload) return core::Value(*payload);
  core::LogInfo("extract column error", [] { return Fields("Get"); });
  return core::Fail("[FlowCache] Get yqv cache payload error");
}

core::Result<int64_t> PurgeExecutionRows(std::string_view cache_key) {
  auto client = GridStoreClient();
  if (!client) return core::Fail("[FlowCache] Purge yqv client nil");
  return client->PurgeExecution(cache_key);
}

}  // namespace wyvo::store
