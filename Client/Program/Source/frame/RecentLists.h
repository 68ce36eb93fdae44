#pragma once
// The recently used databases and folders, kept in the current user's
// registry: a key per list whose default value is the order text (one
// lowercase letter per entry, most recent first, at most 26) and whose
// values "a" to "z" hold the entries' paths (local paths or "norvane://"
// addresses). The File menu's numbered entries, the Open dialog's Recently
// Used page and its Recent Folders popup are built from them.
//
// Entries match by the same-database rule (SameDatabaseName): two local
// paths that differ in letter case are two entries.
//
// Registry failures are silent: a list that cannot be read is empty, a
// write that fails leaves the old list.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/core/Window.h"
#include "Platform/ui/Menus.h"

namespace norvane {

// The File menu's recent entries have the ids 1330, 1331, ...
inline constexpr std::uint32_t kFirstRecentMenuId = 1330;
inline constexpr int kMaxRecentEntries = 26;

enum class RecentFillMode {
  kPlain,     // each line the path
  kListView,  // title, location and position columns; the item's data is its letter
  kListBox,   // "title<tab>Server: host<tab>path" or "title<tab>  folder<tab>path"
};

class RecentList {
 public:
  // subkey: below the program key ("Open\Recent").
  RecentList(const char* subkey, int columnWidth) : subkey_(subkey), columnWidth_(columnWidth) {}

  // The order text; empty when the key or its default value is missing.
  std::string order() const;
  // The path of an entry's letter; empty when it is missing or no REG_SZ.
  std::string value(char letter) const;
  // Makes the path the most recent entry: a known path only moves its
  // letter to the front; a new one takes the first free letter, or the
  // oldest entry's letter once all 26 are used.
  void add(const char* path);
  // Takes the letter out of the order text; its value stays.
  void remove(char letter);
  // Adds the entries, most recent first, to a list box or list view.
  void fill(WindowHandle list, RecentFillMode mode) const;
  // Without all: replaces the menu's recent entries ("&1. title", ...,
  // at most "Recent Files In Menu" of them, leaving out databases a record
  // window shows and paths that cannot be split), each before the menu's
  // last item, with a separator after them when there is one. With all:
  // every entry's path, with no limit and no separator. The count added.
  int fillMenu(MenuHandle menu, bool all) const;
  // The path of the n-th entry (from 0) the File menu lists, so that menu
  // item 1330 + n opens what it shows; copied into buffer (cut to size - 1
  // with a final zero), empty when there is none. The length copied.
  std::size_t nthUnopened(int n, char* buffer, std::size_t size) const;

  int columnWidth() const { return columnWidth_; }
  void setColumnWidth(int width) { columnWidth_ = width; }

 private:
  std::string keyPath() const;
  void writeOrder(const std::string& order) const;

  const char* subkey_;
  int columnWidth_;
};

// "Software\Norvane\Norvane 3.0\Open\Recent" and "...\Open\Recent Folders".
RecentList& RecentFiles();
RecentList& RecentFolders();

// An open with "remember" succeeded: the database becomes the most recent
// file and, for a local one, its folder the most recent folder.
void RememberRecentDatabase(const char* path);

// The Recently Used page's sort column (0 name, 1 location, 2 order;
// "Open\Recent" value "Sort"), read once; SaveRecentSortColumn writes it
// back when the client ends, and only when it changed.
int RecentSortColumn();
void SetRecentSortColumn(int column);
void SaveRecentSortColumn();
// Tests: the column is read again.
void ForgetRecentSortColumn();

// Deletes the item with id 1330 and every item after it up to and with the
// next separator; nothing when the menu has no item 1330.
void RemoveRecentMenuItems(MenuHandle menu);

// Whether a record window shows the database (local names given the
// database extension first).
bool RecordWindowShowsDatabase(const char* name);
// The record windows that show it, in ring order.
std::vector<WindowHandle> RecordWindowsShowingDatabase(const char* name);

}  // namespace norvane
