// The automatic layout of dialog templates. Every control becomes a layout
// item in dialog units; controls whose texts no longer fit grow, and the
// growth is resolved on a byte grid per container (the dialog, group boxes
// and tab controls, inner ones first): a grown item pushes what it now
// covers to the right and down, push buttons of one column move and widen
// together, and the gap of up to 4 units right of and below each item moves
// with it.

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/ui/DialogLayout.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/UiSymbolTable.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/ByteOrder.h"
#include "Platform/core/DialogTemplate.h"
#include "Platform/core/MulDiv.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// The kinds from 128 to 133 equal the class numbers 0x80 to 0x85 that templates use for the system
// controls. Buttons are split further by style, so group boxes, radio buttons and check boxes have
// values from 256 on, outside that range.
enum Kind : int {
  kKindDialog = 0,
  kKindNamed = 1,
  kKindTab = 2,
  kKindPushButton = 128,
  kKindEdit = 129,
  kKindStatic = 130,
  kKindListBox = 131,
  kKindScrollBar = 132,
  kKindComboBox = 133,
  kKindGroupBox = 256,
  kKindRadio = 257,
  kKindCheckBox = 258,
  kKindField = 259,
};

// Drop-down combo boxes and field controls take part with their top only.
constexpr int kEditPartHeight = 12;
// The widest gap, in dialog units, that travels with an item.
constexpr int kMaxSlack = 4;
constexpr int kGridStep = 10;
constexpr std::uint32_t kTraceCategory0 = 1;

// Null means that AutoLayoutDialog borrows the screen's device for the run and gives it back.
DcHandle g_layoutDevice = 0;

// The texts a combo box of a dialog will hold, to measure its width by.
struct ComboItems {
  std::uint32_t dialog;
  std::uint32_t control;
  const std::uint32_t* texts;  // ends with 0
};
// String ids, closed by a 0 on which the loop in comboWidth stops.
constexpr std::uint32_t kTrustLevels[] = {2068, 2069, 2070, 2071, 2072, 2073, 0};
constexpr std::uint32_t kSearchKinds[] = {2084, 2085, 2086, 2087, 2088, 0};
constexpr std::uint32_t kFindWhere[] = {6704, 6705, 6706, 0};
constexpr std::uint32_t kFindHow[] = {6707, 6708, 0};
constexpr std::uint32_t kUnits[] = {29743, 29744, 29745, 0};
constexpr ComboItems kComboItemTable[] = {
    {28807, 1124, kTrustLevels}, {28831, 1125, kTrustLevels}, {28831, 1027, kTrustLevels},
    {28852, 1124, kTrustLevels}, {28870, 1260, kSearchKinds}, {28910, 1072, kFindWhere},
    {28910, 1274, kFindHow},     {10051, 22, kUnits},         {10259, 22, kUnits},
    {10260, 22, kUnits},         {10232, 22, kUnits},
};

const std::uint32_t* comboItems(std::uint32_t dialog, std::uint32_t control) {
  if (dialog == 28911) dialog = 28910;  // the replace dialog shares the find dialog's lists
  for (const ComboItems& row : kComboItemTable) {
    if (row.dialog == dialog && row.control == control) return row.texts;
  }
  return nullptr;
}

// A rectangle in dialog units whose right and bottom lie just outside it, so the width is a plain
// difference and the grid loops run to below right.
struct Units {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Shared edges still count as inside.
bool inside(const Units& in, const Units& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right &&
         in.bottom <= out.bottom;
}
// Rectangles that merely touch do not intersect: one ending at 50 and one starting at 50 are
// apart.
bool intersects(const Units& a, const Units& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// One control, or at index 0 the dialog itself. base is the place the layout has settled so far
// and now is the place wanted; a difference between them is what pushRight and pushDown work off.
// Once an item belongs to a box, both are relative to that box until resolveContainerOffsets runs.
struct LayoutItem {
  std::u16string className;
  std::u16string text;
  int index = 0;
  std::uint32_t id = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  int kind = kKindDialog;
  // -1 until a container claims the item; top-level items keep it.
  int container = -1;
  // The index of the push button that began the column, or -1.
  int group = -1;
  Units base;
  Units now;  // the new rectangle
  // Size kept out of the layout and added again by writeBack: the list part of a drop-down counts
  // as positive, a gap taken in by slack() as negative.
  int extraWidth = 0;
  int extraHeight = 0;
  std::size_t geometryAt = 0;  // where x, y, cx, cy lie in the template
};

bool isContainer(int kind) {
  return kind == kKindDialog || kind == kKindGroupBox || kind == kKindTab;
}
bool isButton(int kind) {
  return kind == kKindPushButton || kind == kKindRadio || kind == kKindCheckBox;
}

// One byte per dialog unit: 0 free, i + 1 taken by item i (items past 254
// are not told apart and stay out).
class Grid {
 public:
  // Cells outside the grid read as free, so callers may scan past its edge.
  std::uint8_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return cells_[static_cast<size_t>(y) * width_ + x];
  }
  // Negative positions are dropped; others beyond the edge enlarge the grid.
  void set(int x, int y, std::uint8_t value) {
    if (x < 0 || y < 0) return;
    if (x >= width_ || y >= height_) grow(x, y);
    cells_[static_cast<size_t>(y) * width_ + x] = value;
  }

 private:
  void grow(int x, int y) {
    // Rounds up to the next multiple of kGridStep: x = 9 gives a width of 10, x = 10 one of 20.
    // The rows are copied one by one because their length changes.
    const int width = std::max(width_, (x / kGridStep + 1) * kGridStep);
    const int height = std::max(height_, (y / kGridStep + 1) * kGridStep);
    std::vector<std::uint8_t> cells(static_cast<size_t>(width) * height, 0);
    for (int row = 0; row < height_; ++row) {
      std::copy_n(cells_.begin() + static_cast<std::ptrdiff_t>(row) * width_, width_,
                  cells.begin() + static_cast<std::ptrdiff_t>(row) * width);
    }
    cells_.swap(cells);
    width_ = width;
    height_ = height;
  }
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> cells_;
};

// Works in three steps that must keep their order: measure() sets the wanted size of each item,
// layoutContainer(-1) settles the items container by container, and resolveContainerOffsets()
// turns box coordinates back into dialog coordinates. It changes the caller's items in place and
// keeps references to them and to the row, so both must outlive it.
class Layout {
 public:
  Layout(const DialogTableRowData& row, std::vector<LayoutItem>& items, DcHandle dc, int unitX,
         int unitY)
      : row_(row), items_(items), dc_(dc), unitX_(unitX), unitY_(unitY), laidOut_(items.size()) {}

  bool measure(LayoutItem& item);
  void layoutContainer(int c);
  void resolveContainerOffsets();

 private:
  // A dialog unit is a quarter of unitX across and an eighth of unitY down; these two round to the
  // nearest pixel.
  int toPixelsX(int x) const { return (x * unitX_ + 2) / 4; }
  int toPixelsY(int y) const { return (y * unitY_ + 4) / 8; }
  // Rounds up so that the text still fits: with unitX 6, 50 pixels give (6 + 200 - 1) / 6 = 34
  // units. A need of 0 pixels stays 0 and never makes an item grow.
  int toUnitsX(int px) const { return (unitX_ + 4 * px - 1) / unitX_; }
  int toUnitsY(int py) const { return (unitY_ + 8 * py - 1) / unitY_; }
  Rect textRect(const std::u16string& text, Rect area, std::uint32_t format) const {
    // kDtCalcRect measures without drawing: a single line stretches the rectangle to the right,
    // wrapped text stretches it downwards.
    DrawText(dc_, text, &area, format | kDtCalcRect);
    return area;
  }
  int comboWidth(const LayoutItem& item) const;

  // Index 254 gets the last mark, 255. Later items get 0, the value of a free cell, and so can
  // never be entered.
  static std::uint8_t mark(int i) { return i < 255 ? static_cast<std::uint8_t>(i + 1) : 0; }
  Units area(int c) const;
  bool enter(int i);
  void fill(const Units& r, std::uint8_t value, std::uint8_t only);
  void reportOverlap(int there, int newcomer);
  void dump(const char* prefix, int i) const;
  void buttonGroups(int c, const std::vector<int>& members);
  bool scanRow(int p, int y, bool* joined);
  void slack(int c, const std::vector<int>& members);
  bool firstOther(int i, const Units& r, int* found) const;
  void pushRight(int i);
  void pushDown(int i);
  void moveGroup(int group, int except1, int except2, int d);

  const DialogTableRowData& row_;
  std::vector<LayoutItem>& items_;
  DcHandle dc_;
  int unitX_, unitY_;
  std::vector<bool> laidOut_;
  // One grid serves the containers in turn; layoutContainer empties it before use.
  Grid grid_;  // of the container being resolved
  bool overlapReported_ = false;
};

// The widest listed text plus the arrow's width, four borders and one blank. A combo box without a
// list gives 0 and so keeps its width.
int Layout::comboWidth(const LayoutItem& item) const {
  const std::uint32_t* texts = comboItems(row_.dialogId, item.id & 0xFFFF);
  if (texts == nullptr) return 0;
  int widest = 0;
  for (; *texts != 0; ++texts) {
    char16_t text[256] = {};
    const int length = LoadUiStringW(*texts, text, 256);
    Size size;
    if (GetTextExtentPoint32(dc_, std::u16string_view(text, static_cast<size_t>(length)), &size)) {
      widest = std::max(widest, size.cx);
    }
  }
  Size blank;
  GetTextExtentPoint32(dc_, u" ", &blank);
  return widest + UiMetric(kSmCxVScroll) + 4 * UiMetric(kSmCxBorder) + blank.cx;
}

// Sets item.now to the size the text needs and tells whether it grew. base stays as it was, since
// the later pushes start from the difference. An item never shrinks here.
bool Layout::measure(LayoutItem& item) {
  const Units& b = item.base;
  const Rect pixels{toPixelsX(b.left), toPixelsY(b.top), toPixelsX(b.right), toPixelsY(b.bottom)};
  const int bx = UiMetric(kSmCxBorder), by = UiMetric(kSmCyBorder);
  const bool multiline = (item.style & kBsMultiline) != 0;
  const std::uint32_t buttonFormat = multiline ? kDtWordBreak : kDtSingleLine;
  int needWidth = 0, needHeight = 0;
  switch (item.kind) {
    case kKindPushButton: {
      // The text is measured inside a margin of three borders, then the frame and that margin are
      // added on both sides. A single-line button reports height 0 and grows in width alone.
      Rect r{pixels.left + 3 * bx, pixels.top + 3 * by, pixels.right - 3 * bx,
             pixels.bottom - 3 * by};
      r = textRect(item.text, r, buttonFormat);
      const int growX = UiMetric(kSmCxFrame) + 3 * bx;
      needWidth = r.width() + 2 * growX;
      needHeight = multiline ? r.height() + 6 * by : 0;
      break;
    }
    case kKindStatic: {
      if (item.text.empty()) return false;
      // A static text up to 8 units high holds one line and grows in width. A higher one wraps at
      // its present width and mostly grows in height.
      std::uint32_t format = b.height() <= 8 ? kDtSingleLine : kDtWordBreak;
      if (item.style & kSsNoPrefix) format |= kDtNoPrefix;
      const Rect r = textRect(item.text, pixels, format);
      needWidth = r.width();
      needHeight = r.height();
      break;
    }
    case kKindComboBox:
      needWidth = comboWidth(item);
      break;
    case kKindGroupBox: {
      const Rect r = textRect(item.text, pixels, kDtSingleLine);
      // The caption plus two average characters; the height must be at least 2 * unitY pixels,
      // which is 16 dialog units.
      needWidth = r.width() + 2 * unitX_;
      needHeight = 2 * unitY_;
      break;
    }
    case kKindRadio:
    case kKindCheckBox: {
      Rect r = pixels;
      r.left += unitX_ + unitY_;  // room for the box
      r = textRect(item.text, r, buttonFormat);
      // Counted from the control's own left edge, so the room left for the box is included.
      needWidth = r.right - pixels.left;
      needHeight = multiline ? r.height() : 0;
      break;
    }
    default:
      // Edits, lists, tabs and the dialog have no text to fit here; a tab or the dialog can still
      // grow later through its contents.
      return false;
  }
  const int wantX = toUnitsX(needWidth), wantY = toUnitsY(needHeight);
  Units& n = item.now;
  if (wantX <= n.width() && wantY <= n.height()) return false;
  if (wantX > n.width()) {
    std::uint32_t align = 0;  // 0 grows to the right
    if (isButton(item.kind)) {
      // kBsCenter consists of the left and the right bit together, so the masked value is
      // compared, centre first. A plain bit test would take centred text for right-aligned.
      align = (item.style & kBsCenter) == kBsCenter  ? 2
              : (item.style & kBsCenter) == kBsRight ? 1
                                                     : 0;
    } else if (item.kind == kKindStatic) {
      const std::uint32_t type = item.style & kSsTypeMask;
      align = type == kSsCenter ? 2 : type == kSsRight ? 1 : 0;
    }
    if (align == 1) {
      // Right-aligned text keeps its right edge and grows to the left.
      n.left = n.right - wantX;
    } else if (align == 2) {
      // Grows around the middle: 10 to 50 with 60 wanted becomes 0 to 60.
      n.left = (n.left + n.right - wantX) / 2;
      n.right = n.left + wantX;
    } else {
      n.right = n.left + wantX;
    }
  }
  if (wantY > n.height()) {
    // Vertical alignment is a button style; other kinds keep their top and grow downwards.
    const std::uint32_t vertical = isButton(item.kind) ? item.style & kBsVCenter : 0;
    if (vertical == kBsVCenter) {
      n.top = (n.top + n.bottom - wantY) / 2;
      n.bottom = n.top + wantY;
    } else if (vertical == kBsBottom) {
      n.top = n.bottom - wantY;
    } else {
      n.bottom = n.top + wantY;
    }
  }
  return true;
}

// The container's room in its own coordinates, starting at 0, 0. The top level has no container
// and gets a very large area.
Units Layout::area(int c) const {
  if (c < 0) return Units{0, 0, 0x7FFF, 0x7FFF};
  const Units& b = items_[static_cast<size_t>(c)].base;
  return Units{0, 0, b.width(), b.height()};
}

// Changes just the cells that hold the value only. With 0 it claims free cells and spares the
// other items; with an item's own mark it clears that item alone.
void Layout::fill(const Units& r, std::uint8_t value, std::uint8_t only) {
  for (int y = std::max(r.top, 0); y < r.bottom; ++y) {
    for (int x = std::max(r.left, 0); x < r.right; ++x) {
      if (grid_.at(x, y) == only) grid_.set(x, y, value);
    }
  }
}

// Enters an item whole or not at all: the cells are checked first, and at the first one taken the
// pair is traced and the grid stays as it was.
bool Layout::enter(int i) {
  const std::uint8_t m = mark(i);
  if (m == 0) return false;
  const Units& r = items_[static_cast<size_t>(i)].base;
  for (int y = std::max(r.top, 0); y < r.bottom; ++y) {
    for (int x = std::max(r.left, 0); x < r.right; ++x) {
      if (grid_.at(x, y) != 0) {
        reportOverlap(grid_.at(x, y) - 1, i);
        return false;
      }
    }
  }
  fill(r, m, 0);
  return true;
}

void Layout::dump(const char* prefix, int i) const {
  const LayoutItem& item = items_[static_cast<size_t>(i)];
  const std::string text = Utf16ToUtf8(item.text);
  const Units& b = item.base;
  if (item.kind == kKindDialog) {
    TraceLog(kTraceCategory0, 0, "%sTemplate %s (%d,%d) - (%d,%d) : \"%s\"", prefix,
             row_.name != nullptr ? row_.name : "", b.left, b.top, b.right, b.bottom, text.c_str());
    return;
  }
  std::string symbol = std::to_string(item.id & 0xFFFF);
  // Shows the control by the symbol of its text where the table has one, else by its number.
  if (const std::uint16_t textId = ControlTextId(&row_, item.id & 0xFFFF); textId != 0) {
    for (std::size_t s = 0; s < kUiSymbolCount; ++s) {
      if (kUiSymbolTable[s].value == textId) {
        symbol = kUiSymbolTable[s].name;
        break;
      }
    }
  }
  std::string kind;
  switch (item.kind) {
    case kKindPushButton:
      kind = "Button";
      break;
    case kKindEdit:
      kind = "Edit";
      break;
    case kKindStatic:
      kind = "Static";
      break;
    case kKindListBox:
      kind = "ListBox";
      break;
    case kKindScrollBar:
      kind = "Scrollbar";
      break;
    case kKindComboBox:
      kind = "ComboBox";
      break;
    case kKindTab:
      kind = "TabControl";
      break;
    case kKindGroupBox:
      kind = "GroupBox";
      break;
    case kKindRadio:
      kind = "Radio";
      break;
    case kKindCheckBox:
      kind = "CheckBox";
      break;
    case kKindField:
      kind = "NorvaneField";
      break;
    case kKindNamed:
      kind = Utf16ToUtf8(item.className);
      break;
    default:
      break;
  }
  TraceLog(kTraceCategory0, 0, "%s%d %d %s %s (%08lX) (%d,%d) - (%d,%d) : \"%s\"", prefix,
           item.container, item.index, symbol.c_str(), kind.c_str(),
           static_cast<unsigned long>(item.style), b.left, b.top, b.right, b.bottom, text.c_str());
}

void Layout::reportOverlap(int there, int newcomer) {
  // The dialog's name is traced once for each Layout, ahead of its first overlap.
  if (!overlapReported_) {
    TraceLog(kTraceCategory0, 0, "In %s", row_.name != nullptr ? row_.name : "");
    overlapReported_ = true;
  }
  dump("Item ", there);
  dump("intersects ", newcomer);
}

// One row of the scan for push button p's group: false where the column
// ends (an item across the button's edge, a push button of other edges, an
// item of another group); else what it meets joins the group.
bool Layout::scanRow(int p, int y, bool* joined) {
  const LayoutItem& button = items_[static_cast<size_t>(p)];
  const int left = button.base.left, right = button.base.right;
  // True when the same item lies on both sides of the edge x, in columns x - 1 and x, so that it
  // sticks out of the button's column.
  auto across = [&](int x) {
    const std::uint8_t v = grid_.at(x, y);
    return v != 0 && v == grid_.at(x - 1, y);
  };
  if (across(left) || across(right)) return false;
  // Checks the whole row before anything joins, so a row that ends the column leaves no item half
  // taken in.
  for (int x = left; x <= right - 2; ++x) {
    const std::uint8_t v = grid_.at(x, y);
    if (v == 0 || v - 1 == p) continue;
    const LayoutItem& met = items_[static_cast<size_t>(v - 1)];
    if (met.kind == kKindPushButton && (met.base.left != left || met.base.right != right))
      return false;
    if (met.group != -1 && met.group != button.group) return false;
  }
  for (int x = left; x <= right - 2; ++x) {
    const std::uint8_t v = grid_.at(x, y);
    if (v == 0 || v - 1 == p) continue;
    LayoutItem& met = items_[static_cast<size_t>(v - 1)];
    if (met.kind == kKindDialog || met.group == button.group) continue;
    met.group = button.group;
    *joined = true;
  }
  return true;
}

// Finds columns of push buttons and gives those in one column the same width. The first free
// button starts a group under its own index, and the scan goes down from its bottom and then up
// from its top until scanRow refuses a row.
void Layout::buttonGroups(int c, const std::vector<int>& members) {
  for (int i : members) items_[static_cast<size_t>(i)].group = -1;
  const int bottom = area(c).bottom;
  for (int p : members) {
    LayoutItem& button = items_[static_cast<size_t>(p)];
    // A button taken into an earlier column does not start one of its own.
    if (button.kind != kKindPushButton || button.group != -1) continue;
    button.group = p;
    bool joined = false;
    for (int y = button.base.bottom; y < bottom && scanRow(p, y, &joined); ++y) {
    }
    for (int y = button.base.top - 1; y >= 0 && scanRow(p, y, &joined); --y) {
    }
    // A button alone in its column has no width to share.
    if (!joined) continue;
    int widest = 0;
    for (int i : members) {
      const LayoutItem& item = items_[static_cast<size_t>(i)];
      if (item.group == p && item.kind == kKindPushButton)
        widest = std::max(widest, item.now.width());
    }
    for (int i : members) {
      LayoutItem& item = items_[static_cast<size_t>(i)];
      // Widens to the right and leaves the left edges in line: wanted widths of 50 and 62 both
      // become 62. Other kinds in the group keep their width but move along later.
      if (item.group == p && item.kind == kKindPushButton) item.now.right = item.now.left + widest;
    }
  }
}

// Adds the free gap beside and below an item to its rectangles, so that neighbours pushed away
// keep their distance. The same amount comes off extraWidth or extraHeight: with 3 free columns
// the width rises by 3, the extra falls by 3, and the size written back is unchanged. The grid is
// not marked here.
void Layout::slack(int c, const std::vector<int>& members) {
  const Units limits = area(c);
  for (int i : members) {
    LayoutItem& item = items_[static_cast<size_t>(i)];
    Units& b = item.base;
    int columns = 0;
    // A column counts when it is free over the item's whole height; the container's edge ends the
    // search too.
    for (int x = b.right; columns < kMaxSlack && x < limits.right; ++x, ++columns) {
      bool free = true;
      for (int y = b.top; y < b.bottom && free; ++y) free = grid_.at(x, y) == 0;
      if (!free) break;
    }
    b.right += columns;
    item.now.right += columns;
    item.extraWidth -= columns;
    int rows = 0;
    for (int y = b.bottom; rows < kMaxSlack && y < limits.bottom; ++y, ++rows) {
      bool free = true;
      // Runs after the width was extended, so the rows are checked under the right-hand gap as
      // well.
      for (int x = b.left; x < b.right && free; ++x) free = grid_.at(x, y) == 0;
      if (!free) break;
    }
    b.bottom += rows;
    item.now.bottom += rows;
    item.extraHeight -= rows;
  }
}

// Looks row by row from the top for the first cell of another item. found is written only when the
// result is true.
bool Layout::firstOther(int i, const Units& r, int* found) const {
  const std::uint8_t own = mark(i);
  for (int y = std::max(r.top, 0); y < r.bottom; ++y) {
    for (int x = std::max(r.left, 0); x < r.right; ++x) {
      const std::uint8_t v = grid_.at(x, y);
      if (v != 0 && v != own) {
        *found = v - 1;
        return true;
      }
    }
  }
  return false;
}

// Shifts the rest of a column by d and lets each member push on in turn. The two exceptions are
// items the caller has already moved.
void Layout::moveGroup(int group, int except1, int except2, int d) {
  // Leaves out -1, no group, and 0, the dialog, which never starts one.
  if (group < 1) return;
  for (int k = 0; k < static_cast<int>(items_.size()); ++k) {
    LayoutItem& item = items_[static_cast<size_t>(k)];
    if (k == except1 || k == except2 || item.group != group) continue;
    item.now.left += d;
    item.now.right += d;
    pushRight(k);
  }
}

// Settles a horizontal change of item i. Whatever its new rectangle covers is moved right, which
// can push further items by recursion; then the item is marked at its new place and its container
// widened. An item without a horizontal change returns at once.
void Layout::pushRight(int i) {
  LayoutItem& item = items_[static_cast<size_t>(i)];
  if (item.now.left == item.base.left && item.now.right == item.base.right) return;
  const std::uint8_t own = mark(i);
  // Frees the old cells first, so that the place the item leaves is open to others.
  if (own != 0) fill(item.base, 0, own);
  int j = 0;
  while (firstOther(i, item.now, &j)) {
    LayoutItem& other = items_[static_cast<size_t>(j)];
    // The distance that clears the overlap: an item now ending at 70 and a neighbour starting at
    // 60 give 10, so the neighbour moves to 70.
    const int d = std::max(0, item.now.right - other.now.left);
    if (d == 0) break;  // nothing left to move
    // A neighbour starting further right gives way; otherwise this item moves to the right itself.
    if (other.now.left > item.now.left) {
      other.now.left += d;
      other.now.right += d;
      pushRight(j);
      // Buttons in line with the moved one follow by the same distance, so the column stays
      // straight.
      if (other.group >= 1 && other.group != item.group) moveGroup(other.group, i, j, d);
    } else {
      item.now.left += d;
      item.now.right += d;
      moveGroup(item.group, i, i, d);
    }
  }
  if (own != 0) fill(item.now, own, 0);
  // From here on the new place counts as settled, and a further call finds nothing to do.
  item.base.left = item.now.left;
  item.base.right = item.now.right;
  if (item.container >= 0) {
    // Item coordinates are relative to the container, so now.right is the width needed: a box 100
    // wide with an item ending at 112 becomes 112 wide. The item's gap is part of now.right and so
    // stays between it and the frame.
    Units& box = items_[static_cast<size_t>(item.container)].now;
    if (box.width() < item.now.right) box.right = box.left + item.now.right;
  }
}

// The vertical twin of pushRight, with one difference: button groups are not moved along, since a
// column keeps its line when one member goes down.
void Layout::pushDown(int i) {
  LayoutItem& item = items_[static_cast<size_t>(i)];
  if (item.now.top == item.base.top && item.now.bottom == item.base.bottom) return;
  const std::uint8_t own = mark(i);
  if (own != 0) {
    // pushRight may have marked the new rectangle already while base still holds the old top and
    // bottom, so both areas are cleared.
    fill(item.base, 0, own);
    fill(item.now, 0, own);
  }
  int j = 0;
  while (firstOther(i, item.now, &j)) {
    LayoutItem& other = items_[static_cast<size_t>(j)];
    const int d = std::max(0, item.now.bottom - other.now.top);
    if (d == 0) break;
    if (other.now.top > item.now.top) {
      other.now.top += d;
      other.now.bottom += d;
      pushDown(j);
    } else {
      item.now.top += d;
      item.now.bottom += d;
    }
  }
  if (own != 0) fill(item.now, own, 0);
  item.base.top = item.now.top;
  item.base.bottom = item.now.bottom;
  if (item.container >= 0) {
    Units& box = items_[static_cast<size_t>(item.container)].now;
    if (box.height() < item.now.bottom) box.bottom = box.top + item.now.bottom;
  }
}

// Lays out the items of container c, or of the top level for -1. Containers inside c go first, for
// two reasons: they claim their own controls before c can, and their size must be final before c
// makes room for them.
void Layout::layoutContainer(int c) {
  if (c >= 0) laidOut_[static_cast<size_t>(c)] = true;
  const int count = static_cast<int>(items_.size());
  // Inner containers first.
  for (int i = 0; i < count; ++i) {
    const LayoutItem& item = items_[static_cast<size_t>(i)];
    // Passes over what is already claimed or laid out, so a nested box is handled once, whichever
    // order the template lists the boxes in.
    if (i == c || item.container != -1 || !isContainer(item.kind) ||
        laidOut_[static_cast<size_t>(i)])
      continue;
    if (c >= 0 && !inside(item.base, items_[static_cast<size_t>(c)].base)) continue;
    layoutContainer(i);
  }
  std::vector<int> members;
  for (int i = 0; i < count; ++i) {
    LayoutItem& item = items_[static_cast<size_t>(i)];
    if (i == c || item.container != -1) continue;
    // The dialog also takes controls that stick out over its edge, while a box takes those lying
    // wholly inside it. What neither claims is left for the top level.
    const bool member = c < 0    ? true
                        : c == 0 ? intersects(item.base, items_[0].base)
                                 : inside(item.base, items_[static_cast<size_t>(c)].base);
    if (!member) continue;
    item.container = c;
    // Makes the coordinates relative to the box: a control at 15, 30 in a box at 10, 20 becomes 5,
    // 10. base and now shift together, so the growth between them is kept. The dialog already
    // starts at 0, 0.
    if (c > 0) {
      const Units& box = items_[static_cast<size_t>(c)].base;
      for (Units* r : {&item.base, &item.now}) {
        r->left -= box.left;
        r->right -= box.left;
        r->top -= box.top;
        r->bottom -= box.top;
      }
    }
    members.push_back(i);
  }
  // In this one dialog the boxes claim their controls but do not rearrange them.
  if (row_.dialogId == kOverlapDialog && c > 0) return;
  // The recursive calls above use the same grid, so it can be set up for c only after they have
  // returned.
  grid_ = Grid();
  for (int i : members) enter(i);
  if (c >= 0) {
    // Groups come before slack because the column scan compares the buttons' original edges, which
    // slack() moves.
    buttonGroups(c, members);
    slack(c, members);
  }
  for (int i : members) {
    // Right before down: pushDown checks the rows below at the item's final horizontal place.
    pushRight(i);
    pushDown(i);
  }
}

// Adds each box's final position to its contents. A control must wait until its box is itself in
// dialog coordinates, so the loop repeats, outer boxes first, until a pass changes nothing. A
// control at 5, 10 in a box that moved to 10, 24 ends at 15, 34.
void Layout::resolveContainerOffsets() {
  std::vector<bool> finished(items_.size());
  // Items of the dialog or the top level are in dialog coordinates already.
  for (size_t i = 0; i < items_.size(); ++i) finished[i] = items_[i].container <= 0;
  for (bool progress = true; progress;) {
    progress = false;
    for (size_t i = 0; i < items_.size(); ++i) {
      const int c = items_[i].container;
      // The test of finished[i] must stand first: it keeps a container of -1 from being used as an
      // index.
      if (finished[i] || !finished[static_cast<size_t>(c)]) continue;
      const Units& box = items_[static_cast<size_t>(c)].now;
      for (Units* r : {&items_[i].base, &items_[i].now}) {
        r->left += box.left;
        r->right += box.left;
        r->top += box.top;
        r->bottom += box.top;
      }
      finished[i] = true;
      progress = true;
    }
  }
}

// Tells the kind from the class number, for buttons also from the style, or from the class name
// without regard to case. A button type not listed, such as an owner-drawn one, counts as a push
// button.
int kindOf(const DialogItemTemplate& item) {
  if (!item.windowClass.isName()) {
    switch (item.windowClass.number) {
      case 0x80: {
        const std::uint32_t type = item.style & kBsTypeMask;
        if (type == kBsGroupBox) return kKindGroupBox;
        if (type == kBsRadioButton || type == kBsAutoRadioButton) return kKindRadio;
        if (type == kBsCheckBox || type == kBsAutoCheckBox || type == kBs3State ||
            type == kBsAuto3State) {
          return kKindCheckBox;
        }
        return kKindPushButton;
      }
      case 0x81:
        return kKindEdit;
      case 0x82:
        return kKindStatic;
      case 0x83:
        return kKindListBox;
      case 0x84:
        return kKindScrollBar;
      case 0x85:
        return kKindComboBox;
      default:
        return kKindNamed;
    }
  }
  const std::string name = Utf16ToUtf8(item.windowClass.name);
  if (EqualsIgnoringAsciiCase(name, "NorvanePlusField")) return kKindField;
  if (EqualsIgnoringAsciiCase(name, "SysTabControl32")) return kKindTab;
  return kKindNamed;
}

// The template's font, made for the measuring DC; stock ones are not released.
GdiHandle templateFont(const DialogTemplate& t, DcHandle dc, bool* stock) {
  std::u16string face = t.face;
  *stock = !t.hasFont || face.empty();
  if (*stock) return GetStockObject(kSystemFont);
  // Both style bits together ask for the shell font, for which Windows puts MS Shell Dlg 2 in
  // place of MS Shell Dlg; measuring with the other face would give wrong widths.
  if ((t.style & (kDsSetFont | kDsFixedSys)) == (kDsSetFont | kDsFixedSys) &&
      EqualsIgnoringAsciiCase(Utf16ToUtf8(face), "MS Shell Dlg")) {
    face = u"MS Shell Dlg 2";
  }
  // A negative height asks for the character height without the internal leading: 9 points at 96
  // pixels an inch give -12.
  const int height = -MulDiv(t.pointSize, GetDeviceCaps(dc, kLogPixelsY), 72);
  // Weight, italic and character set exist only in extended templates; plain ones get the
  // defaults.
  const int weight = t.extended ? t.weight : kFwNormal;
  const bool italic = t.extended && t.italic;
  return CreateFontCached(height, 0, 0, 0, weight, italic, false, false,
                          t.extended ? t.charSet : kDefaultCharset, 0, 0, 0, 0, face.c_str());
}

// Stores the new geometry in the template bytes as signed 16-bit values, low byte first. Values
// out of range are clamped, and a field that would pass the end of the buffer is skipped.
void writeBack(const std::vector<LayoutItem>& items, std::uint8_t* bytes, std::size_t size) {
  auto put = [&](std::size_t at, int value) {
    if (at + 2 > size) return;
    const auto v =
        static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(value, -32768, 32767)));
    bytes[at] = static_cast<std::uint8_t>(v & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  for (const LayoutItem& item : items) {
    const std::size_t at = item.geometryAt;
    // The dialog, index 0, keeps its position and gets just a new size.
    if (item.index != 0) {
      put(at, item.now.left);
      put(at + 2, item.now.top);
    }
    // Puts back what was set aside: a drop-down 60 high went in as 12 with 48 extra and comes out
    // as 60.
    put(at + 4, item.extraWidth + item.now.width());
    put(at + 6, item.extraHeight + item.now.height());
  }
}

}  // namespace

void SetDialogLayoutDevice(DcHandle dc) { g_layoutDevice = dc; }

// Lays the template out in place, without changing its length. False means that it could not be
// read or that there was no memory for the items; true is also the answer when nothing had to
// grow.
bool AutoLayoutDialog(const DialogTableRowData& row, std::uint8_t* bytes, std::size_t size,
                      bool force) {
  DialogTemplate t;
  if (bytes == nullptr ||
      ReadDialogTemplate(std::string_view(reinterpret_cast<const char*>(bytes), size), &t) !=
          kPlatformOk) {
    return false;
  }
  std::vector<LayoutItem> items;
  try {
    items.resize(t.items.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The dialog's x lies after the styles and the count.
  items[0].base = items[0].now = Units{0, 0, t.cx, t.cy};
  items[0].text = t.title;
  items[0].style = t.style;
  // The offset of the dialog's x: 18 bytes in an extended template, 10 in a plain one. For the
  // items below it is 12 or 8 past their start.
  items[0].geometryAt = t.extended ? 18 : 10;
  for (size_t k = 0; k < t.items.size(); ++k) {
    const DialogItemTemplate& source = t.items[k];
    LayoutItem& item = items[k + 1];
    item.index = static_cast<int>(k + 1);
    item.id = source.id;
    item.style = source.style;
    item.exStyle = source.exStyle;
    item.kind = kindOf(source);
    if (source.windowClass.isName()) item.className = source.windowClass.name;
    if (source.title.isName()) item.text = source.title.name;
    item.base = Units{source.x, source.y, source.x + source.cx, source.y + source.cy};
    item.geometryAt = source.offset + (t.extended ? 12 : 8);
    // Bit 2 is set in both drop-down styles, the editable one and the list. Their template height
    // includes the opened list, which must not push the controls below.
    const bool dropDown = item.kind == kKindComboBox && (source.style & 2) != 0;
    if ((dropDown || item.kind == kKindField) && item.base.height() > kEditPartHeight) {
      item.extraHeight = item.base.height() - kEditPartHeight;
      item.base.bottom = item.base.top + kEditPartHeight;
    }
    item.now = item.base;
  }

  const DcHandle dc = g_layoutDevice != 0 ? g_layoutDevice : GetDC(0);
  // Saved so that RestoreDC can take the font out of the device again before it is released.
  const int saved = SaveDC(dc);
  bool stock = false;
  const GdiHandle font = templateFont(t, dc, &stock);
  SelectObject(dc, font);
  Size alphabet;
  GetTextExtentPoint32(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &alphabet);
  TextMetrics metrics;
  GetTextMetrics(dc, &metrics);
  // The average letter width, rounded, over the 52 letters: 338 pixels give 338 / 26 = 13 and (13
  // + 1) / 2 = 7. The lower limit of 1 keeps toUnitsX and toUnitsY from dividing by 0.
  const int unitX = std::max(1, (alphabet.cx / 26 + 1) / 2);
  const int unitY = std::max(1, metrics.height);

  Layout layout(row, items, dc, unitX, unitY);
  bool grown = false;
  // measure() stands before the || so that it runs for each item, even after one has grown.
  for (LayoutItem& item : items) grown = layout.measure(item) || grown;
  // force runs the layout without any growth, which traces overlaps, but the bytes are written
  // only when something grew.
  if (grown || force) {
    layout.layoutContainer(-1);
    layout.resolveContainerOffsets();
    if (grown) writeBack(items, bytes, size);
  }
  RestoreDC(dc, saved);
  if (g_layoutDevice == 0) ReleaseDC(0, dc);
  if (!stock) DeleteFontCached(font);
  return true;
}

}  // namespace norvane
