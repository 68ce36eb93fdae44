/*
 * Follows one conversation through the notice cycle: a first notice, a change held back until the
 * acknowledgement, and silence when nothing differs. The kinds are written straight into the
 * file's state, and the word index stays empty.
 */
#include "Engine/service/proxy/NumericFields.h"

#include <gtest/gtest.h>

#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/ProxyTestClient.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/RecordIndexingTestSupport.h"

namespace norvane::engine {
namespace {

using proxy_testing::kDatabase;
using proxy_testing::TestClient;

class NumericFieldsTest : public testing_support::RecordFileFixture {
 protected:
  void SetUp() override {
    RecordFileFixture::SetUp();
    RegisterServiceCommands();
    RegisterProxyCommands();
  }
  // Clearing the mark makes the next UpdateNumericFields recompute; otherwise it would return at
  // once.
  void setKinds(std::vector<uint8_t> kinds) {
    file_->numericFields_.kinds = std::move(kinds);
    file_->numericFields_.computed = false;
  }
};

TEST_F(NumericFieldsTest, BitsAreSentOnceUntilAcknowledgedAndAgainOnlyWhenChanged) {
  TestClient c(1, 3200, file_);
  // Field 1 holds numbers, field 2 words; 3 and the new field 9 are
  // undecided, and with nothing in the word index they become not numeric.
  setKinds({0, 1, 2, 12});
  GrowNumericFields(file_, 10);
  EXPECT_EQ(file_->numericFields_.kinds.size(), 10u);
  EXPECT_EQ(file_->numericFields_.kinds[9], kNewFieldKind);
  UpdateNumericFields(file_);
  ASSERT_EQ(c.port.replies.size(), 1u);
  std::optional<wire::NumericFieldsNotice> notice =
      wire::ParseNumericFieldsNotice(c.port.replies[0]);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->conversation, kDatabase);
  EXPECT_EQ(notice->fieldCount, 10);
  // Ten fields take two bytes, and only field 1 is numeric: bit 1 of the first byte is 0x02.
  EXPECT_EQ(notice->bits, (std::vector<uint8_t>{0x02, 0x00}));
  EXPECT_EQ(file_->numericFields_.kinds[3], 0);

  // A change while unacknowledged waits for the acknowledgement.
  c.port.replies.clear();
  file_->numericFields_.kinds[8] = 1;
  file_->numericFields_.computed = false;
  UpdateNumericFields(file_);
  EXPECT_TRUE(c.port.replies.empty());
  std::vector<std::vector<uint8_t>> replies =
      c.run(wire::BuildConversationCommand(wire::C_NUMERIC_FIELDS_ACK, kDatabase));
  ASSERT_EQ(replies.size(), 1u);
  notice = wire::ParseNumericFieldsNotice(replies[0]);
  ASSERT_TRUE(notice);
  // Field 8 is bit 0 of the second byte, hence 0x01 beside the unchanged 0x02.
  EXPECT_EQ(notice->bits, (std::vector<uint8_t>{0x02, 0x01}));
  // Acknowledged with nothing changed: nothing more.
  EXPECT_TRUE(c.run(wire::BuildConversationCommand(wire::C_NUMERIC_FIELDS_ACK, kDatabase)).empty());
  // The last acknowledgement cleared the flag, so what keeps this update silent is that the
  // recomputed bits equal the stored ones.
  file_->numericFields_.computed = false;
  UpdateNumericFields(file_);
  EXPECT_TRUE(c.port.replies.empty());
}

}  // namespace
}  // namespace norvane::engine
