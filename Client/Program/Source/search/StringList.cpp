/*
 * Each text is stored as a key of a temporary tree whose order is that of insertion, not of the
 * bytes. open() comes first, as the other calls work on the cursor it leaves in the holder. They
 * clear its position before they start, so none depends on where another stopped, and a place the
 * caller had in the list is lost.
 */
#include "Client/Program/Source/search/StringList.h"

#include <string>
#include <string_view>

#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::selection {

namespace {

// What an empty text shows as, so that it can be seen and chosen.
constexpr char16_t kEmptyTextMark = 0xFF;

}  // namespace

bool StringList::open(IDESC** holder, LLFCB* file) {
  *holder = IDESC::createTemporary(file);
  return *holder != nullptr;
}

Status StringList::append(IDESC** holder, const char* text, uint32_t length) {
  // A null cursor is what a failed open() leaves behind, hence this status.
  if (holder == nullptr || *holder == nullptr) return kStatusOutOfMemory;
  (*holder)->clearPosition();
  // The position was just cleared, so the text goes after the last one and not beside an entry
  // read earlier.
  return IDESC::update(*holder, reinterpret_cast<const uint8_t*>(text), length, nullptr,
                       kUpdateInsertAfter);
}

void StringList::fillDropList(IDESC** holder, WindowHandle comboBox) {
  if (holder == nullptr || *holder == nullptr) return;
  IDESC* cursor = *holder;
  cursor->clearPosition();
  const uint8_t* key = nullptr;
  uint32_t length = 0;
  while (IDESC::step(cursor, &key, &length, nullptr, nullptr, 1, nullptr) == kStatusOk) {
    std::u16string shown =
        length == 0 ? std::u16string(1, kEmptyTextMark)
                    : AnsiToUtf16Text(std::string_view(reinterpret_cast<const char*>(key), length));
    // Index -1 adds at the end without sorting, even in a sorted box. SendMessage returns after
    // the box has handled the text, so the local string lives long enough.
    SendMessage(comboBox, kCbInsertString, static_cast<WParam>(-1),
                reinterpret_cast<LParam>(shown.c_str()));
  }
}

std::vector<std::string> StringList::read(IDESC* holder) {
  std::vector<std::string> texts;
  if (holder == nullptr) return texts;
  holder->clearPosition();
  const uint8_t* key = nullptr;
  uint32_t length = 0;
  while (IDESC::step(holder, &key, &length, nullptr, nullptr, 1, nullptr) == kStatusOk) {
    texts.emplace_back(reinterpret_cast<const char*>(key), length);
  }
  return texts;
}

}  // namespace norvane::selection
