// Reading a FormatFile blob into a FormatFile and writing it back.

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/formats/BlobMemory.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::formats {

using namespace format_file_blob;

namespace {

// Bits of the 'e' flags dropped when read and when written.
constexpr uint16_t kFlagsDroppedOnRead = 0x0206;
// Bit 0x0001 is dropped on writing alone: flags stored as 0x0021 are read as 0x0021 and written
// back as 0x0020.
constexpr uint16_t kFlagsDroppedOnWrite = 0x0207;

// Copies the bytes, because the item references point into the blob and the CMem overload frees
// its buffer as soon as the read returns.
std::vector<uint8_t> bytesOf(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

}  // namespace

// Fills the file item by item in blob order, then settles what depends on several items: key
// fields, field order, rules, keyboard and toolbars. When an item comes twice, the later one
// replaces what the earlier one set.
Status ReadFormatFileBlob(const uint8_t* blob, size_t length, FormatFile* file) {
  // Every item is checked first, so that a damaged blob leaves no half-read
  // file behind.
  if (const Status s = CheckClientFormatFileBlob(blob, length); s != kStatusOk) return s;
  FormatFile& f = *file;
  BlobItem keyFields;
  bool haveKeyFields = false;
  std::vector<uint16_t> storedOrder;
  BlobItemWalk walk(blob, length, kStatusDamagedFormat);
  BlobItem item;
  while (walk.next(&item)) {
    switch (item.tag) {
      case kFieldTableTag: {
        // The statuses of the item readers are dropped here and below, since the whole blob has
        // already passed CheckClientFormatFileBlob.
        FieldTableRef table;
        (void)ReadFieldTableItem(item, &table);
        f.keyField_ = table.keyField;
        // The scrambled-settings flag is the 'w' item's, wherever that stood.
        f.flags_ = (f.flags_ & (~uint32_t{0xFFFF} | kFormatFileScrambled)) |
                   (table.flags & ~kFlagsDroppedOnRead);
        f.names_.assign(table.names.begin(), table.names.end());
        // The byte that stands for "no attributes" reads as 0, as the
        // engine reads it.
        f.attributes_.clear();
        for (size_t k = 0; k < table.names.size(); ++k)
          f.attributes_.push_back(table.attributes[k] == kAttributeNone ? 0 : table.attributes[k]);
        // A key number outside the table marks no field but stays in keyField_: with four fields,
        // a stored 7 is still 7 after reading.
        if (f.keyField_ >= 0 && f.keyField_ < f.getFieldCount())
          f.attributes_[f.keyField_] |= kFieldKey;
        break;
      }
      // The item is only remembered here. Marking the fields at once would be undone by a field
      // table that follows, which rebuilds attributes_ from its own bytes.
      case kKeyFieldsTag:
        keyFields = item;
        haveKeyFields = true;
        break;
      case kFieldOrderTag:
        (void)ReadFieldNumberItem(item, &storedOrder);
        break;
      case kScrambledTag:
        (void)ReadScrambledItem(item, &f.scrambled_);
        // The flag comes from the presence of the item, so a 'w' with an empty body sets it too.
        f.flags_ |= kFormatFileScrambled;
        break;
      case kSpellingTag: {
        SpellingSettingsRef spelling;
        (void)ReadSpellingItem(item, &spelling);
        std::copy(std::begin(spelling.values), std::end(spelling.values), f.spelling_.begin());
        f.spellingFields_ = bytesOf(spelling.fieldSet, spelling.fieldSetLength);
        break;
      }
      case kFieldDescriptionsTag: {
        std::vector<std::string_view> texts;
        (void)ReadFieldDescriptionsItem(item, &texts);
        f.descriptions_.assign(texts.begin(), texts.end());
        // The raw table is kept beside the split texts, because the writer puts these bytes back
        // as they were instead of building a new table.
        f.descriptionTable_ = bytesOf(item.body(), item.bodyLength());
        f.hasDescriptions_ = true;
        break;
      }
      case format_file_blob::kKeyboardTag:
        f.keyboard_ = bytesOf(item.body(), item.bodyLength());
        break;
      case format_file_blob::kCustomisationTag: {
        CustomisationRef list;
        (void)ReadCustomisationItem(item, &list);
        // A sub-tag without a slot gives a negative number, and its list is passed over.
        if (const int slot = CustomisationSlot(list.subTag); slot >= 0)
          f.customisation_[slot] = bytesOf(list.list, list.length);
        break;
      }
      case kValidatorsTag: {
        std::vector<ValidatorRecordRef> records;
        (void)ReadValidatorsItem(item, &records);
        // The old definitions go first, so that reading into a file that already has some replaces
        // them instead of adding to them.
        f.releaseValidators();
        for (const ValidatorRecordRef& r : records) {
          ValidatorDefinition* definition = CreateValidatorDefinition(
              r.kind, static_cast<uint16_t>(r.field), r.options, r.data, r.dataLength);
          // Leaves before the key, order and loaded-flag steps below, so a new file is not marked
          // as loaded; the items read up to here stay in it.
          if (!definition) return kStatusOutOfMemory;
          f.validators_.push_back(definition);
        }
        break;
      }
      case kNamedListsTag: {
        std::vector<NamedListRef> lists;
        (void)ReadNamedListsItem(item, &lists);
        f.namedLists_.clear();
        for (const NamedListRef& list : lists) {
          std::u16string name;
          // Each unit is two bytes, low byte first: 0x54 0x00 gives 'T'. A zero unit ends the name
          // even when nameUnits counts further, as it does for the terminator.
          for (uint32_t i = 0; i < list.nameUnits; ++i) {
            const char16_t c = static_cast<char16_t>(list.name[2 * i] | list.name[2 * i + 1] << 8);
            if (c == 0) break;
            name.push_back(c);
          }
          const auto* text = reinterpret_cast<const char*>(list.text);
          // textLength counts the closing zero, which strnlen leaves out: the 11 stored bytes of
          // "Rome\r\nOslo" become a string of 10.
          f.namedLists_.push_back(
              MakeNamedList(std::move(name), std::string(text, strnlen(text, list.textLength))));
        }
        break;
      }
      case kFieldPicturesTag: {
        std::vector<FieldPictureRef> pictures;
        (void)ReadFieldPicturesItem(item, &pictures);
        f.pictures_.clear();
        for (const FieldPictureRef& p : pictures)
          f.pictures_.push_back({p.field, bytesOf(p.data, p.length)});
        break;
      }
      case kTermRulesTag:
        f.termRules_ = bytesOf(item.body(), item.bodyLength());
        break;
      case kDatabaseSettingsTag:
        (void)ReadClientDatabaseSettingsItem(item, &f.database_);
        break;
      // A tag without a case changes nothing in the file, so the writer has nothing of it to put
      // back.
      default:
        break;
    }
  }
  // 'i' counts only once the field table is known, wherever it stood.
  if (haveKeyFields) {
    std::vector<uint16_t> listed;
    (void)ReadFieldNumberItem(keyFields, &listed);
    for (uint16_t field : listed)
      if (field < f.attributes_.size()) f.attributes_[field] |= kFieldKey;
  }
  // Runs after the list is applied, because it looks for the key bit. The lowest marked field wins
  // whatever the list's order: {3, 2} gives 2. With no marked field the number stays negative.
  if (f.keyField_ < 0) {
    const auto key = std::find_if(f.attributes_.begin(), f.attributes_.end(),
                                  [](uint16_t word) { return (word & kFieldKey) != 0; });
    if (key != f.attributes_.end()) f.keyField_ = static_cast<int16_t>(key - f.attributes_.begin());
  }
  // Both calls come after the attributes are final. storedOrder is empty when the blob had no 'q'
  // item.
  f.recountKeyFields();
  f.rebuildFieldOrder(storedOrder);
  // Stored rules that do not load leave the file on its built-in rules;
  // their bytes are kept all the same.
  if (f.storedRules_) f.storedRules_->release();
  f.storedRules_ = f.termRules_.empty()
                       ? nullptr
                       : TermRules::fromTable(f.termRules_.data(), f.termRules_.size());
  // Keyboard and toolbars load after the walk, when keyboard_ and each customisation_ slot have
  // their last value whatever the order of the items.
  f.keyboardMap_.load(kFormatFileKeyboardMap, nullptr, f.keyboard_);
  f.toolbarSets_.load(kFormatFileToolbarLevel, nullptr, &f.customisation_);
  // Set as the last step, so that the flag stands for a read that went through to the end.
  f.flags_ |= kFormatFileLoaded;
  return kStatusOk;
}

// Copies the handle's content into a local buffer and hands that to the pointer overload. A
// failure to read the handle returns before the file is touched.
Status ReadFormatFileBlob(CMem* blob, FormatFile* file) {
  std::vector<uint8_t> bytes;
  if (const Status s = ReadBlobMemory(blob, &bytes); s != kStatusOk) return s;
  return ReadFormatFileBlob(bytes.data(), bytes.size(), file);
}

// The lambda captures nothing; the file reaches it through the untyped pointer, which it casts
// back. A null handle only asks for the length.
size_t WriteFormatFileBlob(const FormatFile& file, CMem* out) {
  return WriteBlobMemory(
      out,
      [](const void* f, uint8_t* to, size_t room) {
        return WriteFormatFileBlob(*static_cast<const FormatFile*>(f), to, room);
      },
      &file);
}

// With a null out the same steps run on a writer that has no buffer, so a caller can ask for the
// length, allocate and call again. The file must not change between the two calls, or the lengths
// differ.
size_t WriteFormatFileBlob(const FormatFile& f, uint8_t* out, size_t capacity) {
  BlobWriter writer = out ? BlobWriter(out, capacity) : BlobWriter();
  BlobWriter* w = &writer;

  std::vector<uint8_t> attributeBytes;
  std::string names;
  std::vector<uint16_t> keys;
  for (int field = 0; field < f.getFieldCount(); ++field) {
    // The cast keeps the low eight bits of the attribute word. Key fields are gathered separately
    // for their own item.
    attributeBytes.push_back(static_cast<uint8_t>(f.attributes_[field]));
    // Each name takes its closing zero along: ID, Name, Town and Notes make 3 + 5 + 5 + 6 = 19
    // bytes.
    names.append(f.names_[field]).push_back('\0');
    if (field == f.keyField_ || (f.attributes_[field] & kFieldKey))
      keys.push_back(static_cast<uint16_t>(field));
  }
  WriteFieldTableItem(w, f.keyField_, static_cast<uint16_t>(f.flags_ & ~kFlagsDroppedOnWrite),
                      attributeBytes.data(), static_cast<int16_t>(f.getFieldCount()),
                      reinterpret_cast<const uint8_t*>(names.data()),
                      static_cast<uint16_t>(names.size()));
  // The field table item already carries keyField_, so the list is written only from two key
  // fields on: key 1 with field 3 marked as well gives {1, 3}.
  if (keys.size() > 1)
    WriteFieldListItem(w, kKeyFieldsTag, keys.data(), static_cast<uint16_t>(keys.size()));
  // A value other than 0 is written even with the flag clear; the first number tells the two cases
  // apart.
  if ((f.flags_ & kFormatFileScrambled) || f.scrambled_.value != 0)
    WriteScrambledItem(w, (f.flags_ & kFormatFileScrambled) ? 1 : 0, f.scrambled_.value,
                       f.scrambled_.block);
  // This is the rebuilt order, not the list as it was read: a stored {3, 2} over four defined
  // fields goes out as {3, 2, 1, 0}, which reads back as the same order.
  if (!f.order_.empty()) {
    std::vector<uint16_t> order(f.order_.begin(), f.order_.end());
    WriteFieldListItem(w, kFieldOrderTag, order.data(), static_cast<uint16_t>(order.size()));
  }
  WriteSpellingItem(w, f.spelling_.data(), f.spellingFields_.data(),
                    static_cast<uint16_t>(f.spellingFields_.size()));
  if (f.hasDescriptions_)
    WriteBytesItem(w, kFieldDescriptionsTag, f.descriptionTable_.data(),
                   f.descriptionTable_.size());
  WriteCustomisationItems(w, f.keyboard_, f.customisation_);
  if (!f.validators_.empty()) {
    const size_t start = w->beginItem(kValidatorsTag);
    for (const ValidatorDefinition* v : f.validators_) {
      // The braces leave data and dataLength unset by name; storedData fills them in, so it must
      // run before the record is written.
      ValidatorRecordRef record{v->storedKind(), static_cast<int16_t>(v->field()), v->options()};
      v->storedData(&record.data, &record.dataLength);
      WriteValidatorRecord(w, record, v->hasListData());
    }
    w->endItem(start);
  }
  if (!f.namedLists_.empty()) {
    const size_t start = w->beginItem(kNamedListsTag);
    // The count of lists takes 32 bits, while the count of pictures below takes 16. The widths
    // belong to the stored form.
    w->put32(static_cast<uint32_t>(f.namedLists_.size()));
    for (const NamedList& list : f.namedLists_)
      WriteNamedListRecord(w, list.name, reinterpret_cast<const uint8_t*>(list.text.c_str()),
                           static_cast<uint32_t>(list.text.size() + 1));
    w->endItem(start);
  }
  if (!f.pictures_.empty()) {
    const size_t start = w->beginItem(kFieldPicturesTag);
    w->put16(static_cast<uint16_t>(f.pictures_.size()));
    for (const FieldPicture& p : f.pictures_)
      WriteFieldPictureRecord(w, p.field, p.data.data(), static_cast<uint32_t>(p.data.size()));
    w->endItem(start);
  }
  // The length is the full one even when the buffer was too small, so a caller must compare it
  // with its capacity.
  return writer.length();
}

}  // namespace norvane::formats
