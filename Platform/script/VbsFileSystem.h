#pragma once
// The file system object scripts make with
// CreateObject("Scripting.FileSystemObject"): OpenTextFile, CreateTextFile,
// FileExists, FolderExists, DeleteFile, GetFileName and BuildPath, and the
// text streams they open (ReadAll, ReadLine, AtEndOfStream, Write,
// WriteLine, Close) in one-byte text or UTF-16 with its byte-order mark.
// A path that cannot be opened gives 53 "File not found" (it or its
// folder is not there) or 70 "Permission denied".

#include <string_view>

#include "Platform/com/ComInterfaces.h"

namespace norvane {

inline constexpr char16_t kVbsFileSystemProgId[] = u"Scripting.FileSystemObject";

// A new file system object with one reference.
IDispatch* NewVbsFileSystemObject();

}  // namespace norvane
