/*
 * Moves text between the stored 8-bit form and the UTF-16 form of windows. Both getters read the
 * whole text through readWideText, convert it and free the temporary block; one returns a new
 * C-heap block, the other text in a ByteBuffer. Setting converts first and then calls setText,
 * while drawing picks the narrow or wide call by the UTF-8 mark.
 */
#include "Client/Program/Source/services/text/StoredTextWindows.h"

#include "Client/Program/Source/services/text/StoredText.h"

#include <cstdlib>
#include <cstring>

namespace norvane {

namespace {

// The window's wide text in a C-heap block the caller frees; null when the
// block cannot be had. *units receives its length.
char16_t* readWideText(StoredTextWindow& window, int* units) {
  const int length = window.textLength();
  const int size = (length > 0 ? length : 0) + 1;
  auto* wide = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * static_cast<size_t>(size)));
  if (wide == nullptr) return nullptr;
  // The count may differ from the length reported before, so it is held within 0 and size - 1,
  // which keeps the terminator inside the block.
  const int copied = window.getText(wide, size);
  *units = copied < 0 ? 0 : (copied < size ? copied : size - 1);
  wide[*units] = 0;
  return wide;
}

// One buffer for each thread: a later call without a buffer on the same thread reuses it, so an
// earlier result must be used or copied first.
ByteBuffer& sharedWindowBuffer() {
  thread_local ByteBuffer buffer;
  return buffer;
}

}  // namespace

void TextOutStored(StoredTextDevice& device, int x, int y, const char* text, int length) {
  if (!IsMarkedUtf8(text, length)) {
    device.textOutA(x, y, text, length);
    return;
  }
  std::int32_t units = 0;
  const char16_t* wide = TextToWideCounted(text, length, nullptr, &units);
  device.textOutW(x, y, wide, units);
}

void SetDlgItemTextAnsi(StoredTextWindow& item, const char* text) {
  item.setText(TextToWide(text, -1, nullptr));
}

char* GetDlgItemTextEncoded(StoredTextWindow& item) {
  int units = 0;
  char16_t* wide = readWideText(item, &units);
  if (wide == nullptr) return nullptr;
  // With a null buffer this call only measures. The block gets one byte more, and the second
  // call's return value is the index of the terminator.
  const std::int32_t needed = WideToText(wide, units, nullptr, 0);
  auto* stored = static_cast<char*>(std::malloc(static_cast<size_t>(needed) + 1));
  if (stored != nullptr) stored[WideToText(wide, units, stored, needed)] = 0;
  std::free(wide);
  return stored;
}

const char* GetWindowTextStored(StoredTextWindow& window, ByteBuffer* buffer) {
  int units = 0;
  char16_t* wide = readWideText(window, &units);
  if (wide == nullptr) return nullptr;
  ByteBuffer& target = buffer != nullptr ? *buffer : sharedWindowBuffer();
  std::int32_t bytes = 0;
  const char* stored = WideToTextInto(wide, units, &target, &bytes);
  std::free(wide);
  // An empty text still needs a terminated block of the caller's buffer.
  if (bytes == 0) {
    if (target.reserve(1) == nullptr) return nullptr;
    target.chars()[0] = 0;
    return target.chars();
  }
  return stored;
}

}  // namespace norvane
