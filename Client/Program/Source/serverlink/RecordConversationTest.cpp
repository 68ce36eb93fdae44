/*
 * Drives a record conversation and its requesters against a recording server: each test opens a
 * record, feeds it hand-built replies and checks both the messages sent and the state left behind.
 * The usual path is open, header, wants, requestData, data, and its order matters, since wants and
 * data are judged against the field list that the header brought. Field states run from 0 (not
 * wanted) through 1 (wanted) and 2 (requested) to 3 (present). Taking the sent messages empties
 * the recorder, so each check sees only what was sent since the last one.
 */
#include "Client/Program/Source/serverlink/RecordConversation.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/serverlink/RecordTestSupport.h"

namespace norvane {
namespace {

using namespace recordtest;

TEST_F(RecordConversationTest, OpenAsksTheHeaderOfTheRecordInTheDatabaseAndWaits) {
  open(1234);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  const auto command = wire::ParseRecordHeaderCommand(sent[0]);
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->conversation, record_->convId());
  EXPECT_EQ(command->dataFileConversation, file_->convId());
  EXPECT_EQ(command->record, 1234u);
  EXPECT_EQ(record_->status(), kStatePending);
  EXPECT_EQ(record_->recordStatus(), kStatusDeferred);
  // Until the header comes, a field's text source is put off with the same deferred status that
  // recordStatus gives, so a caller can't take a missing header for an empty field.
  TextSource* source = nullptr;
  EXPECT_EQ(record_->fieldTextSource(&source, 1), kStatusDeferred);

  // A new record is available at once, every field present.
  RRecord* fresh = nullptr;
  ASSERT_EQ(RRecord::open(&fresh, file_, RRecord::kNewRecord), kStatusOk);
  EXPECT_EQ(fresh->status(), kStateDone);
  EXPECT_EQ(fresh->recordStatus(), kStatusOk);
  // No header ever listed field 9 here. A field without an entry reads as 3, which is why a new
  // record has nothing to wait for.
  EXPECT_EQ(fresh->fieldState(9), 3u);
  fresh->Release();

  // Without a server nothing is made.
  RRecord* none = nullptr;
  EXPECT_EQ(RRecord::open(&none, nullptr, 1), kStatusOutOfMemory);
  EXPECT_EQ(none, nullptr);
}

// A header without fields still ends the pending state; its reason alone decides whether the
// record counts as usable. The status is therefore kStateDone in all three cases, and only
// recordStatus tells them apart.
TEST_F(RecordConversationTest, AnEmptyHeaderGivesTheRecordStatusOfItsReason) {
  const struct {
    const char* name;
    std::uint16_t reason;
    Status expected;
  } cases[] = {{"NoReasonIsARecordWithoutFields", 0, kStatusOk},
               {"ReasonOneIsAFreeSlot", 1, kStatusSlotFree},
               {"ReasonTwoIsAMissingItem", 2, kStatusItemMissing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open();
    header({}, c.reason);
    EXPECT_EQ(record_->status(), kStateDone);
    EXPECT_EQ(record_->recordStatus(), c.expected);
    // The next round opens a new record and file through the same fixture members, so this round's
    // references are given back and the pointers cleared first.
    record_->Release();
    record_ = nullptr;
    file_->Release();
    file_ = nullptr;
  }
}

TEST_F(RecordConversationTest, AFailureBeforeTheHeaderIsTheRecordStatusOfEveryReader) {
  open();
  RecordingWatcher watcher;
  RRECREQUEST* requester = nullptr;
  ASSERT_EQ(record_->newRequester(&requester, &watcher), kStatusOk);
  // The failure arrives in place of the header. recordStatus gives the bare kStatusNoRecord, while
  // status gives it wrapped by FailedStatus; the requester made beforehand reports the same pair,
  // and its watcher hears of it exactly once.
  server_->dispatch(wire::MessageWriter::reply(wire::S_FAIL, record_->convId()).u32(44).finish());
  EXPECT_EQ(record_->recordStatus(), kStatusNoRecord);
  EXPECT_EQ(record_->status(), FailedStatus(kStatusNoRecord));
  EXPECT_EQ(requester->status(), FailedStatus(kStatusNoRecord));
  EXPECT_EQ(requester->recordStatus(), kStatusNoRecord);
  EXPECT_EQ(watcher.events, std::vector<std::string>{"status"});
  TextSource* source = nullptr;
  EXPECT_EQ(record_->fieldTextSource(&source, 1), kStatusNoRecord);
  requester->Release();
}

TEST_F(RecordConversationTest, AFieldTheHeaderDoesNotListIsPresentAndEmptyWithoutARequest) {
  openWithHeader({1, 4});
  EXPECT_EQ(record_->fieldState(2), 3u);
  EXPECT_EQ(record_->fieldState(500), 3u);
  EXPECT_EQ(record_->fieldState(1), 0u);
  // Field 2 lies between the listed 1 and 4, and 500 lies beyond them. Both already read as 3, so
  // wanting them leaves requestData nothing to ask for.
  const std::uint16_t wanted[] = {2, 500};
  (void)record_->wantFields(wanted, 2);
  EXPECT_EQ(record_->requestData(), kStatusOk);
  EXPECT_TRUE(server_->takeSent().empty());
  EXPECT_EQ(record_->fieldDataLength(2), 0);
  TextSource* source = nullptr;
  ASSERT_EQ(record_->fieldTextSource(&source, 2), kStatusOk);
  EXPECT_EQ(source->length(), 0);
  source->release();
}

TEST_F(RecordConversationTest, WantingFieldsTwiceSendsThemOnceInOneRequest) {
  openWithHeader({1, 3, 9});
  // Wanted as 9, 1 but expected on the wire as 1, 9: a request lists its fields in ascending
  // order, whatever order they were wanted in.
  const std::uint16_t wanted[] = {9, 1};
  (void)record_->wantFields(wanted, 2);
  (void)record_->wantFields(wanted, 2);
  EXPECT_EQ(record_->requestData(), kStatusOk);
  EXPECT_EQ(fieldRequests(), (std::vector<std::vector<std::uint16_t>>{{1, 9}}));
  EXPECT_EQ(record_->fieldState(1), 2u);
  EXPECT_TRUE(record_->anyFieldRequested());

  // Asked already: neither a second want nor a second request sends them.
  (void)record_->wantFields(wanted, 2);
  EXPECT_EQ(record_->requestData(), kStatusOk);
  EXPECT_TRUE(fieldRequests().empty());

  // The data moves both fields from 2 to 3, so no request is outstanding afterwards. The length of
  // "nine" is 4: it counts the text and leaves out the leading byte that is stored before it.
  data({{1, stored("one")}, {9, stored("nine")}});
  EXPECT_EQ(cellsOf(1), "one");
  EXPECT_EQ(cellsOf(9), "nine");
  EXPECT_EQ(record_->fieldDataLength(9), 4);
  EXPECT_FALSE(record_->anyFieldRequested());
}

TEST_F(RecordConversationTest, TheWholeRecordGoesInOneRequestForAllData) {
  openWithHeader({1, 2}, true);
  record_->wantWholeRecord();
  EXPECT_EQ(record_->requestData(), kStatusOk);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_RECORD_DATA_ALL);
  EXPECT_EQ(getLe16(sent[0].data() + wire::kFlagsOffset), 1u);  // Unicode text asked as UTF-8
  // Asking for all data raises a floor under the whole record to 2 instead of marking fields
  // singly. Once both listed fields have arrived, the lowest state is 3.
  EXPECT_EQ(record_->floorState(), 2u);
  data({{1, stored("a")}, {2, stored("b")}});
  EXPECT_EQ(record_->lowestFieldState(), 3u);
}

TEST_F(RecordConversationTest,
       MarksFollowTheLeadingByteAndSeparatorsAndFieldZeroReadsAttributeThree) {
  openWithHeader({0, 1, 2});
  record_->wantWholeRecord();
  (void)record_->requestData();
  // The literals are split after \x04 because a hex escape takes every hex digit that follows:
  // "\x04c" would be the single byte 0x4C. In "x\x03y" the y is no hex digit, so no split is
  // needed.
  data({{0, stored("ab\x04"
                   "c",
                   4)},
        {1, stored("ab\x04"
                   "c",
                   4)},
        {2, stored("x\x03y", 5)}});
  std::vector<std::uint8_t> attributes;
  EXPECT_EQ(cellsOf(0, &attributes),
            "ab\x04"
            "c");
  // Field 0 holds the same bytes as field 1, yet all its cells read as 3: neither its leading byte
  // nor its separator counts there. In field 1 the leading 4 and the separator 4 both give 2, and
  // in field 2 the leading 5 and the separator 3 both give 1.
  EXPECT_EQ(attributes, (std::vector<std::uint8_t>{3, 3, 3, 3}));
  attributes.clear();
  cellsOf(1, &attributes);
  EXPECT_EQ(attributes, (std::vector<std::uint8_t>{2, 2, 2, 2}));
  attributes.clear();
  cellsOf(2, &attributes);
  EXPECT_EQ(attributes, (std::vector<std::uint8_t>{1, 1, 1}));

  // A read from the middle takes the mark in force there.
  TextSource* source = nullptr;
  ASSERT_EQ(record_->fieldTextSource(&source, 2), kStatusOk);
  TextCell cell = 0;
  std::int32_t delivered = 0;
  // The text has three cells, so asking for up to 5 from position 2 delivers one, and a single
  // TextCell is room enough. A start past the end is no error; it succeeds with nothing delivered.
  ASSERT_EQ(source->readCells(&cell, 2, 5, &delivered), kStatusOk);
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(cell, MakeCell('y', 1));
  ASSERT_EQ(source->readCells(&cell, 100000, 5, &delivered), kStatusOk);  // past the end
  EXPECT_EQ(delivered, 0);
  source->release();
}

TEST_F(RecordConversationTest, EachSeparatorSetsTheMarkOfItselfAndOfTheCellsAfterIt) {
  openWithHeader({1});
  const std::uint16_t wanted[] = {1};
  (void)record_->wantFields(wanted, 1);
  (void)record_->requestData();
  data({{1, stored("a\x04"
                   "b\x03"
                   "c",
                   5)}});
  std::vector<std::uint8_t> attributes;
  cellsOf(1, &attributes);
  // Leading 5 is odd, so 'a' reads 1. The separator 4 turns the mark to 2 for itself and 'b', and
  // the separator 3 turns it back to 1 for itself and 'c'.
  EXPECT_EQ(attributes, (std::vector<std::uint8_t>{1, 2, 2, 1, 1}));
  TextSource* source = nullptr;
  ASSERT_EQ(record_->fieldTextSource(&source, 1), kStatusOk);
  // Starting at every position puts the start before, on and after each separator. The mark has to
  // be worked out from the bytes skipped: a read from 2 begins at 'b' and must still give 2,
  // though the separator 4 stands at position 1.
  for (std::int32_t start = 0; start < 5; ++start) {
    TextCell cells[5] = {};
    std::int32_t delivered = 0;
    ASSERT_EQ(source->readCells(cells, start, 5, &delivered), kStatusOk);
    ASSERT_EQ(delivered, 5 - start);
    for (std::int32_t i = 0; i < delivered; ++i)
      EXPECT_EQ(CellAttribute(cells[i]), attributes[static_cast<std::size_t>(start + i)])
          << "from " << start << ", cell " << i;
    // The characters alone, with and without their marks asked for, are
    // the cells' characters.
    for (const bool marks : {true, false}) {
      std::uint8_t chars[8] = {};
      std::uint8_t marked[8] = {};
      std::int32_t read = 0;
      // Passing null for the marks must not change which characters come back or how many. Both
      // forms ask for 8, more than the text holds, so the count read must stop at 5 - start.
      ASSERT_EQ(source->readChars(chars, marks ? marked : nullptr, start, 8, &read, 0), kStatusOk);
      ASSERT_EQ(read, 5 - start);
      for (std::int32_t i = 0; i < read; ++i)
        EXPECT_EQ(chars[i], CellChar(cells[i])) << "from " << start << ", marks " << marks;
    }
  }
  source->release();
}

TEST_F(RecordConversationTest, LongTextsTakeTheirMarksRunByRun) {
  // Texts longer than a word, with separators and the bytes 0 and 1 (no
  // separators) on either side of the eight-byte steps.
  struct Case {
    const char* name;
    std::string text;
    std::uint8_t leading;
  };
  // Counted from the start of the text, the lone separators stand at 7, the last of the first
  // eight bytes, and at 8, the first of the next eight; the three side by side stand at 15, 16 and
  // 17. The string with bytes 0 and 1 needs its explicit length of 2, since the zero would
  // otherwise end it at once.
  const Case cases[] = {
      {"one run", std::string(40, 'a'), 5},
      {"one marked run", std::string(40, 'a'), 4},
      {"separator at the end of a word", std::string(7, 'a') + "\x04" + std::string(20, 'b'), 5},
      {"separator at the start of a word", std::string(8, 'a') + "\x03" + std::string(20, 'b'), 4},
      {"zero and one bytes",
       std::string(6, 'a') + std::string("\0\x01", 2) + std::string(9, 'b') + "\x02" +
           std::string(3, 'c') + "\x07",
       5},
      {"separators side by side", std::string(15, 'a') + "\x04\x05\x06" + std::string(17, 'b'), 5},
  };
  // Each case gets its own field, numbered from 1 in the order of the table. The counter is set
  // back to 1 before the replies are built and again before they are checked, so all the loops
  // must walk the cases in the same order.
  std::uint16_t field = 1;
  std::vector<std::uint16_t> fields;
  for (std::size_t i = 0; i < std::size(cases); ++i) fields.push_back(field++);
  openWithHeader(fields);
  record_->wantWholeRecord();
  (void)record_->requestData();
  std::vector<wire::RecordDataEntry> replies;
  field = 1;
  for (const Case& c : cases) replies.push_back({field++, stored(c.text, c.leading)});
  data(std::move(replies));
  field = 1;
  for (const Case& c : cases) {
    // Each separator sets the mark of itself and the cells after it: an
    // even one marks (2), an odd one unmarks (1); the leading byte sets the
    // mark before the first.
    std::vector<std::uint8_t> expected;
    std::uint8_t mark = c.leading == 4 ? 2 : 1;
    for (char ch : c.text) {
      const auto byte = static_cast<std::uint8_t>(ch);
      // The separator test has to come first: byte 0 is even and would otherwise mark the text
      // after it. For the bytes 4, 5, 6 side by side the mark goes 2, 1, 2, so the 17 letters
      // after them read 2.
      if (IsSeparatorChar(byte)) mark = (byte & 1) == 0 ? 2 : 1;
      expected.push_back(mark);
    }
    std::vector<std::uint8_t> attributes;
    EXPECT_EQ(cellsOf(field, &attributes), c.text) << c.name;
    EXPECT_EQ(attributes, expected) << c.name;
    // A read from within the text takes the mark in force there.
    TextSource* source = nullptr;
    ASSERT_EQ(record_->fieldTextSource(&source, field), kStatusOk);
    // The start is half the text, for example 20 of 40, and 1000 is more than any case holds. The
    // read therefore delivers exactly the rest, which fits the buffer sized for the whole text.
    const auto start = static_cast<std::int32_t>(c.text.size() / 2);
    std::vector<TextCell> cells(c.text.size());
    std::int32_t delivered = 0;
    ASSERT_EQ(source->readCells(cells.data(), start, 1000, &delivered), kStatusOk);
    ASSERT_EQ(delivered, static_cast<std::int32_t>(c.text.size()) - start) << c.name;
    for (std::int32_t i = 0; i < delivered; ++i)
      EXPECT_EQ(cells[static_cast<std::size_t>(i)],
                MakeCell(static_cast<std::uint8_t>(c.text[static_cast<std::size_t>(start + i)]),
                         expected[static_cast<std::size_t>(start + i)]))
          << c.name << ", cell " << start + i;
    source->release();
    ++field;
  }
}

TEST_F(RecordConversationTest, ARequesterWithoutAnOwnerCompletesWhenItsOwnFieldsAreIn) {
  openWithHeader({1, 2, 3});
  RRECREQUEST* requester = nullptr;
  ASSERT_EQ(record_->newRequester(&requester, nullptr), kStatusOk);
  const std::uint16_t wanted[] = {1, 3};
  ASSERT_EQ(requester->wantFieldList(wanted, 2), kStatusOk);
  ASSERT_EQ(requester->requestMissing(), kStatusOk);
  // Field 2 is in the record but not wanted by this requester, so its arrival must not complete
  // it.
  data({{2, stored("other")}});
  EXPECT_EQ(requester->status(), kStatePending);
  // Field 2 comes a second time without being asked for, and the later text replaces the earlier
  // one. Field 3 is now in, but field 1 still keeps the requester pending.
  data({{3, stored("c")}, {2, stored("again")}});
  EXPECT_EQ(requester->status(), kStatePending);
  data({{1, stored("a")}});
  EXPECT_EQ(requester->status(), kStateDone);
  EXPECT_EQ(cellsOf(3), "c");
  EXPECT_EQ(cellsOf(2), "again");
  requester->Release();
}

TEST_F(RecordConversationTest, DataForAFieldTheHeaderDidNotListMarksItPresentWithNothingStored) {
  openWithHeader({1});
  const std::uint16_t wanted[] = {1};
  (void)record_->wantFields(wanted, 1);
  (void)record_->requestData();
  server_->takeSent();
  // The reply mixes a listed field with one the header never named. The stray text is dropped
  // without an entry, so its length stays 0, and the listed field beside it must be stored as
  // usual.
  data({{1, stored("kept")}, {6, stored("stray")}});
  EXPECT_EQ(record_->fieldState(6), 3u);
  EXPECT_EQ(record_->findFieldEntry(6), nullptr);
  EXPECT_EQ(record_->fieldDataLength(6), 0);
  EXPECT_EQ(cellsOf(1), "kept");
}

TEST_F(RecordConversationTest,
       RecordChangedDropsPresentFieldsToNotWantedAndAsksRequestedOnesAgain) {
  openWithHeader({1, 2, 3});
  RecordingWatcher watcher;
  RRECREQUEST* requester = nullptr;
  ASSERT_EQ(record_->newRequester(&requester, &watcher), kStatusOk);
  // Sets up one field in each state before the change: field 1 is present, field 2 is requested
  // but unanswered, and field 3 was never wanted.
  const std::uint16_t first[] = {1};
  (void)record_->wantFields(first, 1);
  (void)record_->requestData();
  data({{1, stored("old")}});
  const std::uint16_t second[] = {2};
  (void)record_->wantFields(second, 1);
  (void)record_->requestData();
  // Throws away the requests made so far, so that the messages collected below are only those the
  // change notice causes.
  server_->takeSent();

  server_->dispatch(wire::BuildConversationNotice(wire::S_RECORD_CHANGED, record_->convId()));
  EXPECT_EQ(record_->changeCount(), 1u);
  EXPECT_EQ(record_->status(), kStatePending);
  EXPECT_EQ(record_->recordStatus(), kStatusDeferred);
  EXPECT_FALSE(requester->isCurrentFor(record_));
  std::vector<std::uint16_t> sent;
  for (const Message& m : server_->takeSent()) {
    sent.push_back(numberOf(m));
    if (numberOf(m) == wire::C_RECORD_DATA_FIELDS) {
      EXPECT_EQ(*wire::ParseRecordDataFields(m.data(), m.size()), std::vector<std::uint16_t>{2});
    }
  }
  // The header is asked for again before the field data. Only field 2 is repeated, because its
  // answer was still awaited; field 1 had arrived and is not fetched again unless someone wants
  // it.
  EXPECT_EQ(sent, (std::vector<std::uint16_t>{wire::C_RECORD_HEADER_REFRESH,
                                              wire::C_RECORD_DATA_FIELDS}));
  EXPECT_EQ(watcher.events.back(), "changed");

  header({1, 2, 3});
  EXPECT_EQ(record_->status(), kStateDone);
  EXPECT_EQ(record_->fieldState(1), 0u);  // was present: not wanted now
  EXPECT_EQ(record_->fieldState(2), 2u);  // still awaited
  EXPECT_EQ(record_->fieldDataLength(1), 0);
  // Nothing is left to send: field 1 is back at 0, not wanted, and field 2 was already asked for
  // when the notice came.
  EXPECT_EQ(record_->requestData(), kStatusOk);
  EXPECT_TRUE(server_->takeSent().empty());
  requester->Release();
}

TEST_F(RecordConversationTest, ANewHeaderKeepsChangedValuesAndReleasesTheOthers) {
  openWithHeader({1, 2});
  record_->wantWholeRecord();
  (void)record_->requestData();
  data({{1, stored("one")}, {2, stored("two")}});
  AttributedText* changed = nullptr;
  AttributedText* untouched = nullptr;
  // Asking for a value creates an editable one for the field, whereas findFieldValue further down
  // only looks for one that exists. Both values exist before the refresh, but just the first is
  // changed.
  ASSERT_EQ(record_->getFieldValue(&changed, 1), kStatusOk);
  ASSERT_EQ(record_->getFieldValue(&untouched, 2), kStatusOk);
  const TextCell edited[] = {MakeCell('N', 1)};
  ASSERT_EQ(changed->setCells(edited, 1), 1);

  record_->refresh();
  // The new header lets go of the unchanged value, so the pointer in untouched must not be used
  // after this line. The changed value keeps its address.
  header({1, 2});
  AttributedText* found = nullptr;
  EXPECT_EQ(record_->findFieldValue(&found, 1), kStatusOk);
  EXPECT_EQ(found, changed);
  EXPECT_EQ(record_->findFieldValue(&found, 2), kStatusAbsent);
  EXPECT_EQ(record_->valueChangeCount(), 1u);
  EXPECT_EQ(record_->fieldState(1), 3u);  // a valued field reads as present
  // No data reply follows the refresh, so the "N" can only come from the kept value.
  EXPECT_EQ(cellsOf(1), "N");
}

TEST_F(RecordConversationTest, AbsorbedValuesAreStoredWithTheLeadingByteOfTheirFirstRun) {
  openWithHeader({1, 2, 3});
  record_->wantWholeRecord();
  (void)record_->requestData();
  data({{1, stored("one")}, {2, stored("two")}, {3, stored("three")}});
  AttributedText* marked = nullptr;
  AttributedText* emptied = nullptr;
  ASSERT_EQ(record_->getFieldValue(&marked, 1), kStatusOk);
  ASSERT_EQ(record_->getFieldValue(&emptied, 3), kStatusOk);
  // The first cell has mark 2, so the stored text begins with 4. The separator 5 already unmarks
  // what follows it, so no further byte is needed: three cells become the four bytes 4, 'M', 5,
  // 'u'.
  const TextCell cells[] = {MakeCell('M', 2), MakeCell(5, 1), MakeCell('u', 1)};
  ASSERT_EQ(marked->setCells(cells, 3), 1);
  ASSERT_EQ(emptied->setCells(nullptr, 0), 1);
  ASSERT_EQ(record_->absorbValues(), kStatusOk);
  // With the values gone, the reads below must come from the stored bytes, which shows that
  // absorbValues really wrote them.
  record_->dropAllFieldValues();
  const RRecord::FieldEntry* entry = record_->findFieldEntry(1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::vector<std::uint8_t>(record_->storedData(entry),
                                      record_->storedData(entry) + entry->length),
            (std::vector<std::uint8_t>{4, 'M', 5, 'u'}));
  std::vector<std::uint8_t> attributes;
  EXPECT_EQ(cellsOf(1, &attributes), "M\x05u");
  EXPECT_EQ(attributes, (std::vector<std::uint8_t>{2, 1, 1}));
  EXPECT_EQ(cellsOf(2), "two");
  // An emptied field stores nothing at all, not even a leading byte.
  EXPECT_EQ(record_->findFieldEntry(3)->length, 0u);
  EXPECT_EQ(record_->fieldDataLength(3), 0);
}

TEST_F(RecordConversationTest, ARequesterAsksForItsFieldsIsToldOfArrivalsAndCompletes) {
  openWithHeader({1, 2, 3});
  RecordingWatcher watcher;
  RRECREQUEST* requester = nullptr;
  ASSERT_EQ(record_->newRequester(&requester, &watcher), kStatusOk);
  EXPECT_EQ(requester->status(), kStateDone);  // made on a complete record
  const std::uint16_t wanted[] = {3, 1};
  ASSERT_EQ(requester->wantFieldList(wanted, 2), kStatusOk);
  EXPECT_EQ(requester->status(), kStatePending);
  // The wish is held in the requester at first; the record's own fields still stand at 0. They
  // move on only with requestMissing, which asks for both in a single request in ascending order.
  EXPECT_EQ(requester->lowestWantedState(), 0u);
  ASSERT_EQ(requester->requestMissing(), kStatusOk);
  EXPECT_EQ(fieldRequests(), (std::vector<std::vector<std::uint16_t>>{{1, 3}}));
  EXPECT_TRUE(requester->anyWantedRequested());

  data({{2, stored("other")}});
  EXPECT_TRUE(watcher.events.empty());
  data({{3, stored("c")}});
  EXPECT_EQ(requester->status(), kStatePending);
  data({{1, stored("a")}, {2, stored("b")}});
  // Arrivals are told per wanted field in the order they came, 3 before 1. Field 2 arrived twice,
  // once alone and once beside field 1, and was never reported.
  EXPECT_EQ(watcher.events, (std::vector<std::string>{"arrived 3", "arrived 1"}));
  EXPECT_EQ(requester->status(), kStateDone);
  EXPECT_EQ(requester->lowestWantedState(), 3u);

  TextSource* source = nullptr;
  ASSERT_EQ(requester->fieldTextSource(&source, 3), kStatusOk);
  std::uint8_t chars[4] = {};
  std::int32_t delivered = 0;
  (void)source->readChars(chars, nullptr, 0, 4, &delivered, 0);
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(chars[0], 'c');
  source->release();
  requester->Release();

  // Without a record a requester reports what it wants.
  RRECREQUEST* alone = RRECREQUEST::create(nullptr, nullptr);
  ASSERT_NE(alone, nullptr);
  (void)alone->wantField(5);
  EXPECT_EQ(alone->fieldState(5), 1u);
  EXPECT_EQ(alone->fieldState(6), 0u);
  EXPECT_EQ(alone->requestMissing(), kStatusObjectMissing);
  // Attaching carries the wish over to the record. Field 5 isn't in its header and so already
  // reads as 3, which completes the requester at once without a request.
  alone->attach(record_);
  EXPECT_EQ(record_->fieldState(5), 3u);  // not in the record
  EXPECT_EQ(alone->status(), kStateDone);
  alone->Release();
}

TEST_F(RecordConversationTest, SlowNoticesComeOncePerPendingPeriodAndPerDataRequest) {
  open();
  RecordingWatcher watcher;
  RRECREQUEST* requester = nullptr;
  ASSERT_EQ(record_->newRequester(&requester, &watcher), kStatusOk);
  // The timer procedure takes the time as its argument, so the test passes ticks ahead of the
  // clock instead of sleeping. The clock is read after open(), so start + kSlowMs + 10 is past the
  // limit however long opening took.
  const std::uint32_t start = GetTickCount();
  ConversationTimerProc(start + 100);
  EXPECT_TRUE(watcher.events.empty());
  ConversationTimerProc(start + RRecord::kSlowMs + 10);
  ConversationTimerProc(start + RRecord::kSlowMs + 800);
  EXPECT_EQ(watcher.events, std::vector<std::string>{"header slow"});

  header({1, 2});
  (void)requester->wantField(2);
  (void)requester->requestMissing();
  // Drops what the header's arrival reported, so the comparison below holds only the slow notice.
  // The second timer call, 790 ms later, must not repeat it.
  watcher.events.clear();
  ConversationTimerProc(GetTickCount() + RRecord::kSlowMs + 10);
  ConversationTimerProc(GetTickCount() + RRecord::kSlowMs + 800);
  EXPECT_EQ(watcher.events, std::vector<std::string>{"data slow"});

  // Pending again after a refresh: the header may be slow once more.
  record_->refresh();
  // Cleared after refresh(), not before, so that anything the refresh itself reports stays out of
  // the comparison.
  watcher.events.clear();
  ConversationTimerProc(GetTickCount() + RRecord::kSlowMs + 10);
  EXPECT_EQ(watcher.events, std::vector<std::string>{"header slow"});
  requester->Release();
}

TEST_F(RecordConversationTest, UnicodeFieldsReadWideWithSurrogatePairs) {
  openWithHeader({1}, true);
  record_->wantWholeRecord();
  (void)record_->requestData();
  data({{1, stored("a\xF0\x9F\x98\x80\xC3\xA9", 4)}});
  EXPECT_TRUE(record_->isUnicode());
  TextSource* source = nullptr;
  ASSERT_EQ(record_->fieldTextSource(&source, 1), kStatusOk);
  // The seven UTF-8 bytes make four UTF-16 units: one for 'a', two for U+1F600 and one for U+00E9.
  // Reading from unit 1 skips the 'a' and delivers the other three.
  EXPECT_EQ(source->wideLength(), 4);
  char16_t wide[8] = {};
  std::uint8_t attributes[8] = {};
  std::int32_t delivered = 0;
  ASSERT_EQ(source->readWide(wide, attributes, 1, 8, &delivered), kStatusOk);
  EXPECT_EQ(delivered, 3);
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"\U0001F600\u00E9"));
  EXPECT_EQ(attributes[0], 2);
  // The embedded source is in use: a second one is separate.
  TextSource* second = nullptr;
  ASSERT_EQ(record_->fieldTextSource(&second, 1), kStatusOk);
  EXPECT_NE(second, source);
  second->release();
  source->release();
}

TEST_F(RecordConversationTest, AGrantedEditLockWithoutAnEditRequestIsGivenBack) {
  openWithHeader({1});
  // The reply with 0 grants a lock nobody asked for, and the record must answer with a stop so
  // that it doesn't stay held. The reply with 54 draws no stop.
  server_->dispatch(
      wire::MessageWriter::reply(wire::S_RECORD_EDIT_START, record_->convId()).u32(0).finish());
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_RECORD_EDIT_STOP);
  server_->dispatch(
      wire::MessageWriter::reply(wire::S_RECORD_EDIT_START, record_->convId()).u32(54).finish());
  EXPECT_TRUE(server_->takeSent().empty());
}

}  // namespace
}  // namespace norvane
