/*
 * Keeps the bookkeeping that ties fan-out runs to their children. Run numbers live in
 * RunIndexTable values inside the context maps: ChildContext adds the fan-out's number to the
 * child's Scope, RunNumberOf looks one up in Current, and ForgetRun removes a finished run from
 * both maps. A table is never edited in place; With and Without build a new one, which has to be
 * Put back to take effect. ReserveRunID names the children in a repeatable way.
 */
#include <wyvo/engine/fan_out.h>

#include <wyvo/core/json.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/engine_support.h>

namespace wyvo::model {
namespace {

namespace keys = evaluator;

// Null means either that the key is absent or that its value is of another kind. The pointer
// refers to the table held by the map, so it must not be used once that entry is replaced.
const RunIndexTable* TableAt(const core::Value& map, std::string_view key) {
  const core::Value* value = Lookup(map, key);
  return value ? AsRunIndexTable(*value) : nullptr;
}

}  // namespace

std::optional<int64_t> RunIndexTable::Find(std::string_view run_id) const {
  auto found = entries_.find(run_id);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

// Copies all entries, so whoever still holds the old table sees no change. An existing number for
// the run is replaced.
core::Value RunIndexTable::With(std::string_view run_id, int64_t value) const {
  Entries entries = entries_;
  entries.insert_or_assign(std::string(run_id), value);
  return MakeRunIndexTable(std::move(entries));
}

core::Value RunIndexTable::Without(std::string_view run_id) const {
  Entries entries = entries_;
  // An unknown run gives an equal copy. The erase goes through an iterator because std::map takes
  // a string_view key for erase only from C++23 on.
  if (auto found = entries.find(run_id); found != entries.end()) entries.erase(found);
  return MakeRunIndexTable(std::move(entries));
}

std::shared_ptr<core::Extension> RunIndexTable::Clone() const { return std::make_shared<RunIndexTable>(entries_); }

bool RunIndexTable::Equals(const core::Extension& other) const {
  const auto* o = dynamic_cast<const RunIndexTable*>(&other);
  return o != nullptr && o->entries_ == entries_;
}

std::string RunIndexTable::JsonText() const {
  std::string out = "{";
  for (const auto& [run, value] : entries_) {
    // A length above 1 means that something follows the opening brace, so a comma is due.
    if (out.size() > 1) out += ',';
    core::AppendJsonString(out, run);
    out += ':' + std::to_string(value);
  }
  return out + "}";
}

core::Value RunIndexTable::ExpressionValue() const {
  core::Object object;
  for (const auto& [run, value] : entries_) object.Set(run, core::Value(value));
  return core::Value(std::move(object));
}

core::Value MakeRunIndexTable(RunIndexTable::Entries entries) {
  return core::Value(std::shared_ptr<core::Extension>(std::make_shared<RunIndexTable>(std::move(entries))));
}

const RunIndexTable* AsRunIndexTable(const core::Value& value) {
  if (!value.IsExtension()) return nullptr;
  return dynamic_cast<const RunIndexTable*>(value.GetExtension().get());
}

std::optional<int64_t> RunNumberOf(const evaluator::FlowContext& ctx, std::string_view fan_out_run,
                                   std::string_view integer_key) {
  if (const RunIndexTable* table = TableAt(ctx.Current, CtxKey_FanOutRunNumbers)) {
    // A table without this run does not end the search. With {"a":3}, asking for "a" gives 3,
    // while "b" goes on to the integer entry, which belongs to the innermost fan-out.
    if (auto number = table->Find(fan_out_run)) return number;
  }
  const core::Value* number = Lookup(ctx.Current, integer_key);
  if (number != nullptr && number->IsInt()) return number->GetInt();
  return std::nullopt;
}

core::Result<std::string> ReserveRunID(const evaluator::FlowContext& ctx, std::string_view name,
                                       std::string_view fan_out_run, int64_t run_number, int64_t slot,
                                       const std::shared_ptr<io::IO>& input) {
  // Built only from the arguments, so a repeated step arrives at the same identity. For run "r1"
  // and slot 2 the middle part is "r1 #2", which keeps children with the same name apart.
  std::string run_id = DeriveRunID(name, std::string(fan_out_run) + " #" + std::to_string(slot), run_number);
  // Taken means this very child was named before (its fan-out step ran
  // again): its stored input is the same.
  auto reserved = ReserveNameInputMapping(ctx, run_id, input);
  if (!reserved) return core::Fail(std::move(reserved.error()));
  return run_id;
}

void ForgetRun(evaluator::FlowContext& ctx, std::string_view run_id) {
  if (const core::Value* held = Lookup(ctx.Current, keys::CtxCurrentKey_RetryCount)) {
    const RetryCountTable* table = AsRetryCountTable(*held);
    // The check avoids copying and storing a table that has nothing to drop. The new table is
    // complete before Put replaces the entry `table` points into.
    if (table != nullptr && table->runs().contains(run_id)) Put(ctx.Current, keys::CtxCurrentKey_RetryCount, table->Without(run_id));
  }
  // The number can be in both maps, since ChildContext writes it to Scope and RunNumberOf reads it
  // from Current.
  for (core::Value* map : {&ctx.Current, &ctx.Scope}) {
    const RunIndexTable* numbers = TableAt(*map, CtxKey_FanOutRunNumbers);
    if (numbers != nullptr && numbers->Find(run_id)) Put(*map, CtxKey_FanOutRunNumbers, numbers->Without(run_id));
  }
}

// Works on a copy and reads the parent's values from `ctx`, so writing to the copy cannot disturb
// what is still to be read.
evaluator::FlowContext ChildContext(const evaluator::FlowContext& ctx, const FanOutScope& scope, const TaskName& child,
                                    const core::Value& scope_input, const core::Value& input) {
  evaluator::FlowContext copy = evaluator::CopyContext(ctx);
  const core::Value* fan_out_name = Lookup(ctx.Current, keys::CtxCurrentKey_TaskName);
  Put(copy.Scope, keys::CtxScopeKey_ScopeName,
      fan_out_name ? *fan_out_name : evaluator::MakeTaskName(scope.fan_out.Name()));
  Put(copy.Scope, keys::CtxScopeKey_ScopeRunID, core::Value(scope.fan_out.RunID()));
  // With the feature on, the input entry in Scope stays as CopyContext left it.
  if (!evaluator::FeatureOn(ctx, featuregate::DowngradeCtxScopeInputStore)) {
    Put(copy.Scope, keys::CtxScopeKey_Input, scope_input);
  }
  Put(copy.Scope, scope.integer_key, core::Value(scope.run_number));
  const RunIndexTable* numbers = TableAt(ctx.Scope, CtxKey_FanOutRunNumbers);
  const RunIndexTable none;
  // Starts from the parent's Scope table so the numbers of outer fan-outs survive: {"outer":1}
  // plus run "inner" with number 2 gives {"inner":2,"outer":1}. The integer entry above has room
  // for one number only.
  Put(copy.Scope, CtxKey_FanOutRunNumbers, (numbers ? *numbers : none).With(scope.fan_out.RunID(), scope.run_number));
  Put(copy.Current, keys::CtxCurrentKey_TaskName, evaluator::MakeTaskName(child));
  Put(copy.Current, keys::CtxCurrentKey_Input, input);
  // These two describe the fan-out's own step, not the child's, so the child starts without them.
  Remove(copy.Current, keys::CtxCurrentKey_ExecStateID);
  Remove(copy.Current, CtxKey_FanOutSlot);
  return copy;
}

FlowError StatusFailure(std::string_view code, std::string detail, std::string inner_prefix, core::Error cause,
                        std::string_view log, core::LogFields fields) {
  // The prefix goes on the cause, while `code` and `detail` describe the outer error. It is logged
  // here, so a caller need only return it.
  FlowError error = Failure(code, std::move(detail), core::Error::Wrap(std::move(inner_prefix), std::move(cause)));
  LogFailure(log, error, std::move(fields));
  return error;
}

}  // namespace wyvo::model
