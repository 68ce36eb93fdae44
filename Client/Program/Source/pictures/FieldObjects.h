#pragma once
// The objects of a record's picture and object fields. A field's text holds
// references (names of stored pictures, or of an embedded object's storage)
// separated by the bytes 2 to 7; each record keeps, per field, the list of
// objects those references name (the stored list) and, while the field is
// edited, a working copy of it. Committing the edits makes the working list
// the stored one, dropping the objects marked removed.
//
// UI thread only; reference counts are plain integers.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/Program/Source/search/RECHDR.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class IRConv;
class RIMAGE;

namespace fieldobjects {

using selection::RECHDR;

inline constexpr std::uint8_t kReferenceSeparator = 3;
inline constexpr std::uint8_t kReferenceAttribute = 1;
// The record's field state from which a field's text is here.
inline constexpr std::uint32_t kFieldTextHere = 3;
// Kinds of entries: picture references and embedded-object references.
inline constexpr int kPictureReferences = 0;
inline constexpr int kObjectReferences = 1;

// True for the bytes that end a reference.
constexpr bool IsReferenceSeparator(std::uint8_t byte) { return byte >= 2 && byte <= 7; }

// The embedded object a field holds; it never loads until the container
// comes, so an object field shows its background.
class OleObj;

class FieldObject {
 public:
  static constexpr std::uint32_t kRemoved = 0x1;
  static constexpr std::uint32_t kStored = 0x2;
  static constexpr std::uint32_t kOleObject = 0x4;

  FieldObject(const FieldObject&) = delete;
  FieldObject& operator=(const FieldObject&) = delete;

  void retain() { ++references_; }
  // At 0 the object is deleted.
  void release();
  std::uint32_t flags() const { return flags_; }
  bool isRemoved() const { return (flags_ & kRemoved) != 0; }
  bool isOleObject() const { return (flags_ & kOleObject) != 0; }
  void setRemoved(bool removed) { flags_ = removed ? flags_ | kRemoved : flags_ & ~kRemoved; }
  void setStored(bool stored) { flags_ = stored ? flags_ | kStored : flags_ & ~kStored; }

  // The reference as cells of (character, attribute); with null cells only
  // its length.
  virtual std::size_t referenceText(std::uint8_t* cells, std::uint8_t attribute) const = 0;
  // The status word of the storing under way: 2 (done) when there is none.
  virtual std::uint32_t storeStatus() const { return 2; }
  // Starts storing the held object into the record's database without
  // waiting: 0, or the failure to start. The stored flag stays as it is.
  virtual Status beginStore(RECHDR* record) {
    (void)record;
    return kStatusOk;
  }
  // The request the storing waits on while it is under way, else null (no
  // reference for the caller).
  virtual IRConv* storeRequest() const { return nullptr; }
  virtual void setDetached(bool detached) { (void)detached; }
  virtual bool isLoaded() const { return false; }
  // The picture held, for the picture kind only.
  virtual RIMAGE* picture() const { return nullptr; }
  virtual OleObj* oleObject() const { return nullptr; }

 protected:
  explicit FieldObject(std::uint32_t flags) : flags_(flags) {}
  virtual ~FieldObject() = default;

 private:
  std::int32_t references_ = 1;
  std::uint32_t flags_;
};

class FieldPicture final : public FieldObject {
 public:
  // Takes over one reference on picture (may be null).
  static FieldPicture* make(RIMAGE* picture);
  std::size_t referenceText(std::uint8_t* cells, std::uint8_t attribute) const override;
  bool isLoaded() const override;
  // The picture's store (done once the engine keeps it).
  std::uint32_t storeStatus() const override;
  Status beginStore(RECHDR* record) override;
  IRConv* storeRequest() const override;
  RIMAGE* picture() const override { return picture_; }

 private:
  explicit FieldPicture(RIMAGE* picture) : FieldObject(0), picture_(picture) {}
  ~FieldPicture() override;
  RIMAGE* picture_;
};

class FieldOleObject final : public FieldObject {
 public:
  // The storage name as the engine gave it (8-bit); none for a new object.
  static FieldOleObject* make(const char* storageName);
  std::size_t referenceText(std::uint8_t* cells, std::uint8_t attribute) const override;
  OleObj* oleObject() const override { return held_; }
  void setDetached(bool detached) override { detached_ = detached; }
  bool isDetached() const { return detached_; }

 private:
  FieldOleObject() : FieldObject(kOleObject) {}
  std::vector<std::uint8_t> storageName_;
  OleObj* held_ = nullptr;
  bool detached_ = false;
};

// A list holds one reference on each of its objects; null slots are
// allowed (an object that could not be made).
struct FieldObjectList {
  std::vector<FieldObject*> items;
  std::int32_t count() const { return static_cast<std::int32_t>(items.size()); }
};

// The marker of a list read (or edited) empty; never dereferenced.
FieldObjectList* EmptyObjectList();
inline bool IsObjectList(const FieldObjectList* list) {
  return list != nullptr && list != EmptyObjectList();
}
// Releases every object, last first, and frees the list; nothing for null
// or the empty marker.
void DestroyObjectList(FieldObjectList* list);

struct FieldObjectEntry {
  std::int16_t field = -1;
  int kind = kPictureReferences;
  // Null: not read yet; else a list or the empty marker.
  FieldObjectList* stored = nullptr;
  // Null: not being edited; else a list or the empty marker.
  FieldObjectList* working = nullptr;
  FieldObjectList* current() const { return working != nullptr ? working : stored; }
};

// The record's table, as RECHDR holds it.
struct FieldObjectTable {
  std::vector<FieldObjectEntry> entries;
};

// Makes the object a reference names (the kind's object, its stored flag
// set); null when it cannot be made.
using FieldObjectMaker = FieldObject* (*)(RECHDR* record, int kind, const char* name);

// Walks text[0..length] (length itself ends a reference; the separators are
// overwritten with zeros). With a null out the references are counted;
// else each is made into an object in the next slot (a failed one leaves
// its slot null) and the objects made are counted.
std::int32_t ParseFieldReferences(char* text, std::size_t length, int kind, RECHDR* record,
                                  FieldObjectMaker maker, FieldObject** out);

// The field's entry, its stored list read from the field text when not yet
// read; null without record, for field -1, while the text is not here or
// when an object could not be made (a later call tries again).
FieldObjectEntry* GetFieldObjectEntry(int kind, RECHDR* record, int field);
// The entry made if missing, without reading anything; null for a null
// record or field -1.
FieldObjectEntry* AddFieldObjectEntry(RECHDR* record, int field, int kind);
FieldObjectEntry* FindFieldObjectEntry(RECHDR* record, int field);
// The current list of an existing entry; never reads or makes one.
FieldObjectList* FindFieldObjectList(RECHDR* record, int field);
std::int32_t CountFieldObjects(RECHDR* record, int field);
// Object n of a list: past the count the last, negative none.
FieldObject* ObjectAt(FieldObjectList* list, std::int32_t n);
RIMAGE* GetFieldImage(RECHDR* record, int field, std::int32_t n);
std::int32_t FindFieldImageIndex(RECHDR* record, int field, const RIMAGE* picture);
bool IsFieldObjectRemoved(RECHDR* record, int field, std::int32_t n);
void MarkFieldObjectRemoved(RECHDR* record, int field, std::int32_t n, bool removed);
void MarkListObjectRemoved(FieldObjectList* list, std::int32_t n, bool removed);
// Takes object n out of a working list and releases it; false for a
// position outside the list.
bool RemoveListObject(FieldObjectList* list, std::int32_t n);
bool FieldHasObjectChanges(RECHDR* record, int field);
// An embedded object, not removed, that is oleObject (any one for null).
bool ObjectListHasOleObject(FieldObjectList* list, const OleObj* oleObject);
bool IsFieldObjectLoaded(RECHDR* record, int field, std::int32_t n);

// The working list, made on first use as a copy of the stored one; null
// only when memory runs out.
FieldObjectList* GetFieldObjectsForEdit(RECHDR* record, int field);
// Takes over the caller's picture reference; false when the object cannot
// be made (the picture untouched).
bool AppendFieldPicture(FieldObjectList* list, RIMAGE* picture);
// True when from equals to, or after the move; false for a position
// outside the list or when there is nothing to move in.
bool MoveFieldObject(RECHDR* record, int field, std::int32_t from, std::int32_t to);
// The object field's last object, taken out of the working list (the
// caller gets its reference) and replaced by replacement when given; null
// when the field holds none, which still marks the field edited.
FieldObject* TakeFieldOleObject(RECHDR* record, int field, FieldObject* replacement);
// Puts object (its reference taken over) into an object field that holds
// none; false, and the object released, when the field holds one.
bool PutFieldOleObject(RECHDR* record, int field, FieldObject* object);
// Drops the working list and clears the removal marks; true when there
// was a working list or a marked stored object.
bool DiscardFieldObjectEdits(RECHDR* record, int field);
// Commits (or discards) one field's edits: 255 when its entry is missing.
Status EndFieldObjectEdit(RECHDR* record, int field, int kind, bool discard);
// One field's references as cells of attribute 1, one separator between
// two; with null cells only the count. Objects marked removed are left
// out: the text written is what the record keeps once the edits commit.
std::size_t WriteFieldObjectReferences(RECHDR* record, int field, std::uint8_t* cells);
bool RecordHasUnsavedFieldObjects(RECHDR* record);
// Every working list dropped, its embedded objects detached.
void ReleaseRecordOleObjects(RECHDR* record);
void FreeFieldObjectTable(RECHDR* record);

// The objects being stored for one record, in field order.
struct StoreSet {
  std::vector<FieldObject*> objects;
};
// The first word whose state is pending (1) or failed (3), else 2.
std::uint32_t StoreSetStatus(const StoreSet& set);
void ReleaseStoreSet(StoreSet* set);

// Replaces the way references become objects (tests); null restores the
// default, which opens stored pictures through the record's database.
void SetFieldObjectMaker(FieldObjectMaker maker);

}  // namespace fieldobjects
}  // namespace norvane
