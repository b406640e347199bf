#include <wyvo/evaluator/expr/internal/evaluator.h>

#include <algorithm>

#include <wyvo/evaluator/expr/regex.h>
#include <wyvo/evaluator/expr/runtime.h>
#include <wyvo/evaluator/expr/values.h>

namespace wyvo::evaluator::expr {

using core::Value;

Value Evaluator::Eval(const Node& node) {
  if (stack_.Exceeded()) Throw("expression is nested too deeply");
  try {
    return EvalKind(node);
  } catch (RunFailure& failure) {
    if (failure.pos == kNoPosition) failure.pos = node.pos;
    throw;
  }
}

Value Evaluator::EvalKind(const Node& node) {
  switch (node.kind) {
    case NodeKind::kNil: return Value();
    case NodeKind::kIdentifier: return Identifier(node);
    case NodeKind::kInteger: return Value(node.integer);
    case NodeKind::kFloat: return Value(node.number);
    case NodeKind::kBool: return Value(node.flag);
    case NodeKind::kString: return Value(node.text);
    case NodeKind::kBytes: return MakeBytes(node.text);
    case NodeKind::kConstant: return node.flag ? Value(node.constant.GetList()) : node.constant;
    case NodeKind::kUnary: return Unary(node);
    case NodeKind::kBinary: return Binary(node);
    case NodeKind::kChain: return Chain(node);
    case NodeKind::kMember: return Member(node);
    case NodeKind::kSlice: return Slice(node);
    case NodeKind::kCall: return Call(node);
    case NodeKind::kBuiltin: return Builtin(node);
    case NodeKind::kPredicate: return Eval(*node.kids[0]);
    case NodeKind::kPointer: return Pointer(node);
    case NodeKind::kLet: return Let(node);
    case NodeKind::kSequence: {
      Value last;
      for (const auto& kid : node.kids) last = Eval(*kid);
      return last;
    }
    case NodeKind::kConditional: return Conditional(node);
    case NodeKind::kArray: return Array(node);
    case NodeKind::kMap: return Map(node);
    case NodeKind::kPair: return Value();
  }
  return Value();
}

Value Evaluator::Identifier(const Node& node) {
  switch (node.ref) {
    case Node::Ref::kEnv: return env_.values()[static_cast<size_t>(node.slot)];
    case Node::Ref::kLet: return lets_[static_cast<size_t>(node.slot)];
    case Node::Ref::kEnvObject: return EnvObject();
    default: break;
  }
  // Names the checker let through without a binding (undefined names
  // allowed): look them up in the environment the run brings, else nil.
  const auto& vars = env_.variables();
  for (size_t i = 0; i < vars.size(); ++i) {
    if (vars[i].name == node.text) return env_.values()[i];
  }
  return Value();
}

Value Evaluator::EnvObject() {
  if (!env_object_built_) {
    core::Object object;
    for (size_t i = 0; i < env_.variables().size(); ++i) object.Set(env_.variables()[i].name, env_.values()[i]);
    env_object_ = Value(std::move(object));
    env_object_built_ = true;
  }
  return env_object_;
}

bool Evaluator::Truth(const Value& v) {
  if (!v.IsBool()) ThrowConversion(v, "bool");
  return v.GetBool();
}

Value Evaluator::Unary(const Node& node) {
  Value v = Eval(*node.kids[0]);
  if (node.op == Op::kNot) return Value(!Truth(v));
  if (node.op == Op::kNegate) return Negate(v);
  return v;
}

Value Evaluator::Logic(const Node& node, bool is_and) {
  Value left = Eval(*node.kids[0]);
  if (Truth(left) != is_and) return left;
  return Eval(*node.kids[1]);
}

Value Evaluator::Range(const Value& a, const Value& b) {
  const int64_t from = ToInt(a), to = ToInt(b);
  // In unsigned arithmetic: the width of a range may exceed the int64 range.
  const uint64_t width = to < from ? 0 : static_cast<uint64_t>(to) - static_cast<uint64_t>(from) + 1;
  if (width == 0 && to >= from) Throw("memory budget exceeded");  // the whole int64 range
  const int64_t size = width >= static_cast<uint64_t>(kMemoryBudget) ? kMemoryBudget : static_cast<int64_t>(width);
  Grow(size);
  core::List items;
  items.reserve(static_cast<size_t>(size));
  for (int64_t i = 0; i < size; ++i) items.emplace_back(from + i);
  static const TypePtr ints = Type::SliceOf(Type::Int());
  return MakeTypedList(ints, std::move(items));
}

bool Evaluator::InSet(const Node& set, const Value& needle) {
  if (set.string_set) {
    if (needle.IsNull()) return set.string_set->contains(std::string());
    if (!needle.IsString()) {
      Throw("reflect.Value.MapIndex: value of type " + GoTypeName(needle) + " is not assignable to type string");
    }
    return set.string_set->contains(needle.GetString());
  }
  if (needle.IsNull()) return set.int_set->contains(0);
  if (!needle.IsInt()) {
    Throw("reflect.Value.MapIndex: value of type " + GoTypeName(needle) + " is not assignable to type int");
  }
  return set.int_set->contains(needle.GetInt());
}

Value Evaluator::StringTest(const Node& node, const Value& a, const Value& b) {
  if (IsNil(a) || IsNil(b)) return Value(false);
  if (node.op == Op::kMatches) {
    // The subject is a text or else a byte string: anything else fails the
    // byte string's conversion.
    auto subject = [&]() -> const std::string& {
      if (a.IsString()) return a.GetString();
      if (const auto* bytes = AsBytes(a)) return bytes->bytes();
      ThrowConversion(a, "[]uint8");
    };
    if (node.regex) return Value(RegexSearch(*node.regex, subject()));
    if (!b.IsString()) ThrowConversion(b, "string");
    const std::string& text = subject();
    auto re = CompileRegex(b.GetString());
    if (!re) Throw(re.error().message());
    return Value(RegexSearch(**re, text));
  }
  if (!a.IsString()) ThrowConversion(a, "string");
  if (!b.IsString()) ThrowConversion(b, "string");
  const std::string& s = a.GetString();
  const std::string& t = b.GetString();
  if (node.op == Op::kContains) return Value(s.find(t) != std::string::npos);
  if (node.op == Op::kStartsWith) return Value(s.starts_with(t));
  return Value(s.ends_with(t));
}

Value Evaluator::Binary(const Node& node) {
  switch (node.op) {
    case Op::kAnd: return Logic(node, true);
    case Op::kOr: return Logic(node, false);
    case Op::kCoalesce: {
      Value left = Eval(*node.kids[0]);
      if (!IsNil(left)) return left;
      return Eval(*node.kids[1]);
    }
    default: break;
  }
  const Value a = Eval(*node.kids[0]);
  const Node& right = *node.kids[1];
  if (node.op == Op::kIn && (right.string_set || right.int_set)) return Value(InSet(right, a));
  const Value b = Eval(right);
  switch (node.op) {
    case Op::kEqual: return Value(Equal(a, b));
    case Op::kNotEqual: return Value(!Equal(a, b));
    case Op::kLess:
    case Op::kMore:
    case Op::kLessOrEqual:
    case Op::kMoreOrEqual: return Value(Compare(node.text, a, b));
    case Op::kAdd: {
      Value sum = Add(a, b);
      if (sum.IsString()) {
        if (sum.GetString().size() > kMaxTextSize) Throw("memory budget exceeded");
        budget_.Charge(static_cast<int64_t>(sum.GetString().size()));
      }
      return sum;
    }
    case Op::kSubtract: return Subtract(a, b);
    case Op::kMultiply: return Multiply(a, b);
    case Op::kPower: return Exponent(a, b);
    case Op::kDivide: return Divide(a, b);
    case Op::kModulo: return Modulo(a, b);
    case Op::kRange: return Range(a, b);
    case Op::kIn: return Value(In(a, b));
    default: return StringTest(node, a, b);
  }
}

namespace {

// Thrown by a ?. that meets nil: the whole chain it belongs to is nil.
struct ChainEnd {};

}  // namespace

Value Evaluator::Chain(const Node& node) {
  try {
    return Eval(*node.kids[0]);
  } catch (const ChainEnd&) {
    return Value();
  }
}

Value Evaluator::Member(const Node& node) {
  const Node& base = *node.kids[0];
  Value object = Eval(base);
  if (node.optional && IsNil(object)) throw ChainEnd{};
  // A member of a name nothing defines (undefined names allowed) is nil.
  if (base.kind == NodeKind::kIdentifier && base.ref == Node::Ref::kUndefined && IsNil(object)) return Value();
  const Node& property = *node.kids[1];
  if (property.kind == NodeKind::kString && object.IsObject()) {
    const Value* found = object.GetObject().Find(property.text);
    return found ? *found : Value();
  }
  Value key = Eval(property);
  return Fetch(object, key);
}

Value Evaluator::Slice(const Node& node) {
  Value v = Eval(*node.kids[0]);
  std::optional<Value> from, to;
  if (node.kids[2]) to = Eval(*node.kids[2]);
  if (node.kids[1]) from = Eval(*node.kids[1]);
  return expr::Slice(v, from, to);
}

Value Evaluator::Call(const Node& node) {
  const FunctionDef* fn = node.function;
  if (fn == nullptr) {
    Value callee = Eval(*node.kids[0]);
    if (callee.IsNull()) Throw("invalid operation: cannot call nil");
    Throw("invalid operation: cannot call non-function of type " + GoTypeName(callee));
  }
  std::vector<Value> args;
  args.reserve(node.kids.size() - 1);
  for (size_t i = 1; i < node.kids.size(); ++i) args.push_back(Eval(*node.kids[i]));
  return CallFunction(*fn, args);
}

// A function may walk what it is given and build what it returns: both are
// measured against the budget.
Value Evaluator::CallFunction(const FunctionDef& fn, const std::vector<Value>& args) {
  for (const Value& arg : args) budget_.Measure(arg);
  auto result = fn.call(args);
  if (!result) Throw(result.error().message());
  budget_.Measure(*result, true);
  return std::move(*result);
}

Value Evaluator::Builtin(const Node& node) {
  if (!node.function) return Predicate(node);
  std::vector<Value> args;
  args.reserve(node.kids.size());
  for (const auto& kid : node.kids) args.push_back(Eval(*kid));
  return CallFunction(*node.function, args);
}

void Evaluator::Grow(int64_t size) {
  if (size >= kMemoryBudget || (memory_ += size) >= kMemoryBudget) Throw("memory budget exceeded");
}

void Evaluator::Step() { budget_.Step(); }

core::List Evaluator::Elements(const Value& collection) {
  if (const auto* items = ListItems(collection)) return *items;
  core::List out;
  const std::string* bytes = collection.IsString() ? &collection.GetString() : nullptr;
  if (const auto* b = AsBytes(collection)) bytes = &b->bytes();
  if (bytes) {
    for (char c : *bytes) out.push_back(MakeByte(static_cast<uint8_t>(c)));
    return out;
  }
  if (ObjectItems(collection)) return out;
  Throw("reflect: call of reflect.Value.Len on " + std::string(collection.IsNull() ? "zero" : GoTypeName(collection)) +
        " Value");
}

Value Evaluator::RunPredicate(const Node& body, const Value& item, int64_t index) {
  Step();
  scopes_.back().current = item;
  scopes_.back().index = index;
  return Eval(body);
}

namespace {

[[noreturn]] void ThrowMapIndex() { Throw("reflect: call of reflect.Value.Index on map Value"); }

// Go's sort.Sort: insertion sort up to twelve elements (so a failing
// comparison names the operands Go names), a stable sort beyond.
void SortByKeys(std::vector<std::pair<Value, Value>>& keyed, bool desc) {
  auto less = [desc](const Value& a, const Value& b) { return desc ? Compare("<", b, a) : Compare("<", a, b); };
  if (keyed.size() > 12) {
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) { return less(x.first, y.first); });
    return;
  }
  for (size_t i = 1; i < keyed.size(); ++i) {
    for (size_t j = i; j > 0 && less(keyed[j].first, keyed[j - 1].first); --j) std::swap(keyed[j], keyed[j - 1]);
  }
}

}  // namespace

// One predicate call: the collection's items, the body, and the scope that
// #, #index and #acc read.
struct Evaluator::Loop {
  Evaluator& ev;
  const Node& node;
  core::List items;
  const Node* body;
  bool map_items = false;  // a map's members stand in items: reading one fails

  int64_t size() const { return static_cast<int64_t>(items.size()); }
  const Value& item(int64_t i) const {
    if (map_items) ThrowMapIndex();
    return items[static_cast<size_t>(i)];
  }
  Value Apply(int64_t i) { return ev.RunPredicate(*body, items[static_cast<size_t>(i)], i); }
  bool Test(int64_t i) {
    if (body) return ev.Truth(Apply(i));
    ev.Step();
    return ev.Truth(item(i));
  }
};

Value Evaluator::Predicate(const Node& node) {
  const Value collection = Eval(*node.kids[0]);
  // A map has a length but no index: the loop runs over its members and
  // fails where an item is first read, as the language's does.
  const core::Object* object = ObjectItems(collection);
  const bool map_items = object && !object->empty();
  Loop loop{*this, node, map_items ? core::List(object->size()) : Elements(collection),
            node.kids.size() > 1 ? node.kids[1].get() : nullptr, map_items};
  scopes_.push_back(Scope{});
  scopes_.back().map_items = map_items;
  struct Pop {
    std::vector<Scope>& s;
    ~Pop() { s.pop_back(); }
  } pop{scopes_};
  const std::string& name = node.text;
  if (name == "all" || name == "none" || name == "any" || name == "one" || name == "count") return Quantify(loop);
  if (name == "filter") return Filter(loop);
  if (name.starts_with("find")) return Find(loop);
  if (name == "map") return MapItems(loop);
  if (name == "sum") return Sum(loop);
  if (name == "groupBy") return GroupBy(loop);
  if (name == "sortBy") return SortBy(loop);
  return Reduce(loop);
}

Value Evaluator::Quantify(Loop& loop) {
  const std::string& name = loop.node.text;
  if (name == "one" || name == "count") {
    int64_t count = 0;
    for (int64_t i = 0; i < loop.size(); ++i) count += loop.Test(i) ? 1 : 0;
    return name == "one" ? Value(count == 1) : Value(count);
  }
  const bool want = name == "any";
  for (int64_t i = 0; i < loop.size(); ++i) {
    const bool t = loop.Test(i);
    if (name == "all" && !t) return Value(false);
    if (name != "all" && t) return Value(want);
  }
  return Value(!want);
}

Value Evaluator::Filter(Loop& loop) {
  core::List out;
  for (int64_t i = 0; i < loop.size(); ++i) {
    if (loop.Test(i)) out.push_back(loop.item(i));
  }
  Grow(static_cast<int64_t>(out.size()));
  return Value(std::move(out));
}

Value Evaluator::Find(Loop& loop) {
  const std::string& name = loop.node.text;
  const bool last = name.starts_with("findLast");
  const bool index = name.ends_with("Index");
  const int64_t n = loop.size();
  for (int64_t k = 0; k < n; ++k) {
    const int64_t i = last ? n - 1 - k : k;
    if (loop.Test(i)) return index ? Value(i) : loop.item(i);
  }
  return index ? Value(int64_t{-1}) : Value();
}

Value Evaluator::MapItems(Loop& loop) {
  core::List out;
  out.reserve(loop.items.size());
  for (int64_t i = 0; i < loop.size(); ++i) out.push_back(loop.Apply(i));
  Grow(loop.size());
  return Value(std::move(out));
}

Value Evaluator::Sum(Loop& loop) {
  Value acc(int64_t{0});
  for (int64_t i = 0; i < loop.size(); ++i) {
    if (!loop.body) Step();
    acc = Add(loop.body ? loop.Apply(i) : loop.item(i), acc);
  }
  return acc;
}

Value Evaluator::GroupBy(Loop& loop) {
  auto groups = std::make_shared<GroupMap>();
  for (int64_t i = 0; i < loop.size(); ++i) {
    Value key = loop.Apply(i);
    if (ListItems(key) || ObjectItems(key)) Throw("runtime error: hash of unhashable type " + GoTypeName(key));
    Value* group = const_cast<Value*>(groups->Find(key));
    if (group == nullptr) {
      groups->entries().emplace_back(key, Value::NewList());
      group = &groups->entries().back().second;
    }
    group->GetList().push_back(loop.item(i));
  }
  return Value(std::static_pointer_cast<core::Extension>(groups));
}

Value Evaluator::SortBy(Loop& loop) {
  std::string order = "asc";
  if (loop.node.kids.size() == 3) {
    Value o = Eval(*loop.node.kids[2]);
    if (!o.IsString()) ThrowConversion(o, "string");
    order = o.GetString();
  }
  if (order != "asc" && order != "desc") Throw("unknown order, use asc or desc");
  std::vector<std::pair<Value, Value>> keyed;
  for (int64_t i = 0; i < loop.size(); ++i) keyed.emplace_back(loop.Apply(i), loop.item(i));
  SortByKeys(keyed, order == "desc");
  Grow(loop.size());
  core::List out;
  for (auto& [k, v] : keyed) out.push_back(std::move(v));
  return Value(std::move(out));
}

Value Evaluator::Reduce(Loop& loop) {
  // Nested predicates grow scopes_, so the accumulator is looked up afresh.
  int64_t start = 0;
  if (loop.node.kids.size() == 3) {
    Value initial = Eval(*loop.node.kids[2]);
    scopes_.back().acc = std::move(initial);
  } else {
    if (loop.size() == 0) Throw("reduce of empty array with no initial value");
    scopes_.back().acc = loop.item(0);
    start = 1;
  }
  for (int64_t i = start; i < loop.size(); ++i) {
    Value next = loop.Apply(i);
    scopes_.back().acc = std::move(next);
  }
  return scopes_.back().acc;
}

Value Evaluator::Pointer(const Node& node) {
  const Scope& scope = scopes_.back();
  if (node.text.empty()) {
    if (scope.map_items) ThrowMapIndex();
    return scope.current;
  }
  if (node.text == "index") return Value(scope.index);
  return scope.acc;
}

Value Evaluator::Let(const Node& node) {
  lets_.push_back(Eval(*node.kids[0]));
  struct Pop {
    std::vector<Value>& s;
    ~Pop() { s.pop_back(); }
  } pop{lets_};
  return Eval(*node.kids[1]);
}

Value Evaluator::Conditional(const Node& node) {
  if (Truth(Eval(*node.kids[0]))) return Eval(*node.kids[1]);
  return Eval(*node.kids[2]);
}

Value Evaluator::Array(const Node& node) {
  core::List items;
  items.reserve(node.kids.size());
  for (const auto& kid : node.kids) items.push_back(Eval(*kid));
  Grow(static_cast<int64_t>(items.size()));
  return Value(std::move(items));
}

Value Evaluator::Map(const Node& node) {
  core::Object object;
  for (const auto& pair : node.kids) {
    Value key = Eval(*pair->kids[0]);
    Value value = Eval(*pair->kids[1]);
    if (!key.IsString()) ThrowConversion(key, "string");
    // A repeated key keeps its first value, as the language's map literal does.
    if (!object.Contains(key.GetString())) object.Set(key.GetString(), std::move(value));
  }
  Grow(static_cast<int64_t>(node.kids.size()));
  return Value(std::move(object));
}

}  // namespace wyvo::evaluator::expr
