/*
 * Decides a Sequence command's outcome from plain values and unpacks the server's custom
 * sequences. The three functions are independent; the dialog code calls them and acts on the
 * results.
 */
#include "Client/Program/Source/search/dialogs/SequenceChoices.h"

#include "Client/Program/Source/search/SequenceCommands.h"

namespace norvane::selection {

SequenceAction ChooseSequenceAction(std::uint32_t commandId, const FieldSpec& levelSequence,
                                    std::uint16_t contextField, FieldSpec* out) {
  const int kind = levelSequence.carryStop != 0 ? FieldSpec::kNone : levelSequence.kind();
  // Wipes *out before levelSequence's field number is read below, so the two must not be the same
  // object.
  out->clear();
  out->carryStop = 0;
  switch (commandId) {
    case kCommandSequenceToggle:
      return kind == FieldSpec::kNone ? SequenceAction::kAskInDialog : SequenceAction::kSetSequence;
    case kCommandSequenceByField: {
      const std::uint16_t field = contextField & kFieldCodeNumberMask;
      // The direction is not compared, so a descending sort by this field is switched off too.
      const bool sortedByField =
          kind == FieldSpec::kOneField && levelSequence.fieldNumber() == field;
      if (!sortedByField) out->setField(field, false);
      return SequenceAction::kSetSequence;
    }
    default:
      return SequenceAction::kAskInDialog;
  }
}

std::vector<CustomSequence> ParseCustomSequences(const std::uint16_t* values, std::uint32_t count) {
  std::vector<CustomSequence> sequences;
  std::uint32_t at = 0;
  while (values != nullptr && at < count) {
    const std::uint32_t n = values[at];
    // The subtraction cannot wrap, as at < count here. With {1, 2, 0, 3, 5, 6} the second record
    // starts at 3 and wants 3 codes, but 6 - 3 - 1 = 2 remain, so parsing stops.
    if (n == 0 || count - at - 1 < n) break;
    CustomSequence sequence;
    sequence.codes.assign(values + at + 1, values + at + 1 + n);
    at += 1 + n;
    sequence.stale = at < count ? values[at] : 1;
    ++at;
    sequences.push_back(std::move(sequence));
  }
  return sequences;
}

std::string SequenceSortKey(const std::string& text) {
  return !text.empty() && text[0] == '*' ? text.substr(1) : text;
}

}  // namespace norvane::selection
