#pragma once
// The search that a selection member of the object model (on a Window or
// on a Records object) builds from its arguments: one SearchSpec with one
// condition, and the kind of search it is. The Window and Records members
// share this table; each then runs the search its own way.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class Format;
class FormatFile;
}  // namespace norvane

namespace norvane::automation {

class SDatabase;
class SRecords;

inline constexpr HRESULT kHresultWindowRefersToItself = hresultFrom(0x8004120Bu);
inline constexpr HRESULT kHresultOtherDatabase = hresultFrom(0x8004120Cu);
inline constexpr HRESULT kHresultOtherApplication = hresultFrom(0x8004120Du);
inline constexpr HRESULT kHresultBadFieldName = hresultFrom(0x8004121Cu);

// The kind of search of a Records object's records.
inline constexpr int kSearchFromRecords = 7;

// What the member was given; which fields count depends on the kind.
struct SelectionArguments {
  int kind = 0;
  // The field's name; for a kept-lists search the search text.
  BSTR field = nullptr;
  const VARIANT* text = nullptr;
  std::int32_t options = 0;
  std::int16_t fuzziness = 0;
  std::int16_t fuzzSkip = 0;
  std::int32_t which = 1;
  std::int32_t first = 0;
  std::int32_t last = -1;
  Records* records = nullptr;
  const VARIANT* window = nullptr;
  BSTR windowField = nullptr;
  std::int32_t macroContext = 0;
};

// The arguments of each kind of member.
SelectionArguments IndexTermsArguments(BSTR field, const VARIANT* text, std::int32_t options,
                                       std::int16_t fuzziness, std::int16_t fuzzSkip);
SelectionArguments KeptArguments(BSTR text, std::int32_t options, std::int16_t fuzziness,
                                 std::int16_t fuzzSkip);
SelectionArguments TaggedArguments(std::int32_t which);
SelectionArguments DataArguments(BSTR field, const VARIANT* text, std::int32_t options);
SelectionArguments RecordNumberArguments(std::int32_t first, std::int32_t last);
SelectionArguments RecordsArguments(Records* records);
SelectionArguments WindowArguments(std::int32_t macroContext, const VARIANT* window);
SelectionArguments RelationalArguments(std::int32_t macroContext, BSTR field, const VARIANT* window,
                                       BSTR windowField, std::int32_t options,
                                       std::int16_t fuzziness, std::int16_t fuzzSkip);

// Where the search runs: the database object, its format file and format
// (for reading search texts), whether the database stores Unicode, the
// window the search runs in (0 for a Records object, which cannot refer
// to itself), and whether the operation is a Select (the relational
// blank-field rule).
struct SelectionTarget {
  SDatabase* database = nullptr;
  FormatFile* formatFile = nullptr;
  Format* format = nullptr;
  bool storesUnicode = false;
  WindowHandle window = 0;
  IUnknown* windowObject = nullptr;
  bool select = false;
};

// Fills spec (an empty one) for the arguments; *kind gets the kind of
// search (a tag-list Records object becomes a tagged search). S_OK, or
// the refusal: E_INVALIDARG for options out of range, a text that cannot
// be read or a Records argument that is none of ours, the codes above.
[[nodiscard]] HRESULT BuildSelectionSpec(const SelectionTarget& target,
                                         const SelectionArguments& arguments, SearchSpec* spec,
                                         int* kind);

// Fills spec (an empty one) with the terms an index listing lists: an
// index search of the field (empty: every field) or a kept search, read
// from text as the selections read it; an empty text lists every term.
[[nodiscard]] HRESULT BuildListingSpec(const SelectionTarget& target, BSTR field,
                                       const VARIANT* text, bool kept, std::int32_t options,
                                       std::int16_t fuzziness, std::int16_t fuzzSkip,
                                       SearchSpec* spec);

// The member's text value as UTF-16 (empty for none): the conversion's
// failure, else S_OK.
[[nodiscard]] HRESULT TextOfValue(const VARIANT* value, std::u16string* out);

// True when the Database object is ours or names the same database.
bool SameDatabase(SDatabase* ours, Database* other);
// S_OK when the Application object is this client's, else
// kHresultOtherApplication.
[[nodiscard]] HRESULT CheckSameApplication(_Application* application);

}  // namespace norvane::automation
