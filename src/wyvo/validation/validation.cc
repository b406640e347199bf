#include <wyvo/validation/validation.h>

#include <typeindex>
#include <unordered_map>
#include <utility>

#include <wyvo/core/logger.h>
#include <wyvo/model/canvas/choice.h>
#include <wyvo/model/canvas/fail.h>
#include <wyvo/model/canvas/integration.h>
#include <wyvo/model/canvas/map_reduce.h>
#include <wyvo/model/canvas/parallel.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/model/canvas/segment.h>
#include <wyvo/model/canvas/state_machine.h>
#include <wyvo/model/canvas/succeed.h>
#include <wyvo/model/canvas/wait.h>
#include <wyvo/validation/internal/validation_steps.h>

namespace wyvo::model {

namespace {

IntegrationValidator& IntegrationValidatorSlot() {
  static IntegrationValidator hook;
  return hook;
}

// Appends one reference token of a JSON pointer, escaping "~" and "/".
void AppendToken(std::string& pointer, std::string_view token) {
  pointer += '/';
  for (char c : token) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer += c;
    }
  }
}

// A policy's own failure: its message and the member at fault.
struct PolicyFault {
  std::string member;
  std::string message;  // the policy's own message; empty when the fault is the task's
  std::string reason{};  // the task's reason, when not the list's usual one
};

std::optional<PolicyFault> RetryFault(const Retry& retry) {
  constexpr std::string_view kPrefix = "[Retry] Validate Retry静态检查失败 ";
  auto fault = [&](std::string_view member, std::string_view what) {
    return PolicyFault{std::string(member), std::string(kPrefix) + std::string(what)};
  };
  if (!retry.MaxAttempts) return fault("", "MaxAttempts nil");
  if (*retry.MaxAttempts < 0) return fault("MaxAttempts", "MaxAttempts 小于0");
  if (!retry.IntervalSeconds) return fault("", "IntervalSeconds nil");
  if (*retry.IntervalSeconds < 0) return fault("IntervalSeconds", "IntervalSeconds 小于0");
  if (retry.MaxBackoffSeconds && *retry.MaxBackoffSeconds < 0) {
    return fault("MaxBackoffSeconds", "MaxBackoffSeconds 小于0");
  }
  if (retry.BackoffRate && *retry.BackoffRate < 0) return fault("BackoffRate", "BackoffRate 小于0");
  return std::nullopt;
}

std::optional<PolicyFault> RetryInOnErrorFault(const RetryInOnError& retry) {
  if (!retry.MaxAttempts) return PolicyFault{"", "[Retry] Validate Retry静态检查失败 MaxAttempts nil"};
  return std::nullopt;
}

std::optional<PolicyFault> CatchFault(const Catch& catch_policy) {
  if (catch_policy.Next.empty()) return PolicyFault{"Next", "[Catch] Validate Catch静态检查失败 Next empty"};
  return std::nullopt;
}

core::Result<void> AsResult(const std::optional<PolicyFault>& fault) {
  if (fault) return core::Fail(fault->message);
  return {};
}

// Logs a policy's own failure the way the policy does: the Retry checks
// without their "[Retry] Validate " prefix, the Catch check in words of
// its own.
void LogPolicyFault(std::string_view cls, const PolicyFault& fault) {
  validation::LogPolicyError(cls, core::Error(fault.message));
}

std::string MemberPath(std::string_view list, size_t index, std::string_view member) {
  std::string path = std::string(list) + "/" + std::to_string(index);
  if (!member.empty()) path += "/" + std::string(member);
  return path;
}

}  // namespace

core::Result<void> MemoryPrototypeRegistry::SetNameTypePrototypeMapping(const evaluator::FlowContext&,
                                                                        const std::shared_ptr<Task>& task) {
  registrations_.push_back({task->Name(), task->Type()});
  prototypes_[task->Name()] = task;
  return {};
}

core::Result<void> RecordingPrototypeRegistry::SetNameTypePrototypeMapping(const evaluator::FlowContext& ctx,
                                                                           const std::shared_ptr<Task>& task) {
  auto stored = inner_.SetNameTypePrototypeMapping(ctx, task);
  if (stored) registrations_.push_back({task->Name(), task->Type()});
  return stored;
}

std::shared_ptr<Task> MemoryPrototypeRegistry::Find(std::string_view name) const {
  auto it = prototypes_.find(TaskName(name));
  return it == prototypes_.end() ? nullptr : it->second;
}

void SetIntegrationValidator(IntegrationValidator validator) { IntegrationValidatorSlot() = std::move(validator); }

ValidationRun::ValidationRun(const evaluator::FlowContext& ctx, PrototypeRegistry& registry,
                             std::shared_ptr<const void> owner, const core::Clock& clock)
    : ctx_(ctx), registry_(registry), owner_(std::move(owner)), clock_(clock) {}

core::Result<void> ValidationRun::Register(Task& task) {
  // Shares the document's ownership without owning the task on its own.
  return registry_.SetNameTypePrototypeMapping(ctx_, std::shared_ptr<Task>(owner_, &task));
}

core::Result<void> ValidationRun::RegisterCopy(std::unique_ptr<Task> copy) {
  return registry_.SetNameTypePrototypeMapping(ctx_, std::shared_ptr<Task>(std::move(copy)));
}

ValidationRun::Step::Step(ValidationRun& run, std::string_view member) : run_(run), saved_(run.path_.size()) {
  AppendToken(run_.path_, member);
}

ValidationRun::Step::Step(ValidationRun& run, std::string_view member, size_t index)
    : run_(run), saved_(run.path_.size()) {
  AppendToken(run_.path_, member);
  AppendToken(run_.path_, std::to_string(index));
}

ValidationRun::Step::~Step() { run_.path_.resize(saved_); }

void ValidationRun::Locate(std::string_view member) {
  if (located_) return;
  located_ = true;
  failure_pointer_ = path_;
  size_t start = 0;
  while (start < member.size()) {
    size_t end = member.find('/', start);
    if (end == std::string_view::npos) end = member.size();
    AppendToken(failure_pointer_, member.substr(start, end - start));
    start = end + 1;
  }
}

std::expected<void, ValidationFailure> ValidateFlow(const std::shared_ptr<Task>& root,
                                                    const evaluator::FlowContext& ctx, PrototypeRegistry& registry,
                                                    const core::Clock& clock) {
  ValidationRun run(ctx, registry, root, clock);
  if (auto r = ValidateTask(*root, run); !r) {
    return std::unexpected(ValidationFailure{std::move(r.error()), run.failure_pointer()});
  }
  return {};
}

core::Result<void> Validate(const Retry& retry) { return AsResult(RetryFault(retry)); }
core::Result<void> Validate(const RetryInOnError& retry) { return AsResult(RetryInOnErrorFault(retry)); }
core::Result<void> Validate(const Catch& catch_policy) { return AsResult(CatchFault(catch_policy)); }

namespace {

// The first policy of `policies` that `fault_of` finds at fault, reported
// as the task's failure with `reason`. Only the policy's own checks are
// logged: a fault the task adds (catching into itself) is not the policy's.
template <typename Policy, typename FaultOf>
core::Result<void> FirstFaultyPolicy(ValidationRun& run, const Task& task, std::string_view list,
                                     const std::vector<Policy>& policies, std::string_view reason, FaultOf fault_of) {
  for (size_t i = 0; i < policies.size(); ++i) {
    if (auto fault = fault_of(policies[i])) {
      if (!fault->message.empty()) LogPolicyFault(list, *fault);
      const std::string_view why = fault->reason.empty() ? reason : std::string_view(fault->reason);
      return core::Fail(validation::RejectTask(run, MemberPath(list, i, fault->member), task.Type(), task.Name(), why));
    }
  }
  return {};
}

}  // namespace

core::Result<void> ValidateTaskRetry(ValidationRun& run, const Task& task) {
  return FirstFaultyPolicy(run, task, "Retry", task.Retry(), "Retry设置", RetryFault);
}

core::Result<void> ValidateTaskCatch(ValidationRun& run, const Task& task) {
  return FirstFaultyPolicy(run, task, "Catch", task.Catch(), "Catch 设置",
                           [&](const Catch& policy) -> std::optional<PolicyFault> {
                             if (auto fault = CatchFault(policy)) return fault;
                             if (policy.Next != task.Name()) return std::nullopt;
                             return PolicyFault{"Next", "", "Catch 设置Next不能为自身"};
                           });
}

namespace validation {

const IntegrationValidator& InstalledIntegrationValidator() { return IntegrationValidatorSlot(); }

void LogPolicyError(std::string_view cls, const core::Error& error) {
  constexpr std::string_view kRetryPrefix = "[Retry] Validate ";
  std::string message = cls == "Retry" ? error.message() : std::string("Catch 静态检查失败 Next 为空");
  if (message.starts_with(kRetryPrefix)) message.erase(0, kRetryPrefix.size());
  core::LogError(message, [&] {
    return core::LogFields{{"class", core::Value(std::string(cls))}, {"method", core::Value("Validate")}};
  });
}

core::Error Reject(ValidationRun& run, std::string_view member, core::Error error, const LogNote& note) {
  core::LogError(note.message, [&] {
    core::LogFields fields{{"class", core::Value(std::string(note.cls))}, {"method", core::Value("Validate")}};
    if (!note.task.empty()) fields.push_back({"task", core::Value(std::string(note.task))});
    if (note.payload) fields.push_back({"payload", core::Value(*note.payload)});
    if (note.cause) fields.push_back({"error", core::Value(note.cause->message())});
    return fields;
  });
  run.Locate(member);
  return error;
}

std::string StaticCheckText(std::string_view name, std::string_view reason) {
  return "当前Task [" + std::string(name) + "] 静态校验不通过, Reason: " + std::string(reason);
}

core::Error RejectTask(ValidationRun& run, std::string_view member, std::string_view prefix, std::string_view name,
                       std::string_view reason) {
  const std::string log_message = "静态校验不通过, Reason: " + std::string(reason);
  return Reject(run, member, core::Error("[" + std::string(prefix) + "] Validate " + StaticCheckText(name, reason)),
                {prefix, name, log_message});
}

namespace {

core::Result<void> WrapRegistration(ValidationRun& run, core::Result<void> stored, std::string_view name,
                                    std::string_view prefix, std::string_view log_message) {
  if (stored) return {};
  const core::Error& cause = stored.error();
  return core::Fail(Reject(
      run, "",
      core::Error::WithCause("[" + std::string(prefix) + "] Validate SetNameTypePrototypeMapping error " +
                                 cause.message(),
                             cause),
      {prefix, name, log_message, &cause}));
}

}  // namespace

core::Result<void> RegisterTask(ValidationRun& run, Task& task, std::string_view prefix,
                                std::string_view log_message) {
  return WrapRegistration(run, run.Register(task), task.Name(), prefix, log_message);
}

core::Result<void> RegisterCopy(ValidationRun& run, std::unique_ptr<Task> copy, std::string_view prefix) {
  const TaskName name = copy->Name();
  return WrapRegistration(run, run.RegisterCopy(std::move(copy)), name, prefix, "SetNameTypePrototypeMapping error");
}

core::Result<void> CheckKeywordName(ValidationRun& run, const Task& task, std::string_view prefix) {
  if (!IsSystemNextKeyword(task.Name())) return {};
  return core::Fail(RejectTask(run, "Name", prefix, task.Name(), "名称占用关键字"));
}

core::Result<void> CheckPolicies(ValidationRun& run, const Task& task) {
  if (auto r = ValidateTaskRetry(run, task); !r) return r;
  return ValidateTaskCatch(run, task);
}

void FillEndNext(Meta& meta) {
  if (meta.End) meta.Next = TaskName(EndTaskNoNext);
}

core::Result<void> CheckNoRecovery(ValidationRun& run, const Meta& meta, std::string_view type_name,
                                      std::string_view kind) {
  const bool short_log = kind == "ParallelBranch";
  auto reject = [&](std::string_view member, std::string_view what, std::string_view log_what) {
    const std::string message =
        "[" + std::string(type_name) + "] Validate " + std::string(kind) + " not support " + std::string(what);
    const std::string log_message = std::string(kind) + " 不支持" + std::string(log_what);
    return core::Fail(Reject(run, member, core::Error(message), {type_name, meta.Name, log_message}));
  };
  if (!meta.Retry.empty() || !meta.Catch.empty()) {
    return reject(meta.Retry.empty() ? "Catch" : "Retry", "Retry or Catch field",
                  short_log ? "Retry与Catch" : "Retry与Catch 配置");
  }
  if (!meta.OnErrors.empty()) return reject("OnErrors", "OnErrors field", "OnErrors");
  return {};
}

RequiredFields& RequiredFields::Meta(const model::Meta& meta, std::string_view embedded, std::string_view member) {
  const std::string prefix = std::string(member);
  Field(std::string(embedded) + ".Name", "Name", prefix + "Name", !meta.Name.empty());
  Field(std::string(embedded) + ".Type", "Type", prefix + "Type", !meta.Type.empty());
  return *this;
}

RequiredFields& RequiredFields::Scope(const ScopeTask& scope, std::string_view embedded, std::string_view member) {
  const std::string path = embedded.empty() ? std::string() : std::string(embedded) + ".";
  const std::string prefix = std::string(member);
  Meta(scope.Meta, path + "Meta", member);
  Field(path + "StartAt", "StartAt", prefix + "StartAt", !scope.StartAt.empty());
  Field(path + "Tasks", "Tasks", prefix + "States", scope.Tasks.has_value());
  return *this;
}

RequiredFields& RequiredFields::Field(std::string_view path, std::string_view field, std::string_view member,
                                      bool filled) {
  if (filled) return *this;
  if (lines_.empty()) first_member_ = std::string(member);
  lines_.push_back("Key: '" + record_ + "." + std::string(path) + "' Error:Field validation for '" +
                   std::string(field) + "' failed on the 'required' tag");
  return *this;
}

core::Result<void> RequiredFields::Check(ValidationRun& run, std::string_view type_name,
                                         std::string_view task_name) const {
  if (lines_.empty()) return {};
  std::string text;
  for (const std::string& line : lines_) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  core::Error cause(text);
  return core::Fail(Reject(run, first_member_,
                           core::Error::WithCause("[" + std::string(type_name) + "] Validate validator error " + text,
                                                  cause),
                           {type_name, task_name, "validator error", &cause}));
}

}  // namespace validation

namespace {

using Check = core::Result<void> (*)(Task& task, ValidationRun& run);

// Calls the check `Step` of the record type `Record` on a task of that type
// (the table guarantees it).
template <typename Record, core::Result<void> (*Step)(Record&, ValidationRun&)>
core::Result<void> Run(Task& task, ValidationRun& run) {
  return Step(static_cast<Record&>(task), run);
}

template <typename Record, typename Checked = Record>
std::pair<const std::type_index, Check> Row() {
  return {std::type_index(typeid(Record)), &Run<Checked, Validate>};
}

// The check of each record type, once.
const std::unordered_map<std::type_index, Check>& CheckTable() {
  static const std::unordered_map<std::type_index, Check> table = {
      Row<ComposeTask>(),    Row<Workflow>(),  Row<StateMachine, Workflow>(), Row<Segment>(),
      Row<Pass>(),           Row<Succeed>(),   Row<Fail>(),                   Row<Wait>(),
      Row<ChoiceBranch>(),   Row<Choice>(),    Row<Integration>(),            Row<Parallel>(),
      Row<ParallelBranch>(), Row<MapReduce>(), Row<MapProcessor>(),
  };
  return table;
}

}  // namespace

core::Result<void> ValidateTask(Task& task, ValidationRun& run) {
  const auto& table = CheckTable();
  auto found = table.find(std::type_index(typeid(task)));
  if (found == table.end()) return core::Fail("no validation for task type " + task.Type());
  return found->second(task, run);
}

}  // namespace wyvo::model
