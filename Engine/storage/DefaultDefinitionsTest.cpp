/*
 * Checks the default blobs at three levels: raw item bytes, what the regular readers make of them,
 * and a round trip through a real file. Small scan tables go through FormatFileBlobOf and
 * FormatBlobOf, which run the writers in memory, and FieldItems and Names then decode the parts
 * that the tests compare. Only the last test touches the disk, and it compares the stored layout
 * with the one built in memory.
 */
#include "Engine/storage/DefaultDefinitions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/FormatDirectory.h"
#include "Engine/storage/FormatFileCopy.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using namespace blob_test;

// The fonts-and-colours item as the layout's readers expect it, row by row.
const char* const kFontSetRows[] = {
    "41 F1 00 00 00 5B FF 00 00 00 00 00 00 90 01 00",
    "00 00 00 03 02 01 31 43 6F 75 72 69 65 72 20 4E",
    "65 77 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
    "00 00 00 00 00 00 00 5B FF 00 00 00 00 00 00 90",
    "01 00 00 00 00 03 02 01 31 43 6F 75 72 69 65 72",
    "20 4E 65 77 00 00 00 00 00 00 00 00 00 00 00 00",
    "00 00 00 00 00 00 00 00 00 5B FF 00 00 00 00 00",
    "00 BC 02 00 00 00 00 03 02 01 31 43 6F 75 72 69",
    "65 72 20 4E 65 77 00 00 00 00 00 00 00 00 00 00",
    "00 00 00 00 00 00 00 00 00 00 00 5B FF 00 00 00",
    "00 00 00 90 01 00 00 00 00 03 02 01 31 43 6F 75",
    "72 69 65 72 20 4E 65 77 00 00 00 00 00 00 00 00",
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
    "00 00 00 00 00 80 00 00 00 00 00 00 00 E0 E0 E0",
    "00 FF FF C0 00 FF FF C0 00 FF FF FF 00 00 0F 3C",
    "00",
};

// Turns the rows into bytes, one hex pair at a time. %n tells how many characters sscanf used, so
// p moves on by just that much; text that is not hex ends the row early, which the size check in
// the test would notice. Fifteen rows of 16 and one of 1 make 241.
Bytes FontSetFromRows() {
  Bytes out;
  for (const char* row : kFontSetRows) {
    for (const char* p = row; *p != 0;) {
      unsigned v = 0;
      int used = 0;
      if (std::sscanf(p, "%2x%n", &v, &used) != 1) break;
      out.push_back(uint8_t(v));
      p += used;
      while (*p == ' ') ++p;
    }
  }
  return out;
}

// Gives every field a width of 5, so a label of four characters makes an entry 9 wide.
std::vector<FieldScan> Table(std::initializer_list<uint32_t> flags) {
  std::vector<FieldScan> t;
  for (uint32_t f : flags) t.push_back({f, 5});
  return t;
}

// The default key of -1 is read back unchanged as keyField in the first test.
Bytes FormatFileBlobOf(const std::vector<FieldScan>& t, int16_t key = -1) {
  return written(
      [&](BlobWriter* w) { WriteDefaultFormatFileBlob(w, t.data(), int(t.size()), key); });
}
Bytes FormatBlobOf(const std::vector<FieldScan>& t) {
  return written([&](BlobWriter* w) { WriteDefaultFormatBlob(w, t.data(), int(t.size())); });
}

// One 'F' sub-item as laid out.
struct Placed {
  uint8_t flags;
  uint16_t field, left, top, right, bottom;
  std::string label;
};
// Reads the fields at the offsets the writer puts them: flags at 1, field at 6, the four edges
// from 8 to 14, label length at 16 and label at 18. The label has no ending zero, so its length
// must be passed on. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::vector<Placed> FieldItems(const Bytes& blob) {
  BlobItem layout;
  EXPECT_EQ(FindBlobItem(blob.data(), blob.size(), 'I', kStatusDamagedFormat, &layout), kStatusOk);
  std::vector<Placed> out;
  LayoutItemWalk walk(layout.body(), layout.bodyLength());
  LayoutItemRef ref;
  while (walk.next(&ref)) {
    const uint8_t* p = layout.body() + ref.offset;
    out.push_back({p[1], getLe16(p + 6), getLe16(p + 8), getLe16(p + 10), getLe16(p + 12),
                   getLe16(p + 14),
                   std::string(reinterpret_cast<const char*>(p + 18), getLe16(p + 16))});
  }
  EXPECT_EQ(walk.status(), kStatusOk);
  return out;
}

// The field count is at offset 9 of the item. The names follow 13 fixed bytes and one attribute
// byte per field, each ended by a zero, so the step to the next is its size plus 1, also for an
// empty name.
std::vector<std::string> Names(const Bytes& blob) {
  BlobItem e;
  EXPECT_EQ(FindBlobItem(blob.data(), blob.size(), 'e', kStatusDamagedFormatFile, &e), kStatusOk);
  const uint16_t n = getLe16(e.bytes + 9);
  const char* names = reinterpret_cast<const char*>(e.bytes + 13 + n);
  std::vector<std::string> out;
  for (uint16_t i = 0; i < n; ++i) {
    out.emplace_back(names);
    names += out.back().size() + 1;
  }
  return out;
}

TEST(DefaultDefinitions, ThreeFieldsWithDataAreNamedAndLaidOutWithNumberedLabels) {
  const std::vector<FieldScan> t = Table({kScanHasData, kScanHasData, kScanHasData});
  const Bytes blob = FormatFileBlobOf(t);
  FormatFileDefinitions d;
  ASSERT_EQ(ReadFormatFileDefinitions(blob.data(), blob.size(), &d), kStatusOk);
  EXPECT_EQ(d.fieldCount, 3);
  EXPECT_EQ(d.keyField, -1);
  // 129 is the exists bit, 128, with the 1 of a plain field; only the low byte is compared.
  for (int f = 0; f < 3; ++f) EXPECT_EQ(d.attributes[f] & 0xFF, 129) << f;
  EXPECT_EQ(Names(blob), (std::vector<std::string>{"**", "X1", "X2"}));
  BlobItem q;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), 'q', kStatusDamagedFormatFile, &q), kStatusOk);
  // The count 2, then fields 1 and 2: field 0 is not part of the order.
  EXPECT_EQ(Bytes(q.bytes, q.bytes + q.length), item('q', cat({le16(2), le16(1), le16(2)})));
  BlobItem dItem;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), 'd', kStatusDamagedFormatFile, &dItem),
            kStatusOk);
  // The count and the three values take 2 + 6 = 8 bytes, so 8 is where the closing zero byte lies
  // in the body.
  EXPECT_EQ(Bytes(dItem.bytes, dItem.bytes + dItem.length),
            item('d', cat({le16(3), le16(8), le16(8), le16(8), {0}})));

  const Bytes format = FormatBlobOf(t);
  ASSERT_EQ(CheckFormatBlob(format.data(), format.size()), kStatusOk);
  const std::vector<Placed> placed = FieldItems(format);
  ASSERT_EQ(placed.size(), 3u);
  // Field 0 across the top; "X2: " + 5 characters, then "X3: " beside it.
  EXPECT_EQ(placed[0].field, 0);
  EXPECT_EQ(placed[0].right - placed[0].left, 80);
  EXPECT_EQ(placed[0].label, "");
  // Labels run one ahead of the names X1 and X2 here, because field 0 has used up label number 1.
  EXPECT_EQ(placed[1].label, "X2: ");
  EXPECT_EQ(placed[2].label, "X3: ");
  EXPECT_EQ(placed[1].left, 0);
  EXPECT_EQ(placed[1].right, 9);
  // The first entry ends at 9 and one blank column follows.
  EXPECT_EQ(placed[2].left, 10);
  for (const Placed& p : placed) EXPECT_EQ(p.flags, 0x24);
  // One cell used: 30 wide, 10 high; field 0 has data, so flags 4.
  EXPECT_EQ(Bytes(format.begin(), format.begin() + 25),
            item('H', cat({le16(30), le16(10), le16(0), le32(4), Bytes(10, 0)})));
}

TEST(DefaultDefinitions, TheFontsAndColoursItemIsTheFixed241Bytes) {
  const Bytes format = FormatBlobOf(Table({0, kScanHasData}));
  // The expected bytes come from the rows above and not from kDefaultFontSetItem, so a slip in
  // that array shows up here.
  const Bytes expected = FontSetFromRows();
  ASSERT_EQ(expected.size(), 241u);
  ASSERT_GE(format.size(), expected.size());
  // The item is the last one of the blob, so it is compared from the end; the size check before
  // keeps end() - 241 inside the buffer.
  EXPECT_EQ(Bytes(format.end() - 241, format.end()), expected);
}

TEST(DefaultDefinitions, ListedAndPictureFieldsGetBoxesAndOnlyTwoListedOnesAList) {
  constexpr uint32_t kListed = kScanHasData | kScanImages | kScanNotLockBytes;
  constexpr uint32_t kPicture = kScanHasData | kScanNotImages | kScanLockBytes;
  struct Case {
    const char* name;
    std::vector<FieldScan> table;
    bool hasList;
  } cases[] = {
      {"OneListedField", Table({0, kListed, kScanHasData}), false},
      {"TwoListedFields", Table({0, kListed, kListed}), true},
      {"CancelledListing", Table({0, kListed | kScanNotImages, kListed}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes blob = FormatFileBlobOf(c.table);
    BlobItem i;
    const Status found = FindBlobItem(blob.data(), blob.size(), 'i', kStatusDamagedFormatFile, &i);
    // A missing item must show as a status other than kStatusOk; which one is not checked.
    EXPECT_EQ(found == kStatusOk, c.hasList);
    if (c.hasList) {
      EXPECT_EQ(Bytes(i.bytes, i.bytes + i.length), item('i', cat({le16(2), le16(1), le16(2)})));
    }
  }
  // One field of each kind: no data, listed, picture and terms only. The last shows that terms
  // without kScanHasData are enough for a field to exist.
  const std::vector<FieldScan> t = Table({0, kListed, kPicture, kScanHasTerms});
  FormatFileDefinitions d;
  const Bytes blob = FormatFileBlobOf(t, 1);
  ASSERT_EQ(ReadFormatFileDefinitions(blob.data(), blob.size(), &d), kStatusOk);
  EXPECT_EQ(d.keyField, 1);
  EXPECT_EQ(d.attributes[0], 0);
  EXPECT_EQ(d.attributes[1] & 0xFF, 128);
  // 128 for exists plus 32 for a picture; 130 below is 128 plus the 2 of an indexed field.
  EXPECT_EQ(d.attributes[2] & 0xFF, 160);
  EXPECT_EQ(d.attributes[3] & 0xFF, 130);
  // Two boxes in cells 0 and 1, the plain field in cell 2 with label 3.
  const std::vector<Placed> placed = FieldItems(FormatBlobOf(t));
  // Field 0 has no data and so no entry, which makes placed[0] field 1.
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0].left, 0);
  EXPECT_EQ(placed[0].bottom, 10);
  // A box is 10 rows high, and any height other than 1 gives the flags 0x0C.
  EXPECT_EQ(placed[0].flags, 0x0C);
  EXPECT_EQ(placed[1].left, 30);
  EXPECT_EQ(placed[2].left, 60);
  // The boxes show no label but still use up the numbers 1 and 2.
  EXPECT_EQ(placed[2].label, "X3: ");
}

TEST(DefaultDefinitions, AWideFieldTakesTwoRowsAndAFullCellMovesOnToTheNext) {
  // "X1: " and 60 characters make a span of 64, which is cut to 30 columns and two rows.
  std::vector<FieldScan> t(12, FieldScan{kScanHasData, 60});
  t[0].flags = 0;
  const std::vector<Placed> placed = FieldItems(FormatBlobOf(t));
  ASSERT_EQ(placed.size(), 11u);
  EXPECT_EQ(placed[0].bottom - placed[0].top, 2);
  EXPECT_EQ(placed[0].right - placed[0].left, 30);
  EXPECT_EQ(placed[0].flags, 0x0C);
  // Five two-row entries fill a cell; the sixth starts the next one.
  EXPECT_EQ(placed[4].top, 8);
  EXPECT_EQ(placed[5].top, 0);
  EXPECT_EQ(placed[5].left, 30);
}

TEST(DefaultDefinitions, StoredBlobsReadBackThroughTheFormatFile) {
  const std::string path = testing_env::makeTempFolder() + "/cards.tmp";
  DataFile* file = nullptr;
  ASSERT_EQ(CreateFormatFileForRebuild(&file, path.c_str()), kStatusOk);
  EXPECT_FALSE(HasFormatFileBlob(file));
  EXPECT_FALSE(HasUnnamedFormat(file));
  DataFile* second = nullptr;
  // While the first file is still open, creating it again at the same path must fail and hand back
  // no file.
  EXPECT_EQ(CreateFormatFileForRebuild(&second, path.c_str()), kStatusExistsExclusive);
  EXPECT_EQ(second, nullptr);
  // Fields 0 and 2 are empty, to show that gaps survive the round trip: four fields are counted
  // and field 2 reads back with attribute 0.
  const std::vector<FieldScan> t = Table({0, kScanHasData, 0, kScanHasData});
  ASSERT_EQ(StoreDefaultFormatFileBlob(*file, t.data(), 4, -1), kStatusOk);
  ASSERT_EQ(StoreDefaultFormat(*file, t.data(), 4), kStatusOk);
  EXPECT_TRUE(HasFormatFileBlob(file));
  EXPECT_TRUE(HasUnnamedFormat(file));
  FmtFile* definitions = nullptr;
  ASSERT_EQ(FmtFileCreate(&definitions, file), kStatusOk);
  EXPECT_EQ(definitions->fieldCount(), 4);
  EXPECT_EQ(definitions->definitions_.attributes[1] & 0xFF, 129);
  EXPECT_EQ(definitions->definitions_.attributes[2], 0);
  FormatEntry unnamed;
  ASSERT_EQ(FindFormatEntry(*file, "", &unnamed), kStatusOk);
  Bytes format;
  ASSERT_EQ(ReadWholeObject(*file, unnamed.item[kFormatItemBlob], &format), kStatusOk);
  // Equal to the blob built in memory, so the stored object has neither lost nor gained bytes.
  EXPECT_EQ(format, FormatBlobOf(t));
  FmtFileRelease(definitions);
  // Set before the release, so that closing the file also removes it.
  file->deleteOnClose_ = true;
  DataFile::release(file);
}

}  // namespace
}  // namespace norvane
