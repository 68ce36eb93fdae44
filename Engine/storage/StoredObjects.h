#pragma once
// Pictures and the storage of embedded objects live once per database,
// however many records name them. In a database of the new form (header
// flag kHeaderFlagNewForm) each object is a large object found through the
// stored-object index: a B-tree whose root is in record slot 7, with keys
// {kind, 20-byte identifier} compared bytewise and 14-byte entries:
//
//     0  1  0; any other value makes the object unreadable (17)
//     1  1  offset byte of the object's top address
//     2  4  sector of the top address
//     6  4  0
//    10  4  reference count (signed, never stored below 0)
//
// Identifiers: the SHA-1 digest of an image; a 160-bit big-endian counter
// for lockbytes stores. An object's name is its kind character followed by
// the 32 Base32 characters of the identifier (33 characters, kept in 34
// bytes with a terminator); any text reads back as some key.
//
// Older databases keep their objects in the image file ("fim"), addressed
// by hexadecimal legacy addresses (LegacyImage.h, LockBytesStore.h); those
// are read, converted and copied, never written.
//
// REQUIRES: the engine's window thread; the open-object lists of a
// DataFile are unguarded.

#include <cstdint>
#include <optional>

#include "Engine/storage/shared/BlockFileTreeItems.h"
#include "Engine/storage/shared/IndexCursor.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;

inline constexpr uint8_t kObjectKindImage = 'H';
inline constexpr uint8_t kObjectKindLockBytes = 'L';
inline constexpr uint32_t kObjectIdentifierBytes = 20;
inline constexpr uint32_t kObjectKeyBytes = 1 + kObjectIdentifierBytes;
inline constexpr uint32_t kObjectNameChars = 33;
inline constexpr uint32_t kObjectNameBytes = kObjectNameChars + 1;
inline constexpr uint32_t kStoredObjectLogMask = 0x100;

namespace object_entry {
inline constexpr uint32_t kMark = 0;
inline constexpr uint32_t kOffsetByte = 1;
inline constexpr uint32_t kSector = 2;
inline constexpr uint32_t kZero = 6;
inline constexpr uint32_t kCount = 10;
inline constexpr uint32_t kBytes = 14;
}  // namespace object_entry

// The base of stored images and lockbytes stores: counted, holding one use
// of its DataFile. A holder that sets deleteOnDestroy_ makes the last
// release free the content and, when the object holds its key, log
// "Deleting %s" and remove the key.
class StoredObject {
 public:
  explicit StoredObject(DataFile* file);
  virtual ~StoredObject();
  StoredObject(const StoredObject&) = delete;
  StoredObject& operator=(const StoredObject&) = delete;

  void addRef() { ++useCount_; }
  // Drops a use; the last one destroys the object. Null-safe.
  static void release(StoredObject* object);

  // Finds the name's key in the index and opens the content: 0; 17 no
  // index, no key or a damaged entry; the slot's and content's failures.
  Status open(const char* name);

  bool deleteOnDestroy_ = false;
  DataFile* file_ = nullptr;
  uint32_t useCount_ = 1;
  bool exists_ = false;  // the object holds its key in the index
  MemHandle data_;
  uint8_t key_[kObjectKeyBytes] = {};
};

// The key a name stands for: kind = first character, identifier = the
// Base32 of the rest. Nothing is validated.
void ObjectKeyFromName(const char* name, uint8_t key[kObjectKeyBytes]);
// The 33-character name of a key, terminated.
void ObjectNameFromKey(const uint8_t key[kObjectKeyBytes], char name[kObjectNameBytes]);
// The object's name: true, or false with an empty text when it holds no key.
bool StoredObjectName(const StoredObject* object, char name[kObjectNameBytes]);

// The value of a legacy address: hexadecimal digits up to a "." or the
// end; any other character, or the empty text, gives 0.
uint64_t ParseLegacyAddress(const char* text);

// Gives the object the key {kind, identifier} with an entry pointing at
// its content (count 0). A present key is overwritten with replace, else
// 36 and the object does not take it.
Status InsertStoredObjectKey(StoredObject* object, uint8_t kind, const uint8_t* identifier,
                             bool replace);
// Removes the key's entry when present.
Status RemoveStoredObjectKey(StoredObject* object, const uint8_t key[kObjectKeyBytes]);
// Some key of the index has that kind.
bool HasStoredObjectKind(DataFile* file, uint8_t kind);

// The open object of the file that holds the name's key (images for "H",
// lockbytes stores for "L"), or null.
StoredObject* FindOpenStoredObject(DataFile* file, const char* name);
// A new object opened by name: an image for "H", a lockbytes store for
// "L"; null for other kinds and failures.
StoredObject* OpenStoredObjectByName(DataFile* file, const char* name);

// The open-object lists of a DataFile (newest first, linked through next_).
template <typename Object>
void LinkOpenObject(Object** head, Object* object) {
  object->next_ = *head;
  *head = object;
}
template <typename Object>
void UnlinkOpenObject(Object** head, Object* object) {
  for (Object** at = head; *at != nullptr; at = &(*at)->next_) {
    if (*at == object) {
      *at = object->next_;
      return;
    }
  }
}
bool HoldsKeyOfName(const StoredObject* object, const char* name);
// The object of the list that holds the name's key, or null.
template <typename Object>
Object* FindInOpenList(Object* head, const char* name) {
  for (Object* object = head; object != nullptr; object = object->next_) {
    if (HoldsKeyOfName(object, name)) return object;
  }
  return nullptr;
}

// The index cursor of one operation, borrowed from the file.
class StoredObjectIndex {
 public:
  // Reads slot 7's root: 0, or the slot's read status.
  Status open(DataFile* file);
  bool empty() const { return cursor_->root_.offsetByte == kOffsetNoItem; }
  // 0 found (data, when not null, points at the 14 entry bytes until the
  // next tree or item operation), 17 absent (the cursor at the insertion
  // point).
  Status seek(const uint8_t key[kObjectKeyBytes], const uint8_t** data);
  // Overwrites the data of the entry the last seek found.
  Status writeData(const uint8_t* data, const uint8_t entry[object_entry::kBytes]);
  // Inserts at the insertion point of the last seek, then stores the root.
  Status insert(const uint8_t key[kObjectKeyBytes], const uint8_t entry[object_entry::kBytes]);
  // Deletes the entry the last seek found, then stores the root.
  Status removeCurrent();
  IndexCursor& cursor() { return *cursor_; }

 private:
  Status storeRoot();

  DataFile* file_ = nullptr;
  std::optional<BlockFileTreeItems> store_;
  std::optional<IndexCursor> cursor_;
};

}  // namespace norvane
