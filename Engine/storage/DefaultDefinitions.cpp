/*
 * Turns a scan table, indexed by field number, into two definition blobs and stores them in a data
 * file. The field definitions and the layout come from separate functions that share no state, but
 * both ask ScanHasData, so a field gets a name and a place in the layout under the same condition.
 * LayOut first computes the positions as a list of entries, which is then written out item by
 * item. The two store functions run their writer twice through StoreBuilt and link the new object
 * only once it has been stored.
 */
#include "Engine/storage/DefaultDefinitions.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/FormatDirectory.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {

// Four entries naming "Courier New" (the third of weight 700, the others
// 400), then the colour block.
const uint8_t kDefaultFontSetItem[241] = {
    0x41, 0xF1, 0x00, 0x00, 0x00, 0x5B, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x31, 0x43, 0x6F, 0x75, 0x72, 0x69, 0x65, 0x72, 0x20, 0x4E,
    0x65, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5B, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x31, 0x43, 0x6F, 0x75, 0x72, 0x69, 0x65, 0x72,
    0x20, 0x4E, 0x65, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5B, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xBC, 0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x31, 0x43, 0x6F, 0x75, 0x72, 0x69,
    0x65, 0x72, 0x20, 0x4E, 0x65, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5B, 0xFF, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x90, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x31, 0x43, 0x6F, 0x75,
    0x72, 0x69, 0x65, 0x72, 0x20, 0x4E, 0x65, 0x77, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xE0, 0xE0,
    0x00, 0xFF, 0xFF, 0xC0, 0x00, 0xFF, 0xFF, 0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x0F, 0x3C,
    0x00,
};

namespace {

using namespace format_file_blob;
using namespace format_blob;

// Attribute bytes of the default field table.
constexpr uint8_t kDefaultListed = kAttributeExists;
constexpr uint8_t kDefaultPicture = kAttributeExists | kAttributePicture;
constexpr uint8_t kDefaultIndexed = kAttributeExists | 2;
constexpr uint8_t kDefaultPlain = kAttributeExists | 1;
constexpr uint16_t kDefaultFlags = 0x0020;

// The grid of the default layout.
constexpr int kCellWidth = 30;
constexpr int kCellHeight = 10;
constexpr int kCellsAcross = 4;
constexpr int kExtendedTextWidth = 80;
constexpr uint8_t kOneRowItem = 0x24;
constexpr uint8_t kTallItem = 0x0C;
constexpr uint32_t kShowsExtendedText = 4;

// The order of the tests is the priority: a field that is both listed and a picture counts as
// listed, and terms matter only when neither holds. Terms alone already count as data.
uint8_t DefaultAttribute(const FieldScan& f) {
  if (!ScanHasData(f)) return 0;
  if (ScanListed(f)) return kDefaultListed;
  if (ScanPicture(f)) return kDefaultPicture;
  return (f.flags & kScanHasTerms) != 0 ? kDefaultIndexed : kDefaultPlain;
}

// x and y count from the corner of the whole grid, not of a cell. The label stays empty for field
// 0 and for boxes; for the other fields its length is part of the width.
struct LayoutEntry {
  uint16_t field = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::string label;
};

// Places the fields with data cell by cell; *cells is the number of cells
// used (k at the end).
std::vector<LayoutEntry> LayOut(const FieldScan* table, int n, int* cells) {
  std::vector<LayoutEntry> entries;
  int k = 0;
  int c = 0;
  int r = 0;
  int label = 1;
  // Leaves c alone, so callers set it to 0 themselves. Reaching row 10 starts the next cell at its
  // top.
  auto nextRow = [&](int rows) {
    r += rows;
    if (r >= kCellHeight) {
      r = 0;
      ++k;
    }
  };
  for (int i = 0; i < n; ++i) {
    const FieldScan& f = table[i];
    if (!ScanHasData(f)) continue;
    LayoutEntry e;
    e.field = static_cast<uint16_t>(i);
    // Field 0 starts at the origin and leaves k, c and r as they were. It does use up a label
    // number, so a text field right after it is labelled "X2: ".
    if (i == 0) {
      e.width = kExtendedTextWidth;
      e.height = 1;
    } else if (ScanListed(f) || ScanPicture(f)) {
      // A box needs a whole cell, so a partly filled one is closed first. Cell 5, for example,
      // lies at x = 30 * (5 % 4) = 30 and y = 10 * (5 / 4) = 10.
      if (c != 0 || r != 0) ++k;
      e.x = kCellWidth * (k % kCellsAcross);
      e.y = kCellHeight * (k / kCellsAcross);
      e.width = kCellWidth;
      e.height = kCellHeight;
      ++k;
      c = 0;
      r = 0;
    } else {
      // Large enough for the longest label: X, ten digits, colon, space and the ending zero make
      // 14 bytes.
      char text[16];
      std::snprintf(text, sizeof text, "X%d: ", label);
      e.label = text;
      const int span = static_cast<int>(e.label.size()) + std::max<int>(f.width, 0);
      // An entry may end exactly at column 30: after one of 9 characters c is 10, so a span of 20
      // still fits and one of 21 goes to the next row.
      if (c != 0 && c + span >= kCellWidth + 1) {
        c = 0;
        nextRow(1);
      }
      // An entry of two rows cannot start in the last row, r = 9, or it would reach into the cell
      // below.
      if (span > kCellWidth && r + 1 >= kCellHeight) {
        r = 0;
        ++k;
        c = 0;
      }
      e.x = c + kCellWidth * (k % kCellsAcross);
      e.y = r + kCellHeight * (k / kCellsAcross);
      e.width = std::min(span, kCellWidth);
      e.height = span > kCellWidth ? 2 : 1;
      if (e.height == 2) {
        c = 0;
        nextRow(2);
      } else {
        // The extra 1 keeps a blank column between neighbours.
        c += e.width + 1;
      }
    }
    entries.push_back(std::move(e));
    ++label;
  }
  // Counts a cell that is only partly used. One filled to its last row was counted by nextRow,
  // which left r at 0.
  if (c != 0 || r != 0) ++k;
  *cells = k;
  return entries;
}

// Measures, then writes the blob into a new object of that size.
template <typename Write>
Status StoreBuilt(DataFile& file, Write write, DiskAddress* address) {
  // The buffer is sized from this first run, so write must produce the same bytes both times.
  BlobWriter measure;
  write(&measure);
  std::vector<uint8_t> bytes(measure.length());
  BlobWriter w(bytes.data(), bytes.size());
  write(&w);
  return StoreNewObject(file, bytes.data(), static_cast<uint32_t>(bytes.size()), address);
}

}  // namespace

void WriteDefaultFormatFileBlob(BlobWriter* w, const FieldScan* table, int n, int16_t keyField) {
  std::vector<uint8_t> attributes;
  std::string names;
  std::vector<uint16_t> listed;
  std::vector<uint16_t> withData;
  int ordinal = 0;
  for (int i = 0; i < n; ++i) {
    const FieldScan& f = table[i];
    attributes.push_back(DefaultAttribute(f));
    if (ScanHasData(f)) {
      if (i == 0) {
        names += "**";
      } else {
        // The number counts fields with data, not field numbers: if only fields 1 and 3 have data,
        // they become X1 and X2.
        names += "X" + std::to_string(++ordinal);
        withData.push_back(static_cast<uint16_t>(i));
        if (ScanListed(f)) listed.push_back(static_cast<uint16_t>(i));
      }
    }
    // A field without data gets an empty name, which keeps the names in step with the field
    // numbers.
    names.push_back('\0');
  }
  WriteFieldTableItem(w, keyField, kDefaultFlags, attributes.data(), static_cast<int16_t>(n),
                      reinterpret_cast<const uint8_t*>(names.data()),
                      static_cast<uint16_t>(names.size()));
  // A single listed field is the key field; it needs no list.
  if (listed.size() >= 2) {
    WriteFieldListItem(w, kKeyFieldsTag, listed.data(), static_cast<uint16_t>(listed.size()));
  }
  // Written even when the list is empty; field 0 is never in it.
  WriteFieldListItem(w, kFieldOrderTag, withData.data(), static_cast<uint16_t>(withData.size()));
  WriteFieldDescriptionsItem(w, static_cast<uint16_t>(n));
}

void WriteDefaultFormatBlob(BlobWriter* w, const FieldScan* table, int n) {
  int k = 0;
  const std::vector<LayoutEntry> entries = LayOut(table, n, &k);
  LayoutHeader header;
  // Cells fill a row of four before the next row begins: k = 5 gives a width of 120 and, with two
  // rows of cells, a height of 20.
  header.width =
      static_cast<uint16_t>(k < kCellsAcross ? kCellWidth * k : kCellWidth * kCellsAcross);
  header.height = static_cast<uint16_t>(kCellHeight * ((k + kCellsAcross - 1) / kCellsAcross));
  header.flags = n > 0 && (table[0].flags & kScanHasData) != 0 ? kShowsExtendedText : 0;
  WriteLayoutHeaderItem(w, header);
  const size_t items = w->beginItem(kLayoutItemsTag);
  uint16_t ordinal = 0;
  for (const LayoutEntry& e : entries) {
    const uint16_t labelLength = static_cast<uint16_t>(e.label.size());
    w->put8(kFieldItemTag);
    w->put8(e.height == 1 ? kOneRowItem : kTallItem);
    // The 18 bytes before the label and the label itself, which has no ending zero: "X2: " gives
    // 22.
    w->put16(static_cast<uint16_t>(FieldLayoutItem::kLabelOffset + labelLength));
    w->put16(ordinal++);
    w->put16(e.field);
    w->put16(static_cast<uint16_t>(e.x));
    w->put16(static_cast<uint16_t>(e.y));
    w->put16(static_cast<uint16_t>(e.x + e.width));
    w->put16(static_cast<uint16_t>(e.y + e.height));
    w->put16(labelLength);
    w->putBytes(reinterpret_cast<const uint8_t*>(e.label.data()), labelLength);
  }
  // The zeros are written before endItem, so they belong to the 'I' item.
  w->putZeros(LayoutItem::kMinLength);
  w->endItem(items);
  // The array is a complete item already and is copied without beginItem and endItem.
  w->putBytes(kDefaultFontSetItem, sizeof kDefaultFontSetItem);
}

Status StoreDefaultFormatFileBlob(DataFile& file, const FieldScan* table, int n, int16_t keyField) {
  DiskAddress address;
  Status status = StoreBuilt(
      file, [&](BlobWriter* w) { WriteDefaultFormatFileBlob(w, table, n, keyField); }, &address);
  // The slot is changed only after the object is stored, so a failure here leaves it as it was.
  if (status != kStatusOk) return status;
  return SetSlotAddress(file, kSlotFormatFileBlob, address.offsetByte, address.sector, true);
}

Status StoreDefaultFormat(DataFile& file, const FieldScan* table, int n) {
  DiskAddress address;
  Status status = StoreBuilt(
      file, [&](BlobWriter* w) { WriteDefaultFormatBlob(w, table, n); }, &address);
  if (status != kStatusOk) return status;
  return SetFormatItem(file, "", kFormatItemBlob, address, nullptr);
}

}  // namespace norvane
