#include <wyvo/transformer/conversion_notes.h>

#include <wyvo/core/json.h>

namespace wyvo::transformer {

namespace {

std::string Quoted(std::string_view text) {
  std::string out;
  core::AppendJsonString(out, text);
  return out;
}

std::string OwnerText(const DroppedMember& dropped) {
  switch (dropped.owner) {
    case DroppedMember::Owner::kDocument: return "document";
    case DroppedMember::Owner::kState: return "state " + Quoted(dropped.owner_name);
    case DroppedMember::Owner::kStep: return "step " + Quoted(dropped.owner_name);
  }
  return "document";
}

std::string Counted(size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string Reason(const DroppedMember& dropped) {
  return dropped.reason.empty() ? std::string("no version-3 counterpart") : dropped.reason;
}

}  // namespace

std::string NotesText(const ConversionNotes& notes) {
  if (notes.empty()) return {};
  std::string text;
  for (const DroppedMember& dropped : notes.dropped) {
    text += "note: " + OwnerText(dropped) + ": " + Quoted(dropped.member) + " dropped (" + Reason(dropped) + ")\n";
  }
  for (const std::string& sentence : notes.carried) text += "note: " + sentence + "\n";
  for (const UntranslatedMember& member : notes.untranslated) {
    text += "note: " + (member.state.empty() ? std::string("document") : "state " + Quoted(member.state)) + ": " +
            member.reason + "\n";
  }
  text += "note: " + Counted(notes.dropped.size(), "member dropped", "members dropped") + ", " +
          Counted(notes.todo_markers, "value marked <TODO>", "values marked <TODO>") + "\n";
  return text;
}

}  // namespace wyvo::transformer
