// The records of the flow cache as the memory backend keeps them: generic
// values whose extension holds the record. Internal to the cache unit.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <wyvo/core/value.h>
#include <wyvo/engine/cache.h>

namespace wyvo::model {

// The JSON text of a cached record, or an empty text when it has none.
std::string EncodeForCache(const TypeInstancePair& pair);
std::string EncodeForCache(const std::shared_ptr<TaskNamePair>& pair);
std::string EncodeForCache(const ParallelStatus& status);
std::string EncodeForCache(const MapReduceStatus& status);

// The leading members of one entry of an error list.
void AppendErrorHead(std::string& out, const BranchErrorStatus& error);
void AppendErrorHead(std::string& out, const ProcessorErrorStatus& error);

template <typename R>
class CacheRecordValue final : public core::Extension {
 public:
  CacheRecordValue(R record, std::string_view kind) : record_(std::move(record)), kind_(kind) {}
  static core::Value Make(R record, std::string_view kind) {
    return core::Value(std::shared_ptr<core::Extension>(std::make_shared<CacheRecordValue>(std::move(record), kind)));
  }

  [[nodiscard]] const R& Record() const { return record_; }
  [[nodiscard]] std::string_view KindName() const override { return kind_; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override {
    return std::make_shared<CacheRecordValue>(record_, kind_);
  }
  [[nodiscard]] bool Equals(const core::Extension& other) const override {
    const auto* same = dynamic_cast<const CacheRecordValue*>(&other);
    return same != nullptr && (same == this || same->JsonText() == JsonText());
  }
  // The table backend stores this text.
  [[nodiscard]] std::string JsonText() const override { return EncodeForCache(record_); }

 private:
  R record_;
  std::string_view kind_;
};

// The record a value holds, or nullptr.
template <typename R>
const R* AsCacheRecord(const core::Value& value) {
  const auto* held = value.AsExtension<CacheRecordValue<R>>();
  return held ? &held->Record() : nullptr;
}

}  // namespace wyvo::model
