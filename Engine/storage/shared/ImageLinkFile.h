#pragma once
// Image files that only name another image file. A link file's first bytes
// are a path, ended by the first byte below 33 (a control character or a
// space) and at most 127 bytes long; the file it names is the image file
// actually used. A file that starts with the mark of an image record
// (FF FF FF FF FF 01) is an image file, not a link.

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane {

class OsFile;

inline constexpr size_t kImageLinkMaxBytes = 127;

// The path text at the start of an image file's bytes; empty when the
// bytes are no link.
std::string ImageLinkText(const uint8_t* bytes, size_t count);

// The file a link text names: a relative path is taken from the folder of
// the link file (the database's folder), never from the working folder;
// then the path is normalised. A leading UTF-8 mark is dropped.
std::string ResolveImageLinkTarget(const std::string& text, const std::string& linkPath);

// Reads the start of the open image file at linkPath; true when it is a
// link, with the resolved target. A read that fails reads as no link.
bool ReadImageLink(OsFile* file, const std::string& linkPath, std::string* target);

}  // namespace norvane
