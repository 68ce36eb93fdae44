#pragma once
// Names of window messages for trace lines.

#include <cstddef>
#include <cstdint>

namespace norvane {

struct WindowMessageNameRow {
  uint32_t number;
  const char* name;
};

// The table, in ascending order of number; count receives its length.
const WindowMessageNameRow* WindowMessageNameTable(size_t* count);

// The name of a listed message, else the nearest lower listed name and the
// difference ("WM_USER+5"). The text lies in a per-thread buffer that the
// next call on the thread reuses.
const char* WindowMessageName(uint32_t number);

}  // namespace norvane
