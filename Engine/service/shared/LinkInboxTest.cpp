#include "Engine/service/shared/LinkInbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/MemoryCommunication.h"

namespace norvane::link {
namespace {

constexpr uint32_t kInboxReaderWindow = 0x300;
constexpr uint32_t kInboxWriterWindow = 0x400;

std::string inboxPattern(size_t size) {
  std::string bytes(size, 0);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// Both sides of a link in this process: the engine's side reads through an
// inbox, the client's writes; the engine's 1124s to the client are counted.
class LinkInboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t pid, ticks, counter;
    ASSERT_EQ(writer_->initClient(&pid, &ticks, &counter), 0);
    ASSERT_EQ(reader_.initServer(pid, ticks, counter, kEngineRingSize, kEngineRingSize), 0);
    ASSERT_EQ(writer_->initClient2(), 0);
    reader_.setWindow(kInboxReaderWindow);
    writer_->setWindow(kInboxWriterWindow);
    clearToSends_ = 0;
  }

  int clearToSends_ = 0;
  MemoryCommunication reader_{[this](uint32_t window, uint32_t message, uintptr_t) {
    if (window == kInboxWriterWindow && message == kMsgClearToSend) ++clearToSends_;
  }};
  std::unique_ptr<MemoryCommunication> writer_ = std::make_unique<MemoryCommunication>();
};

// A writer that fills the ring again on every 1124, as the programs' senders
// do, and a reader that takes heads and bodies of 20 bytes: the writer is
// let go on once a ring's worth, not once a piece, and every byte comes in
// order.
TEST_F(LinkInboxTest, AWriterThatFilledTheRingIsLetGoOnceForAllTheRoom) {
  const std::string stream = inboxPattern(4 * kEngineRingSize);
  size_t sent = 0;
  auto fill = [&] {
    int n;
    while (sent < stream.size() &&
           (n = writer_->write(stream.data() + sent, static_cast<int>(stream.size() - sent))) > 0) {
      sent += static_cast<size_t>(n);
    }
  };
  fill();
  LinkInbox inbox;
  std::string got;
  uint8_t piece[20];
  int lastClearToSends = 0;
  for (int n; (n = inbox.read(reader_, piece, sizeof piece)) > 0;) {
    got.append(reinterpret_cast<const char*>(piece), static_cast<size_t>(n));
    if (clearToSends_ != lastClearToSends) {
      lastClearToSends = clearToSends_;
      fill();
    }
  }
  EXPECT_EQ(got, stream);
  EXPECT_LE(clearToSends_, static_cast<int>(stream.size() / (kEngineRingSize - 1)) + 1);
}

TEST_F(LinkInboxTest, ALongReadGoesStraightThroughAndHeldBytesComeBeforeTheEnd) {
  const std::string sent = inboxPattern(3000);
  ASSERT_EQ(writer_->write(sent.data(), 3000), 3000);
  LinkInbox inbox;
  std::vector<uint8_t> whole(LinkInbox::kCapacity);
  EXPECT_EQ(inbox.read(reader_, whole.data(), whole.size()), 3000);
  EXPECT_EQ(inbox.held(), 0u) << "nothing is staged for a read of the whole capacity";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole.data()), 3000), sent);

  ASSERT_EQ(writer_->write(sent.data(), 3000), 3000);
  uint8_t head[20];
  EXPECT_EQ(inbox.read(reader_, head, sizeof head), 20);
  EXPECT_EQ(inbox.held(), 2980u);
  writer_.reset();  // the client goes: the ring closes
  std::vector<uint8_t> rest(5000);
  EXPECT_EQ(inbox.read(reader_, rest.data(), rest.size()), 2980);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest.data()), 2980), sent.substr(20));
  EXPECT_EQ(inbox.read(reader_, rest.data(), rest.size()), -1);
}

}  // namespace
}  // namespace norvane::link
