#pragma once
// The tree view control ("SysTreeView32") and the image lists it draws
// its items' pictures from. Items are named by handles that stay valid
// until the item (or an ancestor) is deleted; each item has a text, an
// image, a selected image and a data value. Labels are edited in place:
// kTvmEditLabel asks the parent (kTvnBeginLabelEdit, non-zero refuses),
// Enter ends the edit and Escape cancels it, and kTvnEndLabelEdit tells
// the parent the new text (null when cancelled); the parent's non-zero
// answer keeps the new text as the label.
//
// UI thread only.

#include <QImage>
#include <cstdint>
#include <string>

#include "Platform/core/ResourceData.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

using TreeItemHandle = uintptr_t;
using ImageListHandle = uintptr_t;

inline constexpr TreeItemHandle kTreeRoot = static_cast<TreeItemHandle>(-0x10000);
inline constexpr TreeItemHandle kTreeFirst = static_cast<TreeItemHandle>(-0x0FFFF);
inline constexpr TreeItemHandle kTreeLast = static_cast<TreeItemHandle>(-0x0FFFE);

// Messages (lParam and wParam as noted).
inline constexpr uint32_t kTvmInsertItem = 0x1132;       // lParam TreeInsert*; the new item or 0
inline constexpr uint32_t kTvmDeleteItem = 0x1101;       // lParam item (kTreeRoot: all)
inline constexpr uint32_t kTvmExpand = 0x1102;           // wParam kTve*, lParam item
inline constexpr uint32_t kTvmGetCount = 0x1105;         // every item
inline constexpr uint32_t kTvmSetImageList = 0x1109;     // lParam image list; the old one
inline constexpr uint32_t kTvmGetNextItem = 0x110A;      // wParam kTvgn*, lParam item
inline constexpr uint32_t kTvmSelectItem = 0x110B;       // wParam kTvgnCaret, lParam item (0: none)
inline constexpr uint32_t kTvmHitTest = 0x1111;          // lParam TreeHitTest*; the item or 0
inline constexpr uint32_t kTvmEnsureVisible = 0x1114;    // lParam item
inline constexpr uint32_t kTvmEndEditLabelNow = 0x1116;  // wParam non-zero: cancel
inline constexpr uint32_t kTvmGetItem = 0x113E;          // lParam TreeItem*
inline constexpr uint32_t kTvmSetItem = 0x113F;          // lParam TreeItem*
inline constexpr uint32_t kTvmEditLabel = 0x1141;        // lParam item; non-zero when editing
inline constexpr uint32_t kTvmGetItemRect = 0x1104;      // wParam 1: the label; lParam Rect*
                                                         // whose first field is the item

inline constexpr uint32_t kTveCollapse = 1;
inline constexpr uint32_t kTveExpand = 2;
inline constexpr uint32_t kTveToggle = 3;

inline constexpr uint32_t kTvgnRoot = 0;
inline constexpr uint32_t kTvgnNext = 1;
inline constexpr uint32_t kTvgnPrevious = 2;
inline constexpr uint32_t kTvgnParent = 3;
inline constexpr uint32_t kTvgnChild = 4;
inline constexpr uint32_t kTvgnCaret = 9;

inline constexpr uint32_t kTvifText = 0x0001;
inline constexpr uint32_t kTvifImage = 0x0002;
inline constexpr uint32_t kTvifParam = 0x0004;
inline constexpr uint32_t kTvifState = 0x0008;
inline constexpr uint32_t kTvifSelectedImage = 0x0020;
inline constexpr uint32_t kTvisSelected = 0x0002;
inline constexpr uint32_t kTvisExpanded = 0x0020;

inline constexpr uint32_t kTvhtNowhere = 0x0001;
inline constexpr uint32_t kTvhtOnItemIcon = 0x0002;
inline constexpr uint32_t kTvhtOnItemLabel = 0x0004;
inline constexpr uint32_t kTvhtOnItemRight = 0x0020;

// Styles.
inline constexpr uint32_t kTvsHasButtons = 0x0001;
inline constexpr uint32_t kTvsHasLines = 0x0002;
inline constexpr uint32_t kTvsLinesAtRoot = 0x0004;
inline constexpr uint32_t kTvsEditLabels = 0x0008;
inline constexpr uint32_t kTvsShowSelAlways = 0x0020;

// Notifications (kMsgNotify to the parent).
inline constexpr uint32_t kNmClick = static_cast<uint32_t>(-2);
inline constexpr uint32_t kNmRightClick = static_cast<uint32_t>(-5);
inline constexpr uint32_t kTvnSelChanged = static_cast<uint32_t>(-451);
inline constexpr uint32_t kTvnBeginLabelEdit = static_cast<uint32_t>(-459);
inline constexpr uint32_t kTvnEndLabelEdit = static_cast<uint32_t>(-460);

struct TreeItem {
  uint32_t mask = 0;
  TreeItemHandle item = 0;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  char16_t* text = nullptr;  // kTvmGetItem: the caller's buffer of textMax
  int textMax = 0;
  int image = 0;
  int selectedImage = 0;
  LParam data = 0;
};

struct TreeInsert {
  TreeItemHandle parent = kTreeRoot;
  TreeItemHandle insertAfter = kTreeLast;
  TreeItem item;
};

struct TreeHitTest {
  Point point;  // in the tree's client coordinates
  uint32_t flags = 0;
  TreeItemHandle item = 0;
};

// kTvnSelChanged: the old and the new selection; kNmClick, kNmRightClick
// and kNmDoubleClick carry the header only.
struct NmTreeView {
  NotifyHeader header;
  uint32_t action = 0;
  TreeItem itemOld;
  TreeItem itemNew;
  Point point;
};

// kTvnBeginLabelEdit and kTvnEndLabelEdit: the item (with its data); at
// the end, text is the edited label or null when the edit was cancelled.
struct NmTreeViewDispInfo {
  NotifyHeader header;
  TreeItem item;
};

// Image lists: pictures of one size drawn by the controls.
ImageListHandle ImageListCreate(int width, int height);
// The bitmap resource cut into pictures of width pixels (its height
// their height); pixels of maskColour (0x00BBGGRR) are transparent. 0
// when the bitmap cannot be loaded.
ImageListHandle ImageListLoadBitmap(ModuleHandle module, uint16_t id, int width,
                                    uint32_t maskColour);
int ImageListCount(ImageListHandle list);
// The picture at index (null for none), for tests and drawing.
QImage ImageListImage(ImageListHandle list, int index);
bool ImageListDestroy(ImageListHandle list);

// The text of a tree item (empty for none), for callers and tests.
std::u16string TreeItemText(WindowHandle tree, TreeItemHandle item);
// While a label is being edited: its edit text, and setting it as typed.
bool TreeLabelEditText(WindowHandle tree, std::u16string* text);
bool SetTreeLabelEditText(WindowHandle tree, const std::u16string& text);

}  // namespace norvane
