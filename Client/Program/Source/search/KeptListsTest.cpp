/*
 * Keeps terms through KeepTerm on an open test database and then reads the result from where it
 * ended up. Private terms are read back with KeptTermScan as pairs of key bytes and record
 * numbers, while shared ones are checked byte by byte in the message the test server received. The
 * fixture opens the database for each test and gives access to the live keep root, so tests can
 * also see when the tree appears and disappears. A small window procedure collects the texts that
 * listing sends.
 */
#include "Client/Program/Source/search/KeptLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/search/KeptTermScan.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/search/TermRulesTestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/KeptTermTree.h"

namespace norvane::selection {
namespace {

using search_test::Rules;
using testing_support::MakeBitmap;
using testing_support::OpenDatabaseTest;
using testing_support::RecordsOf;

using KeptContents = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

// Every kept term of the tree (its key bytes) with its records.
KeptContents ContentsOf(LLFCB* file, TreeAddress root) {
  SearchSpec spec;
  spec.conditions[0].flags = kConditionRange;
  // A high bound of all 0xFF bytes lies above the kept keys, so the range scan reaches the last of
  // them.
  std::memset(spec.conditions[0].high(), 0xFF, kMaxTermKeyBytes);
  KeptTermScan* scan = KeptTermScan::create(file, &spec, root, nullptr);
  KeptContents out;
  uint32_t header = 0;
  const uint8_t* term = nullptr;
  uint32_t length = 0;
  TreeAddress records;
  while (KeptTermScan::next(scan, &header, &term, &length, &records) == kStatusOk) {
    std::string text(reinterpret_cast<const char*>(term), length);
    // Each term's record tree is read into a new bitmap, so that its numbers cannot mix with
    // another term's.
    BMCB* b = BMCB::create();
    EXPECT_EQ(BMCB::readKeys(b, nullptr, file, records, kKeptListKind, 0, nullptr, false),
              kStatusOk);
    out.emplace_back(text, RecordsOf(b));
    BMCB::release(b);
  }
  KeptTermScan::destroy(&scan);
  return out;
}

// Gives the key bytes the scan is expected to return. Each UTF-16 unit is widened by itself, which
// is right only for terms without surrogate pairs.
std::string KeyText(const std::u16string& term) {
  const auto key = KeyOfTerm(Rules(), std::u32string(term.begin(), term.end()));
  return std::string(key.begin(), key.end());
}

// Opens a database for each test; keep() takes the private path when given a file and the server
// path when given null.
class KeptListsTest : public OpenDatabaseTest {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    database_ = openDatabase();
  }
  Status keep(const std::u16string& term, const std::vector<uint32_t>& records, bool append,
              LLFCB* file) {
    BMCB* b = MakeBitmap(records);
    const Status st = KeepTerm(database_, file, Rules(), b, term.data(), term.size(), append);
    BMCB::release(b);
    return st;
  }
  // A reference to the conversation's root, not a copy, so ClearKeptTerms can empty it and later
  // reads see each change.
  TreeAddress& root() { return database_->conversation->keepRoot; }
  KeptContents contents() { return ContentsOf(file_, root()); }

  LFCB* database_ = nullptr;
};

TEST_F(KeptListsTest, KeepingReplacesAppendsAndRemovesTheTermsRecords) {
  ASSERT_EQ(keep(u"Miller", {1, 2}, false, file_), kStatusOk);
  ASSERT_EQ(keep(u"Baker", {7}, false, file_), kStatusOk);
  // Baker comes first although it was kept second, because the tree is read in key order.
  EXPECT_EQ(contents(), (KeptContents{{KeyText(u"Baker"), {7}}, {KeyText(u"Miller"), {1, 2}}}));
  ASSERT_EQ(keep(u"Miller", {3}, true, file_), kStatusOk);
  EXPECT_EQ(contents(), (KeptContents{{KeyText(u"Baker"), {7}}, {KeyText(u"Miller"), {1, 2, 3}}}));
  ASSERT_EQ(keep(u"Miller", {5}, false, file_), kStatusOk);
  EXPECT_EQ(contents(), (KeptContents{{KeyText(u"Baker"), {7}}, {KeyText(u"Miller"), {5}}}));
  // An empty bitmap without append removes the term.
  ASSERT_EQ(keep(u"Miller", {}, false, file_), kStatusOk);
  EXPECT_EQ(contents(), (KeptContents{{KeyText(u"Baker"), {7}}}));
  ASSERT_EQ(keep(u"Baker", {}, false, file_), kStatusOk);
  // Removing the last term also removes the tree, leaving an empty root.
  EXPECT_EQ(root().offsetByte, kAddressNone);
}

TEST_F(KeptListsTest, UnusableTermsAndRecordsAreRefusedBeforeAnythingIsStoredOrSent) {
  ASSERT_EQ(keep(u"Miller", {1}, false, file_), kStatusOk);
  const TreeAddress before = root();
  // 70 letters go past the 65 bytes that a kept key may have.
  const std::u16string tooLong(70, u'A');
  // Three ways to have no usable key: no text, text of punctuation and spaces alone, and text that
  // is too long. Each must be refused alike with a file, without one, and without a database.
  for (const std::u16string& term : {std::u16string(), std::u16string(u"!?* -"), tooLong}) {
    EXPECT_EQ(keep(term, {2}, false, file_), kStatusDamagedFormat);
    EXPECT_EQ(keep(term, {2}, false, nullptr), kStatusDamagedFormat);
    EXPECT_EQ(KeepTerm(nullptr, nullptr, Rules(), nullptr, term.data(), term.size(), false),
              kStatusDamagedFormat);
  }
  EXPECT_TRUE(server_->takeSent().empty());
  // A record that the 3-byte keys cannot hold.
  EXPECT_EQ(keep(u"Miller", {1u << 24}, false, file_), kStatusRecordBeyondKeyWidth);
  EXPECT_EQ(root().offsetByte, before.offsetByte);
  EXPECT_EQ(contents(), (KeptContents{{KeyText(u"Miller"), {1}}}));
  // Without a database only the term is checked.
  EXPECT_EQ(KeepTerm(nullptr, nullptr, Rules(), nullptr, u"Miller", 6, false), kStatusOk);
}

TEST_F(KeptListsTest, PruningKeepsTheSurvivingRecordsOfTermsAndTags) {
  ASSERT_EQ(keep(u"Miller", {1, 2, 3}, false, file_), kStatusOk);
  ASSERT_EQ(keep(u"Baker", {4}, false, file_), kStatusOk);
  ASSERT_EQ(tag(database_, 1, true), kStatusOk);
  ASSERT_EQ(tag(database_, 4, true), kStatusOk);
  // Records 2 and 4 are gone. Miller keeps 1 and 3, Baker loses its one record and with it the
  // term, and of the tags on 1 and 4 only the first stays.
  BMCB* existing = MakeBitmap({1, 3});
  EXPECT_EQ(database_->conversation->pruneKeptAndTags(file_, existing), kStatusOk);
  EXPECT_EQ(contents(), (KeptContents{{KeyText(u"Miller"), {1, 3}}}));
  EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagBlack), (std::vector<uint32_t>{1}));
  BMCB::release(existing);
}

TEST_F(KeptListsTest, ClearingAndCopyingTakeEveryTerm) {
  ASSERT_EQ(keep(u"Miller", {1, 2}, false, file_), kStatusOk);
  ASSERT_EQ(keep(u"Baker", {9}, false, file_), kStatusOk);
  LLFCB* other = openFile(3);
  TreeAddress copied;
  ASSERT_EQ(CopyKeptTerms(other, &copied, file_, root(), kKeptListKind), kStatusOk);
  EXPECT_EQ(ContentsOf(other, copied), contents());
  // Clears the original while the copy still exists; reading the copy afterwards shows that the
  // two trees share no blocks.
  ASSERT_EQ(ClearKeptTerms(&root(), file_), kStatusOk);
  EXPECT_EQ(root().offsetByte, kAddressNone);
  EXPECT_TRUE(contents().empty());
  // The copy is its own.
  EXPECT_EQ(ContentsOf(other, copied).size(), 2u);
}

// Globals, because a window procedure is a plain function and has no access to the test object.
std::vector<std::u16string> g_listed;
WParam g_parameter = 0;

LResult ListProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgUser + 7) {
    g_parameter = wParam;
    // Copies the text while the message is being handled, so the list does not depend on the
    // sender's buffer.
    g_listed.emplace_back(reinterpret_cast<const char16_t*>(lParam));
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(KeptListsTest, ListingSendsEachTermsTextToTheWindow) {
  RegisterClassOnce(WindowClass{"KeptListTarget", ListProc, 1});
  const WindowHandle window = CreateWindow("KeptListTarget", "", nullptr);
  ASSERT_NE(window, 0u);
  // The list is global and could still hold entries from an earlier run of this test.
  g_listed.clear();
  // An open database without kept terms gives the same answer as no database at all.
  EXPECT_EQ(ListKeptTerms(database_, file_, Rules(), window, kMsgUser + 7, 42), kStatusNothingToDo);
  EXPECT_EQ(ListKeptTerms(nullptr, file_, Rules(), window, kMsgUser + 7, 42), kStatusNothingToDo);
  ASSERT_EQ(keep(u"Miller", {1}, false, file_), kStatusOk);
  ASSERT_EQ(keep(u"Baker", {2}, false, file_), kStatusOk);
  // A term exists now, but there is no file to read it from. That is an error when a window is
  // given and kStatusOk when none is.
  EXPECT_EQ(ListKeptTerms(database_, nullptr, Rules(), window, kMsgUser + 7, 42), kStatusNotQueued);
  EXPECT_EQ(ListKeptTerms(database_, nullptr, Rules(), 0, kMsgUser + 7, 42), kStatusOk);
  EXPECT_TRUE(g_listed.empty());
  EXPECT_EQ(ListKeptTerms(database_, file_, Rules(), window, kMsgUser + 7, 42), kStatusOk);
  // The texts are made from the index keys, not from what was typed, so they come back in upper
  // case and in key order.
  EXPECT_EQ(g_listed, (std::vector<std::u16string>{u"BAKER", u"MILLER"}));
  EXPECT_EQ(g_parameter, 42u);
  DestroyWindow(window);
}

TEST_F(KeptListsTest, ASharedKeepSendsTheBitmapsCopyTheFlagAndTheStoredText) {
  struct Case {
    std::u16string term;
    bool append;
    std::string sent;
  };
  // The first term fits in one byte per character and is stored that way, with FC for the
  // u-umlaut. The omega does not, so the second is stored as UTF-8 behind the mark EF BB BF.
  const Case cases[] = {
      {u"M\u00fcller", true, "M\xFCller"},
      {u"\u03a9mega", false, "\xEF\xBB\xBF\xCE\xA9mega"},
  };
  for (const auto& c : cases) {
    BMCB* b = MakeBitmap({1, 5});
    ASSERT_EQ(KeepTerm(database_, nullptr, Rules(), b, c.term.data(), c.term.size(), c.append),
              kStatusOk);
    ASSERT_NE(b->serverCopy(), nullptr);
    const std::uint32_t copy = b->serverCopy()->convId();
    const std::vector<linktest::Message> sent = server_->takeSent();
    ASSERT_FALSE(sent.empty());
    // Other messages may come before it; the keep request is the last one sent.
    const linktest::Message& m = sent.back();
    ASSERT_EQ(linktest::numberOf(m), wire::C_KEEP);
    // The text starts at byte 30 and ends with a zero byte. The first term has 6 bytes, giving 30
    // + 6 + 1 = 37; the second has 9, giving 40.
    ASSERT_EQ(m.size(), 30 + c.sent.size() + 1);
    // Three 4-byte numbers stand before the text: the id of the bitmap's server copy at 18, the
    // append flag at 22 and the text length without its zero byte at 26.
    EXPECT_EQ(getLe32(m.data() + 18), copy);
    EXPECT_EQ(getLe32(m.data() + 22), c.append ? 1u : 0u);
    EXPECT_EQ(getLe32(m.data() + 26), c.sent.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + 30)), c.sent);
    BMCB::release(b);
  }
  // Nothing is kept privately.
  EXPECT_EQ(root().offsetByte, kAddressNone);
}

}  // namespace
}  // namespace norvane::selection
