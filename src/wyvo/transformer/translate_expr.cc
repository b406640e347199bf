#include <wyvo/transformer/translate_expr.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <unordered_map>

#include <wyvo/core/json.h>

namespace wyvo::transformer::translate {

namespace {

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-'; }

// Reads a bracketed step ("['a b']", "[3]") at `at`, just past the "[".
core::Result<PathStep> ReadBracket(std::string_view path, size_t& at) {
  if (at < path.size() && (path[at] == '\'' || path[at] == '"')) {
    const char quote = path[at++];
    std::string name;
    while (at < path.size() && path[at] != quote) {
      if (path[at] == '\\' && at + 1 < path.size()) ++at;
      name += path[at++];
    }
    if (at + 1 < path.size() && path[at + 1] == ',') {
      return core::Fail("path " + Quote(path) + " picks several members at once, which version 3 cannot say as a path");
    }
    if (at + 1 >= path.size() || path[at + 1] != ']') return core::Fail("unclosed bracket in path " + Quote(path));
    at += 2;
    return PathStep{std::move(name), std::nullopt};
  }
  int64_t index = 0;
  const char* first = path.data() + at;
  const char* last = path.data() + path.size();
  auto [end, ec] = std::from_chars(first, last, index);
  if (ec != std::errc() || end == last || *end != ']' || index < 0) {
    return core::Fail("path " + Quote(path) + " uses a wildcard, filter or slice, which has no version-3 path: write it with filter() or map()");
  }
  at = static_cast<size_t>(end - path.data()) + 1;
  return PathStep{"", index};
}

// Expression call text: name(a, b, ...).
std::string Call(std::string_view name, const std::vector<std::string>& args) {
  std::string text(name);
  text += '(';
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += ", ";
    text += args[i];
  }
  return text + ')';
}

// ---- Intrinsic functions ------------------------------------------------------

struct Intrinsic {
  std::string name;
  std::vector<std::string> args;     // expressions
  std::vector<std::string> strings;  // the text of literal string arguments, else empty
  std::vector<bool> is_string;
};

class IntrinsicParser {
 public:
  IntrinsicParser(std::string_view text, const PathScope& scope) : text_(text), scope_(scope) {}

  core::Result<std::string> Whole() {
    auto call = CallAt();
    if (!call) return call;
    SkipBlanks();
    if (at_ != text_.size()) return core::Fail("unexpected text after the call in " + Quote(text_));
    return call;
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }

  core::Result<std::string> CallAt() {
    if (++depth_ > 32) return core::Fail("intrinsic calls nested too deeply");
    SkipBlanks();
    const size_t start = at_;
    while (at_ < text_.size() && (IsNameChar(text_[at_]) || text_[at_] == '.')) ++at_;
    Intrinsic call;
    call.name = std::string(text_.substr(start, at_ - start));
    SkipBlanks();
    if (at_ >= text_.size() || text_[at_] != '(') return core::Fail("not an intrinsic call: " + Quote(text_));
    ++at_;
    SkipBlanks();
    while (at_ < text_.size() && text_[at_] != ')') {
      if (auto r = Argument(call); !r) return core::Fail(r.error());
      SkipBlanks();
      if (at_ < text_.size() && text_[at_] == ',') ++at_;
      SkipBlanks();
    }
    if (at_ >= text_.size()) return core::Fail("unclosed call in " + Quote(text_));
    ++at_;
    --depth_;
    return Translate(call);
  }

  core::Result<void> Argument(Intrinsic& call) {
    const char c = text_[at_];
    std::string expr;
    std::string literal;
    bool is_string = false;
    if (c == '\'') {
      literal = StringAt();
      is_string = true;
      expr = Quote(Unescaped(literal));
    } else if (c == '$') {
      const size_t start = at_;
      int brackets = 0;
      while (at_ < text_.size() && (brackets > 0 || (text_[at_] != ',' && text_[at_] != ')'))) {
        if (text_[at_] == '[') ++brackets;
        if (text_[at_] == ']') --brackets;
        ++at_;
      }
      std::string_view path = text_.substr(start, at_ - start);
      while (!path.empty() && path.back() == ' ') path.remove_suffix(1);
      auto read = PathExpression(path, scope_);
      if (!read) return core::Fail(read.error());
      expr = *read;
    } else if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
      const size_t start = at_;
      while (at_ < text_.size() && IsNameChar(text_[at_])) ++at_;
      const std::string_view word = text_.substr(start, at_ - start);
      if (word == "true" || word == "false") {
        expr = std::string(word);
      } else if (word == "null") {
        expr = "nil";
      } else {
        at_ = start;
        auto inner = CallAt();
        if (!inner) return core::Fail(inner.error());
        expr = *inner;
      }
    } else {
      const size_t start = at_;
      while (at_ < text_.size() && text_[at_] != ',' && text_[at_] != ')' && text_[at_] != ' ') ++at_;
      expr = std::string(text_.substr(start, at_ - start));
      auto number = core::ParseJsonValue(expr);
      if (!number || !number->IsNumber()) return core::Fail("bad argument " + Quote(expr) + " in " + Quote(text_));
    }
    call.args.push_back(std::move(expr));
    call.strings.push_back(std::move(literal));
    call.is_string.push_back(is_string);
    return {};
  }

  // The raw content of a quoted argument; escapes are kept for the caller.
  std::string StringAt() {
    std::string raw;
    ++at_;
    while (at_ < text_.size() && text_[at_] != '\'') {
      if (text_[at_] == '\\' && at_ + 1 < text_.size()) raw += text_[at_++];
      raw += text_[at_++];
    }
    if (at_ < text_.size()) ++at_;
    return raw;
  }

  static std::string Unescaped(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      out += raw[i];
    }
    return out;
  }

  // A format template: "{}" becomes "%v", escaped characters stand for
  // themselves, a percent sign is doubled.
  static std::string FormatTemplate(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        out += raw[++i] == '%' ? "%%" : std::string(1, raw[i]);
      } else if (raw[i] == '{' && i + 1 < raw.size() && raw[i + 1] == '}') {
        out += "%v";
        ++i;
      } else {
        out += raw[i] == '%' ? "%%" : std::string(1, raw[i]);
      }
    }
    return out;
  }

  core::Result<std::string> Translate(Intrinsic& call) {
    static const std::unordered_map<std::string_view, std::string_view> kSame = {
        {"States.StringToJson", "fromJSON"}, {"States.JsonToString", "jsonToString"},
        {"States.ArrayContains", "arrayContains"}, {"States.ArrayGetItem", "get"},
        {"States.ArrayLength", "length"}, {"States.ArrayUnique", "arrayUnique"},
        {"States.Base64Encode", "toBase64"}, {"States.Base64Decode", "fromBase64"},
        {"States.Hash", "hash"}, {"States.MathAdd", "intAdd"},
        {"States.UUID", "uuid"},
    };
    const std::string& name = call.name;
    if (auto it = kSame.find(name); it != kSame.end()) return Call(it->second, call.args);
    if (name == "States.Array") {
      const std::string args = Call("", call.args);
      return "[" + args.substr(1, args.size() - 2) + "]";
    }
    if (name == "States.Format") {
      if (call.args.empty() || !call.is_string[0]) return core::Fail("States.Format needs a literal template");
      call.args[0] = Quote(FormatTemplate(call.strings[0]));
      return Call("format", call.args);
    }
    if (name == "States.MathRandom") {
      if (call.args.size() < 2) return core::Fail("States.MathRandom needs two arguments");
      return Call("randomInt", {call.args[0], call.args[1]});
    }
    if (name == "States.ArrayRange") {
      if (call.args.size() != 3) return core::Fail("States.ArrayRange needs three arguments");
      // The source's end is inclusive; the built-in's is not.
      return Call("arrayRange", {call.args[0], "intAdd(" + call.args[1] + ", 1)", call.args[2]});
    }
    if (name == "States.JsonMerge") {
      if (call.args.size() == 3 && call.args[2] != "false") {
        return core::Fail("States.JsonMerge with a deep merge has no version-3 counterpart");
      }
      if (call.args.size() < 2) return core::Fail("States.JsonMerge needs two objects");
      return Call("jsonMerge", {call.args[0], call.args[1]});
    }
    if (name == "States.StringSplit") {
      if (call.args.size() != 2 || !call.is_string[1] || Unescaped(call.strings[1]).size() != 1) {
        return core::Fail("States.StringSplit splits at one character only in version 3");
      }
      return Call("split", call.args);
    }
    return core::Fail(name + " has no version-3 counterpart");
  }

  std::string_view text_;
  const PathScope& scope_;
  size_t at_ = 0;
  int depth_ = 0;
};

// The value of a context path ("$$...").
core::Result<std::string> ContextPath(std::string_view path, const PathScope& scope) {
  struct Known {
    std::string_view prefix;
    std::string_view expression;
  };
  static constexpr Known kKnown[] = {
      {"$$.Execution.Input", "$Context.Execution.Input"},
      {"$$.Execution.Name", "$Context.Execution.Name"},
      {"$$.State.Name", "$Context.Current.Name"},
  };
  for (const Known& known : kKnown) {
    if (!path.starts_with(known.prefix)) continue;
    auto steps = ParseReferencePath("$" + std::string(path.substr(known.prefix.size())));
    if (!steps) return core::Fail(steps.error());
    return ReadSteps(std::string(known.expression), *steps);
  }
  constexpr std::string_view kItem = "$$.Map.Item.Value";
  if (path.starts_with(kItem) && scope.item) {
    auto steps = ParseReferencePath("$" + std::string(path.substr(kItem.size())));
    if (!steps) return core::Fail(steps.error());
    return ReadSteps(*scope.item, *steps);
  }
  return core::Fail("the context value " + Quote(path) + " is not visible to version-3 expressions");
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  core::AppendJsonString(out, text);
  return out;
}

core::Result<std::vector<PathStep>> ParseReferencePath(std::string_view path) {
  if (path.empty() || path[0] != '$') return core::Fail("not a path: " + Quote(path));
  std::vector<PathStep> steps;
  size_t at = 1;
  while (at < path.size()) {
    if (path[at] == '.') {
      ++at;
      // "$.[0]" reads as "$[0]".
      if (at < path.size() && path[at] == '[') continue;
      if (at < path.size() && path[at] == '.') {
        return core::Fail("path " + Quote(path) + " searches at every depth (\"..\"), which version 3 cannot say as a path");
      }
      const size_t start = at;
      while (at < path.size() && path[at] != '.' && path[at] != '[') ++at;
      if (at == start) return core::Fail("path " + Quote(path) + " ends in an empty step");
      const std::string_view name = path.substr(start, at - start);
      if (name == "*") return core::Fail("path " + Quote(path) + " uses a wildcard");
      steps.push_back({std::string(name), std::nullopt});
    } else if (path[at] == '[') {
      ++at;
      auto step = ReadBracket(path, at);
      if (!step) return core::Fail(step.error());
      steps.push_back(std::move(*step));
    } else {
      return core::Fail("cannot read path " + Quote(path));
    }
  }
  return steps;
}

std::string ReadSteps(std::string base, const std::vector<PathStep>& steps) {
  for (const PathStep& step : steps) {
    base = "get(" + base + ", " + (step.index ? std::to_string(*step.index) : Quote(step.name)) + ")";
  }
  return base;
}

core::Result<std::string> PathExpression(std::string_view path, const PathScope& scope) {
  if (path.starts_with("$$")) return ContextPath(path, scope);
  if (scope.root.empty()) return core::Fail("the path " + Quote(path) + " reads a value version 3 does not show here");
  auto steps = ParseReferencePath(path);
  if (!steps) return core::Fail(steps.error());
  return ReadSteps(scope.root, *steps);
}

std::string Literal(const core::Value& value) {
  if (value.IsNull()) return "nil";
  if (const std::string* text = value.AsString()) return Quote(*text);
  if (const core::List* list = value.AsList()) {
    std::string out = "[";
    for (size_t i = 0; i < list->size(); ++i) out += (i > 0 ? ", " : "") + Literal((*list)[i]);
    return out + "]";
  }
  if (const core::Object* object = value.AsObject()) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, member] : *object) {
      out += (first ? "" : ", ") + Quote(key) + ": " + Literal(member);
      first = false;
    }
    return out + "}";
  }
  auto json = core::ToJson(value);
  return json ? *json : "nil";
}

core::Result<std::string> DynamicValue(std::string_view text, const PathScope& scope) {
  if (text.starts_with("$")) return PathExpression(text, scope);
  if (text.starts_with("States.")) return IntrinsicParser(text, scope).Whole();
  return core::Fail("the value " + Quote(text) + " is neither a path nor an intrinsic function");
}

core::Result<std::string> TemplateExpression(const core::Value& payload, const PathScope& scope,
                                             std::vector<std::string>* untranslated) {
  if (const core::List* list = payload.AsList()) {
    std::string out = "[";
    for (size_t i = 0; i < list->size(); ++i) {
      auto element = TemplateExpression((*list)[i], scope, untranslated);
      if (!element) return element;
      out += (i > 0 ? ", " : "") + *element;
    }
    return out + "]";
  }
  const core::Object* object = payload.AsObject();
  if (object == nullptr) return Literal(payload);
  std::string out = "{";
  bool first = true;
  for (const auto& [key, member] : *object) {
    std::string value;
    std::string name = key;
    if (key.size() > 2 && key.ends_with(".$")) {
      name.resize(key.size() - 2);
      const std::string* text = member.AsString();
      if (text == nullptr) return core::Fail("the member " + Quote(key) + " holds no path");
      auto dynamic = DynamicValue(*text, scope);
      if (!dynamic && untranslated == nullptr) return dynamic;
      if (dynamic) {
        value = std::move(*dynamic);
      } else {
        untranslated->push_back(key + ": " + dynamic.error().message());
        value = Quote("<TODO> " + *text);
      }
    } else {
      auto nested = TemplateExpression(member, scope, untranslated);
      if (!nested) return nested;
      value = std::move(*nested);
    }
    out += (first ? "" : ", ") + Quote(name) + ": " + value;
    first = false;
  }
  return out + "}";
}

core::Result<std::string> MergeAt(const std::string& base, std::string_view path, const std::string& value) {
  auto steps = ParseReferencePath(path);
  if (!steps) return core::Fail(steps.error());
  if (steps->empty()) return value;
  // Built from the innermost member outwards.
  std::vector<std::string> bases{base};
  for (size_t i = 0; i + 1 < steps->size(); ++i) bases.push_back(ReadSteps(bases.back(), {(*steps)[i]}));
  std::string merged = value;
  for (size_t i = steps->size(); i-- > 0;) {
    if ((*steps)[i].index) return core::Fail("the result path " + Quote(path) + " writes into a list");
    const std::string& at = bases[i];
    merged = "jsonMerge(ternary(" + at + " == nil, {}, " + at + "), {" + Quote((*steps)[i].name) + ": " + merged + "})";
  }
  return merged;
}

}  // namespace wyvo::transformer::translate
