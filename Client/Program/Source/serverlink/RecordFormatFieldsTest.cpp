/*
 * Drives a record against a scripted server and checks how its fields are wanted, requested,
 * expanded, copied and streamed. A typical case opens a record, feeds its header, marks fields as
 * wanted, calls requestData and then hands in data; the order matters because field states climb
 * from 0 (not wanted) through 1 (wanted) and 2 (requested) to 3 (present). The fakes hold plain
 * containers that a case fills by hand in place of a real format, format file and picture. The
 * cases share the fixture's record_, file_ and server_, and release whatever else they open
 * themselves.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordFieldBlocks.h"
#include "Client/Program/Source/serverlink/RecordFieldStream.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"

namespace norvane {
namespace {

using namespace recordtest;

// A field missing from the map has attribute word 0 and so counts as undefined. listSource does
// not check its index, so callers must stay below listSourceCount. The default count of 16 also
// bounds resetListFields, which skips list fields numbered 16 or higher.
class FakeFormatFile : public RecordFormatFile {
 public:
  std::int32_t getFieldCount() override { return fieldCount; }
  std::uint16_t fieldAttributes(std::uint16_t field) override {
    const auto found = attributes.find(field);
    return found != attributes.end() ? found->second : 0;
  }
  std::int32_t listSourceCount() override { return std::int32_t(lists.size()); }
  ListSource listSource(std::int32_t index) override { return lists[std::size_t(index)]; }

  std::int32_t fieldCount = 16;
  std::map<std::uint16_t, std::uint16_t> attributes;
  std::vector<ListSource> lists;
};

// findItemRecord hands out a pointer into the items map, so it holds only until addItem replaces
// that item. An unknown item returns null and leaves *length untouched, which is why callers set
// it to 0 first.
class FakeFormat : public RecordFormat {
 public:
  RecordFormatFile* getFormatFile() override { return &file; }
  void forEachField(const FieldCallback& callback) override {
    for (std::uint16_t field : shown) {
      // Stops on false as the interface asks, although the walks in the record's format code
      // return true throughout.
      if (!callback(field)) return;
    }
  }
  const std::uint8_t* findItemRecord(std::uint16_t item, std::size_t* length) override {
    const auto found = items.find(item);
    if (found == items.end()) return nullptr;
    *length = found->second.size();
    return found->second.data();
  }
  bool fieldLeadText(std::uint16_t field, FieldLeadText* out) override {
    if (field != leadField) return false;
    *out = lead;
    return true;
  }

  // A merge item: the 30-byte header, then the merge text.
  void addItem(std::uint16_t item, const std::string& text) {
    // The header bytes stay zero because the cases depend only on the text behind them. A 2-byte
    // merge text gives a 32-byte item.
    std::vector<std::uint8_t> bytes(kMergeItemHeaderLength, 0);
    bytes.insert(bytes.end(), text.begin(), text.end());
    items[item] = bytes;
  }

  FakeFormatFile file;
  // No case asks for the lead text of field 0xFFFF, so this default means the format has none.
  std::uint16_t leadField = 0xFFFF;
  FieldLeadText lead;
  std::vector<std::uint16_t> shown;
  std::map<std::uint16_t, std::vector<std::uint8_t>> items;
};

// Keeps the characters and drops whatever else a cell holds, such as its mark. The cast to char
// suits the plain ASCII texts used here.
std::string charsOf(const TextCell* cells, std::int32_t count) {
  std::string text;
  for (std::int32_t i = 0; i < count; ++i) text += char(CellChar(cells[i]));
  return text;
}

using RecordFormatFieldsTest = RecordConversationTest;

TEST_F(RecordFormatFieldsTest, AFormatWantsItsFieldsInOneRequestAndItsStateFollowsThem) {
  // The format shows fields 1, 3 and 5 while its merge item names field 2, so the two states can
  // be seen moving apart before one request brings them together.
  openWithHeader({1, 2, 3, 5});
  FakeFormat format;
  format.shown = {1, 3, 5};
  // The explicit length of 2 is needed: built from the bare literal, the string would end at its
  // leading zero byte and be empty.
  format.addItem(0x4000, std::string("\0\x02", 2));  // names field 2
  EXPECT_EQ(record_->formatState(&format), 0u);
  EXPECT_EQ(RRecord::fieldState(record_, &format, 0x4000), 0u);
  EXPECT_EQ(RRecord::fieldState(record_, &format, 0x4001), 3u);  // no such item
  EXPECT_EQ(RRecord::fieldState(nullptr, &format, 1), 3u);
  EXPECT_EQ(RRecord::fieldState(record_, &format, -1), 3u);

  ASSERT_EQ(record_->wantFormatFields(&format), kStatusOk);
  EXPECT_EQ(record_->formatState(&format), 1u);
  // wantFormatFields marks what the format shows and does not look into merge items, so field 2 is
  // still at 0 until its text is wanted on its own.
  EXPECT_EQ(RRecord::fieldState(record_, &format, 0x4000), 0u);
  const MergeTextSpan text =
      MergeTextOfItem(format.items[0x4000].data(), format.items[0x4000].size());
  ASSERT_EQ(record_->wantMergeTextFields(&format.file, text.text, text.length), kStatusOk);
  EXPECT_EQ(record_->mergeTextState(text.text, text.length), 1u);
  ASSERT_EQ(record_->requestData(), kStatusOk);
  // Marking sends nothing. requestData gathers the marks of both calls into one request, in field
  // order.
  EXPECT_EQ(fieldRequests(), (std::vector<std::vector<std::uint16_t>>{{1, 2, 3, 5}}));
  EXPECT_EQ(record_->formatState(&format), 2u);
  data({{1, stored("a")}, {2, stored("b")}, {3, stored("c")}, {5, stored("e")}});
  EXPECT_EQ(record_->formatState(&format), 3u);
  EXPECT_EQ(RRecord::fieldState(record_, &format, 0x4000), 3u);

  // Once the whole record is asked for, the format wants nothing more.
  RRecord* other = nullptr;
  // A second record on the same file. Its reply carries its own conversation number, so record_ is
  // left alone.
  ASSERT_EQ(RRecord::open(&other, file_, 8), kStatusOk);
  server_->dispatch(wire::BuildRecordHeaderReply({other->convId(), {1, 3}, 0}));
  // This raises the floor before the format is wanted, so wantFormatFields returns at once without
  // marking fields 1, 3 and 5.
  other->wantWholeRecord();
  ASSERT_EQ(other->wantFormatFields(&format), kStatusOk);
  EXPECT_EQ(other->fieldState(1), 1u);  // the floor, not a field's own state
  other->Release();
}

TEST_F(RecordFormatFieldsTest, AMergeItemExpandsTheRecordsTextFieldsOnceTheyArePresent) {
  openWithHeader({1, 2});
  FakeFormat format;
  // Field 2 has 0x80 and 0x08 set. Masked with 0x98 that leaves 0x88 rather than 0x80, so it is
  // not expandable even when its data is present.
  format.file.attributes = {{1, kFieldAttributeDefined},
                            {2, kFieldAttributeDefined | kFieldAttributeHidden}};
  // The length 11 counts "Name: " as 6 bytes, two field codes of 2 bytes each and the space
  // between them.
  format.addItem(0x4000, std::string("Name: \0\x01 \0\x02", 11));
  format.addItem(0x4001, std::string("\0\x60\0\x22\0\x01", 6));  // HTML, bold, field 1
  TextSource* source = nullptr;
  // Field 1 has not been asked for yet, so the lowest state is 0 and the expansion is put off.
  EXPECT_EQ(record_->mergeItemSource(&source, 0x4000, &format, nullptr), kStatusDeferred);
  // Starts at -1 so that the 0 below proves the count is written on failure too.
  std::int32_t count = -1;
  EXPECT_EQ(record_->formattedFieldCells(&format, 0x4000, nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);

  (void)record_->wantFormatFields(&format);
  // The format shows no fields in this case, so the call above marked none. Fields 1 and 2 become
  // wanted only through the merge text.
  const MergeTextSpan text =
      MergeTextOfItem(format.items[0x4000].data(), format.items[0x4000].size());
  (void)record_->wantMergeTextFields(&format.file, text.text, text.length);
  (void)record_->requestData();
  data({{1, stored("a<b")}, {2, stored("secret")}});
  ASSERT_EQ(record_->mergeItemSource(&source, 0x4000, &format, nullptr), kStatusOk);
  // "Name: " gives 6, "a<b" gives 3 and the space gives 1. Field 2 must still be present before
  // the text is built, although it adds nothing.
  EXPECT_EQ(source->length(), 10);  // the hidden field is left out
  source->release();
  const TextCell* cells = record_->formattedFieldCells(&format, 0x4000, nullptr, &count);
  EXPECT_EQ(charsOf(cells, count), "Name: a<b ");
  // Refills the buffer that the previous cells pointed into, so the earlier result has to be
  // checked before this call.
  cells = record_->formattedFieldCells(&format, 0x4001, nullptr, &count);
  EXPECT_EQ(charsOf(cells, count), "<b>a&lt;b</b>");
  // A field number is no merge item.
  EXPECT_EQ(record_->mergeItemSource(&source, 1, &format, nullptr), kStatusOutOfMemory);
  // Field 1 is present, so the state test passes and the call gets as far as the item lookup,
  // which takes no number below 0x4000. The pointer was cleared at the start of the call.
  EXPECT_EQ(source, nullptr);
}

TEST_F(RecordFormatFieldsTest, AMergeItemOfAnUnreadableRecordGivesItsRecordStatus) {
  // The header itself says the record cannot be read. That status comes back before the item is
  // looked up, even though the format does have item 0x4000.
  open();
  header({}, wire::kRecordUnreadableSlotFree);
  FakeFormat format;
  format.addItem(0x4000, "text");
  TextSource* source = nullptr;
  EXPECT_EQ(record_->mergeItemSource(&source, 0x4000, &format, nullptr), kStatusSlotFree);
  EXPECT_EQ(source, nullptr);
}

TEST_F(RecordFormatFieldsTest, ListFieldsWithoutDataAreReadAgainAndClearedValuesAreEmpty) {
  openWithHeader({1, 3, 4, 6});
  FakeFormat format;
  // Fields 1, 3 and 4 are defined text. Field 6 is 0x90, defined but not text, so the mask leaves
  // 0x90 and the field is passed over.
  format.file.attributes = {{1, 0x80}, {3, 0x80}, {4, 0x80}, {6, 0x90}};
  // Each entry meets a different test in resetListFields: field 3 qualifies, field 4 has data, the
  // entry of kind 2 is no field list, and field 6 is not text.
  format.file.lists = {
      {kListSourceFieldList, 3}, {kListSourceFieldList, 4}, {2, 1}, {kListSourceFieldList, 6}};
  RecordingWatcher watcher;
  RRECREQUEST* requester = nullptr;
  ASSERT_EQ(record_->newRequester(&requester, &watcher), kStatusOk);
  record_->wantWholeRecord();
  (void)record_->requestData();
  data({{1, stored("one")}, {3, stored("")}, {4, stored("x")}, {6, stored("")}});
  // Clears what the arriving data reported, so that the events checked below come from the reset
  // alone.
  watcher.events.clear();

  record_->resetListFields(&format);
  EXPECT_EQ(record_->fieldState(3), 0u);  // present and empty: not wanted now
  EXPECT_EQ(record_->fieldState(4), 3u);  // has data
  EXPECT_EQ(record_->fieldState(6), 3u);  // not a text field
  EXPECT_EQ(record_->fieldState(1), 3u);  // not a field list
  // One event for the whole walk over four list sources.
  EXPECT_EQ(watcher.events, std::vector<std::string>{"changed"});

  watcher.events.clear();
  format.file.lists = {{kListSourceFieldList, 4}};
  record_->resetListFields(&format);
  // Field 4 has data, so nothing is reset and watchers are not disturbed.
  EXPECT_TRUE(watcher.events.empty());

  // clearListFields looks at the kind alone. It tests neither the field count nor the attributes
  // nor existing data, so field 4 loses its "x" and field 9 gets a value although the header does
  // not list it.
  format.file.lists = {{kListSourceFieldList, 4}, {kListSourceFieldList, 9}, {2, 1}};
  record_->clearListFields(&format);
  AttributedText* value = nullptr;
  ASSERT_EQ(record_->findFieldValue(&value, 4), kStatusOk);
  EXPECT_EQ(value->length(), 0);
  // The stored text was "x", so the length now follows the new empty value and not the data that
  // came from the server.
  EXPECT_EQ(record_->fieldDataLength(4), 0);
  ASSERT_EQ(record_->findFieldValue(&value, 9), kStatusOk);  // made for a field the record lacks
  // Field 1 is named by an entry of kind 2, so no value was made for it.
  EXPECT_EQ(record_->findFieldValue(&value, 1), kStatusAbsent);
  requester->Release();
}

// An empty field starts marked only when its field holds several values;
// a field with data keeps its own cells and mark.
TEST_F(RecordFormatFieldsTest, AnEmptyMultiValuedFieldStartsMarkedAndAPresentOneKeepsItsCells) {
  openWithHeader({1, 2, 3});
  record_->wantWholeRecord();
  (void)record_->requestData();
  // Fields 1 and 2 arrive without even a separator byte, so no mark can come from their data.
  // Field 3 brings a separator and three characters.
  data({{1, {}}, {2, {}}, {3, stored("abc")}});
  FakeFormat format;
  format.file.attributes = {{1, kFieldAttributeDefined | kFieldAttributeMultiValued},
                            {2, kFieldAttributeDefined},
                            {3, kFieldAttributeDefined | kFieldAttributeMultiValued}};
  // Field 1 is empty and multi-valued, so it starts marked. Field 2 is empty but single-valued.
  // Field 3 is multi-valued with data, so the unmarked run it was stored with decides.
  const struct {
    std::uint16_t field;
    RecordFormat* format;
    int defaultMark;
    std::int32_t length;
  } cases[] = {
      {1, &format, 1, 0},
      {2, &format, 0, 0},
      {3, &format, 0, 3},
  };
  for (const auto& c : cases) {
    AttributedText* value = nullptr;
    ASSERT_EQ(record_->getFieldValue(&value, c.field, c.format), kStatusOk) << c.field;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->defaultMark(), c.defaultMark) << c.field;
    EXPECT_EQ(value->length(), c.length) << c.field;
    // Filling a value from the record, or giving it a starting mark, does not count as an edit.
    EXPECT_TRUE(value->untouched());
  }
  EXPECT_EQ(cellsOf(3), "abc");

  // Without a format no field holds several values.
  record_->dropAllFieldValues();
  AttributedText* value = nullptr;
  // The values were dropped first so that field 1 is made anew, this time with no format to say
  // that it is multi-valued.
  ASSERT_EQ(record_->getFieldValue(&value, 1), kStatusOk);
  EXPECT_EQ(value->defaultMark(), 0);
  // 0x4000 is the first merge item number and no field, so there is no value to make and the
  // pointer comes back null.
  EXPECT_EQ(record_->getFieldValue(&value, 0x4000, &format), kStatusReadBeyondEnd);
  EXPECT_EQ(value, nullptr);
}

TEST_F(RecordFormatFieldsTest, ARequesterWantsWhatAFormatShowsAndReadsItsStateWithoutRecord) {
  FakeFormat format;
  format.shown = {2, 200};
  // With neither record nor watcher, the requester can still collect wants and report states of 0
  // and 1 from its own marks.
  RRECREQUEST* alone = RRECREQUEST::create(nullptr, nullptr);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->formatState(&format), 0u);
  ASSERT_EQ(alone->wantFormatFields(&format), kStatusOk);
  EXPECT_EQ(alone->formatState(&format), 1u);
  // Only the low 16 bits name the field: 0xABCD0007 wants field 7, and the high half is ignored.
  const std::uint32_t entries[] = {0xABCD0007u};
  ASSERT_EQ(alone->wantFieldEntries(entries, 1), kStatusOk);
  EXPECT_TRUE(alone->wants(7));
  const std::string text("\0\x07\0\x08", 4);  // fields 7 and 8
  // Field 7 is wanted and field 8 is not, so the lowest of 1 and 0 is 0. Once the text itself is
  // wanted, both stand at 1.
  EXPECT_EQ(alone->mergeTextState(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            0u);
  ASSERT_EQ(
      alone->wantMergeTextFields(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      kStatusOk);
  EXPECT_EQ(alone->mergeTextState(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            1u);
  alone->Release();

  openWithHeader({2, 7});
  RRECREQUEST* requester = nullptr;
  ASSERT_EQ(record_->newRequester(&requester, nullptr), kStatusOk);
  format.shown = {2, 7};
  (void)requester->wantFormatFields(&format);
  // The requester's marks lead to a request on the record it is attached to, again as one message
  // for both fields.
  ASSERT_EQ(requester->requestMissing(), kStatusOk);
  EXPECT_EQ(fieldRequests(), (std::vector<std::vector<std::uint16_t>>{{2, 7}}));
  EXPECT_EQ(requester->formatState(&format), 2u);
  data({{2, stored("b")}, {7, stored("g")}});
  // The requester is done once all it wanted has arrived; it needs no further call.
  EXPECT_EQ(requester->status(), kStateDone);
  requester->Release();
}

TEST_F(RecordFormatFieldsTest, ACopyTakesTheSourcesDataOnceAllOfItIsHereButNotItsValues) {
  openWithHeader({1, 2});
  // Only field 1 is fetched, so the source is still incomplete when it is copied.
  const std::uint16_t first[] = {1};
  (void)record_->wantFields(first, 1);
  (void)record_->requestData();
  data({{1, stored("one")}});
  AttributedText* value = nullptr;
  // Makes a value on the source, so that its absence from the copy can be checked later.
  ASSERT_EQ(record_->getFieldValue(&value, 1), kStatusOk);
  // Empties the sent messages, so that the list below holds only what makeCopy causes.
  server_->takeSent();

  RRecord* copy = nullptr;
  ASSERT_EQ(record_->makeCopy(&copy), kStatusOk);
  // The copy waits although the source already has its header and field 1, because it takes the
  // data in one go when the record is complete.
  EXPECT_EQ(copy->status(), kStatePending);
  EXPECT_EQ(copy->recordStatus(), kStatusDeferred);
  std::vector<std::uint16_t> sent;
  for (const Message& m : server_->takeSent()) sent.push_back(numberOf(m));
  // One request for all data goes out, not one for the missing field 2 alone.
  EXPECT_EQ(sent, std::vector<std::uint16_t>{wire::C_RECORD_DATA_ALL});
  platform::Event* event = copy->completionEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(event->isSet());

  // Completing the source also completes the copy within the same dispatch: its status, event and
  // cells are ready right after this line.
  data({{1, stored("one")}, {2, stored("two")}});
  EXPECT_EQ(copy->status(), kStateDone);
  EXPECT_TRUE(event->isSet());
  EXPECT_EQ(copy->recordStatus(), kStatusOk);
  EXPECT_EQ(copy->lowestFieldState(), 3u);
  std::int32_t count = 0;
  const TextCell* cells = copy->fieldCells(2, &count);
  EXPECT_EQ(charsOf(cells, count), "two");
  // Field values stay with the source. The copy has the stored cells of field 1 but no value
  // object for it.
  EXPECT_EQ(copy->findFieldValue(&value, 1), kStatusAbsent);
  cells = copy->fieldCells(1, &count);
  EXPECT_EQ(charsOf(cells, count), "one");
  // The copy let go of its requester on the source.
  data({{2, stored("later")}});
  // The data just handed in changed field 2 on the source. The copy has its own cells and keeps
  // "two".
  cells = copy->fieldCells(2, &count);
  EXPECT_EQ(charsOf(cells, count), "two");
  copy->Release();
}

TEST_F(RecordFormatFieldsTest, ACopyFollowsTheSourcesHeaderOrFailure) {
  // An unreadable record has no fields: the copy is done with its status
  // as soon as the header is in.
  open();
  RRecord* copy = nullptr;
  ASSERT_EQ(record_->makeCopy(&copy), kStatusOk);
  EXPECT_EQ(copy->status(), kStatePending);
  // No data message follows: with no fields to wait for, the header alone finishes the copy.
  header({}, wire::kRecordUnreadableOther);
  EXPECT_EQ(copy->status(), kStateDone);
  EXPECT_EQ(copy->recordStatus(), kStatusItemMissing);
  // A copy of a finished record is done at once.
  RRecord* second = nullptr;
  ASSERT_EQ(copy->makeCopy(&second), kStatusOk);
  EXPECT_EQ(second->status(), kStateDone);
  EXPECT_EQ(second->recordStatus(), kStatusItemMissing);
  // The event is first asked for after the record has finished, so it must be handed out already
  // set or a waiter would hang.
  ASSERT_NE(second->completionEvent(), nullptr);
  EXPECT_TRUE(second->completionEvent()->isSet());
  second->Release();
  copy->Release();

  RRecord* failing = nullptr;
  ASSERT_EQ(RRecord::open(&failing, file_, 9), kStatusOk);
  ASSERT_EQ(failing->makeCopy(&copy), kStatusOk);
  // The server refuses the source before any header. The copy takes over the code 44 in both
  // forms: status() holds it wrapped by FailedStatus, and recordStatus() holds it plain.
  server_->dispatch(wire::MessageWriter::reply(wire::S_FAIL, failing->convId()).u32(44).finish());
  EXPECT_EQ(copy->status(), FailedStatus(Status{44}));
  EXPECT_EQ(copy->recordStatus(), Status{44});
  failing->Release();
  copy->Release();
}

TEST_F(RecordFormatFieldsTest, TheCompletionEventIsSetWhenTheHeaderIsIn) {
  open();
  // The event is made once and handed out again on later calls, so callers that ask at different
  // times wait on the same one.
  platform::Event* event = record_->completionEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(record_->completionEvent(), event);
  EXPECT_FALSE(event->isSet());
  // The header is enough. Field 1 has not been requested, and the event is set all the same.
  header({1});
  EXPECT_TRUE(event->isSet());
}

TEST_F(RecordFormatFieldsTest, AFieldStreamReadsTheStoredFormAndRefusesChanges) {
  openWithHeader({1, 2, 3});
  record_->wantWholeRecord();
  (void)record_->requestData();
  // The second argument of stored is the leading separator: 4 marks the first run, 5 leaves it
  // unmarked.
  data({{1, stored("ab", 4)}, {2, stored("xyz", 5)}, {3, stored("", 5)}});

  IStream* stream = nullptr;
  ASSERT_EQ(record_->openFieldStream(&stream, 1), kStatusOk);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(ReadStreamToEnd(stream, &bytes), S_OK);
  EXPECT_EQ(bytes, stored("ab", 4));  // a marked first run leads with 4
  stream->Release();

  ASSERT_EQ(record_->openFieldStream(&stream, 2), kStatusOk);
  std::uint8_t piece[4] = {};
  ULONG got = 0;
  // The stored form of field 2 is 5, x, y, z. Two bytes are read first, so the next read of 4 can
  // give only the 2 that remain.
  ASSERT_EQ(stream->Read(piece, 2, &got), S_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(piece, piece + got), (std::vector<std::uint8_t>{5, 'x'}));
  ASSERT_EQ(stream->Read(piece, 4, &got), S_OK);
  EXPECT_EQ(std::string(piece, piece + got), "yz");
  ASSERT_EQ(stream->Read(piece, 4, &got), S_OK);
  // At the end a read still succeeds and reports 0 bytes, so callers must test the count and not
  // the status to find the end.
  EXPECT_EQ(got, 0u);
  std::uint64_t position = 0;
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_END, &position), S_OK);
  // Three cells and the leading byte make 4. Moving back 2 from there lands on "y".
  EXPECT_EQ(position, 4u);
  ASSERT_EQ(stream->Seek(-2, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position, 2u);
  ASSERT_EQ(stream->Read(piece, 4, &got), S_OK);
  EXPECT_EQ(std::string(piece, piece + got), "yz");
  // A position before the start is refused. Write and SetSize fail as well because the stream is
  // read-only, each with its own error code.
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->Write("q", 1, &got), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(stream->SetSize(1), STG_E_ACCESSDENIED);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  void* other = nullptr;
  // The stream answers to IUnknown and IStream but not to the base interface ISequentialStream, so
  // callers must ask for IStream.
  EXPECT_EQ(stream->QueryInterface(IID_ISequentialStream, &other), E_NOINTERFACE);

  IStream* target = nullptr;
  ASSERT_EQ(CreateMemoryStream({}, &target), S_OK);
  // The reads above left the stream at its end, and CopyTo starts from the current position, so
  // without this rewind it would copy nothing.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  // Asking for more than there is succeeds. The copy stops at the end, and both counts tell the 4
  // bytes that were moved.
  ASSERT_EQ(stream->CopyTo(target, 1000, &read, &written), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(written, 4u);
  target->Seek(0, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(ReadStreamToEnd(target, &bytes), S_OK);
  EXPECT_EQ(bytes, stored("xyz"));
  target->Release();

  IStream* clone = nullptr;
  // Clone is declared on RecordFieldStream itself, hence the cast. The clone starts at 0 although
  // the original stands at its end after the copy.
  ASSERT_EQ(static_cast<RecordFieldStream*>(stream)->Clone(&clone), S_OK);
  ASSERT_EQ(ReadStreamToEnd(clone, &bytes), S_OK);
  EXPECT_EQ(bytes, stored("xyz"));
  clone->Release();
  stream->Release();

  // An empty field streams its leading byte only.
  ASSERT_EQ(record_->openFieldStream(&stream, 3), kStatusOk);
  ASSERT_EQ(ReadStreamToEnd(stream, &bytes), S_OK);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>{5});
  stream->Release();
}

TEST_F(RecordFormatFieldsTest, ReadFieldBytesMeasuresThenCopiesTheStoredForm) {
  open();
  std::uint8_t buffer[8] = {};
  // -1 means that there is no data to measure yet or no record at all, which keeps it apart from
  // the 0 of an empty field.
  EXPECT_EQ(RRecord::readFieldBytes(record_, 1, buffer, sizeof buffer), -1);  // header awaited
  EXPECT_EQ(RRecord::readFieldBytes(nullptr, 1, buffer, sizeof buffer), -1);
  header({1, 2});
  record_->wantWholeRecord();
  (void)record_->requestData();
  data({{1, stored("\x89PNG", 5)}, {2, stored("")}});
  // A null buffer of size 0 only measures. The 4 characters and the leading separator give 5.
  EXPECT_EQ(RRecord::readFieldBytes(record_, 1, nullptr, 0), 5);
  EXPECT_EQ(RRecord::readFieldBytes(record_, 1, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 5), stored("\x89PNG", 5));
  EXPECT_EQ(RRecord::readFieldBytes(record_, 1, buffer, 2), 2);  // never beyond the buffer
  // An empty field counts as 0 bytes here, while the field stream gives its lone separator byte.
  EXPECT_EQ(RRecord::readFieldBytes(record_, 2, buffer, sizeof buffer), 0);
}

TEST_F(RecordFormatFieldsTest, RunsOfAFieldComeMarkedOrUnmarkedWithTheirPlace) {
  openWithHeader({1});
  record_->wantWholeRecord();
  (void)record_->requestData();
  // The literal is split because c, d, e and f are hex digits and would otherwise be taken into
  // the escapes before them. The separators inside the text switch the mark: "ab" unmarked, "cd"
  // marked, "ef" unmarked.
  data({{1, stored("ab\x04"
                   "cd\x05"
                   "ef",
                   5)}});
  // Places count the inner separators as cells: a and b are 0 and 1, the separator is 2, "cd"
  // starts at 3, the next separator is 5 and "ef" starts at 6.
  const struct {
    const char* name;
    bool unmarked;
    bool marked;
    std::vector<std::string> runs;  // text@start
  } cases[] = {
      {"UnmarkedOnly", true, false, {"ab@0", "ef@6"}},
      {"MarkedOnly", false, true, {"cd@3"}},
      {"Both", true, true, {"ab@0", "cd@3", "ef@6"}},
  };
  for (const auto& c : cases) {
    RunEnumerator* runs = CreateRunEnumerator(record_, 1, c.unmarked, c.marked);
    ASSERT_NE(runs, nullptr) << c.name;
    std::vector<std::string> seen;
    std::uint8_t chars[64];
    TextRun run{};
    // next gives 1 for each run it delivers, and any other result ends the loop. The last argument
    // is the room in chars.
    while (runs->next(chars, &run, 64) == 1) {
      seen.push_back(std::string(chars, chars + run.length) + "@" + std::to_string(run.start));
    }
    EXPECT_EQ(seen, c.runs) << c.name;
    delete runs;
  }
  // An enumerator that could deliver nothing is not made at all, so callers must test for null
  // before calling next.
  EXPECT_EQ(CreateRunEnumerator(record_, 1, false, false), nullptr);
  EXPECT_EQ(CreateRunEnumerator(nullptr, 1, true, true), nullptr);
}

TEST_F(RecordFormatFieldsTest, ALeadTextSourceTakesTheLeadTextInTheDatabasesForm) {
  // The same three characters in each form. The accented letter takes one byte in the ANSI text
  // and two in UTF-8, which is what lets the lengths below tell the forms apart.
  static const std::uint8_t ansi[] = {'N', 0xE9, ':'};
  static const std::uint8_t utf8[] = {'N', 0xC3, 0xA9, ':'};
  static const char16_t wide[] = {u'N', u'\u00E9', u':'};
  FakeFormat format;
  format.leadField = 1;
  format.lead = {utf8, 4, ansi, 3, wide, 3};
  for (bool unicode : {false, true}) {
    // Each round needs a database of the other kind, so the fixture's record and file are let go
    // and cleared before openWithHeader sets new ones.
    if (record_ != nullptr) record_->Release();
    if (file_ != nullptr) file_->Release();
    record_ = nullptr;
    file_ = nullptr;
    openWithHeader({1, 2}, unicode);
    record_->wantWholeRecord();
    (void)record_->requestData();
    data({{1, stored("ab")}, {2, stored("cd")}});
    TextSource* source = nullptr;
    ASSERT_EQ(record_->leadTextSource(&source, 1, &format), kStatusOk);
    // A Unicode database takes the 4-byte UTF-8 lead text, the other kind the 3-byte ANSI one. The
    // field's "ab" adds 2, giving 6 or 5 in all.
    EXPECT_EQ(source->prefixLength(), unicode ? 4 : 3);
    EXPECT_EQ(source->length(), unicode ? 6 : 5);
    // Counted in wide characters both forms agree: 3 for the lead text and 2 for the field.
    EXPECT_EQ(source->wideLength(), 5);
    source->release();
    // The format has lead text for field 1 only. For field 2 the call still succeeds and gives a
    // source with an empty prefix.
    ASSERT_EQ(record_->leadTextSource(&source, 2, &format), kStatusOk);  // no lead text
    EXPECT_EQ(source->prefixLength(), 0);
    source->release();
  }
}

// A picture that records what the holder does with it.
class FakePicture : public FieldPicture {
 public:
  FakePicture(std::string name, std::vector<std::string>* log)
      : name_(std::move(name)), log_(log) {}
  void retain() override { ++references; }
  void release() override {
    --references;
    log_->push_back("release " + name_);
  }
  void addWatcher(RecordFieldBlocks*) override { ++watchers; }
  void removeWatcher(RecordFieldBlocks*) override { --watchers; }
  // Starts at 1 for the test's own reference, so a count of 2 means that the holder has one. The
  // picture lives on the stack and does not delete itself when the count falls.
  int references = 1;
  int watchers = 0;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

TEST_F(RecordFormatFieldsTest, FieldBlocksHoldOnePictureAKeyAndOneRequesterOnTheShownRecord) {
  openWithHeader({1});
  std::vector<std::string> log;
  FakePicture a("a", &log);
  FakePicture b("b", &log);
  {
    // The inner block ends the holder's life before the pictures go, so the counts after it show
    // what its destructor gave back.
    RecordFieldBlocks blocks;
    blocks.setRecord(record_);
    RRECREQUEST* requester = blocks.requester();
    ASSERT_NE(requester, nullptr);
    EXPECT_EQ(requester->record(), record_);
    blocks.setRecord(record_);
    // A new requester here would lose the wants collected on the old one, so setting the same
    // record again must change nothing.
    EXPECT_EQ(blocks.requester(), requester);  // same record: kept

    blocks.setField(7, &a);
    // Setting the same picture under the same key again adds neither a reference nor a watcher:
    // the count stays at 1 + 1 = 2.
    blocks.setField(7, &a);
    EXPECT_EQ(a.references, 2);
    EXPECT_EQ(a.watchers, 1);
    // Replacing the picture of a key gives back both the reference and the watcher of the old one.
    blocks.setField(7, &b);
    EXPECT_EQ(blocks.pictureOf(7), &b);
    EXPECT_EQ(a.references, 1);
    EXPECT_EQ(a.watchers, 0);
    EXPECT_EQ(b.watchers, 1);
    blocks.setField(3, &a);
    log.clear();
    blocks.releaseAll();
    EXPECT_EQ(log, (std::vector<std::string>{"release a", "release b"}));  // last entry first
    EXPECT_EQ(blocks.pictureOf(3), nullptr);
    // Gives the holder a picture again after releaseAll, so that its destructor has something to
    // let go of.
    blocks.setField(4, &b);
    blocks.setRecord(nullptr);
    EXPECT_EQ(blocks.requester(), nullptr);
  }
  EXPECT_EQ(b.references, 1);  // the holder let go at its end
  EXPECT_EQ(b.watchers, 0);
}

}  // namespace
}  // namespace norvane
