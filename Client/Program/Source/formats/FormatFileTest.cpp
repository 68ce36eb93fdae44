/*
 * Tests the format file through small blobs built by hand: helpers assemble the items, read()
 * loads them into a new file, and writeBlob() turns a file back into bytes. The tests then ask the
 * file for its fields, keys, order, rights and spelling bits, or write and read it again to see
 * that nothing is lost. Most case tables carry an edge text that is printed on failure. The last
 * test needs several files alive at once, since it searches the list of open ones.
 */
#include "Client/Program/Source/formats/FormatFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/services/localfiles/CMem.h"
#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane::formats {
namespace {

using namespace blob_test;

using formats_test::FileRef;

// The body is four 16-bit words (key field, flags, attribute count, length of the names), then the
// attribute bytes and the names. For kFourFields that is 8 + 4 + 19 = 31 bytes.
Bytes fieldTable(int keyField, const Bytes& attributes, const std::string& names) {
  return item('e', cat({le16(keyField), le16(0x21), le16(int(attributes.size())),
                        le16(int(names.size())), attributes, Bytes(names.begin(), names.end())}));
}
// The count comes before the numbers, each in 16 bits: {3, 2} gives the body 02 00 03 00 02 00.
// Both the key list 'i' and the field order 'q' have this form.
Bytes numbers(char tag, std::initializer_list<int> fields) {
  Bytes body = le16(int(fields.size()));
  for (int f : fields) body = cat({body, le16(f)});
  return item(tag, body);
}
// Four defined fields: ID, Name, Town, Notes.
const std::string kFileFieldNames{"ID\0Name\0Town\0Notes\0", 19};
// The -1 means that the table names no key field.
const Bytes kFourFields = fieldTable(-1, {0x80, 0x80, 0x80, 0x80}, kFileFieldNames);

// The file is returned even when reading failed, so that a test can look at what a refused blob
// left in it. Callers check the status themselves.
FileRef read(const Bytes& blob, Status* status) {
  FileRef file(FormatFile::create());
  *status = ReadFormatFileBlob(blob.data(), blob.size(), file.get());
  return file;
}

// Asks for the length first and then writes into exactly that much room; both calls must agree.
// The 0xCC filling keeps a byte the writer skipped from passing as a zero.
Bytes writeBlob(const FormatFile& file) {
  Bytes out(WriteFormatFileBlob(file, nullptr, 0), 0xCC);
  EXPECT_EQ(WriteFormatFileBlob(file, out.data(), out.size()), out.size());
  return out;
}

// In the last two cases a sound field table stands before the damaged item, so a count of 0 fields
// shows that checking came before reading. The description table is 2 + 2 + 1 = 5 bytes long and
// its offset is 5, one past the last byte. The named list claims 50 name units and has none.
TEST(FormatFile, RefusesADamagedBlobAndReadsNothingOfIt) {
  const struct {
    const char* edge;
    Bytes blob;
  } cases[] = {
      {"no field table, every other item sound",
       cat({numbers('q', {1}), item('S', Bytes(22, 0)), item('K', {1})})},
      {"description table whose last offset equals its length",
       cat({kFourFields, item('d', cat({le16(1), le16(5), {0}}))})},
      {"named list past its item", cat({kFourFields, item('v', cat({le32(1), le32(50)}))})},
  };
  for (const auto& c : cases) {
    Status status;
    FileRef file = read(c.blob, &status);
    EXPECT_EQ(status, kStatusDamagedFormat) << c.edge;
    EXPECT_EQ(file->getFieldCount(), 0) << c.edge;
    EXPECT_EQ(file->flags() & kFormatFileLoaded, 0u) << c.edge;
  }
}

// The key comes from the table when it gives one, else from the lowest listed field, and listed
// fields are marked in both cases. With key 1 and the list {1, 2}, fields 1 and 2 carry the bit,
// which is 0b0110. For key 7 the number itself is kept, but pictureField() answers -1 as there is
// no such field.
TEST(FormatFile, KeyFieldsComeFromTheFieldTableAndTheKeyList) {
  const struct {
    const char* edge;
    int keyInTable;
    // Empty bytes put no 'i' item into the blob at all.
    Bytes keyList;
    int keyField;
    bool several;
    uint16_t keyBits;  // bit f: field f has the key bit
    int pictureField;  // as the frame's view gives it
  } cases[] = {
      {"the key list names one more field", 1, numbers('i', {1, 2}), 1, true, 0b0110, 1},
      {"no key in the table: the lowest listed", -1, numbers('i', {3, 2}), 2, true, 0b1100, 2},
      {"one listed field alone", -1, numbers('i', {3}), 3, false, 0b1000, 3},
      {"listed fields outside the table are ignored", 2, numbers('i', {4, 9}), 2, false, 0b0100, 2},
      {"a key outside the table marks nothing", 7, {}, 7, false, 0, -1},
      {"no key field at all", -1, {}, -1, false, 0, -1},
  };
  for (const auto& c : cases) {
    Status status;
    // The key list before the field table: it is read after it all the same.
    FileRef file =
        read(cat({c.keyList, fieldTable(c.keyInTable, {0x80, 0x80, 0x80, 0x80}, kFileFieldNames)}),
             &status);
    ASSERT_EQ(status, kStatusOk) << c.edge;
    EXPECT_EQ(file->keyField(), c.keyField) << c.edge;
    EXPECT_EQ(file->hasSeveralKeyFields(), c.several) << c.edge;
    // The field that holds the record's pictures, as the object model and
    // the record saving ask for it.
    EXPECT_EQ(static_cast<::norvane::FormatFile&>(*file).pictureField(), c.pictureField) << c.edge;
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ((file->attributes(f) & kFieldKey) != 0, ((c.keyBits >> f) & 1) != 0)
          << c.edge << " field " << f;
  }
}

// In the first case the stored list is 0, 2, 2, 9, 0, 3. Field 0 is held back, the second 2 and
// the 9 are dropped, which leaves 2, 3; the missing field 1 follows and field 0 closes the order.
// Where field 0 is not defined, nothing takes its place at the end.
TEST(FormatFile, FieldOrderPlacesEachDefinedFieldOnceAndFieldZeroLast) {
  const struct {
    const char* edge;
    Bytes attributes;
    Bytes order;
    std::vector<int16_t> expected;
  } cases[] = {
      {"field 0 first, a field twice, one past the table",
       {0x80, 0x80, 0x80, 0x80},
       numbers('q', {0, 2, 2, 9, 0, 3}),
       {2, 3, 1, 0}},
      {"an undefined field is left out", {0x80, 0x00, 0x80, 0x80}, numbers('q', {1, 3}), {3, 2, 0}},
      {"no stored order", {0x80, 0x80, 0x80, 0x80}, {}, {1, 2, 3, 0}},
      {"field 0 not defined", {0x00, 0x80, 0x80, 0x80}, numbers('q', {3}), {3, 1, 2}},
      {"field 0 stored with no attributes", {205, 0x80, 0x80, 0x80}, {}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    Status status;
    FileRef file = read(cat({fieldTable(-1, c.attributes, kFileFieldNames), c.order}), &status);
    ASSERT_EQ(status, kStatusOk) << c.edge;
    EXPECT_EQ(file->fieldOrder(), c.expected) << c.edge;
  }
}

// Both lengths count their terminator: "Towns" is stored as 6 units and "Rome\r\nOslo" as 11
// bytes.
Bytes namedList(const std::u16string& name, const std::string& text) {
  Bytes out = le32(uint32_t(name.size() + 1));
  for (char16_t ch : name) out = cat({out, le16(ch)});
  return cat({out, le16(0), le32(uint32_t(text.size() + 1)), Bytes(text.begin(), text.end()), {0}});
}

// Reads a blob with many kinds of item, writes it and reads the result again. The written bytes
// are not compared with the hand-made blob, because the writer may store a fuller form, such as
// the completed field order.
TEST(FormatFile, ReadWriteReadKeepsEveryItemItUses) {
  const Bytes blob = cat({
      fieldTable(1, {0x80, 0xC2, 0x88, 0x90}, kFileFieldNames),
      numbers('i', {1, 3}),
      item('w', cat({le16(1), le16(0x55), Bytes(16, 0x3C)})),
      numbers('q', {3, 2}),
      item('S', cat({le32(0x407), le32(3), le32(5), le32(6), le32(7), le16(1), {0x04}})),
      item('d', cat({le16(2), le16(6), le16(7), {0, 'k', 'e', 'y', 0}})),
      item('K', {1, 2, 3}),
      item('T', {'E', 4, 5}),
      item('T', {'e', 6}),
      item('V', cat({le16(3), le16(2), le16(0x0102), {1}, le32(2), {7, 8}})),
      item('v', cat({le32(1), namedList(u"Towns", "Rome\r\nOslo")})),
      item('p', cat({le16(1), le16(2), le32(3), {1, 2, 3}})),
  });
  Status status;
  FileRef first = read(blob, &status);
  ASSERT_EQ(status, kStatusOk);
  const Bytes written = writeBlob(*first);
  FileRef second = read(written, &status);
  ASSERT_EQ(status, kStatusOk);
  // Equal bytes show only that a second round changes nothing; an item lost in the first round
  // would go unseen here. The loop below therefore checks the values in both files.
  EXPECT_EQ(writeBlob(*second), written);

  for (const FormatFile* f : {first.get(), second.get()}) {
    ASSERT_EQ(f->getFieldCount(), 4);
    EXPECT_STREQ(f->getFieldName(3), "Notes");
    EXPECT_EQ(f->attributes(1), 0xC2 | kFieldKey);
    EXPECT_EQ(f->keyField(), 1);
    EXPECT_TRUE(f->hasSeveralKeyFields());
    // The blob stores only 3 and 2; field 1 is added and field 0 comes last.
    EXPECT_EQ(f->fieldOrder(), (std::vector<int16_t>{3, 2, 1, 0}));
    EXPECT_TRUE(f->flags() & kFormatFileScrambled);
    ASSERT_NE(f->getFieldDescription(1), nullptr);
    // The offsets 6 and 7 count from the start of the item's body, whose count and two offsets
    // fill bytes 0 to 5. Byte 6 is an empty text for field 0, and the text of field 1 starts at
    // byte 7.
    EXPECT_EQ(*f->getFieldDescription(1), "key");
    EXPECT_EQ(f->keyboardBytes(), (Bytes{1, 2, 3}));
    ASSERT_EQ(f->validators().size(), 1u);
    EXPECT_EQ(f->validators()[0]->kind(), kValidateIndex);
    EXPECT_EQ(f->validators()[0]->field(), 2);
    EXPECT_EQ(f->validators()[0]->options(), 0x0102);
    EXPECT_EQ(f->validators()[0]->dataLength(), 2u);
    ASSERT_EQ(f->namedLists().size(), 1u);
    EXPECT_EQ(f->namedLists()[0].name, u"Towns");
    EXPECT_EQ(f->namedLists()[0].text, "Rome\r\nOslo");
    ASSERT_NE(f->fieldPicture(2), nullptr);
    EXPECT_EQ(f->fieldPicture(2)->data, (Bytes{1, 2, 3}));
    // The one byte of the field set is 0x04, which has bit 2 set and bit 3 clear.
    EXPECT_TRUE(f->spellingFieldBit(2));
    EXPECT_FALSE(f->spellingFieldBit(3));
  }
}

// The third blob puts a second field table after 'w', so the reader has to carry the flag over
// when it takes in the new flags word.
TEST(FormatFile, TheScrambledFlagComesFromItsItemWhereverItStands) {
  const Bytes scrambled = item('w', {});
  for (const Bytes& blob : {cat({scrambled, kFourFields}), cat({kFourFields, scrambled}),
                            cat({kFourFields, scrambled, kFourFields})}) {
    Status status;
    FileRef file = read(blob, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_TRUE(file->flags() & kFormatFileScrambled);
    const Bytes written = writeBlob(*file);
    FileRef again = read(written, &status);
    EXPECT_EQ(writeBlob(*again), written);
  }
}

// Each byte applies to the field of the same number: 0 leaves it plain, 1 protects it, 2 hides it,
// and 3 asks for both, where hiding wins. The fifth byte has no field to go to.
TEST(FormatFile, ProfileBytesHideOrProtectAndBothBitsHide) {
  Status status;
  FileRef file = read(fieldTable(-1, {0x80, 0xC0, 0x88, 0x80}, kFileFieldNames), &status);
  ASSERT_EQ(status, kStatusOk);
  const uint8_t bytes[] = {0, 1, 2, 3, 3};  // one byte more than fields
  file->applyProfileRights(4, 0x1800, bytes, sizeof bytes);
  EXPECT_EQ(file->attributes(0), 0x80);
  EXPECT_EQ(file->attributes(1), 0x80 | kFieldProtected);
  EXPECT_EQ(file->attributes(2), 0x80 | kFieldHidden);
  EXPECT_EQ(file->attributes(3), 0x80 | kFieldHidden) << "hidden, not protected";
  EXPECT_EQ(file->profileNumber(), 4);
  EXPECT_FALSE(file->isFieldUsable(3));
  // Dropping the profile has to undo both of its effects, the changed attributes and the limited
  // rights.
  file->dropProfile();
  EXPECT_EQ(file->attributes(3), 0x80);
  EXPECT_EQ(file->rights(), kAllRights);
}

// Length is judged before rights: "!" with 63 more characters makes 64 and is too long even with
// no rights at all. Below that, an empty name needs the default-layout right, a name starting with
// "!" the bang right, and other names the named-layout right; none of them stands in for another.
TEST(FormatFile, LayoutNamesNeedTheirRightAndFewerThan64Characters) {
  const std::u16string long63(63, u'n');
  const struct {
    std::u16string name;
    uint32_t rights;
    Status expected;
  } cases[] = {
      {std::u16string(64, u'n'), kAllRights, kStatusLayoutNameTooLong},
      {u"!" + std::u16string(63, u'n'), 0, kStatusLayoutNameTooLong},
      {long63, kRightNamedLayouts, kStatusOk},
      {long63, kRightDefaultLayout | kRightBangLayouts, kStatusRefusedByRights},
      {u"", kRightDefaultLayout, kStatusOk},
      {u"", kRightNamedLayouts, kStatusRefusedByRights},
      {u"!x", kRightNamedLayouts, kStatusRefusedByRights},
      {u"!x", kRightBangLayouts, kStatusOk},
  };
  Status status;
  FileRef file = read(kFourFields, &status);
  // One file serves all cases, as each call replaces the rights of the one before. The null bytes
  // leave the fields alone.
  for (const auto& c : cases) {
    file->applyProfileRights(1, c.rights, nullptr, 0);
    EXPECT_EQ(file->checkLayoutName(c.name), c.expected)
        << c.name.size() << " characters, rights " << c.rights;
  }
}

// Field 2 is hidden and field 3 is being removed. Names match without regard to case, and the
// second argument of findField() lets in a field that is being removed.
TEST(FormatFile, FindsFieldsByNameAmongUsableOnes) {
  Status status;
  FileRef file = read(fieldTable(-1, {0x80, 0x80, 0x88, 0x90}, kFileFieldNames), &status);
  ASSERT_EQ(status, kStatusOk);
  EXPECT_EQ(file->findFieldByName("name"), 1);
  EXPECT_EQ(file->findFieldByName(""), kEmptyFieldNameNumber);
  EXPECT_EQ(file->findFieldByName("Town"), kNoSuchFieldNumber) << "hidden";
  EXPECT_EQ(file->findField("notes", false), kNoSuchFieldNumber) << "being removed";
  EXPECT_EQ(file->findField("notes", true), 3);
  // The order is 1, 2, 3, 0, so the step from 1 passes over 2 and 3 and ends at 0.
  EXPECT_EQ(file->nextFieldInOrder(1), 0) << "Town and Notes are not usable";
  EXPECT_EQ(file->nextFieldInOrder(0), -1);
  EXPECT_EQ(file->previousFieldInOrder(0), 1);
  EXPECT_FALSE(file->isFieldMultiValued(4));
}

// The handle overloads must give the same bytes and lengths as the pointer ones.
TEST(FormatFile, ReadsFromAndWritesIntoMemoryHandles) {
  Bytes blob = cat({kFourFields, numbers('q', {2})});
  CMem* in = nullptr;
  ASSERT_EQ(CMemFromMemory(&in, blob.data(), uint32_t(blob.size())), kStatusOk);
  FileRef file(FormatFile::create());
  EXPECT_EQ(ReadFormatFileBlob(in, file.get()), kStatusOk);
  CMemDrop(in);
  EXPECT_EQ(file->fieldOrder(), (std::vector<int16_t>{2, 1, 3, 0}));

  const Bytes expected = writeBlob(*file);
  EXPECT_EQ(WriteFormatFileBlob(*file, static_cast<CMem*>(nullptr)), expected.size());
  Bytes room(expected.size(), 0xCC);
  CMem* out = nullptr;
  ASSERT_EQ(CMemFromMemory(&out, room.data(), uint32_t(room.size())), kStatusOk);
  EXPECT_EQ(WriteFormatFileBlob(*file, out), expected.size());
  CMemDrop(out);
  // The bytes are looked at in room itself after the handle is gone, which shows that the handle
  // wrote into the caller's memory and not into a copy.
  EXPECT_EQ(room, expected);
  // A handle too small takes nothing; the length stands.
  Bytes small(expected.size() - 1, 0xCC);
  ASSERT_EQ(CMemFromMemory(&out, small.data(), uint32_t(small.size())), kStatusOk);
  EXPECT_EQ(WriteFormatFileBlob(*file, out), expected.size());
  CMemDrop(out);
  EXPECT_EQ(small, Bytes(expected.size() - 1, 0xCC));
}

// Asks the same file through its ::norvane::FormatFile base, which has method names of its own for
// several of the answers.
TEST(FormatFile, TheFramesViewAnswersFromWhatWasRead) {
  Status status;
  FileRef file = read(fieldTable(-1, {0x80, 0x82, 0x83, 0x81}, kFileFieldNames), &status);
  ASSERT_EQ(status, kStatusOk);
  file->selectTermRules();
  ::norvane::FormatFile& view = *file;
  EXPECT_EQ(view.getFieldCount(), 4);
  EXPECT_STREQ(view.getFieldName(2), "Town");
  // A field outside the table has a null name, whereas a field without a description gives an
  // empty text.
  EXPECT_EQ(view.getFieldName(4), nullptr);
  EXPECT_EQ(view.fieldAttributes(1), 0x82);
  EXPECT_EQ(view.findFieldByName("notes"), 3);
  EXPECT_EQ(view.findFieldByName(""), kEmptyFieldNameNumber);
  EXPECT_STREQ(view.getFieldDescription(1), "");
  // The list test: exactly one of bits 0x01 and 0x02.
  EXPECT_EQ(view.getFieldListKind(0), 0);
  EXPECT_EQ(view.getFieldListKind(1), 1);
  EXPECT_EQ(view.getFieldListKind(2), 0);
  EXPECT_EQ(view.getFieldListKind(3), 1);
  EXPECT_EQ(view.getFieldListKind(4), 0);
  EXPECT_EQ(view.copyFieldNames(), kFileFieldNames);
  EXPECT_EQ(view.copyAttributeWords(), (std::vector<uint16_t>{0x80, 0x82, 0x83, 0x81}));
  EXPECT_NE(view.termRules(), nullptr);
  file->applyProfileRights(2, 0x1800, nullptr, 0);
  EXPECT_EQ(view.getRights(), 0x1800u);
  EXPECT_EQ(view.currentProfile(), 2);
  view.clearProfile();
  EXPECT_EQ(view.getRights(), kAllRights);
  // The added reference is the one release() takes back. The 1 that remains belongs to FileRef, so
  // the file lives on until the test ends.
  view.addRef();
  EXPECT_EQ(FormatFile::release(file.get()), 1) << "the references are the frame object's";
}

// Ordinals count the usable fields in field order. Without the hidden field 2 the order is 3, 1,
// 0, so these have ordinals 0, 1 and 2, and ordinal 3 finds nothing.
TEST(FormatFile, CountsAndOrdinalsSkipFieldsThatAreNotUsable) {
  Status status;
  // Field 2 hidden; the order 3, 2, 1, 0.
  FileRef file =
      read(cat({fieldTable(-1, {0x80, 0x80, 0x88, 0x80}, kFileFieldNames), numbers('q', {3, 2})}),
           &status);
  ASSERT_EQ(status, kStatusOk);
  EXPECT_EQ(file->countFields(nullptr), 3);
  EXPECT_EQ(file->fieldToOrdinal(3, nullptr), 0);
  EXPECT_EQ(file->fieldToOrdinal(1, nullptr), 1) << "the hidden field is skipped";
  EXPECT_EQ(file->fieldToOrdinal(2, nullptr), -1);
  EXPECT_EQ(file->ordinalToField(1, nullptr), 1);
  EXPECT_EQ(file->ordinalToField(2, nullptr), 0);
  EXPECT_EQ(file->ordinalToField(3, nullptr), -1);
  EXPECT_EQ(file->findFieldOrSpecial("***"), -3);
  EXPECT_EQ(file->findFieldOrSpecial("Town"), kNoSuchFieldNumber);
  EXPECT_EQ(file->findFieldOrSpecial("id"), 0);
}

TEST(FormatFile, ResettingKeyFieldsDropsFieldsBeingRemoved) {
  Status status;
  // Field 1 is the key but being removed; 2 and 3 are listed key fields.
  FileRef file =
      read(cat({fieldTable(1, {0x80, 0x90, 0x80, 0x80}, kFileFieldNames), numbers('i', {1, 2, 3})}),
           &status);
  ASSERT_EQ(status, kStatusOk);
  // Field 1 loses all its attributes, not just the key bit. The key passes to field 2, the lowest
  // one left, and field 3 still makes it several.
  file->resetKeyFields();
  EXPECT_EQ(file->attributes(1), 0);
  EXPECT_EQ(file->keyField(), 2);
  EXPECT_TRUE(file->hasSeveralKeyFields());
}

// One byte covers fields 0 to 7. Setting field 8 must neither change that byte nor make the set
// longer.
TEST(FormatFile, SpellingFieldBitsStayInsideTheirSet) {
  Status status;
  FileRef file =
      read(cat({kFourFields,
                item('S', cat({le32(0), le32(0), le32(0), le32(0), le32(0), le16(1), {0}}))}),
           &status);
  ASSERT_EQ(status, kStatusOk);
  EXPECT_FALSE(file->hasSpellingFields());
  file->setSpellingFieldBit(3, true);
  file->setSpellingFieldBit(8, true);  // outside the one byte
  EXPECT_TRUE(file->spellingFieldBit(3));
  EXPECT_FALSE(file->spellingFieldBit(8));
  EXPECT_TRUE(file->hasSpellingFields());
  file->setSpellingFieldBit(3, false);
  EXPECT_FALSE(file->hasSpellingFields());
}

// Paths differing only in case are different files here. The copy has the same path as lower and
// was created after it, so only its flag keeps it from being found.
TEST(FormatFile, FindOpenMatchesPathsExactlyAndSkipsDesignerCopies) {
  FileRef upper(FormatFile::create());
  upper->setFilePath("/data/Cards.fmt");
  FileRef lower(FormatFile::create());
  lower->setFilePath("/data/cards.fmt");
  FileRef copy(FormatFile::create());
  copy->setFilePath("/data/cards.fmt");
  copy->setFlags(kFormatFileDesignerCopy);
  EXPECT_EQ(FormatFile::findOpen("/data/Cards.fmt"), upper.get());
  EXPECT_EQ(FormatFile::findOpen("/data/cards.fmt"), lower.get()) << "not the newer designer copy";
  EXPECT_EQ(FormatFile::findOpen("/data/CARDS.fmt"), nullptr);
  // The designer copy still carries this path, so the null result also shows that it does not step
  // in for the released file.
  lower.reset();
  EXPECT_EQ(FormatFile::findOpen("/data/cards.fmt"), nullptr) << "a released file leaves the list";
}

}  // namespace
}  // namespace norvane::formats
