#include "core/value.h"

#include <unordered_map>

namespace wyvo::core {

namespace {
// Objects smaller than this are searched linearly; larger ones get an index.
constexpr size_t kIndexThreshold = 16;
}  // namespace

struct Object::Index {
  std::unordered_map<std::string_view, size_t> positions;
};

Object::Object(const Object& other) : members_(other.members_) {}

Object& Object::operator=(const Object& other) {
  if (this != &other) {
    members_ = other.members_;
    index_.reset();
  }
  return *this;
}

Object::Object() = default;
Object::Object(Object&&) noexcept = default;
Object& Object::operator=(Object&&) noexcept = default;
Object::~Object() = default;

void Object::Reindex() const {
  index_ = std::make_unique<Index>();
  index_->positions.reserve(members_.size() * 2);
  for (size_t i = 0; i < members_.size(); ++i) index_->positions[members_[i].first] = i;
}

const Value* Object::Find(std::string_view key) const {
  if (members_.size() < kIndexThreshold) {
    for (const auto& [k, v] : members_) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  if (!index_) Reindex();
  auto it = index_->positions.find(key);
  return it == index_->positions.end() ? nullptr : &members_[it->second].second;
}

Value* Object::Find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->Find(key));
}

void Object::Set(std::string key, Value value) {
  if (Value* existing = Find(key)) {
    *existing = std::move(value);
    return;
  }
  // Appending may move the key strings the index points into.
  index_.reset();
  members_.emplace_back(std::move(key), std::move(value));
}

bool Object::Erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      index_.reset();
      return true;
    }
  }
  return false;
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kUint: return "uint";
    case Kind::kDouble: return "double";
    case Kind::kString: return "string";
    case Kind::kList: return "list";
    case Kind::kObject: return "object";
    case Kind::kExtension: return "extension";
  }
  return "unknown";
}

Value Value::Unsigned(uint64_t u) {
  Value v;
  v.data_ = UnsignedBox{u};
  return v;
}

double Value::NumberAsDouble() const {
  switch (kind()) {
    case Kind::kInt: return static_cast<double>(GetInt());
    case Kind::kUint: return static_cast<double>(GetUint());
    case Kind::kDouble: return GetDouble();
    default: return 0;
  }
}

List* Value::AsList() const {
  auto* p = std::get_if<std::shared_ptr<List>>(&data_);
  return p ? p->get() : nullptr;
}

Object* Value::AsObject() const {
  auto* p = std::get_if<std::shared_ptr<Object>>(&data_);
  return p ? p->get() : nullptr;
}

Value Value::DeepCopy() const {
  switch (kind()) {
    case Kind::kList: {
      List copy;
      copy.reserve(GetList().size());
      for (const Value& v : GetList()) copy.push_back(v.DeepCopy());
      return Value(std::move(copy));
    }
    case Kind::kObject: {
      Object copy;
      for (const auto& [k, v] : GetObject()) copy.Set(k, v.DeepCopy());
      return Value(std::move(copy));
    }
    case Kind::kExtension:
      return GetExtension() ? Value(GetExtension()->Clone()) : *this;
    default:
      return *this;
  }
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNull: return true;
    case Kind::kBool: return a.GetBool() == b.GetBool();
    case Kind::kInt: return a.GetInt() == b.GetInt();
    case Kind::kUint: return a.GetUint() == b.GetUint();
    case Kind::kDouble: return a.GetDouble() == b.GetDouble();
    case Kind::kString: return a.GetString() == b.GetString();
    case Kind::kList: return a.GetList() == b.GetList();
    case Kind::kObject: {
      const Object& x = a.GetObject();
      const Object& y = b.GetObject();
      if (x.size() != y.size()) return false;
      for (const auto& [k, v] : x) {
        const Value* other = y.Find(k);
        if (other == nullptr || !(*other == v)) return false;
      }
      return true;
    }
    case Kind::kExtension: {
      const auto& x = a.GetExtension();
      const auto& y = b.GetExtension();
      if (!x || !y) return x == y;
      return x->Equals(*y);
    }
  }
  return false;
}

}  // namespace wyvo::core
