/*
 * Tests the engine's side of the FormatFile blob: reading it into FormatFileDefinitions, walking
 * field controls, writing new items and making the body for a client. The helpers assemble items
 * from raw bytes and can store a false length, so that damage is made on purpose. The engine
 * reports damage as kStatusDamagedFormatFile, not with the status of the client's readers. Writers
 * are compared byte for byte with hand-built items, and the definition items are also read back.
 */
#include "Engine/storage/shared/FormatFileBlob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane {
namespace {

using namespace blob_test;
using namespace format_file_blob;

// Like the other builders here, it lets the stored size differ from the real one: namesLength
// changes only the size field, and -1 stores the true size.
Bytes fieldTable(int keyField, int flags, int count, const Bytes& attributes, const Bytes& names,
                 int namesLength = -1) {
  return item('e',
              cat({le16(keyField), le16(flags), le16(count),
                   le16(namesLength >= 0 ? namesLength : int(names.size())), attributes, names}));
}

// One control of a 'V' or 'w' item: an 11-byte head (type 2, field 2, flags 1, two zero bytes,
// data length 4) and its data. dataLength is 64 bits wide so that lengths such as 0xFFFFFFF5 can
// be given while -1 still means the real size.
Bytes control(int type, int field, int flags, const Bytes& data, int64_t dataLength = -1) {
  return cat({le16(type),
              le16(field),
              {uint8_t(flags), 0, 0},
              le32(dataLength >= 0 ? uint32_t(dataLength) : uint32_t(data.size())),
              data});
}

Bytes fieldList(char tag, int count, const Bytes& fields) {
  return item(tag, cat({le16(count), fields}));
}

Status read(const Bytes& blob, FormatFileDefinitions* out) {
  return ReadFormatFileDefinitions(blob.data(), blob.size(), out);
}

// Field numbers outside the table are passed over, not treated as damage: with 4 fields, the
// listed field 9 and the control for field 7 leave no trace.
TEST(FormatFileBlob, ReadsTheItemsTheEngineUses) {
  const Bytes blob = cat({
      fieldTable(2, 0x0627, 4, {0x80, kAttributeNone, 0xA0, 0x90}, {'a', 0, 0, 'p', 0, 'd', 0}),
      fieldList('i', 2, cat({le16(1), le16(9)})),
      item('S', cat({le32(0x00010407), le32(11), le32(kSpellingDictionaryBesideFile), le32(13),
                     le32(14), le16(0)})),
      item('V', cat({control(14, 3, 1, {1, 2, 3}), control(14, 7, 1, {}), control(2, 0, 1, {9})})),
      item('K', {1, 2, 3}),
      item('c', {'r', 'u', 'l', 'e', 's'}),
      item('x', Bytes(26, 0)),
  });
  FormatFileDefinitions d;
  ASSERT_EQ(read(blob, &d), kStatusOk);
  // The key field stored in 'e' stands, although the 'i' list names field 1 first.
  EXPECT_EQ(d.keyField, 2);
  // The stored flags are not taken over whole: apart from kFlagRead, only 0x0021 of 0x0627
  // remains.
  EXPECT_EQ(d.flags, 0x0021 | kFlagRead);
  // Field 1 gets kFieldKey from the 'i' list and field 2 from being the key field. Field 3 gets
  // its two flags from the control of type 14 with flag 1; the control of type 2 adds nothing to
  // field 0.
  ASSERT_EQ(d.fieldCount, 4);
  EXPECT_EQ(d.attributes,
            (std::vector<uint16_t>{0x80, kFieldKey, 0xA0 | kFieldKey,
                                   0x90 | kFieldAutomaticNumber | kFieldRenumberAlways}));
  EXPECT_TRUE(d.hasPictureFields());
  EXPECT_TRUE(d.hasListedFields());
  EXPECT_TRUE(d.fieldShown(0));
  EXPECT_FALSE(d.fieldShown(1));  // no attributes
  EXPECT_TRUE(d.fieldShown(2));
  EXPECT_FALSE(d.fieldShown(3));  // deleted
  EXPECT_FALSE(d.fieldShown(4));
  EXPECT_FALSE(d.fieldShown(-1));
  // Only the low half of the first spelling value is the language: 0x00010407 gives 0x0407.
  EXPECT_EQ(d.spellingLanguage(), 0x0407);
  EXPECT_EQ(d.spellingFlags(), kSpellingDictionaryBesideFile);
  EXPECT_EQ(d.spelling[1], 11u);
  EXPECT_EQ(d.spelling[4], 14u);
  EXPECT_TRUE(d.hasRulesText);
  EXPECT_EQ(std::string(d.rulesText.begin(), d.rulesText.end()), "rules");
}

// "First" means the lowest field number, not the first entry: the list holds 3, then 1, and the
// key field becomes 1. Both listed fields are marked as key fields, the unlisted field 2 is not.
TEST(FormatFileBlob, FirstListedFieldBecomesTheKeyFieldWhenThereIsNone) {
  const Bytes blob = cat({fieldTable(-1, 0, 5, {0x80, 0x80, 0x80, 0x80, 0x80}, Bytes(5, 0)),
                          fieldList('i', 2, cat({le16(3), le16(1)}))});
  FormatFileDefinitions d;
  ASSERT_EQ(read(blob, &d), kStatusOk);
  EXPECT_EQ(d.keyField, 1);
  EXPECT_EQ(d.attributes[1] & kFieldKey, kFieldKey);
  EXPECT_EQ(d.attributes[3] & kFieldKey, kFieldKey);
  EXPECT_EQ(d.attributes[2] & kFieldKey, 0);
}

// For the engine a blob without an 'e' is valid and means no fields, whereas the client's check
// refuses it. kFlagRead is set even so.
TEST(FormatFileBlob, EmptyBlobReadsAsNoFields) {
  FormatFileDefinitions d;
  ASSERT_EQ(read({}, &d), kStatusOk);
  EXPECT_EQ(d.keyField, -1);
  EXPECT_EQ(d.fieldCount, 0);
  EXPECT_EQ(d.flags, kFlagRead);
  EXPECT_FALSE(d.hasRulesText);
}

TEST(FormatFileBlob, ScrambledItemSetsItsFlagAndKeepsItsBytes) {
  const Bytes table = fieldTable(-1, 0, 2, {0x80, 0x80}, {0, 0});
  // The client's 25-byte form: its block's bytes, read as a control's data
  // length, claim far more than the item holds; that is not damage.
  const Bytes clientShaped = item('w', cat({le16(1), le16(0x1234), Bytes(16, 0xA7)}));
  // The first two bytes serve both as flag word and as control type. Type 14 is therefore a
  // nonzero flag word, and the item sets the scrambled flag as well as the automatic number of
  // field 1.
  const Bytes withControl = item('w', control(14, 1, 0, {}));
  struct Case {
    const char* name;
    Bytes w;
    bool flagSet;
    uint16_t field1Flags;
  } cases[] = {
      {"five bytes", item('w', {}), true, 0},
      {"client shaped", clientShaped, true, 0},
      {"flag word zero", item('w', cat({le16(0), le16(5), Bytes(16, 0xFF)})), false, 0},
      {"automatic-number control", withControl, true, kFieldAutomaticNumber},
  };
  for (const Case& c : cases) {
    FormatFileDefinitions d;
    ASSERT_EQ(read(cat({table, c.w}), &d), kStatusOk) << c.name;
    EXPECT_EQ((d.flags & kFlagScrambledSettings) != 0, c.flagSet) << c.name;
    // The mask leaves out the stored attribute 0x80, so only what the reader added is compared.
    EXPECT_EQ(d.attributes[1] & 0x300, c.field1Flags) << c.name;
    // The kept bytes are the item without its 5-byte head, whether or not the flag was set.
    EXPECT_EQ(d.scrambledItem, Bytes(c.w.begin() + 5, c.w.end())) << c.name;
  }
}

TEST(FormatFileBlob, InnerCountsThatDoNotFitTheirItemGive33) {
  const Bytes table = fieldTable(-1, 0, 2, {0x80, 0x80}, {0, 0});
  // Each damaged item is followed by a sound one, so a reader that ran past
  // its item would find bytes to read instead of the blob's end.
  const Bytes tail = item('K', Bytes(40, 0x0E));
  // Several sizes are just one step off: a field table body of 7 bytes where the fixed part takes
  // 8, and 19 spelling bytes where five values take 20. The huge data length 0xFFFFFFF5 plus the
  // 11-byte control head is 2^32, which would wrap to 0 in 32 bits. A 'w' of six bytes is damage,
  // although one of five is not. The stored length 200 exceeds even the blob with its tail.
  struct Case {
    const char* name;
    Bytes blob;
  } cases[] = {
      {"field count negative", fieldTable(-1, 0, -1, {}, {})},
      {"field count beyond item", fieldTable(-1, 0, 3, {0x80, 0x80}, {})},
      {"names beyond item", fieldTable(-1, 0, 2, {0x80, 0x80}, {'a', 0}, 3)},
      {"field table head cut", item('e', Bytes(7, 0))},
      {"listed count negative", cat({table, fieldList('i', -2, {})})},
      {"listed count beyond item", cat({table, fieldList('i', 3, cat({le16(0), le16(1)}))})},
      {"listed head cut", cat({table, item('i', {1})})},
      {"spelling too short", cat({table, item('S', Bytes(19, 0))})},
      {"control head cut", cat({table, item('V', cat({control(14, 0, 0, {}), Bytes(5, 0)}))})},
      {"control data beyond item", cat({table, item('V', control(14, 0, 0, {1, 2}, 3))})},
      {"control data length huge", cat({table, item('V', control(14, 0, 0, {}, 0xFFFFFFF5))})},
      {"scrambled item of six bytes", cat({table, item('w', {1})})},
      {"item length below head", cat({table, item('q', {}, 4)})},
      {"item past the blob", cat({table, item('q', {1, 2}, 200)})},
  };
  for (const Case& c : cases) {
    FormatFileDefinitions d;
    EXPECT_EQ(read(cat({c.blob, tail}), &d), kStatusDamagedFormatFile) << c.name;
    // Most cases start with a sound table of two fields. The output must still be empty, so
    // nothing read before the damage may stay in it.
    EXPECT_EQ(d.fieldCount, 0) << c.name;
    EXPECT_TRUE(d.attributes.empty()) << c.name;
  }
}

TEST(FormatFileBlob, ControlWalkStopsAtTheFirstControlThatDoesNotFit) {
  // The walk takes the bare controls, without an item head. The third claims 50 data bytes and has
  // none.
  const Bytes list = cat({control(14, 1, 1, {5}), control(3, 2, 0, {}), control(1, 1, 0, {}, 50)});
  FieldControlWalk walk(list.data(), list.size());
  FieldControlRef c;
  ASSERT_TRUE(walk.next(&c));
  EXPECT_EQ(c.type, 14);
  EXPECT_EQ(c.field, 1);
  EXPECT_EQ(c.flags, 1);
  ASSERT_EQ(c.dataLength, 1u);
  EXPECT_EQ(c.data[0], 5);
  ASSERT_TRUE(walk.next(&c));
  EXPECT_EQ(c.type, 3);
  EXPECT_FALSE(walk.next(&c));
  // next() returns false at the damage; misfit() is what names the reason, so a caller must ask it
  // after the loop.
  EXPECT_TRUE(walk.misfit());
}

TEST(FormatFileBlob, WritesTheDefinitionItems) {
  const uint8_t attributes[] = {0x80, 0xA0, 0};
  const uint8_t names[] = {'*', '*', 0, 'X', '1', 0, 0};
  const uint16_t listed[] = {1, 2};
  // The expected bytes below come from this file's own builders, so writer and reader cannot hide
  // a shared mistake from each other.
  const Bytes blob = written([&](BlobWriter* w) {
    WriteFieldTableItem(w, 1, kNewFormatFileFlags, attributes, 3, names, sizeof names);
    WriteFieldListItem(w, kKeyFieldsTag, listed, 2);
    WriteFieldListItem(w, kFieldOrderTag, listed, 1);
    // Three empty descriptions share one NUL: the count and three offsets take 2 + 3 * 2 = 8
    // bytes, so each offset is 8 and the table is 9 bytes long.
    WriteFieldDescriptionsItem(w, 3);
  });
  EXPECT_EQ(blob, cat({fieldTable(1, 0x20, 3, {0x80, 0xA0, 0}, {'*', '*', 0, 'X', '1', 0, 0}),
                       fieldList('i', 2, cat({le16(1), le16(2)})), fieldList('q', 1, le16(1)),
                       item('d', cat({le16(3), le16(8), le16(8), le16(8), {0}}))}));

  // What the writers make, the reader takes back.
  FormatFileDefinitions d;
  ASSERT_EQ(read(blob, &d), kStatusOk);
  EXPECT_EQ(d.keyField, 1);
  // Field 2 is stored with attribute 0 and comes back as kFieldKey alone, because it is in the 'i'
  // list.
  EXPECT_EQ(d.attributes, (std::vector<uint16_t>{0x80, 0xA0 | kFieldKey, kFieldKey}));
  BlobItem order;
  ASSERT_EQ(
      FindBlobItem(blob.data(), blob.size(), kFieldOrderTag, kStatusDamagedFormatFile, &order),
      kStatusOk);
  std::vector<uint16_t> fields;
  ASSERT_EQ(ReadFieldListItem(order, &fields), kStatusOk);
  EXPECT_EQ(fields, std::vector<uint16_t>{1});
}

TEST(FormatFileBlob, NewFormatFileBlobIsTheThirteenByteFieldTable) {
  // Tag 'e', the length 13 with the head included, key field -1, flags 0x20, then a field count
  // and a names size of 0.
  EXPECT_EQ(written(WriteNewFormatFileBlob), hex("65 0D 00 00 00 FF FF 20 00 00 00 00 00"));
}

// Makes the body in two calls: one without a buffer, which only measures, and one into a buffer of
// exactly that length. If measuring fails, the result is empty and *status holds that failure;
// otherwise it holds the status of the second call.
Bytes body(const Bytes& blob, const Bytes& rules, bool newClient, const DatabaseSettings& settings,
           Status* status) {
  size_t length = 0;
  *status = WriteFormatFileBody(nullptr, 0, &length, blob.data(), blob.size(), rules.data(),
                                rules.size(), newClient, settings);
  if (*status != kStatusOk) return {};
  Bytes out(length, 0xCC);
  size_t written = 0;
  *status = WriteFormatFileBody(out.data(), out.size(), &written, blob.data(), blob.size(),
                                rules.data(), rules.size(), newClient, settings);
  // Both calls must agree on the length, since a caller sizes its buffer by the first.
  EXPECT_EQ(written, length);
  return out;
}

TEST(FormatFileBlob, BodyForClientAppendsRulesAndTheEngineItem) {
  DatabaseSettings settings;
  settings.characterSet = 3;
  settings.hasNoMacros = true;
  settings.hasStartupMacro = true;
  // Twenty different bytes, 0xD0 to 0xE3, so that a shifted or shortened digest would not match.
  for (int i = 0; i < 20; ++i) settings.macroFolderDigest[i] = uint8_t(0xD0 + i);
  Bytes digest(settings.macroFolderDigest, settings.macroFolderDigest + 20);
  const Bytes x = item('x', cat({le16(3), le16(0), {1, 1}, digest}));
  ASSERT_EQ(x.size(), DatabaseSettingsItem::kLength);

  const Bytes blob = fieldTable(-1, 0x20, 0, {}, {});
  const Bytes plain = {'a', '-', 'z'};
  const Bytes marked = {0xFF, 0xFF, 1};
  // The engine's 'x' comes last in each body. Rules that start with 0xFF 0xFF reach only a new
  // client; for an old one they are left out without an error. Tag 0 ends the stored blob, so
  // neither it nor the 'z' behind it is copied and 'x' follows the last real item directly.
  struct Case {
    const char* name;
    Bytes blob;
    Bytes rules;
    bool newClient;
    Bytes expected;
  } cases[] = {
      {"no rules", blob, {}, false, cat({blob, x})},
      {"rules", blob, plain, false, cat({blob, item('c', plain), x})},
      {"marked rules, new client", blob, marked, true, cat({blob, item('c', marked), x})},
      {"marked rules, old client", blob, marked, false, cat({blob, x})},
      {"stored blob ends with tag 0", cat({blob, {0, 'z'}}), {}, true, cat({blob, x})},
      {"no stored blob", {}, {}, true, x},
  };
  for (const Case& c : cases) {
    Status s;
    EXPECT_EQ(body(c.blob, c.rules, c.newClient, settings, &s), c.expected) << c.name;
    EXPECT_EQ(s, kStatusOk) << c.name;
  }
}

TEST(FormatFileBlob, BodyForClientRefusesADamagedBlobAndASmallBuffer) {
  // A stored length of 3 is less than the 5-byte head itself.
  const Bytes damaged = item('e', {}, 3);
  Status s;
  body(damaged, {}, true, DatabaseSettings(), &s);
  EXPECT_EQ(s, kStatusDamagedFormatFile);

  // With no blob and no rules the body is the 31-byte 'x' alone, so 30 is one byte too few.
  Bytes out(30, 0xCC);
  size_t length = 0;
  EXPECT_EQ(WriteFormatFileBody(out.data(), out.size(), &length, nullptr, 0, nullptr, 0, true,
                                DatabaseSettings()),
            kStatusObjectTooLarge);
  // The needed length is reported along with the failure, so a caller can learn the size from it.
  EXPECT_EQ(length, DatabaseSettingsItem::kLength);
}

}  // namespace
}  // namespace norvane
