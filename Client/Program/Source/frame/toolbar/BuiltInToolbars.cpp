// The built-in toolbars: one row per item, the key being the row. Images
// are cells of the button strip (ToolbarStrip.rc), texts UI strings.

#include <cstdint>
#include <span>

#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/ui/KeyboardMap.h"

namespace norvane {

namespace {

// The image and text of a row count only while its command is below kItemSubmenuEnd. Marker rows
// such as the separator carry zeros there, which are not copied into the item.
struct BuiltInRow {
  std::uint16_t command;
  std::int16_t image;
  std::uint16_t text;
};

constexpr BuiltInRow kSeparatorRow = {kItemSeparator, 0, 0};

constexpr BuiltInRow kViewingRows[] = {
    {1304, 1, 30400},  {104, 0, 30401},   {108, 17, 30402}, kSeparatorRow,     {813, 3, 30403},
    {802, 2, 30404},   kSeparatorRow,     {751, 4, 30405},  kSeparatorRow,     {1701, 10, 30406},
    {1703, 11, 30407}, {733, 40, 30409},  {732, 14, 30410}, kSeparatorRow,     {601, 7, 30408},
    {531, 18, 30427},  {526, 16, 30426},  kSeparatorRow,    {853, 6, 30411},   {851, 5, 30412},
    kSeparatorRow,     {9013, 35, 30439}, {532, 37, 30429}, {9014, 46, 30435}, {9012, 36, 30430},
    kSeparatorRow,     {509, 43, 30432},  {510, 44, 30433}, {736, 34, 30431},
};

constexpr BuiltInRow kEditingRows[] = {
    {103, 1, 30400},    kSeparatorRow,    {819, 19, 30413},  {817, 20, 30414},  {843, 21, 30415},
    kSeparatorRow,      {441, 23, 30416}, kSeparatorRow,     {867, 45, 30428},  {40121, 42, 30441},
    {40115, 49, 30442}, kSeparatorRow,    {601, 7, 30408},   {526, 16, 30426},  kSeparatorRow,
    {9013, 35, 30439},  {532, 37, 30429}, {9014, 46, 30435}, {9012, 36, 30430}, kSeparatorRow,
    {509, 43, 30432},   {510, 44, 30433}, {736, 34, 30431},
};

constexpr BuiltInRow kDesignerRows[] = {
    {124, 1, 30400},   kSeparatorRow,     {1152, 19, 30413}, {1153, 20, 30414}, {1154, 21, 30415},
    kSeparatorRow,     {1101, 23, 30416}, kSeparatorRow,     {1161, 24, 30417}, {1112, 25, 30418},
    {1106, 31, 30419}, {1109, 26, 30420}, {1110, 27, 30421}, {1113, 41, 30422}, kSeparatorRow,
    {1189, 28, 30423}, {1175, 29, 30425}, {1190, 30, 30424}, kSeparatorRow,     {1131, 16, 30426},
};

constexpr BuiltInRow kNoDatabaseRows[] = {
    {1302, 1, 30400}, kSeparatorRow,     {9013, 35, 30439},
    {532, 37, 30429}, {9014, 46, 30435}, {9012, 36, 30430},
};

// The spans view the constant tables above, so they stay valid for the life of the program. An
// unknown mode gives an empty span, which both callers take as a toolbar without items.
std::span<const BuiltInRow> rowsOf(int mode) {
  switch (mode) {
    case kSetModeViewing:
      return kViewingRows;
    case kSetModeEditing:
      return kEditingRows;
    case kSetModeDesigner:
      return kDesignerRows;
    case kSetModeNoDatabase:
      return kNoDatabaseRows;
    default:
      return {};
  }
}

}  // namespace

// What the list held is dropped first, so a macro menu, which has no built-in items, and an
// unknown mode both end with an empty list.
void LoadBuiltInToolbarList(int mode, bool macroMenu, ToolbarItemList* list) {
  list->clear();
  if (macroMenu) return;
  const std::span<const BuiltInRow> rows = rowsOf(mode);
  list->resize(rows.size());
  for (std::size_t i = 0; i < list->items().size(); ++i) {
    ToolbarItem& item = (*list)[i];
    // The key is the row index, so a row put in or taken out changes the key of each row after it:
    // in the viewing table 1304 has key 0, 104 key 1 and the first separator key 3.
    item.key = static_cast<std::int32_t>(i);
    item.setCommand(rows[i].command);
    // Separators, new lines and submenu marks have neither image nor text.
    if (rows[i].command < kItemSubmenuEnd) {
      item.image = rows[i].image;
      item.setTextId(rows[i].text);
    }
  }
}

// Both sides of the comparison go through CanonicalCommand, so commands with the same canonical
// form share a text. The result is 0 for a marker and for a command that matches no row.
std::uint16_t BuiltInCommandTextId(std::uint16_t command) {
  if (command >= kItemSubmenuEnd) return 0;
  const std::uint16_t wanted = CanonicalCommand(command);
  // The first match in this order of modes gives the text, which matters where matching rows have
  // different texts.
  for (int mode : {kSetModeNoDatabase, kSetModeViewing, kSetModeEditing, kSetModeDesigner}) {
    for (const BuiltInRow& row : rowsOf(mode)) {
      // A marker row has text 0, so matching one would end the search without a text.
      if (row.command < kItemSubmenuEnd && CanonicalCommand(row.command) == wanted) return row.text;
    }
  }
  return 0;
}

}  // namespace norvane
