#pragma once
// A thin object around a list-view control that a dialog builds on the
// stack for one message: it sets the window (from GetDlgItem) and calls the
// operations; it owns nothing. Items are addressed by index; an item's
// "data" is its lParam.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

class ListViewControl {
 public:
  virtual ~ListViewControl() = default;

  // insertItem at the end; the new index.
  virtual int append(LParam data);
  virtual void deleteItem(int index);
  virtual void deleteAllItems();
  // The item's data, 0 when the item cannot be read.
  virtual LParam getItemParam(int index);
  virtual void setItemParam(int index, LParam data);
  // Selects the item (the others keep their state) and scrolls it into
  // view.
  virtual void selectItem(int index);
  // The selected item with the highest index, -1 when none is.
  virtual int lastSelectedItem();
  // Characters of the item's text as 8-bit (Windows-1252) text.
  virtual int itemTextLength(int index);
  // The text of sub-item 0 into a buffer of itemTextLengthW + 1 units.
  virtual void getItemTextW(int index, char16_t* buffer);
  // The same as 8-bit text into itemTextLength + 1 bytes.
  virtual void getItemText(int index, char* buffer);
  virtual int itemTextLengthW(int index);
  virtual int getItemCount();

  // An item with data only (the list draws it itself); the new index.
  int insertItem(int index, LParam data);
  void ensureLastSelectedVisible();
  // The item's text as UTF-16 in buffer, or the shared one when null;
  // the shared empty text when the buffer cannot grow.
  const char16_t* itemTextToBuffer(int index, ByteBuffer* buffer);
  // 1 when some item's text equals text exactly, else 0.
  int containsText(const char16_t* text);

  WindowHandle window = 0;
};

}  // namespace norvane
