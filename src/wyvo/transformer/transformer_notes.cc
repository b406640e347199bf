// The conversions with their notes. The notes come from a second reading of
// the source, once the conversion has succeeded: the conversions themselves
// stay as they are, and callers that want no notes pay nothing for them.
#include <wyvo/core/json.h>
#include <wyvo/core/yaml.h>
#include <wyvo/transformer/conversion_text.h>
#include <wyvo/transformer/member_rules.h>
#include <wyvo/transformer/transformer.h>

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

using DropFinder = std::vector<DroppedMember> (*)(core::JsonRef root);

// Fills `notes` for a converted document given as JSON text.
core::Result<std::string> WithNotes(core::Result<std::string> yaml, std::string json, DropFinder find_dropped,
                                    ConversionNotes& notes) {
  if (!yaml) return yaml;
  auto doc = core::ParseJson(std::move(json));
  if (!doc) return core::Fail(doc.error());  // the conversion read it already
  notes.dropped = find_dropped((*doc)->root());
  notes.todo_markers = CountTodoMarkers(*yaml);
  return yaml;
}

}  // namespace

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
                   member_rules::DroppedStateMachineMembers, notes);
}

}  // namespace wyvo::transformer
