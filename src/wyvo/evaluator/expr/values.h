// Run-time values of the language. Values are core::Value; the kinds the
// generic value model lacks travel as extensions: Go slices with a concrete
// element type ([]int, []string, [][]interface {}), byte strings ([]uint8)
// and the groups of groupBy. A core Uint value is a byte (uint8).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wyvo/core/value.h>
#include <wyvo/evaluator/expr/types.h>

namespace wyvo::evaluator::expr {

// A list whose Go type is a slice of a concrete element type.
class TypedList final : public core::Extension {
 public:
  TypedList(TypePtr type, std::shared_ptr<core::List> items) : type_(std::move(type)), items_(std::move(items)) {}
  [[nodiscard]] std::string_view KindName() const override { return "list"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] const TypePtr& type() const { return type_; }
  [[nodiscard]] core::List& items() const { return *items_; }
  // As JSON writes a slice: the list of its values.
  [[nodiscard]] std::string JsonText() const override;

 private:
  TypePtr type_;
  std::shared_ptr<core::List> items_;
};

// []uint8.
class ByteString final : public core::Extension {
 public:
  explicit ByteString(std::string bytes) : bytes_(std::move(bytes)) {}
  [[nodiscard]] std::string_view KindName() const override { return "bytes"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  // As JSON writes a byte slice: a text of the standard Base64 encoding.
  [[nodiscard]] std::string JsonText() const override;

 private:
  std::string bytes_;
};

// map[interface {}][]interface {}: groups keyed by any comparable value.
class GroupMap final : public core::Extension {
 public:
  using Entry = std::pair<core::Value, core::Value>;
  [[nodiscard]] std::string_view KindName() const override { return "object"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] const core::Value* Find(const core::Value& key) const;
  [[nodiscard]] std::vector<Entry>& entries() { return entries_; }
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// A Go nil map[string]interface {} or nil []interface {}: a container type
// with no container behind it, as an object or array IO without data shows
// to expressions. It reads as empty, is nil to == nil, ?? and ?., and
// writes as JSON null.
class NilCollection final : public core::Extension {
 public:
  explicit NilCollection(TypePtr type) : type_(std::move(type)) {}
  [[nodiscard]] std::string_view KindName() const override { return type_->IsMap() ? "object" : "list"; }
  [[nodiscard]] std::shared_ptr<core::Extension> Clone() const override;
  [[nodiscard]] bool Equals(const core::Extension& other) const override;
  [[nodiscard]] std::string JsonText() const override { return "null"; }
  [[nodiscard]] const TypePtr& type() const { return type_; }

 private:
  TypePtr type_;
};

// Standard Base64 (with "=" fill characters).
std::string Base64Encode(std::string_view data);

core::Value MakeTypedList(TypePtr slice_type, core::List items);
core::Value MakeBytes(std::string bytes);
core::Value MakeByte(uint8_t b);
core::Value MakeNilMap();
core::Value MakeNilList();
core::Value MakeNilList(TypePtr slice_type);

// The elements of a plain or typed list (none for a nil slice); nullptr for
// anything else.
const core::List* ListItems(const core::Value& v);
const TypedList* AsTypedList(const core::Value& v);
const ByteString* AsBytes(const core::Value& v);
const GroupMap* AsGroupMap(const core::Value& v);
const NilCollection* AsNilCollection(const core::Value& v);
// The members of an object, or none for a nil map; nullptr for anything else.
const core::Object* ObjectItems(const core::Value& v);
// Go's nil test: null, or a nil map or slice.
bool IsNil(const core::Value& v);

// Writes nested values keeping what is left to write on a stack of its own,
// not on the call stack: values may be nested deeper than it allows. A
// writer writes one value's own text in WriteOne and schedules its parts.
class StackWriter {
 public:
  // Past `limit` more bytes, the text ends in "...".
  explicit StackWriter(std::string& out, size_t limit = SIZE_MAX)
      : out_(out), limit_(limit > SIZE_MAX - out.size() ? SIZE_MAX : out.size() + limit) {}
  virtual ~StackWriter() = default;
  void Write(const core::Value& root);

 protected:
  virtual void WriteOne(const core::Value& v) = 0;
  void LaterText(std::string text) { tasks_.push_back(Task{nullptr, std::move(text)}); }
  void LaterValue(const core::Value& v) { tasks_.push_back(Task{&v, {}}); }
  // "[" now, then the items with `separator` between them, then "]".
  void WriteItems(const core::List& items, std::string_view separator);
  // The bytes as numbers, "[97 98]" with separator ' '.
  void WriteBytes(std::string_view bytes, char separator);

  std::string& out_;

 private:
  struct Task {
    const core::Value* value = nullptr;
    std::string text;
  };
  size_t limit_;
  std::vector<Task> tasks_;
};

// Go's %T of a value: "<nil>", "int", "float64", "[]interface {}", ...
std::string GoTypeName(const core::Value& v);
// The static type of a value bound in an environment.
TypePtr TypeOfValue(const core::Value& v);
// Go's %v of a value.
std::string GoFormat(const core::Value& v);
void AppendGoFormat(std::string& out, const core::Value& v);

}  // namespace wyvo::evaluator::expr
