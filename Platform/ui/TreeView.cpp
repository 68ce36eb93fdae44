// The tree view over a QTreeWidget: item handles kept in a table of the
// widget, images from an image list, the label edit as a line edit laid
// over the item, and the notifications to the parent.

#include "Platform/ui/TreeView.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// One strip of equally sized pictures. The size is fixed at creation, and trees take their icon
// size from it.
struct ImageList {
  int width = 0;
  int height = 0;
  std::vector<QPixmap> images;
};

// The table is a function-local static, so it exists from the first call on, and it owns the
// lists: erasing an entry frees its pictures.
std::map<ImageListHandle, std::unique_ptr<ImageList>>& imageLists() {
  static std::map<ImageListHandle, std::unique_ptr<ImageList>> lists;
  return lists;
}

// Gives null for 0 and for a destroyed handle. The pointer is borrowed and must not be kept past
// ImageListDestroy.
ImageList* imageList(ImageListHandle handle) {
  auto it = imageLists().find(handle);
  return it != imageLists().end() ? it->second.get() : nullptr;
}

}  // namespace

ImageListHandle ImageListCreate(int width, int height) {
  static ImageListHandle next = 0x7100;
  if (width <= 0 || height <= 0) return 0;
  auto list = std::make_unique<ImageList>();
  list->width = width;
  list->height = height;
  // Counted up and never reused, so a stale handle cannot come to mean a newer list. The first one
  // given out is 0x7101.
  const ImageListHandle handle = ++next;
  imageLists()[handle] = std::move(list);
  return handle;
}

ImageListHandle ImageListLoadBitmap(ModuleHandle module, uint16_t id, int width,
                                    uint32_t maskColour) {
  GdiHandle bitmap = LoadBitmap(module, id);
  QImage* source = bitmap != 0 ? gdi_internal::BitmapImage(bitmap) : nullptr;
  // A bitmap narrower than one picture is refused, and the loaded bitmap is released on this path
  // too.
  if (source == nullptr || width <= 0 || source->width() < width) {
    if (bitmap != 0) DeleteObject(bitmap);
    return 0;
  }
  // The pixels are copied out before the bitmap is deleted, since source belongs to the bitmap
  // object and must not be used afterwards.
  QImage image = source->convertToFormat(QImage::Format_ARGB32);
  DeleteObject(bitmap);
  // The mask colour holds red in its lowest byte while QRgb holds blue there, so the bytes are
  // swapped over: 0x0000FF becomes qRgb(255, 0, 0).
  const QRgb mask =
      qRgb(static_cast<int>(maskColour & 0xFF), static_cast<int>((maskColour >> 8) & 0xFF),
           static_cast<int>((maskColour >> 16) & 0xFF));
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Alpha is left out of the comparison, so only the colour decides. A match becomes 0, which
      // is fully transparent.
      if ((row[x] & 0x00FFFFFFu) == (mask & 0x00FFFFFFu)) row[x] = 0;
    }
  }
  const ImageListHandle handle = ImageListCreate(width, image.height());
  ImageList* list = imageList(handle);
  // Only whole pictures are cut: a strip 50 wide with width 16 gives three, at 0, 16 and 32, and
  // the last 2 columns are dropped.
  for (int x = 0; x + width <= image.width(); x += width) {
    list->images.push_back(QPixmap::fromImage(image.copy(x, 0, width, image.height())));
  }
  return handle;
}

int ImageListCount(ImageListHandle handle) {
  ImageList* list = imageList(handle);
  return list != nullptr ? static_cast<int>(list->images.size()) : 0;
}

QImage ImageListImage(ImageListHandle handle, int index) {
  ImageList* list = imageList(handle);
  // An unknown list or an index out of range gives a null QImage, not an error.
  if (list == nullptr || index < 0 || index >= static_cast<int>(list->images.size())) return {};
  return list->images[static_cast<size_t>(index)].toImage();
}

// Trees keep only the handle, so one still set to this list finds no list at its next icon update
// and clears the icon then.
bool ImageListDestroy(ImageListHandle handle) { return imageLists().erase(handle) != 0; }

namespace ui_internal {
namespace {

// Per-item values kept in column 0 of the item itself. The handle role leads from an item back to
// its handle; the table items_ leads the other way.
constexpr int kHandleRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;
constexpr int kImageRole = Qt::UserRole + 3;
constexpr int kSelectedImageRole = Qt::UserRole + 4;

class TreeViewWidget;

// The label edit: Enter ends and keeps, Escape ends and cancels, losing
// the focus ends and keeps.
class LabelEdit final : public QLineEdit {
 public:
  LabelEdit(TreeViewWidget* tree, QWidget* parent) : QLineEdit(parent), tree_(tree) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TreeViewWidget* tree_;
};

// Wraps QTreeWidget so that callers see handles instead of item pointers and the parent window
// hears changes as kMsgNotify. Messages arrive through TreeViewMessage and end in the methods
// here. Notifications are sent synchronously, so the parent may call back into the tree before a
// method has finished.
class TreeViewWidget final : public QTreeWidget {
 public:
  TreeViewWidget(WindowHandle window, QWidget* parent) : QTreeWidget(parent), window_(window) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Qt's own editor is never opened; labels are edited only through beginEdit, which asks the
    // parent first.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    QObject::connect(this, &QTreeWidget::currentItemChanged,
                     [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                       // Changes made while quiet_ is raised are not reported here; the method
                       // that raised it reports them itself where needed.
                       if (quiet_ == 0) notifySelection(before, now);
                     });
    QObject::connect(this, &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem* item, int) {
      // The parent is asked first, and a nonzero answer suppresses the toggle. This is why Qt's
      // own expanding on double click is switched off.
      const bool handled = notify(kNmDoubleClick) != 0;
      if (!handled && item != nullptr && item->childCount() > 0)
        item->setExpanded(!item->isExpanded());
    });
  }

  TreeItemHandle handleOf(QTreeWidgetItem* item) const {
    return item != nullptr ? static_cast<TreeItemHandle>(item->data(0, kHandleRole).toULongLong())
                           : 0;
  }
  QTreeWidgetItem* itemOf(TreeItemHandle handle) const {
    auto it = items_.find(handle);
    return it != items_.end() ? it->second : nullptr;
  }

  // Returns the new handle, or 0 when the named parent is unknown, in which case nothing is
  // created. Both kTreeRoot and 0 mean the top level.
  TreeItemHandle insert(const TreeInsert& request) {
    QTreeWidgetItem* parent = nullptr;
    if (request.parent != kTreeRoot && request.parent != 0) {
      parent = itemOf(request.parent);
      if (parent == nullptr) return 0;
    }
    auto* item = new QTreeWidgetItem();
    const TreeItemHandle handle = ++nextHandle_;
    item->setData(0, kHandleRole, static_cast<qulonglong>(handle));
    items_[handle] = item;
    const int count = parent != nullptr ? parent->childCount() : topLevelItemCount();
    // The end is the default place. It also serves when insertAfter names no known item or one
    // under another parent. After the first of three siblings, the place is 0 + 1 = 1.
    int at = count;
    if (request.insertAfter == kTreeFirst) {
      at = 0;
    } else if (QTreeWidgetItem* after = itemOf(request.insertAfter);
               after != nullptr && after->parent() == parent) {
      at = (parent != nullptr ? parent->indexOfChild(after) : indexOfTopLevelItem(after)) + 1;
    }
    // Any change of the current item that Qt raises while the row goes in is kept from the parent.
    ++quiet_;
    if (parent != nullptr) {
      parent->insertChild(at, item);
    } else {
      insertTopLevelItem(at, item);
    }
    --quiet_;
    // Must follow the insertion: setExpanded has no effect on an item that is not yet in a tree.
    setFields(item, request.item);
    return handle;
  }

  // Drops the handles of a whole branch. It has to run before the item is deleted, because it
  // reads the handles from the items and deletion takes the children along.
  void forget(QTreeWidgetItem* item) {
    for (int i = 0; i < item->childCount(); ++i) forget(item->child(i));
    items_.erase(handleOf(item));
  }

  bool remove(TreeItemHandle handle) {
    // Any open edit is cancelled first, while its item still exists for the end notification. This
    // happens even if the handle then proves unknown.
    endEdit(true);
    QTreeWidgetItem* before = currentItem();
    if (handle == kTreeRoot || handle == 0) {
      ++quiet_;
      clear();
      --quiet_;
      items_.clear();
      // Both items stay empty in this notification, as nothing is left to describe.
      if (before != nullptr) notifySelection(nullptr, nullptr);
      return true;
    }
    QTreeWidgetItem* item = itemOf(handle);
    if (item == nullptr) return false;
    // Kept as a handle because before may point to a deleted item further down.
    const TreeItemHandle selected = handleOf(before);
    forget(item);
    ++quiet_;
    delete item;
    --quiet_;
    // The selection went with the item: the parent hears the new one.
    if (selected != 0 && itemOf(selected) == nullptr) notifySelection(nullptr, currentItem());
    return true;
  }

  // Writes only the fields named in the mask. Of the state bits just kTvisExpanded is acted on;
  // selection goes through select().
  void setFields(QTreeWidgetItem* item, const TreeItem& fields) {
    if ((fields.mask & kTvifText) != 0)
      item->setText(0, QString::fromStdU16String(fields.text != nullptr ? fields.text : u""));
    if ((fields.mask & kTvifParam) != 0)
      item->setData(0, kDataRole, static_cast<qlonglong>(fields.data));
    if ((fields.mask & kTvifImage) != 0) item->setData(0, kImageRole, fields.image);
    if ((fields.mask & kTvifSelectedImage) != 0)
      item->setData(0, kSelectedImageRole, fields.selectedImage);
    if ((fields.mask & kTvifState) != 0 && (fields.stateMask & kTvisExpanded) != 0)
      item->setExpanded((fields.state & kTvisExpanded) != 0);
    showImage(item);
  }

  // Fills only what the mask asks for, into the caller's buffers.
  void getFields(QTreeWidgetItem* item, TreeItem* out) const {
    if ((out->mask & kTvifText) != 0 && out->text != nullptr && out->textMax > 0) {
      const std::u16string text = item->text(0).toStdU16String();
      // textMax counts the terminator: with textMax 4, "Folder" comes back as "Fol" and a 0.
      const size_t count = std::min<size_t>(text.size(), static_cast<size_t>(out->textMax) - 1);
      std::copy_n(text.data(), count, out->text);
      out->text[count] = 0;
    }
    if ((out->mask & kTvifParam) != 0)
      out->data = static_cast<LParam>(item->data(0, kDataRole).toLongLong());
    if ((out->mask & kTvifImage) != 0) out->image = item->data(0, kImageRole).toInt();
    if ((out->mask & kTvifSelectedImage) != 0)
      out->selectedImage = item->data(0, kSelectedImageRole).toInt();
    if ((out->mask & kTvifState) != 0) {
      // The current item counts as selected too, and the result is cut down to the bits in
      // stateMask.
      uint32_t state = (item->isSelected() || currentItem() == item ? kTvisSelected : 0) |
                       (item->isExpanded() ? kTvisExpanded : 0);
      out->state = state & out->stateMask;
    }
  }

  // Builds the icon anew from the two stored indexes, with one picture for normal and one for
  // selected rows. An index outside the list adds no picture.
  void showImage(QTreeWidgetItem* item) {
    ImageList* list = imageList(images_);
    if (list == nullptr) {
      item->setIcon(0, QIcon());
      return;
    }
    // A role never set reads as 0, so an item given no image index shows the first picture of the
    // list.
    const int normal = item->data(0, kImageRole).toInt();
    const int selected = item->data(0, kSelectedImageRole).toInt();
    QIcon icon;
    auto add = [&](int index, QIcon::Mode mode) {
      if (index >= 0 && index < static_cast<int>(list->images.size()))
        icon.addPixmap(list->images[static_cast<size_t>(index)], mode);
    };
    add(normal, QIcon::Normal);
    add(selected, QIcon::Selected);
    item->setIcon(0, icon);
  }

  void showImages(QTreeWidgetItem* item) {
    showImage(item);
    for (int i = 0; i < item->childCount(); ++i) showImages(item->child(i));
  }

  // Returns the previous handle; the tree neither owns nor frees either list. The icon size
  // changes only if the new handle names a list, but the icons are rebuilt in any case, which
  // clears them when there is none.
  ImageListHandle setImages(ImageListHandle images) {
    const ImageListHandle old = std::exchange(images_, images);
    if (ImageList* list = imageList(images)) setIconSize(QSize(list->width, list->height));
    for (int i = 0; i < topLevelItemCount(); ++i) showImages(topLevelItem(i));
    return old;
  }

  // Answers 0 wherever there is no such item. The root and caret queries ignore from.
  TreeItemHandle next(uint32_t which, TreeItemHandle from) const {
    QTreeWidgetItem* item = itemOf(from);
    switch (which) {
      case kTvgnRoot:
        return topLevelItemCount() > 0 ? handleOf(topLevelItem(0)) : 0;
      case kTvgnCaret:
        return handleOf(currentItem());
      case kTvgnChild:
        if (from == kTreeRoot || from == 0) return next(kTvgnRoot, 0);
        return item != nullptr && item->childCount() > 0 ? handleOf(item->child(0)) : 0;
      case kTvgnParent:
        return item != nullptr ? handleOf(item->parent()) : 0;
      case kTvgnNext:
      case kTvgnPrevious: {
        if (item == nullptr) return 0;
        QTreeWidgetItem* parent = item->parent();
        const int at = parent != nullptr ? parent->indexOfChild(item) : indexOfTopLevelItem(item);
        // Moves among siblings only, never into children or up to the parent: from index 2 of
        // three siblings, the next is 3, which is out of range and gives 0.
        const int wanted = which == kTvgnNext ? at + 1 : at - 1;
        const int count = parent != nullptr ? parent->childCount() : topLevelItemCount();
        if (wanted < 0 || wanted >= count) return 0;
        return handleOf(parent != nullptr ? parent->child(wanted) : topLevelItem(wanted));
      }
      default:
        return 0;
    }
  }

  bool select(TreeItemHandle handle) {
    QTreeWidgetItem* item = itemOf(handle);
    // Handle 0 is valid and clears the selection; any other unknown handle fails without changing
    // anything.
    if (handle != 0 && item == nullptr) return false;
    for (QTreeWidgetItem* parent = item != nullptr ? item->parent() : nullptr; parent != nullptr;
         parent = parent->parent()) {
      parent->setExpanded(true);
    }
    if (item == nullptr) {
      QTreeWidgetItem* before = currentItem();
      // Clearing takes two Qt calls, so both are muted and the parent then hears one notification,
      // and only if something was current.
      ++quiet_;
      setCurrentItem(nullptr);
      clearSelection();
      --quiet_;
      if (before != nullptr) notifySelection(before, nullptr);
      return true;
    }
    // Here the notification comes from the currentItemChanged handler, so selecting the item that
    // is already current tells the parent nothing.
    setCurrentItem(item);
    return true;
  }

  // Takes a point in viewport coordinates and fills both flags and item. The item is reported even
  // when the point lies to the right of its label.
  TreeItemHandle hitTest(TreeHitTest* test) {
    const QPoint at(test->point.x, test->point.y);
    QTreeWidgetItem* item = itemAt(at);
    if (item == nullptr) {
      // Beside a row: the row's item, to the right of its label.
      for (QTreeWidgetItem* candidate = itemAt(QPoint(viewport()->width() / 2, at.y()));
           candidate != nullptr;) {
        item = candidate;
        break;
      }
    }
    if (item == nullptr) {
      test->flags = kTvhtNowhere;
      test->item = 0;
      return 0;
    }
    const QRect row = visualItemRect(item);
    // With the row at 20, icons 16 wide and a text of 40, the label ends at 82: x = 25 is on the
    // icon, 60 on the label and 90 to its right.
    const int labelRight =
        row.left() + iconSize().width() + 6 + fontMetrics().horizontalAdvance(item->text(0));
    test->flags = at.x() > labelRight                        ? kTvhtOnItemRight
                  : at.x() < row.left() + iconSize().width() ? kTvhtOnItemIcon
                                                             : kTvhtOnItemLabel;
    test->item = handleOf(item);
    return test->item;
  }

  bool labelRect(TreeItemHandle handle, Rect* out) const {
    QTreeWidgetItem* item = itemOf(handle);
    if (item == nullptr) return false;
    const QRect row = visualItemRect(item);
    out->left = row.left() + iconSize().width() + 4;
    out->top = row.top();
    out->right = out->left + fontMetrics().horizontalAdvance(item->text(0)) + 4;
    // QRect::bottom() is the last row inside, while Rect ends one past it: top 20 and height 18
    // give 37 from Qt and 38 here.
    out->bottom = row.bottom() + 1;
    return true;
  }

  bool beginEdit(TreeItemHandle handle) {
    // An edit already open is finished and offered to the parent, not thrown away.
    endEdit(false);
    QTreeWidgetItem* item = itemOf(handle);
    if (item == nullptr) return false;
    NmTreeViewDispInfo info;
    fillItem(item, &info.item);
    // A nonzero answer from the parent forbids the edit.
    if (notifyWith(kTvnBeginLabelEdit, &info.header) != 0) return false;
    // The parent may have deleted the item while answering, so the pointer is looked up again by
    // handle.
    if ((item = itemOf(handle)) == nullptr) return false;
    // Scrolling comes before the rectangle is taken, since it moves the row within the viewport.
    scrollToItem(item);
    editing_ = handle;
    edit_ = new LabelEdit(this, viewport());
    edit_->setText(item->text(0));
    QRect place = visualItemRect(item);
    place.setLeft(place.left() + iconSize().width() + 2);
    // Keeps at least 120 pixels to type in, however narrow the row is.
    place.setWidth(std::max(place.width(), 120));
    edit_->setGeometry(place);
    edit_->selectAll();
    edit_->show();
    // While the edit is open, focus given to the tree goes on to the edit.
    setFocusProxy(edit_);
    edit_->setFocus();
    return true;
  }

  // Ends the label edit (if any): the parent hears the text, or null.
  void endEdit(bool cancel) {
    // Hiding the edit or the parent's answer can lead back here; ending_ turns such a nested call
    // away.
    if (edit_ == nullptr || ending_) return;
    ending_ = true;
    // The edit is detached before anything is sent, so during the notification the tree already
    // counts as not editing.
    const TreeItemHandle handle = std::exchange(editing_, 0);
    std::u16string text = edit_->text().toStdU16String();
    QPointer<LabelEdit> edit = edit_;
    edit_ = nullptr;
    setFocusProxy(nullptr);
    edit->hide();
    // Deleted later, not now, because this call often comes from one of the edit's own event
    // handlers.
    edit->deleteLater();
    // The parent may destroy the tree while it handles the notification; after that no member may
    // be touched.
    QPointer<TreeViewWidget> alive = this;
    if (QTreeWidgetItem* item = itemOf(handle)) {
      NmTreeViewDispInfo info;
      fillItem(item, &info.item);
      // Added after fillItem, so getFields does not take the text pointer for a buffer to copy
      // into.
      info.item.mask |= kTvifText;
      info.item.text = cancel ? nullptr : text.data();
      const LResult keep = notifyWith(kTvnEndLabelEdit, &info.header);
      if (alive == nullptr) return;
      // The new text reaches the item only if the edit was not cancelled, the parent answered
      // nonzero and the item still exists.
      if (!cancel && keep != 0 && (item = itemOf(handle)) != nullptr)
        item->setText(0, QString::fromStdU16String(text));
    }
    if (alive == nullptr) return;
    ending_ = false;
    setFocus();
  }

  bool editing() const { return edit_ != nullptr; }
  QLineEdit* labelEdit() const { return edit_; }

  LResult notify(uint32_t code) {
    NotifyHeader header;
    return notifyWith(code, &header);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // A press elsewhere in the tree closes the edit and offers its text before the click is acted
    // on.
    if (edit_ != nullptr) endEdit(false);
    if (event->button() == Qt::RightButton) {
      // The parent selects what it wants; Qt's own selection is left out.
      rightClickAt_ = event->position().toPoint();
      notify(kNmRightClick);
      return;
    }
    // Qt handles the press first, so the parent hears about a changed selection before it hears
    // the click.
    QTreeWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) notify(kNmClick);
  }

 private:
  // Asks for data and state but not text, so no text buffer is needed.
  void fillItem(QTreeWidgetItem* item, TreeItem* out) const {
    out->mask = kTvifParam | kTvifState;
    out->stateMask = kTvisSelected | kTvisExpanded;
    out->item = handleOf(item);
    getFields(item, out);
  }

  // Sends to the parent and waits for its answer. Without a record or a parent it returns 0, which
  // callers read as not handled: a double click still toggles, an edit may begin, but edited text
  // is not kept.
  LResult notifyWith(uint32_t code, NotifyHeader* header) {
    UiWindowRecord* record = Record(window_);
    if (record == nullptr || record->parent == 0) return 0;
    *header = NotifyHeader{window_, record->id, code};
    return SendMessage(record->parent, kMsgNotify, record->id, reinterpret_cast<LParam>(header));
  }

  // Either item may be null, which leaves its half of the record empty. A non-null before must
  // still be alive, because its handle is read from it.
  void notifySelection(QTreeWidgetItem* before, QTreeWidgetItem* now) {
    NmTreeView info;
    if (before != nullptr && itemOf(handleOf(before)) != nullptr) fillItem(before, &info.itemOld);
    if (now != nullptr) fillItem(now, &info.itemNew);
    notifyWith(kTvnSelChanged, &info.header);
  }

  WindowHandle window_;
  std::map<TreeItemHandle, QTreeWidgetItem*> items_;
  // Raised before use and never lowered, so the first handle is 0x1001 and a deleted item's handle
  // is not given out again.
  TreeItemHandle nextHandle_ = 0x1000;
  ImageListHandle images_ = 0;
  // A counter instead of a flag, so muted stretches can nest.
  int quiet_ = 0;
  TreeItemHandle editing_ = 0;
  LabelEdit* edit_ = nullptr;
  bool ending_ = false;
  QPoint rightClickAt_;
};

void LabelEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Returns without calling the base class, as the edit is already hidden and waiting for
    // deletion.
    tree_->endEdit(false);
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    tree_->endEdit(true);
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void LabelEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Hiding the edit in endEdit also takes its focus; by then the tree no longer names this edit,
  // so it is not ended twice.
  if (isVisible() && tree_->labelEdit() == this) tree_->endEdit(false);
}

// Null for an unknown window and for one whose widget is not a tree.
TreeViewWidget* treeOf(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  return record != nullptr ? dynamic_cast<TreeViewWidget*>(record->widget.data()) : nullptr;
}

}  // namespace

QWidget* MakeTreeView(UiWindowRecord& record, QWidget* parent) {
  auto* tree = new TreeViewWidget(record.handle, parent);
  // The style is read once, here; changing it later does not alter the expand marks of the top
  // level.
  tree->setRootIsDecorated((record.style & kTvsLinesAtRoot) != 0);
  return tree;
}

bool TreeViewEditing(const UiWindowRecord& record) {
  auto* tree = dynamic_cast<TreeViewWidget*>(record.widget.data());
  return tree != nullptr && tree->editing();
}

// Turns each tree message into a call on the widget, with handles and pointers carried in lParam.
// For a widget that is not a tree or a message not listed, handled becomes false and the caller
// has to deal with it.
LResult TreeViewMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                        bool* handled) {
  *handled = true;
  auto* tree = dynamic_cast<TreeViewWidget*>(record.widget.data());
  if (tree == nullptr) {
    *handled = false;
    return 0;
  }
  switch (message) {
    case kTvmInsertItem: {
      const auto* request = reinterpret_cast<const TreeInsert*>(lParam);
      return request != nullptr ? static_cast<LResult>(tree->insert(*request)) : 0;
    }
    case kTvmDeleteItem:
      return tree->remove(static_cast<TreeItemHandle>(lParam)) ? 1 : 0;
    case kTvmExpand: {
      QTreeWidgetItem* item = tree->itemOf(static_cast<TreeItemHandle>(lParam));
      if (item == nullptr) return 0;
      // Only the two lowest bits choose the action. Whatever is neither an expand nor a toggle of
      // a closed item collapses it.
      const uint32_t how = static_cast<uint32_t>(wParam) & 3;
      item->setExpanded(how == kTveExpand || (how == kTveToggle && !item->isExpanded()));
      return 1;
    }
    case kTvmGetCount: {
      int count = 0;
      // Walks every item, including those inside collapsed branches.
      for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) ++count;
      return count;
    }
    case kTvmSetImageList:
      return static_cast<LResult>(tree->setImages(static_cast<ImageListHandle>(lParam)));
    case kTvmGetNextItem:
      return static_cast<LResult>(
          tree->next(static_cast<uint32_t>(wParam), static_cast<TreeItemHandle>(lParam)));
    case kTvmSelectItem:
      return tree->select(static_cast<TreeItemHandle>(lParam)) ? 1 : 0;
    case kTvmHitTest: {
      auto* test = reinterpret_cast<TreeHitTest*>(lParam);
      return test != nullptr ? static_cast<LResult>(tree->hitTest(test)) : 0;
    }
    case kTvmEnsureVisible: {
      QTreeWidgetItem* item = tree->itemOf(static_cast<TreeItemHandle>(lParam));
      if (item == nullptr) return 0;
      // Opens all ancestors before scrolling, and unlike selecting leaves the current item as it
      // is.
      for (QTreeWidgetItem* p = item->parent(); p != nullptr; p = p->parent()) p->setExpanded(true);
      tree->scrollToItem(item);
      return 1;
    }
    case kTvmEndEditLabelNow:
      // A nonzero wParam cancels. The answer is 1 even when no edit was open.
      tree->endEdit(wParam != 0);
      return 1;
    case kTvmGetItem: {
      auto* item = reinterpret_cast<TreeItem*>(lParam);
      QTreeWidgetItem* found = item != nullptr ? tree->itemOf(item->item) : nullptr;
      if (found == nullptr) return 0;
      tree->getFields(found, item);
      return 1;
    }
    case kTvmSetItem: {
      const auto* item = reinterpret_cast<const TreeItem*>(lParam);
      QTreeWidgetItem* found = item != nullptr ? tree->itemOf(item->item) : nullptr;
      if (found == nullptr) return 0;
      tree->setFields(found, *item);
      return 1;
    }
    case kTvmEditLabel:
      return tree->beginEdit(static_cast<TreeItemHandle>(lParam)) ? 1 : 0;
    case kTvmGetItemRect: {
      auto* rect = reinterpret_cast<Rect*>(lParam);
      if (rect == nullptr) return 0;
      // The rectangle serves both ways: its left field brings the item handle in and is
      // overwritten with the result. The handle is read before the call for that reason, and an
      // unknown one leaves the rectangle untouched.
      const auto handle = static_cast<TreeItemHandle>(static_cast<uint32_t>(rect->left));
      return tree->labelRect(handle, rect) ? 1 : 0;
    }
    default:
      *handled = false;
      return 0;
  }
}

}  // namespace ui_internal

// Returns at most 599 units, as the buffer's last place is for the terminator. An empty result
// means either an empty label or an unknown item.
std::u16string TreeItemText(WindowHandle tree, TreeItemHandle item) {
  char16_t buffer[600] = {};
  TreeItem query;
  query.mask = kTvifText;
  query.item = item;
  query.text = buffer;
  query.textMax = 600;
  if (SendMessage(tree, kTvmGetItem, 0, reinterpret_cast<LParam>(&query)) == 0) return {};
  return buffer;
}

// False when the window is no tree or no edit is open. Passing null for text only asks whether one
// is.
bool TreeLabelEditText(WindowHandle tree, std::u16string* text) {
  auto* widget = ui_internal::treeOf(tree);
  if (widget == nullptr || widget->labelEdit() == nullptr) return false;
  if (text != nullptr) *text = widget->labelEdit()->text().toStdU16String();
  return true;
}

bool SetTreeLabelEditText(WindowHandle tree, const std::u16string& text) {
  auto* widget = ui_internal::treeOf(tree);
  if (widget == nullptr || widget->labelEdit() == nullptr) return false;
  // Changes only the open edit; the item keeps its old text until the edit ends and the parent
  // accepts it.
  widget->labelEdit()->setText(QString::fromStdU16String(text));
  return true;
}

}  // namespace norvane
