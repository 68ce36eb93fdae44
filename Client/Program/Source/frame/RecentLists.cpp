/*
 * Keeps the lists of recent files and folders in the registry and shows them in list boxes, list
 * views and menus. Each list is a key with one value per letter from a to z holding a path, while
 * the key's default value holds the letters in use, newest first. Every call reads the registry
 * afresh, and a letter without a readable path is passed over. Menus leave out databases that a
 * record window already shows, found by walking the ring of windows. The sort column is the one
 * cached setting: read on first use and written back only by an explicit save.
 */
#include "Client/Program/Source/frame/RecentLists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/ServerNames.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The order text is read into a buffer of this size (26 letters and a zero).
constexpr std::uint32_t kOrderBufferBytes = kMaxRecentEntries + 1;
constexpr int kExtensionDatabase = 0;
constexpr std::uint32_t kColumnNamesText = IDS_RECENT_COLUMN_NAMES;
constexpr const char* kRecentFilesSubkey = "Open\\Recent";
constexpr std::uint32_t kLastSortColumn = 2;

// After loading, value and read are equal; a save writes only when they have come to differ.
struct SortColumn {
  int value = 0;
  int read = 0;  // as stored, to write only a change
  bool loaded = false;
};
SortColumn g_sortColumn;
// Room beside a column's text, in pixels.
constexpr int kColumnPadding = 12;

// One REG_SZ value's text, up to its first zero; false when the key or the
// value is missing or of another type.
bool readTextValue(const std::string& keyPath, const char* name, std::string* text) {
  registry::Key key = 0;
  if (registry::OpenKey(registry::kCurrentUser, keyPath, &key) != registry::kSuccess) return false;
  std::uint32_t type = 0;
  std::uint32_t size = 0;
  // The first query passes no buffer and learns only type and size; the second fetches the text.
  // The type is tested again because the value may change between the two calls. On failure the
  // caller's text stays as it was.
  bool read = registry::QueryValue(key, name, &type, nullptr, &size) == registry::kSuccess &&
              type == registry::kRegSz;
  if (read) {
    std::string data(size, '\0');
    read = registry::QueryValue(key, name, &type, data.data(), &size) == registry::kSuccess &&
           type == registry::kRegSz;
    if (read) text->assign(data.c_str());
  }
  registry::CloseKey(key);
  return read;
}

std::string letterName(char letter) { return std::string(1, letter); }

// Besides skipping stray characters in the order text, this keeps the index letter - 'a' in add()
// within 0 to 25.
bool isEntryLetter(char letter) { return letter >= 'a' && letter <= 'z'; }

// The parts of an entry's path as the lists show them; false when the path
// cannot be split.
struct EntryParts {
  std::string host;    // empty for a local file
  std::string folder;  // a local file's folder
  std::string title;   // the file's own name
};

// The three strings come back allocated and are freed here once copied; a null one becomes an
// empty text.
bool splitEntry(const std::string& path, EntryParts* parts) {
  char* host = nullptr;
  char* folder = nullptr;
  char* file = nullptr;
  if (SplitServerPathAndFolder(path.c_str(), &host, &folder, &file, kExtensionDatabase) !=
      kStatusOk) {
    return false;
  }
  parts->host = host != nullptr ? host : "";
  parts->folder = folder != nullptr ? folder : "";
  std::string whole = file != nullptr ? file : "";
  // Cuts after the last slash, backslash or colon, so "data:cards.fil" gives "cards.fil". A text
  // with none of them is taken whole.
  const std::size_t cut = whole.find_last_of("/\\:");
  parts->title = cut == std::string::npos ? whole : whole.substr(cut + 1);
  std::free(host);
  std::free(folder);
  std::free(file);
  return true;
}

// The entries the File menu lists, in order: readable, not shown by a
// record window, and splittable. Both the menu and the command that opens
// its n-th entry use this one walk, so the numbers match.
struct MenuEntry {
  std::string path;
  std::string title;
};

std::vector<MenuEntry> unopenedEntries(const RecentList& list) {
  std::vector<MenuEntry> out;
  for (char letter : list.order()) {
    if (!isEntryLetter(letter)) continue;
    const std::string path = list.value(letter);
    // A letter whose value is missing reads as an empty path and is skipped, so it takes up no
    // number in the menu.
    if (path.empty() || RecordWindowShowsDatabase(path.c_str())) continue;
    EntryParts parts;
    if (!splitEntry(path, &parts)) continue;
    out.push_back({path, parts.title});
  }
  return out;
}

void insertBeforeLast(MenuHandle menu, std::uint32_t flags, std::uint32_t id,
                      const std::string& text) {
  // Inserting at count - 1 pushes the last item down: in a menu of 5 the new item gets index 4 and
  // the old last one index 5. Repeated calls therefore keep their own order, and the last item
  // stays last. An empty menu takes the item at 0.
  const int count = GetMenuItemCount(menu);
  const std::uint32_t position = count > 0 ? static_cast<std::uint32_t>(count - 1) : 0;
  InsertMenuW(menu, position, kMfByPosition | flags, id, Utf8ToUtf16(text));
}

// An entry as the lists show it, with its place in the order text (from 1).
struct Shown {
  std::string path;
  EntryParts parts;
  char letter;
  int position;
};

std::vector<std::string> titlesOf(const std::vector<Shown>& shown) {
  std::vector<std::string> titles;
  for (const Shown& entry : shown) titles.push_back(entry.parts.title);
  return titles;
}

// "Name" as wide as the widest title, the position column as wide as "99 "
// and "Location" filling the rest of the view; the names from string 2089
// ("Name|Location").
void addListViewColumns(WindowHandle list, const std::vector<std::string>& titles) {
  SimpleWString names;
  LoadUiWideString(&names, kColumnNamesText);
  const std::u16string both = names.text();
  // Without a bar the whole text names the first column and the second gets an empty heading.
  const std::size_t bar = both.find(u'|');
  const std::u16string name = both.substr(0, bar);
  const std::u16string location = bar == std::u16string::npos ? u"" : both.substr(bar + 1);
  int nameWidth = ControlTextWidth(list, name);
  for (const std::string& title : titles) {
    nameWidth = std::max(nameWidth, ControlTextWidth(list, Utf8ToUtf16(title)));
  }
  nameWidth += kColumnPadding;
  const int positionWidth = ControlTextWidth(list, u"99 ") + kColumnPadding;
  Rect client;
  GetClientRect(list, &client);
  // Never narrower than the padding. In a view 300 wide, a name column of 180 and a position
  // column of 40 leave 80; with a name column of 290 the rest would be -30, so 12 is used.
  const int locationWidth = std::max(client.width() - nameWidth - positionWidth, kColumnPadding);
  // The order here fixes the column numbers: fill() writes the location as subitem 1 and the
  // position as subitem 2.
  const ListViewColumn columns[] = {
      {nameWidth, name.c_str()}, {locationWidth, location.c_str()}, {positionWidth, u""}};
  for (int i = 0; i < 3; ++i) {
    SendMessage(list, kLvmInsertColumn, static_cast<WParam>(i),
                reinterpret_cast<LParam>(&columns[i]));
  }
}

void addListBoxLine(WindowHandle list, const std::string& line) {
  const std::u16string wide = Utf8ToUtf16(line);
  SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(wide.c_str()));
}

}  // namespace

std::string RecentList::keyPath() const { return std::string(kProgramKeyPath) + "\\" + subkey_; }

// Up to 26 characters are accepted. A longer text is not cut but counts as an empty list, and so
// does a missing one.
std::string RecentList::order() const {
  std::string text;
  if (!readTextValue(keyPath(), "", &text) || text.size() + 1 > kOrderBufferBytes) return {};
  return text;
}

std::string RecentList::value(char letter) const {
  std::string text;
  if (!isEntryLetter(letter) || !readTextValue(keyPath(), letterName(letter).c_str(), &text)) {
    return {};
  }
  return text;
}

void RecentList::writeOrder(const std::string& order) const {
  registry::WriteString(registry::kCurrentUser, keyPath(), "", order);
}

// A path already listed moves to the front under its own letter: with order "cab", adding the path
// of a gives "acb". A new path takes the first free letter, here d, giving "dcab".
void RecentList::add(const char* path) {
  if (path == nullptr || *path == '\0') return;
  const std::string order = this->order();
  bool used[kMaxRecentEntries] = {};
  char oldest = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const char letter = order[i];
    if (!isEntryLetter(letter)) continue;
    used[letter - 'a'] = true;
    // The text runs from newest to oldest, so after the loop this holds the last valid letter, the
    // one to give up when all are used.
    oldest = letter;
    std::string known;
    if (readTextValue(keyPath(), letterName(letter).c_str(), &known) &&
        SameDatabaseName(known.c_str(), path)) {
      // An entry that is already first needs no write.
      if (i != 0) {
        std::string moved = order;
        moved.erase(i, 1);
        writeOrder(letter + moved);
      }
      return;
    }
  }
  char letter = 0;
  for (int i = 0; i < kMaxRecentEntries && letter == 0; ++i) {
    if (!used[i]) letter = static_cast<char>('a' + i);
  }
  std::string rest = order;
  if (letter == 0) {
    // Every letter is in use: the oldest entry gives up its letter.
    letter = oldest;
    // All 26 letters are in use and order() returns no more than 26 characters, so each occurs
    // once. Dropping one leaves 25, and the new letter in front makes 26 again, the most that
    // order() accepts.
    rest.erase(rest.rfind(oldest), 1);
  }
  // The path first: when it cannot be written the order text stays as it
  // was and lists no letter without a path.
  if (registry::WriteString(registry::kCurrentUser, keyPath(), letterName(letter), path) !=
      registry::kSuccess) {
    return;
  }
  writeOrder(letter + rest);
}

// Only the order text changes. The path stays in the registry under its letter, unlisted, until
// add() reuses that letter and overwrites it.
void RecentList::remove(char letter) {
  std::string order = this->order();
  const std::size_t at = order.find(letter);
  if (at == std::string::npos) return;
  order.erase(at, 1);
  writeOrder(order);
}

// Entries are gathered before any is added, because tab stops and column widths depend on the
// longest title. Plain mode does not split paths, so it also lists those the other modes have to
// skip.
void RecentList::fill(WindowHandle list, RecentFillMode mode) const {
  const std::string order = this->order();
  std::vector<Shown> shown;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const char letter = order[i];
    const std::string path = value(letter);
    if (path.empty()) continue;
    // The position counts letters in the order text, not rows shown: with "cab" and no path for a,
    // the entry b still gets 3.
    Shown entry{path, {}, letter, static_cast<int>(i) + 1};
    if (mode != RecentFillMode::kPlain && !splitEntry(path, &entry.parts)) continue;
    shown.push_back(std::move(entry));
  }
  switch (mode) {
    case RecentFillMode::kPlain:
      for (const Shown& entry : shown) addListBoxLine(list, entry.path);
      break;
    case RecentFillMode::kListBox: {
      std::size_t widest = 0;
      for (const Shown& entry : shown) widest = std::max(widest, entry.parts.title.size());
      // Tab stops in dialog units, four to an average character.
      int stops[2] = {static_cast<int>(widest) * 4 + 8, static_cast<int>(widest) * 4 + 8 + 160};
      // With a longest title of 10 the stops are 48 and 208: 10 * 4 + 8, and 160 beyond that.
      SendMessage(list, kLbSetTabStops, 2, reinterpret_cast<LParam>(stops));
      for (const Shown& entry : shown) {
        const EntryParts& p = entry.parts;
        const std::string line = p.host.empty()
                                     ? p.title + "\t  " + p.folder + "\t" + entry.path
                                     : p.title + "\tServer: " + p.host + "\t" + entry.path;
        addListBoxLine(list, line);
      }
      break;
    }
    case RecentFillMode::kListView:
      // The columns have to exist before the rows, whose location and position go into columns 1
      // and 2.
      addListViewColumns(list, shown.empty() ? std::vector<std::string>() : titlesOf(shown));
      for (const Shown& entry : shown) {
        std::u16string title = Utf8ToUtf16(entry.parts.title);
        ListViewItem item;
        item.mask = kLvifText | kLvifParam;
        item.item = static_cast<int>(SendMessage(list, kLvmGetItemCount, 0, 0));
        item.text = title.data();
        // The letter ties the row to its registry value even when the rows are sorted into another
        // order.
        item.data = static_cast<LParam>(entry.letter);
        // The index the control returns is used for the other columns, since a sorting list view
        // may put the item elsewhere than asked.
        const auto index = static_cast<WParam>(
            SendMessage(list, kLvmInsertItem, 0, reinterpret_cast<LParam>(&item)));
        std::u16string location =
            Utf8ToUtf16(entry.parts.host.empty() ? entry.parts.folder : entry.parts.host);
        char number[8];
        std::snprintf(number, sizeof number, "%d", entry.position);
        std::u16string position = Utf8ToUtf16(number);
        ListViewItem column;
        column.subItem = 1;
        column.text = location.data();
        SendMessage(list, kLvmSetItemText, index, reinterpret_cast<LParam>(&column));
        column.subItem = 2;
        column.text = position.data();
        SendMessage(list, kLvmSetItemText, index, reinterpret_cast<LParam>(&column));
      }
      break;
  }
}

// With all set, every readable path is added in full, with no limit and no separator, and earlier
// items are left alone. Otherwise the old block is replaced by numbered titles of unopened
// entries. The result counts entries, not the separator.
int RecentList::fillMenu(MenuHandle menu, bool all) const {
  int added = 0;
  if (all) {
    for (char letter : order()) {
      const std::string path = value(letter);
      if (path.empty()) continue;
      insertBeforeLast(menu, kMfString, kFirstRecentMenuId + static_cast<std::uint32_t>(added),
                       path);
      ++added;
    }
    return added;
  }
  // Done before the limit is looked at, so that a limit of 0 still clears the entries of an
  // earlier call.
  RemoveRecentMenuItems(menu);
  const int limit = GetRecentFilesInMenu();
  if (limit <= 0) return 0;
  for (const MenuEntry& entry : unopenedEntries(*this)) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "&%d. ", added + 1);
    insertBeforeLast(menu, kMfString, kFirstRecentMenuId + static_cast<std::uint32_t>(added),
                     prefix + entry.title);
    if (++added == limit) break;
  }
  // Goes in after the entries and so stands between them and the menu's last item.
  // RemoveRecentMenuItems() takes it as the end of the block.
  if (added > 0) insertBeforeLast(menu, kMfSeparator, 0, std::string());
  return added;
}

// n counts from 0, like the offsets of the menu ids. The buffer is zero-terminated whenever it has
// room for a byte, and a longer path is cut: 12 bytes into a buffer of 8 copies 7 and returns 7. A
// result of 0 means there is no such entry.
std::size_t RecentList::nthUnopened(int n, char* buffer, std::size_t size) const {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  if (n < 0) return 0;
  const std::vector<MenuEntry> entries = unopenedEntries(*this);
  if (static_cast<std::size_t>(n) >= entries.size()) return 0;
  const std::string& path = entries[static_cast<std::size_t>(n)].path;
  const std::size_t length = std::min(path.size(), size - 1);
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return length;
}

RecentList& RecentFiles() {
  static RecentList list(kRecentFilesSubkey, 0);
  return list;
}

RecentList& RecentFolders() {
  static RecentList list("Open\\Recent Folders", 0);
  return list;
}

void RememberRecentDatabase(const char* path) {
  if (path == nullptr || *path == '\0') return;
  RecentFiles().add(path);
  // A name with a server scheme goes into the list of files only; no folder is taken from it.
  if (SkipServerScheme(path) != nullptr) return;
  // The folder is the name up to its last separator (which is dropped), or
  // up to and including a drive-style colon that comes after it.
  const std::string name(path);
  const std::size_t separator = name.find_last_of("/\\");
  const std::size_t colon = name.find_last_of(':');
  std::string folder;
  // "C:\data\cards.fil" gives "C:\data" and "C:cards.fil" gives "C:". A bare "cards.fil" has
  // neither sign and "/cards.fil" leaves an empty text, so no folder is remembered for them.
  if (colon != std::string::npos && (separator == std::string::npos || colon > separator)) {
    folder = name.substr(0, colon + 1);
  } else if (separator != std::string::npos) {
    folder = name.substr(0, separator);
  }
  if (!folder.empty()) RecentFolders().add(folder.c_str());
}

int RecentSortColumn() {
  if (!g_sortColumn.loaded) {
    const std::uint32_t stored = GetRegistryDword(kRecentFilesSubkey, "Sort", 0);
    // A stored number above 2 counts as 0. As read becomes 0 too, saving does not replace the
    // stored number until another column is chosen.
    g_sortColumn.value = stored <= kLastSortColumn ? static_cast<int>(stored) : 0;
    g_sortColumn.read = g_sortColumn.value;
    g_sortColumn.loaded = true;
  }
  return g_sortColumn.value;
}

void SetRecentSortColumn(int column) {
  // Loads the stored value first; otherwise the first later read would load it over the column set
  // here. A column outside 0 to 2 is ignored.
  RecentSortColumn();
  if (column >= 0 && column <= static_cast<int>(kLastSortColumn)) g_sortColumn.value = column;
}

void SaveRecentSortColumn() {
  if (!g_sortColumn.loaded || g_sortColumn.value == g_sortColumn.read) return;
  SetRegistryDword(kRecentFilesSubkey, "Sort", static_cast<std::uint32_t>(g_sortColumn.value), 0);
  // Marks the value as stored, so that saving again without a change writes nothing.
  g_sortColumn.read = g_sortColumn.value;
}

// Drops a column not yet saved and makes the next read go to the registry again.
void ForgetRecentSortColumn() { g_sortColumn = {}; }

// Finds the block by the id of its first entry and deletes up to and including the separator after
// it. Without that id the menu is left unchanged.
void RemoveRecentMenuItems(MenuHandle menu) {
  const int count = GetMenuItemCount(menu);
  int first = -1;
  for (int i = 0; i < count && first < 0; ++i) {
    if (GetMenuItemID(menu, i) == static_cast<int>(kFirstRecentMenuId)) first = i;
  }
  if (first < 0) return;
  // The index stays put, as each deletion moves the next item up to it; the count shrinks and is
  // read anew each time.
  while (first < GetMenuItemCount(menu)) {
    MenuItemInfo info;
    info.mask = kMiimFType;
    // Has to be asked before the deletion, after which the index belongs to the next item.
    const bool separator = GetMenuItemInfoW(menu, static_cast<std::uint32_t>(first), true, &info) &&
                           (info.type & kMftSeparator) != 0;
    DeleteMenu(menu, static_cast<std::uint32_t>(first), kMfByPosition);
    if (separator) break;
  }
}

std::vector<WindowHandle> RecordWindowsShowingDatabase(const char* name) {
  std::vector<WindowHandle> showing;
  PerWindow* first = FirstWindow();
  if (first == nullptr || name == nullptr) return showing;
  char* canonical = BuildServerUrl(name, kExtensionDatabase);
  // If no canonical form can be built, the name is compared as given.
  const char* wanted = canonical != nullptr ? canonical : name;
  PerWindow* window = first;
  do {
    if (window->getDatabase() != nullptr &&
        SameDatabaseName(selection::LFCB::getName(window->getDatabase()), wanted)) {
      showing.push_back(window->getWindow());
    }
    // The windows form a ring, so the walk ends when it is back at the first one; a null link ends
    // it too.
    window = window->nextWindow();
  } while (window != nullptr && window != first);
  // Freed only after the walk, because wanted may point to this text. Freeing null does nothing.
  std::free(canonical);
  return showing;
}

bool RecordWindowShowsDatabase(const char* name) {
  return !RecordWindowsShowingDatabase(name).empty();
}

}  // namespace norvane
