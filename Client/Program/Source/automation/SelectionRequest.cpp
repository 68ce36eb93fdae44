/*
 * Translates the arguments of a macro's selection or listing call into a SearchSpec. The
 * ...Arguments functions pack each call into one SelectionArguments, which only borrows the
 * caller's strings, variants and objects, so these must live until the spec is built.
 * BuildSelectionSpec then picks a helper by kind, and the helper fills the first condition and
 * whatever else its search needs. BuildListingSpec reuses the index and kept helpers in a mode
 * that accepts empty text. Records and windows handed in as objects are checked against this
 * client's application before their contents are used.
 */
#include "Client/Program/Source/automation/SelectionRequest.h"

#include <strings.h>

#include <string>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SRecords.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/dialogs/SearchPageRules.h"
#include "Client/Program/Source/services/dates/AutomationValues.h"
#include "Client/Program/Source/services/text/AnsiText.h"

namespace norvane::automation {
namespace {

using selection::KeptChoice;

// Index-term options.
constexpr std::int32_t kIndexKindBits = 0x3;
// The two low bits are read as one number, not as separate flags. For index terms 0 means no
// restriction and 3 is refused; for kept terms 1, 2 and 3 are private, shared and both, and 0 is
// refused.
constexpr std::int32_t kIndexWords = 1;
constexpr std::int32_t kIndexNumbers = 2;
constexpr std::int32_t kUniqueTerms = 0x4;
constexpr std::int32_t kAllTermsAnd = 0x10;
// Field-data options.
constexpr std::int32_t kDataMatchCase = 0x1;
constexpr std::int32_t kDataMatchPunctuation = 0x2;
constexpr std::int32_t kDataWholeField = 0x4;
constexpr std::int32_t kDataMatchAccents = 0x8;
// As a signed 16-bit field number this is -2; it stands in when the field name is "***".
constexpr std::int16_t kDataEveryField = static_cast<std::int16_t>(0xfffe);
constexpr std::uint32_t kDataNoFieldName = 0x8000;
constexpr char kDataAllFieldsName[] = "***";
// Records whose bitmap is named in the search.
constexpr std::uint32_t kConditionOwnBitmap = kConditionFromWindow | kConditionUnique;

// Converts by the BSTR's stored length; null gives an empty string, so callers need no null check
// of their own.
std::string AnsiOf(BSTR text) {
  return text != nullptr ? Utf16ToAnsiText(std::u16string_view(text, SysStringLen(text)))
                         : std::string();
}

// The field of a name in the format file: S_OK, or kHresultBadFieldName.
HRESULT FieldOfName(FormatFile* formatFile, BSTR name, std::int16_t* field) {
  if (formatFile == nullptr) return kHresultBadFieldName;
  const std::string text = AnsiOf(name);
  const std::uint16_t found = formatFile->findFieldByName(text.c_str());
  // On failure *field keeps its old value; callers return the error before using it.
  if (found == kNoSuchField) return kHresultBadFieldName;
  *field = static_cast<std::int16_t>(found);
  return S_OK;
}

// The parser's answer: a selection takes only a text it read; a listing
// also takes an empty one, which lists every term.
HRESULT ParseAnswer(int parsed, bool listing, SearchSpec* spec) {
  if (parsed == kParseOk) return S_OK;
  if (!listing || parsed != kParseEmpty) return E_INVALIDARG;
  // Added with OR, so the word, number and unique flags set before parsing survive. This is why
  // the helpers set their flags first and call ParseAnswer last.
  spec->conditions[0].flags |= kConditionRange;
  return S_OK;
}

// Resolves the field, sets the flags, then parses the text into the spec. Only BuildListingSpec
// passes listing as true; a selection with empty text fails with E_INVALIDARG.
HRESULT IndexTerms(const SelectionTarget& target, const SelectionArguments& a, SearchSpec* spec,
                   bool listing = false) {
  SearchCondition& condition = spec->conditions[0];
  if (HRESULT hr = FieldOfName(target.formatFile, a.field, &condition.field); hr != S_OK) return hr;
  switch (a.options & kIndexKindBits) {
    case kIndexWords:
      condition.flags = kConditionAllWords;
      break;
    case kIndexNumbers:
      condition.flags = kConditionAllNumbers;
      break;
    case 0:
      condition.flags = 0;
      break;
    default:
      return E_INVALIDARG;
  }
  // Must follow the switch, whose cases assign the flags rather than add to them.
  if ((a.options & kUniqueTerms) != 0) condition.flags |= kConditionUnique;
  // The cast keeps the bits of the signed argument, so -1 is stored as 65535.
  condition.fuzziness = static_cast<std::uint16_t>(a.fuzziness);
  condition.fuzzSkip = static_cast<std::uint16_t>(a.fuzzSkip);
  std::u16string text;
  if (HRESULT hr = TextOfValue(a.text, &text); FAILED(hr)) return hr;
  return ParseAnswer(SearchSpec::parseWordsText(target.format, text.c_str(), spec,
                                                (a.options & kAllTermsAnd) != 0, false),
                     listing, spec);
}

// Here a.field holds the text to parse, not a field name, because KeptArguments puts it there.
// Kept terms belong to no field, so the condition gets kConditionNoField and the format file is
// not consulted.
HRESULT KeptTerms(const SelectionTarget& target, const SelectionArguments& a, SearchSpec* spec,
                  bool listing = false) {
  SearchCondition& condition = spec->conditions[0];
  switch (a.options & kIndexKindBits) {
    case 1:
      condition.flags = selection::KeptPageFlags(KeptChoice::kPrivate);
      break;
    case 2:
      condition.flags = selection::KeptPageFlags(KeptChoice::kShared);
      break;
    case 3:
      condition.flags = selection::KeptPageFlags(KeptChoice::kBoth);
      break;
    default:
      return E_INVALIDARG;
  }
  if ((a.options & kUniqueTerms) != 0) condition.flags |= kConditionUnique;
  condition.field = kConditionNoField;
  condition.fuzziness = static_cast<std::uint16_t>(a.fuzziness);
  condition.fuzzSkip = static_cast<std::uint16_t>(a.fuzzSkip);
  // The pointer and length are chosen together, so a null BSTR becomes an empty text, which only a
  // listing accepts.
  const std::u16string text(a.field != nullptr ? a.field : u"",
                            a.field != nullptr ? SysStringLen(a.field) : 0);
  return ParseAnswer(
      SearchSpec::parseKeptText(target.format, text.c_str(), spec, (a.options & kAllTermsAnd) != 0),
      listing, spec);
}

// Takes tag list 1 or 2 and stores it counted from zero in the condition's field: list 2 becomes
// field 1.
HRESULT Tagged(std::int32_t which, SearchSpec* spec) {
  if (which != 1 && which != 2) return E_INVALIDARG;
  spec->conditions[0].flags = kConditionTags;
  spec->conditions[0].field = static_cast<std::int16_t>(which - 1);
  return S_OK;
}

// Builds a search in the field data itself. The flags depend on the server's protocol level as
// well as on the options; without a format the level counts as 0.
HRESULT FieldData(const SelectionTarget& target, const SelectionArguments& a, SearchSpec* spec) {
  SearchCondition& condition = spec->conditions[0];
  selection::DataPageOptions options;
  options.entireField = (a.options & kDataWholeField) != 0;
  options.matchCase = (a.options & kDataMatchCase) != 0;
  options.punctuation = (a.options & kDataMatchPunctuation) != 0;
  options.accents = (a.options & kDataMatchAccents) != 0;
  const int level = target.format != nullptr ? target.format->serverProtocolLevel() : 0;
  condition.flags = selection::DataPageFlags(options, level);
  const std::string name = AnsiOf(a.field);
  // Tested before the lookup, because "***" is no name from the format file and works even without
  // one.
  if (name == kDataAllFieldsName) {
    condition.field = kDataEveryField;
  } else if (HRESULT hr = FieldOfName(target.formatFile, a.field, &condition.field); hr != S_OK) {
    return hr;
  } else if (name.empty()) {
    // Reached only when the format file accepted the empty name, so the condition holds a found
    // field as well as this mark.
    condition.flags |= kDataNoFieldName;
  }
  std::u16string text;
  if (HRESULT hr = TextOfValue(a.text, &text); FAILED(hr)) return hr;
  // The length is passed along, so the text is not cut at a NUL; zero is the success answer here.
  return SearchSpec::setDataText(target.storesUnicode, text.data(), text.size(), spec) == 0
             ? S_OK
             : E_INVALIDARG;
}

// Puts the range in order: 0 and 0 become 1 to the set's last position, 5 and -1 become 5 to 5.
// first is raised to 1 before last may copy it, so -3 and -1 give 1 to 1.
void RecordNumbers(std::int32_t first, std::int32_t last, SearchSpec* spec) {
  spec->conditions[0].flags = kConditionPositions | kConditionRange;
  if (first < 1) first = 1;
  if (last == 0) last = kLastPositionOfSet;
  if (last < 0) last = first;
  spec->firstPosition = first;
  spec->lastPosition = last;
}

// S_OK when the object's Application is this client's, else
// kHresultOtherApplication; an application that cannot be had here is
// another client's.
template <typename T>
HRESULT CheckApplicationOf(T* object) {
  _Application* application = nullptr;
  const HRESULT got = object->get_Application(&application);
  const HRESULT ours =
      SUCCEEDED(got) ? CheckSameApplication(application) : kHresultOtherApplication;
  // Released only after the comparison, which still calls the object.
  if (application != nullptr) application->Release();
  return ours;
}

// Uses the set's bitmap as the condition, or turns a tag list into a tagged search. The database
// is checked first, then the application, then whether the object is one of this client's own.
HRESULT FromRecords(const SelectionTarget& target, Records* records, SearchSpec* spec, int* kind) {
  // Only a Records object is taken, and nothing of it is believed but the
  // number its getpSRecords gives, looked up among the live objects here.
  Records* face = nullptr;
  if (records == nullptr ||
      FAILED(records->QueryInterface(IID_Records, reinterpret_cast<void**>(&face))) ||
      face == nullptr) {
    return E_INVALIDARG;
  }
  // The query only proves the interface; the caller's reference keeps the object alive for the
  // calls below.
  face->Release();
  Database* database = nullptr;
  if (HRESULT hr = records->get_Database(&database); FAILED(hr)) return hr;
  const bool same = SameDatabase(target.database, database);
  if (database != nullptr) database->Release();
  if (!same) return kHresultOtherDatabase;
  if (HRESULT hr = CheckApplicationOf(records); hr != S_OK) return hr;
  SRecords* source = SRecords::fromInterface(records);
  if (source == nullptr) return kHresultOtherApplication;
  // A tag list is searched by its number instead of a bitmap, so *kind changes from
  // kSearchFromRecords to kSearchTagged.
  if (source->kind() == SRecords::kTagList) {
    *kind = selection::kSearchTagged;
    return Tagged(source->which(), spec);
  }
  spec->conditions[0].flags = kConditionOwnBitmap;
  spec->setBitmap(selection::Scan::getBitmap(source->records()));
  *kind = kSearchFromRecords;
  return S_OK;
}

// The Window argument as a Window object (one reference): the object
// itself, or the window of that name among the macro context's.
HRESULT WindowOf(const SelectionArguments& a, Window** out) {
  *out = nullptr;
  if (a.window == nullptr) return E_INVALIDARG;
  // punkVal serves both variant types, since an IDispatch is also an IUnknown. An object without
  // the Window interface falls through to the lookup in the collection.
  if ((a.window->vt == VT_DISPATCH || a.window->vt == VT_UNKNOWN) && a.window->punkVal != nullptr &&
      SUCCEEDED(a.window->punkVal->QueryInterface(IID_Window, reinterpret_cast<void**>(out)))) {
    return S_OK;
  }
  // The collection depends on the macro context, so the same name can be looked up among different
  // windows.
  IDispatch* collection = SApplication::instance().frameWindows(a.macroContext);
  if (collection == nullptr) return E_FAIL;
  Windows* windows = nullptr;
  HRESULT hr = collection->QueryInterface(IID_Windows, reinterpret_cast<void**>(&windows));
  collection->Release();
  if (FAILED(hr) || windows == nullptr) return FAILED(hr) ? hr : E_FAIL;
  hr = windows->get_Item(*a.window, out);
  windows->Release();
  // Success without an object becomes a failure, so callers may use *out unchecked whenever the
  // result succeeded.
  if (SUCCEEDED(hr) && *out == nullptr) hr = E_FAIL;
  return hr;
}

// The other window's handle, after its database and application are
// checked; *formatFile (may be null) gets its database's format file.
HRESULT OtherWindow(const SelectionTarget& target, Window* window, WindowHandle* handle,
                    FormatFile** formatFile) {
  // A null formatFile also sets the rule for databases: FromWindow passes null and needs the same
  // database, while Relational passes a pointer and may join a window of another one.
  if (HRESULT hr = CheckApplicationOf(window); hr != S_OK) return hr;
  Database* database = nullptr;
  if (HRESULT hr = window->get_Database(&database); FAILED(hr)) return hr;
  SDatabase* local = SDatabase::fromInterface(database);
  const bool same = SameDatabase(target.database, database);
  if (database != nullptr) database->Release();
  // A database that is not one of this client's objects yields no format file, and the later field
  // lookup then answers kHresultBadFieldName.
  if (formatFile != nullptr) *formatFile = local != nullptr ? local->formatFile() : nullptr;
  if (!same && formatFile == nullptr) return kHresultOtherDatabase;
  std::int32_t number = 0;
  if (HRESULT hr = window->gethWnd(&number); FAILED(hr)) return hr;
  *handle = static_cast<WindowHandle>(static_cast<std::uint32_t>(number));
  return S_OK;
}

// Only the window's handle goes into the spec, so the object's reference can be given back before
// the spec is used.
HRESULT FromWindow(const SelectionTarget& target, const SelectionArguments& a, SearchSpec* spec) {
  Window* window = nullptr;
  if (HRESULT hr = WindowOf(a, &window); FAILED(hr)) return hr;
  WindowHandle handle = 0;
  const HRESULT hr = OtherWindow(target, window, &handle, nullptr);
  window->Release();
  if (hr != S_OK) return hr;
  spec->conditions[0].flags = kConditionFromWindow;
  spec->otherWindow = handle;
  return S_OK;
}

// The relational word of the options; E_INVALIDARG for a choice out of
// range.
HRESULT RelationalWord(std::int32_t options, bool select, std::uint32_t* word) {
  // Each table is indexed by a two-bit choice; the last entries are fillers, because a choice of 3
  // is refused before any lookup.
  static constexpr std::uint32_t kTerms[] = {kRelationIndexedTerms | kRelationUnindexedTerms,
                                             kRelationIndexedTerms, kRelationUnindexedTerms, 0};
  static constexpr std::uint32_t kKinds[] = {kRelationWords | kRelationNumbers, kRelationWords,
                                             kRelationNumbers, 0};
  static constexpr std::uint32_t kMatch[] = {kRelationFirstTermOnly, kRelationAllTerms, 0, 0};
  static constexpr std::uint32_t kRange[] = {0, kRelationRangeStart, kRelationRangeEnd, 0};
  // Bits 0-1 choose the terms, 2-3 the kinds, 4-5 the match and 7-8 the range. Options 0x95 give 1
  // for each: indexed terms, words, all terms and range start.
  const auto terms = static_cast<unsigned>(options & 0x3);
  const auto kinds = static_cast<unsigned>((options >> 2) & 0x3);
  const auto match = static_cast<unsigned>((options >> 4) & 0x3);
  const auto range = static_cast<unsigned>((options >> 7) & 0x3);
  if (terms == 3 || kinds == 3 || match == 3 || range == 3) return E_INVALIDARG;
  std::uint32_t result = kTerms[terms] | kKinds[kinds] | kMatch[match] | kRange[range];
  if ((options & 0x40) != 0) result |= kRelationWildcards;
  // Bits 0x200 and 0x400 work in reverse: setting them turns a behaviour off. Options 0 thus ask
  // for recalculation and, in a selection, for blank matches too.
  if (select && (options & 0x200) == 0) result |= kRelationBlankMatches;
  if ((options & 0x400) == 0) result |= kRelationRecalculate;
  *word = result;
  return S_OK;
}

// Joins a field of the target with a field of another window. Each name is looked up in the format
// file of its own side, and the window is released as soon as its handle and format file are
// known.
HRESULT Relational(const SelectionTarget& target, const SelectionArguments& a, SearchSpec* spec) {
  Window* window = nullptr;
  if (HRESULT hr = WindowOf(a, &window); FAILED(hr)) return hr;
  WindowHandle handle = 0;
  FormatFile* otherFile = nullptr;
  // Comparing the objects settles the plain case without any call to the other window.
  const bool itself =
      target.windowObject != nullptr && static_cast<IUnknown*>(window) == target.windowObject;
  HRESULT hr =
      itself ? kHresultWindowRefersToItself : OtherWindow(target, window, &handle, &otherFile);
  window->Release();
  if (hr != S_OK) return hr;
  // Catches a different object that stands for the same window; a target without a window handle
  // skips this test.
  if (target.window != 0 && handle == target.window) return kHresultWindowRefersToItself;
  std::uint32_t word = 0;
  if (hr = RelationalWord(a.options, target.select, &word); hr != S_OK) return hr;
  SearchCondition& condition = spec->conditions[0];
  // Found in the target's format file; a.windowField below is looked up in the other window's.
  if (hr = FieldOfName(target.formatFile, a.field, &condition.field); hr != S_OK) return hr;
  std::int16_t otherField = 0;
  if (hr = FieldOfName(otherFile, a.windowField, &otherField); hr != S_OK) return hr;
  condition.flags = kConditionRelational;
  condition.fuzziness = static_cast<std::uint16_t>(a.fuzziness);
  condition.fuzzSkip = static_cast<std::uint16_t>(a.fuzzSkip);
  spec->otherWindow = handle;
  spec->otherField = static_cast<std::uint16_t>(otherField);
  spec->options = word;
  return S_OK;
}

}  // namespace

// The member's text value as UTF-16: the conversion's failure, else S_OK.
HRESULT TextOfValue(const VARIANT* value, std::u16string* out) {
  // An empty variant takes the place of a null argument, so a missing text goes through the same
  // conversion as an empty one.
  VARIANT empty;
  VariantInit(&empty);
  BSTR text = nullptr;
  if (HRESULT hr = VariantToFieldText(value != nullptr ? value : &empty, &text); FAILED(hr)) {
    return hr;
  }
  // Copies by length and then frees the BSTR, so the caller owns only the string.
  out->assign(text != nullptr ? text : u"", text != nullptr ? SysStringLen(text) : 0);
  SysFreeString(text);
  return S_OK;
}

// Also the base for the kept, data and relational arguments, which replace the kind and add what
// they need.
SelectionArguments IndexTermsArguments(BSTR field, const VARIANT* text, std::int32_t options,
                                       std::int16_t fuzziness, std::int16_t fuzzSkip) {
  SelectionArguments a;
  a.kind = selection::kSearchIndexTerms;
  a.field = field;
  a.text = text;
  a.options = options;
  a.fuzziness = fuzziness;
  a.fuzzSkip = fuzzSkip;
  return a;
}

// The text travels in the field member, where KeptTerms reads it; the text member stays null.
SelectionArguments KeptArguments(BSTR text, std::int32_t options, std::int16_t fuzziness,
                                 std::int16_t fuzzSkip) {
  SelectionArguments a = IndexTermsArguments(text, nullptr, options, fuzziness, fuzzSkip);
  a.kind = selection::kSearchKept;
  return a;
}

SelectionArguments TaggedArguments(std::int32_t which) {
  SelectionArguments a;
  a.kind = selection::kSearchTagged;
  a.which = which;
  return a;
}

// Fuzziness and skip are 0 because FieldData does not read them.
SelectionArguments DataArguments(BSTR field, const VARIANT* text, std::int32_t options) {
  SelectionArguments a = IndexTermsArguments(field, text, options, 0, 0);
  a.kind = selection::kSearchData;
  return a;
}

// The numbers are stored as given; RecordNumbers corrects them when the spec is built.
SelectionArguments RecordNumberArguments(std::int32_t first, std::int32_t last) {
  SelectionArguments a;
  a.kind = selection::kSearchRecordNumbers;
  a.first = first;
  a.last = last;
  return a;
}

SelectionArguments RecordsArguments(Records* records) {
  SelectionArguments a;
  a.kind = kSearchFromRecords;
  a.records = records;
  return a;
}

// window may be an object or a name; macroContext matters only for the lookup by name in WindowOf.
SelectionArguments WindowArguments(std::int32_t macroContext, const VARIANT* window) {
  SelectionArguments a;
  a.kind = selection::kSearchFromWindow;
  a.window = window;
  a.macroContext = macroContext;
  return a;
}

SelectionArguments RelationalArguments(std::int32_t macroContext, BSTR field, const VARIANT* window,
                                       BSTR windowField, std::int32_t options,
                                       std::int16_t fuzziness, std::int16_t fuzzSkip) {
  SelectionArguments a = IndexTermsArguments(field, nullptr, options, fuzziness, fuzzSkip);
  a.kind = selection::kSearchRelational;
  a.window = window;
  a.windowField = windowField;
  a.macroContext = macroContext;
  return a;
}

// Two databases are the same when they are one object or when their full names match exactly after
// conversion to ANSI text. A null side or a name that cannot be read counts as different.
bool SameDatabase(SDatabase* ours, Database* other) {
  if (ours == nullptr || other == nullptr) return false;
  if (static_cast<Database*>(ours) == other) return true;
  BSTR mine = nullptr;
  BSTR theirs = nullptr;
  const bool same = SUCCEEDED(ours->get_FullName(&mine)) &&
                    SUCCEEDED(other->get_FullName(&theirs)) && mine != nullptr &&
                    theirs != nullptr && AnsiOf(mine) == AnsiOf(theirs);
  // Both start as null, so freeing them is harmless even when an early failure left one unset.
  SysFreeString(mine);
  SysFreeString(theirs);
  return same;
}

// Identifies an application by its main window: the handle must equal this client's frame in the
// low 32 bits. Without a frame nothing matches, not even a handle of 0.
HRESULT CheckSameApplication(_Application* application) {
  if (application == nullptr) return kHresultOtherApplication;
  std::int32_t handle = 0;
  if (FAILED(application->get_hWnd(&handle))) return kHresultOtherApplication;
  const WindowHandle frame = TheFrame().frameWindow;
  return frame != 0 && static_cast<std::uint32_t>(handle) == static_cast<std::uint32_t>(frame)
             ? S_OK
             : kHresultOtherApplication;
}

// Use the spec only after S_OK, since a helper may fail with part of it written. *kind is set
// first because FromRecords may replace it.
HRESULT BuildSelectionSpec(const SelectionTarget& target, const SelectionArguments& arguments,
                           SearchSpec* spec, int* kind) {
  *kind = arguments.kind;
  switch (arguments.kind) {
    case selection::kSearchIndexTerms:
      return IndexTerms(target, arguments, spec);
    case selection::kSearchKept:
      return KeptTerms(target, arguments, spec);
    case selection::kSearchTagged:
      return Tagged(arguments.which, spec);
    case selection::kSearchData:
      return FieldData(target, arguments, spec);
    case selection::kSearchRecordNumbers:
      RecordNumbers(arguments.first, arguments.last, spec);
      return S_OK;
    case kSearchFromRecords:
      if (arguments.records == nullptr) return E_INVALIDARG;
      return FromRecords(target, arguments.records, spec, kind);
    case selection::kSearchFromWindow:
      return FromWindow(target, arguments, spec);
    case selection::kSearchRelational:
      return Relational(target, arguments, spec);
    default:
      return E_INVALIDARG;
  }
}

// Builds the spec that lists terms instead of selecting records. Index terms go straight to
// IndexTerms; kept terms ignore field and need their text as a BSTR first.
HRESULT BuildListingSpec(const SelectionTarget& target, BSTR field, const VARIANT* text, bool kept,
                         std::int32_t options, std::int16_t fuzziness, std::int16_t fuzzSkip,
                         SearchSpec* spec) {
  if (!kept) {
    return IndexTerms(target, IndexTermsArguments(field, text, options, fuzziness, fuzzSkip), spec,
                      true);
  }
  std::u16string value;
  if (HRESULT hr = TextOfValue(text, &value); FAILED(hr)) return hr;
  BSTR keptText = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
  if (keptText == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr =
      KeptTerms(target, KeptArguments(keptText, options, fuzziness, fuzzSkip), spec, true);
  // KeptTerms has parsed the text by now, so the temporary string can go whatever the result was.
  SysFreeString(keptText);
  return hr;
}

}  // namespace norvane::automation
