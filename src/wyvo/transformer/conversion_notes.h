// What a conversion could not carry into the version-3 flow.
//
// A conversion is mechanical: members of the source that have no version-3
// counterpart are left out, and what needs a person's decision is written
// with the marker "<TODO>". ConversionNotes lists the members left out and
// counts the markers, so that a user can tell a faithful conversion from a
// lossy one. The library only collects the notes; showing them is up to the
// caller (NotesText gives the lines the command-line tool prints).
//
// Thread safety: plain values; no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wyvo::transformer {

// One member of the source that the converted flow does not carry.
struct DroppedMember {
  enum class Owner {
    kDocument,  // the document root
    kState,     // a state of a state-machine document, named by its key
    kStep,      // a step of a version-2 flow, named by its "name"
  };
  Owner owner = Owner::kDocument;
  // The state's or step's name; empty for the document root.
  std::string owner_name;
  // The member's key as written; members of nested records are named by
  // their path from the owner ("Retry[0].MaxDelaySeconds").
  std::string member;
  // Why it is dropped, when version 3 has a counterpart the conversion does
  // not fill; empty: version 3 has none.
  std::string reason{};

  friend bool operator==(const DroppedMember&, const DroppedMember&) = default;
};

// Something a translated conversion could not say in version 3, and why.
struct UntranslatedMember {
  std::string state;   // the state's name; empty: the document as a whole
  std::string reason;  // a sentence naming the member

  friend bool operator==(const UntranslatedMember&, const UntranslatedMember&) = default;
};

struct ConversionNotes {
  // In document order. Comments are never listed.
  std::vector<DroppedMember> dropped;
  // How many "<TODO>" markers the converted YAML holds.
  size_t todo_markers = 0;
  // What the converted flow carries over that does not mean there what it
  // meant in the source, one sentence each.
  std::vector<std::string> carried{};
  // With translation: what stayed untranslated, in the order met.
  std::vector<UntranslatedMember> untranslated{};

  [[nodiscard]] bool empty() const {
    return dropped.empty() && todo_markers == 0 && carried.empty() && untranslated.empty();
  }
};

// One line per dropped member, one per carried-over sentence, then one
// summary line, each ending in a line break; nothing when there is nothing
// to say:
//   note: state "Pass": "Assign" dropped (no version-3 counterpart)
//   note: document: "QueryLanguage" dropped (no version-3 counterpart)
//   note: state "P": "Catch" dropped (version 3 has Catch on Parallel and Map states too: ...)
//   note: "States.ALL" is carried over as an error code of its own ...
//   note: state "Pick": States.ArrayPartition has no version-3 counterpart
//   note: 2 members dropped, 1 value marked <TODO>
// Names and members are quoted with JSON escapes, so that no name can break
// or forge a line.
[[nodiscard]] std::string NotesText(const ConversionNotes& notes);

}  // namespace wyvo::transformer
