// The task model of version-3 flow documents.
//
// A document is a tree of tasks. Every task record holds the common fields in
// a member named Meta and implements the operation set Task. Records are
// plain mutable data while they are built: converters build them field by
// field and validation fills defaults into them.
//
// Ownership: a task owns its fields; a task holding a scope owns its Tasks
// list and every task in it. Copying a record, or Clone(), copies everything
// it owns, nested generic values included.
//
// Thread safety: a task carries no lock. Once built, a definition is shared
// by many executions on many threads through const references only: const
// operations write nothing, and what they hand out cannot change the
// definition (the constructor accessors return the caller's own copies).
// Per-execution state stays out of a shared definition: the engine takes a
// task's run identity from the event it handles, and an execution that
// needs a task carrying its own RunID works on its own Clone().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wyvo/core/error.h>
#include <wyvo/core/json.h>
#include <wyvo/core/record.h>
#include <wyvo/model/base/catch.h>
#include <wyvo/model/base/generic_map.h>
#include <wyvo/model/base/names.h>
#include <wyvo/model/base/on_error.h>
#include <wyvo/model/base/retry.h>

namespace wyvo::model {

// The common fields of every task. In JSON they are members of the task's
// own object, in this order, each left out when empty.
struct Meta {
  TaskName Name{};
  std::string Description{};
  TaskType Type{};
  TaskName Next{};
  bool End = false;
  std::vector<model::Retry> Retry{};
  std::vector<model::Catch> Catch{};
  std::vector<model::OnError> OnErrors{};
  int64_t Timeout = 0;  // seconds; carried through, nothing acts on it
  GenericMap InputConstructor{};
  GenericMap OutputConstructor{};
  std::string RunID{};  // JSON key "RunId"; set only on an execution's own copy
};

// The operation set of every task: its accessors, copy and codec. What the
// engine does with a task, and how validation checks it, lives beside the
// model (engine/handlers.h, validation/validation.h), chosen by the record's
// type. The accessors answer what the engine and validation should use,
// which is not always what Meta holds: each record decides (a Choice never
// has a single Next, a Fail never builds an output).
class Task {
 public:
  virtual ~Task() = default;

  [[nodiscard]] virtual const TaskName& Name() const = 0;
  [[nodiscard]] virtual TaskType Type() const = 0;
  [[nodiscard]] virtual TaskName Next() const = 0;
  [[nodiscard]] virtual bool End() const = 0;
  [[nodiscard]] virtual int64_t Timeout() const = 0;
  [[nodiscard]] virtual const std::vector<model::Retry>& Retry() const = 0;
  [[nodiscard]] virtual const std::vector<model::Catch>& Catch() const = 0;
  [[nodiscard]] virtual const std::vector<model::OnError>& OnErrors() const = 0;
  // The constructors to apply, as copies the caller owns down to the nested
  // lists and objects: changing them leaves the definition as it is. A
  // record that takes no constructor answers with a new empty map, whatever
  // its document held.
  [[nodiscard]] virtual core::Object InputConstructor() const = 0;
  [[nodiscard]] virtual core::Object OutputConstructor() const = 0;
  [[nodiscard]] virtual const std::string& RunID() const = 0;
  virtual void SetRunID(std::string run_id) = 0;
  // Every task name this task can lead to within its scope, duplicates kept.
  [[nodiscard]] virtual std::vector<TaskName> Passages() const = 0;

  // The common fields as stored.
  [[nodiscard]] virtual model::Meta& MetaFields() = 0;
  [[nodiscard]] virtual const model::Meta& MetaFields() const = 0;

  // A deep copy of the whole task.
  [[nodiscard]] virtual std::unique_ptr<Task> Clone() const = 0;

  // Decodes the members of a JSON object into this task (exact keys, then
  // keys ignoring case; unknown members ignored; null leaves a field as it
  // is). Kind mismatches are recorded in `state`; an outright failure (a
  // States list that does not decode) is returned.
  [[nodiscard]] virtual core::Result<void> DecodeMembers(core::JsonRef object, core::DecodeState& state) = 0;
  // Appends the task as one compact JSON object. Fails only on values JSON
  // cannot hold (NaN or infinities in a generic map or a rate).
  [[nodiscard]] virtual core::Result<void> AppendJson(std::string& out) const = 0;

 protected:
  Task() = default;
  Task(const Task&) = default;
  Task& operator=(const Task&) = default;
};

// The compact JSON text of a task.
[[nodiscard]] core::Result<std::string> EncodeTask(const Task& task);

// Decodes one JSON object into `task`: the first outright failure, else the
// first kind mismatch, else success.
[[nodiscard]] core::Result<void> DecodeTask(core::JsonRef object, Task& task);
[[nodiscard]] core::Result<void> DecodeTask(std::string json, Task& task);

// Base of every record: holds Meta and answers each accessor from it. A
// record overrides the accessors that its type answers differently.
class TaskRecord : public Task {
 public:
  model::Meta Meta;

  [[nodiscard]] const TaskName& Name() const override { return Meta.Name; }
  [[nodiscard]] TaskType Type() const override { return Meta.Type; }
  [[nodiscard]] TaskName Next() const override { return Meta.Next; }
  [[nodiscard]] bool End() const override { return Meta.End; }
  [[nodiscard]] int64_t Timeout() const override { return Meta.Timeout; }
  [[nodiscard]] const std::vector<model::Retry>& Retry() const override { return Meta.Retry; }
  [[nodiscard]] const std::vector<model::Catch>& Catch() const override { return Meta.Catch; }
  [[nodiscard]] const std::vector<model::OnError>& OnErrors() const override { return Meta.OnErrors; }
  [[nodiscard]] core::Object InputConstructor() const override {
    return GenericMap::DeepCopyOf(Meta.InputConstructor);
  }
  [[nodiscard]] core::Object OutputConstructor() const override {
    return GenericMap::DeepCopyOf(Meta.OutputConstructor);
  }
  [[nodiscard]] const std::string& RunID() const override { return Meta.RunID; }
  void SetRunID(std::string run_id) override { Meta.RunID = std::move(run_id); }
  // The standard rule: Next unless the task ends or Next is reserved, then
  // the targets of Catch and OnErrors entries that have one.
  [[nodiscard]] std::vector<TaskName> Passages() const override;

  [[nodiscard]] model::Meta& MetaFields() override { return Meta; }
  [[nodiscard]] const model::Meta& MetaFields() const override { return Meta; }

 protected:
  TaskRecord() = default;
  TaskRecord(const TaskRecord&) = default;
  TaskRecord& operator=(const TaskRecord&) = default;

  // Shared answers of records that override the defaults.
  static const std::vector<model::Retry>& NoRetry();
  static const std::vector<model::Catch>& NoCatch();
  static const std::vector<model::OnError>& NoOnErrors();
  // The targets of the Catch and OnErrors entries, in order, skipping
  // empty names and RetryMutexNoNext.
  void AppendCatchTargets(std::vector<TaskName>& passages) const;
};

// Implements Clone and DecodeMembers of the record Derived from its copy
// constructor and its static Codec().
template <typename Derived, typename Base = TaskRecord>
class RecordTask : public Base {
 public:
  [[nodiscard]] std::unique_ptr<Task> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  [[nodiscard]] core::Result<void> DecodeMembers(core::JsonRef object, core::DecodeState& state) override {
    return Derived::Codec().Decode(object, static_cast<Derived&>(*this), state);
  }

 protected:
  RecordTask() = default;
  RecordTask(const RecordTask&) = default;
  RecordTask& operator=(const RecordTask&) = default;
};

// An ordered list of tasks of any type, in document order (the "States" of a
// scope). Copying it clones every task. Decode never leaves a null element;
// an element set to null by code is encoded as JSON null. Copying and
// destroying take the lists nested in its tasks one after another instead
// of one call frame per level, so a tree of any depth is copied and freed
// within a small thread stack.
class Tasks : public std::vector<std::unique_ptr<Task>> {
 public:
  using std::vector<std::unique_ptr<Task>>::vector;
  Tasks() = default;
  Tasks(const Tasks& other);
  Tasks& operator=(const Tasks& other);
  Tasks(Tasks&&) noexcept = default;
  Tasks& operator=(Tasks&&) noexcept = default;
  ~Tasks();

  // Appends `task` and returns it, for building lists in code:
  //   auto& pass = states.Add<Pass>(); pass.Meta.Name = "A";
  template <typename T>
  T& Add() {
    auto task = std::make_unique<T>();
    T& ref = *task;
    push_back(std::move(task));
    return ref;
  }
};

// Decodes the JSON text of a "States" array: each element's "Type" member
// (exact key) picks the record from TypedTaskFactory, then the element
// decodes into it. The first failure ends decoding and nothing is kept.
// Its messages (Go-style "json: cannot unmarshal ...", "rawTask ...
// unmarshal error ...", the Chinese "提取type from ... 错误 ...") are a
// contract that hosts match and tests pin: reword none of them.
[[nodiscard]] core::Result<Tasks> DecodeTasks(core::JsonRef array);
[[nodiscard]] core::Result<Tasks> DecodeTasks(std::string json);

}  // namespace wyvo::model
