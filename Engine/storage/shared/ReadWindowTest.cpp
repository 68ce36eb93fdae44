/*
 * Checks a window that reads parts of an object through a callback and keeps the bytes it holds. A
 * fake object serves the bytes and logs each request, so the tests can compare both the window's
 * contents and the exact offsets and counts asked for.
 */
#include "Engine/storage/shared/ReadWindow.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace norvane {
namespace {

struct FakeObject {
  std::string bytes;
  std::vector<std::pair<uint64_t, uint32_t>> reads;
  bool fail = false;
};

Status readFake(void* object, uint64_t offset, void* buffer, uint32_t count) {
  auto* fake = static_cast<FakeObject*>(object);
  // Logged before the failure check, so a failed read is recorded too.
  fake->reads.push_back({offset, count});
  if (fake->fail) return kStatusItemSectorDamaged;
  fake->bytes.copy(static_cast<char*>(buffer), count, offset);
  return kStatusOk;
}

TEST(ReadWindow, MovesReadOnlyWhatIsNotHeld) {
  FakeObject object{
      "HEADER"
      "abcdefghijklmnopqrstuvwxyz"};
  ReadWindow window(&object, readFake, 6, 26, 10);
  ASSERT_EQ(window.moveTo(0), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.bytes()), window.length()),
            "abcdefghij");
  ASSERT_EQ(window.moveTo(0), kStatusOk);
  // Positions 0..9 are held, so only 10..13 are read; the base of 6 makes that offset 16, count 4.
  ASSERT_EQ(window.moveTo(4), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.bytes()), window.length()),
            "efghijklmn");
  ASSERT_EQ(window.moveTo(20), kStatusOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(window.bytes()), window.length()), "uvwxyz");
  const std::vector<std::pair<uint64_t, uint32_t>> expected = {{6, 10}, {16, 4}, {26, 6}};
  EXPECT_EQ(object.reads, expected);
  EXPECT_EQ(window.moveTo(27), kStatusOffsetBeyondObject);
}

TEST(ReadWindow, FailedReadGivesItsStatusAndHoldsNothing) {
  FakeObject object{"abcdefghij"};
  ReadWindow window(&object, readFake, 0, 10, 4);
  ASSERT_EQ(window.moveTo(0), kStatusOk);
  object.fail = true;
  // The window holds 0..3, so moving to 2 has to call the reader for 4 and 5.
  EXPECT_EQ(window.moveTo(2), kStatusItemSectorDamaged);
  EXPECT_EQ(window.length(), 0u);
}

}  // namespace
}  // namespace norvane
