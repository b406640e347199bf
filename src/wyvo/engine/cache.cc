#include <wyvo/engine/cache.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <optional>

#include <wyvo/core/json.h>
#include <wyvo/core/logger.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/internal/cache_values.h>
#include <wyvo/model/base/task_factory.h>
#include <wyvo/store/flow_cache.h>

namespace wyvo::model {
namespace {

using evaluator::FlowContext;

core::LogFields Fields(std::string_view method) {
  return {{"class", core::Value("Cache")}, {"method", core::Value(method)}};
}

core::LogFields FieldsWithError(std::string_view method, const core::Error& error) {
  core::LogFields fields = Fields(method);
  fields.push_back({"error", core::Value(error.message())});
  return fields;
}

core::Error LogAndFail(std::string_view method, std::string_view log, std::string message) {
  core::LogError(log, [&] { return Fields(method); });
  return core::Error(std::move(message));
}

const core::Value* ExecutionValue(const FlowContext& ctx, std::string_view key) {
  return ctx.Execution.IsObject() ? ctx.Execution.GetObject().Find(key) : nullptr;
}

core::Result<std::string_view> NonEmptyText(const FlowContext& ctx, std::string_view key, bool task_name) {
  const core::Value* value = ExecutionValue(ctx, key);
  const std::string* text = nullptr;
  if (value != nullptr) text = task_name ? evaluator::AsTaskName(*value) : value->AsString();
  // A part holding the separator could make two executions' keys meet.
  if (text != nullptr && !text->empty() && text->find("@@") == std::string::npos) return std::string_view(*text);
  const std::string what = "提取上下文 Execution " + std::string(key) + " error";
  return core::Fail(LogAndFail("GetCacheKeyAndCacheBackend", what, "[Cache] GetCacheKeyAndCacheBackend " + what));
}

// The key and backend, or the operation's key message wrapping why not.
core::Result<CacheKeyAndBackend> KeyFor(const FlowContext& ctx, std::string_view op) {
  auto key = GetCacheKeyAndCacheBackend(ctx);
  if (key) return key;
  core::LogError("生成CacheKey失败", [&] { return FieldsWithError(op, key.error()); });
  return core::Fail(core::Error::Wrap("[Cache] " + std::string(op) + " 生成CacheKey失败 ", key.error()));
}

// How an operation reports a failure of the store: the log message and the
// error text, which either wraps the store's error ("%w") or stands alone
// (the store's error still rides along as its cause).
struct StoreFailure {
  std::string_view log;
  std::string_view message;
  bool wraps;
};

core::Error Report(std::string_view op, const StoreFailure& failure, const core::Error& cause) {
  core::LogError(failure.log, [&] { return FieldsWithError(op, cause); });
  if (failure.wraps) return core::Error::Wrap(std::string(failure.message), cause);
  return core::Error::WithCause(std::string(failure.message), cause);
}

core::Result<void> SetEntry(const FlowContext& ctx, std::string_view op, std::string_view kind,
                            std::string_view sub_key, const core::Value& value, const StoreFailure& failure) {
  auto key = KeyFor(ctx, op);
  if (!key) return core::Fail(key.error());
  if (auto set = store::GiveMeACache(key->key, key->backend).Set(kind, value, sub_key); !set) {
    return core::Fail(Report(op, failure, set.error()));
  }
  return {};
}

struct StoredEntry {
  core::Value value;
  store::CacheBackend backend;
};

core::Result<StoredEntry> GetEntry(const FlowContext& ctx, std::string_view op, std::string_view kind,
                                   std::string_view sub_key, const StoreFailure& failure) {
  auto key = KeyFor(ctx, op);
  if (!key) return core::Fail(key.error());
  auto value = store::GiveMeACache(key->key, key->backend).Get(kind, sub_key);
  if (!value) return core::Fail(Report(op, failure, value.error()));
  return StoredEntry{std::move(*value), key->backend};
}

bool IsMemory(std::string_view backend) { return backend == store::MemoryBackend; }
bool IsGridStore(std::string_view backend) { return backend == store::GridStoreBackend; }

core::Result<TypeInstancePair> DecodePrototype(const std::string& text) {
  constexpr std::string_view kMethod = "convertNameTypePrototypeMapping";
  auto unmarshal_error = [&](const core::Error& error) {
    core::LogError("rawTask unmarshal error", [&] { return FieldsWithError(kMethod, error); });
    return core::Error::Wrap("[Cache] convertNameTypePrototypeMapping rawTask unmarshal error ", error);
  };
  auto doc = core::ParseJson(text);
  if (!doc) return core::Fail(unmarshal_error(doc.error()));
  const core::JsonRef root = (*doc)->root();
  std::string type;
  if (root.IsObject()) {
    if (core::JsonRef t = root.Find("Type"); t.valid() && t.IsString()) type = std::string(t.GetString());
  }
  std::unique_ptr<Task> task = TypedTaskFactory().New(type);
  if (!task) {
    const std::string what = "extract task generator from factory error, type: " + type;
    return core::Fail(LogAndFail(kMethod, what, "[Cache] convertNameTypePrototypeMapping " + what));
  }
  const core::JsonRef raw_task = root.Find("Task");
  if (!raw_task.valid()) return core::Fail(unmarshal_error(core::Error("unexpected end of JSON input")));
  if (auto decoded = DecodeTask(raw_task, *task); !decoded) return core::Fail(unmarshal_error(decoded.error()));
  return TypeInstancePair{type, std::move(task)};
}

// What a status conversion says on each failure.
struct StatusConversion {
  std::string_view method;
  std::string_view memory_log, memory_error;
  std::string_view decode_log, decode_error;  // decode_error wraps the decoder's error
  std::string_view text_log, text_error;
};

constexpr StatusConversion kParallelConversion = {
    "convertParallelStatus",
    "ParallelStatus 强转错误", "[Cache] convertParallelStatus 强转错误",
    "yqv ParallelStatus 反序列化错误", "[Cache] convertParallelStatus yqv 序列化错误 ",
    "上下文 yqv 强转错误", "[Cache] convertParallelStatus 上下文 yqv 强转错误",
};
constexpr StatusConversion kMapReduceConversion = {
    "convertMapReduceStatus",
    "强转错误", "[Cache] convertMapReduceStatus 强转错误",
    "yqv 反序列化错误", "[Cache] convertMapReduceStatus yqv 反序列化错误 ",
    "上下文 yqv 强转错误", "[Cache] convertMapReduceStatus 上下文 yqv 强转错误",
};

template <typename Status, typename Decode>
core::Result<Status> ConvertStatus(const core::Value& value, std::string_view backend, const StatusConversion& c,
                                   Decode&& decode) {
  if (IsMemory(backend)) {
    if (const Status* status = AsCacheRecord<Status>(value)) return *status;
    return core::Fail(LogAndFail(c.method, c.memory_log, std::string(c.memory_error)));
  }
  if (!IsGridStore(backend)) return core::Fail("[Cache] " + std::string(c.method) + " illegal cache backend");
  const std::string* text = value.AsString();
  if (text == nullptr) return core::Fail(LogAndFail(c.method, c.text_log, std::string(c.text_error)));
  auto status = decode(*text);
  if (status) return status;
  core::LogError(c.decode_log, [&] { return FieldsWithError(c.method, status.error()); });
  return core::Fail(core::Error::Wrap(std::string(c.decode_error), status.error()));
}

// What an update says on each failure, and how its records are read.
template <typename Status>
struct StatusKind {
  std::string_view op;
  std::string_view kind;
  StoreFailure failure;
  core::Result<Status> (*convert)(const core::Value&, std::string_view);
  core::Value (*to_value)(Status);
};

// The memory backend's record itself, when the cache entry is its only
// holder: then no reader can see it change and it is changed in place
// instead of copied (records of large fan-outs are big). The caller holds
// the entry's lock.
template <typename Status>
Status* ExclusiveRecord(const core::Value* old, std::string_view backend) {
  if (old == nullptr || !IsMemory(backend) || !old->IsExtension()) return nullptr;
  const auto& held = old->GetExtension();
  if (held.use_count() != 1) return nullptr;
  // A reader that let go of the record did so with a release; this orders
  // its last reads before our writes (use_count itself reads relaxed).
  std::atomic_thread_fence(std::memory_order_acquire);
  const auto* record = dynamic_cast<const CacheRecordValue<Status>*>(held.get());
  return record ? const_cast<Status*>(&record->Record()) : nullptr;
}

template <typename Status>
core::Result<void> UpdateStatus(const FlowContext& ctx, std::string_view run_id, const StatusChange<Status>& change,
                                const StatusKind<Status>& kind) {
  auto key = KeyFor(ctx, kind.op);
  if (!key) return core::Fail(key.error());
  bool aborted = false;
  auto on_value = [&](const core::Value* old) {
    aborted = true;
    if (Status* in_place = ExclusiveRecord<Status>(old, key->backend)) {
      auto changed = change(*in_place, true);
      if (!changed) return store::UpdateDecision<core::Value>::Abort(changed.error());
      aborted = false;
      return store::UpdateDecision<core::Value>::Keep();
    }
    Status status;
    if (old != nullptr) {
      auto converted = kind.convert(*old, key->backend);
      if (!converted) return store::UpdateDecision<core::Value>::Abort(converted.error());
      status = std::move(*converted);
    }
    auto changed = change(status, old != nullptr);
    if (!changed) return store::UpdateDecision<core::Value>::Abort(changed.error());
    aborted = false;
    if (!*changed) return store::UpdateDecision<core::Value>::Keep();
    return store::UpdateDecision<core::Value>::Write(kind.to_value(std::move(status)));
  };
  auto updated = store::GiveMeACache(key->key, key->backend).Update(kind.kind, run_id, on_value);
  if (!updated) {
    if (aborted) return core::Fail(updated.error());
    return core::Fail(Report(kind.op, kind.failure, updated.error()));
  }
  return {};
}

}  // namespace

core::Result<std::string> BuildCacheKey(const FlowContext& ctx) {
  // Built on every event: the parts are looked at in place and copied once.
  struct Part {
    std::string_view key;
    bool task_name;
  };
  static constexpr Part kChecked[] = {{evaluator::CtxExecutionKey_FlowName, true},
                                      {evaluator::CtxExecutionKey_AccountID, false},
                                      {evaluator::CtxExecutionKey_ExecutionName, false},
                                      {evaluator::CtxExecutionKey_FlowID, false},
                                      {evaluator::CtxExecutionKey_ExecutionID, false}};
  std::string_view text[std::size(kChecked)];
  for (size_t i = 0; i < std::size(kChecked); ++i) {
    auto part = NonEmptyText(ctx, kChecked[i].key, kChecked[i].task_name);
    if (!part) return core::Fail(std::move(part.error()));
    text[i] = *part;
  }
  const auto& [flow_name, account, name, flow_id, id] = text;
  constexpr std::string_view kSeparator = "@@";
  std::string key;
  key.reserve(account.size() + flow_name.size() + flow_id.size() + name.size() + id.size() + 4 * kSeparator.size());
  for (std::string_view piece : {account, kSeparator, flow_name, kSeparator, flow_id, kSeparator, name, kSeparator, id}) {
    key += piece;
  }
  return key;
}

core::Result<CacheKeyAndBackend> GetCacheKeyAndCacheBackend(const FlowContext& ctx) {
  auto key = BuildCacheKey(ctx);
  if (!key) return core::Fail(key.error());
  store::CacheBackend backend(store::GridStoreBackend);
  if (const core::Value* held = ExecutionValue(ctx, evaluator::CtxExecutionKey_CacheBackend)) {
    if (const store::CacheBackend* named = store::AsCacheBackend(*held)) backend = *named;
  }
  return CacheKeyAndBackend{std::move(*key), std::move(backend)};
}

core::Result<void> SetNameTypePrototypeMapping(const FlowContext& ctx, const std::shared_ptr<Task>& task) {
  return SetEntry(ctx, "SetNameTypePrototypeMapping", store::NameTypePrototypeMapping, task->Name(),
                  TypeInstancePairValue(TypeInstancePair{task->Type(), task}),
                  {"Set NameTypePrototypeMapping 错误", "[Cache] SetNameTypePrototypeMapping ", true});
}

core::Result<TypeInstancePair> GetNameTypePrototypeMapping(const FlowContext& ctx, std::string_view name) {
  auto entry = GetEntry(ctx, "GetNameTypePrototypeMapping", store::NameTypePrototypeMapping, name,
                        {"提取 NameTypePrototypeMapping 错误",
                         "[Cache] GetNameTypePrototypeMapping 提取 NameTypePrototypeMapping 错误 ", true});
  if (!entry) return core::Fail(entry.error());
  return convertNameTypePrototypeMapping(entry->value, entry->backend);
}

core::Result<void> SetNameInputMapping(const FlowContext& ctx, const Task& task, const std::shared_ptr<io::IO>& input) {
  if (evaluator::FeatureOn(ctx, featuregate::DowngradeCacheNameInputMappingStore)) return {};
  return SetEntry(ctx, "SetNameInputMapping", store::NameInputMapping, task.RunID(), io::IOValue(input),
                  {"Set NameInputMapping 错误", "[Cache] SetNameInputMapping error ", true});
}

core::Result<std::shared_ptr<io::IO>> GetNameInputMapping(const FlowContext& ctx, std::string_view run_id) {
  if (evaluator::FeatureOn(ctx, featuregate::DowngradeCacheNameInputMappingStore)) return io::NewEmptyObjectIO();
  auto entry = GetEntry(ctx, "GetNameInputMapping", store::NameInputMapping, run_id,
                        {"提取错误", "[Cache] GetNameInputMapping 提取错误", false});
  if (!entry) return core::Fail(entry.error());
  return convertNameInputMapping(entry->value, entry->backend);
}

core::Result<bool> ReserveNameInputMapping(const FlowContext& ctx, std::string_view run_id,
                                           const std::shared_ptr<io::IO>& input) {
  if (evaluator::FeatureOn(ctx, featuregate::DowngradeCacheNameInputMappingStore)) return true;
  auto key = KeyFor(ctx, "ReserveNameInputMapping");
  if (!key) return core::Fail(key.error());
  bool taken = false;
  auto reserved = store::GiveMeACache(key->key, key->backend)
                      .Update(store::NameInputMapping, run_id, [&](const core::Value* old) {
                        taken = old != nullptr;
                        if (taken) return store::UpdateDecision<core::Value>::Keep();
                        return store::UpdateDecision<core::Value>::Write(io::IOValue(input));
                      });
  if (!reserved) {
    return core::Fail(core::Error::Wrap("[Cache] ReserveNameInputMapping error ", std::move(reserved.error())));
  }
  return !taken;
}

core::Result<bool> AdvanceRunProgress(const FlowContext& ctx, std::string_view run_id, int64_t stage) {
  auto key = KeyFor(ctx, "AdvanceRunProgress");
  if (!key) return core::Fail(key.error());
  bool moved = false;
  auto advanced = store::GiveMeACache(key->key, key->backend)
                      .Update(store::RunProgress, run_id, [&](const core::Value* old) {
                        // Both backends hold the stage as decimal text.
                        int64_t reached = -1;
                        if (old != nullptr) {
                          const std::string* text = old->AsString();
                          const bool read = text != nullptr &&
                                            std::from_chars(text->data(), text->data() + text->size(), reached).ec ==
                                                std::errc();
                          // An entry we cannot read stops the run rather than repeat it.
                          if (!read) reached = INT64_MAX;
                        }
                        moved = stage > reached;
                        if (!moved) return store::UpdateDecision<core::Value>::Keep();
                        return store::UpdateDecision<core::Value>::Write(core::Value(std::to_string(stage)));
                      });
  if (!advanced) {
    return core::Fail(core::Error::Wrap("[Cache] AdvanceRunProgress error ", std::move(advanced.error())));
  }
  return moved;
}

core::Result<void> SetReversedScopeMapping(const FlowContext& ctx, std::string_view leftName,
                                           std::string_view rightPrototypeName, std::string_view rightRuntimeName) {
  auto pair = std::make_shared<TaskNamePair>(TaskNamePair{std::string(rightRuntimeName), std::string(rightPrototypeName)});
  return SetEntry(ctx, "SetReversedScopeMapping", store::ReversedScopeMapping, leftName,
                  TaskNamePairValue(std::move(pair)),
                  {"Set ReversedScopeMapping 错误", "[Cache] SetReversedScopeMapping error ", true});
}

core::Result<std::shared_ptr<TaskNamePair>> GetReversedScopeMapping(const FlowContext& ctx, std::string_view leftName) {
  auto entry = GetEntry(ctx, "GetReversedScopeMapping", store::ReversedScopeMapping, leftName,
                        {"提取ReversedScopeMapping错误", "[Cache] GetReversedScopeMapping 提取ReversedScopeMapping错误",
                         false});
  if (!entry) return core::Fail(entry.error());
  return convertReversedScopeMapping(entry->value, entry->backend);
}

core::Result<void> SetParallelStatus(const FlowContext& ctx, std::string_view run_id, const ParallelStatus& status) {
  return SetEntry(ctx, "SetParallelStatus", store::ParallelStatus, run_id, ParallelStatusValue(status),
                  {"Set ParallelStatus 错误", "[Cache] SetParallelStatus error  ", true});
}

core::Result<ParallelStatus> GetParallelStatus(const FlowContext& ctx, std::string_view run_id) {
  auto entry = GetEntry(ctx, "GetParallelStatus", store::ParallelStatus, run_id,
                        {"提取错误", "[Cache] GetParallelStatus 提取错误", false});
  if (!entry) return core::Fail(entry.error());
  return convertParallelStatus(entry->value, entry->backend);
}

core::Result<void> SetMapReduceStatus(const FlowContext& ctx, std::string_view run_id, const MapReduceStatus& status) {
  return SetEntry(ctx, "SetMapReduceStatus", store::MapReduceStatus, run_id, MapReduceStatusValue(status),
                  {"Set MapReduceStatus 错误", "[Cache] SetMapReduceStatus error ", true});
}

core::Result<MapReduceStatus> GetMapReduceStatus(const FlowContext& ctx, std::string_view run_id) {
  auto entry = GetEntry(ctx, "GetMapReduceStatus", store::MapReduceStatus, run_id,
                        {"提取错误", "[Cache] GetMapReduceStatus 提取错误", false});
  if (!entry) return core::Fail(entry.error());
  return convertMapReduceStatus(entry->value, entry->backend);
}

core::Result<void> UpdateParallelStatus(const FlowContext& ctx, std::string_view run_id,
                                                  const StatusChange<ParallelStatus>& change) {
  static const StatusKind<ParallelStatus> kind{"UpdateParallelStatus", store::ParallelStatus,
                                               {"Update ParallelStatus 错误", "[Cache] UpdateParallelStatus error ", true},
                                               &convertParallelStatus, &ParallelStatusValue};
  return UpdateStatus(ctx, run_id, change, kind);
}

core::Result<void> UpdateMapReduceStatus(const FlowContext& ctx, std::string_view run_id,
                                                    const StatusChange<MapReduceStatus>& change) {
  static const StatusKind<MapReduceStatus> kind{
      "UpdateMapReduceStatus", store::MapReduceStatus,
      {"Update MapReduceStatus 错误", "[Cache] UpdateMapReduceStatus error ", true}, &convertMapReduceStatus,
      &MapReduceStatusValue};
  return UpdateStatus(ctx, run_id, change, kind);
}

core::Result<TypeInstancePair> convertNameTypePrototypeMapping(const core::Value& value, std::string_view backend) {
  constexpr std::string_view kMethod = "convertNameTypePrototypeMapping";
  auto wrong_kind = [&] {
    return core::Fail(LogAndFail(kMethod, "上下文 NameTypeInstanceMapping 强转错误",
                                 "[Cache] convertNameTypePrototypeMapping 上下文 NameTypePrototypeMapping 强转错误"));
  };
  if (IsMemory(backend)) {
    if (const TypeInstancePair* pair = AsCacheRecord<TypeInstancePair>(value)) return *pair;
    return wrong_kind();
  }
  if (!IsGridStore(backend)) return core::Fail("[Cache] convertNameTypePrototypeMapping illegal cache backend");
  const std::string* text = value.AsString();
  if (text == nullptr) return wrong_kind();
  return DecodePrototype(*text);
}

core::Result<std::shared_ptr<io::IO>> convertNameInputMapping(const core::Value& value, std::string_view backend) {
  constexpr std::string_view kMethod = "convertNameInputMapping";
  if (IsMemory(backend)) {
    if (auto input = io::AsIO(value)) return input;
    return core::Fail(LogAndFail(kMethod, "NameInputMapping 类型判断错误", "[Cache] convertNameInputMapping 类型判断错误"));
  }
  if (!IsGridStore(backend)) return core::Fail("[Cache] convertNameInputMapping illegal cache backend");
  const std::string* text = value.AsString();
  if (text == nullptr) {
    return core::Fail(LogAndFail(kMethod, "上下文 NameInputMapping yqv 类型判断错误",
                                 "[Cache] convertNameInputMapping 上下文 yqv 类型判断错误"));
  }
  return io::NewIOFromString(*text);
}

core::Result<std::shared_ptr<TaskNamePair>> convertReversedScopeMapping(const core::Value& value,
                                                                        std::string_view backend) {
  constexpr std::string_view kMethod = "convertReversedScopeMapping";
  const std::string* text = value.AsString();
  auto both_names = [](const std::string& name) { return std::make_shared<TaskNamePair>(TaskNamePair{name, name}); };
  if (IsMemory(backend)) {
    if (const auto* pair = AsCacheRecord<std::shared_ptr<TaskNamePair>>(value)) return *pair;
    if (text != nullptr) return both_names(*text);
    return core::Fail(LogAndFail(kMethod, "ReversedScopeMapping 强转错误", "[Cache] convertReversedScopeMapping 强转错误"));
  }
  if (!IsGridStore(backend)) return core::Fail("[Cache] convertReversedScopeMapping illegal cache backend");
  if (text == nullptr) {
    return core::Fail(LogAndFail(kMethod, "上下文 ReversedScopeMapping yqv 类型判断错误",
                                 "[Cache] convertReversedScopeMapping 上下文 yqv 类型判断错误"));
  }
  auto doc = core::ParseJson(*text);
  if (!doc) return both_names(*text);
  // Valid JSON of another shape leaves the pair empty, as a partial record
  // leaves the fields it lacks.
  auto pair = std::make_shared<TaskNamePair>();
  if (!core::DecodeJson((*doc)->root(), *pair)) *pair = TaskNamePair{};
  return pair;
}

core::Result<ParallelStatus> convertParallelStatus(const core::Value& value, std::string_view backend) {
  return ConvertStatus<ParallelStatus>(value, backend, kParallelConversion, DecodeParallelStatus);
}

core::Result<MapReduceStatus> convertMapReduceStatus(const core::Value& value, std::string_view backend) {
  return ConvertStatus<MapReduceStatus>(value, backend, kMapReduceConversion, DecodeMapReduceStatus);
}

}  // namespace wyvo::model
