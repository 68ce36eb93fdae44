/*
 * Turns stored history entries and selection levels into the lines shown for them.
 * HistoryEntryText splits an entry's command number into a verb and a kind of search, writes the
 * verb and lets a helper for that kind add the field, operator and value. What the helpers need
 * from windows (field names, titles, term rules) comes through HistorySources, and
 * WindowHistorySources answers from live windows. Entries and levels that are no longer live give
 * an empty text.
 */
#include "Client/Program/Source/windows/HistoryTexts.h"

#include <cstring>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/text/WideFormat.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using selection::HistoryEntry;
using selection::Level;

// Commands count from here in tens: the tens give the family and the units the verb. 1733 is
// offset 32, so family 3 (records) and verb 2.
constexpr std::int32_t kFirstHistoryCommand = 1701;
constexpr int kFamilyIndex = 0;
constexpr int kFamilyTags = 1;
constexpr int kFamilyKept = 2;
constexpr int kFamilyRecords = 3;
constexpr int kFamilyRelational = 4;
constexpr int kFamilyData = 5;
constexpr int kFamilyProgram = 7;
constexpr int kFamilyWindow = 8;

// The search's option bits that choose the operator between a field's
// name and its text.
constexpr std::uint32_t kOperatorEquals = 0x08;
constexpr std::uint32_t kOperatorMinus = 0x10;
constexpr std::uint32_t kOperatorBackslash = 0x20;

std::u16string uiText(std::uint32_t id) {
  char16_t buffer[512] = {};
  LoadInstalledUiStringW(id, buffer, 512);
  return buffer;
}

std::u16string decimal(std::uint32_t value) {
  std::u16string out;
  for (const char c : std::to_string(value)) out += static_cast<char16_t>(c);
  return out;
}

// The bits are tested in a fixed order, so "=" wins if several are set, and "/" stands for none of
// them.
char16_t operatorOf(std::uint32_t options) {
  if ((options & kOperatorEquals) != 0) return u'=';
  if ((options & kOperatorMinus) != 0) return u'-';
  if ((options & kOperatorBackslash) != 0) return u'\\';
  return u'/';
}

// An index-term key (ending at 0 or 255) as text through the rules.
std::u16string keyText(const std::uint8_t* key, std::size_t room, TermRules* rules) {
  // Without rules a key cannot be turned into text, so the value is left empty.
  if (rules == nullptr) return {};
  std::size_t length = 0;
  while (length < room && key[length] != 0 && key[length] != 0xFF) ++length;
  const char16_t* text = nullptr;
  // The rules hand back a pointer and a count, so the string is built from both and does not rely
  // on a closing zero.
  const std::size_t count = rules->keyToTextUtf16(&text, key, length, nullptr, nullptr);
  return std::u16string(text, count);
}

// A data search's value: text in the file's code page for a unique search
// (the whole field), else an index-term key.
std::u16string dataValue(const SearchCondition& condition, const std::uint8_t* value,
                         std::size_t room, TermRules* rules) {
  if ((condition.flags & kConditionUnique) == 0) return keyText(value, room, rules);
  // The length stops at room, because a value that fills its space has no closing zero.
  const std::size_t length = strnlen(reinterpret_cast<const char*>(value), room);
  return AnsiToUtf16Text(std::string_view(reinterpret_cast<const char*>(value), length));
}

// What an index, relational or kept search looked for.
std::u16string searchText(const HistoryEntry& entry, HistorySources& sources) {
  const SearchSpec& spec = entry.spec;
  // A search that took its text from another window is described by that window's field and title.
  // The window may be closed by now, and then a fixed phrase takes their place.
  if (HistoryEntry::readsOtherWindow(spec)) {
    std::u16string title;
    if (!sources.windowTitle(spec.otherWindow, &title)) {
      return u" " + uiText(IDS_HISTORY_OTHER_WINDOW_GONE);
    }
    char16_t format[256] = {};
    LoadInstalledUiFormatW(IDS_HISTORY_OTHER_WINDOW_FIELD, format, 256);
    const std::u16string field = sources.otherFieldName(spec.otherWindow, spec.otherField);
    char16_t text[512] = {};
    FormatWide(text, 512, format, field.c_str());
    return text + title;
  }
  std::u16string text = SearchSpec::toText(spec, sources.rules(), nullptr);
  // The dots show that the entry has a list of terms of its own.
  if (HistoryEntryHasTerms(&entry)) text += u"...";
  return text;
}

std::u16string fieldSearch(const HistoryEntry& entry, HistorySources& sources) {
  const SearchSpec& spec = entry.spec;
  std::u16string text;
  if ((spec.conditions[0].flags & kConditionUnique) != 0) text += uiText(IDS_HISTORY_UNIQUE);
  text += sources.fieldName(spec.conditions[0].field);
  text += operatorOf(spec.options);
  return text + searchText(entry, sources);
}

std::u16string keptSearch(const HistoryEntry& entry, HistorySources& sources) {
  // Only the two kind bits are compared. Exactly one of them selects the temporary or permanent
  // label; both or neither gives the general one.
  const std::uint32_t kinds = entry.spec.conditions[0].flags & kConditionKeptKinds;
  const std::uint32_t label = kinds == kConditionPrivateKept  ? IDS_HISTORY_KEPT_TEMP
                              : kinds == kConditionSharedKept ? IDS_HISTORY_KEPT_PERM
                                                              : IDS_HISTORY_KEPT;
  return uiText(label) + searchText(entry, sources);
}

// Equal non-zero ends use the single-record wording. Otherwise an open end is left blank: 3 to 9
// gives "3-9", 0 to 9 gives "-9", and 3 to kLastPositionOfSet gives "3-".
std::u16string recordsSearch(const SearchSpec& spec) {
  const auto first = static_cast<std::uint32_t>(spec.firstPosition);
  const auto last = static_cast<std::uint32_t>(spec.lastPosition);
  if (first == last && first != 0) {
    char16_t format[64] = {};
    LoadInstalledUiFormatW(IDS_HISTORY_ONE_RECORD, format, 64);
    char16_t text[128] = {};
    FormatWide(text, 128, format, static_cast<unsigned long>(first));
    return text;
  }
  std::u16string text = uiText(IDS_HISTORY_RECORDS);
  if (first != 0) text += decimal(first);
  text += u'-';
  if (spec.lastPosition != kLastPositionOfSet) text += decimal(last);
  return text;
}

std::u16string dataSearch(const HistoryEntry& entry, HistorySources& sources) {
  const SearchCondition& condition = entry.spec.conditions[0];
  std::u16string text = uiText(IDS_HISTORY_DATA);
  text += sources.fieldName(condition.field);
  text += operatorOf(entry.spec.options);
  // A single value may use the condition's whole text space, while a range keeps two keys, each
  // read up to kConditionKeySize - 1 bytes.
  if ((condition.flags & kConditionRange) == 0) {
    return text + dataValue(condition, condition.low(), kConditionDataTextSize, sources.rules());
  }
  text += dataValue(condition, condition.low(), kConditionKeySize - 1, sources.rules());
  text += u'-';
  return text + dataValue(condition, condition.high(), kConditionKeySize - 1, sources.rules());
}

}  // namespace

std::u16string HistoryLevelText(const Level* level) {
  // Liveness is tested before any member is read, since a caller may still hold a level that has
  // gone.
  if (!Level::isLive(level)) return {};
  char16_t format[128] = {};
  LoadInstalledUiFormatW(IDS_HISTORY_LEVEL, format, 128);
  char16_t text[256] = {};
  FormatWide(text, 256, format, static_cast<int>(level->number),
             static_cast<unsigned long>(level->recordCount));
  return text;
}

bool HistoryEntryHasTerms(const HistoryEntry* entry) {
  // The order matters: spec is read only once the entry is known to be live.
  return selection::IsLiveHistoryEntry(entry) && entry->spec.termList != nullptr;
}

std::u16string HistoryEntryText(const HistoryEntry* entry, HistorySources& sources) {
  if (!selection::IsLiveHistoryEntry(entry)) return {};
  const std::int32_t offset = entry->command - kFirstHistoryCommand;
  // A command below 1701 does not belong to the history and gives no text.
  if (offset < 0) return {};
  const int verb = offset % 10;
  // Verbs 0 to 4 rely on their string ids following IDS_VERB_SELECT in the same order. 5 is step
  // browse, and 6 to 9 share the set-selection wording.
  const std::uint32_t verbId = verb <= 4   ? IDS_VERB_SELECT + static_cast<std::uint32_t>(verb)
                               : verb == 5 ? IDS_HISTORY_VERB_STEP_BROWSE
                                           : IDS_HISTORY_VERB_SET_SELECTION;
  std::u16string text = uiText(verbId) + u" ";
  switch (offset / 10) {
    case kFamilyIndex:
    case kFamilyRelational:
      return text + fieldSearch(*entry, sources);
    case kFamilyTags:
      return text +
             uiText(entry->spec.conditions[0].field == 0 ? IDS_HISTORY_TAGS : IDS_HISTORY_RED_TAGS);
    case kFamilyKept:
      return text + keptSearch(*entry, sources);
    case kFamilyRecords:
      return text + recordsSearch(entry->spec);
    case kFamilyData:
      return text + dataSearch(*entry, sources);
    case kFamilyProgram:
      return text + uiText(IDS_HISTORY_FROM_PROGRAM);
    case kFamilyWindow: {
      text += uiText(IDS_HISTORY_FROM_WINDOW);
      std::u16string title;
      // If the source window is gone the line simply ends after the phrase, without a title.
      if (sources.windowTitle(entry->spec.otherWindow, &title)) text += title;
      return text;
    }
    // Families without a case, such as 6, show the verb alone.
    default:
      return text;
  }
}

// --- WindowHistorySources ----------------------------------------------------

namespace {

std::u16string fieldNameIn(WindowHandle window, int field) {
  PerWindow* perWindow = PerWindow::fromWindow(window);
  FormatFile* file = perWindow != nullptr ? perWindow->getFormatFile() : nullptr;
  if (file == nullptr) return u"??";
  return AnsiToUtf16Text(file->getFieldNameOrUnknown(field));
}

}  // namespace

std::u16string WindowHistorySources::fieldName(int field) { return fieldNameIn(window_, field); }

std::u16string WindowHistorySources::otherFieldName(WindowHandle window, int field) {
  return fieldNameIn(window, field);
}

bool WindowHistorySources::windowTitle(WindowHandle window, std::u16string* title) {
  // Checks the handle first because an entry can outlive the window it names. On false, title is
  // left untouched.
  if (window == 0 || !IsWindow(window)) return false;
  *title = GetWindowText(window);
  return true;
}

// Null when the window has no format file; keyText accepts that. The rules belong to the file, so
// callers must not free them.
TermRules* WindowHistorySources::rules() {
  PerWindow* perWindow = PerWindow::fromWindow(window_);
  FormatFile* file = perWindow != nullptr ? perWindow->getFormatFile() : nullptr;
  return file != nullptr ? const_cast<TermRules*>(file->termRules()) : nullptr;
}

}  // namespace norvane::windows
