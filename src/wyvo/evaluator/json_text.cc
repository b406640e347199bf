#include <wyvo/evaluator/json_text.h>

#include <wyvo/core/json.h>
#include <wyvo/evaluator/value_walk.h>

namespace wyvo::evaluator {

namespace {

// Replaces "<", ">", "&" written since `from`; a JSON writer leaves them
// only inside string literals, where the escapes mean the same.
void EscapeHtmlFrom(std::string& out, size_t from) {
  if (out.find_first_of("<>&", from) == std::string::npos) return;
  std::string escaped;
  for (size_t i = from; i < out.size(); ++i) {
    switch (out[i]) {
      case '<': escaped += "\\u003c"; break;
      case '>': escaped += "\\u003e"; break;
      case '&': escaped += "\\u0026"; break;
      default: escaped += out[i];
    }
  }
  out.replace(from, std::string::npos, escaped);
}

class JsonWriter final : public ValueVisitor {
 public:
  explicit JsonWriter(bool html_safe) : html_safe_(html_safe) {}

  core::Result<void> Leaf(const core::Value& value, size_t) override {
    const size_t from = out_.size();
    if (auto r = core::AppendJson(out_, value); !r) return r;
    if (html_safe_ && value.IsString()) EscapeHtmlFrom(out_, from);
    return CheckSize();
  }
  core::Result<void> Open(const core::Value& container) override {
    out_ += container.IsList() ? '[' : '{';
    return {};
  }
  core::Result<void> Entry(const core::Value&, size_t index, const std::string* key) override {
    if (index > 0) out_ += ',';
    if (key != nullptr) {
      if (html_safe_) {
        AppendHtmlSafeJsonString(out_, *key);
      } else {
        core::AppendJsonString(out_, *key);
      }
      out_ += ':';
    }
    return CheckSize();
  }
  core::Result<void> Close(const core::Value& container) override {
    out_ += container.IsList() ? ']' : '}';
    return {};
  }

  std::string& text() { return out_; }

 private:
  [[nodiscard]] core::Result<void> CheckSize() const {
    if (out_.size() > kMaxWrittenJsonSize) {
      return core::Fail("json: unsupported value: longer than " + std::to_string(kMaxWrittenJsonSize) + " bytes");
    }
    return {};
  }

  bool html_safe_;
  std::string out_;
};

core::Result<std::string> WriteJson(const core::Value& value, MemberOrder order, bool html_safe) {
  JsonWriter writer(html_safe);
  if (auto r = WalkValue(value, writer, order); !r) {
    // The writer's own failures already read as JSON errors; the walk's
    // depth bound is put in the same words.
    if (r.error().kind() != core::ErrorKind::kNestingTooDeep) return std::unexpected(r.error());
    return core::Fail(core::ErrorKind::kNestingTooDeep, "json: unsupported value: " + r.error().message());
  }
  return std::move(writer.text());
}

}  // namespace

core::Result<std::string> CompactJson(const core::Value& value) {
  return WriteJson(value, MemberOrder::kStored, false);
}

core::Result<std::string> SortedHtmlSafeJson(const core::Value& value) {
  return WriteJson(value, MemberOrder::kSortedByKey, true);
}

void AppendHtmlSafeJsonString(std::string& out, std::string_view text) {
  const size_t from = out.size();
  core::AppendJsonString(out, text);
  EscapeHtmlFrom(out, from);
}

}  // namespace wyvo::evaluator
