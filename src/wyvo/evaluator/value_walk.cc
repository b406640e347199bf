#include <wyvo/evaluator/value_walk.h>

#include <algorithm>
#include <vector>

namespace wyvo::evaluator {

namespace {

struct Frame {
  const core::Value* container;
  std::vector<const core::Object::Member*> members;  // objects only, in visiting order
  size_t next = 0;

  [[nodiscard]] size_t size() const {
    return container->IsList() ? container->GetList().size() : members.size();
  }
};

Frame OpenFrame(const core::Value& container, MemberOrder order) {
  Frame frame{&container, {}, 0};
  if (container.IsObject()) {
    for (const auto& member : container.GetObject()) frame.members.push_back(&member);
    if (order == MemberOrder::kSortedByKey) {
      std::sort(frame.members.begin(), frame.members.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
    }
  }
  return frame;
}

}  // namespace

core::Result<void> WalkValue(const core::Value& root, ValueVisitor& visitor, MemberOrder order) {
  std::vector<Frame> stack;
  const auto enter = [&](const core::Value& value) -> core::Result<void> {
    if (!value.IsList() && !value.IsObject()) return visitor.Leaf(value, stack.size());
    if (stack.size() >= kMaxWalkDepth) {
      return core::Fail(core::ErrorKind::kNestingTooDeep, "nested deeper than " + std::to_string(kMaxWalkDepth) + " levels");
    }
    if (auto opened = visitor.Open(value); !opened) return opened;
    stack.push_back(OpenFrame(value, order));
    return {};
  };
  if (auto r = enter(root); !r) return r;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.size()) {
      const core::Value& done = *frame.container;
      stack.pop_back();
      if (auto r = visitor.Close(done); !r) return r;
      continue;
    }
    const size_t index = frame.next++;
    const core::Value* child;
    const std::string* key = nullptr;
    if (frame.container->IsList()) {
      child = &frame.container->GetList()[index];
    } else {
      key = &frame.members[index]->first;
      child = &frame.members[index]->second;
    }
    if (auto r = visitor.Entry(*frame.container, index, key); !r) return r;
    if (auto r = enter(*child); !r) return r;
  }
  return {};
}

}  // namespace wyvo::evaluator
