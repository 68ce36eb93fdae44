/*
 * Decides from the first bytes of an image file whether it names another file, and turns that name
 * into a path. ReadImageLink fetches the bytes, ImageLinkText cuts out the text and
 * ResolveImageLinkTarget builds the path; an empty string from either means no link.
 */
#include "Engine/storage/shared/ImageLinkFile.h"

#include <cstring>

#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PathRoutines.h"

namespace norvane {

namespace {

constexpr uint8_t kImageRecordMark[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
constexpr uint8_t kFirstTextByte = 33;

}  // namespace

std::string ImageLinkText(const uint8_t* bytes, size_t count) {
  if (bytes == nullptr) return std::string();
  // Tested first, because FF is not below 33: a record would otherwise read as a name of five
  // bytes.
  if (count >= sizeof kImageRecordMark &&
      std::memcmp(bytes, kImageRecordMark, sizeof kImageRecordMark) == 0) {
    return std::string();
  }
  size_t length = 0;
  size_t limit = count < kImageLinkMaxBytes ? count : kImageLinkMaxBytes;
  while (length < limit && bytes[length] >= kFirstTextByte) ++length;
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string ResolveImageLinkTarget(const std::string& text, const std::string& linkPath) {
  std::string target = SkipUtf8Mark(text.c_str());
  if (target.empty()) return target;
  if (target[0] != '/') {
    const char* link = SkipUtf8Mark(linkPath.c_str());
    const char* slash = std::strrchr(link, '/');
    // A link path without a slash lies in the working folder. For "/db.fim" the folder is empty
    // and the target becomes "/" and its name.
    std::string folder = slash == nullptr ? "." : std::string(link, slash - link);
    target = folder + "/" + target;
  }
  NormalisePath(target);
  return target;
}

bool ReadImageLink(OsFile* file, const std::string& linkPath, std::string* target) {
  uint8_t bytes[kImageLinkMaxBytes];
  file->position_ = 0;
  int64_t got = FileReadAt(file, bytes, sizeof bytes);
  if (got <= 0) return false;
  std::string text = ImageLinkText(bytes, static_cast<size_t>(got));
  if (text.empty()) return false;
  *target = ResolveImageLinkTarget(text, linkPath);
  return !target->empty();
}

}  // namespace norvane
