#pragma once
// The message box that explains in words why an operation on an embedded
// object failed, from the table of the object model's error codes and the
// resource library's texts for them.
//
// REQUIRES: the frame thread (the box is task-modal).

#include <cstdint>
#include <string>

#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::formats {

struct OleErrorEntry {
  std::uint32_t code;
  std::uint32_t stringId;
  const char* name;
};

// The entry of a code, or null for a code the table does not hold.
const OleErrorEntry* FindOleError(HRESULT hr);
// The number of entries (the table's size).
std::size_t OleErrorCount();

// The words for a code: the entry's string (at most 255 characters), else
// its symbolic name; a code outside the table as string 30173 with its
// eight hexadecimal digits.
std::string OleErrorText(HRESULT hr);

// Shows "OLE error: " and the words for hr under the caption of string
// captionId (task-modal, error icon); returns the box's result.
int ShowOleError(WindowHandle owner, std::uint32_t captionId, HRESULT hr);

}  // namespace norvane::formats
