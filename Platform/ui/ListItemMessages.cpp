// The item messages of list boxes and combo boxes (selection states, item
// data, item rectangles, prefix selection) and the list view's messages,
// over the Qt widgets the controls are made of. Item data lives in each
// item's Qt::UserRole.

#include <algorithm>
#include <string>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QTreeWidget>
#include <QVariant>

#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::ui_internal {
namespace {

// In the list view the data belongs to the row and is kept on column 0, whichever column a request
// names.
constexpr int kDataRole = Qt::UserRole;

// Goes through the signed pointer-sized type so that a -1 sent as WParam arrives as -1. The range
// checks refuse it, except where it has a meaning: all rows for kLvmSetItemState, no starting
// entry for kCbSelectString.
int indexOf(WParam wParam) { return static_cast<int>(static_cast<intptr_t>(wParam)); }

// The height of one entry: the list's own rows once it has any, else the
// height the entries will have in the list's font.
int entryHeight(QListWidget* list, int row = 0) {
  if (row >= 0 && row < list->count()) {
    // A height stored on the entry itself wins. Entries without one share the size hint of row 0,
    // so without stored heights the rows count as equally high.
    const QVariant own = list->item(row)->data(kEntryHeightRole);
    if (own.isValid()) return own.toInt();
  }
  int height = list->count() > 0 ? list->sizeHintForRow(0) : -1;
  // Covers both the empty list, marked by -1 above, and a view that gives no usable hint.
  if (height <= 0) height = list->fontMetrics().height();
  return height;
}

int topIndex(QListWidget* list) {
  if (list->count() == 0) return 0;
  // itemAt takes viewport coordinates, so this point is just inside the visible corner however far
  // the list is scrolled.
  QListWidgetItem* top = list->itemAt(QPoint(1, 1));
  if (top != nullptr) return list->row(top);
  // A list that was never laid out has no item under its corner; it
  // scrolls by whole entries.
  return list->verticalScrollMode() == QAbstractItemView::ScrollPerItem
             ? list->verticalScrollBar()->value()
             : 0;
}

// Expects *handled to be true on entry and only ever clears it. The meaning of wParam changes with
// the message (an index, a flag, a count or a width), so valid is worked out once but tested only
// in the cases where wParam is an index.
LResult listBoxMessage(QListWidget* list, uint32_t message, WParam wParam, LParam lParam,
                       bool* handled) {
  const int index = indexOf(wParam);
  const bool valid = index >= 0 && index < list->count();
  switch (message) {
    // The arguments are the other way round here: wParam is the new state and lParam the entry,
    // with -1 for every entry.
    case kLbSetSel: {
      const int which = static_cast<int>(lParam);
      if (which == -1) {
        for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(wParam != 0);
        return 0;
      }
      if (which < 0 || which >= list->count()) return kLbErr;
      list->item(which)->setSelected(wParam != 0);
      return 0;
    }
    case kLbGetSel:
      return valid ? (list->item(index)->isSelected() ? 1 : 0) : kLbErr;
    case kLbGetTopIndex:
      return topIndex(list);
    // The scroll range ends with the last entry, so for an index near the end the list may stop
    // short and kLbGetTopIndex then answers a smaller number.
    case kLbSetTopIndex: {
      if (!valid) return kLbErr;
      list->scrollToItem(list->item(index), QAbstractItemView::PositionAtTop);
      return 0;
    }
    case kLbGetSelCount: {
      LResult count = 0;
      for (int i = 0; i < list->count(); ++i) count += list->item(i)->isSelected() ? 1 : 0;
      return count;
    }
    // wParam is the room in the caller's array, counted in ints. With entries 1, 4 and 6 selected
    // and room for two, the array gets 1 and 4 and the answer is 2: the number written, not the
    // number selected.
    case kLbGetSelItems: {
      auto* out = reinterpret_cast<int*>(lParam);
      if (out == nullptr) return kLbErr;
      LResult count = 0;
      for (int i = 0; i < list->count() && count < static_cast<LResult>(wParam); ++i) {
        if (list->item(i)->isSelected()) out[count++] = i;
      }
      return count;
    }
    case kLbGetItemRect: {
      auto* out = reinterpret_cast<Rect*>(lParam);
      if (out == nullptr || !valid) return kLbErr;
      // Entries stand one below the other from the top index on, in the
      // list's client area; entries of variable height keep their own.
      const int height = entryHeight(list, index);
      // Starts at the viewport's offset inside the list and walks from the top entry to the wanted
      // one, adding heights on the way down and subtracting them on the way up. With rows 20 high
      // and top index 2, entry 5 lies 60 below the start (rows 2, 3 and 4) and entry 0 lies 40
      // above it (rows 0 and 1). The rectangle may therefore be outside the visible part.
      int top = list->viewport()->geometry().top();
      const int from = topIndex(list);
      for (int i = std::min(from, index); i < std::max(from, index); ++i)
        top += (index > from ? 1 : -1) * entryHeight(list, i);
      *out = Rect{0, top, list->viewport()->width(), top + height};
      return 1;
    }
    // An entry whose data was never set answers 0, because an empty QVariant converts to 0.
    case kLbGetItemData:
      return valid ? static_cast<LResult>(list->item(index)->data(kDataRole).toLongLong()) : kLbErr;
    case kLbSetItemData:
      if (!valid) return kLbErr;
      // Kept as 64 bits, so a pointer passed as item data comes back whole.
      list->item(index)->setData(kDataRole, static_cast<qlonglong>(lParam));
      return 1;
    // wParam is not looked at: the answer is the height of row 0, or the font's height for an
    // empty list.
    case kLbGetItemHeight:
      return entryHeight(list);
    // Counted in UTF-16 units without the terminator, so a buffer for kLbGetText needs one unit
    // more.
    case kLbGetTextLen:
      return valid ? static_cast<LResult>(list->item(index)->text().size()) : kLbErr;
    // The message carries no buffer size: the caller must provide kLbGetTextLen + 1 units. The
    // text "abc" writes four units and answers 3.
    case kLbGetText: {
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (!valid || out == nullptr) return kLbErr;
      const std::u16string text = list->item(index)->text().toStdU16String();
      std::copy(text.begin(), text.end(), out);
      out[text.size()] = 0;
      return static_cast<LResult>(text.size());
    }
    // wParam is the number of stops and lParam the array. A null array or a count of 0 stores an
    // empty list, which replaces the stops set before.
    case kLbSetTabStops: {
      QList<QVariant> stops;
      const auto* given = reinterpret_cast<const int*>(lParam);
      for (int i = 0; given != nullptr && i < index; ++i) stops.push_back(given[i]);
      list->setProperty("norvaneTabStops", stops);
      return 1;
    }
    case kLbGetHorizontalExtent:
      return list->property("norvaneHorizontalExtent").toInt();
    case kLbSetHorizontalExtent:
      list->setProperty("norvaneHorizontalExtent", index);
      // Setting a dynamic property does not make the view lay out its rows, so that is asked for
      // here.
      list->doItemsLayout();
      return 0;
    // Clearing the flag lets the caller tell this 0 from a message that was handled and answered
    // 0.
    default:
      *handled = false;
      return 0;
  }
}

// Follows the same contract for *handled as listBoxMessage. The index is checked case by case, as
// kCbLimitText and kCbSelectString use wParam differently.
LResult comboMessage(QComboBox* combo, uint32_t message, WParam wParam, LParam lParam,
                     bool* handled) {
  switch (message) {
    case kCbGetLbTextLen: {
      const int index = indexOf(wParam);
      if (index < 0 || index >= combo->count()) return kCbErr;
      return combo->itemText(index).size();
    }
    // As with the list box, the caller's buffer must have room for the length from kCbGetLbTextLen
    // and a terminator.
    case kCbGetLbText: {
      const int index = indexOf(wParam);
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (index < 0 || index >= combo->count() || out == nullptr) return kCbErr;
      const std::u16string text = combo->itemText(index).toStdU16String();
      std::copy(text.begin(), text.end(), out);
      out[text.size()] = 0;
      return static_cast<LResult>(text.size());
    }
    case kCbGetItemData: {
      const int index = indexOf(wParam);
      if (index < 0 || index >= combo->count()) return kCbErr;
      return static_cast<LResult>(combo->itemData(index, kDataRole).toLongLong());
    }
    case kCbSetItemData: {
      const int index = indexOf(wParam);
      if (index < 0 || index >= combo->count()) return kCbErr;
      combo->setItemData(index, static_cast<qlonglong>(lParam), kDataRole);
      return 1;
    }
    case kCbLimitText:
      // Only an editable combo box has a line edit; for others the limit is accepted without
      // effect. A limit of 0 asks for the largest one, 32767, which is also QLineEdit's own
      // default.
      if (combo->lineEdit() != nullptr) {
        combo->lineEdit()->setMaxLength(wParam == 0 ? 32767 : static_cast<int>(wParam));
      }
      return 1;
    case kCbSelectString: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      if (text == nullptr || combo->count() == 0) return kCbErr;
      const QString wanted = QString::fromStdU16String(text);
      int start = indexOf(wParam);
      // An unusable start is treated like -1, which makes the search begin at entry 0.
      if (start < -1 || start >= combo->count()) start = -1;
      // Goes once round the list from the entry after start, trying start itself last. With five
      // entries and start 3 the order is 4, 0, 1, 2, 3; with start -1 it is 0 to 4.
      for (int n = 1; n <= combo->count(); ++n) {
        const int i = (start + n) % combo->count();
        if (combo->itemText(i).startsWith(wanted, Qt::CaseInsensitive)) {
          // No signal blocker is set here, so a changed selection is announced through the combo
          // box's signals as usual.
          combo->setCurrentIndex(i);
          return i;
        }
      }
      return kCbErr;
    }
    case kCbGetHorizontalExtent:
      return combo->view()->horizontalScrollBar()->maximum();
    case kCbSetHorizontalExtent:
      combo->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

// Turns a row number from a message into an item, or null when it is out of range; callers must
// test for null.
QTreeWidgetItem* viewItem(QTreeWidget* view, int index) {
  return index >= 0 && index < view->topLevelItemCount() ? view->topLevelItem(index) : nullptr;
}

uint32_t itemState(QTreeWidgetItem* item, QTreeWidget* view) {
  // Focus is Qt's current item, which is independent of the selection: a row can have either bit,
  // both or none.
  uint32_t state = item->isSelected() ? kLvisSelected : 0;
  if (view->currentItem() == item) state |= kLvisFocused;
  return state;
}

// stateMask says which bits the caller wants changed and state gives their new values; bits
// outside the mask are left alone. A mask of both bits with only kLvisFocused in state deselects
// the row and makes it current.
void applyState(QTreeWidgetItem* item, QTreeWidget* view, const ListViewItem& change) {
  if ((change.stateMask & kLvisSelected) != 0)
    item->setSelected((change.state & kLvisSelected) != 0);
  // Focus can only be given. A request to take it away changes nothing, and a row loses it when
  // another becomes current.
  if ((change.stateMask & kLvisFocused) != 0 && (change.state & kLvisFocused) != 0) {
    QItemSelectionModel* model = view->selectionModel();
    // NoUpdate moves the current row without touching the selection, which the block above has
    // already settled.
    model->setCurrentIndex(view->indexFromItem(item), QItemSelectionModel::NoUpdate);
  }
}

// Copies an item's text of a column into the caller's buffer, cut and
// terminated; the characters copied.
LResult copyText(QTreeWidgetItem* item, ListViewItem* out) {
  if (out->text == nullptr || out->textMax <= 0) return 0;
  const std::u16string text = item->text(out->subItem).toStdU16String();
  // textMax includes the terminator: with textMax 4, "Monday" is copied as "Mon" and the answer is
  // 3. The check above keeps the subtraction from going below zero.
  const size_t count = std::min<size_t>(text.size(), static_cast<size_t>(out->textMax) - 1);
  std::copy_n(text.data(), count, out->text);
  out->text[count] = 0;
  return static_cast<LResult>(count);
}

// Only the fields named in mask are written. Null text with kLvifText set empties the cell instead
// of leaving it.
void setItemFields(QTreeWidgetItem* item, QTreeWidget* view, const ListViewItem& in) {
  if ((in.mask & kLvifText) != 0) {
    item->setText(in.subItem, QString::fromStdU16String(in.text != nullptr ? in.text : u""));
  }
  // The data is the row's, so a change addressed to another column does not touch it.
  if ((in.mask & kLvifParam) != 0 && in.subItem == 0)
    item->setData(0, kDataRole, static_cast<qlonglong>(in.data));
  if ((in.mask & kLvifState) != 0) applyState(item, view, in);
}

}  // namespace

// The widget's type decides which set of messages applies. A null widget or one of another kind
// fails both casts, and the message is reported as unhandled.
LResult ListBoxItemMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                           bool* handled) {
  *handled = true;
  if (auto* list = qobject_cast<QListWidget*>(record.widget.data())) {
    return listBoxMessage(list, message, wParam, lParam, handled);
  }
  if (auto* combo = qobject_cast<QComboBox*>(record.widget.data())) {
    return comboMessage(combo, message, wParam, lParam, handled);
  }
  *handled = false;
  return 0;
}

LResult ListViewMessage(UiWindowRecord& record, uint32_t message, WParam wParam, LParam lParam,
                        bool* handled) {
  *handled = true;
  auto* view = qobject_cast<QTreeWidget*>(record.widget.data());
  if (view == nullptr) {
    *handled = false;
    return 0;
  }
  // Converted ahead of the switch for convenience, but lParam is a ListViewItem only in some
  // cases: elsewhere it is a mask, a width or a ListViewColumn. Read info only where the message
  // defines it so.
  auto* info = reinterpret_cast<ListViewItem*>(lParam);
  switch (message) {
    case kLvmGetItemCount:
      return view->topLevelItemCount();
    case kLvmDeleteItem: {
      QTreeWidgetItem* item = viewItem(view, indexOf(wParam));
      if (item == nullptr) return 0;
      // Deleting a QTreeWidgetItem also takes it out of its view. The rows after it move up by
      // one, so a caller that deletes several by index should go from the highest down.
      delete item;
      return 1;
    }
    case kLvmDeleteAllItems:
      // Removes the rows only; the header and its columns stay.
      view->clear();
      return 1;
    case kLvmEnsureVisible: {
      QTreeWidgetItem* item = viewItem(view, indexOf(wParam));
      if (item == nullptr) return 0;
      view->scrollToItem(item);
      return 1;
    }
    case kLvmSetItemState: {
      if (info == nullptr) return 0;
      // -1 addresses every row. If the change gives focus, each row becomes current in turn and
      // the last one keeps it.
      if (indexOf(wParam) == -1) {
        for (int i = 0; i < view->topLevelItemCount(); ++i)
          applyState(view->topLevelItem(i), view, *info);
        return 1;
      }
      QTreeWidgetItem* item = viewItem(view, indexOf(wParam));
      if (item == nullptr) return 0;
      applyState(item, view, *info);
      return 1;
    }
    case kLvmGetItemState: {
      QTreeWidgetItem* item = viewItem(view, indexOf(wParam));
      // lParam is the mask of state bits the caller asks about; the others come back as 0.
      return item == nullptr
                 ? 0
                 : static_cast<LResult>(itemState(item, view) & static_cast<uint32_t>(lParam));
    }
    case kLvmGetItem: {
      // The row comes from the structure, not from wParam. The mask chooses what is filled in, and
      // the text goes to the buffer and size the caller put in the structure.
      QTreeWidgetItem* item = info != nullptr ? viewItem(view, info->item) : nullptr;
      if (item == nullptr) return 0;
      if ((info->mask & kLvifParam) != 0) {
        info->data = static_cast<LParam>(item->data(0, kDataRole).toLongLong());
      }
      if ((info->mask & kLvifState) != 0) info->state = itemState(item, view) & info->stateMask;
      if ((info->mask & kLvifText) != 0) copyText(item, info);
      return 1;
    }
    case kLvmSetItem: {
      QTreeWidgetItem* item = info != nullptr ? viewItem(view, info->item) : nullptr;
      if (item == nullptr) return 0;
      setItemFields(item, view, *info);
      return 1;
    }
    case kLvmInsertItem: {
      if (info == nullptr) return -1;
      int index = info->item;
      // A negative index or one past the end appends the row; the index really used is returned.
      if (index < 0 || index > view->topLevelItemCount()) index = view->topLevelItemCount();
      auto* item = new QTreeWidgetItem();
      // The row must be in the view before its fields are set: selection and focus belong to the
      // view, and an item outside it has neither. The view owns the item from here on.
      view->insertTopLevelItem(index, item);
      ListViewItem fields = *info;
      // A new row's text belongs in the first column whatever subItem the caller left in the
      // structure. The change is made in a copy, so the caller's structure stays as it was.
      fields.subItem = 0;
      setItemFields(item, view, fields);
      return index;
    }
    case kLvmGetItemText: {
      QTreeWidgetItem* item = viewItem(view, indexOf(wParam));
      if (item == nullptr || info == nullptr) return 0;
      return copyText(item, info);
    }
    case kLvmInsertColumn: {
      const auto* column = reinterpret_cast<const ListViewColumn*>(lParam);
      if (column == nullptr) return -1;
      QTreeWidgetItem* header = view->headerItem();
      // A view without columns made shows one unnamed column.
      const int made = view->property("norvaneColumns").toInt();
      int at = indexOf(wParam);
      if (at < 0 || at > made) at = made;
      QStringList titles;
      for (int i = 0; i < made; ++i) titles.push_back(header->text(i));
      titles.insert(at, QString::fromStdU16String(column->text != nullptr ? column->text : u""));
      // The larger count keeps columns that kLvmSetItemText added: with four columns present and
      // one made, a second insertion leaves four.
      view->setColumnCount(std::max(view->columnCount(), made + 1));
      view->setHeaderLabels(titles);
      view->setProperty("norvaneColumns", made + 1);
      // Comes after the column count is raised, as the column has to exist to take a width.
      view->setColumnWidth(at, column->width);
      return at;
    }
    case kLvmSetColumn: {
      const auto* column = reinterpret_cast<const ListViewColumn*>(lParam);
      const int at = indexOf(wParam);
      if (column == nullptr || at < 0 || at >= view->columnCount()) return 0;
      view->headerItem()->setText(
          at, QString::fromStdU16String(column->text != nullptr ? column->text : u""));
      // A width of 0 or less leaves the column as wide as it was, while the title is replaced in
      // any case.
      if (column->width > 0) view->setColumnWidth(at, column->width);
      return 1;
    }
    case kLvmGetHeaderHeight:
      // Uses the size hint, which is available before the view has been laid out.
      return view->isHeaderHidden() ? 0 : view->header()->sizeHint().height();
    case kLvmGetColumnWidth: {
      const int at = indexOf(wParam);
      return at >= 0 && at < view->columnCount() ? view->columnWidth(at) : 0;
    }
    case kLvmSetColumnWidth: {
      const int at = indexOf(wParam);
      if (at < 0 || at >= view->columnCount()) return 0;
      view->setColumnWidth(at, static_cast<int>(lParam));
      return 1;
    }
    case kLvmSetItemText: {
      QTreeWidgetItem* item = viewItem(view, indexOf(wParam));
      if (item == nullptr || info == nullptr) return 0;
      // Text for a column not made yet widens the view, so that the text has a column to show in.
      if (info->subItem >= view->columnCount()) view->setColumnCount(info->subItem + 1);
      item->setText(info->subItem,
                    QString::fromStdU16String(info->text != nullptr ? info->text : u""));
      return 1;
    }
    default:
      *handled = false;
      return 0;
  }
}

}  // namespace norvane::ui_internal
