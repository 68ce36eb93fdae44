#pragma once
// "NorvanePlusFormat": a composite control that lists the formats of the
// current database's format file (a simple combo box 100), shows the
// description of the chosen one (read-only edit 101) and the state of the
// listing (static 102). Its owner object, the record window whose format
// file is asked, comes with WM_USER; the requests go through the installed
// FormatPickerRequests (the format-file conversation's list and description
// requests). One picker is live at a time.
//
// REQUIRES: the UI thread; the list and description arrive
// through the server link's callbacks on the same thread.

#include <cstdint>

#include "Platform/ui/UiMessages.h"

namespace norvane {

class IRConv;
class ServerSink;

inline constexpr const char* kFormatPickerClass = "NorvanePlusFormat";
inline constexpr int kPickerComboItem = 100;
inline constexpr int kPickerDescriptionItem = 101;
inline constexpr int kPickerStatusItem = 102;
inline constexpr int kPickerUpdateDescription = 103;
// wParam: the owner object, lParam: the selector of the list request.
inline constexpr std::uint32_t kPickerStartListing = kMsgUser;
// lParam: the name (8-bit) or null.
inline constexpr std::uint32_t kPickerSelectName = kMsgUser + 1;
// wParam: buffer size, lParam: the buffer (8-bit); the name's length.
inline constexpr std::uint32_t kPickerGetName = kMsgUser + 2;
inline constexpr int kPickerNameBytes = 64;

// What the picker asks of the owner's format-file conversation: each starts
// a request whose sink receives one result at a time (a format name; the
// description text) and returns the request, referenced for the caller, or
// null when it could not be started.
struct FormatPickerRequests {
  IRConv* (*requestFormatList)(void* owner, LParam selector, ServerSink* sink);
  IRConv* (*requestFormatDescription)(void* owner, const char* name, ServerSink* sink);
};
// Null uninstalls; the functions are copied.
void InstallFormatPickerRequests(const FormatPickerRequests* requests);

// 1, or 0 when the class cannot be registered.
int RegisterFormatPickerClass();

}  // namespace norvane
