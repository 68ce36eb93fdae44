/*
 * Turns the reference text of a record field into reference-counted objects, and turns edited
 * objects back into reference text. GetFieldObjectEntry reads the text once, parses it in two
 * passes and caches the result as the field's stored list; most queries go through it. Editing
 * works on a second list that shares the same objects, each list holding its own references, until
 * EndFieldObjectEdit puts it in place of the stored one or drops it. Removal marks sit on the
 * objects themselves, so they show through both lists. Null means a list not read or not edited,
 * while a separate marker means known to be empty.
 */
#include "Client/Program/Source/pictures/FieldObjects.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/RImageDest.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"

namespace norvane::fieldobjects {
namespace {

// The conversation of the record's database, through which its pictures
// are fetched and stored.
IRConv* DataFileOf(const RECHDR* record) {
  return record != nullptr && record->database != nullptr
             ? static_cast<IRConv*>(record->database->conversation)
             : nullptr;
}

// The default maker. An object reference only keeps its name, while a picture reference is opened
// through the record's conversation. A null result makes GetFieldObjectEntry give up the whole
// list.
FieldObject* MakeStoredObject(RECHDR* record, int kind, const char* name) {
  if (kind == kObjectReferences) return FieldOleObject::make(name);
  RIMAGE* picture = OpenStoredImage(DataFileOf(record), name);
  if (picture == nullptr) return nullptr;
  FieldPicture* object = FieldPicture::make(picture);
  if (object == nullptr) {
    // FieldPicture::make takes over the picture's reference only when it succeeds, so on failure
    // it is still held here and has to be given back.
    picture->release();
    return nullptr;
  }
  object->setStored(true);
  return object;
}

// Shared by all records. It is consulted only while a field's text is parsed, so a change does not
// touch lists already read.
FieldObjectMaker gMaker = MakeStoredObject;

// A new list holding the given objects, each with one more reference.
FieldObjectList* CopyObjectList(const FieldObjectList* source) {
  auto* list = new (std::nothrow) FieldObjectList;
  // A null or marker source still gives a real, empty list, so a null result means only that
  // memory ran out.
  if (list == nullptr || !IsObjectList(source)) return list;
  list->items = source->items;
  for (FieldObject* object : list->items) {
    if (object != nullptr) object->retain();
  }
  return list;
}

void ClearRemovalMarks(FieldObjectList* list) {
  if (!IsObjectList(list)) return;
  for (FieldObject* object : list->items) {
    if (object != nullptr) object->setRemoved(false);
  }
}

// Compares pointers in order, so stored A, B against working B, A counts as different. Null, the
// marker and a list without items all count as 0 and are equal to one another. Removal marks play
// no part.
bool SameObjects(const FieldObjectList* a, const FieldObjectList* b) {
  const std::int32_t countA = IsObjectList(a) ? a->count() : 0;
  const std::int32_t countB = IsObjectList(b) ? b->count() : 0;
  if (countA != countB) return false;
  return countA == 0 || a->items == b->items;
}

// The entry's working list, made as a copy of the stored one; an empty
// stored list gives the empty marker when keepEmpty, else a new list.
FieldObjectList* MakeWorkingList(FieldObjectEntry* entry, bool keepEmpty) {
  if (entry->working == nullptr) {
    // With keepEmpty no list is allocated for a field that has nothing to move or take. The marker
    // is still not null, so the field counts as being edited from here on.
    if (keepEmpty && !(IsObjectList(entry->stored) && entry->stored->count() > 0)) {
      entry->working = EmptyObjectList();
    } else {
      entry->working = CopyObjectList(entry->stored);
    }
  }
  return entry->working;
}

// The working list as a list: a field edited empty gets a new empty one.
FieldObjectList* MakeEditableList(FieldObjectEntry* entry) {
  // The marker has no items vector to append to, so it must be swapped for a real list before a
  // caller can add objects.
  if (entry->working == EmptyObjectList()) {
    entry->working = new (std::nothrow) FieldObjectList;
    return entry->working;
  }
  return MakeWorkingList(entry, false);
}

}  // namespace

void FieldObject::release() {
  // The count starts at 1 for whoever made the object. The virtual destructor lets the derived
  // part free what it holds, such as the picture's reference.
  if (--references_ == 0) delete this;
}

FieldPicture* FieldPicture::make(RIMAGE* picture) {
  return new (std::nothrow) FieldPicture(picture);
}

FieldPicture::~FieldPicture() { RIMAGE::releaseIfAny(picture_); }

std::size_t FieldPicture::referenceText(std::uint8_t* cells, std::uint8_t attribute) const {
  return picture_ != nullptr ? picture_->writeImageName(cells, attribute) : 0;
}

// Without a picture there is nothing to store, so the answer is 2, the done state, and
// StoreSetStatus passes over the object.
std::uint32_t FieldPicture::storeStatus() const {
  return picture_ != nullptr ? picture_->storeStatus() : 2;
}

Status FieldPicture::beginStore(RECHDR* record) {
  return picture_ != nullptr ? picture_->store(DataFileOf(record), false) : kStatusOk;
}

IRConv* FieldPicture::storeRequest() const {
  // The request is handed out only while the store is pending; before and after that there is
  // nothing to wait on.
  if (picture_ == nullptr || StatusState(picture_->storeStatus()) != kStatePending) return nullptr;
  return picture_->dest();
}

bool FieldPicture::isLoaded() const { return picture_ != nullptr && picture_->loadState() == 3; }

FieldOleObject* FieldOleObject::make(const char* storageName) {
  auto* object = new (std::nothrow) FieldOleObject;
  // Without a name the object is returned with the stored flag clear and an empty reference text,
  // which is how a new object differs from one read from a field.
  if (object == nullptr || storageName == nullptr) return object;
  // The terminating zero is left out, so the vector's size is exactly the number of characters
  // referenceText reports.
  object->storageName_.assign(storageName, storageName + std::strlen(storageName));
  object->setStored(true);
  return object;
}

// Each character takes two bytes: the name AB with attribute 1 is written as A, 1, B, 1 and the
// result is 2. The caller's buffer must therefore hold twice the returned count.
std::size_t FieldOleObject::referenceText(std::uint8_t* cells, std::uint8_t attribute) const {
  if (cells != nullptr) {
    for (std::size_t i = 0; i < storageName_.size(); ++i) {
      cells[2 * i] = storageName_[i];
      cells[2 * i + 1] = attribute;
    }
  }
  return storageName_.size();
}

FieldObjectList* EmptyObjectList() {
  // An address with all bits set differs from null and is only ever compared, which lets a single
  // pointer tell an empty list from one not read yet.
  return reinterpret_cast<FieldObjectList*>(~std::uintptr_t{0});
}

void DestroyObjectList(FieldObjectList* list) {
  if (!IsObjectList(list)) return;
  for (auto at = list->items.rbegin(); at != list->items.rend(); ++at) {
    if (*at != nullptr) (*at)->release();
  }
  delete list;
}

std::int32_t ParseFieldReferences(char* text, std::size_t length, int kind, RECHDR* record,
                                  FieldObjectMaker maker, FieldObject** out) {
  std::int32_t count = 0;
  std::size_t slot = 0;
  std::size_t start = 0;
  // The loop runs one step past the last byte so that the end of the text closes the final
  // reference. The length test comes first, so text[length] is not read. For a, 3, 3, b with
  // length 4, the names are a in slot 0 and b in slot 1; the empty stretch between the separators
  // takes no slot.
  for (std::size_t at = 0; at <= length; ++at) {
    const bool ends = at == length || IsReferenceSeparator(static_cast<std::uint8_t>(text[at]));
    if (!ends) continue;
    if (at > start) {
      if (out == nullptr) {
        ++count;
      } else {
        // This overwrites separators, so the counting pass over the same buffer has to come before
        // the making pass.
        if (at < length) text[at] = '\0';
        std::string name(text + start, at - start);
        FieldObject* object = maker(record, kind, name.c_str());
        out[slot] = object;
        if (object != nullptr) ++count;
      }
      // The slot advances even when the maker failed, so later objects keep their positions and
      // the count falls short of the slots used.
      ++slot;
    }
    start = at + 1;
  }
  return count;
}

// The result points into the entries vector and stays good only until another entry is added,
// because growing the vector may move its contents.
FieldObjectEntry* FindFieldObjectEntry(RECHDR* record, int field) {
  if (record == nullptr || field == -1 || record->fieldObjects == nullptr) return nullptr;
  for (FieldObjectEntry& entry : record->fieldObjects->entries) {
    if (entry.field == field) return &entry;
  }
  return nullptr;
}

FieldObjectEntry* AddFieldObjectEntry(RECHDR* record, int field, int kind) {
  if (record == nullptr || field == -1) return nullptr;
  // An existing entry is returned as it is, and the kind passed in is then ignored.
  if (FieldObjectEntry* found = FindFieldObjectEntry(record, field)) return found;
  if (record->fieldObjects == nullptr) {
    record->fieldObjects = new (std::nothrow) FieldObjectTable;
    if (record->fieldObjects == nullptr) return nullptr;
  }
  FieldObjectEntry entry;
  entry.field = static_cast<std::int16_t>(field);
  entry.kind = kind;
  record->fieldObjects->entries.push_back(entry);
  return &record->fieldObjects->entries.back();
}

FieldObjectEntry* GetFieldObjectEntry(int kind, RECHDR* record, int field) {
  if (record == nullptr || field == -1) return nullptr;
  FieldObjectEntry* entry = FindFieldObjectEntry(record, field);
  // The empty marker passes this test too, so a field known to be empty is not read again.
  if (entry != nullptr && entry->stored != nullptr) return entry;
  RRecord* copy = record->record();
  const auto number = static_cast<std::uint16_t>(field);
  // A field whose text has not come yet reads as empty: it is not taken
  // for a field without objects, which would be kept for good.
  if (copy == nullptr || copy->fieldState(number) != kFieldTextHere) return nullptr;
  // The call with a null buffer only measures the text; the buffer is then sized from the result
  // and filled by a second call.
  const std::int32_t length = RRecord::readFieldBytes(copy, number, nullptr, 0);
  if (length < 0) return nullptr;
  entry = AddFieldObjectEntry(record, field, kind);
  if (entry == nullptr) return nullptr;
  // The kind given when the entry was first made wins. Callers that ask with the picture kind
  // therefore still get embedded objects from an entry made for object references.
  kind = entry->kind;
  if (length <= 1 || length == 0x7FFFFFFF) {
    entry->stored = EmptyObjectList();
    return entry;
  }
  std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
  const std::int32_t read = RRecord::readFieldBytes(
      copy, number, reinterpret_cast<std::uint8_t*>(text.data()), static_cast<std::size_t>(length));
  if (read <= 1) {
    // A failed read leaves stored null, so the next call tries again, while a text of at most one
    // byte is settled as empty.
    entry->stored = read < 0 ? nullptr : EmptyObjectList();
    return read < 0 ? nullptr : entry;
  }
  const auto size = static_cast<std::size_t>(read);
  const std::int32_t counted =
      ParseFieldReferences(text.data(), size, kind, record, gMaker, nullptr);
  auto* list = new (std::nothrow) FieldObjectList;
  if (list == nullptr) return nullptr;
  // The making pass writes straight into these slots, so the list must already have the counted
  // size. The slots start as null so that the list can be destroyed safely even when some objects
  // were not made.
  list->items.assign(static_cast<std::size_t>(counted), nullptr);
  const std::int32_t made =
      ParseFieldReferences(text.data(), size, kind, record, gMaker, list->items.data());
  // One failure drops the whole list: with 3 names and 2 objects made, both objects are released
  // and stored stays null. A later commit can thus not write back a field with a reference
  // missing.
  if (made < counted) {
    DestroyObjectList(list);
    return nullptr;
  }
  // Making the objects may have added entries: find this one again.
  entry = FindFieldObjectEntry(record, field);
  if (entry == nullptr) {
    DestroyObjectList(list);
    return nullptr;
  }
  // Stored was null when this call began, so there is something to release only if making the
  // objects also read this field.
  DestroyObjectList(entry->stored);
  // A text made up of separators alone gives no references and ends here as the marker. The count
  // has to be taken before the next line frees the empty list.
  entry->stored = list->count() > 0 ? list : EmptyObjectList();
  if (list->count() == 0) DestroyObjectList(list);
  return entry;
}

FieldObjectList* FindFieldObjectList(RECHDR* record, int field) {
  FieldObjectEntry* entry = FindFieldObjectEntry(record, field);
  return entry != nullptr ? entry->current() : nullptr;
}

FieldObject* ObjectAt(FieldObjectList* list, std::int32_t n) {
  if (!IsObjectList(list) || n < 0 || list->count() == 0) return nullptr;
  // With 3 objects, position 7 gives index 2. The empty list is turned away above, since its last
  // index would be -1.
  return list->items[static_cast<std::size_t>(std::min(n, list->count() - 1))];
}

namespace {
// Reads the field if needed and prefers the working list, so queries made during an edit see the
// edited state.
FieldObjectList* CurrentList(RECHDR* record, int field, int kind) {
  FieldObjectEntry* entry = GetFieldObjectEntry(kind, record, field);
  return entry != nullptr ? entry->current() : nullptr;
}
}  // namespace

// Objects marked removed are counted as well, because they keep their place in the list until the
// edits are committed.
std::int32_t CountFieldObjects(RECHDR* record, int field) {
  FieldObjectList* list = CurrentList(record, field, kPictureReferences);
  return IsObjectList(list) ? list->count() : 0;
}

// The picture is lent without a new reference. A position past the end gives the last object's
// picture, as in ObjectAt.
RIMAGE* GetFieldImage(RECHDR* record, int field, std::int32_t n) {
  FieldObject* object = ObjectAt(CurrentList(record, field, kPictureReferences), n);
  return object != nullptr && !object->isOleObject() ? object->picture() : nullptr;
}

std::int32_t FindFieldImageIndex(RECHDR* record, int field, const RIMAGE* picture) {
  FieldObjectList* list = CurrentList(record, field, kPictureReferences);
  if (!IsObjectList(list)) return -1;
  for (std::int32_t i = 0; i < list->count(); ++i) {
    FieldObject* object = list->items[static_cast<std::size_t>(i)];
    if (object != nullptr && !object->isOleObject() && object->picture() == picture) return i;
  }
  return -1;
}

bool IsFieldObjectRemoved(RECHDR* record, int field, std::int32_t n) {
  FieldObject* object = ObjectAt(CurrentList(record, field, kPictureReferences), n);
  return object != nullptr && object->isRemoved();
}

void MarkListObjectRemoved(FieldObjectList* list, std::int32_t n, bool removed) {
  // The object may be in both the stored and the working list, so the mark shows in both; dropping
  // the edits therefore also has to clear it on the stored side.
  if (FieldObject* object = ObjectAt(list, n)) object->setRemoved(removed);
}

bool RemoveListObject(FieldObjectList* list, std::int32_t n) {
  // Unlike ObjectAt, a position past the end is refused, so that a wrong index cannot take out the
  // last object.
  if (!IsObjectList(list) || n < 0 || n >= list->count()) return false;
  FieldObject* removed = list->items[static_cast<std::size_t>(n)];
  list->items.erase(list->items.begin() + n);
  // The pointer has already left the list, so the list does not hold a deleted object if this was
  // the last reference.
  if (removed != nullptr) removed->release();
  return true;
}

void MarkFieldObjectRemoved(RECHDR* record, int field, std::int32_t n, bool removed) {
  MarkListObjectRemoved(CurrentList(record, field, kPictureReferences), n, removed);
}

bool FieldHasObjectChanges(RECHDR* record, int field) {
  FieldObjectEntry* entry = GetFieldObjectEntry(kPictureReferences, record, field);
  if (entry == nullptr) return false;
  // Having a working list is enough, even when it holds the same objects as the stored one;
  // RecordHasUnsavedFieldObjects compares the two instead.
  if (entry->working != nullptr) return true;
  if (!IsObjectList(entry->stored)) return false;
  return std::any_of(
      entry->stored->items.begin(), entry->stored->items.end(),
      [](const FieldObject* object) { return object != nullptr && object->isRemoved(); });
}

bool ObjectListHasOleObject(FieldObjectList* list, const OleObj* oleObject) {
  if (!IsObjectList(list)) return false;
  return std::any_of(list->items.begin(), list->items.end(),
                     [oleObject](const FieldObject* object) {
                       return object != nullptr && object->isOleObject() && !object->isRemoved() &&
                              (oleObject == nullptr || object->oleObject() == oleObject);
                     });
}

bool IsFieldObjectLoaded(RECHDR* record, int field, std::int32_t n) {
  FieldObject* object = ObjectAt(CurrentList(record, field, kPictureReferences), n);
  return object != nullptr && object->isLoaded();
}

// The list still belongs to the entry: callers change it in place and must not destroy it.
FieldObjectList* GetFieldObjectsForEdit(RECHDR* record, int field) {
  FieldObjectEntry* entry = GetFieldObjectEntry(kPictureReferences, record, field);
  if (entry == nullptr) return nullptr;
  return MakeEditableList(entry);
}

bool AppendFieldPicture(FieldObjectList* list, RIMAGE* picture) {
  if (!IsObjectList(list)) return false;
  FieldPicture* object = FieldPicture::make(picture);
  if (object == nullptr) return false;
  // The new object's first reference passes to the list, and the object in turn owns the picture's
  // reference.
  list->items.push_back(object);
  return true;
}

bool MoveFieldObject(RECHDR* record, int field, std::int32_t from, std::int32_t to) {
  // Returns before any working list is made, so a move to the same place does not mark the field
  // as edited.
  if (from == to) return true;
  FieldObjectEntry* entry = GetFieldObjectEntry(kPictureReferences, record, field);
  if (entry == nullptr) return false;
  FieldObjectList* list = MakeWorkingList(entry, true);
  if (!IsObjectList(list)) return false;
  if (from < 0 || to < 0 || from >= list->count() || to >= list->count()) return false;
  auto& items = list->items;
  FieldObject* moved = items[static_cast<std::size_t>(from)];
  items.erase(items.begin() + from);
  // The target is the position after the object has been taken out. Moving 0 to 2 in A, B, C, D
  // first leaves B, C, D and then gives B, C, A, D. The list's reference travels with the pointer,
  // so no count changes.
  items.insert(items.begin() + to, moved);
  return true;
}

FieldObject* TakeFieldOleObject(RECHDR* record, int field, FieldObject* replacement) {
  FieldObjectEntry* entry = GetFieldObjectEntry(kObjectReferences, record, field);
  if (entry == nullptr) return nullptr;
  FieldObjectList* list = MakeWorkingList(entry, true);
  if (!IsObjectList(list) || list->count() == 0) {
    if (list != EmptyObjectList()) DestroyObjectList(list);
    entry->working = EmptyObjectList();
    // The replacement has not been used on this path, so its reference stays with the caller.
    return nullptr;
  }
  FieldObject* taken = list->items.back();
  // The object is not released here: the working list's reference becomes the caller's. The stored
  // list keeps its own, so discarding the edit brings the object back.
  list->items.pop_back();
  if (replacement != nullptr) list->items.push_back(replacement);
  if (list->count() == 0) {
    DestroyObjectList(list);
    // The marker records that the field was edited to empty. Null would make current() fall back
    // to the stored list and show the taken object again.
    entry->working = EmptyObjectList();
  }
  if (taken != nullptr) taken->setDetached(true);
  return taken;
}

bool PutFieldOleObject(RECHDR* record, int field, FieldObject* object) {
  FieldObjectEntry* entry = GetFieldObjectEntry(kObjectReferences, record, field);
  FieldObjectList* list = nullptr;
  if (entry != nullptr) list = MakeEditableList(entry);
  // An object field holds one object at most. The reference was handed over with the call, so it
  // is released on refusal as well, and the caller must not use the object afterwards.
  if (!IsObjectList(list) || list->count() > 0) {
    if (object != nullptr) object->release();
    return false;
  }
  // The flag is cleared because the object has just been placed in this field and is not yet kept
  // there.
  object->setStored(false);
  list->items.push_back(object);
  return true;
}

bool DiscardFieldObjectEdits(RECHDR* record, int field) {
  FieldObjectEntry* entry = GetFieldObjectEntry(kPictureReferences, record, field);
  if (entry == nullptr) return false;
  bool marked = false;
  // The marks must be looked at before they are cleared below, since the result depends on them.
  if (IsObjectList(entry->stored)) {
    for (FieldObject* object : entry->stored->items) {
      if (object != nullptr && object->isRemoved()) marked = true;
    }
  }
  ClearRemovalMarks(entry->stored);
  FieldObjectList* working = entry->working;
  if (working == nullptr) return marked;
  entry->working = nullptr;
  // Objects found only in the working list may live on through references held elsewhere, so their
  // marks are cleared before the list lets go of them.
  ClearRemovalMarks(working);
  DestroyObjectList(working);
  return true;
}

Status EndFieldObjectEdit(RECHDR* record, int field, int kind, bool discard) {
  FieldObjectEntry* entry = GetFieldObjectEntry(kind, record, field);
  if (entry == nullptr) return kStatusOutOfMemory;
  FieldObjectList* working = entry->working;
  entry->working = nullptr;
  if (discard) {
    DestroyObjectList(working);
    // Marks made through the working list are on objects the stored list shares, so they would
    // outlast the edit if they were not cleared here.
    ClearRemovalMarks(entry->stored);
    return kStatusOk;
  }
  // Without a working list the stored one stays, but it is still filtered below, so marks set
  // without an edit are committed too. An edit that ended empty puts the marker in place of the
  // stored list.
  if (working != nullptr) {
    // Objects found in both lists survive this, because the working list holds its own reference
    // on each.
    DestroyObjectList(entry->stored);
    entry->stored = working;
  }
  if (IsObjectList(entry->stored)) {
    auto& items = entry->stored->items;
    std::vector<FieldObject*> kept;
    for (FieldObject* object : items) {
      if (object == nullptr) continue;
      if (object->isRemoved()) {
        // Gives up the list's reference as the object leaves it; the objects kept carry theirs
        // over, so their counts do not change.
        object->release();
      } else {
        kept.push_back(object);
      }
    }
    items.swap(kept);
  }
  return kStatusOk;
}

std::size_t WriteFieldObjectReferences(RECHDR* record, int field, std::uint8_t* cells) {
  // Only looks up an entry that already exists, so a field whose text was not read yet gives 0
  // rather than being read.
  FieldObjectList* list = FindFieldObjectList(record, field);
  if (!IsObjectList(list)) return 0;
  std::size_t written = 0;
  bool first = true;
  for (FieldObject* object : list->items) {
    if (object == nullptr || object->isRemoved()) continue;
    // The length is asked for first so that the separator goes in ahead of the text. References ab
    // and c take 2 + 1 + 1 = 4 cells, which is 8 bytes.
    const std::size_t length = object->referenceText(nullptr, kReferenceAttribute);
    if (length > 0) {
      if (!first) {
        if (cells != nullptr) {
          cells[2 * written] = kReferenceSeparator;
          cells[2 * written + 1] = kReferenceAttribute;
        }
        ++written;
      }
      if (cells != nullptr) object->referenceText(cells + 2 * written, kReferenceAttribute);
      written += length;
    }
    first = false;
  }
  return written;
}

bool RecordHasUnsavedFieldObjects(RECHDR* record) {
  if (record == nullptr || record->fieldObjects == nullptr) return false;
  for (const FieldObjectEntry& entry : record->fieldObjects->entries) {
    // A working copy nobody changed does not count as unsaved, as its pointers match the stored
    // ones in order.
    if (entry.working != nullptr && !SameObjects(entry.working, entry.stored)) return true;
  }
  return false;
}

void ReleaseRecordOleObjects(RECHDR* record) {
  if (record == nullptr || record->fieldObjects == nullptr) return;
  for (FieldObjectEntry& entry : record->fieldObjects->entries) {
    if (IsObjectList(entry.working)) {
      for (FieldObject* object : entry.working->items) {
        // Done before the list is destroyed, because an object may outlive it through another
        // reference and should then know it is detached.
        if (object != nullptr && object->isOleObject()) object->setDetached(true);
      }
    }
    DestroyObjectList(entry.working);
    entry.working = nullptr;
    if (IsObjectList(entry.stored)) {
      for (FieldObject* object : entry.stored->items) {
        // Runs after the working list is gone, so an embedded object that was in both lists ends
        // up attached again.
        if (object != nullptr && object->isOleObject()) object->setDetached(false);
      }
    }
  }
}

void FreeFieldObjectTable(RECHDR* record) {
  if (record == nullptr || record->fieldObjects == nullptr) return;
  FieldObjectTable* table = record->fieldObjects;
  // The record lets go of the table first, so a lookup made while the objects are being released
  // finds no table instead of one half freed.
  record->fieldObjects = nullptr;
  for (FieldObjectEntry& entry : table->entries) {
    DestroyObjectList(entry.working);
    DestroyObjectList(entry.stored);
  }
  delete table;
}

std::uint32_t StoreSetStatus(const StoreSet& set) {
  for (const FieldObject* object : set.objects) {
    const std::uint32_t word = object->storeStatus();
    // The low byte of the word is its state. The whole word is returned, so the caller also gets
    // what the upper bits carry. With states 2, 1, 3 the pending word is returned, as it comes
    // before the failed one.
    const std::uint32_t state = word & 0xFF;
    if (state == 1 || state == 3) return word;
  }
  return 2;
}

void ReleaseStoreSet(StoreSet* set) {
  for (FieldObject* object : set->objects) object->release();
  // Emptying the set keeps a second call from releasing the same references again.
  set->objects.clear();
}

void SetFieldObjectMaker(FieldObjectMaker maker) {
  gMaker = maker != nullptr ? maker : MakeStoredObject;
}

}  // namespace norvane::fieldobjects
