/*
 * Checks how layout blobs are read and written, and what a layout then answers about its fields,
 * tab order, key field and fonts. The helpers build the blobs block by block, and sixFields
 * supplies a format file whose fields cover each state that matters. A blob goes in by one of two
 * ways: read() only parses it, while loadFromReply also marks the fields that are shown, which
 * walking and counting rely on. The font tests at the end also count references on the shared
 * default font set.
 */
#include "Client/Program/Source/formats/Format.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/Program/Source/formats/FieldFontSet.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane::formats {
namespace {

using namespace blob_test;

using formats_test::FileRef;
using formats_test::FormatRef;

// Fields 0-5: 3 hidden, 4 being removed, 5 not defined.
FileRef sixFields() {
  // The six names with their NULs take 3 + 5 + 5 + 7 + 4 + 5 = 29 bytes. The -1 in front says that
  // the file has no key field. In the flag bytes 0x80 marks a field as defined, 0x08 as hidden and
  // 0x10 as being removed.
  const std::string names{"ID\0Name\0Town\0Secret\0Old\0Gone\0", 29};
  const Bytes blob = item('e', cat({le16(-1),
                                    le16(0),
                                    le16(6),
                                    le16(int(names.size())),
                                    {0x80, 0x80, 0x80, 0x88, 0x90, 0x00},
                                    Bytes(names.begin(), names.end())}));
  FileRef file(FormatFile::create());
  EXPECT_EQ(ReadFormatFileBlob(blob.data(), blob.size(), file.get()), kStatusOk);
  return file;
}

Bytes stored(char tag, int flags, int value1, const Bytes& rest) {
  // Every item starts with the same 6 bytes: tag, flags, a 16-bit length and a 16-bit value. The
  // length counts these 6 as well, so an item with 3 further bytes says 9.
  return cat({{uint8_t(tag), uint8_t(flags)}, le16(int(rest.size() + 6)), le16(value1), rest});
}
Bytes rect(int top = 2, int bottom = 3) {
  return cat({le16(1), le16(top), le16(30), le16(bottom)});
}
Bytes fieldItem(int field, const std::string& label, int flags = kItemFieldShown) {
  // The control slot is filled with 0xAB so that a reader which fails to clear it is noticed. It
  // starts at byte 18: 6 of the item's head, 2 of the field number, 8 of the rectangle and 2 of
  // the label length.
  const Bytes slot = flags & kItemHasControl ? Bytes(4, 0xAB) : Bytes();
  return stored(
      'F', flags, 12,
      cat({le16(field), rect(), le16(int(label.size())), slot, Bytes(label.begin(), label.end())}));
}
Bytes bitmapItem() {
  // The 0x7777 stands in the picture slot, at byte 6 + 2 = 8, so that its clearing can be seen.
  return stored('B', 0, 0, cat({le16(0), le16(0x7777), rect(), le16(9), le16(9)}));
}
Bytes pictureItem(int field) {
  return stored('P', 0, 0, cat({le16(field), rect(), le16(0x7777), le16(5), le16(6), le16(7)}));
}
Bytes mergeItem(int number, const Bytes& text, int flags = kItemFieldShown) {
  // In a merge item the slot comes after three more 16-bit values and the text follows it, without
  // a length of its own.
  const Bytes slot = flags & kItemHasControl ? Bytes(4, 0xAB) : Bytes();
  return stored('M', flags, 0, cat({le16(number), rect(), le16(0), le16(0), le16(0), slot, text}));
}
Bytes items(std::initializer_list<Bytes> list) {
  Bytes body;
  for (const Bytes& b : list) body = cat({body, b});
  // A single 0 byte ends the list, standing where the next item's tag would be.
  return item('I', cat({body, {0}}));
}
Bytes header() {
  // The flags 0x0025 matter to several tests: bit 0x01 is not written back, and bit 0x04 has a
  // part in the identifier state.
  return item('H', cat({le16(60), le16(4), le16(2), le16(0x0025), le16(1), le16(0), le16(2),
                        le16(0), le32(8)}));
}
Bytes formatNumbers(char tag, std::initializer_list<int> fields) {
  // The count comes first, then the fields, 16 bits each.
  Bytes body = le16(int(fields.size()));
  for (int f : fields) body = cat({body, le16(f)});
  return item(tag, body);
}

FormatRef read(FormatFile* file, const Bytes& blob, Status* status) {
  // The layout is returned even when reading fails, so that a test can look at what is left in it.
  // The shown bits stay as stored, because nothing here marks the fields.
  FormatRef format(Format::create(file, u"Card"));
  *status = ReadFormatBlob(format.get(), blob.data(), blob.size());
  return format;
}

Bytes writeBlob(const Format& format) {
  // With no buffer the writer only tells the size it needs. The second call must report that same
  // size; the 0xCC filling makes a byte it left out show up in a comparison.
  Bytes out(WriteFormatBlob(format, nullptr, 0), 0xCC);
  EXPECT_EQ(WriteFormatBlob(format, out.data(), out.size()), out.size());
  return out;
}

TEST(Format, NeedsHeaderAndItemsAndTakesTheDefaultFontSetWithoutOne) {
  FileRef file = sixFields();
  Status status;
  // The items are well formed, yet without a header none of them may stay in the layout. The next
  // read has the opposite lack, a header without items, and fails in the same way.
  FormatRef noHeader = read(file.get(), items({fieldItem(1, "Name")}), &status);
  EXPECT_EQ(status, kStatusDamagedFormat);
  EXPECT_TRUE(noHeader->items().empty());
  read(file.get(), header(), &status);
  EXPECT_EQ(status, kStatusDamagedFormat);

  FormatRef format = read(file.get(), cat({header(), items({fieldItem(1, "Name")})}), &status);
  ASSERT_EQ(status, kStatusOk);
  EXPECT_FALSE(format->hasOwnFontSet());
  EXPECT_TRUE(FontSetDescriptionsEqual(format->fontSet(), DefaultFontSetDescription()));
  EXPECT_EQ(format->header().width, 60);
  EXPECT_EQ(format->header().bandHeights[2], 2);
}

TEST(Format, PictureBlocksFillTheFirstBitmapAndPictureItemsInOrder) {
  FileRef file = sixFields();
  Status status;
  const Bytes oldBitmap =
      cat({le32(0), le32(1), le32(1), le32(2), le16(1), le16(1), le32(0), {5, 6}});
  FormatRef format =
      read(file.get(),
           cat({header(), items({fieldItem(1, "Name"), bitmapItem(), pictureItem(2), bitmapItem()}),
                item('g', {1, 2, 3}), item('G', oldBitmap)}),
           &status);
  ASSERT_EQ(status, kStatusOk);
  // There are two picture blocks for three items that can take one. The field item is passed over,
  // 'g' goes to the item at 1, 'G' to the one at 2, and the bitmap at 3 is left without.
  const auto& list = format->items();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_FALSE(list[0].hasPicture);
  ASSERT_TRUE(list[1].hasPicture);
  EXPECT_EQ(list[1].picture, (AttachedPicture{'g', {1, 2, 3}}));
  EXPECT_TRUE(list[1].flags() & format_blob::kPictureShown) << "a 'g' picture";
  ASSERT_TRUE(list[2].hasPicture);
  EXPECT_EQ(list[2].picture.tag, 'G');
  EXPECT_FALSE(list[2].flags() & format_blob::kPictureShown) << "an old bitmap";
  EXPECT_FALSE(list[3].hasPicture);
  // Byte 8 is where bitmapItem put 0x7777.
  EXPECT_EQ(list[1].bytes[8], 0) << "the picture slot is cleared";
}

TEST(Format, ReadWriteReadKeepsItemsHeaderFontsAppearanceAndTabOrderButNotTheGeneration) {
  FileRef file = sixFields();
  Bytes fontTable;
  // Entry k has the use count k + 1 and 50 equal font bytes, so entry 1 is known below by the
  // count 2 and a face name starting with 'B'.
  for (int k = 0; k < 2; ++k)
    fontTable = cat({fontTable, le16(k + 1), Bytes(50, uint8_t('A' + k))});
  const Bytes appearance = cat({{1, 0},
                                le16(2),
                                le16(20),
                                le16(15),
                                le16(10),
                                le16(1),
                                le32(0x123),
                                le32(0xFFFEFF),
                                Bytes(10, 0)});
  const Bytes control = cat({le16(2), le16(1), le32(2), le32(0), {'c', 7, 8}});
  const Bytes blob = cat({
      header(),
      items({fieldItem(1, "Name"),
             fieldItem(2, "\xEF\xBB\xBFTown", kItemFieldShown | kItemHasControl), bitmapItem(),
             mergeItem(0x4000, {'P', 0, 0x5C, 0, 0}), stored('0', 0, 0, {9})}),
      item('g', {1, 2, 3}),
      item('h', control),
      item('A', Bytes(236, 0x11)),
      item('f', fontTable),
      item('a', appearance),
      item('K', {4, 4}),
      item('T', {'u', 1}),
      formatNumbers('q', {2, 1}),
      item('y', le16(9)),
  });
  Status status;
  FormatRef first = read(file.get(), blob, &status);
  ASSERT_EQ(status, kStatusOk);
  // The written bytes are not compared with the blob, which they need not match: the generation is
  // dropped and the header flags change. Instead the second writing must equal the first, which
  // shows that nothing more is lost once a layout has been through the writer.
  const Bytes written = writeBlob(*first);
  FormatRef second = read(file.get(), written, &status);
  ASSERT_EQ(status, kStatusOk);
  EXPECT_EQ(writeBlob(*second), written);

  EXPECT_EQ(first->generation(), 9);
  EXPECT_EQ(second->generation(), 0) << "the generation is the engine's, never written";
  EXPECT_EQ(second->items(), first->items());
  EXPECT_EQ(second->header().headerValue8, 8u);
  // 0x0025 without bit 0x01 is 0x0024.
  EXPECT_EQ(second->header().layoutFlags, 0x0024) << "bits 0x01, 0x08 and 0x10 are not stored";
  EXPECT_TRUE(second->hasOwnFontSet());
  EXPECT_EQ(second->fontSet().lineWidth, first->fontSet().lineWidth);
  ASSERT_EQ(second->fontTable()->size(), 2);
  EXPECT_EQ(second->fontTable()->entry(1).useCount, 2);
  EXPECT_EQ(second->fontTable()->entry(1).font.faceName[0], 'B');
  EXPECT_EQ(second->appearance(), appearance);
  EXPECT_EQ(second->keyboardBytes(), (Bytes{4, 4}));
  EXPECT_EQ(second->tabOrder(), (std::vector<int>{2, 1}));
  EXPECT_EQ(second->summaryFlags(), kMergeUsesRecordCount);

  const LayoutItemData& town = second->items()[1];
  ASSERT_TRUE(town.hasControl);
  EXPECT_EQ(town.control, control);
  // This is the first byte of the slot that fieldItem filled with 0xAB.
  EXPECT_EQ(town.bytes[18], 0) << "the control slot is cleared";
  const auto* townItem = dynamic_cast<const FieldItem*>(second->findFieldItem(2));
  ASSERT_NE(townItem, nullptr);
  // The stored label starts with the three-byte UTF-8 mark EF BB BF. It tells how the text is
  // encoded and is no part of it, so 7 stored bytes give 4 characters.
  EXPECT_EQ(townItem->label(), u"Town");
  EXPECT_EQ(townItem->textLength(true), 4u);
  // All five items stay in the list and are written back, but the '0' item gets no object, which
  // leaves four.
  EXPECT_EQ(second->itemObjects().size(), 4u) << "no object for a '0' item";
}

TEST(Format, OwnTabOrderPlacesEachUsableShownFieldOnce) {
  FileRef file = sixFields();
  Status status;
  // Items for fields 0-5; 6 and 4096 have none.
  FormatRef format =
      read(file.get(),
           cat({header(),
                items({fieldItem(0, "ID"), fieldItem(1, "Name"), fieldItem(2, "Town"),
                       fieldItem(3, "Secret"), fieldItem(4, "Old"), fieldItem(5, "Gone")}),
                formatNumbers('q', {3, 2, 2, 4096, 6, 4, 5}), formatNumbers('q', {1})}),
           &status);
  ASSERT_EQ(status, kStatusOk);
  // Of the first stored list only 2 survives: 3 is hidden, the second 2 is a repeat, 4096 and 6
  // have no item, 4 is being removed and 5 is not defined. Fields 1 and 0 follow. The second list
  // does not replace the first, since {1} alone would give 1, 2, 0.
  EXPECT_EQ(format->tabOrder(), (std::vector<int>{2, 1, 0}))
      << "stored usable fields first, then the field order's, field 0 last";
}

TEST(Format, AReplysTabOrderHoldsTheFieldsShownAndReadsBackTheSame) {
  FileRef file = sixFields();
  // Stored without the shown bit: the reply's reading marks the fields.
  const Bytes blob = cat({header(),
                          items({fieldItem(0, "ID", 0), fieldItem(1, "Name", 0),
                                 fieldItem(2, "Town", 0), fieldItem(3, "Secret", 0)}),
                          formatNumbers('q', {2, 3, 1})});
  FormatRef first(Format::create(file.get(), u"Card"));
  // The fields must be marked before the tab order is settled, or no field would count as shown
  // and the order would be empty. Of the stored 2, 3, 1 the hidden 3 falls out, and the shown 0 is
  // added at the end.
  ASSERT_EQ(first->loadFromReply(blob.data(), blob.size()), kStatusOk);
  EXPECT_EQ(first->tabOrder(), (std::vector<int>{2, 1, 0}));
  const Bytes written = writeBlob(*first);
  Status status;
  // The plain read marks nothing, so it gives the same order only because the written items now
  // carry the shown bit.
  FormatRef second = read(file.get(), written, &status);
  ASSERT_EQ(status, kStatusOk);
  EXPECT_EQ(second->tabOrder(), first->tabOrder());
  EXPECT_EQ(writeBlob(*second), written);
}

TEST(Format, ShownFieldsFollowTheFormatFile) {
  FileRef file = sixFields();
  Status status;
  FormatRef format = read(
      file.get(),
      cat({header(), items({fieldItem(1, "Name", 0), fieldItem(3, "Secret"), fieldItem(4, "Old"),
                            mergeItem(0x4001, {0, 0}), mergeItem(0x4002, {0, 0}, 0)})}),
      &status);
  ASSERT_EQ(status, kStatusOk);
  // For fields of the file the stored bit is overruled both ways: 1 is stored unshown and becomes
  // shown, while 3 and 4 are stored shown and lose it. Merge items keep what was stored, as 0x4001
  // and 0x4002 show. A merge number is protected in either case, and so is a number without an
  // item, such as 2 or -1.
  format->markShownFields();
  const struct {
    int field;
    bool live, visible, isProtected;
  } cases[] = {
      {1, true, true, false},   {3, false, false, false},   {4, false, false, false},
      {2, false, false, true},  {0x4001, true, true, true}, {0x4002, false, false, true},
      {-1, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format->isFieldLive(c.field), c.live) << c.field;
    EXPECT_EQ(format->isFieldVisible(c.field), c.visible) << c.field;
    EXPECT_EQ(format->isFieldProtected(c.field), c.isProtected) << c.field;
  }
}

TEST(Format, FindLoadedGivesTheNewestUsableLayoutOfTheFileAndName) {
  FileRef file = sixFields();
  FileRef other = sixFields();
  FormatRef older(Format::create(file.get(), u"Card"));
  FormatRef newer(Format::create(file.get(), u"card"));
  FormatRef elsewhere(Format::create(other.get(), u"Card"));
  FormatRef accented(Format::create(file.get(), u"\u00C9t\u00E9"));
  // Names are compared without regard to case, so "Card" and "card" are the same layout and the
  // one created later wins. The accented name shows that this holds beyond the ASCII letters.
  EXPECT_EQ(Format::findLoaded(file.get(), u"CARD"), newer.get());
  EXPECT_EQ(Format::findLoaded(other.get(), u"card"), elsewhere.get());
  EXPECT_EQ(Format::findLoaded(file.get(), u"\u00E9T\u00C9"), accented.get());
  EXPECT_EQ(Format::findLoaded(file.get(), u"Cards"), nullptr);
  newer->setReloading(true);
  EXPECT_EQ(Format::findLoaded(file.get(), u"Card"), older.get()) << "one being reloaded";
  newer->setReloading(false);
  // Exclusion hides the layout from lookup just as reloading does, and it stays set to the end of
  // the test. Once the older layout is released, no usable one is left.
  newer->setExcludedFromLookup(true);
  EXPECT_EQ(Format::findLoaded(file.get(), u"Card"), older.get()) << "one excluded";
  older.reset();
  EXPECT_EQ(Format::findLoaded(file.get(), u"Card"), nullptr)
      << "a released layout leaves the list";
}

TEST(Format, TheFramesViewWalksShownFieldsAndAnswersFromTheItems) {
  FileRef file = sixFields();
  const Bytes shown = items({fieldItem(0, "ID"), fieldItem(1, "Name"),
                             fieldItem(2, "Town", kItemFieldShown | kItemHasControl)});
  const struct {
    const char* edge;
    Bytes blob;
    std::vector<int> walk;  // nextField from -1 until -1
  } cases[] = {
      {"the format file's order, field 0 last", cat({header(), shown}), {1, 2, 0}},
      {"only the fields the layout shows",
       cat({header(), items({fieldItem(1, "N"), fieldItem(0, "I")})}),
       {1, 0}},
      {"the layout's own tab order", cat({header(), shown, formatNumbers('q', {2, 1})}), {2, 1, 0}},
  };
  for (const auto& c : cases) {
    FormatRef format(Format::create(file.get(), u"\u00C9tiquette"));
    ASSERT_EQ(format->loadFromReply(c.blob.data(), c.blob.size()), kStatusOk) << c.edge;
    ::norvane::Format& view = *format;
    std::vector<int> walk;
    // -1 both starts and ends the walk. The limit of 10 stops an order that runs in a circle, so
    // that the test fails instead of hanging.
    for (int f = view.nextField(-1); f >= 0 && walk.size() < 10; f = view.nextField(f))
      walk.push_back(f);
    EXPECT_EQ(walk, c.walk) << c.edge;
    // Merge numbers have no place in the tab order, so the walk begins again at its first field.
    EXPECT_EQ(view.nextField(0x4000), c.walk.front()) << c.edge << ": a merge number starts over";
    EXPECT_EQ(view.formatFile(), file.get());
  }
  FormatRef format(Format::create(file.get(), u"\u00C9tiquette"));
  const Bytes blob = cat({header(), shown});
  ASSERT_EQ(format->loadFromReply(blob.data(), blob.size()), kStatusOk);
  ::norvane::Format& view = *format;
  EXPECT_TRUE(view.fieldHasControl(2));
  EXPECT_FALSE(view.fieldHasControl(1));
  EXPECT_FALSE(view.fieldHasControl(0x4000));
  char name[16];
  // The name comes out in a single-byte character set: the accented letter is the one byte C9, so
  // the count is 9, without the NUL.
  EXPECT_EQ(view.getName(name), 9);
  EXPECT_STREQ(name, "\xC9tiquette");
  EXPECT_EQ(view.termRules(), file->termRules());
}

TEST(Format, OrdinalsKeyFieldAndIdentifierStateFollowWhatTheLayoutShows) {
  FileRef file = sixFields();
  const Bytes withoutOrder = cat({header(), items({fieldItem(0, "ID"), fieldItem(1, "Name"),
                                                   fieldItem(2, "Town"), fieldItem(3, "Secret")})});
  const struct {
    const char* edge;
    // Ordinals count from 0 along the tab order, and the two conversions must undo each other. In
    // the second case field 0 keeps the middle place stored for it; it goes last only when the
    // order is filled in from the file.
    Bytes blob;
    std::vector<int> ordinals;  // ordinalToField(0), (1), ...
    std::vector<int> back;      // previousField from a merge number until -1
  } cases[] = {
      {"the file's order", withoutOrder, {1, 2, 0}, {0, 2, 1}},
      {"the own tab order",
       cat({withoutOrder, formatNumbers('q', {2, 0, 1})}),
       {2, 0, 1},
       {1, 0, 2}},
  };
  for (const auto& c : cases) {
    FormatRef format(Format::create(file.get(), u"Card"));
    ASSERT_EQ(format->loadFromReply(c.blob.data(), c.blob.size()), kStatusOk) << c.edge;
    EXPECT_EQ(format->countFields(), int(c.ordinals.size())) << c.edge;
    for (size_t k = 0; k < c.ordinals.size(); ++k) {
      EXPECT_EQ(format->ordinalToField(int(k)), c.ordinals[k]) << c.edge;
      EXPECT_EQ(format->fieldToOrdinal(c.ordinals[k]), int(k)) << c.edge;
    }
    EXPECT_EQ(format->fieldToOrdinal(3), -1) << c.edge << ": hidden";
    std::vector<int> back;
    // A merge number has no place in the order, so going backwards starts from the last field. The
    // limit again guards against a walk that never ends.
    for (int f = format->previousField(0x4000); f >= 0 && back.size() < 10;
         f = format->previousField(f))
      back.push_back(f);
    EXPECT_EQ(back, c.back) << c.edge;
  }

  // Header flag 0x04 set (the header has flags 0x25): field 0 shown counts.
  FormatRef format(Format::create(file.get(), u"Card"));
  ASSERT_EQ(format->loadFromReply(withoutOrder.data(), withoutOrder.size()), kStatusOk);
  // Both parts are needed: the layout further down has the same header flags but no item for field
  // 0, and its state is 0.
  EXPECT_EQ(format->idFieldState(), 0x404);
  EXPECT_EQ(format->keyField(), -1) << "the file has no key field";
  EXPECT_FALSE(format->paintsOwnBack(nullptr));
  FormatRef noId(Format::create(file.get(), u"Card"));
  const Bytes nameOnly = cat({header(), items({fieldItem(1, "Name")})});
  ASSERT_EQ(noId->loadFromReply(nameOnly.data(), nameOnly.size()), kStatusOk);
  EXPECT_EQ(noId->idFieldState(), 0);
}

TEST(Format, KeyFieldIsTheFilesWhenShownElseTheFirstShownKeyField) {
  // Key field 2; field 1 a listed key field too; field 3 a hidden one.
  const std::string names{"ID\0Name\0Town\0Secret\0", 20};
  // Field 2 is the key field proper and the 'i' block lists 1 and 3 as further ones. Field 3 has
  // the flags 0x88, defined but hidden, so it may never be chosen.
  const Bytes fileBlob = cat({item('e', cat({le16(2),
                                             le16(0),
                                             le16(4),
                                             le16(int(names.size())),
                                             {0x80, 0x80, 0x80, 0x88},
                                             Bytes(names.begin(), names.end())})),
                              formatNumbers('i', {1, 3})});
  FileRef file(FormatFile::create());
  ASSERT_EQ(ReadFormatFileBlob(fileBlob.data(), fileBlob.size(), file.get()), kStatusOk);
  const struct {
    const char* edge;
    Bytes items;
    int keyField;
  } cases[] = {
      {"the file's key field shown", items({fieldItem(1, "N"), fieldItem(2, "T")}), 2},
      {"another key field shown", items({fieldItem(3, "S"), fieldItem(1, "N")}), 1},
      {"only a hidden key field", items({fieldItem(3, "S"), fieldItem(0, "I")}), -1},
  };
  // In the second case the hidden 3 comes first among the items and is passed over for 1. In the
  // third case field 0 is shown but is not a key field, so the answer is -1.
  for (const auto& c : cases) {
    FormatRef format(Format::create(file.get(), u"Card"));
    const Bytes blob = cat({header(), c.items});
    ASSERT_EQ(format->loadFromReply(blob.data(), blob.size()), kStatusOk) << c.edge;
    EXPECT_EQ(format->keyField(), c.keyField) << c.edge;
  }
}

class FieldFontSets : public formats_test::DrawingTest {};

TEST_F(FieldFontSets, AnItemsAppearanceEntryStylesItsFieldAndOnlyIt) {
  FileRef file = sixFields();
  const StoredFont font = formats_test::MakeStoredFont("Liberation Serif", 333, 700);
  // A table entry is a 16-bit use count followed by the font's bytes just as they lie in memory.
  Bytes fontTable = le16(1);
  fontTable.insert(fontTable.end(), reinterpret_cast<const uint8_t*>(&font),
                   reinterpret_cast<const uint8_t*>(&font) + sizeof font);
  // Item 1 (Town): one style, font 0 of the table, its own text colour and
  // no background.
  const Bytes appearance =
      cat({{1, 0}, le16(1), le16(20), le16(15), le16(10), le16(0), le32(0x123), le32(0xFFFEFF)});
  Status status;
  FormatRef format = read(file.get(),
                          cat({header(), items({fieldItem(1, "Name"), fieldItem(2, "Town")}),
                               item('f', fontTable), item('a', appearance)}),
                          &status);
  ASSERT_EQ(status, kStatusOk);
  EXPECT_TRUE(format->hasItemsWithoutBackground());
  // The entry names its item by place in the list, counted from 0. Its 1 therefore means Town, the
  // second item, and Name gets nothing.
  EXPECT_EQ(format->findFieldItem(1)->appearance(), nullptr);
  ASSERT_NE(format->findFieldItem(2)->appearance(), nullptr);
  EXPECT_EQ(format->findFieldItem(2)->appearanceLength(), appearance.size());

  FontSet* base = GetDefaultFontSet();
  // The count is taken after this test's own reference was added, so later differences come only
  // from the calls below.
  const int32_t uses = base->refCount;
  FontSet* town = GetFieldFontSet(0, format.get(), base, 2);
  ASSERT_NE(town, nullptr);
  ASSERT_NE(town, base);
  EXPECT_EQ(town->description.textColours[0], 0x123u);
  EXPECT_EQ(town->description.fonts[0].height, 333);
  EXPECT_EQ(town->description.fonts[0].weight, 700);
  // The entry has one style, so only the first colour and font change; the rest is taken from the
  // base set.
  EXPECT_EQ(town->description.textColours[1], base->description.textColours[1]);
  FontSet* name = GetFieldFontSet(0, format.get(), base, 1);
  EXPECT_EQ(name, base) << "no entry: the base set itself";
  // Handing out the base set itself adds a reference, which the caller has to give back like that
  // of a newly made set.
  EXPECT_EQ(base->refCount, uses + 1);
  EXPECT_EQ(GetFieldFontSet(0, format.get(), base, 7), base) << "no item";
  EXPECT_EQ(GetFieldFontSet(0, format.get(), nullptr, 2), nullptr);
  // Four references are given back: the base set's through name, the one from the call for field
  // 7, town's own set, and the one from GetDefaultFontSet. The call with a null base gave null, so
  // it leaves nothing to release.
  FontSet::release(name);
  FontSet::release(base);
  FontSet::release(town);
  FontSet::release(base);
}

TEST_F(FieldFontSets, ALayoutsFontSetIsMadeFromItsOwnDescriptionElseIsTheDefaultSet) {
  FileRef file = sixFields();
  FontSetDescription own = DefaultFontSetDescription();
  // One colour is changed so that the layout's own set can be told from the default.
  own.textColours[0] = 0x456;
  Bytes stored(kFontSetDescriptionSize);
  WriteFontSetDescription(own, stored.data());
  Status status;
  FormatRef styled = read(file.get(), cat({header(), items({}), item('A', stored)}), &status);
  ASSERT_EQ(status, kStatusOk);
  FontSet* set = styled->getFontSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->description.textColours[0], 0x456u);
  // The layout keeps the reference, so the caller does not release what getFontSet returns.
  EXPECT_EQ(styled->getFontSet(), set) << "made once, held by the layout";

  FontSet* shared = GetDefaultFontSet();
  const int32_t uses = shared->refCount;
  {
    FormatRef plain = read(file.get(), cat({header(), items({})}), &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(plain->getFontSet(), shared);
    // The layout takes one reference on the shared set. It goes back when the layout is destroyed
    // at the end of this block, which the count after it confirms.
    EXPECT_EQ(shared->refCount, uses + 1);
  }
  EXPECT_EQ(shared->refCount, uses) << "given back with the layout";
  FontSet::release(shared);
}

}  // namespace
}  // namespace norvane::formats
