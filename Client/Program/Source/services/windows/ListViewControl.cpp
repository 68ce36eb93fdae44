/*
 * Sends list-view messages to the window held in the object and turns the answers into indexes,
 * data values and text. Reads and writes of an item go through a ListViewItem whose mask names the
 * one field concerned, so the other fields stay as they are. The text operations share one reader
 * that finds the needed size by itself, and the 8-bit ones convert its result afterwards. The
 * object keeps no copy of the list, so each call asks the control again and an index holds only
 * until items are inserted, deleted or reordered.
 */
#include "Client/Program/Source/services/windows/ListViewControl.h"

#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Platform/core/Window.h"

namespace norvane {

namespace {

LParam toLParam(ListViewItem* item) { return reinterpret_cast<LParam>(item); }

// The item's text of sub-item 0, read into a buffer that grows until the
// whole text fits.
std::u16string itemText(WindowHandle window, int index) {
  std::u16string text(64, u'\0');
  for (;;) {
    ListViewItem item;
    item.subItem = 0;
    item.text = text.data();
    item.textMax = static_cast<int>(text.size());
    const auto copied = static_cast<std::size_t>(
        SendMessage(window, kLvmGetItemText, static_cast<WParam>(index), toLParam(&item)));
    // A copy that fills the buffer may have been cut, so one spare unit is required as proof that
    // it was not. With 64 units, 62 characters pass (63 < 64), while 63 make the buffer grow to
    // 128 and the text is read again.
    if (copied + 1 < text.size()) {
      text.resize(copied);
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// One buffer serves all callers that bring none, so the text returned to one of them holds only
// until the next such call.
ByteBuffer& sharedItemTextBuffer() {
  static ByteBuffer buffer;
  return buffer;
}

}  // namespace

int ListViewControl::append(LParam data) { return insertItem(getItemCount(), data); }

void ListViewControl::deleteItem(int index) {
  SendMessage(window, kLvmDeleteItem, static_cast<WParam>(index), 0);
}

void ListViewControl::deleteAllItems() { SendMessage(window, kLvmDeleteAllItems, 0, 0); }

LParam ListViewControl::getItemParam(int index) {
  ListViewItem item;
  item.mask = kLvifParam;
  item.item = index;
  // An item whose data is 0 gives the same answer as one that cannot be read.
  if (SendMessage(window, kLvmGetItem, 0, toLParam(&item)) == 0) return 0;
  return item.data;
}

void ListViewControl::setItemParam(int index, LParam data) {
  ListViewItem item;
  item.mask = kLvifParam;
  item.item = index;
  item.data = data;
  SendMessage(window, kLvmSetItem, 0, toLParam(&item));
}

void ListViewControl::selectItem(int index) {
  ListViewItem item;
  item.mask = kLvifState;
  item.item = index;
  item.state = kLvisSelected;
  // The state mask limits the change to the selected bit, so focus and other state bits survive.
  item.stateMask = kLvisSelected;
  SendMessage(window, kLvmSetItem, 0, toLParam(&item));
  SendMessage(window, kLvmEnsureVisible, static_cast<WParam>(index), 0);
}

int ListViewControl::lastSelectedItem() {
  for (int index = getItemCount() - 1; index >= 0; --index) {
    if ((SendMessage(window, kLvmGetItemState, static_cast<WParam>(index), kLvisSelected) &
         kLvisSelected) != 0) {
      return index;
    }
  }
  return -1;
}

int ListViewControl::itemTextLength(int index) {
  // Counted after the conversion, so that it agrees with the bytes getItemText writes, without the
  // terminator.
  return static_cast<int>(Utf16ToAnsiText(itemText(window, index)).size());
}

void ListViewControl::getItemTextW(int index, char16_t* buffer) {
  const std::u16string text = itemText(window, index);
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

void ListViewControl::getItemText(int index, char* buffer) {
  const std::string text = Utf16ToAnsiText(itemText(window, index));
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

int ListViewControl::itemTextLengthW(int index) {
  return static_cast<int>(itemText(window, index).size());
}

int ListViewControl::getItemCount() {
  return static_cast<int>(SendMessage(window, kLvmGetItemCount, 0, 0));
}

int ListViewControl::insertItem(int index, LParam data) {
  ListViewItem item;
  item.mask = kLvifParam;
  item.item = index;
  item.data = data;
  return static_cast<int>(SendMessage(window, kLvmInsertItem, 0, toLParam(&item)));
}

void ListViewControl::ensureLastSelectedVisible() {
  SendMessage(window, kLvmEnsureVisible, static_cast<WParam>(lastSelectedItem()), 0);
}

const char16_t* ListViewControl::itemTextToBuffer(int index, ByteBuffer* buffer) {
  ByteBuffer& target = buffer != nullptr ? *buffer : sharedItemTextBuffer();
  const int length = itemTextLengthW(index);
  // The terminator is counted in: five characters reserve (5 + 1) * 2 = 12 bytes. The text is read
  // again for the copy, so it must not change in between.
  std::uint8_t* block = target.reserve(static_cast<std::int64_t>(length + 1) * 2);
  if (block == nullptr) return EmptyWideText();
  auto* text = reinterpret_cast<char16_t*>(block);
  getItemTextW(index, text);
  return text;
}

int ListViewControl::containsText(const char16_t* text) {
  // A string view cannot be built from a null pointer, so null is replaced first.
  const std::u16string_view wanted(text != nullptr ? text : u"");
  for (int index = getItemCount() - 1; index >= 0; --index) {
    if (itemText(window, index) == wanted) return 1;
  }
  return 0;
}

}  // namespace norvane
