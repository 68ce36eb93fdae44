/*
 * Keeps the open image files in one list, so that opening the same file again shares its ImageFile
 * and raises the use count. An image may be a link: it then holds no OS handle of its own but a
 * counted reference to a target image, and handle requests go to that target. The OS handle can be
 * closed while the ImageFile lives on, and ImageFileOs opens it again when needed. Each successful
 * open or added reference needs one ReleaseImageFile.
 */
#include "Engine/storage/shared/ImageFile.h"

#include <sys/stat.h>

#include <cstdint>
#include <new>

#include "Engine/storage/shared/DatabaseFileNames.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileIdentity.h"
#include "Engine/storage/shared/HandlePool.h"
#include "Engine/storage/shared/ImageLinkFile.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"

namespace norvane {

namespace {

ImageFile* listHead = nullptr;

// Walks the pointers that lead to each image, so the head of the list needs no special case; an
// image not in the list changes nothing.
void unlinkImage(ImageFile* image) {
  for (ImageFile** link = &listHead; *link != nullptr; link = &(*link)->next_) {
    if (*link == image) {
      *link = image->next_;
      return;
    }
  }
}

ImageFile* findImage(const std::string& path) {
  FileIdentity wanted = IdentifyPath(path);
  for (ImageFile* image = listHead; image != nullptr; image = image->next_) {
    // Compares file identities, not path text. osFile_ may be null here, for a link or after
    // CloseImageOs, and the path is passed along with it.
    if (SameFile(IdentifyFile(image->osFile_, image->path_), wanted)) return image;
  }
  return nullptr;
}

// Opens with open, and once more after freeing a handle.
OsFile* openWithRetry(OsFile* (*open)(const char*), const char* path) {
  OsFile* file = open(path);
  // The second try is made just when FreeOneHandle reports 1, so there are at most two opens.
  if (file == nullptr && FreeOneHandle() == 1) file = open(path);
  return file;
}

OsFile* openOrCreateReadWrite(const char* path) { return OpenOsFileReadWrite(path, false); }

// A link names an existing regular file, opened read-only: a link is never
// a way to write to, create, or block on (a FIFO) whatever it names.
bool openLinkTarget(ImageFile* image) {
  struct stat st;
  if (OsStat(image->path_.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    EngineLogPrintf(1, 0, "ZorvOpenOrCreateFIM(%s): not a regular file", image->path_.c_str());
    return false;
  }
  image->osFile_ = openWithRetry(OpenOsFileReadOnly, image->path_.c_str());
  // Makes reopen choose read-only later as well.
  image->flags_ |= kImageFileReadOnly;
  return image->osFile_ != nullptr;
}

bool openOwnFile(ImageFile* image) {
  const char* path = image->path_.c_str();
  image->osFile_ = openWithRetry(openOrCreateReadWrite, path);
  if (image->osFile_ != nullptr) return true;
  // A file that cannot be opened for writing is still served, read-only, and the flag records this
  // for later reopening.
  image->osFile_ = OpenOsFileReadOnly(path);
  if (image->osFile_ == nullptr) return false;
  image->flags_ |= kImageFileReadOnly;
  return true;
}

// Neither unlinks the image nor releases its target, so it suits images not yet in the list or
// already taken out by ReleaseImageFile.
void freeImage(ImageFile* image) {
  if (image->osFile_ != nullptr) (void)OsFile::close(image->osFile_);
  delete image;
}

ImageFile* openImage(const std::string& givenPath, bool followingLink);

// Turns an opened image that is a link into one whose target is the named
// file. False when the target cannot be had, or when this open is itself
// following a link.
bool followLinkIfAny(ImageFile* image, bool followingLink) {
  std::string target;
  if (!ReadImageLink(image->osFile_, image->path_, &target)) return true;
  (void)OsFile::close(image->osFile_);
  // Cleared so that freeImage does not close the handle a second time when the open fails below.
  image->osFile_ = nullptr;
  // Links go one step deep. A link naming itself also ends here: the outer image is not yet in the
  // list, so it is opened again as a target and found to be a link.
  if (followingLink) return false;
  image->target_ = openImage(target, true);
  image->flags_ |= kImageFileReadOnly;
  return image->target_ != nullptr;
}

ImageFile* shareExisting(ImageFile* existing, const std::string& path, bool followingLink) {
  // Applies the same one-step rule when the target is already open as a link.
  if (followingLink && existing->target_ != nullptr) return nullptr;
  ++existing->useCount_;
  EngineLogPrintf(1, 0, "ZorvOpenOrCreateFIM(%s)=%04X (use=%d)", path.c_str(),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(existing)),
                  existing->useCount_);
  return existing;
}

ImageFile* openImage(const std::string& givenPath, bool followingLink) {
  ImageFile* image = new (std::nothrow) ImageFile;
  if (image == nullptr) return nullptr;
  try {
    image->path_ = givenPath;
  } catch (const std::bad_alloc&) {
    delete image;
    return nullptr;
  }
  if (SetExtension(image->path_, kExtensionImageFile, false) == 0) {
    delete image;
    return nullptr;
  }
  // Searched before anything is opened, which keeps one ImageFile per file.
  if (ImageFile* existing = findImage(image->path_)) {
    // The path is moved out because the log line still needs it after the delete.
    std::string path = std::move(image->path_);
    delete image;
    return shareExisting(existing, path, followingLink);
  }
  bool opened = followingLink ? openLinkTarget(image) : openOwnFile(image);
  if (!opened) {
    freeImage(image);
    return nullptr;
  }
  image->useCount_ = 1;
  if (!followLinkIfAny(image, followingLink)) {
    freeImage(image);
    return nullptr;
  }
  // Listed only once everything has succeeded, so the failure paths above have nothing to unlink.
  image->next_ = listHead;
  listHead = image;
  return image;
}

OsFile* reopen(ImageFile* image) {
  const char* path = image->path_.c_str();
  if (image->flags_ & kImageFileReadOnly) return OpenOsFileReadOnly(path);
  return OpenOsFileExisting(path);
}

}  // namespace

ImageFile* ZorvOpenOrCreateFIM(const std::string& databasePath) {
  return openImage(databasePath, false);
}

OsFile* ImageFileOs(ImageFile* image) {
  if (image == nullptr) return nullptr;
  // One step is enough, since a target never has a target itself.
  if (image->target_ != nullptr) image = image->target_;
  if (image->osFile_ != nullptr) return image->osFile_;
  image->osFile_ = reopen(image);
  if (image->osFile_ != nullptr) return image->osFile_;
  (void)FreeOneHandle();
  // Tried again whatever FreeOneHandle returned, unlike openWithRetry.
  image->osFile_ = reopen(image);
  // An image that was writable may come back read-only here, and the flag then stays set for later
  // reopenings.
  if (image->osFile_ == nullptr && (image->flags_ & kImageFileReadOnly) == 0) {
    image->osFile_ = OpenOsFileReadOnly(image->path_.c_str());
    if (image->osFile_ != nullptr) image->flags_ |= kImageFileReadOnly;
  }
  return image->osFile_;
}

void AddRefImageFile(ImageFile* image) {
  if (image != nullptr) ++image->useCount_;
}

// At zero the image gives back its one reference to the target; the null target of a plain image
// ends the recursion. Unlinking comes before freeing so that findImage cannot reach a deleted
// image.
void ReleaseImageFile(ImageFile* image) {
  if (image == nullptr || --image->useCount_ > 0) return;
  ReleaseImageFile(image->target_);
  unlinkImage(image);
  freeImage(image);
}

// Returns 1 when a handle was closed and 0 when there was none. The image keeps its place and use
// count. For a link it is the target's handle that closes, which other users of that target share.
int CloseImageOs(ImageFile* image) {
  if (image == nullptr) return 0;
  if (image->target_ != nullptr) image = image->target_;
  if (image->osFile_ == nullptr) return 0;
  (void)OsFile::close(image->osFile_);
  image->osFile_ = nullptr;
  return 1;
}

}  // namespace norvane
