#include <wyvo/io/io.h>

#include <wyvo/core/json.h>
#include <wyvo/core/logger.h>

namespace wyvo::io {
namespace {

using core::LogFields;

LogFields Fields(std::string_view cls, std::string_view method) {
  return {{"class", core::Value(cls)}, {"method", core::Value(method)}};
}

core::Result<void> RejectSetValue(std::string_view cls, std::string_view expected, const core::Value& value) {
  const std::string type = GetType(value);
  core::LogError("value不是" + std::string(expected) + "类型", [&] {
    LogFields fields = Fields(cls, "SetValue");
    fields.push_back({"valueType", core::Value(type)});
    return fields;
  });
  return core::Fail("[" + std::string(cls) + "] 类型 [SetValue] 失败，value不是" + std::string(expected) +
                    "类型，valueType [" + type + "]");
}

LogFields UnmarshalFields(std::string_view raw) {
  LogFields fields = Fields("IO", "UnmarshalJSON");
  fields.push_back({"io", core::Value(raw)});
  return fields;
}

}  // namespace

core::Result<void> JSONObjectIO::SetValue(const core::Value& value) {
  if (!value.IsObject()) return RejectSetValue("jsonObject", "map", value);
  Data = value;
  return {};
}

core::Result<void> JSONArrayIO::SetValue(const core::Value& value) {
  if (!value.IsList()) return RejectSetValue("jsonArray", "array", value);
  Data = value;
  return {};
}

const core::Value& DeferredObjectIO::Built() const {
  std::call_once(once_, [this] {
    core::Value built = build_();
    data_ = built.IsObject() ? std::move(built) : core::Value::NewObject();
    build_ = nullptr;  // lets go of what the builder holds
  });
  return data_;
}

size_t DeferredObjectIO::Length() const { return Built().GetObject().size(); }

core::Result<void> DeferredObjectIO::SetValue(const core::Value& value) {
  if (!value.IsObject()) return RejectSetValue("jsonObject", "map", value);
  Built();
  data_ = value;
  return {};
}

core::Value DeferredObjectIO::Value() const { return Built(); }

bool IO::Deferred() const { return dynamic_cast<const DeferredObjectIO*>(held_.get()) != nullptr; }

core::Result<void> IO::SetValue(const core::Value& value) {
  if (!held_) return core::Fail("[IO] 类型 [SetValue] 失败，io为空");
  return held_->SetValue(value);
}

core::Result<void> IO::UnmarshalJSON(std::string_view raw) {
  const bool is_array = raw.size() >= 2 && raw.front() == '[' && raw.back() == ']';
  const bool is_object = raw.size() >= 2 && raw.front() == '{' && raw.back() == '}';
  if (!is_array && !is_object) {
    core::LogError("InvalidIOType", [&] { return UnmarshalFields(raw); });
    return core::Fail("[IO] 类型 [UnmarshalJSON] 失败，io类型未知，io [" + std::string(raw) + "]");
  }
  auto decoded = core::ParseJsonValue(raw);
  if (!decoded) {
    core::LogError("反序列化错误", [&] { return UnmarshalFields(raw); });
    return core::Fail(core::Error::Wrap("[IO] 类型 [UnmarshalJSON] 失败 ", decoded.error()));
  }
  if (is_array) {
    held_ = std::make_shared<JSONArrayIO>(std::move(*decoded));
  } else {
    held_ = std::make_shared<JSONObjectIO>(std::move(*decoded));
  }
  return {};
}

std::shared_ptr<core::Extension> IO::Clone() const {
  const core::Value copy = Value().DeepCopy();
  if (!held_) return std::make_shared<IO>();
  if (Type() == kJSONArray) return NewArrayIO(copy);
  return NewObjectIO(copy);
}

bool IO::Equals(const core::Extension& other) const {
  const auto* io = dynamic_cast<const IO*>(&other);
  return io != nullptr && io->Type() == Type() && io->Value() == Value();
}

std::string IO::JsonText() const {
  auto text = core::ToJson(Value());
  return text ? std::move(*text) : std::string();
}

std::shared_ptr<IO> NewObjectIO(core::Value object) { return std::make_shared<IO>(std::make_shared<JSONObjectIO>(std::move(object))); }
std::shared_ptr<IO> NewArrayIO(core::Value list) { return std::make_shared<IO>(std::make_shared<JSONArrayIO>(std::move(list))); }
std::shared_ptr<IO> NewDeferredObjectIO(std::function<core::Value()> build) {
  return std::make_shared<IO>(std::make_shared<DeferredObjectIO>(std::move(build)));
}
std::shared_ptr<IO> NewEmptyObjectIO() { return NewObjectIO(core::Value::NewObject()); }

core::Result<std::shared_ptr<IO>> NewIOFromString(std::string_view text) {
  auto io = std::make_shared<IO>();
  if (auto read = io->UnmarshalJSON(text); !read) {
    core::LogError("UnmarshalJSON错误", [] { return Fields("IO", "UnmarshalJSON"); });
    return std::unexpected(read.error());
  }
  return io;
}

std::shared_ptr<IO> AsIO(const core::Value& value) {
  if (!value.IsExtension()) return nullptr;
  return std::dynamic_pointer_cast<IO>(value.GetExtension());
}

bool IsNil(const core::Value& value) { return value.IsNull() || (value.IsExtension() && !value.GetExtension()); }

std::string GetType(const core::Value& value) {
  switch (value.kind()) {
    case core::Kind::kNull: return "nil";
    case core::Kind::kBool: return "bool";
    case core::Kind::kInt: return "int";
    case core::Kind::kUint: return "uint64";
    case core::Kind::kDouble: return "float64";
    case core::Kind::kString: return "string";
    case core::Kind::kList: return "[]interface {}";
    case core::Kind::kObject: return "map[string]interface {}";
    case core::Kind::kExtension:
      if (!value.GetExtension()) return "nil";
      if (AsIO(value)) return "*io.IO";
      return std::string(value.GetExtension()->KindName());
  }
  return "invalid";
}

std::optional<core::List> ToAnyArray(const core::Value& value, std::string_view key) {
  if (!value.IsList()) return std::nullopt;
  core::List out;
  out.reserve(value.GetList().size());
  for (const core::Value& element : value.GetList()) {
    if (key.empty()) {
      out.push_back(element);
    } else {
      core::Object entry;
      entry.Set(std::string(key), element);
      out.emplace_back(std::move(entry));
    }
  }
  return out;
}

std::optional<core::Object> ToMapStringAny(const core::Value& value) {
  if (!value.IsObject()) return std::nullopt;
  return core::Object(value.GetObject());
}

core::Result<std::vector<std::shared_ptr<IO>>> AnyArrayToIOArray(const core::List& list) {
  std::vector<std::shared_ptr<IO>> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const core::Value& element = list[i];
    if (element.IsObject()) {
      out.push_back(NewObjectIO(element));
    } else if (auto io = AsIO(element)) {
      out.push_back(std::move(io));
    } else if (element.IsList()) {
      out.push_back(NewArrayIO(element));
    } else if (IsNil(element)) {
      core::LogError("数组元素为Nil", [&] {
        LogFields fields = Fields("IO", "AnyArrayToIOArray");
        fields.push_back({"index", core::Value(static_cast<int64_t>(i))});
        return fields;
      });
      return core::Fail("empty ptr element found in array");
    } else {
      const std::string type = GetType(element);
      core::LogError("数组元素类型不支持", [&] {
        LogFields fields = Fields("IO", "AnyArrayToIOArray");
        fields.push_back({"index", core::Value(static_cast<int64_t>(i))});
        fields.push_back({"elementType", core::Value(type)});
        return fields;
      });
      return core::Fail("unsupported array element type [" + type + "]");
    }
  }
  return out;
}

}  // namespace wyvo::io
