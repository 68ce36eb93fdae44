#pragma once
// The image file of a database (its path with the extension "fim"), shared
// by every database that uses it: one object per file in a process-wide
// list, newest first, counted by uses. An image file that is a link
// (ImageLinkFile.h) names the file actually used; the object then holds a
// use of that file's object as its target and has no OS file of its own.
// Only one level of linking is followed.
//
// Objects are found by the file they are (device and inode, FileIdentity.h),
// so names compare exactly and two spellings of one file share an object.
//
// REQUIRES: the engine's window thread only.

#include <cstdint>
#include <string>

namespace norvane {

class OsFile;

// flags_ bit: the file is opened read-only (always so for a link and for a
// file opened through one).
inline constexpr uint32_t kImageFileReadOnly = 0x1;

struct ImageFile {
  int32_t useCount_ = 0;
  ImageFile* next_ = nullptr;  // the next (older) image file object
  uint32_t flags_ = 0;
  ImageFile* target_ = nullptr;  // the linked object (one use), or null
  OsFile* osFile_ = nullptr;     // null while closed; always null for a link
  std::string path_;
};

// The image file of the database with one more use, opened or created
// beside it; null when it cannot be opened. A second request for the same
// file answers the same object, logging "ZorvOpenOrCreateFIM(%s)=%04.4X
// (use=%d)". A link's target is opened read-only and must exist as a
// regular file; a link to a link is refused.
ImageFile* ZorvOpenOrCreateFIM(const std::string& databasePath);

// The object's OS file (its target's for a link), reopened when closed;
// null on failure. Valid until the next open through the handle pool.
OsFile* ImageFileOs(ImageFile* image);

void AddRefImageFile(ImageFile* image);
// Drops a use; the last one releases the target, closes the OS file and
// frees the object. Null does nothing.
void ReleaseImageFile(ImageFile* image);

// Closes the (target's) OS file: 1 when one was closed, 0 when it was
// closed already.
int CloseImageOs(ImageFile* image);

}  // namespace norvane
