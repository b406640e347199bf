// IO values: the unit of data that flows between tasks (a task's input and
// output, a branch's result, a cache entry). An IO is always a JSON object
// ("JSONObject") or a JSON array ("JSONArray"), never a bare scalar.
//
// IO values are handled by shared pointer and share their data: Value()
// hands out the held object or list itself, and the wrappers built by the
// conversions share the caller's containers. An IO travels inside a
// core::Value as an Extension.
//
// Thread safety: none of its own. Share an IO across threads only for
// reading; a change is visible wherever the IO or its data is shared.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <wyvo/core/error.h>
#include <wyvo/core/value.h>

namespace wyvo::io {

using IOType = std::string;
inline constexpr std::string_view kJSONObject = "JSONObject";
inline constexpr std::string_view kJSONArray = "JSONArray";

// The operations every variant offers.
class IOAbstract {
 public:
  virtual ~IOAbstract() = default;
  [[nodiscard]] virtual size_t Length() const = 0;
  // Replaces the data; the variant never changes (an object IO takes only an
  // object). On failure the data stays as it was.
  [[nodiscard]] virtual core::Result<void> SetValue(const core::Value& value) = 0;
  [[nodiscard]] virtual IOType Type() const = 0;
  // The held object or list itself (null while the data is absent).
  [[nodiscard]] virtual core::Value Value() const = 0;
};

class JSONObjectIO final : public IOAbstract {
 public:
  // `data` is an object value (shared) or null.
  explicit JSONObjectIO(core::Value data = {}) : Data(std::move(data)) {}
  [[nodiscard]] size_t Length() const override { return Data.IsObject() ? Data.GetObject().size() : 0; }
  [[nodiscard]] core::Result<void> SetValue(const core::Value& value) override;
  [[nodiscard]] IOType Type() const override { return IOType(kJSONObject); }
  [[nodiscard]] core::Value Value() const override { return Data; }

  core::Value Data;  // an object, or null: absent counts as empty
};

class JSONArrayIO final : public IOAbstract {
 public:
  // `data` is a list value (shared) or null.
  explicit JSONArrayIO(core::Value data = {}) : Data(std::move(data)) {}
  [[nodiscard]] size_t Length() const override { return Data.IsList() ? Data.GetList().size() : 0; }
  [[nodiscard]] core::Result<void> SetValue(const core::Value& value) override;
  [[nodiscard]] IOType Type() const override { return IOType(kJSONArray); }
  [[nodiscard]] core::Value Value() const override { return Data; }

  core::Value Data;  // a list, or null: absent counts as empty
};

// An object IO whose object is built when something first reads it: for
// outputs that are handed on with every event but seldom read, and costly
// to build. The builder runs at most once; a result that is not an object
// counts as an empty object. Reading is safe from several threads.
class DeferredObjectIO final : public IOAbstract {
 public:
  explicit DeferredObjectIO(std::function<core::Value()> build) : build_(std::move(build)) {}
  [[nodiscard]] size_t Length() const override;
  [[nodiscard]] core::Result<void> SetValue(const core::Value& value) override;
  [[nodiscard]] IOType Type() const override { return IOType(kJSONObject); }
  [[nodiscard]] core::Value Value() const override;

 private:
  const core::Value& Built() const;
  mutable std::once_flag once_;
  mutable std::function<core::Value()> build_;
  mutable core::Value data_;
};

// The wrapper every task input and output is. It forwards each operation to
// what it holds: a JSONObjectIO, a JSONArrayIO or another IO.
class IO final : public IOAbstract, public core::Extension {
 public:
  IO() = default;
  explicit IO(std::shared_ptr<IOAbstract> held) : held_(std::move(held)) {}

  [[nodiscard]] size_t Length() const override { return held_ ? held_->Length() : 0; }
  [[nodiscard]] core::Result<void> SetValue(const core::Value& value) override;
  [[nodiscard]] IOType Type() const override { return held_ ? held_->Type() : IOType(); }
  [[nodiscard]] core::Value Value() const override { return held_ ? held_->Value() : core::Value(); }
  [[nodiscard]] const std::shared_ptr<IOAbstract>& Held() const { return held_; }
  // Whether it holds a DeferredObjectIO: its data is an object, known
  // without building it.
  [[nodiscard]] bool Deferred() const;

  // Reads a JSON object or array text, decided by its first and last byte.
  // On failure the IO keeps what it held.
  [[nodiscard]] core::Result<void> UnmarshalJSON(std::string_view raw);

  // core::Extension
  [[nodiscard]] std::string_view KindName() const override { return "IO"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] std::string JsonText() const override;

 private:
  std::shared_ptr<IOAbstract> held_;
};

// An object IO / array IO sharing the container of an object / list value.
[[nodiscard]] std::shared_ptr<IO> NewObjectIO(core::Value object);
[[nodiscard]] std::shared_ptr<IO> NewArrayIO(core::Value list);
// An object IO built by `build` when first read (DeferredObjectIO).
[[nodiscard]] std::shared_ptr<IO> NewDeferredObjectIO(std::function<core::Value()> build);
// An object IO over a new empty object.
[[nodiscard]] std::shared_ptr<IO> NewEmptyObjectIO();
// An IO read from a JSON object or array text.
[[nodiscard]] core::Result<std::shared_ptr<IO>> NewIOFromString(std::string_view text);

// The IO a value holds, or nullptr.
[[nodiscard]] std::shared_ptr<IO> AsIO(const core::Value& value);
[[nodiscard]] inline core::Value IOValue(std::shared_ptr<IO> io) { return core::Value(std::shared_ptr<core::Extension>(std::move(io))); }

// Whether a value is absent or a reference to nothing.
[[nodiscard]] bool IsNil(const core::Value& value);
// A readable type name for messages: "nil", "bool", "int", "float64",
// "string", "[]interface {}", "map[string]interface {}", "*io.IO", ...
[[nodiscard]] std::string GetType(const core::Value& value);

// A new list with one entry per element of a list: the element itself, or
// with a key, a one-entry object {key: element}. Nothing for a non-list.
[[nodiscard]] std::optional<core::List> ToAnyArray(const core::Value& value, std::string_view key);
// A new object with the entries of an object. Nothing for a non-object.
[[nodiscard]] std::optional<core::Object> ToMapStringAny(const core::Value& value);
// One IO per element: objects and lists become IO values sharing them, IO
// values stay; anything else fails. Nothing partial is returned.
[[nodiscard]] core::Result<std::vector<std::shared_ptr<IO>>> AnyArrayToIOArray(const core::List& list);

}  // namespace wyvo::io
