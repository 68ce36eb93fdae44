#pragma once
// Find and Replace over the record a window is editing: the search from
// the current selection, on through the format's fields and around within
// the field it began in, the replacement of the selection through the
// window's edit buffer and Replace All. The window is reached through
// FindTarget, so the search itself needs no window.
//
// UI thread only (the target is a record window's).

#include "Client/Program/Source/search/find/FindSpecification.h"

#include <cstdint>
#include <limits>
#include <string_view>

namespace norvane {

// Where a run of searches began, so that a search that wraps stops there.
struct SearchOrigin {
  std::int16_t field = -1;
  std::int32_t start = 0;
  std::int32_t endLimit = std::numeric_limits<std::int32_t>::max();
};

// Results of FindInWindow and FindNextInWindow.
inline constexpr int kFindNone = 0;
inline constexpr int kFindFound = 1;
inline constexpr int kFindWrapped = 2;

// The record window as Find and Replace see it.
class FindTarget {
 public:
  virtual int currentField() = 0;
  virtual std::int32_t selectionStart() = 0;
  virtual std::int32_t selectionEnd() = 0;
  virtual bool databaseIsUnicode() = 0;
  // The field's cells as the record holds them; null when it has none.
  virtual const TextCell* fieldText(int field, std::int32_t* length) = 0;
  // True while the field's data has not arrived from the engine.
  virtual bool isFieldPending(int field) = 0;
  // Asks for every field of the format (and field 0 when withIdField) and
  // waits for the answer.
  virtual void fetchFields(bool withIdField) = 0;
  // The field after field in the format's tab order; -1 after the last,
  // and the first field for -1.
  virtual int nextField(int field) = 0;
  // True for fields that hold pictures or embedded objects.
  virtual bool isPictureField(int field) = 0;
  virtual void selectFieldText(int field, std::int32_t start, std::int32_t length) = 0;
  virtual void noteEditField() = 0;
  // Replaces the selected cells by text in the database's encoding with the
  // typing attributes, then marks the inserted cells indexed
  // (kReplaceSetIndexOn) or unindexed (kReplaceSetIndexOff) as indexBits
  // says, and tells the window the field changed. The number of cells
  // inserted; -1 when nothing was replaced.
  virtual std::int32_t replaceSelection(std::u16string_view text, std::uint32_t indexBits) = 0;

 protected:
  ~FindTarget() = default;
};

// The search itself, from *start (one cell on when [*start, *end) is not
// empty) in *field; on a match sets *field, *start and *end to it.
int FindInWindow(FindTarget& target, FindSpecification& specification, bool fetchAllowed,
                 const SearchOrigin& origin, int* field, std::int32_t* start, std::int32_t* end);

// Searches on from the current selection and selects the match.
int FindNextInWindow(FindTarget& target, FindSpecification& specification, bool automation);

// Replaces the selection by the find settings' replacement text; an
// origin in the same field is kept on the same text. False when nothing
// was replaced.
bool ReplaceSelection(FindTarget& target, const FindSpecification& specification,
                      SearchOrigin* origin);

// Replaces every match from the selection's start on; the number made.
int ReplaceAllInWindow(FindTarget& target, FindSpecification& specification, bool fetchAllowed);

}  // namespace norvane
