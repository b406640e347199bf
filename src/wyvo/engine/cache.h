// What an execution keeps in the flow cache, and how it is addressed: the
// execution's cache key (from the flow context), the backend the context
// chooses, and a set and a get for each of the five kinds of entries:
//   task prototypes by name       ("nameTypePrototypeMapping")
//   task inputs by run identity   ("nameInputMapping")
//   the enclosing scope of a run  ("reverseScopeMapping")
//   Parallel progress             ("parallelStatus")
//   Map progress                  ("mapReduceStatus")
// The memory backend keeps the records themselves; the table backend keeps
// their JSON texts, and a get turns the text back into a record.
//
// Ownership: a status returned by a get belongs to the caller (its maps and
// lists are not shared with the cache); a change reaches the cache only
// through the matching set or update, which stores its own copy. Prototypes
// and scope links are shared: written once, only read afterwards.
//
// Thread safety: every operation may run on any thread; each opens its own
// cache handle. A get followed by a set is not indivisible: status changes
// that may race go through UpdateParallelStatus / UpdateMapReduceStatus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <wyvo/core/error.h>
#include <wyvo/core/record.h>
#include <wyvo/core/value.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/io/io.h>
#include <wyvo/model/base/error.h>
#include <wyvo/model/base/names.h>
#include <wyvo/engine/slot_outputs.h>
#include <wyvo/model/base/task.h>
#include <wyvo/store/names.h>

namespace wyvo::model {

// A task prototype. JSON: {"Type": ..., "Task": the task's JSON}.
struct TypeInstancePair {
  TaskType Type;
  std::shared_ptr<model::Task> Task;
};

// The enclosing scope of a task run. JSON keys "RunID", "TaskName".
struct TaskNamePair {
  std::string RunID;
  model::TaskName TaskName;

  static const core::RecordCodec<TaskNamePair>& Codec();
};

struct BranchErrorStatus {
  model::TaskName TaskName;
  model::UnitError UnitError;

  static const core::RecordCodec<BranchErrorStatus>& Codec();
};

struct ProcessorErrorStatus {
  int64_t Index = 0;
  model::UnitError UnitError;

  static const core::RecordCodec<ProcessorErrorStatus>& Codec();
};

// The progress of one Parallel run. An absent output is nullptr.
struct ParallelStatus {
  int64_t Count = 0;
  int64_t ReturnedCount = 0;
  bool Complete = false;
  std::map<model::TaskName, std::shared_ptr<io::IO>> BranchStatuses;
  std::vector<BranchErrorStatus> BranchErrorStatuses;
  std::string ExecStateID;
  int64_t ReentrantCount = 0;
  // The branches whose exit has reached the Parallel; JSON "ReturnedSlots",
  // left out while empty.
  std::set<model::TaskName> ReturnedSlots;
  // The branch outputs in the order they came; not stored, not copied.
  NotCopied<std::shared_ptr<SlotOutputLog<model::TaskName>>> OutputLog;

  static const core::RecordCodec<ParallelStatus>& Codec();
};

// The progress of one Map run, outputs by item index.
struct MapReduceStatus {
  int64_t Count = 0;
  int64_t ReturnedCount = 0;
  bool Complete = false;
  std::map<int64_t, std::shared_ptr<io::IO>> ProcessorStatuses;
  std::vector<ProcessorErrorStatus> ProcessorErrorStatuses;
  std::string ExecStateID;
  int64_t ReentrantCount = 0;
  int64_t ActiveCount = 0;
  int64_t PickUpIndex = 0;
  // The items whose exit has reached the Map; JSON "ReturnedSlots", left out
  // while empty.
  std::set<int64_t> ReturnedSlots;
  // The item outputs in the order they came; not stored, not copied.
  NotCopied<std::shared_ptr<SlotOutputLog<int64_t>>> OutputLog;

  static const core::RecordCodec<MapReduceStatus>& Codec();
};

// JSON texts of the records as the table backend stores them. A status
// writes every field (the returned slots only when there are some); an empty map or list is null, an absent output null,
// map indexes decimal texts.
[[nodiscard]] core::Result<std::string> EncodeTypeInstancePair(const TypeInstancePair& pair);
[[nodiscard]] std::string EncodeTaskNamePair(const TaskNamePair& pair);
[[nodiscard]] core::Result<std::string> EncodeParallelStatus(const ParallelStatus& status);
[[nodiscard]] core::Result<std::string> EncodeMapReduceStatus(const MapReduceStatus& status);
[[nodiscard]] core::Result<ParallelStatus> DecodeParallelStatus(std::string_view json);
[[nodiscard]] core::Result<MapReduceStatus> DecodeMapReduceStatus(std::string_view json);

// The execution's cache key: Execution "AccountId", "FlowName", "FlowId",
// "Name" and "Id" joined by "@@". "FlowName" must be a task name value, the
// others non-empty texts.
[[nodiscard]] core::Result<std::string> BuildCacheKey(const evaluator::FlowContext& ctx);

struct CacheKeyAndBackend {
  std::string key;
  store::CacheBackend backend;  // Execution "CacheBackend" when it holds a backend value, else "gridStore"
};
[[nodiscard]] core::Result<CacheKeyAndBackend> GetCacheKeyAndCacheBackend(const evaluator::FlowContext& ctx);

[[nodiscard]] core::Result<void> SetNameTypePrototypeMapping(const evaluator::FlowContext& ctx,
                                                             const std::shared_ptr<Task>& task);
[[nodiscard]] core::Result<TypeInstancePair> GetNameTypePrototypeMapping(const evaluator::FlowContext& ctx,
                                                                         std::string_view name);

// Both do nothing (the get answers a new empty object) while the feature
// DowngradeCacheNameInputMappingStore is on.
[[nodiscard]] core::Result<void> SetNameInputMapping(const evaluator::FlowContext& ctx, const Task& task,
                                                     const std::shared_ptr<io::IO>& input);
[[nodiscard]] core::Result<std::shared_ptr<io::IO>> GetNameInputMapping(const evaluator::FlowContext& ctx,
                                                                        std::string_view run_id);

// Stores `input` for `run_id` only when no input is stored for it yet:
// true when stored, false when the identity is taken. Always true while
// DowngradeCacheNameInputMappingStore is on (nothing is stored then).
[[nodiscard]] core::Result<bool> ReserveNameInputMapping(const evaluator::FlowContext& ctx, std::string_view run_id,
                                                         const std::shared_ptr<io::IO>& input);

// Moves the run `run_id` on to `stage` when it has not reached it yet, as
// one indivisible step: true when it moved (the event that stands for
// `stage` is the first of its kind), false when the run is already there or
// further (a repeated or late delivery). Stage 0 (entering) is taken only by
// a run that has no progress yet.
[[nodiscard]] core::Result<bool> AdvanceRunProgress(const evaluator::FlowContext& ctx, std::string_view run_id,
                                                    int64_t stage);

// Records that the run `leftName` is enclosed by the scope run
// `rightRuntimeName` of the prototype `rightPrototypeName`.
[[nodiscard]] core::Result<void> SetReversedScopeMapping(const evaluator::FlowContext& ctx, std::string_view leftName,
                                                         std::string_view rightPrototypeName,
                                                         std::string_view rightRuntimeName);
[[nodiscard]] core::Result<std::shared_ptr<TaskNamePair>> GetReversedScopeMapping(const evaluator::FlowContext& ctx,
                                                                                  std::string_view leftName);

[[nodiscard]] core::Result<void> SetParallelStatus(const evaluator::FlowContext& ctx, std::string_view run_id,
                                                   const ParallelStatus& status);
[[nodiscard]] core::Result<ParallelStatus> GetParallelStatus(const evaluator::FlowContext& ctx,
                                                             std::string_view run_id);
[[nodiscard]] core::Result<void> SetMapReduceStatus(const evaluator::FlowContext& ctx, std::string_view run_id,
                                                    const MapReduceStatus& status);
[[nodiscard]] core::Result<MapReduceStatus> GetMapReduceStatus(const evaluator::FlowContext& ctx,
                                                               std::string_view run_id);

// Read-change-write of one status record as one step, across threads and
// processes. `change` gets the stored record (or a new empty one, with
// `exists` false) and edits it; it answers true to store the result, false to
// leave the cache as it is, or an error to abort (returned unchanged). It may
// run more than once and must have no other effect, and it edits the record
// only when it answers true: the memory backend may hand it the stored
// record itself. For the same reason it computes what may fail or throw
// before it edits, or undoes its edits before an exception leaves it.
template <typename Status>
using StatusChange = std::function<core::Result<bool>(Status& status, bool exists)>;
[[nodiscard]] core::Result<void> UpdateParallelStatus(const evaluator::FlowContext& ctx, std::string_view run_id,
                                                      const StatusChange<ParallelStatus>& change);
[[nodiscard]] core::Result<void> UpdateMapReduceStatus(const evaluator::FlowContext& ctx, std::string_view run_id,
                                                       const StatusChange<MapReduceStatus>& change);

// Whether every branch or item has an output: exactly Count entries, none
// absent.
[[nodiscard]] bool CalculateComplete(const ParallelStatus& status);
[[nodiscard]] bool CalculateComplete(const MapReduceStatus& status);

// The conversions of a stored value into its record, by backend: the record
// itself (memory) or its JSON text (gridStore).
[[nodiscard]] core::Result<TypeInstancePair> convertNameTypePrototypeMapping(const core::Value& value,
                                                                             std::string_view backend);
[[nodiscard]] core::Result<std::shared_ptr<io::IO>> convertNameInputMapping(const core::Value& value,
                                                                            std::string_view backend);
[[nodiscard]] core::Result<std::shared_ptr<TaskNamePair>> convertReversedScopeMapping(const core::Value& value,
                                                                                      std::string_view backend);
[[nodiscard]] core::Result<ParallelStatus> convertParallelStatus(const core::Value& value, std::string_view backend);
[[nodiscard]] core::Result<MapReduceStatus> convertMapReduceStatus(const core::Value& value,
                                                                   std::string_view backend);

// The records as values the memory backend keeps.
[[nodiscard]] core::Value TypeInstancePairValue(TypeInstancePair pair);
[[nodiscard]] core::Value TaskNamePairValue(std::shared_ptr<TaskNamePair> pair);
[[nodiscard]] core::Value ParallelStatusValue(ParallelStatus status);
[[nodiscard]] core::Value MapReduceStatusValue(MapReduceStatus status);

}  // namespace wyvo::model
