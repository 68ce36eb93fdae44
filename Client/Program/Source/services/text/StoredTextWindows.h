#pragma once
// Stored text (StoredText.h) in windows, dialog items and drawing. The
// window system is reached through the two small interfaces below, which
// the user-interface layer implements over its windows and device
// contexts. UI thread only when the shared buffer is used.

#include "Engine/storage/shared/ByteBuffer.h"

#include <cstdint>

namespace norvane {

// Drawing of text at a point, in 8-bit (Windows-1252) or UTF-16 form.
class StoredTextDevice {
 public:
  virtual void textOutA(int x, int y, const char* text, int length) = 0;
  virtual void textOutW(int x, int y, const char16_t* text, int length) = 0;

 protected:
  ~StoredTextDevice() = default;
};

// The wide text of one window or dialog item.
class StoredTextWindow {
 public:
  // The text's length in units.
  virtual int textLength() = 0;
  // Copies at most size - 1 units and a terminator; returns the units copied.
  virtual int getText(char16_t* buffer, int size) = 0;
  virtual void setText(const char16_t* text) = 0;

 protected:
  ~StoredTextWindow() = default;
};

// Draws 8-bit text as it stands, or marked UTF-8 text as wide text.
void TextOutStored(StoredTextDevice& device, int x, int y, const char* text, int length);

// Sets the item's text from stored text.
void SetDlgItemTextAnsi(StoredTextWindow& item, const char* text);

// The item's text as stored text, zero-terminated, in a block of the C
// heap that the caller frees with free(); null when memory runs out.
char* GetDlgItemTextEncoded(StoredTextWindow& item);

// The window's text as stored text, zero-terminated, in buffer (the shared
// one when null); null when memory runs out.
const char* GetWindowTextStored(StoredTextWindow& window, ByteBuffer* buffer);

}  // namespace norvane
