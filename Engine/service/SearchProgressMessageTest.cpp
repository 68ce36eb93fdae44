/*
 * Checks the bytes of search progress reports as a client's link receives them, and the text
 * length and field number held between sends. The tests report through a real Client into a
 * RecordingPort and read the last kept reply at literal wire offsets, so a shift in the layout
 * shows up here.
 */
#include "Engine/service/SearchProgressMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Engine/service/EngineClients.h"
#include "Engine/service/RecordingPort.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/FieldPrefix.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

class SearchProgress : public ::testing::Test {
 protected:
  // Needs a reply to have been sent, since back() on an empty vector is undefined.
  const std::vector<uint8_t>& last() const { return port.replies.back(); }

  // Declaration order matters: client is built from port and handler, progress from client, and
  // destruction runs the other way.
  RecordingPort port;
  EngineClients handler;
  Client client{1, handler, &port, nullptr};
  SearchProgressMessage progress{&client, 42};
};

TEST_F(SearchProgress, ReportCarriesValueTotalAndNoField) {
  progress.setTotal(100);
  progress.report(3);
  progress.report(4);
  ASSERT_EQ(port.replies.size(), 2u);
  ASSERT_EQ(last().size(), 30u);
  EXPECT_EQ(getLe16(last().data() + wire::kNumberOffset), wire::S_SEARCH_PROGRESS);
  EXPECT_EQ(getLe32(last().data() + wire::kTotalLengthOffset), 30u);
  EXPECT_EQ(getLe32(last().data() + 10), 42u);
  EXPECT_EQ(getLe32(last().data() + 14), 1u);
  EXPECT_EQ(getLe32(last().data() + 18), 4u);
  EXPECT_EQ(getLe32(last().data() + 22), 100u);
  EXPECT_EQ(getLe16(last().data() + 26), kSearchProgressNoField);
  EXPECT_EQ(getLe16(last().data() + 28), 0u);
}

TEST_F(SearchProgress, ReportTextSendsTheTextWithItsZeroAndTheNegatedNumber) {
  progress.reportText(2, 5, 9, "abc", 3);
  // 30 bytes before the text, 3 of text and its zero byte.
  ASSERT_EQ(last().size(), 34u);
  EXPECT_EQ(getLe32(last().data() + 18), 5u);
  EXPECT_EQ(getLe32(last().data() + 22), 9u);
  EXPECT_EQ(getLe16(last().data() + 26), 0xFFFEu);
  EXPECT_EQ(getLe16(last().data() + 28), 3u);
  // Compares four bytes, so the terminating zero is covered as well.
  EXPECT_EQ(std::memcmp(last().data() + 30, "abc", 4), 0);
  // A plain text keeps at most 128 bytes.
  const std::string longText(200, 'x');
  progress.setText(longText.data(), static_cast<int32_t>(longText.size()));
  EXPECT_EQ(progress.textLength(), 128u);
  progress.setText("abc", -1);
  EXPECT_EQ(progress.textLength(), 0u);
}

TEST_F(SearchProgress, TermTextTakesTheFieldFromTheKeyPrefix) {
  uint8_t key[8] = {};
  const uint32_t prefix = PutFieldPrefix(key, 5);
  key[prefix] = 'a';
  // The length takes in one term byte after the prefix.
  progress.setTermText(key, prefix + 1);
  EXPECT_EQ(progress.field(), 5u);
  EXPECT_EQ(progress.textLength(), 0u);  // no rules set: no display text
  progress.setTermText(key, 0);
  EXPECT_EQ(progress.field(), kSearchProgressNoField);
  // The empty key above cleared the field, so the 5 in this reply is set anew.
  progress.reportWithTerm(key, prefix + 1);
  EXPECT_EQ(getLe16(last().data() + 26), 5u);
  EXPECT_EQ(last().size(), 30u);
}

}  // namespace
}  // namespace norvane::engine
