#include <wyvo/model/base/task.h>

#include <wyvo/core/result_macros.h>

namespace wyvo::model {

std::vector<TaskName> TaskRecord::Passages() const {
  std::vector<TaskName> passages;
  if (!Meta.End && !IsSystemNextKeyword(Meta.Next)) passages.push_back(Meta.Next);
  AppendCatchTargets(passages);
  return passages;
}

void TaskRecord::AppendCatchTargets(std::vector<TaskName>& passages) const {
  auto is_target = [](const TaskName& next) { return !next.empty() && next != RetryMutexNoNext; };
  for (const model::Catch& c : Meta.Catch) {
    if (is_target(c.Next)) passages.push_back(c.Next);
  }
  for (const model::OnError& e : Meta.OnErrors) {
    if (is_target(e.Next)) passages.push_back(e.Next);
  }
}

const std::vector<model::Retry>& TaskRecord::NoRetry() {
  static const std::vector<model::Retry> none;
  return none;
}

const std::vector<model::Catch>& TaskRecord::NoCatch() {
  static const std::vector<model::Catch> none;
  return none;
}

const std::vector<model::OnError>& TaskRecord::NoOnErrors() {
  static const std::vector<model::OnError> none;
  return none;
}

namespace {

using TaskList = std::vector<std::unique_ptr<Task>>;

// Set while the outermost copy of a list runs: the lists nested in the
// tasks it clones are queued here (source, copy) and filled in turn. The
// copies sit inside freshly cloned tasks on the heap, so their addresses
// hold until the queue is done.
thread_local std::vector<std::pair<const Tasks*, Tasks*>>* pending_copies = nullptr;
// Set while the outermost list is destroyed: nested lists hand their tasks
// over instead of freeing them in a deeper frame.
thread_local TaskList* pending_frees = nullptr;

void CloneElements(const Tasks& from, Tasks& into) {
  into.reserve(from.size());
  for (const auto& task : from) into.push_back(task ? task->Clone() : nullptr);
}

template <typename T>
class ResetOnExit {
 public:
  ResetOnExit(T*& slot, T* value) : slot_(slot) { slot_ = value; }
  ~ResetOnExit() { slot_ = nullptr; }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  T*& slot_;
};

}  // namespace

Tasks::Tasks(const Tasks& other) : TaskList() {
  if (pending_copies != nullptr) {
    pending_copies->emplace_back(&other, this);
    return;
  }
  std::vector<std::pair<const Tasks*, Tasks*>> queue;
  ResetOnExit<std::vector<std::pair<const Tasks*, Tasks*>>> active(pending_copies, &queue);
  CloneElements(other, *this);
  for (size_t i = 0; i < queue.size(); ++i) {
    const auto [from, into] = queue[i];
    CloneElements(*from, *into);
  }
}

Tasks::~Tasks() {
  if (pending_frees != nullptr) {
    for (auto& task : *this) {
      if (task) pending_frees->push_back(std::move(task));
    }
    return;
  }
  TaskList doomed = std::move(static_cast<TaskList&>(*this));
  ResetOnExit<TaskList> active(pending_frees, &doomed);
  while (!doomed.empty()) {
    std::unique_ptr<Task> task = std::move(doomed.back());
    doomed.pop_back();
    task.reset();
  }
}

Tasks& Tasks::operator=(const Tasks& other) {
  if (this != &other) *this = Tasks(other);
  return *this;
}

core::Result<std::string> EncodeTask(const Task& task) {
  std::string out;
  WYVO_RETURN_IF_ERROR(task.AppendJson(out));
  return out;
}

core::Result<void> DecodeTask(core::JsonRef object, Task& task) {
  core::DecodeState state;
  WYVO_RETURN_IF_ERROR(task.DecodeMembers(object, state));
  if (state.first_mismatch()) return core::Fail(*state.first_mismatch());
  return {};
}

core::Result<void> DecodeTask(std::string json, Task& task) {
  WYVO_ASSIGN_OR_RETURN(auto doc, core::ParseJson(std::move(json)));
  return DecodeTask(doc->root(), task);
}

}  // namespace wyvo::model
