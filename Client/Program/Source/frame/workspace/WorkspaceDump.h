#pragma once
// The workspace's diagnostic dump: one line or a few per item, each written
// by the item class that takes its type, in directory order.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Engine/storage/shared/Status.h"

namespace norvane::workspace {

// An item type that can describe itself in the dump. Every class object
// registers itself when it is made, newest first, and stays registered.
class FreezerItemClass {
 public:
  FreezerItemClass();
  FreezerItemClass(const FreezerItemClass&) = delete;
  FreezerItemClass& operator=(const FreezerItemClass&) = delete;
  virtual bool accepts(std::uint32_t type) const = 0;
  // Appends the item's line(s), each at most 1,000 bytes, CR LF ended.
  virtual void dump(std::string* text, std::int32_t itemId, std::uint32_t type,
                    const std::uint8_t* data, std::uint32_t length) const = 0;

 protected:
  ~FreezerItemClass() = default;

 private:
  friend const FreezerItemClass* FindFreezerItemClass(std::uint32_t type);
  const FreezerItemClass* next_ = nullptr;
};
const FreezerItemClass* FindFreezerItemClass(std::uint32_t type);

// The dump's text of the file (a name in double quotes is unquoted); the
// reader's status, and no text, when the file does not read.
[[nodiscard]] Status BuildWorkspaceDump(const char* fileName, std::string* text);
// Writes the dump to "workspace.txt" in the current folder and opens it
// with the desktop's text viewer; nothing is written when the file does not
// read.
Status DumpWorkspace(const char* fileName);

}  // namespace norvane::workspace
