#include <wyvo/evaluator/expr/values.h>

#include <algorithm>

#include <wyvo/core/json.h>
#include <wyvo/core/number_format.h>
#include <wyvo/evaluator/expr/budget.h>

namespace wyvo::evaluator::expr {

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t n = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                       static_cast<uint8_t>(data[i + 2]);
    out += kBase64[n >> 18];
    out += kBase64[(n >> 12) & 63];
    out += kBase64[(n >> 6) & 63];
    out += kBase64[n & 63];
  }
  if (i < data.size()) {
    uint32_t n = static_cast<uint8_t>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<uint8_t>(data[i + 1]) << 8;
    out += kBase64[n >> 18];
    out += kBase64[(n >> 12) & 63];
    out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::shared_ptr<core::Extension> TypedList::Clone() const {
  auto items = std::make_shared<core::List>();
  for (const auto& v : *items_) items->push_back(v.DeepCopy());
  return std::make_shared<TypedList>(type_, std::move(items));
}

std::string TypedList::JsonText() const {
  std::string out;
  if (!core::AppendJson(out, core::Value(*items_))) return {};
  return out;
}

bool TypedList::Equals(const core::Extension& other) const {
  const auto* o = dynamic_cast<const TypedList*>(&other);
  if (o == nullptr || o->type_->name() != type_->name() || o->items_->size() != items_->size()) return false;
  for (size_t i = 0; i < items_->size(); ++i) {
    if (!((*items_)[i] == (*o->items_)[i])) return false;
  }
  return true;
}

std::shared_ptr<core::Extension> ByteString::Clone() const { return std::make_shared<ByteString>(bytes_); }

std::string ByteString::JsonText() const {
  std::string out;
  core::AppendJsonString(out, Base64Encode(bytes_));
  return out;
}

bool ByteString::Equals(const core::Extension& other) const {
  const auto* o = dynamic_cast<const ByteString*>(&other);
  return o != nullptr && o->bytes_ == bytes_;
}

std::shared_ptr<core::Extension> GroupMap::Clone() const {
  auto copy = std::make_shared<GroupMap>();
  for (const auto& [k, v] : entries_) copy->entries_.emplace_back(k, v.DeepCopy());
  return copy;
}

bool GroupMap::Equals(const core::Extension& other) const {
  const auto* o = dynamic_cast<const GroupMap*>(&other);
  if (o == nullptr || o->entries_.size() != entries_.size()) return false;
  for (const auto& [k, v] : entries_) {
    const core::Value* ov = o->Find(k);
    if (ov == nullptr || !(*ov == v)) return false;
  }
  return true;
}

const core::Value* GroupMap::Find(const core::Value& key) const {
  for (const auto& [k, v] : entries_) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::shared_ptr<core::Extension> NilCollection::Clone() const { return std::make_shared<NilCollection>(type_); }

bool NilCollection::Equals(const core::Extension& other) const {
  const auto* o = dynamic_cast<const NilCollection*>(&other);
  return o != nullptr && o->type_->name() == type_->name();
}

core::Value MakeTypedList(TypePtr slice_type, core::List items) {
  return core::Value(std::static_pointer_cast<core::Extension>(
      std::make_shared<TypedList>(std::move(slice_type), std::make_shared<core::List>(std::move(items)))));
}

core::Value MakeBytes(std::string bytes) {
  return core::Value(std::static_pointer_cast<core::Extension>(std::make_shared<ByteString>(std::move(bytes))));
}

core::Value MakeByte(uint8_t b) { return core::Value::Unsigned(b); }

core::Value MakeNilMap() {
  static const core::Value nil_map(std::static_pointer_cast<core::Extension>(std::make_shared<NilCollection>(Type::AnyMap())));
  return nil_map;
}

core::Value MakeNilList() {
  static const core::Value nil_list(std::static_pointer_cast<core::Extension>(std::make_shared<NilCollection>(Type::AnyList())));
  return nil_list;
}

core::Value MakeNilList(TypePtr slice_type) {
  return core::Value(std::static_pointer_cast<core::Extension>(std::make_shared<NilCollection>(std::move(slice_type))));
}

const TypedList* AsTypedList(const core::Value& v) { return v.AsExtension<TypedList>(); }
const ByteString* AsBytes(const core::Value& v) { return v.AsExtension<ByteString>(); }
const GroupMap* AsGroupMap(const core::Value& v) { return v.AsExtension<GroupMap>(); }
const NilCollection* AsNilCollection(const core::Value& v) { return v.AsExtension<NilCollection>(); }

bool IsNil(const core::Value& v) { return v.IsNull() || AsNilCollection(v) != nullptr; }

const core::List* ListItems(const core::Value& v) {
  if (v.IsList()) return &v.GetList();
  if (const auto* t = AsTypedList(v)) return &t->items();
  if (const auto* nil = AsNilCollection(v); nil && nil->type()->IsList()) {
    static const core::List none;
    return &none;
  }
  return nullptr;
}

const core::Object* ObjectItems(const core::Value& v) {
  if (v.IsObject()) return &v.GetObject();
  if (const auto* nil = AsNilCollection(v); nil && nil->type()->IsMap()) {
    static const core::Object none;
    return &none;
  }
  return nullptr;
}

std::string GoTypeName(const core::Value& v) {
  switch (v.kind()) {
    case core::Kind::kNull: return "<nil>";
    case core::Kind::kBool: return "bool";
    case core::Kind::kInt: return "int";
    case core::Kind::kUint: return "uint8";
    case core::Kind::kDouble: return "float64";
    case core::Kind::kString: return "string";
    case core::Kind::kList: return "[]interface {}";
    case core::Kind::kObject: return "map[string]interface {}";
    case core::Kind::kExtension:
      if (const auto* t = AsTypedList(v)) return t->type()->name();
      if (AsBytes(v)) return "[]uint8";
      if (AsGroupMap(v)) return "map[interface {}][]interface {}";
      if (const auto* nil = AsNilCollection(v)) return nil->type()->name();
      return std::string(v.GetExtension()->KindName());
  }
  return "unknown";
}

TypePtr TypeOfValue(const core::Value& v) {
  switch (v.kind()) {
    case core::Kind::kNull: return Type::Nil();
    case core::Kind::kBool: return Type::Bool();
    case core::Kind::kInt: return Type::Int();
    case core::Kind::kUint: return Type::Uint8();
    case core::Kind::kDouble: return Type::Float();
    case core::Kind::kString: return Type::String();
    case core::Kind::kList: return Type::AnyList();
    case core::Kind::kObject: return Type::AnyMap();
    case core::Kind::kExtension:
      if (const auto* t = AsTypedList(v)) return t->type();
      if (AsBytes(v)) return Type::Bytes();
      if (AsGroupMap(v)) return Type::MapOf(Type::Any(), Type::AnyList());
      if (const auto* nil = AsNilCollection(v)) return nil->type();
      return Type::Any();
  }
  return Type::Any();
}

namespace {

// %v, bounded: past kSizeBudget bytes, which no value an evaluation returns
// reaches, the text ends in "...".
class GoFormatter final : public StackWriter {
 public:
  explicit GoFormatter(std::string& out) : StackWriter(out, static_cast<size_t>(kSizeBudget)) {}

 private:
  void WriteList(const core::List& items) { WriteItems(items, " "); }

  void WriteOne(const core::Value& v) override {
    switch (v.kind()) {
      case core::Kind::kNull: out_ += "<nil>"; return;
      case core::Kind::kBool: out_ += v.GetBool() ? "true" : "false"; return;
      case core::Kind::kInt: out_ += std::to_string(v.GetInt()); return;
      case core::Kind::kUint: out_ += std::to_string(v.GetUint()); return;
      case core::Kind::kDouble: out_ += core::FormatShortestG(v.GetDouble()); return;
      case core::Kind::kString: out_ += v.GetString(); return;
      case core::Kind::kList: return WriteList(v.GetList());
      case core::Kind::kObject: {
        std::vector<const core::Object::Member*> members;
        for (const auto& m : v.GetObject()) members.push_back(&m);
        std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
        out_ += "map[";
        LaterText("]");
        for (size_t i = members.size(); i-- > 0;) {
          LaterValue(members[i]->second);
          LaterText((i > 0 ? " " : "") + members[i]->first + ":");
        }
        return;
      }
      case core::Kind::kExtension: return WriteExtension(v);
    }
  }

  void WriteExtension(const core::Value& v) {
    if (const auto* t = AsTypedList(v)) return WriteList(t->items());
    if (const auto* b = AsBytes(v)) return WriteBytes(b->bytes(), ' ');
    if (const auto* nil = AsNilCollection(v)) {
      out_ += nil->type()->IsMap() ? "map[]" : "[]";
      return;
    }
    if (const auto* g = AsGroupMap(v)) {
      out_ += "map[";
      LaterText("]");
      const auto& entries = g->entries();
      for (size_t i = entries.size(); i-- > 0;) {
        LaterValue(entries[i].second);
        LaterText(":");
        LaterValue(entries[i].first);
        if (i > 0) LaterText(" ");
      }
      return;
    }
    out_ += v.GetExtension()->JsonText();
  }
};

}  // namespace

void StackWriter::Write(const core::Value& root) {
  LaterValue(root);
  while (!tasks_.empty()) {
    if (out_.size() > limit_) {
      out_ += "...";
      return;
    }
    Task task = std::move(tasks_.back());
    tasks_.pop_back();
    if (task.value) {
      WriteOne(*task.value);
    } else {
      out_ += task.text;
    }
  }
}

void StackWriter::WriteItems(const core::List& items, std::string_view separator) {
  out_ += '[';
  LaterText("]");
  for (size_t i = items.size(); i-- > 0;) {
    LaterValue(items[i]);
    if (i > 0) LaterText(std::string(separator));
  }
}

void StackWriter::WriteBytes(std::string_view bytes, char separator) {
  out_ += '[';
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out_ += separator;
    out_ += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out_ += ']';
}

void AppendGoFormat(std::string& out, const core::Value& v) { GoFormatter(out).Write(v); }

std::string GoFormat(const core::Value& v) {
  std::string out;
  AppendGoFormat(out, v);
  return out;
}

}  // namespace wyvo::evaluator::expr
