/*
 * Turns a record's stored fields and edits into one new item and points a slot at it. Field bytes
 * and lengths are gathered first; PlanRecordItem then chooses the compact or extended layout and
 * its sizes, and BuildRecordItem lays the bytes out to that plan. Field 0 differs: its text is an
 * item of its own and the record holds a descriptor of it. The old item is freed only after the
 * slot has the new address. Both entry points take this path and share one static work room, so a
 * write must end before another begins.
 */
#include "Engine/storage/RecordWriter.h"

#include <algorithm>
#include <memory>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/DbRecord.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/RecordIndexing.h"
#include "Engine/storage/RecordLayout.h"
#include "Engine/storage/ReferenceList.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {

namespace {

// The extended head keeps the bitmap's size in one byte. 255 bytes reach field 2,039, as (2,039 +
// 8) / 8 = 255; field 2,040 would need 256.
inline constexpr uint32_t kMaxBitmapBytes = 255;

// Compact layout: the presence bit of a field, and the fields in bit order.
uint32_t compactBit(uint16_t field) {
  // Fields below kCompactFieldZeroBit use their own number as their bit. Those from it on move up
  // by one, which leaves that bit to field 0, so no two fields share a bit.
  if (field == 0) return kCompactFieldZeroBit;
  return field < kCompactFieldZeroBit ? field : field + 1u;
}

// Lists the fields with a nonzero length in the order their lengths and bytes are stored. In the
// compact form only the position of a bit ties a length to its field, so this order must agree
// with compactBit.
void presentFields(const FieldLengthTable& lengths, const RecordItemPlan& plan,
                   std::vector<uint16_t>* fields) {
  fields->clear();
  fields->reserve(plan.presentCount);
  const auto add = [&](uint32_t f) {
    if (lengths[f] != 0) fields->push_back(static_cast<uint16_t>(f));
  };
  if (plan.extended) {
    for (uint32_t f = 0; f <= plan.highest; ++f) add(f);
    return;
  }
  // In bit order: the fields below field 0's bit keep theirs, field 0
  // comes next and the fields from there on follow it.
  for (uint32_t f = 1; f <= plan.highest && f < kCompactFieldZeroBit; ++f) add(f);
  add(0);
  for (uint32_t f = kCompactFieldZeroBit; f <= plan.highest; ++f) add(f);
}

// Must agree with the bytes AppendLengthCode writes: the sum goes into the header length, which
// the item states before its codes are appended.
uint32_t lengthCodeBytes(uint32_t value) {
  return value < kLengthCodeOneByteLimit ? 1 : value < kLengthCodeTwoByteLimit ? 2 : 4;
}

// The stored bytes of field f of the record as read (field 0: its
// descriptor, not the extended text).
Status readStoredEntry(DbRecord* record, uint16_t field, std::vector<uint8_t>* out) {
  // A field the tables do not name leaves out empty and still answers ok.
  out->clear();
  const RecordFieldTables& t = record->tables_;
  for (uint32_t i = 0; i < t.fieldCount; ++i) {
    if (t.fieldNumbers[i] != field) continue;
    // A field ends where the next one begins, so the offsets need one entry more than there are
    // fields.
    out->resize(t.offsets[i + 1] - t.offsets[i]);
    if (out->empty()) return kStatusOk;
    return MemHandleReadWrite(&record->header_, t.offsets[i], out->data(),
                              static_cast<uint32_t>(out->size()), 1);
  }
  return kStatusOk;
}

std::vector<uint8_t> toUtf8(const std::vector<uint8_t>& bytes, int charset) {
  const char16_t* table = BuiltInCodePageTable(charset);
  // Without a table for the charset the bytes stay as they are.
  if (table == nullptr) return bytes;
  // The first call has no output and only measures; the second fills the buffer, and its result
  // sets the final size.
  std::vector<uint8_t> out(AnsiToUtf8(nullptr, bytes.data(), bytes.size(), table));
  out.resize(AnsiToUtf8(out.data(), bytes.data(), bytes.size(), table));
  return out;
}

bool fieldDefined(const FmtFile* formatFile, uint32_t field) {
  return formatFile->definitions_.fieldShown(static_cast<int>(field));
}

// A new object of T holding bytes (which the write may use as its buffer);
// its handle and address.
Status storeNewItem(DataFile* target, std::vector<uint8_t>& bytes, MemHandle* handle,
                    DiskAddress* address) {
  MemHandleInit(handle);
  Status status = MemHandleCreate(handle, target, static_cast<uint32_t>(bytes.size()), address);
  if (status != kStatusOk) return status;
  status = MemHandleReadWrite(handle, 0, bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
  // The object is given back here, so after a failure the caller has nothing to free.
  if (status != kStatusOk) (void)MemHandleFree(handle);
  return status;
}

// The room a write works in, kept from one write to the next (the writer
// is not re-entrant): a save of many records takes no fresh memory for
// the tables and the item it builds.
struct WriteRoom {
  FieldLengthTable lengths;
  FieldLengthTable planned;
  std::vector<FieldBytes> values;
  // Bytes a value does not point into the record for: a stored field read
  // or any converted text (by field), and field 0's text and descriptor.
  std::vector<std::vector<uint8_t>> held;
  std::vector<uint8_t> text;
  std::vector<uint8_t> descriptor;
  std::vector<uint8_t> item;
  std::vector<uint16_t> fields;
};

// One room for the process, made at first use. RecordWrite's reference members and BuildRecordItem
// both work in it, so a second write started inside the first would overwrite its tables.
WriteRoom& writeRoom() {
  static WriteRoom room;
  return room;
}

// Everything one write works with.
struct RecordWrite {
  DbRecord* record;
  uint32_t newSlot;
  FmtFile* format;
  DataFile* target;
  bool drop;
  // When set, stored data in fields the format file does not define neither causes a write nor is
  // removed by one.
  bool onlyIfChanged;
  bool converting = false;
  int sourceCharset = 0;
  // Fields from fieldBound up are absent: lengths and values hold
  // fieldBound entries, and the loops over fields stop there.
  FieldLengthTable& lengths = writeRoom().lengths;
  uint32_t fieldBound = 0;
  // The value of an unconverted edit points into the edit itself, so no value may be read after
  // RecordDropEdits.
  std::vector<FieldBytes>& values = writeRoom().values;
  std::vector<std::vector<uint8_t>>& held = writeRoom().held;
  MemHandle newText;  // a new extended-text item, when one was made
  bool madeText = false;
};

// One past the highest field number the record stores or its edits set
// (1 at least, for field 0).
uint32_t fieldBoundOf(const DbRecord* r) {
  // Starting at 1 gives even a record without fields an entry 0. Stored fields 1 and 24 with an
  // edit of field 30 give 31.
  uint32_t bound = 1;
  const RecordFieldTables& t = r->tables_;
  for (uint32_t i = 0; i < t.fieldCount; ++i) {
    if (t.fieldNumbers[i] < kRecordFieldLimit)
      bound = std::max<uint32_t>(bound, t.fieldNumbers[i] + 1u);
  }
  if (r->edits_ != nullptr) {
    for (const RecordEdit& edit : *r->edits_) {
      if (edit.field == kNoFieldNumber) break;
      bound = std::max<uint32_t>(bound, edit.field + 1u);
    }
  }
  return bound;
}

// Stored fields go in first and edits second, so an edit replaces the stored bytes of its field
// and an empty edit removes the field. Afterwards field 0 holds text if it was edited and the
// stored descriptor if not; prepareFieldZero tells the two apart by asking for the edit.
Status fillLengths(RecordWrite& w) {
  DbRecord* r = w.record;
  const RecordFieldTables& t = r->tables_;
  w.fieldBound = fieldBoundOf(r);
  w.lengths.assign(w.fieldBound, 0);
  w.values.assign(w.fieldBound, FieldBytes{});
  if (w.held.size() < w.fieldBound) w.held.resize(w.fieldBound);
  const auto hold = [&w](uint16_t f) {
    w.values[f] = {w.held[f].data(), static_cast<uint32_t>(w.held[f].size())};
    w.lengths[f] = w.values[f].size;
  };
  for (uint32_t i = 0; i < t.fieldCount; ++i) {
    const uint16_t f = t.fieldNumbers[i];
    if (f >= kRecordFieldLimit) continue;
    Status status = readStoredEntry(r, f, &w.held[f]);
    if (status != kStatusOk) return status;
    // The stored entry of field 0 is a descriptor with a binary length and address, which a text
    // conversion would damage. Its text is converted in prepareFieldZero.
    if (w.converting && f != 0) w.held[f] = toUtf8(w.held[f], w.sourceCharset);
    hold(f);
  }
  if (r->edits_ != nullptr) {
    for (const RecordEdit& edit : *r->edits_) {
      const uint16_t f = edit.field;
      if (f == kNoFieldNumber) break;
      // An edit is written from its own bytes, unless converted.
      const uint32_t length = EditLength(edit.bytes);
      if (w.converting) {
        w.held[f].assign(edit.bytes.begin(), edit.bytes.begin() + length);
        w.held[f] = toUtf8(w.held[f], w.sourceCharset);
        hold(f);
        continue;
      }
      w.values[f] = {edit.bytes.data(), length};
      w.lengths[f] = length;
    }
  }
  if (!w.onlyIfChanged && w.format != nullptr) {
    for (uint32_t f = 0; f < w.fieldBound; ++f) {
      if (w.lengths[f] != 0 && !fieldDefined(w.format, f)) w.lengths[f] = 0;
    }
  }
  if (w.drop) w.lengths[0] = 0;
  // A length of 1 counts as absent, as in PlanRecordItem. Settled here, it keeps prepareFieldZero
  // from storing a text item for a field the plan would leave out.
  if (w.lengths[0] == 1) w.lengths[0] = 0;
  return kStatusOk;
}

// Field 0: a new text item for an edit (or, under a new slot, a copy of
// the stored text) and its descriptor as the field's value.
Status prepareFieldZero(RecordWrite& w) {
  DbRecord* r = w.record;
  if (w.lengths[0] == 0) return kStatusOk;
  const std::vector<uint8_t>* edit = RecordEditBytes(r, 0);
  DiskAddress address;
  uint32_t length = 0;
  std::vector<uint8_t>& text = writeRoom().text;
  if (edit != nullptr) {
    // fillLengths has already converted an edit, so this text is not converted again.
    text.assign(w.values[0].data, w.values[0].data + w.values[0].size);
  } else if (w.newSlot != 0) {
    RecordFieldRef ref;
    // A record under a new slot gets a text item of its own instead of sharing the stored one. If
    // there is no text to copy, it goes without field 0.
    if (!RecordGetField(r, 0, &ref)) {
      w.lengths[0] = 0;
      return kStatusOk;
    }
    text.resize(ref.length);
    Status status = MemHandleReadWrite(ref.handle, ref.offset, text.data(), ref.length, 1);
    if (status != kStatusOk) return status;
    if (w.converting) text = toUtf8(text, w.sourceCharset);
  } else {
    return kStatusOk;  // the stored descriptor stays
  }
  Status status = storeNewItem(w.target, text, &w.newText, &address);
  if (status != kStatusOk) return status;
  // Taken after any conversion, which can change the number of bytes.
  length = static_cast<uint32_t>(text.size());
  // From here on the text item has to be freed if the write fails; writeRecord does so when this
  // is set.
  w.madeText = true;
  std::vector<uint8_t>& descriptor = writeRoom().descriptor;
  descriptor = ExtendedTextDescriptor(length, address.offsetByte, address.sector);
  w.values[0] = {descriptor.data(), static_cast<uint32_t>(descriptor.size())};
  w.lengths[0] = w.values[0].size;
  return kStatusOk;
}

// Under the record's own slot only edited object fields count: their old references are lost and
// their new ones gained. Under a new slot the original keeps its references, so each object field
// present is a gain and none is a loss. Must run before adoptNewItem, which drops the edits and
// frees the old item.
void collectReferences(RecordWrite& w, ReferenceList* lost, ReferenceList* gained) {
  const FmtFile* f = w.format;
  if (!HasObjectFields(f)) return;
  // An edited or stored field is below the bound.
  const int last = std::min<int>(f->fieldCount(), static_cast<int>(w.fieldBound)) - 1;
  for (int field = 1; field <= last; ++field) {
    if (!IsObjectField(f->definitions_.attributes[static_cast<size_t>(field)])) continue;
    const uint16_t n = static_cast<uint16_t>(field);
    const bool edited = RecordEditBytes(w.record, n) != nullptr;
    if (edited && w.newSlot == 0) lost->appendField(w.record, n);
    if (w.lengths[n] != 0 && (edited || w.newSlot != 0)) {
      gained->appendBytes(w.values[n].data, w.lengths[n]);
    }
  }
}

// The record object describes its new item: edits dropped, tables rebuilt.
Status adoptNewItem(DbRecord* r, const MemHandle& item, bool textReplaced) {
  if (textReplaced) {
    RecordFieldRef old;
    r->flags_ |= kRecordHeaderJustRead;
    if (RecordGetField(r, 0, &old)) (void)MemHandleFree(&r->extendedText_);
  }
  if (r->header_.valid) (void)MemHandleFree(&r->header_);
  // If the text was not replaced, its handle is only forgotten and the text stays stored, because
  // the new item carries the same descriptor.
  MemHandleInit(&r->extendedText_);
  r->extendedTextLength_ = 0;
  // The record takes over the item here, so writeRecord must not free it any more.
  r->header_ = item;
  RecordDropEdits(r);
  uint32_t size = 0;
  Status status = MemHandleSize(&r->header_, &size);
  if (status == kStatusOk)
    status = ParseRecordHeader(&r->header_, &MemHandleObjectReader, size, &r->tables_);
  r->flags_ = static_cast<uint16_t>(
      (r->flags_ & ~(kRecordMustWrite | kRecordNew | kRecordReadAgain | kRecordWideOffsets)) |
      kRecordHeaderJustRead | (r->tables_.wide ? kRecordWideOffsets : 0));
  // The slot already names the new item, so a header that cannot be parsed is reported but not
  // rolled back.
  r->headerParsed_ = status == kStatusOk;
  r->lastResult_ = status;
  return status;
}

Status writeRecord(RecordWrite& w) {
  DbRecord* r = w.record;
  if (r == nullptr || w.target == nullptr) return kStatusNoRecord;
  // The length table covers field numbers 0 to 4,095 only.
  if (r->edits_ != nullptr) {
    for (const RecordEdit& edit : *r->edits_) {
      if (edit.field == kNoFieldNumber) break;
      if (edit.field >= kRecordFieldLimit) return kStatusObjectMissing;
    }
  }
  Status status = RecordReadHeader(r);
  if (status != kStatusOk) return status;
  const uint32_t slot = w.newSlot != 0 ? w.newSlot : static_cast<uint32_t>(r->slot_);
  const bool hasEdits = r->edits_ != nullptr && !r->edits_->empty();
  // A write is needed if the record is marked, edited or meant for a new slot, or if a full write
  // with a format file finds data in undefined fields. Otherwise the call succeeds without
  // touching the file.
  if (!(r->flags_ & kRecordMustWrite) && !hasEdits && w.newSlot == 0 &&
      (w.onlyIfChanged || w.format == nullptr || !HasUndefinedFieldData(r, w.format, true))) {
    return kStatusOk;
  }
  // A negative slot became a huge number in the cast above; returning here keeps that number from
  // being used.
  if (w.newSlot == 0 && r->slot_ < 0) return kStatusNoRecord;
  // Text is converted in one direction only, from a file without the UTF-8 mark into one with it.
  // When the target is the record's own file, the mark is compared with itself and nothing is
  // converted.
  w.converting = w.target->header_.utf8Mark && !r->file_->header_.utf8Mark;
  w.sourceCharset = DataFileType(r->file_);
  status = fillLengths(w);
  if (status != kStatusOk) return status;
  RecordItemPlan plan;
  FieldLengthTable& planned = writeRoom().planned;
  // A trial on a copy of the lengths: a record that is too long is refused before prepareFieldZero
  // stores a text item. Field 0 may still be measured by its text here, so the plan is made again
  // once its descriptor is known.
  planned = w.lengths;
  status = PlanRecordItem(&planned, &plan);
  if (status != kStatusOk) return status;
  // Asked now because prepareFieldZero replaces the length of field 0 and adoptNewItem drops the
  // edits. A length of 0 also covers a text that was dropped.
  const bool fieldZeroChanged = RecordEditBytes(r, 0) != nullptr || w.lengths[0] == 0;
  status = prepareFieldZero(w);
  if (status == kStatusOk) status = PlanRecordItem(&w.lengths, &plan);
  // The file's version rises only when it receives an extended item, and never falls.
  if (status == kStatusOk && plan.extended && w.target->header_.version < kExtendedLayoutVersion) {
    w.target->header_.version = kExtendedLayoutVersion;
    w.target->header_.headerDirty = true;
  }
  MemHandle item;
  DiskAddress address;
  if (status == kStatusOk) {
    std::vector<uint8_t>& bytes = writeRoom().item;
    BuildRecordItem(plan, w.lengths, w.values, &bytes);
    status = storeNewItem(w.target, bytes, &item, &address);
  }
  if (status == kStatusOk) {
    // With this call the new item becomes the record's. Until then nothing in the file refers to
    // it, so on failure it is freed, and a text item made for it is freed below.
    status = SetSlotAddress(*w.target, slot, address.offsetByte, address.sector, true);
    if (status != kStatusOk) (void)MemHandleFree(&item);
  }
  if (status != kStatusOk) {
    if (w.madeText) (void)MemHandleFree(&w.newText);
    return status;
  }
  DataFile::markRecordWritten(w.target);
  // Marked in use from the first save, not from its first sector write: a
  // save the cache still holds when the process dies is then missed by a
  // file that says so.
  if (w.target->inUseMark_ == 0 && !w.target->nameless_) (void)SetInUseMark(*w.target, 1);
  ReferenceList lost;
  ReferenceList gained;
  collectReferences(w, &lost, &gained);
  ObjectReferenceCounter* counter = CurrentObjectReferenceCounter();
  // Gains are counted before losses are released, so an object named in both the old and the new
  // text is not left without a reference in between. The result is ignored because the record is
  // already stored.
  if (counter != nullptr && !gained.empty())
    (void)counter->addTextReferences(w.target, gained.terminate());
  // After a copy to another slot, or below to another file, the record object goes on describing
  // its old item and keeps its edits.
  if (w.newSlot != 0) return kStatusOk;
  if (w.target == r->file_) {
    if (counter != nullptr && !lost.empty())
      (void)counter->releaseTextReferences(w.target, lost.terminate());
    return adoptNewItem(r, item, fieldZeroChanged);
  }
  return kStatusOk;
}

}  // namespace

uint32_t EditLength(const std::vector<uint8_t>& bytes) {
  // Only trailing bytes from 2 to 7 are cut: 65, 3, 66, 7, 2 has length 3, since the 3 in the
  // middle stays. An edit made only of such bytes has length 0 and removes its field.
  size_t n = bytes.size();
  while (n > 0 && bytes[n - 1] >= 2 && bytes[n - 1] <= 7) --n;
  return static_cast<uint32_t>(n);
}

Status PlanRecordItem(FieldLengthTable* lengths, RecordItemPlan* plan) {
  *plan = RecordItemPlan();
  const uint32_t fieldLimit =
      static_cast<uint32_t>(std::min<size_t>(lengths->size(), kRecordFieldLimit));
  uint64_t codes = 0;
  for (uint32_t f = 0; f < fieldLimit; ++f) {
    uint32_t& length = (*lengths)[f];
    // Clears the entry in the caller's table, so BuildRecordItem, given the same table, lists
    // exactly the fields counted here.
    if (length == 1) length = 0;
    if (length == 0) continue;
    ++plan->presentCount;
    plan->total += length;
    plan->highest = static_cast<uint16_t>(f);
    codes += lengthCodeBytes(length);
    if (length >= kLengthCodeLimit) plan->extended = true;  // refused below
  }
  plan->extended =
      plan->extended || plan->highest >= kCompactFieldLimit || plan->total >= kCompactTotalLimit;
  if (!plan->extended) {
    bool longBits = false;
    // The long form depends on the bit, not the field number, because compactBit moves some
    // fields. Entry 0 is read even when no field is present, so the table must not be empty.
    for (uint32_t f = 0; f <= plan->highest; ++f) {
      if ((*lengths)[f] != 0 && compactBit(static_cast<uint16_t>(f)) >= kCompactLongPresenceBit)
        longBits = true;
    }
    plan->headerBytes = (longBits ? kCompactLongBits : kCompactShortBits) +
                        kCompactLengthBytes * plan->presentCount;
  } else {
    const uint32_t bitmap = (plan->highest + 8u) / 8u;
    if (bitmap > kMaxBitmapBytes) return kStatusRecordTooLong;
    for (uint32_t f = 0; f < fieldLimit; ++f) {
      // A length too large for a length code has forced the extended form above, so it cannot miss
      // this check.
      if ((*lengths)[f] >= kLengthCodeLimit) return kStatusRecordTooLong;
    }
    plan->headerBytes = static_cast<uint32_t>(kRecordHeadBytes + bitmap + codes);
  }
  plan->itemBytes = plan->headerBytes + plan->total;
  if (plan->itemBytes > UINT32_MAX) return kStatusRecordTooLong;
  return kStatusOk;
}

void BuildRecordItem(const RecordItemPlan& plan, const FieldLengthTable& lengths,
                     const std::vector<FieldBytes>& values, std::vector<uint8_t>* item) {
  // Needs the plan and the table as PlanRecordItem left them: sizes are taken from the plan and
  // not checked against the bytes appended.
  std::vector<uint8_t>& out = *item;
  out.clear();
  out.reserve(static_cast<size_t>(plan.itemBytes));
  std::vector<uint16_t>& fields = writeRoom().fields;
  presentFields(lengths, plan, &fields);
  if (!plan.extended) {
    uint64_t bits = 0;
    for (uint16_t f : fields) bits |= uint64_t{1} << compactBit(f);
    // Recovers the plan's choice of presence size by taking the length entries off the header.
    // With 8 presence bytes and three lengths of 2 bytes, 14 - 6 gives 8 again.
    const bool longBits =
        plan.headerBytes - kCompactLengthBytes * plan.presentCount == kCompactLongBits;
    if (longBits) bits |= kCompactLongMark;
    for (uint32_t i = 0; i < (longBits ? kCompactLongBits : kCompactShortBits); ++i) {
      out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    for (uint16_t f : fields) {
      out.push_back(static_cast<uint8_t>(lengths[f]));
      out.push_back(static_cast<uint8_t>(lengths[f] >> 8));
    }
  } else {
    const uint32_t bitmap = (plan.highest + 8u) / 8u;
    out.assign(kRecordHeadBytes + bitmap, 0);
    out[kRecordFlagsOffset] = static_cast<uint8_t>(
        kRecordFlagMarked | (plan.itemBytes > kWideItemLimit ? kRecordFlagWide : 0));
    out[kRecordBitmapBytesOffset] = static_cast<uint8_t>(bitmap);
    putLe16(out.data() + kRecordFieldCountOffset, static_cast<uint16_t>(plan.presentCount));
    putLe16(out.data() + kRecordHeaderLengthOffset, static_cast<uint16_t>(plan.headerBytes));
    out[kRecordFormatMarkOffset] = kRecordFormatMark;
    for (uint16_t f : fields) out[kRecordHeadBytes + f / 8] |= static_cast<uint8_t>(1u << (f % 8));
    for (uint16_t f : fields) AppendLengthCode(&out, lengths[f]);
  }
  // Copies lengths[f] bytes, so the value of each listed field must hold at least that many.
  for (uint16_t f : fields) out.insert(out.end(), values[f].data, values[f].data + lengths[f]);
}

std::vector<uint8_t> ExtendedTextDescriptor(uint32_t length, uint8_t offsetByte, uint32_t sector) {
  // A length below kShortTextLimit fits the 16-bit place. From the limit on, that place holds
  // kLongTextMark instead and the real length follows in a 32-bit place, which makes the
  // descriptor longer.
  const bool isLong = length >= kShortTextLimit;
  std::vector<uint8_t> d(isLong ? kTextDescriptorLong : kTextDescriptorShort, 0);
  putLe16(d.data() + kTextDescriptorLength16,
          static_cast<uint16_t>(isLong ? kLongTextMark : length));
  d[kTextDescriptorOffsetByte] = offsetByte;
  putLe32(d.data() + kTextDescriptorSector, sector);
  if (isLong) putLe32(d.data() + kTextDescriptorLength32, length);
  return d;
}

Status WriteRecord(DbRecord* record, uint32_t newSlot, FmtFile* formatFile, bool onlyIfChanged) {
  if (record == nullptr) return kStatusNoRecord;
  // The target is the record's own file. With newSlot 0 the record's item is replaced and the
  // record object follows it; any other slot receives a copy.
  RecordWrite w{record, newSlot, formatFile, record->file_, false, onlyIfChanged};
  return writeRecord(w);
}

Status WriteRecordCopy(DbRecord* record, uint32_t newSlot, FmtFile* formatFile, DataFile* target,
                       bool dropExtendedText) {
  if (record == nullptr) return kStatusNoRecord;
  // A null target means the record's own file. onlyIfChanged is false, so with a format file the
  // fields it does not define are left out of the copy.
  RecordWrite w{record,           newSlot, formatFile, target != nullptr ? target : record->file_,
                dropExtendedText, false};
  return writeRecord(w);
}

}  // namespace norvane
