#pragma once
// Names of the files of one database: one base path, one extension per kind.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Engine/storage/shared/Status.h"

namespace norvane {

inline constexpr int kExtensionDatabase = 0;    // "fil"
inline constexpr int kExtensionFormatFile = 1;  // "fmt"
inline constexpr int kExtensionUnused = 2;      // "FRM", not used by the engine
inline constexpr int kExtensionImageFile = 3;   // "fim"

// The extension text of a kind; null for an unknown kind.
const char* ExtensionOfKind(int kind);

// Replaces what follows the last '\', '/' or ':' of path by name; with
// none of them, name replaces the whole path.
void ReplaceFileName(std::string& path, std::string_view name);

// Cuts path at its extension's '.' and answers that position; when a '/'
// or '\' comes first from the end, or there is no '.', path stays and the
// answer is its length.
int32_t StripExtension(std::string& path);

// Puts "." and the extension after the path (append) or in place of its
// extension. 0, with nothing added, when the name would be empty (or the
// kind is unknown); else 1.
int SetExtension(std::string& path, int kind, bool append);
int SetExtension(std::string& path, std::string_view extension, bool append);

// The file name of kind for the first min(length, 260) bytes of name,
// normalised (PathRoutines.h). outValue, when given, is set to 0.
// 0, or 255 when memory runs out.
Status MakeFileName(const char* name, size_t length, int kind, std::string& out,
                    int32_t* outValue = nullptr);

}  // namespace norvane
