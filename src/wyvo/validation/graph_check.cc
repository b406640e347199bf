#include <wyvo/validation/internal/graph_check.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <wyvo/core/logger.h>
#include <wyvo/core/nesting_guard.h>
#include <wyvo/evaluator/context.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/validation/internal/validation_steps.h>

namespace wyvo::model::validation {

namespace {

// Scopes nested deeper than the model reads back are refused, so that a
// tree built in code cannot exhaust the stack of the walk.
thread_local int scope_depth = 0;

constexpr uint32_t kNone = UINT32_MAX;

// The graph of one scope. Nodes are the distinct task names of the list
// (the later of two equal names holds the node's task); each node lists the
// nodes that lead to it, in list order, duplicates kept.
struct ScopeGraph {
  std::unordered_map<std::string_view, uint32_t> ids;
  std::vector<const Task*> task;
  std::vector<std::vector<uint32_t>> preds;
  uint32_t start = kNone;

  [[nodiscard]] uint32_t size() const { return static_cast<uint32_t>(task.size()); }
};

// Groups of two or more nodes that lie on a common cycle.
struct VirtualLoops {
  struct Loop {
    std::vector<uint32_t> members;
    std::vector<uint32_t> pointed_by;  // nodes outside the loop leading into it, first appearance order
    bool contains_start = false;
    bool contains_end = false;
  };
  std::vector<Loop> loops;
  std::vector<uint32_t> loop_of;  // per node; kNone outside every loop
};

// Tarjan's strongly connected components without recursion, over the
// reversed graph (the cycles are the same). Only groups of two or more.
std::vector<std::vector<uint32_t>> StronglyConnectedGroups(const ScopeGraph& graph) {
  const uint32_t n = graph.size();
  std::vector<uint32_t> index(n, kNone), low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<uint32_t> stack;
  struct Frame {
    uint32_t node;
    size_t edge;
  };
  std::vector<Frame> frames;
  std::vector<std::vector<uint32_t>> groups;
  uint32_t counter = 0;
  auto open = [&](uint32_t v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = true;
    frames.push_back({v, 0});
  };
  for (uint32_t root = 0; root < n; ++root) {
    if (index[root] != kNone) continue;
    open(root);
    while (!frames.empty()) {
      const uint32_t v = frames.back().node;
      const auto& targets = graph.preds[v];
      if (frames.back().edge < targets.size()) {
        const uint32_t w = targets[frames.back().edge++];
        if (index[w] == kNone) {
          open(w);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
      if (low[v] != index[v]) continue;
      std::vector<uint32_t> group;
      uint32_t w = kNone;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = false;
        group.push_back(w);
      } while (w != v);
      if (group.size() >= 2) groups.push_back(std::move(group));
    }
  }
  return groups;
}

VirtualLoops ExtractNamedVirtualLoops(const ScopeGraph& graph) {
  VirtualLoops result;
  result.loop_of.assign(graph.size(), kNone);
  for (auto& members : StronglyConnectedGroups(graph)) {
    const auto id = static_cast<uint32_t>(result.loops.size());
    for (uint32_t m : members) result.loop_of[m] = id;
    VirtualLoops::Loop& loop = result.loops.emplace_back();
    loop.members = std::move(members);
  }
  std::vector<uint32_t> taken_by(graph.size(), kNone);
  for (uint32_t id = 0; id < result.loops.size(); ++id) {
    VirtualLoops::Loop& loop = result.loops[id];
    for (uint32_t m : loop.members) {
      loop.contains_start = loop.contains_start || m == graph.start;
      loop.contains_end = loop.contains_end || graph.task[m]->End();
      for (uint32_t target : graph.preds[m]) {
        if (result.loop_of[target] == id || taken_by[target] == id) continue;
        taken_by[target] = id;
        loop.pointed_by.push_back(target);
      }
    }
  }
  return result;
}

// The backward search from ending tasks towards StartAt over the graph in
// which every loop is one node. Search nodes are the task nodes followed by
// the loop nodes. What an earlier search examined without reaching StartAt
// cannot reach it later, so every node is examined once over all searches.
class PassageSearch {
 public:
  PassageSearch(const ScopeGraph& graph, const VirtualLoops& loops)
      : graph_(graph), loops_(loops), examined_(graph.size() + loops.loops.size(), false) {}

  [[nodiscard]] uint32_t LoopNode(uint32_t loop) const { return graph_.size() + loop; }

  // Whether StartAt reaches `me`.
  bool Seek(uint32_t me) {
    if (me == graph_.start) return true;
    std::vector<uint32_t> pending;
    Visit(Candidate(me), pending);
    while (!pending.empty()) {
      const uint32_t node = pending.back();
      pending.pop_back();
      if (IsLoop(node) && Loop(node).contains_start) return true;
      for (uint32_t pred : Predecessors(node)) {
        if (pred == node) continue;
        if (pred == graph_.start) return true;
        Visit(Candidate(pred), pending);
      }
    }
    return false;
  }

 private:
  [[nodiscard]] bool IsLoop(uint32_t node) const { return node >= graph_.size(); }
  [[nodiscard]] const VirtualLoops::Loop& Loop(uint32_t node) const { return loops_.loops[node - graph_.size()]; }
  // A task inside a loop is searched as its loop.
  [[nodiscard]] uint32_t Candidate(uint32_t node) const {
    if (IsLoop(node) || loops_.loop_of[node] == kNone) return node;
    return LoopNode(loops_.loop_of[node]);
  }
  [[nodiscard]] const std::vector<uint32_t>& Predecessors(uint32_t node) const {
    return IsLoop(node) ? Loop(node).pointed_by : graph_.preds[node];
  }
  void Visit(uint32_t node, std::vector<uint32_t>& pending) {
    if (examined_[node]) return;
    examined_[node] = true;
    pending.push_back(node);
  }

  const ScopeGraph& graph_;
  const VirtualLoops& loops_;
  std::vector<bool> examined_;
};

class ScopeCheck {
 public:
  ScopeCheck(ValidationRun& run, ScopeTask& scope, const ScopeCheckOptions& options)
      : run_(run), scope_(scope), options_(options) {}

  core::Result<void> Run() {
    if (auto r = CheckList(); !r) return r;
    if (auto r = BuildGraph(); !r) return r;
    if (auto r = CheckReachability(); !r) return r;
    return options_.validate_tasks ? ValidateTasks() : core::Result<void>();
  }

 private:
  const TaskName& name() const { return scope_.Meta.Name; }

  core::Result<void> Reject(std::string_view member, std::string message, std::string_view log_class) {
    const size_t at = message.find("静态校验不通过");
    const std::string log_message = at == std::string::npos ? message : message.substr(at);
    return core::Fail(validation::Reject(run_, member, core::Error(std::move(message)), {log_class, name(), log_message}));
  }

  // Steps 1 to 5: name, Next, a non-empty list with an ending task.
  core::Result<void> CheckList() {
    const std::string_view cls = options_.early_log_class;
    if (IsSystemNextKeyword(name())) {
      return Reject("Name", "[ComposeTask] Validate " + StaticCheckText(name(), "名称占用关键字"), cls);
    }
    if (options_.write_next) scope_.Meta.Next = TaskName(EndTaskNoNext);
    if (!scope_.Tasks) return Reject("States", "[ComposeTask] Validate " + StaticCheckText(name(), "Tasks为空"), cls);
    if (scope_.Tasks->empty()) return Reject("States", StaticCheckText(name(), "内含至少一个Task"), cls);
    for (size_t i = 0; i < scope_.Tasks->size(); ++i) {
      if (!(*scope_.Tasks)[i]) {
        return Reject("States/" + std::to_string(i), "[ComposeTask] Validate 当前Task [" + name() + "] States[" +
                                                         std::to_string(i) + "] is null", cls);
      }
    }
    for (const auto& task : *scope_.Tasks) {
      if (task->End()) ending_.push_back(task.get());
    }
    if (ending_.empty()) return Reject("States", StaticCheckText(name(), "至少具有一个End属性节点"), cls);
    return {};
  }

  // Steps 6 and 7: the name mapping, the reversed successor mapping, and no
  // passage that leaves the scope. A passage that is no name of the list
  // fails before any of its edges would be needed.
  core::Result<void> BuildGraph() {
    const Tasks& tasks = *scope_.Tasks;
    graph_.ids.reserve(tasks.size());
    for (const auto& task : tasks) {
      auto [it, added] = graph_.ids.try_emplace(task->Name(), graph_.size());
      if (added) {
        graph_.task.push_back(task.get());
      } else {
        graph_.task[it->second] = task.get();
      }
    }
    graph_.preds.resize(graph_.size());
    if (auto it = graph_.ids.find(scope_.StartAt); it != graph_.ids.end()) graph_.start = it->second;
    for (size_t i = 0; i < tasks.size(); ++i) {
      if (auto r = AddPassages(*tasks[i], i); !r) return r;
    }
    return {};
  }

  core::Result<void> AddPassages(const Task& task, size_t position) {
    const std::vector<TaskName> passages = task.Passages();
    std::vector<uint32_t> targets;
    targets.reserve(passages.size());
    for (const TaskName& passage : passages) {
      auto it = graph_.ids.find(passage);
      if (it == graph_.ids.end()) {
        const std::string member = "States/" + std::to_string(position) + "/" + PassageMember(task, passage);
        const std::string reason = "[" + task.Name() + "] 指向 [" + passage + "] 跨出作用域或目标不存在";
        const std::string log_reason = "[" + task.Name() + "]指向[" + passage + "]跨出作用域或目标不存在";
        return core::Fail(validation::Reject(run_, member, core::Error(StaticCheckText(name(), reason)),
                                             {options_.log_class, name(), "静态校验不通过, Reason: " + log_reason}));
      }
      targets.push_back(it->second);
    }
    if (task.End() || passages.empty() || task.Name().empty()) return {};
    const uint32_t self = graph_.ids.at(task.Name());
    for (uint32_t target : targets) graph_.preds[target].push_back(self);
    return {};
  }

  // Steps 8 and 9: some ending task (or loop holding one) is reachable from
  // StartAt, unless the host switched the check off.
  core::Result<void> CheckReachability() {
    if (evaluator::FeatureOn(run_.ctx(), featuregate::DowngradeWorkflowConnectivityCheck)) return {};
    const VirtualLoops loops = ExtractNamedVirtualLoops(graph_);
    PassageSearch search(graph_, loops);
    std::vector<uint32_t> ends;
    for (const Task* task : ending_) ends.push_back(graph_.ids.at(task->Name()));
    for (uint32_t i = 0; i < loops.loops.size(); ++i) {
      const auto& loop = loops.loops[i];
      if (loop.contains_start && loop.contains_end) return {};
      if (loop.contains_end) ends.push_back(search.LoopNode(i));
    }
    for (uint32_t end : ends) {
      if (search.Seek(end)) return {};
    }
    return Reject("StartAt", StaticCheckText(name(), "StartAt与End节点间，至少存在一个通路"), options_.log_class);
  }

  // Step 10: every task of the list, in order.
  core::Result<void> ValidateTasks() {
    Tasks& tasks = *scope_.Tasks;
    for (size_t i = 0; i < tasks.size(); ++i) {
      ValidationRun::Step step(run_, "States", i);
      if (auto r = ValidateTask(*tasks[i], run_); !r) {
        const core::Error& cause = r.error();
        core::LogError("sub tasks静态校验 错误", [&] {
          return core::LogFields{{"class", core::Value(std::string(options_.log_class))},
                                 {"method", core::Value("Validate")},
                                 {"task", core::Value(name())},
                                 {"error", core::Value(cause.message())}};
        });
        return r;
      }
    }
    return {};
  }

  ValidationRun& run_;
  ScopeTask& scope_;
  const ScopeCheckOptions& options_;
  std::vector<const Task*> ending_;
  ScopeGraph graph_;
};

}  // namespace

core::Result<void> CheckScope(ValidationRun& run, ScopeTask& scope, const ScopeCheckOptions& options) {
  core::NestingGuard guard(scope_depth);
  if (guard.too_deep()) {
    run.Locate("States");
    return core::Fail("[ComposeTask] Validate " + core::ScopeNestingMessage("scopes"));
  }
  return ScopeCheck(run, scope, options).Run();
}

}  // namespace wyvo::model::validation

namespace wyvo::model {

core::Result<void> Validate(ComposeTask& task, ValidationRun& run) {
  return validation::CheckScope(run, task, {.write_next = true, .validate_tasks = true,
                                             .early_log_class = task.Meta.Type, .log_class = task.Meta.Type});
}

}  // namespace wyvo::model
