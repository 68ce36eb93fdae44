#pragma once
// What the Sequence menu commands and the sequence dialogs decide without
// a window: whether a command switches sequencing off, sorts by the
// context field or asks in the dialog; the custom sequences a server
// sends; and the order in which the dialog lists them.
//
// REQUIRES: nothing (plain values).

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/search/FieldSpec.h"

namespace norvane::selection {

// What a Sequence command does with the window's current sequence.
enum class SequenceAction {
  kAskInDialog,  // the Sequence dialog chooses
  kSetSequence,  // the sequence given (none switches sequencing off)
};

// For 530 "&Sequence...", 531 (the toolbar's toggle) and 40002 "Sequence
// by this field": the level's sequence (carry-stop set counts as none) and
// the window's context field (bit 15 set: none). For kSetSequence *out
// holds the sequence to set.
SequenceAction ChooseSequenceAction(std::uint32_t commandId, const FieldSpec& levelSequence,
                                    std::uint16_t contextField, FieldSpec* out);

// One custom sequence of a server's list: its field codes (bit 15
// descending) and its stale value (not 0: it may be out of date).
struct CustomSequence {
  std::vector<std::uint16_t> codes;
  std::uint16_t stale = 0;
};

// The server's run of records, each a count n, n field codes and a stale
// value; the first is the database's default. A record cut short before
// its stale value is stale (1); one cut inside its codes is dropped with
// everything after it, and so is a record of no codes.
std::vector<CustomSequence> ParseCustomSequences(const std::uint16_t* values, std::uint32_t count);

// The key the dialog's list sorts a sequence's text by: the text form
// without its leading '*'.
std::string SequenceSortKey(const std::string& text);

}  // namespace norvane::selection
