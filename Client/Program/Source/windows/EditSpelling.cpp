/*
 * Connects a record window to a spelling session and turns the user's spelling commands into
 * changes of the edited field. The window owns one WindowSpelling, which holds a use of its
 * session; it is made on first need and replaced when the language settings are loaded again.
 * EditFieldSpelling hands that object out as the range checker, and checkRange passes the work on
 * to the session. The context menu takes two steps: SpellingMenuAt fills the submenu, then
 * RunSpellingMenuCommand reads the chosen suggestion's text back from it, so the menu must still
 * exist with its items when the command runs.
 */
#include "Client/Program/Source/windows/EditSpelling.h"

#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/SpellingMarks.h"
#include "Client/Program/Source/windows/SpellingSession.h"
#include "Client/Program/Source/windows/SpellingSuggestions.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/spelling/SpellingEngine.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kStateHighlightFixed = 0x5043;
constexpr std::uint32_t kStateNoSession = 0x4000;
constexpr std::uint32_t kStateHighlighted = 0xA000;
constexpr std::uint32_t kStateNotHighlighted = 0x9000;

constexpr int kSpellingSubmenu = 1;
constexpr std::uint32_t kCommandNoSuggestions = 40118;
constexpr std::uint32_t kCommandIgnoreAll = 40117;
constexpr std::uint32_t kCommandAddToDictionary = 40119;
constexpr std::uint32_t kCommandIgnore = 40120;
// A suggestion is known by its command number alone, so this range must stay clear of the four
// commands above.
constexpr std::uint32_t kFirstSuggestion = 12000;
constexpr std::uint32_t kLastSuggestion = 12999;
constexpr int kMostMenuSuggestions = 10;
constexpr std::size_t kMostReplacement = 100;

// The language and variant a window checks with: the format file's when
// it names a language and the program's settings do not override it.
void languageOf(PerWindow* window, std::uint32_t* language, std::uint32_t* variant) {
  const SpellingSettings& settings = LoadSpellingSettings();
  const formats::FormatFile* file = FormatFileOf(window);
  const std::uint32_t own = file != nullptr ? file->spellingValue(0) : 0;
  // Without a format file own is 0, so the branch that reads the file's variant is entered only
  // when there is a file.
  if (own != 0 && (settings.overrideDatabaseSettings & 1) == 0) {
    *language = own;
    *variant = file->spellingValue(2) & 3;
  } else {
    *language = settings.language;
    *variant = static_cast<std::uint32_t>(settings.options[1]) & 3;
  }
}

AttributedText* editedText(PerWindow* window) {
  const formats::FieldEditorGeometry g = window->edit.editor.geometry();
  return EditedFieldText(&g);
}

void repaintEditedField(PerWindow* window) {
  PerWindow::invalidateField(window, window->edit.editSlot, window->edit.editor.field);
}

// The suggestion replaces the word's cells, in the text's own encoding,
// with the attribute of the word's first cell.
void replaceWord(PerWindow* window, AttributedText* text, std::int32_t position,
                 std::u16string suggestion) {
  // The word is looked up again from the position, because a menu command brings no cell range
  // with it. If no word is found there, the text stays as it is.
  std::int32_t start = 0, end = 0;
  if (!FindWordAt(text, position, &start, &end)) return;
  // The limit counts UTF-16 units before conversion, so the number of cells can be larger: 100
  // letters é become 200 cells in a UTF-8 text.
  if (suggestion.size() > kMostReplacement) suggestion.resize(kMostReplacement);
  // One cell holds one byte, so é fills two cells in a UTF-8 text and one in a Windows-1252 text.
  const std::string bytes =
      text->utf8() != 0 ? Utf16ToUtf8(suggestion) : spelling::Windows1252Of(suggestion);
  // Read before the replacement, while the old word's first cell is still in place.
  const std::uint8_t attribute = CellAttribute(text->cells()[start]);
  std::vector<TextCell> cells;
  for (const char byte : bytes)
    cells.push_back(MakeCell(static_cast<std::uint8_t>(byte), attribute));
  const std::int32_t inserted =
      ReplaceFieldCells(window, window->edit.editor.field, cells.data(),
                        static_cast<std::int32_t>(cells.size()), start, end, false);
  // A negative result leaves caret and selection alone. Otherwise the caret lands behind the new
  // word: start 5 and a result of 6 put it at 11.
  if (inserted >= 0) {
    window->edit.caretPosition = start + inserted;
    PerWindow::collapseSelection(window);
  }
}

}  // namespace

// Gives back the use that the constructor took over without adding one of its own.
WindowSpelling::~WindowSpelling() {
  if (session_ != nullptr) session_->release();
}

void WindowSpelling::checkRange(AttributedText* text, std::int32_t start, std::int32_t count) {
  CheckTextRange(text, session_, start, count);
}

void DeleteWindowSpelling(WindowSpelling* spelling) { delete spelling; }

// Builds the replacement completely before touching the old one, so when no session is found or
// memory runs out the window keeps the spelling it had.
void UpdateWindowSpelling(PerWindow* window) {
  std::uint32_t language = 0, variant = 0;
  languageOf(window, &language, &variant);
  SpellingSession* session = FindSpellingSession(language, variant, nullptr);
  if (session == nullptr) return;
  auto* fresh = new (std::nothrow) WindowSpelling(session);
  if (fresh == nullptr) {
    // No WindowSpelling exists to own the use just obtained, so it has to be given back here.
    session->release();
    return;
  }
  // The new object is installed before the old one is deleted, so the window never points to a
  // deleted one. On the first call the old pointer is null, which delete accepts.
  DeleteWindowSpelling(std::exchange(window->spelling(), fresh));
}

// A failure is not remembered: while the window has no spelling, each call tries again to make
// one.
SpellingSession* WindowSpellingSession(PerWindow* window) {
  if (window->spelling() == nullptr) UpdateWindowSpelling(window);
  return window->spelling() != nullptr ? window->spelling()->session() : nullptr;
}

formats::SpellingRangeChecker* EditFieldSpelling(PerWindow* window) {
  if (!window->inEditMode() || !window->edit.spellingHighlightOn(window->editField)) return nullptr;
  SpellingSession* session = WindowSpellingSession(window);
  if (session == nullptr || session->open(false) == 0) return nullptr;
  // Set on each request rather than when the session is made, so the options are taken from the
  // settings as they are loaded now.
  session->setIgnoreOptions(static_cast<std::uint32_t>(LoadSpellingSettings().options[0]));
  return window->spelling();
}

// A fixed field is answered first, without making or opening a session. For other fields, asking
// for the state can do both.
std::uint32_t HighlightSpellingsState(PerWindow* window, bool fieldFixed) {
  if (fieldFixed) return kStateHighlightFixed;
  SpellingSession* session = WindowSpellingSession(window);
  if (session == nullptr || (!session->isOpen() && session->open(false) == 0))
    return kStateNoSession;
  return window->edit.spellingHighlightOn(window->edit.editor.field) ? kStateHighlighted
                                                                     : kStateNotHighlighted;
}

void ToggleSpellingHighlight(PerWindow* window) {
  const int field = window->edit.editor.field;
  if (window->edit.spellingHighlightOn(field))
    window->edit.clearSpellingHighlight(window, field);
  else
    window->edit.setSpellingHighlight(window, field);
}

MenuHandle SpellingMenuAt(PerWindow* window, MenuHandle fieldMenu, std::int32_t position) {
  if (!window->edit.spellingHighlightOn(window->edit.editor.field)) return nullptr;
  AttributedText* text = editedText(window);
  std::int32_t start = 0, end = 0;
  if (text == nullptr || !FindWordAt(text, position, &start, &end)) return nullptr;
  // The mark is read at the word's first cell, so a position anywhere in the word gives the same
  // answer.
  if (SpellingMarkAt(text, start) != kSpellingDubious) return nullptr;
  MenuHandle menu = GetSubMenu(fieldMenu, kSpellingSubmenu);
  if (menu == nullptr) return nullptr;
  // Up to here nothing in the menu has changed, so the null returns above leave it as it was.
  const int inserted = AddSuggestionsToMenu(text, WindowSpellingSession(window), position, menu, 0,
                                            kFirstSuggestion, kMostMenuSuggestions);
  // With no suggestion inserted, the placeholder item stays and tells the user so.
  if (inserted > 0) DeleteMenu(menu, kCommandNoSuggestions, kMfByCommand);
  return menu;
}

// Works on the field open in the editor now, so position must still refer to the text for which
// the menu was built.
bool RunSpellingMenuCommand(PerWindow* window, MenuHandle spellingMenu, std::uint32_t command,
                            std::int32_t position) {
  AttributedText* text = editedText(window);
  if (text == nullptr) return false;
  if (command >= kFirstSuggestion && command <= kLastSuggestion) {
    MenuItemInfo info;
    info.mask = kMiimString;
    // If the item cannot be read, no word is replaced, but the command still counts as handled and
    // the field is repainted.
    if (GetMenuItemInfoW(spellingMenu, command, false, &info))
      replaceWord(window, text, position, info.text);
  } else if (command == kCommandIgnoreAll) {
    IgnoreWordAll(text, WindowSpellingSession(window), position);
  } else if (command == kCommandIgnore) {
    IgnoreWord(text, position);
  } else if (command != kCommandAddToDictionary) {
    // Leaves before the repaint, so a caller can offer the command elsewhere with the field
    // untouched.
    return false;
  }
  repaintEditedField(window);
  return true;
}

void EditModeParts::loadSpellingSettings(PerWindow* window) { UpdateWindowSpelling(window); }

// The result of opening is dropped here; EditFieldSpelling opens the session itself and returns
// null if that fails.
void EditModeParts::openSpellingChecker(PerWindow* window) {
  SpellingSession* session = WindowSpellingSession(window);
  if (session != nullptr) session->open(false);
}

// Checks no text itself; it just invalidates the field in the edited slot.
void EditModeParts::recheckSpelling(PerWindow* window, int field) {
  PerWindow::invalidateField(window, window->edit.editSlot, field);
}

}  // namespace norvane::windows
