// The events of one execution waiting for delivery. An event is ready once
// its delivery time has come; among the ready ones the queue takes the one
// due first (then the one produced first), or, when it has a seed, one
// picked at random from that seed, so runs can try other delivery orders
// reproducibly.
//
// Thread safety: none; the host guards it with its own lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <wyvo/engine/event.h>

namespace wyvo::tools {

class EventQueue {
 public:
  EventQueue() = default;
  explicit EventQueue(uint64_t seed) : random_(std::in_place, seed) {}

  // Queues `event` for delivery at `when`.
  void Push(model::Event event, model::TimePoint when) {
    future_.emplace(Key{when, next_sequence_++}, std::move(event));
  }

  // A ready event at instant `now`, removed from the queue; nothing when
  // none is ready.
  [[nodiscard]] std::optional<model::Event> TakeReady(model::TimePoint now) {
    Release(now);
    if (ready_.empty()) return std::nullopt;
    if (random_) {
      std::uniform_int_distribution<size_t> pick(0, ready_.size() - 1);
      std::swap(ready_[pick(*random_)], ready_.back());
    } else {
      std::pop_heap(ready_.begin(), ready_.end(), Later);
    }
    model::Event event = std::move(ready_.back().second);
    ready_.pop_back();
    return event;
  }

  // When the first event not yet ready is due; nothing when none waits.
  [[nodiscard]] std::optional<model::TimePoint> NextDeliveryTime() const {
    if (future_.empty()) return std::nullopt;
    return future_.begin()->first.first;
  }

  [[nodiscard]] bool empty() const { return future_.empty() && ready_.empty(); }
  [[nodiscard]] size_t size() const { return future_.size() + ready_.size(); }

 private:
  using Key = std::pair<model::TimePoint, uint64_t>;
  using Entry = std::pair<Key, model::Event>;

  static bool Later(const Entry& a, const Entry& b) { return a.first > b.first; }

  void Release(model::TimePoint now) {
    while (!future_.empty() && future_.begin()->first.first <= now) {
      auto node = future_.extract(future_.begin());
      ready_.emplace_back(node.key(), std::move(node.mapped()));
      if (!random_) std::push_heap(ready_.begin(), ready_.end(), Later);
    }
  }

  std::map<Key, model::Event> future_;
  std::vector<Entry> ready_;  // a heap on Later unless seeded
  std::optional<std::mt19937_64> random_;
  uint64_t next_sequence_ = 0;
};

}  // namespace wyvo::tools
