#pragma once
// What a data object (a drop, or the clipboard as an object) offers a text
// field: the format to read (the program's blocks, plain and Unicode text,
// RTF, dropped .rtf, .txt and .url files), whether it is a URL, and the
// text of dropped files.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/com/DataObject.h"

namespace norvane::windows {

// The bytes of a format of the object, asked for as global memory; empty
// when it does not give them.
std::vector<std::uint8_t> DataObjectBytes(::IDataObject* data, std::uint32_t format);

// The format to read, in the object's order: the first of "Norvane
// Record", "Norvane Field Data", "Rich Text Format" (not with noRtf) and
// CF_UNICODETEXT, else CF_TEXT when it was offered, else CF_HDROP naming a
// .rtf, .txt or .url file; 0 when none (or the object cannot list its
// formats).
std::uint32_t VrelGetTextFormat(::IDataObject* data, bool noRtf);

// The object offers "Netscape Bookmark" or "UniformResourceLocator".
bool IsUrlDataObject(::IDataObject* data);

// The dropped-file list (of the object, or a DROPFILES block) names a file
// matching "*.rtf;*.txt;*.url".
bool HasDroppableFiles(::IDataObject* data);
bool HasDroppableFilesBlock(const void* block, std::size_t size);
// A file-group descriptor block (a 32-bit count, then descriptors of 332
// bytes with the name at byte 72) names a file of at least 4 characters
// ending in ".txt", ".rtf" or ".url".
bool HasDroppableFileDescriptors(const void* block, std::size_t size);

// The joined text of dropped files of a DROPFILES block. Joined text stops
// at this many UTF-16 units, however many files are dropped.
inline constexpr std::size_t kMostDroppedTextUnits = 64 * 1024;
// A .url file's value is cut to this many characters.
inline constexpr std::size_t kMostUrlChars = 1000;
struct DroppedText {
  std::u16string text;
  bool byUrlRule = false;  // the first or the last file handled was a .url
  int handled = 0;
};
// False when the block is damaged or no file could be read.
bool ReadDroppedFilesText(const void* block, std::size_t size, DroppedText* out);

}  // namespace norvane::windows
