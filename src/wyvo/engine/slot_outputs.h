// The outputs a fan-out run's slots (branches, items) have received, in the
// order their exits were recorded. Each exit hands on every output so far;
// the log makes that cheap: it is only ever appended to, so what one exit
// saw is a prefix of it, and the object is built from that prefix only when
// something reads it.
//
// The memory backend keeps a log beside the status record it changes in
// place. Copies of a record (reads, the table backend's decoded texts) come
// without one, and the next exit builds it again from the record's outputs.
//
// Thread safety: appends and reads may come from any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <wyvo/core/value.h>
#include <wyvo/io/io.h>

namespace wyvo::model {

template <typename Slot>
class SlotOutputLog {
 public:
  using Entry = std::pair<Slot, std::shared_ptr<io::IO>>;

  // The log of every recorded output of `slots` (a slot to output map, an
  // absent output nullptr).
  template <typename Slots>
  static std::shared_ptr<SlotOutputLog> Of(const Slots& slots) {
    auto log = std::make_shared<SlotOutputLog>();
    for (const auto& [slot, output] : slots) {
      if (output != nullptr) log->entries_.emplace_back(slot, output);
    }
    return log;
  }

  // Appends one output; answers the log's new length.
  size_t Append(const Slot& slot, std::shared_ptr<io::IO> output) {
    std::lock_guard lock(mutex_);
    entries_.emplace_back(slot, std::move(output));
    return entries_.size();
  }

  [[nodiscard]] size_t Length() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  // The object of the first `length` entries: one member per slot, in slot
  // order, named by `name(slot)`, holding the output's data.
  template <typename Name>
  [[nodiscard]] core::Value Object(size_t length, Name&& name) const {
    std::vector<Entry> prefix;
    {
      std::lock_guard lock(mutex_);
      prefix.assign(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(std::min(length, entries_.size())));
    }
    std::stable_sort(prefix.begin(), prefix.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    core::Object object;
    for (const auto& [slot, output] : prefix) object.Set(name(slot), output->Value());
    return core::Value(std::move(object));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// A member that copies of its record leave behind: a copy starts without
// it, a move takes it along.
template <typename T>
struct NotCopied {
  T value{};
  NotCopied() = default;
  NotCopied(const NotCopied&) {}
  NotCopied& operator=(const NotCopied&) {
    value = T{};
    return *this;
  }
  NotCopied(NotCopied&&) noexcept = default;
  NotCopied& operator=(NotCopied&&) noexcept = default;
};

}  // namespace wyvo::model
