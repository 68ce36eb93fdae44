#pragma once
// Short lists of texts kept in the order they were added: a temporary
// cursor in a local data file (variable-length keys, no data) that the
// holder owns, shown in a combo box's list.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/storage/shared/Status.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {
class LLFCB;
}  // namespace norvane

namespace norvane::selection {

class IDESC;

class StringList {
 public:
  // Makes the holder's cursor; false when memory runs out.
  static bool open(IDESC** holder, LLFCB* file);
  // Appends a text of Windows-1252 bytes after the last. 20 for a text
  // longer than an entry of a block may be (203 bytes in a file of 4-byte
  // addresses: it must fit an inner block with its child address); 0 or an
  // index status.
  [[nodiscard]] static Status append(IDESC** holder, const char* text, uint32_t length);
  // Adds every text in order at the end of the combo box's list; an empty
  // text shows as the one character 0xFF.
  static void fillDropList(IDESC** holder, WindowHandle comboBox);
  // Every text in order.
  static std::vector<std::string> read(IDESC* holder);
};

}  // namespace norvane::selection
