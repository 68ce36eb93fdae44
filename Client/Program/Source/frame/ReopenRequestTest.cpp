/*
 * Checks what a reopen request carries and that it gives its server back. The fixture opens one
 * database on a queue server; the tests compare the server's use count before and after, since the
 * open conversation may hold uses too.
 */
#include "Client/Program/Source/frame/ReopenRequest.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Platform/core/Timers.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

class ReopenRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    server_ = linktest::QueueServer::create();
    server_->signOn();
    DatabaseKey key;
    // The mode 0x09 includes the create bit, so the first test can see it dropped and 0x01 left.
    ASSERT_EQ(ROpenDataFile::openOnServer(&file_, server_, "/data/cards.fil", 0x09, 0, nullptr, key,
                                          nullptr),
              kStatusOk);
  }
  void TearDown() override {
    // The startup state outlives the fixture, so the handle a test put there must not reach the
    // next one.
    Startup().frameWindow = 0;
    if (file_ != nullptr) file_->Release();
    server_->release();
  }
  linktest::QueueServer* server_ = nullptr;
  ROpenDataFile* file_ = nullptr;
};

TEST_F(ReopenRequestTest, TheRequestNamesTheDatabaseAndHoldsItsServerWithoutTheCreateBit) {
  EXPECT_EQ(MakeReopenRequest(nullptr), nullptr);
  const std::int32_t uses = server_->refCount();
  OwnedOpenFileRequest request = MakeReopenRequest(file_);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->flags, 0x01u);
  EXPECT_EQ(request->names, (std::vector<std::string>{"/data/cards.fil"}));
  EXPECT_EQ(request->server, server_);
  EXPECT_EQ(server_->refCount(), uses + 1);
  request.reset();
  EXPECT_EQ(server_->refCount(), uses) << "a request let go unrun releases its server";
}

TEST_F(ReopenRequestTest, ARequestTheFrameCannotTakeHoldsNothing) {
  const std::int32_t uses = server_->refCount();
  Startup().frameWindow = 0;
  EXPECT_FALSE(PostReopenRequest(file_)) << "no frame";
  // No window may take a post to this handle: the task's nudge is refused.
  Startup().frameWindow = kThreadMessagesOnly;
  EXPECT_FALSE(PostReopenRequest(file_)) << "a refused post";
  EXPECT_FALSE(PostReopenRequest(nullptr));
  // None of the three refused posts may leave a use behind, including the one whose request was
  // built and then turned down by the window.
  EXPECT_EQ(server_->refCount(), uses);
}

}  // namespace
}  // namespace norvane
