#pragma once
// Files dropped on a window: a window that accepts them hears kMsgDropFiles
// with a drop handle (a number, never a pointer) when local files from the
// desktop are dropped on it through Qt's drag and drop. The names are
// UTF-8 paths. The handle lives until DragFinish.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/core/Window.h"

namespace norvane {

inline constexpr uint32_t kMsgDropFiles = 0x0233;  // wParam: the drop handle
using DropHandle = WParam;
// As DragQueryFile's index: the count of files.
inline constexpr uint32_t kDragQueryCount = 0xFFFFFFFFu;

// Lets the window (its widget) take dropped local files, or stops it.
bool DragAcceptFiles(WindowHandle window, bool accept);
// What a drop of local files on the window does: kMsgDropFiles with a new
// handle when the window accepts files and there are any; whether it was sent.
bool DropLocalFiles(WindowHandle window, std::vector<std::string> paths);
// A drop handle holding the paths, as a drop makes one.
DropHandle CreateDropHandle(std::vector<std::string> paths);
// kDragQueryCount: the count. Otherwise the length of the index-th name
// (without its NUL; 0 for a bad handle or index), and with a buffer the name
// cut to size - 1 bytes and NUL-terminated.
uint32_t DragQueryFile(DropHandle drop, uint32_t index, char* buffer, uint32_t size);
void DragFinish(DropHandle drop);

}  // namespace norvane
