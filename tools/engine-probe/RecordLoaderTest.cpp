/*
 * Checks the parsers for validator and control texts, the blobs built from their results, and a
 * whole load through an engine. The parser and blob tests need no session: they build a blob in
 * memory, find an item in it by tag, and read that item back with the storage readers, so writer
 * and reader are held to the same layout. The last test loads rows over a link and reads the
 * validators from the blob the engine returns on opening the format file. Fields are numbered from
 * 1 in the order of the column names, so the second name is field 2 throughout.
 */
#include "tools/engine-probe/RecordLoader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"

#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "tools/engine-probe/ProbeSession.h"

namespace norvane::probe {
namespace {

TEST(ProbeValidator, ReadsFieldKindAndData) {
  const struct {
    const char* text;
    bool read;
    const char* column;
    int kind;
    // For a shared list this is the name without its '@', which shows up in the options instead.
    const char* data;
    int options;  // 0 unless given
  } cases[] = {
      {"title=0:red green", true, "title", 0, "red green"},
      {"colour=0:@colours", true, "colour", 0, "colours", 0x3000},  // a shared list
      {"a b=15:", true, "a b", 15, ""},
      {"code=9:x=y:z", true, "code", 9, "x=y:z"},
      {"title=16:red", false, "", 0, ""},
      {"title=:red", false, "", 0, ""},
      {"=0:red", false, "", 0, ""},
      {"title=0x1:red", false, "", 0, ""},
      {"title:0", false, "", 0, ""},
  };
  // The split is at the first '=' and the first ':' after it, so "code=9:x=y:z" keeps "x=y:z"
  // whole as data. The kind has to be a decimal number from 0 to 15: 16, an empty kind and "0x1"
  // are all refused.
  for (const auto& c : cases) {
    ProbeValidator v;
    ASSERT_EQ(ParseProbeValidator(c.text, &v), c.read) << c.text;
    // For a refused text only the return value is checked; the contents of v are left open.
    if (!c.read) continue;
    EXPECT_EQ(v.column, c.column);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.data, c.data);
    EXPECT_EQ(v.options, c.options) << c.text;
  }
}

TEST(ProbeValidator, TheFormatFileBlobCarriesTheValidatorsOfItsColumns) {
  // The order given differs from the column order and title appears twice, so the checks below
  // show that validators keep the caller's order and that one field may have several.
  const std::vector<uint8_t> blob = CardFormatFileBlob(
      {"title", "code"}, {}, {{"code", 0, "red green"}, {"title", 5, ""}, {"title", 0, "rød"}});
  BlobItem item;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), format_file_blob::kValidatorsTag,
                         kStatusDamagedFormatFile, &item),
            kStatusOk);
  std::vector<ValidatorRecordRef> validators;
  ASSERT_EQ(ReadValidatorsItem(item, &validators), kStatusOk);
  // The count has to stop the test on a mismatch, since the elements are indexed next.
  ASSERT_EQ(validators.size(), 3u);
  EXPECT_EQ(validators[0].field, 2);
  EXPECT_EQ(validators[0].kind, 0);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(validators[0].data), validators[0].dataLength),
      "red green");
  EXPECT_EQ(validators[1].field, 1);
  EXPECT_EQ(validators[1].kind, 5);
  EXPECT_EQ(validators[1].dataLength, 0u);
  // The three mark bytes come before the text because of the one letter outside ASCII; "red green"
  // above has none. The literal is broken before "d" because a hex escape takes every hex digit
  // that follows, and would read \xB8d as one value.
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(validators[2].data), validators[2].dataLength),
      "\xEF\xBB\xBFr\xC3\xB8"
      "d")
      << "stored text marks UTF-8";
}

TEST(ProbeControl, ReadsFieldKindAndListAndTheLayoutCarriesIt) {
  ProbeControl control;
  ASSERT_TRUE(ParseProbeControl("Answer=RadioButtons:Y=Yes N=No", &control));
  EXPECT_EQ(control.column, "Answer");
  EXPECT_EQ(control.kind, "RadioButtons");
  EXPECT_EQ(control.list, "Y=Yes N=No") << "split at the first '=' and the ':' after it";
  // In turn: no '=' at all, an empty column, an empty kind.
  for (const char* wrong : {"Answer:RadioButtons", "=RadioButtons:Y", "Answer=:Y"}) {
    EXPECT_FALSE(ParseProbeControl(wrong, &control)) << wrong;
  }

  // The control parsed first is used here after three failed parses into the same object, so the
  // test relies on a failed parse leaving its output as it was.
  const std::vector<uint8_t> blob = CardLayoutBlob({"title", "Answer"}, {}, {control});
  ASSERT_EQ(CheckClientFormatBlob(blob.data(), blob.size()), kStatusOk);
  BlobItem items;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), format_blob::kLayoutItemsTag,
                         kStatusDamagedFormat, &items),
            kStatusOk);
  std::vector<LayoutItemRef> refs;
  ASSERT_EQ(ReadStoredLayoutItems(items, &refs), kStatusOk);
  ASSERT_EQ(refs.size(), 2u);
  // Item offsets count from the start of the item's body, not from the start of the blob.
  const uint8_t* answer = items.body() + refs[1].offset;
  EXPECT_EQ(answer[1], format_blob::kFieldItemShown | format_blob::kControlSlotFlag);
  EXPECT_EQ(refs[1].length, format_blob::FieldLayoutItem::kLabelOffset +
                                format_blob::FieldLayoutItem::kControlSlotSize)
      << "the control slot and no label";
  EXPECT_EQ(items.body()[refs[0].offset + 1], format_blob::kFieldItemShown) << "title: no control";

  BlobItem block;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), format_blob::kFieldControlTag,
                         kStatusDamagedFormat, &block),
            kStatusOk);
  FieldControlItemRef read;
  ASSERT_EQ(ReadFieldControlItem(block, &read), kStatusOk);
  EXPECT_EQ(read.field, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.text), read.textLength), "RadioButtons");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.dataA), read.dataALength), "Y=Yes N=No");
  EXPECT_EQ(read.dataBLength, 0u);
}

TEST(ProbeControl, TheCardCanCarryABarcodeOfAFieldAndAPictureButton) {
  // The 2 is a field number, not an index, so the barcode shows "code".
  const std::vector<uint8_t> blob = CardLayoutBlob({"title", "code"}, {}, {}, 2, "Say hello");
  ASSERT_EQ(CheckClientFormatBlob(blob.data(), blob.size()), kStatusOk);
  BlobItem items;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), format_blob::kLayoutItemsTag,
                         kStatusDamagedFormat, &items),
            kStatusOk);
  std::vector<LayoutItemRef> refs;
  ASSERT_EQ(ReadStoredLayoutItems(items, &refs), kStatusOk);
  std::string tags;
  for (const LayoutItemRef& ref : refs) tags += char(ref.tag);
  // The items follow the order of the card: both fields, then the merge item, then the picture
  // button.
  EXPECT_EQ(tags, "FFMP");
  const uint8_t* merge = items.body() + refs[2].offset;
  EXPECT_EQ(merge[1], format_blob::kFieldItemShown | format_blob::kControlSlotFlag);
  const uint8_t* button = items.body() + refs[3].offset;
  EXPECT_EQ(button[1], 0x08) << "a macro button for browse mode";
  const std::string texts(
      reinterpret_cast<const char*>(button) + format_blob::PictureLayoutItem::kFixedLength,
      refs[3].length - format_blob::PictureLayoutItem::kFixedLength);
  // The length is given because the literal would otherwise end at its zero byte: nine characters
  // and the terminator make 10.
  EXPECT_EQ(texts, std::string("Say hello\0", 10));

  BlobItem block;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), format_blob::kFieldControlTag,
                         kStatusDamagedFormat, &block),
            kStatusOk);
  FieldControlItemRef control;
  ASSERT_EQ(ReadFieldControlItem(block, &control), kStatusOk);
  // The control block refers to the merge item by its own number, not to field 2 whose value it
  // shows.
  EXPECT_EQ(control.field, kCardBarcodeItem);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(control.text), control.textLength),
            "Barcode");
  BlobItem picture;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), format_blob::kOldBitmapTag, kStatusDamagedFormat,
                         &picture),
            kStatusOk);
  // The pixels take one byte each, 8 x 8 = 64, so the whole item is 93 bytes.
  EXPECT_EQ(picture.length, 5u + 24 + 64) << "8 x 8 pixels of 8 bits";
}

// The engine keeps the validators a load gives the format file: a client
// opening it later is given them.
class ValidatorLoad : public ProbeSession {};

TEST_F(ValidatorLoad, AClientOpeningTheLoadedFormatFileIsGivenItsValidators) {
  const std::string db = folder_ + "/cards";
  std::istringstream csv("title,colour\nchair,red\ntable,blue\n");
  LoadOptions options;
  options.validators = {{"colour", 0, "red green blue"}, {"title", 6, "1:20"}};
  std::string error;
  // The heading row is not counted, so three lines give 2 records.
  ASSERT_EQ(LoadCsv(link_, db, csv, options, &error), 2) << error;
  // The load takes the base name, while opening the format file directly needs the ".fmt" ending.
  const std::optional<wire::FmtFileOpenReply> open =
      wire::ParseFmtFileOpenReply(openFormatFile(90, db + ".fmt", 0, 0), wire::S_FMTFILE_OPEN);
  ASSERT_TRUE(open.has_value());
  BlobItem item;
  ASSERT_EQ(FindBlobItem(open->blob.data(), open->blob.size(), format_file_blob::kValidatorsTag,
                         kStatusDamagedFormatFile, &item),
            kStatusOk);
  std::vector<ValidatorRecordRef> validators;
  ASSERT_EQ(ReadValidatorsItem(item, &validators), kStatusOk);
  ASSERT_EQ(validators.size(), 2u);
  EXPECT_EQ(validators[0].field, 2);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(validators[0].data), validators[0].dataLength),
      "red green blue");
  EXPECT_EQ(validators[1].kind, 6);

  // A validator of a column the input lacks makes no database.
  std::istringstream other("title\nchair\n");
  // This replaces the whole list, so "size" is the only validator, and the sole column "title"
  // does not match it.
  options.validators = {{"size", 0, "big"}};
  EXPECT_EQ(LoadCsv(link_, folder_ + "/other", other, options, &error), -1);
  EXPECT_EQ(error, "no column is named size");
}

}  // namespace
}  // namespace norvane::probe
