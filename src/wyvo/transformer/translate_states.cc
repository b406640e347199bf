// The data flow of each state, in the source language's order:
//   InputPath -> Parameters -> the work -> ResultSelector -> ResultPath -> OutputPath
// written as version-3 constructors over the state's raw input ($Input) and
// the work's raw result ($Output). Tasks, Parallel and Map states keep their
// raw input (no input constructor), so that a result path can still merge
// into it; what a Parallel branch or Map item starts from is built by a Pass
// put in front of the branch or item processor.
#include <wyvo/transformer/translate.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <wyvo/model/base/compose_task.h>
#include <wyvo/model/canvas/choice.h>
#include <wyvo/model/canvas/fail.h>
#include <wyvo/model/canvas/integration.h>
#include <wyvo/model/canvas/map_reduce.h>
#include <wyvo/model/canvas/parallel.h>
#include <wyvo/model/canvas/pass.h>
#include <wyvo/model/canvas/wait.h>
#include <wyvo/transformer/conversion_text.h>
#include <wyvo/transformer/translate_choice.h>
#include <wyvo/transformer/translate_expr.h>

namespace wyvo::transformer {

namespace {

using translate::PathScope;

// Paths read from `root`, outside any map item.
PathScope At(std::string root) { return {std::move(root), std::nullopt}; }

// What a state's output looks like to the states after it: a plain value,
// a Map item as version 3 hands it to the item processor ({"Value": item}),
// or the object version 3 makes of a Parallel's list ({"Branch0": ...}) or
// of a Map's list ({"Items": [...]}).
struct Shape {
  enum Kind { kUnknown, kPlain, kItem, kBranches, kItems } kind = kUnknown;
  size_t branches = 0;

  friend bool operator==(const Shape&, const Shape&) = default;
};

Shape Meet(Shape a, Shape b) {
  if (a.kind == Shape::kUnknown) return b;
  if (b.kind == Shape::kUnknown || a == b) return a;
  return {Shape::kPlain};
}

// The list a shaped value stands for, read from `base`.
std::string ShapedRoot(const Shape& shape, const std::string& base) {
  if (shape.kind == Shape::kItems) return "get(" + base + ", \"Items\")";
  if (shape.kind == Shape::kItem) return "get(" + base + ", \"Value\")";
  if (shape.kind != Shape::kBranches) return base;
  std::string list = "[";
  for (size_t i = 0; i < shape.branches; ++i) {
    list += (i > 0 ? ", " : "") + std::string("get(") + base + ", \"Branch" + std::to_string(i) + "\")";
  }
  return list + "]";
}

const core::Value* Member(const core::Object& state, std::string_view key) { return state.Find(key); }

// Whether a selector has a path that reads the Map's own input, not only
// the item ("$$." context paths aside).
bool ReadsMapInput(const core::Value& selector) {
  if (const core::List* list = selector.AsList()) {
    return std::ranges::any_of(*list, [](const core::Value& element) { return ReadsMapInput(element); });
  }
  const core::Object* object = selector.AsObject();
  if (object == nullptr) return false;
  for (const auto& [key, value] : *object) {
    if (const std::string* text = value.AsString(); text != nullptr && key.ends_with(".$")) {
      for (size_t at = text->find('$'); at != std::string::npos; at = text->find('$', at + 2)) {
        if (at + 1 >= text->size() || (*text)[at + 1] != '$') return true;
      }
    } else if (ReadsMapInput(value)) {
      return true;
    }
  }
  return false;
}

std::string TextOf(const core::Object& state, std::string_view key) {
  const core::Value* value = state.Find(key);
  return value != nullptr && value->IsString() ? value->GetString() : std::string();
}

// A path member that is absent or "$" leaves the value as it is.
bool KeepsValue(const core::Object& state, std::string_view key) {
  const core::Value* value = state.Find(key);
  return value == nullptr || (value->IsString() && value->GetString() == "$");
}

class ScopeTranslator {
 public:
  ScopeTranslator(const core::Object& states, std::vector<UntranslatedMember>& notes) : states_(states), notes_(notes) {}

  // `start`: what the scope's first state receives.
  void Run(model::ScopeTask& scope, Shape start);

  // The shapes of the scope's final outputs, for the note on the flow's end.
  [[nodiscard]] bool EndsShaped() const { return ends_shaped_; }

 private:
  void Note(const std::string& state, std::string reason) { notes_.push_back({state, std::move(reason)}); }

  // The expression, or the "<TODO>" text of `what` after noting why.
  std::string OrTodo(const std::string& state, core::Result<std::string> expression, std::string_view what) {
    if (expression) return *expression;
    Note(state, std::string(what) + ": " + expression.error().message());
    return Todo(what);
  }

  // A template with the members that cannot be said marked and noted.
  std::string Template(const std::string& state, const core::Value& payload, const PathScope& scope,
                       std::string_view what) {
    std::vector<std::string> untranslated;
    auto expression = translate::TemplateExpression(payload, scope, &untranslated);
    for (std::string& reason : untranslated) Note(state, std::string(what) + "." + reason);
    return OrTodo(state, std::move(expression), what);
  }

  void InferShapes(const std::string& start, Shape shape);
  Shape OutputShape(const core::Object& state, Shape in) const;
  std::string EffectiveInput(const std::string& name, const core::Object& state, const std::string& base);
  std::string Output(const std::string& name, const core::Object& state, const std::string& input,
                     const std::optional<std::string>& result);
  std::string ResultOf(const std::string& name, const core::Object& state, const std::string& raw);
  void SetOutput(model::Meta& meta, std::string output, const std::string& unchanged);

  void TranslateTask(model::Integration& task, const core::Object& state);
  void TranslatePass(model::Pass& pass, const core::Object& state);
  void TranslateChoice(model::Choice& choice, const core::Object& state);
  void TranslateWait(model::Wait& wait, const core::Object& state);
  void TranslateFail(model::Fail& fail, const core::Object& state);
  void TranslateParallel(model::Parallel& parallel, const core::Object& state);
  void TranslateMap(model::MapReduce& map, const core::Object& state);
  void TranslatePlainOutput(model::Meta& meta, const core::Object& state);
  void TranslateRecovery(model::Meta& meta, const core::Object& state);
  void StartScopeWith(model::ScopeTask& scope, const std::string& owner, const std::string& expression);

  const core::Object& states_;
  std::vector<UntranslatedMember>& notes_;
  std::map<std::string, Shape> inputs_;
  // Choices without a Default, which fail when no rule matches.
  std::vector<model::Choice*> without_default_;
  std::string current_;
  bool ends_shaped_ = false;
};

// ---- Shapes ---------------------------------------------------------------------

Shape ScopeTranslator::OutputShape(const core::Object& state, Shape in) const {
  const std::string type = TextOf(state, "Type");
  const bool plain_io = KeepsValue(state, "InputPath") && KeepsValue(state, "OutputPath");
  const core::Value* result_path = Member(state, "ResultPath");
  const bool keeps_input = result_path != nullptr && result_path->IsNull();
  if (type == "Choice" || type == "Wait" || type == "Succeed") return plain_io ? in : Shape{Shape::kPlain};
  if (keeps_input) return KeepsValue(state, "OutputPath") ? in : Shape{Shape::kPlain};
  if (type == "Pass") {
    const bool passes = plain_io && !state.Contains("Result") && !state.Contains("Parameters") &&
                        KeepsValue(state, "ResultPath");
    return passes ? in : Shape{Shape::kPlain};
  }
  const bool whole_result =
      KeepsValue(state, "ResultPath") && KeepsValue(state, "OutputPath") && !state.Contains("ResultSelector");
  if (whole_result && type == "Parallel") {
    const core::Value* branches = Member(state, "Branches");
    return {Shape::kBranches, branches != nullptr && branches->IsList() ? branches->GetList().size() : 0};
  }
  if (whole_result && type == "Map") return {Shape::kItems};
  return {Shape::kPlain};
}

void ScopeTranslator::InferShapes(const std::string& start, Shape shape) {
  inputs_.clear();
  inputs_[start] = shape;
  // Each pass can only move a state's shape down the lattice, so the loop
  // ends after a few rounds.
  for (size_t round = 0; round <= 3 * states_.size() + 1; ++round) {
    bool changed = false;
    auto flow = [&](const core::Value* next, Shape shape) {
      if (next == nullptr || !next->IsString()) return;
      Shape& in = inputs_[next->GetString()];
      const Shape met = Meet(in, shape);
      changed = changed || met != in;
      in = met;
    };
    for (const auto& [name, value] : states_) {
      const core::Object* state = value.AsObject();
      auto known = inputs_.find(name);
      if (state == nullptr || known == inputs_.end() || known->second.kind == Shape::kUnknown) continue;
      const Shape out = OutputShape(*state, known->second);
      flow(state->Find("Next"), out);
      flow(state->Find("Default"), out);
      if (const core::Value* rules = state->Find("Choices"); rules != nullptr && rules->IsList()) {
        for (const core::Value& rule : rules->GetList()) {
          if (rule.IsObject()) flow(rule.GetObject().Find("Next"), out);
        }
      }
      if (const core::Value* catchers = state->Find("Catch"); catchers != nullptr && catchers->IsList()) {
        for (const core::Value& catcher : catchers->GetList()) {
          if (catcher.IsObject()) flow(catcher.GetObject().Find("Next"), {Shape::kPlain});
        }
      }
    }
    if (!changed) break;
  }
}

// ---- Data flow --------------------------------------------------------------------

// InputPath applied to the state's input read from `base`.
std::string ScopeTranslator::EffectiveInput(const std::string& name, const core::Object& state,
                                            const std::string& base) {
  const std::string root = ShapedRoot(inputs_[name], base);
  const core::Value* path = Member(state, "InputPath");
  if (path == nullptr) return root;
  if (path->IsNull()) return "{}";
  return OrTodo(name, translate::PathExpression(path->IsString() ? path->GetString() : "", At(root)), "InputPath");
}

// The effective result: ResultSelector applied to the raw result.
std::string ScopeTranslator::ResultOf(const std::string& name, const core::Object& state, const std::string& raw) {
  const core::Value* selector = Member(state, "ResultSelector");
  if (selector == nullptr) return raw;
  return Template(name, *selector, At(raw), "ResultSelector");
}

// ResultPath then OutputPath. Without a result (`result` absent) the
// effective input is the output.
std::string ScopeTranslator::Output(const std::string& name, const core::Object& state, const std::string& input,
                                    const std::optional<std::string>& result) {
  std::string merged = input;
  if (result) {
    const core::Value* path = Member(state, "ResultPath");
    if (path == nullptr) {
      merged = *result;
    } else if (!path->IsNull()) {
      merged = OrTodo(name, translate::MergeAt(input, path->IsString() ? path->GetString() : "", *result),
                      "ResultPath");
    }
  }
  const core::Value* output_path = Member(state, "OutputPath");
  if (output_path == nullptr) return merged;
  if (output_path->IsNull()) return "{}";
  return OrTodo(name, translate::PathExpression(output_path->IsString() ? output_path->GetString() : "", At(merged)),
                "OutputPath");
}

// An output equal to `unchanged` needs no constructor. The whole input is
// handed on as it is, also when the states before gave it a shape.
void ScopeTranslator::SetOutput(model::Meta& meta, std::string output, const std::string& unchanged) {
  meta.OutputConstructor = {};
  if (output == ShapedRoot(inputs_[meta.Name], "$Input")) output = "$Input";
  if (output != unchanged) meta.OutputConstructor.Set("$", output);
}

// Pass-through states (Wait, Succeed): InputPath then OutputPath.
void ScopeTranslator::TranslatePlainOutput(model::Meta& meta, const core::Object& state) {
  meta.InputConstructor = {};
  const std::string input = EffectiveInput(meta.Name, state, "$Input");
  SetOutput(meta, Output(meta.Name, state, input, std::nullopt), "$Input");
}

// ---- Retry and catch -------------------------------------------------------------

std::vector<model::ErrCode> ErrorCodes(const core::Value* names) {
  std::vector<model::ErrCode> codes;
  if (names == nullptr || !names->IsList()) return codes;
  for (const core::Value& name : names->GetList()) {
    if (!name.IsString()) continue;
    const std::string& text = name.GetString();
    // A task's own failure is whatever code the host reports, so it is
    // matched by the wildcard.
    if (text == "States.ALL" || text == "States.TaskFailed") {
      codes.emplace_back("Wyvo.ALL");
    } else if (text == "States.Runtime") {
      codes.emplace_back(text);
      codes.emplace_back("ExpressionEvalError");
      codes.emplace_back("TypeJudgeError");
    } else {
      codes.emplace_back(text);
    }
  }
  return codes;
}

std::optional<int64_t> IntegerOf(const core::Object& object, std::string_view key, std::optional<int64_t> absent) {
  const core::Value* value = object.Find(key);
  if (value == nullptr || !value->IsNumber()) return absent;
  return static_cast<int64_t>(value->NumberAsDouble());
}

void ScopeTranslator::TranslateRecovery(model::Meta& meta, const core::Object& state) {
  meta.Retry.clear();
  meta.Catch.clear();
  if (const core::Value* retriers = state.Find("Retry"); retriers != nullptr && retriers->IsList()) {
    for (const core::Value& value : retriers->GetList()) {
      if (!value.IsObject()) continue;
      const core::Object& in = value.GetObject();
      model::Retry& retry = meta.Retry.emplace_back();
      retry.Errors = ErrorCodes(in.Find("ErrorEquals"));
      // The source's defaults: three attempts, one second, doubling.
      retry.MaxAttempts = IntegerOf(in, "MaxAttempts", 3);
      retry.IntervalSeconds = IntegerOf(in, "IntervalSeconds", 1);
      retry.MaxBackoffSeconds = IntegerOf(in, "MaxDelaySeconds", std::nullopt);
      const core::Value* rate = in.Find("BackoffRate");
      retry.BackoffRate = rate != nullptr && rate->IsNumber() ? rate->NumberAsDouble() : 2.0;
    }
  }
  if (const core::Value* catchers = state.Find("Catch"); catchers != nullptr && catchers->IsList()) {
    static const std::string kErrorOutput =
        "{\"Error\": $Context.Current.Error.Code, \"Cause\": $Context.Current.Error.Detail}";
    for (const core::Value& value : catchers->GetList()) {
      if (!value.IsObject()) continue;
      const core::Object& in = value.GetObject();
      model::Catch& c = meta.Catch.emplace_back();
      c.Errors = ErrorCodes(in.Find("ErrorEquals"));
      c.Next = TextOf(in, "Next");
      const core::Value* path = in.Find("ResultPath");
      const std::string input = ShapedRoot(inputs_[meta.Name], "$Input");
      std::string output = kErrorOutput;
      if (path != nullptr && path->IsNull()) {
        output = input;
      } else if (path != nullptr) {
        output = OrTodo(meta.Name, translate::MergeAt(input, path->IsString() ? path->GetString() : "", kErrorOutput),
                        "Catch ResultPath");
      }
      c.OutputConstructor.Set("$", output);
    }
  }
}

// ---- States ---------------------------------------------------------------------

std::string TaskModeOf(std::string_view resource) {
  if (resource.ends_with(".waitForTaskToken")) return "WaitForCustomCallback";
  if (resource.ends_with(".sync") || resource.find(".sync:") != std::string_view::npos) return "WaitForSystemCallback";
  return "RequestComplete";
}

void ScopeTranslator::TranslateTask(model::Integration& task, const core::Object& state) {
  const std::string& name = task.Meta.Name;
  task.Action = TextOf(state, "Resource");
  if (task.Action.empty()) {
    task.Action = Todo("Resource");
    Note(name, "\"Resource\" is not a text");
  }
  task.TaskMode = TaskModeOf(task.Action);
  task.Meta.InputConstructor = {};
  const std::string input = EffectiveInput(name, state, "$Input");
  task.Parameters = {};
  if (const core::Value* payload = Member(state, "Parameters")) {
    task.Parameters.Set("$", Template(name, *payload, At(input), "Parameters"));
  } else if (!KeepsValue(state, "InputPath")) {
    task.Parameters.Set("$", input);
  }
  const std::string raw = ShapedRoot(inputs_[name], "$Input");
  SetOutput(task.Meta, Output(name, state, raw, ResultOf(name, state, "$Output")), "$Output");
  TranslateRecovery(task.Meta, state);
}

void ScopeTranslator::TranslatePass(model::Pass& pass, const core::Object& state) {
  const std::string& name = pass.Meta.Name;
  pass.Meta.InputConstructor = {};
  const std::string raw = ShapedRoot(inputs_[name], "$Input");
  std::string result;
  if (const core::Value* fixed = Member(state, "Result")) {
    result = translate::Literal(*fixed);
    if (!fixed->IsObject() && KeepsValue(state, "ResultPath")) {
      Note(name, "\"Result\" is not an object, and a version-3 state's output is one");
    }
  } else {
    result = EffectiveInput(name, state, "$Input");
    if (const core::Value* payload = Member(state, "Parameters")) {
      result = Template(name, *payload, At(result), "Parameters");
    }
  }
  SetOutput(pass.Meta, Output(name, state, raw, result), "$Input");
}

void ScopeTranslator::TranslateChoice(model::Choice& choice, const core::Object& state) {
  const std::string& name = choice.Meta.Name;
  choice.Meta.InputConstructor = {};
  PathScope scope = At(ShapedRoot(inputs_[name], "$Input"));
  if (!KeepsValue(state, "InputPath") || !KeepsValue(state, "OutputPath")) {
    const std::string input = EffectiveInput(name, state, "$Input");
    choice.Meta.InputConstructor.Set("$", Output(name, state, input, std::nullopt));
    scope.root = "$Input";
    if (!KeepsValue(state, "OutputPath")) {
      Note(name, "\"OutputPath\" of a Choice: its rules read the output, version 3 has no separate choice input");
    }
  }
  if (choice.Default.empty()) without_default_.push_back(&choice);
  const core::Value* rules = Member(state, "Choices");
  if (rules == nullptr || !rules->IsList()) return;
  // The source takes the first rule that matches, the engine the last
  // condition that holds: the branches are listed in reverse.
  choice.Branches.clear();
  const core::List& list = rules->GetList();
  for (size_t i = list.size(); i-- > 0;) {
    model::ChoiceBranch& branch = choice.Branches.emplace_back();
    if (const core::Object* rule = list[i].AsObject()) branch.Meta.Next = TextOf(*rule, "Next");
    auto condition = translate::ChoiceCondition(list[i], scope);
    if (condition) {
      branch.Condition = *condition;
    } else {
      Note(name, "Choices[" + std::to_string(i) + "]: " + condition.error().message());
      auto json = core::ToJson(list[i]);
      branch.Condition = Todo(json ? *json : "");
    }
  }
}

void ScopeTranslator::TranslateWait(model::Wait& wait, const core::Object& state) {
  const std::string& name = wait.Meta.Name;
  TranslatePlainOutput(wait.Meta, state);
  if (const core::Value* at = Member(state, "Timestamp"); at != nullptr && at->IsString()) {
    wait.UntilDateTime = at->GetString();
  } else if (const core::Value* path = Member(state, "TimestampPath"); path != nullptr && path->IsString()) {
    // The deadline is read before any constructor, from the raw input, and
    // has to begin with "$".
    const std::string input = EffectiveInput(name, state, "$Input");
    auto read = translate::PathExpression(path->GetString(), At(input));
    wait.UntilDateTime = read ? "$Input == nil ? nil : " + *read : OrTodo(name, read, "TimestampPath");
  } else if (const core::Value* seconds = Member(state, "SecondsPath"); seconds != nullptr) {
    // The flow still runs, without the pause; the description keeps the
    // marker for a person to choose a duration.
    wait.Seconds = 0;
    auto json = core::ToJson(*seconds);
    wait.Meta.Description = Todo("SecondsPath " + (json ? *json : std::string()));
    Note(name, "\"SecondsPath\": version 3 takes the seconds of a Wait only as a fixed number; it waits 0 seconds");
  }
}

void ScopeTranslator::TranslateFail(model::Fail& fail, const core::Object& state) {
  fail.Meta.InputConstructor = {};
  fail.Meta.OutputConstructor = {};
  if (state.Contains("ErrorPath") || state.Contains("CausePath")) {
    Note(fail.Meta.Name, "\"ErrorPath\"/\"CausePath\": version 3 takes the code of a Fail only as a fixed text");
  }
  if (fail.Code.empty()) fail.Code = state.Contains("ErrorPath") ? Todo("ErrorPath") : "States.Fail";
}

// Puts a Pass named after `owner` in front of the scope, building the
// scope's first input with `expression`.
// `name`, or `name` with primes added until no task of the scope has it.
std::string UnusedName(const model::ScopeTask& scope, std::string name) {
  auto taken = [&](const std::string& candidate) {
    if (!scope.Tasks) return false;
    for (const auto& task : *scope.Tasks) {
      if (task->Name() == candidate) return true;
    }
    return false;
  };
  while (taken(name)) name += "'";
  return name;
}

void ScopeTranslator::StartScopeWith(model::ScopeTask& scope, const std::string& owner, const std::string& expression) {
  const std::string name = UnusedName(scope, owner + " input");
  model::Pass& pass = scope.AddState<model::Pass>();
  pass.Meta.Name = name;
  pass.Meta.Type = "Pass";
  pass.Meta.Next = scope.StartAt;
  pass.Meta.InputConstructor.Set("$", expression);
  scope.StartAt = name;
}

void ScopeTranslator::TranslateParallel(model::Parallel& parallel, const core::Object& state) {
  const std::string& name = parallel.Meta.Name;
  parallel.Meta.InputConstructor = {};
  const bool reshaped = state.Contains("Parameters") || !KeepsValue(state, "InputPath");
  if (reshaped) {
    // Inside a branch the Parallel's own input is the scope's input.
    std::string input = EffectiveInput(name, state, "$Context.Scope.Input");
    if (const core::Value* payload = Member(state, "Parameters")) {
      input = Template(name, *payload, At(input), "Parameters");
    }
    for (model::ParallelBranch& branch : parallel.Branches) StartScopeWith(branch, name, input);
  }
  std::string list = "[";
  for (size_t i = 0; i < parallel.Branches.size(); ++i) {
    list += (i > 0 ? ", " : "") + std::string("get($Output, \"Branch") + std::to_string(i) + "\")";
  }
  list += "]";
  const std::string raw = ShapedRoot(inputs_[name], "$Input");
  const Shape out = OutputShape(state, inputs_[name]);
  if (out.kind == Shape::kBranches) {
    parallel.Meta.OutputConstructor = {};
  } else {
    SetOutput(parallel.Meta, Output(name, state, raw, ResultOf(name, state, list)), "");
  }
  TranslateRecovery(parallel.Meta, state);
}

void ScopeTranslator::TranslateMap(model::MapReduce& map, const core::Object& state) {
  const std::string& name = map.Meta.Name;
  map.Meta.InputConstructor = {};
  const std::string input = EffectiveInput(name, state, "$Input");
  const std::string items = TextOf(state, "ItemsPath");
  map.ItemsPath = items.empty() ? input : OrTodo(name, translate::PathExpression(items, At(input)), "ItemsPath");
  if (map.MapConfig && map.MapConfig->MaxConcurrency && *map.MapConfig->MaxConcurrency <= 0) {
    map.MapConfig->MaxConcurrency.reset();  // 0: no limit of its own
  }
  // Each item arrives wrapped, so that an item that is not an object can
  // still be selected from or handed on.
  map.ItemKey = "Value";
  const core::Value* selector = Member(state, "ItemSelector");
  if (selector == nullptr) selector = Member(state, "Parameters");
  // Inside the item processor the Map's own input is out of sight: a
  // selector that reads it gets it carried along with each item.
  const bool carried = selector != nullptr && ReadsMapInput(*selector) && !map.ItemsPath.starts_with(kTodo);
  if (carried) {
    // (The parentheses make the braces an object, not the function's predicate.)
    map.ItemsPath = "map(" + map.ItemsPath + ", ({\"Value\": #, \"Shared\": " + input + "}))";
    map.ItemKey.clear();
  }
  if (selector != nullptr && map.Processor) {
    const PathScope scope{carried ? "get($Input, \"Shared\")" : "", "get($Input, \"Value\")"};
    StartScopeWith(*map.Processor, name, Template(name, *selector, scope, "ItemSelector"));
  }
  for (std::string_view key : {"ItemReader", "ResultWriter", "ItemBatcher", "ToleratedFailurePercentage"}) {
    if (state.Contains(key)) Note(name, translate::Quote(key) + " has no version-3 counterpart");
  }
  const std::string raw = ShapedRoot(inputs_[name], "$Input");
  if (OutputShape(state, inputs_[name]).kind == Shape::kItems) {
    map.Meta.OutputConstructor = {};
  } else {
    SetOutput(map.Meta, Output(name, state, raw, ResultOf(name, state, "get($Output, \"Items\")")), "");
  }
  TranslateRecovery(map.Meta, state);
}

// ---- Scopes ---------------------------------------------------------------------

void TranslateScope(model::ScopeTask& scope, const core::Value* states, std::vector<UntranslatedMember>& notes,
                    bool* ends_shaped, Shape start = {Shape::kPlain});

void TranslateNested(model::Task& task, const core::Object& state, std::vector<UntranslatedMember>& notes) {
  if (auto* parallel = dynamic_cast<model::Parallel*>(&task)) {
    const core::Value* branches = state.Find("Branches");
    for (size_t i = 0; i < parallel->Branches.size(); ++i) {
      const core::Value* branch = branches != nullptr && branches->IsList() && i < branches->GetList().size()
                                      ? &branches->GetList()[i]
                                      : nullptr;
      if (branch != nullptr && branch->IsObject()) {
        TranslateScope(parallel->Branches[i], branch->GetObject().Find("States"), notes, nullptr);
      }
    }
  } else if (auto* map = dynamic_cast<model::MapReduce*>(&task); map != nullptr && map->Processor) {
    const core::Value* processor = state.Find("ItemProcessor");
    if (processor == nullptr) processor = state.Find("Iterator");
    // Items arrive wrapped (TranslateMap); a selector in front unwraps them.
    const bool selected = state.Contains("ItemSelector") || state.Contains("Parameters");
    if (processor != nullptr && processor->IsObject()) {
      TranslateScope(*map->Processor, processor->GetObject().Find("States"), notes, nullptr,
                     {selected ? Shape::kPlain : Shape::kItem});
    }
  } else if (auto* nested = dynamic_cast<model::ScopeTask*>(&task)) {
    TranslateScope(*nested, state.Find("States"), notes, nullptr);
  }
}

void ScopeTranslator::Run(model::ScopeTask& scope, Shape start) {
  InferShapes(scope.StartAt, start);
  if (!scope.Tasks) return;
  // Tasks added in front of nested scopes are appended to those scopes,
  // never to this list, so iterating it is safe.
  for (auto& task : *scope.Tasks) {
    const core::Value* raw = states_.Find(task->Name());
    if (raw == nullptr || !raw->IsObject()) continue;
    const core::Object& state = raw->GetObject();
    TranslateNested(*task, state, notes_);
    if (auto* integration = dynamic_cast<model::Integration*>(task.get())) {
      TranslateTask(*integration, state);
    } else if (auto* pass = dynamic_cast<model::Pass*>(task.get())) {
      TranslatePass(*pass, state);
    } else if (auto* choice = dynamic_cast<model::Choice*>(task.get())) {
      TranslateChoice(*choice, state);
    } else if (auto* wait = dynamic_cast<model::Wait*>(task.get())) {
      TranslateWait(*wait, state);
    } else if (auto* fail = dynamic_cast<model::Fail*>(task.get())) {
      TranslateFail(*fail, state);
    } else if (auto* parallel = dynamic_cast<model::Parallel*>(task.get())) {
      TranslateParallel(*parallel, state);
    } else if (auto* map = dynamic_cast<model::MapReduce*>(task.get())) {
      TranslateMap(*map, state);
    } else if (auto* record = dynamic_cast<model::TaskRecord*>(task.get()); record != nullptr &&
                                                                          TextOf(state, "Type") == "Succeed") {
      TranslatePlainOutput(record->Meta, state);
    }
    const bool ends = state.Contains("End") || TextOf(state, "Type") == "Succeed";
    const Shape out = OutputShape(state, inputs_[task->Name()]);
    if (ends && (out.kind == Shape::kBranches || out.kind == Shape::kItems)) ends_shaped_ = true;
    if (auto* record = dynamic_cast<model::TaskRecord*>(task.get()); ends && record && out.kind == Shape::kItem) {
      // An item handed on whole leaves the processor as the item itself.
      record->Meta.OutputConstructor = {};
      record->Meta.OutputConstructor.Set("$", "get($Input, \"Value\")");
    }
  }
  for (model::Choice* choice : without_default_) {
    // The source fails with States.NoChoiceMatched where version 3 needs a
    // Default: a Fail saying so.
    const std::string name = UnusedName(scope, choice->Meta.Name + " no match");
    choice->Default = name;
    model::Fail& fail = scope.AddState<model::Fail>();
    fail.Meta.Name = name;
    fail.Meta.Type = "Fail";
    fail.Meta.End = true;
    fail.Code = "States.NoChoiceMatched";
  }
}

void TranslateScope(model::ScopeTask& scope, const core::Value* states, std::vector<UntranslatedMember>& notes,
                    bool* ends_shaped, Shape start) {
  if (states == nullptr || !states->IsObject()) return;
  ScopeTranslator translator(states->GetObject(), notes);
  translator.Run(scope, start);
  if (ends_shaped != nullptr) *ends_shaped = translator.EndsShaped();
}

// Version 3 wants every state name unique in the whole flow, the source
// only within its scope: the branches of a Parallel may repeat a name. A
// repeated name gets primes, and the references of its own scope follow.
void RenameRepeated(model::ScopeTask& scope, std::set<std::string, std::less<>>& used,
                    std::vector<UntranslatedMember>& notes) {
  if (!scope.Tasks) return;
  std::map<std::string, std::string, std::less<>> renamed;
  for (const auto& task : *scope.Tasks) {
    model::Meta& meta = task->MetaFields();
    std::string name = meta.Name;
    while (used.contains(name)) name += "'";
    if (name != meta.Name) {
      notes.push_back({meta.Name, "renamed " + translate::Quote(name) +
                                      ": version 3 wants state names unique in the whole flow, nested ones included"});
      renamed.emplace(meta.Name, name);
      meta.Name = name;
    }
    used.insert(std::move(name));
  }
  const auto follow = [&renamed](model::TaskName& target) {
    if (auto it = renamed.find(target); it != renamed.end()) target = it->second;
  };
  if (!renamed.empty()) follow(scope.StartAt);
  for (const auto& task : *scope.Tasks) {
    model::Meta& meta = task->MetaFields();
    if (!renamed.empty()) {
      follow(meta.Next);
      for (model::Catch& rule : meta.Catch) follow(rule.Next);
      if (auto* choice = dynamic_cast<model::Choice*>(task.get())) {
        follow(choice->Default);
        for (model::ChoiceBranch& branch : choice->Branches) follow(branch.Meta.Next);
      }
    }
    if (auto* parallel = dynamic_cast<model::Parallel*>(task.get())) {
      for (model::ParallelBranch& branch : parallel->Branches) RenameRepeated(branch, used, notes);
    } else if (auto* map = dynamic_cast<model::MapReduce*>(task.get()); map != nullptr && map->Processor) {
      RenameRepeated(*map->Processor, used, notes);
    } else if (auto* nested = dynamic_cast<model::ScopeTask*>(task.get())) {
      RenameRepeated(*nested, used, notes);
    }
  }
}

}  // namespace

void TranslateStateMachine(model::ScopeTask& machine, const core::Value& document,
                           std::vector<UntranslatedMember>& notes) {
  const core::Object* root = document.AsObject();
  if (root == nullptr) return;
  bool ends_shaped = false;
  TranslateScope(machine, root->Find("States"), notes, &ends_shaped);
  std::set<std::string, std::less<>> used;
  RenameRepeated(machine, used, notes);
  if (ends_shaped) {
    notes.push_back({"",
                     "the flow can end with a Parallel or Map result, which version 3 gives as an object "
                     "({\"Branch0\": ...} or {\"Items\": [...]}) where the source gives a list"});
  }
}

}  // namespace wyvo::transformer
