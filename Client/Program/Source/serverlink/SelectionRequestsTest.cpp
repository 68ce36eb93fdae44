/*
 * Tests the selection command and its request, and the copying of server-side record sets, against
 * a test server whose sent messages can be taken and whose replies are dispatched by hand. The
 * fixture opens a data file, throws away the messages this caused and provides a sink that notes
 * the length of the bitmap it receives. A test then starts a request, looks at the bytes sent,
 * dispatches replies under the request's conversation id and checks status and sink. Since
 * takeSent empties the list, each call shows only what was sent after the one before.
 */
#include "Client/Program/Source/serverlink/SelectionRequests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RecordTestSupport.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ProgressMessages.h"
#include "Engine/service/shared/SearchMessages.h"

namespace norvane {
namespace {

using namespace recordtest;

// Holds one use of its server copy: setServerCopy takes over the caller's use without adding one
// and gives up that of the copy it replaces.
class FakeBitmap : public RecordSetBitmap {
 public:
  ~FakeBitmap() { setServerCopy(nullptr); }
  RBITMAP* serverCopy() const override { return copy_; }
  void setServerCopy(RBITMAP* copy) override {
    if (copy_ != nullptr) copy_->Release();
    copy_ = copy;
  }

 private:
  RBITMAP* copy_ = nullptr;
};

// A search whose flags, texts and terms a test sets directly. The three values differ, so a mix-up
// of the term's field with an option would show.
class FakeSearch : public SelectionSearch {
 public:
  std::uint32_t flags() const override { return flags_; }
  std::uint16_t valueA() const override { return 3; }
  std::uint16_t valueB() const override { return 4; }
  std::uint16_t valueC() const override { return 5; }
  const std::string& searchText() const override { return text_; }
  const std::string& extraText() const override { return extra_; }
  bool isTermList() const override { return termList_; }
  bool term(std::size_t index, std::string* bytes) const override {
    if (index >= terms_.size()) return false;
    *bytes = terms_[index];
    return true;
  }
  // No option block, so the built command ends with its texts and its length is easy to work out.
  std::size_t writeOptionBlock(std::uint8_t*) const override { return 0; }

  std::uint32_t flags_ = 0;
  std::string text_ = "red";
  std::string extra_;
  bool termList_ = false;
  std::vector<std::string> terms_;
};

// Stores the length in the size_t that user points to; the 0 it returns counts as success and lets
// the request end as done.
int TakeBitmap(void* user, const void*, std::size_t length) {
  *static_cast<std::size_t*>(user) = length;
  return 0;
}

class SelectionRequestsTest : public RecordConversationTest {
 protected:
  void SetUp() override {
    RecordConversationTest::SetUp();
    open();
    // Drops what opening the file sent, so the tests count only their own messages.
    server_->takeSent();
    sink_ = new CallbackServerSink(TakeBitmap, &received_);
  }
  void TearDown() override {
    // Gives up the fixture's own use of the sink, before the base class takes down the server.
    sink_->release();
    RecordConversationTest::TearDown();
  }
  // A server-side set of the database: the base set.
  RBITMAP* baseset() {
    // The caller owns the returned set and must release it or hand it to a FakeBitmap.
    RBITMAP* set = nullptr;
    EXPECT_EQ(RBITMAP::requestBaseset(&set, sink_, file_), kStatusOk);
    server_->takeSent();
    return set;
  }
  CallbackServerSink* sink_ = nullptr;
  std::size_t received_ = 0;
};

TEST_F(SelectionRequestsTest, CopyingASetTwiceOpensANewCopyThenCopiesIntoIt) {
  FakeBitmap source;
  FakeBitmap target;
  source.setServerCopy(baseset());
  ASSERT_EQ(RBITMAP::copyServerSet(&target, &source), kStatusOk);
  std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_BITMAP_NEWCOPY);
  // 18 bytes of header and the 4-byte id of the source set; the header itself carries the id of
  // the new copy's conversation.
  EXPECT_EQ(sent[0].size(), 22u);
  EXPECT_EQ(getLe32(sent[0].data() + 18), source.serverCopy()->convId());
  RBITMAP* copy = target.serverCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(at14(sent[0]), copy->convId());
  // A status of 0 completes the copy, which leaves its conversation ready to be used again below.
  server_->dispatch(wire::BuildStatusReply(copy->convId(), 0));
  EXPECT_EQ(copy->status(), kStateDone);

  ASSERT_EQ(RBITMAP::copyServerSet(&target, &source), kStatusOk);
  sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  // The target already has a copy on this server, so its conversation is kept and only refilled.
  EXPECT_EQ(numberOf(sent[0]), wire::C_BITMAP_OLDCOPY);
  EXPECT_EQ(at14(sent[0]), copy->convId());
  EXPECT_EQ(target.serverCopy(), copy);

  // A source without a copy on a server drops the target's and sends nothing.
  FakeBitmap empty;
  ASSERT_EQ(RBITMAP::copyServerSet(&target, &empty), kStatusOk);
  EXPECT_EQ(target.serverCopy(), nullptr);
  sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);  // the dropped copy's conversation, its copy still unanswered
  EXPECT_EQ(numberOf(sent[0]), wire::C_CONV_CANCEL);
}

TEST_F(SelectionRequestsTest, ASingleTermSearchSendsItsKeyUnchangedAndNoNodes) {
  FakeSearch search;
  search.termList_ = true;
  // The length is given explicitly because the key is raw bytes: two leading bytes and six letters
  // make 8.
  search.terms_ = {std::string("\x81\x02LONDON", 8)};
  const std::vector<std::uint8_t> single = BuildSelectionCommand(0, search, 11, 12, 13, 14);
  // 54 bytes come before the key; the key's 8 bytes follow with nothing after them.
  EXPECT_EQ(single.size(), 54u + 8);
  wire::SelectCommand parsed;
  ASSERT_EQ(wire::ParseSelectCommand(single.data(), single.size(), &parsed), kStatusOk);
  EXPECT_EQ(parsed.database, 11u);
  EXPECT_EQ(parsed.format, 12u);
  EXPECT_EQ(parsed.hb1, 13u);
  EXPECT_EQ(parsed.hb2, 14u);
  EXPECT_EQ(parsed.selectFlags, wire::kSelectSingleTerm);
  ASSERT_EQ(parsed.terms.size(), 1u);
  EXPECT_EQ(parsed.terms[0].first, search.terms_[0]);
  EXPECT_TRUE(parsed.nodes.empty());

  // The listing modes keep their own flags beside it.
  const std::vector<std::uint8_t> listing = BuildSelectionCommand(2, search, 11, 0, 0, 0);
  // The flags stand at offset 40. Kind 2 contributes the record limit and result mode 2, together
  // 12, and the single-term flag is added to them.
  EXPECT_EQ(getLe16(listing.data() + 40), 12u | wire::kSelectSingleTerm);

  // The text form: the search text, and the extra text only with flag 0x40.
  search.termList_ = false;
  search.extra_ = "bus";
  // Only 0x40 lets the extra text through: 0x41 also has bit 0 set, and 0 lacks the flag.
  for (const std::uint32_t flags : {0x40u, 0x41u, 0u}) {
    search.flags_ = flags;
    const std::vector<std::uint8_t> text = BuildSelectionCommand(0, search, 11, 0, 0, 0);
    ASSERT_EQ(wire::ParseSelectCommand(text.data(), text.size(), &parsed), kStatusOk);
    EXPECT_EQ(parsed.terms[0].first, "red");
    EXPECT_EQ(parsed.terms[0].second, flags == 0x40 ? "bus" : "") << flags;
    EXPECT_EQ(parsed.terms[0].field, 3u);
    EXPECT_EQ(parsed.terms[0].flags, flags);
    EXPECT_EQ(parsed.selectFlags, 0u);
  }
}

TEST_F(SelectionRequestsTest, StartRefusesWhatCannotBeSearched) {
  FakeSearch search;
  RSELECTION* request = nullptr;
  // Each case passes the checks that come before the one it aims at. The missing sink, for
  // example, is tried with the flags cleared again, because a search that is not sent is refused
  // first.
  search.flags_ = SelectionSearch::kFlagNotSent;
  EXPECT_EQ(RSELECTION::start(&request, sink_, 1, search, file_, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
            kStatusNotQueued);
  search.flags_ = 0;
  EXPECT_EQ(RSELECTION::start(&request, nullptr, 1, search, file_, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
            kStatusObjectMissing);
  // Kind 0 with neither set B nor set C; the same call with kind 1 would go out.
  EXPECT_EQ(RSELECTION::start(&request, sink_, 0, search, file_, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
            kStatusNothingToDo);
  EXPECT_EQ(request, nullptr);
  EXPECT_TRUE(server_->takeSent().empty());
}

TEST_F(SelectionRequestsTest, ProgressIgnoresOldReportsAndACancelFailsTheSearchAtTheNext) {
  FakeSearch search;
  WatchedProgressDisplay progress;
  // Kind 0 is refused without a set, so a base set is passed as set B; its id is expected at
  // offset 26.
  RBITMAP* set = baseset();
  RSELECTION* request = nullptr;
  ASSERT_EQ(RSELECTION::start(&request, sink_, 0, search, file_, nullptr, set, nullptr, nullptr,
                              nullptr, &progress),
            kStatusOk);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(getLe32(sent[0].data() + 26), set->convId());
  const std::uint32_t id = request->convId();
  ExpectOldReportsDroppedAndCancelAtNext(server_, request, &progress);
  // The bitmap arrives after the cancel: it must neither reach the sink nor turn the failed status
  // into done.
  server_->dispatch(wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, id, {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(request->status(), FailedStatus(kStatusCancelled));
  EXPECT_EQ(received_, 0u);
  request->Release();
  set->Release();
}

TEST_F(SelectionRequestsTest, TheFinalBitmapGoesToTheResultSink) {
  FakeSearch search;
  RSELECTION* request = nullptr;
  ASSERT_EQ(RSELECTION::start(&request, sink_, 1, search, file_, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
            kStatusOk);
  server_->takeSent();
  // The final bitmap alone ends the search; no S_END follows. All 6 bytes must have reached the
  // sink.
  server_->dispatch(
      wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, request->convId(), {1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(request->status(), kStateDone);
  EXPECT_EQ(received_, 6u);
  request->Release();
}

}  // namespace
}  // namespace norvane
