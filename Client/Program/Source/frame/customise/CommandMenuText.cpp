/*
 * Names commands by their place in the frame's menus and lists the commands those menus hold. Each
 * context bit stands for one of three menu bars, searched in the order no database, viewing,
 * editing; ContextMenu supplies a bar from the handles set by SetCommandTextMenus or from a
 * default loaded on demand. FindPath builds a path from the item outwards and puts '\x01' in front
 * once no enclosing popup may be added, a mark CommandMenuText removes before copying the text
 * out. A command found in no bar falls back to its button's text, then to its number.
 */
#include "Client/Program/Source/frame/customise/CommandMenuText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/UiMenus.h"

namespace norvane {
namespace {

// Item ids from here on are no commands an item can carry.
constexpr int kItemLimit = 0xFFFC;

// Indexed 0 no database, 1 viewing, 2 editing. The handles are borrowed: nothing here destroys
// them.
MenuHandle g_menus[3] = {};
LazyMenu g_defaultNoDatabase(1, 4);
LazyMenu g_defaultViewing(2, 1);
LazyMenu g_defaultEditing(3, 2);

// The override is looked at on each call, so a change by SetCommandTextMenus takes effect at the
// next lookup. which must be 0 to 2, as the index is not checked; callers test the result for
// null.
MenuHandle ContextMenu(int which) {
  if (g_menus[which] != nullptr) return g_menus[which];
  switch (which) {
    case 0:
      return g_defaultNoDatabase.get();
    case 1:
      return g_defaultViewing.get();
    default:
      return g_defaultEditing.get();
  }
}

// Popups that start a path of their own.
bool IsOutermostPopup(MenuHandle popup) {
  switch (FindPopupMenuId(popup)) {
    case 750:
    case 760:
    case 770:
    case 1740:
    case 1750:
      return true;
    default:
      return false;
  }
}

// A menu text as a path part: the shortcut column cut, '&' gone ("&&"
// one), trailing dots gone.
std::string PathPart(const std::u16string& text) {
  // For example "Save && &Close...\bCtrl+W" is read up to '\b', giving "Save & Close...", and
  // loses its dots to become "Save & Close".
  std::string part;
  for (std::size_t at = 0; at < text.size() && text[at] != u'\b'; ++at) {
    char16_t c = text[at];
    if (c == u'&') {
      if (at + 1 < text.size() && text[at + 1] == u'&') {
        // Steps onto the second '&' while c still holds the first, so the pair adds one character.
        ++at;
      } else {
        continue;
      }
    }
    // The path is made of single bytes; a character from 0x100 up does not fit and becomes '?'.
    part.push_back(c < 0x100 ? static_cast<char>(c) : '?');
  }
  while (!part.empty() && part.back() == '.') part.pop_back();
  return part;
}

std::u16string ItemText(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimString;
  return GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info)
             ? info.text
             : std::u16string();
}

// The path of the command below menu, outermost first; false when absent.
bool FindPath(MenuHandle menu, std::uint16_t command, std::string* path) {
  // Depth first, and the first match wins. *path is written just before a true return, so a failed
  // search leaves it as it was.
  const int count = GetMenuItemCount(menu);
  for (int at = 0; at < count; ++at) {
    if (MenuHandle popup = GetSubMenu(menu, at); popup != nullptr) {
      std::string inner;
      if (!FindPath(popup, command, &inner)) continue;
      // A marked inner path is already complete, so this level hands it on, mark included, and the
      // levels above do the same.
      if (inner.find('\x01') == 0) {
        *path = inner;
      } else {
        const std::string part = PathPart(ItemText(menu, at));
        *path = part + ", " + inner;
        // A popup that stands as the outermost part stops the path there.
        if (IsOutermostPopup(popup)) *path = "\x01" + *path;
      }
      return true;
    }
    if (GetMenuItemID(menu, at) == command) {
      // An item without a text has no path at all.
      *path = PathPart(ItemText(menu, at));
      // The lone mark keeps enclosing popups from adding their texts, so the caller gets "" and
      // not "File, ".
      if (path->empty()) *path = "\x01";
      return true;
    }
  }
  return false;
}

void CollectCommands(MenuHandle menu, std::vector<std::uint16_t>* commands) {
  for (int at = 0; at < GetMenuItemCount(menu); ++at) {
    if (MenuHandle popup = GetSubMenu(menu, at); popup != nullptr) {
      CollectCommands(popup, commands);
      continue;
    }
    const int id = GetMenuItemID(menu, at);
    // What passes is 1 to 0xFFFB, so the cast below loses nothing; 0 is kept for "(do nothing)".
    if (id <= 0 || id >= kItemLimit) continue;
    const auto command = static_cast<std::uint16_t>(id);
    // The list is shared by the bars of one MenuCommands call, so a command in two bars keeps its
    // first place.
    if (std::find(commands->begin(), commands->end(), command) == commands->end())
      commands->push_back(command);
  }
}

int CopyOut(char* buffer, int size, const std::string& text) {
  if (size <= 0) return 0;
  // One byte is kept for the terminator: size 5 turns "File, Save & Close" into "File" and returns
  // 4. With size 0 or less the buffer is not touched.
  const int length = std::min(static_cast<int>(text.size()), size - 1);
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(length));
  buffer[length] = '\0';
  return length;
}

}  // namespace

// The caller keeps ownership and must replace these handles before a lookup that follows their
// destruction.
void SetCommandTextMenus(MenuHandle noDatabase, MenuHandle viewing, MenuHandle editing) {
  g_menus[0] = noDatabase;
  g_menus[1] = viewing;
  g_menus[2] = editing;
}

int CommandMenuText(char* buffer, int size, std::uint16_t command, int context) {
  if (command == 0) {
    char text[256];
    const int length = LoadUiString(kTextDoNothing, text, sizeof text);
    return CopyOut(buffer, size, std::string(text, static_cast<std::size_t>(std::max(length, 0))));
  }
  // The order must match ContextMenu's index, and it decides which path wins when several contexts
  // are asked for.
  const int bits[3] = {kContextNoDatabase, kContextViewing, kContextEditing};
  for (int which = 0; which < 3; ++which) {
    if ((context & bits[which]) == 0) continue;
    MenuHandle menu = ContextMenu(which);
    std::string path;
    if (menu != nullptr && FindPath(menu, command, &path)) {
      if (!path.empty() && path[0] == '\x01') path.erase(0, 1);
      return CopyOut(buffer, size, path);
    }
  }
  // A command that no menu of any context carries (the macro buttons'
  // Start recording, Play, Pause and Stop) is named by the text its
  // built-in button has.
  std::string elsewhere;
  bool inSomeMenu = false;
  // This search ignores context on purpose of the fallback: a command found in another context's
  // bar gets its number, as 1701 does without a database ("#1701"), and not a button text.
  for (int which = 0; which < 3 && !inSomeMenu; ++which) {
    MenuHandle menu = ContextMenu(which);
    inSomeMenu = menu != nullptr && FindPath(menu, command, &elsewhere);
  }
  if (const std::uint16_t id = inSomeMenu ? 0 : BuiltInCommandTextId(command); id != 0) {
    char text[256];
    const int length = LoadUiString(id, text, sizeof text);
    if (length > 0)
      return CopyOut(buffer, size, std::string(text, static_cast<std::size_t>(length)));
  }
  // The longest result is "#65535", seven bytes with its terminator.
  char number[16];
  std::snprintf(number, sizeof number, "#%d", command);
  return CopyOut(buffer, size, number);
}

std::vector<std::uint16_t> MenuCommands(int context) {
  std::vector<std::uint16_t> commands;
  const int bits[3] = {kContextNoDatabase, kContextViewing, kContextEditing};
  for (int which = 0; which < 3; ++which) {
    if ((context & bits[which]) == 0) continue;
    if (MenuHandle menu = ContextMenu(which); menu != nullptr) CollectCommands(menu, &commands);
  }
  return commands;
}

bool IsMenuBarMnemonic(char16_t letter) {
  // Folds a to z alone; other letters must match exactly.
  const auto upper = [](char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  };
  for (int which = 0; which < 3; ++which) {
    MenuHandle menu = ContextMenu(which);
    if (menu == nullptr) continue;
    for (int at = 0; at < GetMenuItemCount(menu); ++at) {
      const std::u16string text = ItemText(menu, at);
      // Stopping one short of the end keeps text[c + 1] in range, so a final '&' marks nothing.
      // "&&" is skipped as a pair, and the first single '&' settles the item: "&File" answers to
      // 'f' and 'F'.
      for (std::size_t c = 0; c + 1 < text.size() && text[c] != u'\b'; ++c) {
        if (text[c] != u'&') continue;
        if (text[c + 1] == u'&') {
          ++c;
          continue;
        }
        if (upper(text[c + 1]) == upper(letter)) return true;
        break;
      }
    }
  }
  return false;
}

}  // namespace norvane
