/*
 * Runs validation sources against a scripted peer in place of an engine. The fixture serves a
 * format file of five fields, answers the opening of the validation conversation and replies to
 * each check from the set of keys that a test marked as present. Tests take sources through
 * source(), which records every use so that TearDown can give it back. The script and the test
 * bodies share the key sets under a lock, and the two failure codes are atomic. The cases cover
 * sharing, opening, caching with flushes, number keys and failed checks.
 */
#include "Client/Program/Source/frame/validation/ValidationSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/OpenTestSupport.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/FieldSpec.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/storage/shared/FormatFileBlob.h"

namespace norvane {
namespace {

using opentest::Message;

// The blob of a format file with fields of these names and attributes.
Message FieldsFormatFileBlob(const std::vector<std::uint8_t>& attributes, const char* names,
                             std::size_t length) {
  formats_test::FileRef file(formats::FormatFile::create());
  // Only the field table is written by hand; reading it into a format file and writing that file
  // out again gives the complete blob that the peer serves.
  const std::vector<std::uint8_t> fields = WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes.data(),
                        static_cast<std::int16_t>(attributes.size()),
                        reinterpret_cast<const std::uint8_t*>(names),
                        static_cast<std::uint16_t>(length));
  });
  EXPECT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file.get()), kStatusOk);
  // Written twice: without a buffer the call gives the size, then the blob is written into a
  // buffer of that size.
  Message blob(formats::WriteFormatFileBlob(*file, nullptr, 0));
  formats::WriteFormatFileBlob(*file, blob.data(), blob.size());
  return blob;
}

// The road of opening a validation database on the scripted peer, which
// also answers the validation conversation: its opening (or a failure),
// and each check with the keys it holds as present.
class ValidationRoad : public opentest::OpenRoad {
 protected:
  void SetUp() override {
    profileCount_ = 0;
    OpenRoad::SetUp();
    // Hidden fields (0x08) are the profile's to mark: the road's format
    // file shows every field.
    const char names[] = "Title\0Removed\0Code\0Plain\0Colour\0";
    // findField accepts a field when attribute & 0x98 is exactly 0x80. That holds for Title (0)
    // and Colour (4); 0x90, 0x98 and 0x00 give 0x90, 0x98 and 0 and are refused. The length leaves
    // out the NUL that the compiler adds after the last name's own.
    formatFileBlob_ = FieldsFormatFileBlob({0x80, 0x90, 0x98, 0x00, 0x80}, names, sizeof names - 1);
    const ScriptedPeer::Script hello = ScriptedPeer::signOn(19, 0);
    // Each command is shown to all three answerers; answerValidation passes over everything but
    // its own two commands.
    peer_.setScript([this, hello](ScriptedPeer& peer, const Message& command) {
      hello(peer, command);
      answer(peer, command);
      answerValidation(peer, command);
    });
    testing_support::WritePrivateIni("");
    ASSERT_EQ(
        OpenLocalDataFile(&localFile_, nullptr,
                          kLocalOpenCreate | kLocalOpenTemporary | (3u << kLocalOpenLayoutShift)),
        kStatusOk);
    selection::SetClientLocalDataFile(localFile_);
  }
  void TearDown() override {
    // Sources go before the local data file, in which their caches live. A source found twice
    // stands in the list twice and is released twice, so the empty lists below show that every use
    // was balanced.
    for (ValidationSource* s : sources_) s->release();
    EXPECT_EQ(ValidationSource::first(), nullptr);
    EXPECT_EQ(ValidationDatabase::first(), nullptr);
    selection::SetClientLocalDataFile(nullptr);
    DeleteLocalDataFile(localFile_);
    OpenRoad::TearDown();
  }

  void answerValidation(ScriptedPeer& peer, const Message& command) {
    // The reply must carry the conversation number of the command it answers.
    const std::uint32_t conversation = linktest::at14(command);
    if (opentest::numberOf(command) == wire::C_VALIDATION_OPEN) {
      peer.reply(validationFailure_ != 0 ? failure(conversation, validationFailure_)
                                         : wire::BuildValidationOpenReply(conversation));
    } else if (opentest::numberOf(command) == wire::C_VALIDATE_TERMS) {
      // A refused check returns before its keys are recorded, so checked_ holds only the checks
      // that were answered.
      if (checkFailure_ != 0) {
        peer.reply(failure(conversation, checkFailure_));
        return;
      }
      const auto terms = wire::ParseValidateTermsCommand(command.data(), command.size());
      if (!terms) return;
      // The reply is built for the number of keys sent, and a bit is then set for each one in
      // present_; the rest stay not found.
      std::vector<std::uint8_t> reply = wire::BuildValidateTermsReply(conversation, terms->count);
      std::lock_guard<std::mutex> hold(lock_);
      checked_.push_back(terms->terms);
      for (std::uint32_t i = 0; i < terms->terms.size(); ++i)
        if (present_.count(terms->terms[i]) != 0) wire::SetTermPresent(&reply, i);
      peer.reply(reply);
    }
  }

  // Null is passed on but not recorded, since there is no use to give back.
  ValidationSource* source(const char* specification, std::uint32_t key = 1,
                           const char* base = "/data/cards.fmt") {
    ValidationSource* s = ValidationSource::find(specification, base, key);
    if (s != nullptr) sources_.push_back(s);
    return s;
  }
  // The key of a value, which the peer then holds as present.
  std::string present(ValidationSource* s, const char* value) {
    // The key is made by the source itself, so its database must be open: without term rules keyOf
    // fails.
    std::string key;
    EXPECT_TRUE(s->keyOf(false, value, &key));
    std::lock_guard<std::mutex> hold(lock_);
    present_.insert(key);
    return key;
  }
  std::vector<std::vector<std::string>> checked() {
    std::lock_guard<std::mutex> hold(lock_);
    return checked_;
  }

  LLFCB* localFile_ = nullptr;
  std::vector<ValidationSource*> sources_;
  // 0 stands for no failure; any other value is sent as the failure code of the reply.
  std::atomic<std::int32_t> validationFailure_{0};
  std::atomic<std::int32_t> checkFailure_{0};
  std::mutex lock_;
  std::set<std::string> present_;
  std::vector<std::vector<std::string>> checked_;
};

TEST_F(ValidationRoad, RulesOfTheSameFieldDatabaseAndKeyShareOneSource) {
  ValidationSource* a = source("Colour ./lookup");
  ValidationSource* b = source("COLOUR /data/lookup");
  ValidationSource* otherKey = source("Colour /data/lookup", 2);
  ValidationSource* otherField = source("Title /data/lookup");
  ValidationSource* own = source("Colour");
  ValidationSource* ownBlank = source("Colour   ");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->useCount(), 2u);
  EXPECT_NE(otherKey, a);
  EXPECT_NE(otherField, a);
  EXPECT_EQ(a->database(), otherField->database());
  EXPECT_EQ(own->database()->name(), "/data/cards.fmt");
  EXPECT_EQ(own, ownBlank);
  // One use each for a, otherKey and otherField. b is the same source as a, and find gave back the
  // use it took for it.
  EXPECT_EQ(a->database()->useCount(), 3u);
  // ".other" resolves to no database, so no source is made.
  EXPECT_EQ(source("Colour .other"), nullptr);
}

TEST_F(ValidationRoad, OpensOnceAndFindsOnlyDefinedIndexedFieldsByName) {
  ValidationSource* colour = source("colour /data/lookup");
  ASSERT_EQ(colour->open(), S_OK);
  // The number is the position in the whole table, with the refused fields counted: Colour is the
  // fifth, so 4.
  EXPECT_EQ(colour->fieldNumber(), 4);
  EXPECT_FALSE(colour->conversation()->opening());
  const int opens = sent(wire::C_DATAFILE_OPEN);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(colour->open(), S_OK);
  // A second source of the database opens only its own conversation.
  ValidationSource* title = source("Title /data/lookup");
  ASSERT_EQ(title->open(), S_OK);
  // Both sources share the database, whose kept status answers the second open. The conversation
  // belongs to the source, so there are two of those.
  EXPECT_EQ(sent(wire::C_DATAFILE_OPEN), 1);
  EXPECT_EQ(sent(wire::C_VALIDATION_OPEN), 2);

  const ValidationDatabase* database = colour->database();
  const struct {
    const char* name;
    HRESULT expected;
    std::int16_t field;
  } rows[] = {
      {"TITLE", S_OK, 0},
      {"Removed", selection::kHresultUnknownField, -1},
      {"Code", selection::kHresultUnknownField, -1},
      {"Plain", selection::kHresultUnknownField, -1},
      {"Colour", S_OK, 4},
      {"Colou", selection::kHresultUnknownField, -1},
      {"", selection::kHresultUnknownField, -1},
  };
  for (const auto& row : rows) {
    // 7 is no expected result, so the -1 rows prove that a failed search writes the number too.
    std::int16_t field = 7;
    EXPECT_EQ(database->findField(row.name, &field), row.expected) << row.name;
    EXPECT_EQ(field, row.field) << row.name;
  }
  std::int16_t field = 7;
  EXPECT_EQ(database->findField(nullptr, &field), E_INVALIDARG);
  EXPECT_EQ(database->findField("Title", nullptr), E_POINTER);
}

// Each row names a database of its own, because an open status kept from an earlier row would
// otherwise decide the later one.
TEST_F(ValidationRoad, AFailedOpenIsKeptAndNothingValidates) {
  const struct {
    const char* edge;
    const char* specification;
    std::int32_t databaseFailure;
    std::int32_t validationFailure;
    HRESULT expected;
  } rows[] = {
      {"no field name", " /data/a", 0, 0, selection::kHresultUnknownField},
      {"a removed field", "Removed /data/b", 0, 0, selection::kHresultUnknownField},
      {"the database cannot be opened", "Title /data/c", 2, 0, ServerErrorToHResult(2)},
      {"the engine refuses the validation", "Title /data/d", 0, 41, ServerErrorToHResult(41)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    databaseFailure_ = row.databaseFailure;
    validationFailure_ = row.validationFailure;
    ValidationSource* s = source(row.specification);
    const HRESULT first = s->open();
    EXPECT_EQ(first, row.expected);
    const int opens = sent(wire::C_DATAFILE_OPEN) + sent(wire::C_VALIDATION_OPEN);
    EXPECT_EQ(s->open(), first);
    // check returns the kept failure itself and sends nothing, as the unchanged count of opens
    // shows.
    EXPECT_EQ(s->check(3), first);
    EXPECT_EQ(sent(wire::C_DATAFILE_OPEN) + sent(wire::C_VALIDATION_OPEN), opens);
    EXPECT_EQ(s->test(false, "red"), 0);
    EXPECT_EQ(s->testWide(u"red"), 0);
  }
}

TEST_F(ValidationRoad, AnswersAreAskedOnceUntilTheEngineFlushesThem) {
  ValidationSource* s = source("Colour /data/lookup");
  ASSERT_EQ(s->open(), S_OK);
  const std::string red = present(s, "red");
  std::string blue;
  ASSERT_TRUE(s->keyOf(false, "blue", &blue));
  EXPECT_EQ(s->addValue(false, "red", false), 1);
  EXPECT_EQ(s->addValue(false, "blue", false), 1);
  // Queued already: not twice.
  EXPECT_EQ(s->addValue(false, "Red", false), 1);
  // "Red" makes the key already queued for "red", so three values leave two keys.
  EXPECT_EQ(s->pendingCount(), 2u);
  ASSERT_EQ(s->check(7), S_OK);
  EXPECT_EQ(s->pendingCount(), 0u);
  EXPECT_EQ(s->test(false, "red"), 1);
  EXPECT_EQ(s->testWide(u"RED"), 1);
  EXPECT_EQ(s->test(false, "blue"), 0);
  // "green" was never asked, and a key without an entry counts as not found.
  EXPECT_EQ(s->test(false, "green"), 0);

  // A found answer holds; a term not found is asked again; `always`
  // asks again all the same.
  auto queuedAfter = [&](bool always) {
    // Only the queue is emptied; the answers of check(7) stay in the cache and decide what is
    // queued again.
    s->reset(false);
    (void)s->addValue(false, "red", always);
    (void)s->addValue(false, "blue", false);
    return s->pendingTerms();
  };
  // "red" holds {1, 7} and is skipped; "blue" holds {0, 7}, a not-found answer with a request
  // value, and is queued.
  EXPECT_EQ(queuedAfter(false), blue + '\0');
  EXPECT_EQ(queuedAfter(true), red + '\0' + blue + '\0');

  const std::uint32_t conversation = s->conversation()->convId();
  auto flush = [&](std::uint32_t flags) {
    // Either flush raises the sum by 2, so one comparison serves both kinds: it goes from 1 to 3
    // and then to 5.
    const int before = static_cast<int>(s->validGeneration() + s->invalidGeneration());
    peer_.reply(wire::BuildValidationFlush(conversation, flags));
    ASSERT_TRUE(opentest::PumpUntil(
        [&] { return static_cast<int>(s->validGeneration() + s->invalidGeneration()) != before; }));
  };
  flush(wire::kFlushAbsentAnswers);
  EXPECT_EQ(s->invalidGeneration(), 2u);
  // The flush of absent answers leaves validGeneration at 1, so the found answer for "red" still
  // holds.
  EXPECT_EQ(queuedAfter(false), blue + '\0');
  flush(wire::kFlushPresentAnswers);
  EXPECT_EQ(s->validGeneration(), 3u);
  // validGeneration is now 3 while the entry of "red" still carries 1, so both keys are queued.
  EXPECT_EQ(queuedAfter(false), red + '\0' + blue + '\0');
  ASSERT_EQ(s->check(8), S_OK);
  EXPECT_EQ(s->test(false, "red"), 1);
  const std::vector<std::vector<std::string>> sentTerms = checked();
  // The queues built by queuedAfter were emptied without being sent, except the last one, which
  // check(8) sent in queue order.
  ASSERT_EQ(sentTerms.size(), 2u);
  EXPECT_EQ(sentTerms[1], (std::vector<std::string>{red, blue}));

  // Emptying the cache forgets every answer.
  s->reset(true);
  EXPECT_EQ(s->test(false, "red"), 0);
}

TEST_F(ValidationRoad, NumbersAreKeyedInTheirNumberForm) {
  ValidationSource* s = source("Colour /data/lookup");
  ASSERT_EQ(s->open(), S_OK);
  const struct {
    const char* value;
    std::string key;
  } rows[] = {{"12", "\xC2\x34"}, {"012", "\xC2\x34"}, {"1.5", "\xC1\x37"}, {"0", "\xC0"}};
  for (const auto& row : rows) {
    std::string key;
    ASSERT_TRUE(s->keyOf(false, row.value, &key));
    EXPECT_EQ(key, row.key) << row.value;
  }
  s->reset(false);
  EXPECT_EQ(s->addValue(false, "12", false), 1);
  EXPECT_EQ(s->pendingTerms(), std::string("\xC2\x34") + '\0');
  // A word's key has none of the rules' marks below 16.
  std::string word;
  // Read as UTF-8 because the first argument is true. The literal is split so that the "e" is not
  // taken as part of the hexadecimal escape.
  ASSERT_TRUE(s->keyOf(true,
                       "Stra\xC3\x9F"
                       "e",
                       &word));
  // The cast matters where char is signed: bytes from 0x80 on would compare as negative.
  for (char c : word) EXPECT_GE(static_cast<unsigned char>(c), 16u);
}

TEST_F(ValidationRoad, AFailedCheckEndsTheWaitWithItsCodeAndKeepsTheCache) {
  ValidationSource* s = source("Colour /data/lookup");
  ASSERT_EQ(s->open(), S_OK);
  (void)present(s, "red");
  (void)s->addValue(false, "red", false);
  ASSERT_EQ(s->check(4), S_OK);
  checkFailure_ = 44;
  (void)s->addValue(false, "blue", false);
  // The failure reaches the caller through the server's mapping, as a failed open does.
  EXPECT_EQ(s->check(5), ServerErrorToHResult(44));
  EXPECT_EQ(s->test(false, "red"), 1);
  // The entry of "blue" still holds the mark made when it was queued, whose even generation reads
  // as not found.
  EXPECT_EQ(s->test(false, "blue"), 0);
  // The terms stay queued for the next check.
  EXPECT_EQ(s->pendingCount(), 1u);
  checkFailure_ = 0;
  (void)present(s, "blue");
  // "blue" is not added again: the key left in the queue is sent, and now the peer holds it.
  EXPECT_EQ(s->check(6), S_OK);
  EXPECT_EQ(s->test(false, "blue"), 1);
}

}  // namespace
}  // namespace norvane
