/*
 * Keeps the text of files in memory, in a linked list of counted entries, and rereads a file once
 * an inotify event and a later write time show that it changed. getText decides whether to read,
 * sets up the folder's watch and then replaces the held text; getTextAnsi builds on it and caches
 * a converted copy until the text is replaced again. Pointers handed out belong to the entry, so a
 * later call that reloads, or the last release, ends their life.
 */
#include "Client/Program/Source/services/files/FolderWatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Client/Program/Source/services/files/TextFiles.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"

namespace norvane {
namespace {

FolderWatch* g_watches = nullptr;

// The folder part of a name: up to its last '/' or '\', or up to and
// including a drive's ':'; a root keeps its separator. Empty when the name
// has no separator.
std::string folderOf(const char* name) {
  const std::string path(name);
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t colon = path.find_last_of(':');
  // "/a/b.txt" gives "/a", "/b.txt" gives "/", "C:\b.txt" gives "C:\" and "C:b.txt" gives "C:".
  if (slash == std::string::npos)
    return colon == std::string::npos ? std::string() : path.substr(0, colon + 1);
  if (slash == 0 || (colon != std::string::npos && slash == colon + 1))
    return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

}  // namespace

FolderWatch* FindOrCreateFolderWatch(const char* fileName) {
  if (fileName == nullptr) return nullptr;
  for (FolderWatch* watch = g_watches; watch != nullptr; watch = watch->next_) {
    // Names compare exactly: two files may differ only in case.
    if (std::strcmp(watch->fileName_, fileName) == 0) {
      watch->addRef();
      return watch;
    }
  }
  char* name = strdup(fileName);
  if (name == nullptr) return nullptr;
  // The entry takes over the copied name and frees it in its destructor, so the copy is freed here
  // when no entry could be made. The count starts at 1, which is the caller's reference.
  auto* watch = new (std::nothrow) FolderWatch(name);
  if (watch == nullptr) {
    std::free(name);
    return nullptr;
  }
  watch->next_ = g_watches;
  g_watches = watch;
  return watch;
}

FolderWatch::~FolderWatch() {
  std::free(fileName_);
  std::free(ansiText_);
  SysFreeString(text_);
  if (notification_ >= 0) ::close(notification_);
}

void FolderWatch::release() {
  if (--references_ > 0) return;
  // Walking the links instead of the entries lets the head be unlinked like the others, with
  // g_watches itself as the first link.
  for (FolderWatch** link = &g_watches; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  delete this;
}

// True when the folder's notification fired (it is drained, so re-armed)
// and the file was written after the text was read.
bool FolderWatch::changedOnDisk() {
  if (notification_ < 0) return false;
  // The events are not examined: one from a neighbouring file costs a look at the write time and
  // no more. The loop ends because the descriptor is non-blocking, so read fails once the queue is
  // empty.
  alignas(inotify_event) char events[4096];
  bool fired = false;
  while (::read(notification_, events, sizeof events) > 0) fired = true;
  return fired && GetFileWriteTime(fileName_) > lastWrite_;
}

void FolderWatch::watchFolder() {
  if (notification_ >= 0) return;
  const std::string folder = folderOf(fileName_);
  // A bare file name leaves the entry unwatched, so the first text read is kept for the entry's
  // life.
  if (folder.empty()) return;
  const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor < 0) return;
  // Last-write changes only: writes, and files closed or moved in after
  // writing; not the subfolders.
  if (inotify_add_watch(descriptor, folder.c_str(),
                        IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB) < 0) {
    ::close(descriptor);
    return;
  }
  notification_ = descriptor;
}

HRESULT FolderWatch::getText(BSTR* text) {
  // The check comes before watchFolder, and the watch starts before the file is read, so a write
  // made during the read leaves an event for the next call.
  const bool reload = text_ == nullptr || changedOnDisk();
  watchFolder();
  HRESULT result = S_OK;
  if (reload) {
    // Taken before the read: if the file is written in between, the recorded time is the older one
    // and the next check still sees a later write.
    const std::uint64_t written = GetFileWriteTime(fileName_);
    char16_t* read = nullptr;
    std::size_t length = 0;
    result = ReadTextFileW(fileName_, &read, &length);
    if (SUCCEEDED(result)) {
      BSTR fresh = SysAllocStringLen(read, static_cast<UINT>(length));
      if (fresh == nullptr) {
        result = E_OUTOFMEMORY;
      } else {
        SysFreeString(text_);
        text_ = fresh;
        ansiStale_ = true;
        lastWrite_ = written;
      }
    }
    std::free(read);
    if (FAILED(result) && text_ != nullptr) result = S_OK;
  }
  if (text != nullptr) *text = text_;
  return result;
}

HRESULT FolderWatch::getTextAnsi(const char** text) {
  if (text != nullptr) *text = nullptr;
  BSTR wide = nullptr;
  const HRESULT result = getText(&wide);
  // When the copy cannot be allocated, the flag stays set, so the next call tries again and an
  // older ANSI text is returned meanwhile.
  if (ansiStale_ && wide != nullptr) {
    const std::string ansi = Utf16ToAnsiText(std::u16string_view(wide, SysStringLen(wide)));
    char* copy = static_cast<char*>(std::malloc(ansi.size() + 1));
    if (copy != nullptr) {
      std::memcpy(copy, ansi.c_str(), ansi.size() + 1);
      std::free(ansiText_);
      ansiText_ = copy;
      ansiStale_ = false;
    }
  }
  if (ansiText_ == nullptr) return FAILED(result) ? result : E_OUTOFMEMORY;
  if (text != nullptr) *text = ansiText_;
  return result;
}

}  // namespace norvane
