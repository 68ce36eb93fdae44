/*
 * Loads the client's menus and accelerator tables from the linked-in resources and puts them into
 * the current language. A menu passes through LoadUiMenu: loaded, its texts replaced in place,
 * then each popup below it entered in the table that LoadedMenus holds. The finders read that
 * table, and DestroyUiMenu clears the menu's entries before it destroys the menu. Accelerator
 * tables take a separate path: the resource rows are copied and the letter shortcuts, read as
 * strings, are appended to a new table.
 */
#include "Client/Program/Source/ui/UiMenus.h"

#include <string>
#include <vector>

#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/StringIds.h"

extern "C" const unsigned char norvane_resources_client_ui_begin[];
extern "C" const unsigned char norvane_resources_client_ui_end[];

namespace norvane {
namespace {

// The letter shortcuts of each accelerator table: {string id, command}.
struct LetterShortcut {
  uint16_t stringId;
  uint16_t command;
};
struct LetterTable {
  uint16_t table;
  std::vector<LetterShortcut> pairs;
};
// A command may stand twice in a table, as 5002 does in table 4 with strings 7059 and 7060, which
// gives it two shortcuts. A string may also serve two tables: 7042 and 7043 are in both 121 and
// 122, so translating one changes the shortcut in both.
const std::vector<LetterTable>& LetterTables() {
  static const std::vector<LetterTable> tables = {
      {1, {{7000, 1302}}},
      {2,
       {{7001, 1304},
        {7002, 526},
        {7003, 815},
        {7004, 804},
        {7005, 805},
        {7006, 1317},
        {7007, 1318},
        {7008, 813},
        {7009, 853},
        {7010, 601},
        {7011, 761},
        {7012, 732},
        {7013, 802},
        {7014, 851},
        {7015, 104},
        {7016, 530},
        {7017, 765}}},
      {3,
       {{7018, 443},
        {7019, 804},
        {7020, 805},
        {7021, 1356},
        {7022, 444},
        {7023, 1357},
        {7024, 820},
        {7025, 821},
        {7026, 103},
        {7027, 810},
        {7028, 819},
        {7029, 808},
        {7030, 807},
        {7032, 441},
        {7033, 442},
        {7066, 526},
        {7067, 601}}},
      {121,
       {{7034, 1111},
        {7035, 1113},
        {7036, 1107},
        {7037, 40088},
        {7038, 1161},
        {7039, 1110},
        {7040, 1109},
        {7041, 1112},
        {7042, 40085},
        {7043, 1320},
        {7044, 1106},
        {7045, 1103},
        {7046, 40076},
        {7047, 1102},
        {7048, 40083},
        {7049, 1101}}},
      {122,
       {{7050, 1186},
        {7051, 1182},
        {7052, 1188},
        {7053, 1185},
        {7054, 1183},
        {7055, 1184},
        {7042, 40085},
        {7043, 1320}}},
      {4,
       {{7058, 5011},
        {7059, 5002},
        {7060, 5002},
        {7061, 5004},
        {7062, 5010},
        {7063, 5000},
        {7064, 5003},
        {7065, 5001}}},
  };
  return tables;
}

// New entries go to the back, and the searches run from the back, so the newest entry of a handle
// is the one found.
std::vector<LoadedPopup>& LoadedMenus() {
  static std::vector<LoadedPopup> table;
  return table;
}

constexpr uint32_t kTextKeptTypes = kMftBitmap | kMftSeparator | kMftOwnerDraw;  // 0x904
constexpr size_t kMenuTextMax = 100;
constexpr uint32_t kDesignerContext = 3;
constexpr uint32_t kDesignerOptionsItem = 40084;
constexpr int kDesignerOptionsPrompt = IDS_DESIGNER_OPTIONS_PROMPT;

// Works in place through all submenus. "&Open...#3002" has its '#' at 8, so the id is 3002 and the
// text is cut to "&Open..."; string 3002 then replaces it. When there is no such string, the cut
// English text is set, so the '#' and number are not shown either way.
void TranslateMenu(MenuHandle menu) {
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    MenuItemInfo info;
    info.mask = kMiimFType | kMiimSubMenu | kMiimString;
    if (!GetMenuItemInfoW(menu, static_cast<uint32_t>(i), true, &info)) continue;
    if ((info.type & kTextKeptTypes) == 0) {
      std::u16string text = info.text.substr(0, kMenuTextMax);
      if (size_t hash = text.find(u'#'); hash != std::u16string::npos) {
        uint32_t id = 0;
        for (size_t at = hash + 1; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
          id = id * 10 + static_cast<uint32_t>(text[at] - u'0');
          // Stopping here keeps a long run of digits from wrapping round to a valid id; the check
          // below then leaves the English text.
          if (id > 0xFFFF) break;
        }
        text.resize(hash);
        char16_t translated[kMenuTextMax + 1];
        if (id <= 0xFFFF && LoadUiStringW(id, translated, kMenuTextMax + 1) > 0) text = translated;
        MenuItemInfo set;
        set.mask = kMiimString;
        set.text = text;
        SetMenuItemInfoW(menu, static_cast<uint32_t>(i), true, set);
      }
    }
    if (info.subMenu != nullptr) TranslateMenu(info.subMenu);
  }
}

// The prompt id is one less than the first command id found by going down through first items: a
// popup that opens with command 1302 gets 1301. The designer's options popup is the exception; the
// same first item 40084 in another context would give 40083.
int PromptOfPopup(MenuHandle popup, int contextCode) {
  MenuHandle firstPopup = GetSubMenu(popup, 0);
  if (firstPopup != nullptr) return PromptOfPopup(firstPopup, contextCode);
  int first = GetMenuItemID(popup, 0);
  if (contextCode == static_cast<int>(kDesignerContext) &&
      first == static_cast<int>(kDesignerOptionsItem)) {
    return kDesignerOptionsPrompt;
  }
  return first - 1;
}

// A popup destroyed however it went (DeleteMenu of its item, its bar's
// window ending) leaves the table: a new menu that gets its handle is no
// loaded popup and has none of its prompt, context or shortcut texts.
void forgetDestroyedPopup(MenuHandle menu) {
  std::erase_if(LoadedMenus(), [&](const LoadedPopup& entry) { return entry.popup == menu; });
}

void RegisterPopups(MenuHandle menu, int contextCode) {
  // The static makes this run once, at the first registration, before an entry exists that a
  // destroyed popup could leave behind.
  static const bool watching = (SetMenuDestroyWatch(forgetDestroyedPopup), true);
  (void)watching;
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    MenuHandle popup = GetSubMenu(menu, i);
    if (popup == nullptr) continue;
    LoadedMenus().push_back(LoadedPopup{popup, PromptOfPopup(popup, contextCode), contextCode, -1});
    RegisterPopups(popup, contextCode);
  }
}

// Entries are only set to null here, one for each popup, and DestroyUiMenu erases them in one pass
// afterwards. The menu must still exist, since its popups are found by walking it.
void ForgetPopups(MenuHandle menu) {
  auto& table = LoadedMenus();
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    MenuHandle popup = GetSubMenu(menu, i);
    if (popup == nullptr) continue;
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
      if (it->popup == popup) {
        it->popup = nullptr;
        break;
      }
    }
    ForgetPopups(popup);
  }
}

}  // namespace

ModuleHandle ClientResources() {
  return &EmbeddedResources(norvane_resources_client_ui_begin, norvane_resources_client_ui_end);
}

MenuHandle LoadUiMenu(const ResourceId& name, int contextCode) {
  MenuHandle menu = LoadMenuW(ClientResources(), name);
  if (menu == nullptr) return nullptr;
  TranslateMenu(menu);
  RegisterPopups(menu, contextCode);
  return menu;
}

bool DestroyUiMenu(MenuHandle menu) {
  ForgetPopups(menu);
  auto& table = LoadedMenus();
  std::erase_if(table, [](const LoadedPopup& entry) { return entry.popup == nullptr; });
  return DestroyMenu(menu);
}

// The pointer goes into the vector, so it is good only until the next menu is loaded or destroyed;
// don't keep it.
LoadedPopup* FindLoadedPopup(MenuHandle popup) {
  if (popup == nullptr) return nullptr;
  auto& table = LoadedMenus();
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (it->popup == popup) return &*it;
  }
  return nullptr;
}

int FindPopupMenuId(MenuHandle popup) {
  const LoadedPopup* entry = FindLoadedPopup(popup);
  return entry == nullptr ? -1 : entry->promptId;
}

// "&Copy && paste\bCtrl+C" becomes "Copy & paste". Run it once on a menu: a second run would take
// the '&' left from "&&" for a mnemonic and drop it. A text that is changed is also cut to its
// first 100 characters.
void StripMenuMnemonics(MenuHandle menu) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MenuItemInfo info;
    info.mask = kMiimFType | kMiimSubMenu | kMiimString;
    if (!GetMenuItemInfoW(menu, static_cast<uint32_t>(i), true, &info)) continue;
    // Done before the type check, so the popup below a bitmap or owner-drawn item is stripped too.
    if (info.subMenu != nullptr) StripMenuMnemonics(info.subMenu);
    if ((info.type & kTextKeptTypes) != 0) continue;
    std::u16string text = info.text.substr(0, kMenuTextMax);
    if (text.find(u'&') == std::u16string::npos) continue;
    std::u16string stripped;
    for (size_t at = 0; at < text.size() && text[at] != u'\b'; ++at) {
      if (text[at] == u'&') {
        if (at + 1 < text.size() && text[at + 1] == u'&')
          stripped.push_back(u'&');
        else
          continue;
        ++at;
        continue;
      }
      stripped.push_back(text[at]);
    }
    MenuItemInfo set;
    set.mask = kMiimString;
    set.text = stripped;
    SetMenuItemInfoW(menu, static_cast<uint32_t>(i), true, set);
  }
}

// A failed load leaves menu_ null, so the next call tries again.
MenuHandle LazyMenu::get() {
  if (menu_ == nullptr) menu_ = LoadUiMenu(resource_, contextCode_);
  return menu_;
}

int LazyMenu::release() {
  if (menu_ == nullptr) return 0;
  int result = DestroyUiMenu(menu_) ? 1 : 0;
  // Cleared so that the next get() loads the menu anew, in the language current by then.
  menu_ = nullptr;
  return result;
}

// For "csC" the key is 'C' and the flags gain kFShift and kFControl. Modifiers are lower case and
// keys upper case or digits, so a key is not mistaken for a modifier. The command is left for the
// caller to set, and row is untouched on false.
bool ParseLetterShortcut(std::u16string_view code, Accelerator* row) {
  if (code.empty()) return false;
  char16_t key = code.back();
  if (!((key >= u'A' && key <= u'Z') || (key >= u'0' && key <= u'9'))) return false;
  row->flags = kFVirtKey | kFNoInvert;
  if (code.find(u's') != std::u16string_view::npos) row->flags |= kFShift;
  if (code.find(u'c') != std::u16string_view::npos) row->flags |= kFControl;
  if (code.find(u'a') != std::u16string_view::npos) row->flags |= kFAlt;
  row->key = key;
  return true;
}

AcceleratorHandle LoadUiAccelerators(const ResourceId& name) {
  AcceleratorHandle resource = LoadAcceleratorsW(ClientResources(), name);
  if (resource == nullptr) return nullptr;
  // The first call, without a buffer, only returns the number of rows.
  std::vector<Accelerator> rows(static_cast<size_t>(CopyAcceleratorTable(resource, nullptr, 0)));
  CopyAcceleratorTable(resource, rows.data(), static_cast<int>(rows.size()));
  if (!name.isName()) {
    for (const LetterTable& table : LetterTables()) {
      if (table.table != name.number) continue;
      for (const LetterShortcut& pair : table.pairs) {
        char16_t code[21];
        Accelerator row;
        // A string that is missing or does not parse leaves its command without that letter
        // shortcut; the other rows are unaffected.
        if (LoadUiStringW(pair.stringId, code, 21) > 0 && ParseLetterShortcut(code, &row)) {
          row.command = pair.command;
          rows.push_back(row);
        }
      }
    }
  }
  return CreateAcceleratorTable(rows.data(), static_cast<int>(rows.size()));
}

}  // namespace norvane
