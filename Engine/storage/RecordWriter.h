#pragma once
// Writing a record: its stored fields and its edits become one new record
// item, in the compact layout when the highest present field is below 53
// and the fields total below 64,000 bytes, else in the extended layout
// (RecordLayout.h), which needs format version 5. The record's slot is
// pointed at the new item and the image store is told which object
// references the record gained and lost. The same writer copies records
// into a rebuilt database and purges values of fields that the format
// file no longer defines.
//
// REQUIRES: the engine's window thread; the writer is not re-entrant.

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class DataFile;
class DbRecord;
class FmtFile;

// Field numbers a record can hold: 0 to 4,095.
inline constexpr uint32_t kRecordFieldLimit = 4096;
inline constexpr uint16_t kCompactFieldLimit = 53;     // highest field below this
inline constexpr uint64_t kCompactTotalLimit = 64000;  // total below this
inline constexpr uint8_t kExtendedLayoutVersion = 5;
inline constexpr uint32_t kShortTextLimit = 32768;  // texts below take the 7-byte descriptor
inline constexpr uint16_t kLongTextMark = 32767;
inline constexpr uint32_t kCompactLongPresenceBit = 32;  // bits from here need 8 presence bytes
inline constexpr uint64_t kWideItemLimit = 65535;

// The length of every field of the record being written, from field 0 up
// to one below the table's size (at most kRecordFieldLimit); the fields
// beyond are absent. A save's table is as long as its highest field.
using FieldLengthTable = std::vector<uint32_t>;

// Which layout the lengths give, and its sizes.
struct RecordItemPlan {
  bool extended = false;
  uint32_t presentCount = 0;
  uint16_t highest = 0;
  uint64_t total = 0;        // bytes of field data
  uint32_t headerBytes = 0;  // presence bits (or head and bitmap) and lengths
  uint64_t itemBytes = 0;
};

// Plans the item for the lengths (a length of 1, a lone separator, counts
// as empty and is set to 0). 46 when a length or the whole item is beyond
// what the extended layout can describe.
Status PlanRecordItem(FieldLengthTable* lengths, RecordItemPlan* plan);
// A field's bytes where they lie.
struct FieldBytes {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};
// The item bytes into *out (its room reused); values[f] holds lengths[f]
// bytes of every present field.
void BuildRecordItem(const RecordItemPlan& plan, const FieldLengthTable& lengths,
                     const std::vector<FieldBytes>& values, std::vector<uint8_t>* out);
// The 7-byte (below 32,768 bytes) or 11-byte descriptor of an extended
// text at the address.
std::vector<uint8_t> ExtendedTextDescriptor(uint32_t length, uint8_t offsetByte, uint32_t sector);

// Writes the record into its own file, under newSlot when it is not 0
// (the record itself is then left unchanged). 0; 245 an edit of a field
// number beyond 4,095 (refused before anything is written); 44 no slot
// to write under; 46 too long for the layout; the failures of the item
// allocation, write and slot update (edits stay, the write can be
// repeated).
Status WriteRecord(DbRecord* record, uint32_t newSlot, FmtFile* formatFile, bool onlyIfChanged);
// Writes the record into target under newSlot (the rebuild), converting
// text to UTF-8 when target keeps UTF-8 and the record's file does not;
// dropExtendedText leaves field 0 out.
Status WriteRecordCopy(DbRecord* record, uint32_t newSlot, FmtFile* formatFile, DataFile* target,
                       bool dropExtendedText);

// The edit's length without its trailing separator bytes (2 to 7).
uint32_t EditLength(const std::vector<uint8_t>& bytes);

}  // namespace norvane
