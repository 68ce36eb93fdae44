/*
 * Checks the item walk, the two lookups built on it and the writer against small blobs put
 * together by hand. The helper tagsOf() turns a walk into a string of tags, so a test can compare
 * the order and the end of a walk in one line. Damaged blobs come from item() with a third
 * argument, which puts a chosen length in the head in place of the true one.
 */
#include "Engine/storage/shared/TaggedBlob.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/storage/shared/BlobTestBytes.h"

namespace norvane {
namespace {

using namespace blob_test;

std::string tagsOf(const Bytes& blob, Status* status, size_t* sequenceLength = nullptr) {
  BlobItemWalk walk(blob.data(), blob.size(), kStatusDamagedFormatFile);
  std::string tags;
  BlobItem item;
  while (walk.next(&item)) {
    EXPECT_EQ(item.bytes, blob.data() + item.offset);
    EXPECT_LE(item.offset + item.length, blob.size());
    tags += char(item.tag);
  }
  // Asks once more after the end, and before the status is read, so a further call that changed
  // the status would show up too.
  EXPECT_FALSE(walk.next(&item)) << "a finished walk stays finished";
  *status = walk.status();
  if (sequenceLength) *sequenceLength = walk.sequenceLength();
  return tags;
}

TEST(TaggedBlob, WalksItemsUntilTagZeroOrTheEnd) {
  const Bytes a = item('a', {1, 2, 3});
  const Bytes b = item('b', {});
  Status s;
  size_t sequence = 0;

  EXPECT_EQ(tagsOf(cat({a, b}), &s, &sequence), "ab");
  EXPECT_EQ(s, kStatusOk);
  EXPECT_EQ(sequence, a.size() + b.size());

  // Whatever follows a tag 0 is not part of the sequence, even garbage.
  EXPECT_EQ(tagsOf(cat({a, {0}, b, {0xFF, 0xFF}}), &s, &sequence), "a");
  EXPECT_EQ(s, kStatusOk);
  EXPECT_EQ(sequence, a.size());

  EXPECT_EQ(tagsOf({}, &s), "");
  EXPECT_EQ(s, kStatusOk);
  // A null blob counts as empty whatever length is given, so the claimed 10 bytes are not read.
  BlobItemWalk nullWalk(nullptr, 10, kStatusDamagedFormat);
  BlobItem item;
  EXPECT_FALSE(nullWalk.next(&item));
  EXPECT_EQ(nullWalk.status(), kStatusOk);
}

TEST(TaggedBlob, ItemBodyExcludesTheHead) {
  const Bytes blob = item('q', {7, 8});
  BlobItemWalk walk(blob.data(), blob.size(), kStatusDamagedFormat);
  BlobItem it;
  ASSERT_TRUE(walk.next(&it));
  // Five bytes of head and two of body: the stored length counts both.
  EXPECT_EQ(it.length, 7u);
  EXPECT_EQ(it.bodyLength(), 2u);
  EXPECT_EQ(it.body()[0], 7);
  EXPECT_EQ(it.body()[1], 8);
}

TEST(TaggedBlob, DamagedHeadsEndTheWalkWithTheCallersStatus) {
  const Bytes good = item('a', {1, 2});
  // Each blob breaks one head rule. The item with three body bytes is 8 bytes long, so a length of
  // 9 reaches one past the blob, while 4 is one short of the head itself. tagsBefore lists the
  // items that must still be handed out before the damage is met.
  struct Case {
    const char* name;
    Bytes blob;
    std::string tagsBefore;
  } cases[] = {
      {"length zero", item('e', {}, 0), ""},
      {"length four", item('e', {1, 2, 3}, 4), ""},
      {"length one past the blob", item('e', {1, 2, 3}, 9), ""},
      {"length 0xFFFFFFFF", item('e', {1}, 0xFFFFFFFF), ""},
      {"head cut off", {'e', 6, 0}, ""},
      {"lone tag byte", cat({good, {'x'}}), "a"},
      {"second item bad", cat({good, item('b', {}, 3)}), "a"},
  };
  for (const Case& c : cases) {
    // Running both codes shows that the walk passes on the caller's status and has none of its
    // own.
    for (Status damaged : {kStatusDamagedFormatFile, kStatusDamagedFormat}) {
      BlobItemWalk walk(c.blob.data(), c.blob.size(), damaged);
      std::string tags;
      BlobItem it;
      while (walk.next(&it)) tags += char(it.tag);
      EXPECT_EQ(tags, c.tagsBefore) << c.name;
      EXPECT_EQ(walk.status(), damaged) << c.name;
      EXPECT_EQ(CheckBlobItems(c.blob.data(), c.blob.size(), damaged), damaged) << c.name;
    }
  }
}

TEST(TaggedBlob, FindsTheFirstItemOfATag) {
  const Bytes blob = cat({item('a', {1}), item('c', {2}), item('c', {3})});
  BlobItem it;
  ASSERT_EQ(FindBlobItem(blob.data(), blob.size(), 'c', kStatusDamagedFormat, &it), kStatusOk);
  EXPECT_EQ(it.body()[0], 2);
  EXPECT_EQ(FindBlobItem(blob.data(), blob.size(), 'z', kStatusDamagedFormat, &it), kStatusAbsent);

  // The damaged head stands before the wanted item, so the search must report the damage and not
  // go on to find 'c'.
  const Bytes damagedFirst = cat({item('a', {}, 2), item('c', {})});
  EXPECT_EQ(FindBlobItem(damagedFirst.data(), damagedFirst.size(), 'c', kStatusDamagedFormat, &it),
            kStatusDamagedFormat);
}

TEST(TaggedBlob, WriterMeasuresWhatItWrites) {
  auto write = [](BlobWriter* w) {
    const size_t start = w->beginItem('k');
    w->put8(1);
    w->put16(0x0302);
    w->put32(0x07060504);
    const uint8_t bytes[] = {8, 9};
    w->putBytes(bytes, 2);
    w->putZeros(2);
    w->endItem(start);
  };
  // The length is 5 for the head plus 1 + 2 + 4 + 2 + 2 written, 16 in all. The body bytes count
  // upwards, which shows that the numbers are stored low byte first.
  EXPECT_EQ(written(write), cat({{'k'}, le32(16), {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}}));
}

TEST(TaggedBlob, WriterNeverWritesPastItsCapacity) {
  // The writer is told of 6 of the 8 bytes; the last two keep their 0xCC as a guard. The head
  // takes 5, so the 4-byte number finds room for only 1 and is refused whole, while length() still
  // goes up to 9.
  Bytes buffer(8, 0xCC);
  BlobWriter w(buffer.data(), 6);
  const size_t start = w.beginItem('k');
  w.put32(0x11111111);
  w.endItem(start);
  EXPECT_TRUE(w.overflowed());
  EXPECT_EQ(w.length(), 9u);
  EXPECT_EQ(buffer[6], 0xCC);
  EXPECT_EQ(buffer[7], 0xCC);
}

}  // namespace
}  // namespace norvane
