#pragma once
// Text files held in memory and read again when they change on disk: one
// entry per file name (names compared exactly), reference counted, in a
// process-wide list. An entry watches its file's folder with inotify and
// reloads only when something was written there and the file's last-write
// time is later than that of the text it holds.
//
// REQUIRES: the UI thread (the list and its entries are unlocked).

#include <cstdint>

#include "Platform/com/Bstr.h"

namespace norvane {

class FolderWatch {
 public:
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The file's text (owned by the entry): read on first use and again after
  // a change; when reading fails while an older text exists, that stays and
  // the result is 0. Otherwise the reader's HRESULT.
  [[nodiscard]] HRESULT getText(BSTR* text);
  // getText as 8-bit ANSI text (owned by the entry); E_OUTOFMEMORY when it
  // cannot be made.
  [[nodiscard]] HRESULT getTextAnsi(const char** text);
  void addRef() { ++references_; }
  // At zero the entry leaves the list and is freed.
  void release();

 private:
  friend FolderWatch* FindOrCreateFolderWatch(const char* fileName);
  explicit FolderWatch(char* fileName) : fileName_(fileName) {}
  ~FolderWatch();

  bool changedOnDisk();
  void watchFolder();

  std::uint32_t references_ = 1;
  char* fileName_;
  char* ansiText_ = nullptr;
  BSTR text_ = nullptr;
  FolderWatch* next_ = nullptr;
  int notification_ = -1;  // inotify descriptor on the folder, -1 while none
  std::uint64_t lastWrite_ = 0;
  bool ansiStale_ = true;
};

// The entry for the file with its count raised, or a new one at the head
// of the list; null when out of memory.
FolderWatch* FindOrCreateFolderWatch(const char* fileName);

}  // namespace norvane
