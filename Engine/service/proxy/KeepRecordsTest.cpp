/*
 * Checks that a list is kept only with the right and that the command never answers in the cases
 * tried. As no reply tells the outcome, listStored() looks in the word index itself. Both clients
 * work on the same file, so the order matters: the refused command runs first, while the list is
 * still absent.
 */
#include "Engine/service/proxy/KeepRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyBitmap.h"
#include "Engine/service/proxy/ProxyTestClient.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/DataFileWordIndex.h"
#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/SpecialTerms.h"
#include "Engine/storage/WordIndexQueries.h"

namespace norvane::engine {
namespace {

using proxy_testing::kDatabase;
using proxy_testing::TestClient;

constexpr uint32_t kKeepBitmap = 40;

// Three numbers of four bytes follow the header: the bitmap at 18, the options at 22 and a zero at
// 26, which puts the word at 30. With options 0 the add-to-list bit is off.
std::vector<uint8_t> keepCommand(const std::string& word, uint32_t bitmap) {
  return wire::MessageWriter::command(wire::C_KEEP, kDatabase)
      .u32(bitmap)
      .u32(0)
      .u32(0)
      .cString(word)
      .finish();
}

class KeepRecordsTest : public testing_support::RecordFileFixture {
 protected:
  void SetUp() override {
    RecordFileFixture::SetUp();
    RegisterServiceCommands();
    RegisterProxyCommands();
    format_.useCount_ = 1;  // the fixture owns it; the profiles only borrow it
  }
  // One client with the bitmap conversation of records 12 and 14.
  void addBitmap(TestClient& c) {
    auto* bitmap = new ProxyBITMAP(c.client.get(), kKeepBitmap);
    RecordBitmap* records = RecordBitmap::create();
    for (const uint32_t n : {12u, 14u}) {
      int state = 1;
      EXPECT_EQ(RecordBitmap::set(records, n, &state), kStatusOk);
    }
    bitmap->keepBitmap(records);
  }
  Status listStored(const std::string& name) {
    DataFileWordIndex index(file_);
    EXPECT_EQ(index.attach(), kStatusOk);
    uint8_t key[kMaxSpecialTermKey];
    uint32_t length = 0;
    // The key is made with the format file's rules, as for storing, so that the search meets the
    // same term. The result is kStatusOk when the term is there and kStatusAbsent when it is not.
    EXPECT_EQ(KeptListKey(format_.rules_, reinterpret_cast<const uint8_t*>(name.data()),
                          static_cast<uint32_t>(name.size()), false, key, &length),
              kStatusOk);
    return TermUsedByOtherRecord(index.index(), key, length, kAnyRecord);
  }
};

TEST_F(KeepRecordsTest, TheListIsStoredOnlyWithTheRightAndNothingIsAnswered) {
  {
    // The last argument gives the profile no rights. The block ends this client before the next
    // one opens the same file.
    TestClient without(1, 3200, file_, &format_, 0);
    addBitmap(without);
    EXPECT_TRUE(without.run(keepCommand("mine", kKeepBitmap)).empty());
  }
  EXPECT_EQ(listStored("mine"), kStatusAbsent);

  TestClient with(2, 3200, file_, &format_, kRightKeepLists);
  addBitmap(with);
  EXPECT_TRUE(with.run(keepCommand("mine", kKeepBitmap)).empty());
  EXPECT_EQ(listStored("mine"), kStatusOk);
  // A word that gives no term, and a word without its terminator, store
  // nothing and answer nothing either.
  EXPECT_TRUE(with.run(keepCommand(std::string(70, 'a'), kKeepBitmap)).empty());
  std::vector<uint8_t> cut = keepCommand("other", kKeepBitmap);
  cut.pop_back();
  // The length is made to fit the shortened message, so that only the terminator is lacking.
  putLe32(cut.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(cut.size()));
  EXPECT_TRUE(with.run(cut).empty());
  EXPECT_EQ(listStored("other"), kStatusAbsent);
}

}  // namespace
}  // namespace norvane::engine
