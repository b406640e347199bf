// The conversions with their notes. The notes come from a second reading of
// the source, once the conversion has succeeded: the conversions themselves
// stay as they are, and callers that want no notes pay nothing for them.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <wyvo/core/json.h>
#include <wyvo/core/yaml.h>
#include <wyvo/transformer/conversion_text.h>
#include <wyvo/transformer/member_rules.h>
#include <wyvo/transformer/transformer.h>
#include <wyvo/transformer/translate.h>

namespace wyvo::transformer {

namespace {

// Markers are counted in the text a user finishes, so a marker the source
// already held counts as well: it is just as much left to do.
size_t CountTodoMarkers(std::string_view yaml) {
  size_t count = 0;
  for (size_t at = yaml.find(kTodo); at != std::string_view::npos; at = yaml.find(kTodo, at + kTodo.size())) {
    ++count;
  }
  return count;
}

// Constructors whose "$" key replaces the object it sits in, so that the
// members beside it are lost (a converted InputPath next to Parameters),
// named by the state that holds them.
void FindHiddenMembers(core::JsonRef node, std::string_view state, std::vector<std::string>& out) {
  if (node.IsArray()) {
    for (core::JsonRef element : node.Elements()) FindHiddenMembers(element, state, out);
    return;
  }
  if (!node.IsObject()) return;
  const core::JsonRef name = node.Find("Name");
  if (node.Find("Type").valid() && name.IsString()) state = name.GetString();
  for (const auto& member : node.Members()) {
    const bool constructor = member.key == "InputConstructor" || member.key == "OutputConstructor" ||
                             member.key == "Parameters";
    if (constructor && member.value.IsObject() && member.value.Find("$").valid() && member.value.size() > 1) {
      std::string text;
      core::AppendJsonString(text, state);
      out.push_back("state " + text + ": the \"$\" key of its " + std::string(member.key) +
                    " replaces the whole object, so the members beside it are lost: build the object with "
                    "\"key.$\" entries instead");
    }
    FindHiddenMembers(member.value, state, out);
  }
}

// Whether the text holds a "$$." path that no "<TODO>" mark already
// explains (a translation marks the ones it cannot say and notes each).
bool HasUnmarkedContextPath(std::string_view yaml) {
  constexpr std::string_view kMark = "<TODO> ";
  for (size_t at = yaml.find("$$."); at != std::string_view::npos; at = yaml.find("$$.", at + 3)) {
    if (at < kMark.size() || yaml.substr(at - kMark.size(), kMark.size()) != kMark) return true;
  }
  return false;
}

// What the converted text carries over that means something else in
// version 3.
std::vector<std::string> CarriedOver(std::string_view yaml) {
  std::vector<std::string> carried;
  if (yaml.find("States.ALL") != std::string_view::npos) {
    carried.push_back("\"States.ALL\" is carried over as an error code of its own, which catches nothing: write "
                      "\"Wyvo.ALL\" to match every error");
  }
  if (HasUnmarkedContextPath(yaml)) {
    carried.push_back("\"$$.\" paths are carried over as they are and do not evaluate: the execution's input is "
                      "$Context.Execution.Input, the current state's facts are under $Context.Current");
  }
  auto json = core::YamlToJson(yaml);
  auto doc = json ? core::ParseJson(std::move(*json)) : core::Result<std::shared_ptr<core::JsonDocument>>(
                                                            core::Fail(json.error()));
  if (doc) FindHiddenMembers((*doc)->root(), "", carried);
  return carried;
}

// The type of every state of a state-machine document, by name.
void CollectStateTypes(core::JsonRef node, std::map<std::string, std::string, std::less<>>& types) {
  if (node.IsArray()) {
    for (core::JsonRef element : node.Elements()) CollectStateTypes(element, types);
    return;
  }
  if (!node.IsObject()) return;
  for (const auto& member : node.Members()) {
    if (member.key == "States" && member.value.IsObject()) {
      for (const auto& state : member.value.Members()) {
        const core::JsonRef type = state.value.IsObject() ? state.value.Find("Type") : core::JsonRef();
        if (type.IsString()) types.emplace(std::string(state.key), std::string(type.GetString()));
      }
    }
    CollectStateTypes(member.value, types);
  }
}

// The exact conversion keeps Retry and Catch on Task states only, while
// version 3 has them on Parallel and Map states too.
void ExplainFanOutPolicies(core::JsonRef root, std::vector<DroppedMember>& dropped) {
  std::map<std::string, std::string, std::less<>> types;
  CollectStateTypes(root, types);
  for (DroppedMember& member : dropped) {
    if (member.owner != DroppedMember::Owner::kState || (member.member != "Retry" && member.member != "Catch")) continue;
    const auto type = types.find(member.owner_name);
    if (type == types.end() || (type->second != "Parallel" && type->second != "Map")) continue;
    member.reason = "version 3 has " + member.member + " on " + type->second +
                    " states too: copy the rules over by hand, ErrorEquals as Errors";
  }
}

std::vector<DroppedMember> DroppedStateMachineMembersExplained(core::JsonRef root) {
  std::vector<DroppedMember> dropped = member_rules::DroppedStateMachineMembers(root);
  ExplainFanOutPolicies(root, dropped);
  return dropped;
}

using DropFinder = std::vector<DroppedMember> (*)(core::JsonRef root);

// Fills `notes` for a converted document given as JSON text.
core::Result<std::string> WithNotes(core::Result<std::string> yaml, std::string json, DropFinder find_dropped,
                                    ConversionNotes& notes) {
  if (!yaml) return yaml;
  auto doc = core::ParseJson(std::move(json));
  if (!doc) return core::Fail(doc.error());  // the conversion read it already
  notes.dropped = find_dropped((*doc)->root());
  notes.todo_markers = CountTodoMarkers(*yaml);
  notes.carried = CarriedOver(*yaml);
  return yaml;
}

// Members a translated conversion reads although the exact form leaves them
// out. A nested member ("Catch[0].ResultPath") is named by its last key.
bool ReadByTranslation(std::string_view member) {
  static constexpr std::string_view kRead[] = {
      "ResultPath", "ResultSelector", "ItemSelector", "Timestamp", "TimestampPath", "SecondsPath", "MaxDelaySeconds",
      "Retry",      "Catch",          "ErrorPath",    "CausePath", "Choices",       "Parameters",
  };
  if (const size_t dot = member.rfind('.'); dot != std::string_view::npos) member.remove_prefix(dot + 1);
  if (const size_t bracket = member.find('['); bracket != std::string_view::npos) member = member.substr(0, bracket);
  for (std::string_view key : kRead) {
    if (member == key) return true;
  }
  return false;
}

}  // namespace

core::Result<std::string> TransformFromStepFunction(std::string_view document, const core::Clock& clock,
                                                    ConversionNotes& notes, const TransformOptions& options) {
  if (!options.translate) return TransformFromStepFunction(document, clock, notes);
  notes = {};
  std::vector<UntranslatedMember> untranslated;
  auto yaml = WithNotes(TranslateFromStepFunction(document, clock, untranslated), std::string(document),
                        member_rules::DroppedStateMachineMembers, notes);
  if (!yaml) {
    notes = {};
    return yaml;
  }
  std::erase_if(notes.dropped, [](const DroppedMember& dropped) { return ReadByTranslation(dropped.member); });
  notes.untranslated = std::move(untranslated);
  return yaml;
}

core::Result<std::string> Transform2To3(std::string_view document, ConversionNotes& notes,
                                        const TransformOptions& options) {
  if (!options.translate) return Transform2To3(document, notes);
  notes = {};
  std::vector<UntranslatedMember> untranslated;
  auto yaml = TranslateFlow2To3(document, untranslated);
  if (!yaml) return yaml;
  notes.untranslated = std::move(untranslated);
  notes.todo_markers = CountTodoMarkers(*yaml);
  return yaml;
}

core::Result<std::string> Transform2To3(std::string_view document, ConversionNotes& notes) {
  notes = {};
  auto yaml = Transform2To3(document);
  if (!yaml) return yaml;
  auto json = core::YamlToJson(document);
  if (!json) return core::Fail(json.error());  // the conversion read it already
  return WithNotes(std::move(yaml), std::move(*json), member_rules::DroppedFlowMembers, notes);
}

core::Result<std::string> TransformFromStepFunction(std::string_view document, const core::Clock& clock,
                                                    ConversionNotes& notes) {
  notes = {};
  return WithNotes(TransformFromStepFunction(document, clock), std::string(document),
                   DroppedStateMachineMembersExplained, notes);
}

}  // namespace wyvo::transformer
