#pragma once
// The workspace reader: the directory read at opening, and the items read
// on request. Every count the file gives is held to the bytes it has: the
// directory's pairs to its own length, an item's data to its stored
// length; a damaged or hostile file reads as status 18 or as missing items.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Client/Program/Source/services/files/WorkspaceItems.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class LLFCB;

namespace workspace {

// How the client proves a workspace's password: the remembered passwords
// are handed every type-24 item in directory order, then asked (and,
// failing them, the user) whether the password whose SHA-1 ends with the
// check's 8 bytes is known. Without a prover no password is proved.
struct WorkspacePasswordHooks {
  std::function<void(const std::uint8_t* data, std::uint32_t length)> remembered;
  std::function<bool(const std::uint8_t check[kPasswordCheckBytes], bool readOnly)> prove;
};
void SetWorkspacePasswordHooks(WorkspacePasswordHooks hooks);

// The whole stored object of a slot of a workspace file; false when the
// slot or its object cannot be read.
bool ReadSlotObject(LLFCB* file, std::uint32_t slot, std::vector<std::uint8_t>* bytes);

class Thawer final : public WorkspaceItemReader {
 public:
  struct Entry {
    std::uint32_t type = 0;
    std::int32_t id = 0;
    bool unread = true;
    void* object = nullptr;
    ObjectRelease release = nullptr;
  };

  Thawer() = default;
  Thawer(const Thawer&) = delete;
  Thawer& operator=(const Thawer&) = delete;
  ~Thawer();

  // read, then the work file kept, the handle tracker quiet and the
  // thawing flag set.
  Status open(const char* name, LLFCB* workFile);
  // 0; 18 not a workspace (wrong magic, a version above 2, a directory
  // shorter than its count); 35 a password not proved; 255 out of
  // memory; the local files' status when the file cannot be opened.
  Status read(const char* name);
  // Releases every built object, the file and the flags.
  void close();

  Entry* findItem(std::int32_t itemId);
  // No buffer: the stored length. With one: min(length, size) bytes read
  // and the rest up to size zero-filled; that count. 0 when unreachable.
  std::uint32_t readItem(std::int32_t itemId, void* buffer, std::uint32_t size);
  // The stored length, or -1 when the item cannot be reached.
  std::int64_t readItemLength(std::int32_t itemId);
  // min(length, size) bytes without filling; true on success.
  bool readItemData(std::int32_t itemId, void* buffer, std::uint32_t size);
  // The item's whole data; false when it cannot be reached.
  bool readWholeItem(std::int32_t itemId, std::vector<std::uint8_t>* data);

  void* objectFor(std::uint32_t type, ObjectRelease release, std::int32_t itemId,
                  ObjectFactory factory) override;
  void setItemObject(Entry* entry, ObjectRelease release, void* object);
  // objectFor every entry of the type: in directory order when direction
  // >= 0, else in reverse.
  void forEachOfType(std::uint32_t type, ObjectRelease release, ObjectFactory factory,
                     int direction);
  // Every unread entry whose type a StaticHandler takes goes to that
  // handler; id 0, unknown ids and empty items are skipped.
  void deliverToHandlers();

  std::uint32_t version() const { return version_; }
  const std::vector<Entry>& items() const { return table_; }
  LLFCB* workFile() override { return workFile_; }
  LLFCB* itemFile() override { return file_; }

 private:
  void release();

  std::uint32_t version_ = 0;
  LLFCB* file_ = nullptr;
  std::vector<Entry> table_;
  LLFCB* workFile_ = nullptr;
  bool opened_ = false;
};

}  // namespace workspace
}  // namespace norvane
