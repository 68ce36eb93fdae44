/*
 * Checks that bitmaps pack to the documented word stream, that the stream unpacks to the same set,
 * and that streams with impossible counts are refused. The helpers turn word lists into bitmaps or
 * byte arrays, run the packer and hand back header and body, so most tests compare plain word
 * vectors. Expected streams come from hand-written rows or from a slow word-by-word encoder kept
 * here as a second opinion. Packing in place destroys the bitmap's words, so tests that use it
 * first copy the words and finish the body packing. Random tests use fixed seeds, which makes a
 * failing round repeatable.
 */
#include "Engine/storage/shared/BitmapWireForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace norvane {
namespace {

using Words = std::vector<uint16_t>;

// A bitmap that starts with `words`; the rest of its capacity is zero.
void setWords(RecordBitmap* b, const Words& words) {
  RecordBitmap::clear(b);
  // Sixteen records per word. The capacity can round up, as six words give eight in
  // UnpackingInPlaceStopsAtTheCapacity, so callers read wordCount() rather than words.size(). A
  // failed ASSERT leaves only this helper, not the calling test.
  ASSERT_EQ(RecordBitmap::grow(b, uint64_t{words.size()} * 16), kStatusOk);
  for (size_t i = 0; i < words.size(); ++i) b->words()[i] = words[i];
}

struct Packed {
  BitmapBodyHeader header;
  std::vector<uint8_t> body;
  Words packedWords() const {
    Words out;
    // Joins the bytes low byte first. The bound on i + 1 leaves out a lone last byte and gives an
    // empty list for a body that is only the head.
    for (size_t i = kBitmapBodyWordsOffset; i + 1 < body.size(); i += 2)
      out.push_back(static_cast<uint16_t>(body[i] | (body[i + 1] << 8)));
    return out;
  }
};

// Sends in the two calls the packer asks for, first to learn the length and then to write. The
// 0xCC filler makes a byte the second call failed to write show up in later comparisons.
Packed pack(const RecordBitmap* b) {
  Packed p;
  const uint32_t length = PackBitmapBody(nullptr, &p.header, b);
  EXPECT_EQ(length, kBitmapBodyHeadSize + 2 * p.header.packedWords);
  p.body.assign(length, 0xCC);
  EXPECT_EQ(PackBitmapBody(p.body.data(), &p.header, b), 0u);
  return p;
}

// Builds a body by hand, without the packer and without checking that the three arguments agree,
// so it serves both for expected bodies and for malformed ones.
std::vector<uint8_t> body(uint32_t size, uint16_t leading, const Words& packed) {
  std::vector<uint8_t> out(kBitmapBodyHeadSize + 2 * packed.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(size >> (8 * i));
  out[4] = static_cast<uint8_t>(leading);
  out[5] = static_cast<uint8_t>(leading >> 8);
  for (size_t i = 0; i < packed.size(); ++i) {
    out[6 + 2 * i] = static_cast<uint8_t>(packed[i]);
    out[7 + 2 * i] = static_cast<uint8_t>(packed[i] >> 8);
  }
  return out;
}

// Packs a word array of exactly `words.size()` words as a byte bitmap does.
Packed packWords(const Words& words) {
  std::vector<uint8_t> bytes(2 * words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  Packed p;
  // A byte array has no capacity to round up, so S is exactly words.size() and no trailing zero
  // words join the stream.
  const uint32_t length =
      PackByteBitmapBody(nullptr, &p.header, bytes.data(), static_cast<uint32_t>(bytes.size()));
  p.body.assign(length, 0xCC);
  EXPECT_EQ(PackByteBitmapBody(p.body.data(), &p.header, bytes.data(),
                               static_cast<uint32_t>(bytes.size())),
            0u);
  return p;
}

// Returns the whole received capacity, which is at least 8 words even for a smaller S; callers cut
// the result back before comparing.
Words unpacked(const std::vector<uint8_t>& b) {
  RecordBitmap r;
  EXPECT_EQ(ReadBitmapBody(&r, b.data(), b.size()), kStatusOk);
  return Words(r.words(), r.words() + r.wordCount());
}

// Gives words that hold no run: 0xFFFF, 1, 0xFFFD, 3 and so on. The 16-bit values of neighbours
// differ except where indexes 32767 and 32768 both give 32767 (and again every 65,536 words), but
// a pair stays literal because a run needs two repeats.
Words distinctWords(size_t count) {
  Words w(count);
  for (size_t i = 0; i < count; ++i) w[i] = static_cast<uint16_t>(i % 2 ? i : ~i);
  return w;
}

struct ExampleCase {
  const char* name;
  Words words;
  uint16_t leading;
  Words packed;
};

// The packed forms of small word arrays, each row one rule of the encoder.
TEST(BitmapWireForm, PacksTheDocumentedExamples) {
  // In the last row, 1 and 2 are the two leading literals, {3, 1} repeats the 2 three more times
  // and announces one literal, 9, and {3, 0} repeats that 9 three times with nothing after it. The
  // first two words are literals even when equal, which is why eight zeros give {0, 0, 6, 0} and
  // not a run of seven.
  const std::vector<ExampleCase> cases = {
      {"empty", {}, 0, {}},
      {"one word packs to itself", {7}, 1, {7}},
      {"two equal words pack to themselves", {0, 0}, 2, {0, 0}},
      {"all zero", Words(8, 0), 2, {0, 0, 6, 0}},
      {"three equal words after another make a run of two", {1, 5, 5, 5}, 2, {1, 5, 2, 0}},
      {"two equal words stay literals", {1, 5, 5, 6}, 4, {1, 5, 5, 6}},
      {"runs of present records",
       {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 3},
       2,
       {0xFFFF, 0xFFFF, 3, 1, 3}},
      {"runs of any word with a literal between",
       {1, 2, 2, 2, 2, 9, 9, 9, 9},
       2,
       {1, 2, 3, 1, 9, 3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Packed p = packWords(c.words);
    EXPECT_EQ(p.header.sizeWords, c.words.size());
    EXPECT_EQ(p.header.leadingLiterals, c.leading);
    EXPECT_EQ(p.packedWords(), c.packed);
    EXPECT_EQ(p.body, body(static_cast<uint32_t>(c.words.size()), c.leading, c.packed));
    Words back = unpacked(p.body);
    back.resize(c.words.size());
    EXPECT_EQ(back, c.words);
  }
  // Eight zero words: 6 + 2 x 4 bytes.
  EXPECT_EQ(packWords(Words(8, 0)).body.size(), 14u);
}

TEST(BitmapWireForm, ALongRunSplitsAtTheRunLimit) {
  const Packed p = packWords(Words(70002, 0));
  EXPECT_EQ(p.header.leadingLiterals, 2);
  // Two literals and a full run cover 65,532 words. A run cannot directly follow a run, so one
  // zero is written as a literal, and the second run covers the remaining 4,469.
  EXPECT_EQ(p.packedWords(), (Words{0, 0, 65530, 1, 0, 70002 - 65533, 0}));
  EXPECT_EQ(unpacked(p.body), Words(70002, 0));
}

// 65,535 literals fit one count; one more starts an empty group.
TEST(BitmapWireForm, LongLiteralStretchesSplitWithEmptyGroups) {
  for (size_t count : {size_t{65535}, size_t{65536}, size_t{2 * 65535 + 7}}) {
    SCOPED_TRACE(count);
    const Words words = distinctWords(count);
    const Packed p = packWords(words);
    const Words packed = p.packedWords();
    EXPECT_EQ(p.header.leadingLiterals, 65535);
    ASSERT_LE(packed.size(), MaxPackedWords(static_cast<uint32_t>(count)));
    // 65,535 words need no group, 65,536 need one and 131,077 need two. Subtracting one keeps an
    // exact multiple from counting a group with no literals.
    const size_t groups = (count - 1) / 65535;
    ASSERT_EQ(packed.size(), count + 2 * groups);
    for (size_t g = 0; g < groups; ++g) {
      // The first group follows the 65,535 leading literals; each later one lies 65,537 words on,
      // past two count words and 65,535 literals. With 131,077 words the second group announces
      // the last 7.
      const size_t at = 65535 + g * 65537;
      EXPECT_EQ(packed[at], 0);  // no repeat
      EXPECT_EQ(packed[at + 1], std::min<size_t>(65535, count - 65535 * (g + 1)));
    }
    Words back = unpacked(p.body);
    back.resize(count);
    EXPECT_EQ(back, words);
  }
}

Words randomWords(std::mt19937& rng, size_t count) {
  // Stretches of repeated words (zero, full or any) between random ones.
  Words w;
  while (w.size() < count) {
    // About a third each of empty, full and arbitrary words. Lengths of 1 to 3 lie around the
    // point where repeats become a run, and a quarter of the stretches may reach 200. The last
    // stretch is cut to hit the count exactly.
    const uint16_t value = rng() % 3 == 0 ? 0 : (rng() % 2 ? 0xFFFF : static_cast<uint16_t>(rng()));
    const size_t length = rng() % 4 == 0 ? 1 + rng() % 200 : 1 + rng() % 3;
    w.insert(w.end(), std::min(length, count - w.size()), value);
  }
  return w;
}

// Random sets through the body form and through the in-place pair.
TEST(BitmapWireForm, RandomSetsRoundTrip) {
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    const Words words = randomWords(rng, rng() % 5000);
    RecordBitmap b;
    setWords(&b, words);
    // Taken over the whole capacity, since the stated size and the packed stream cover the
    // trailing zero words too.
    const Words original(b.words(), b.words() + b.wordCount());

    const Packed p = pack(&b);
    EXPECT_EQ(Words(b.words(), b.words() + b.wordCount()), original) << "body packing keeps it";
    RecordBitmap received;
    ASSERT_EQ(ReadBitmapBody(&received, p.body.data(), p.body.size()), kStatusOk);
    Words back(received.words(), received.words() + received.wordCount());
    back.resize(original.size());
    EXPECT_EQ(back, original);
    // The resize above hides whatever lies past the original words; equal record counts show that
    // nothing was set there.
    EXPECT_EQ(RecordBitmap::countUpTo(&received, RecordBitmap::kNoRecord),
              RecordBitmap::countUpTo(&b, RecordBitmap::kNoRecord));

    uint16_t leading = 0;
    uint32_t count = 0;
    ASSERT_EQ(PackBitmapWords(&b, &leading, &count), kStatusOk);
    EXPECT_EQ(leading, p.header.leadingLiterals);
    EXPECT_EQ(Words(b.words(), b.words() + count), p.packedWords());
    ASSERT_EQ(UnpackBitmapWords(&b, leading, count), kStatusOk);
    // Whole capacities can be compared because fewer than 5,000 words need no empty group, so
    // packing in place had no reason to grow the array.
    EXPECT_EQ(Words(b.words(), b.words() + b.wordCount()), original);
  }
}

// The encoder's rules applied one word at a time, as the wire form
// documents them (stretches of literals below 65,536 words): what every
// packing of the same words must give, however fast it finds its runs.
struct ReferencePacking {
  uint16_t leading = 0;
  Words packed;
};

// For {1, 5, 5, 5} the first two words are literals, the search at index 2 finds two repeats of
// the 5 before it, and the result is leading 2 with {1, 5, 2, 0}.
ReferencePacking referencePack(const Words& words) {
  ReferencePacking r;
  // Two words or fewer cannot hold a run, and the code below reads words[0] and words[1]
  // unconditionally.
  if (words.size() <= 2) {
    r.packed = words;
    r.leading = static_cast<uint16_t>(words.size());
    return r;
  }
  size_t countSlot = 0;
  bool inGroup = false;
  uint16_t literals = 0;
  // A literal count is known only when its stretch ends, so it is filled in afterwards: into the
  // slot kept in the group, or into the leading count for the first stretch. The slot is an index
  // because pushing words may move the vector's storage.
  auto closeCount = [&] {
    if (inGroup)
      r.packed[countSlot] = literals;
    else
      r.leading = literals;
  };
  r.packed = {words[0], words[1]};
  literals = 2;
  bool afterRun = false;
  for (size_t i = 2; i < words.size();) {
    size_t end = i;
    while (end < words.size() && end - i < kMaxRunWords && words[end] == words[i - 1]) ++end;
    // A group costs two words, so a single repeat is cheaper as a literal. The afterRun test
    // matters when a run stopped at its limit and the same word goes on: one literal must come
    // between the two runs.
    if (!afterRun && end - i >= 2) {
      closeCount();
      r.packed.push_back(static_cast<uint16_t>(end - i));
      countSlot = r.packed.size();
      r.packed.push_back(0);
      inGroup = true;
      literals = 0;
      afterRun = true;
      i = end;
      continue;
    }
    r.packed.push_back(words[i]);
    ++literals;
    afterRun = false;
    ++i;
  }
  // The last stretch has no following run to close it. If the stream ended in a run, this stores a
  // count of 0.
  closeCount();
  return r;
}

// Runs of every length around the eight-word steps of the run search, of
// empty, full and other words, one after another and at both ends.
TEST(BitmapWireForm, PackingMatchesTheWordByWordRules) {
  std::mt19937 rng(8);
  for (int round = 0; round < 400; ++round) {
    Words words;
    const size_t target = 1 + rng() % 300;
    while (words.size() < target) {
      const uint16_t value =
          rng() % 2 == 0 ? 0 : (rng() % 2 ? 0xFFFF : static_cast<uint16_t>(1u << (rng() % 16)));
      words.insert(words.end(), 1 + rng() % 20, value);
    }
    SCOPED_TRACE(round);
    const ReferencePacking expected = referencePack(words);
    const Packed p = packWords(words);
    EXPECT_EQ(p.header.leadingLiterals, expected.leading);
    EXPECT_EQ(p.packedWords(), expected.packed);
    // The bitmap's own words, and packed in place, give the same.
    RecordBitmap b;
    ASSERT_EQ(RecordBitmap::growTo(&b, static_cast<uint32_t>(words.size())), kStatusOk);
    std::copy(words.begin(), words.end(), b.words());
    // The bitmap may hold more words than were asked for, and its packer covers them all, so the
    // reference must see the same trailing words.
    Words tail(b.words() + words.size(), b.words() + b.wordCount());
    Words all = words;
    all.insert(all.end(), tail.begin(), tail.end());
    const Packed twoPasses = pack(&b);
    EXPECT_EQ(twoPasses.packedWords(), referencePack(all).packed);
    std::vector<uint8_t> once(MaxBitmapBodyBytes(b.wordCount()));
    once.resize(PackBitmapBodyOnce(once.data(), &b));
    EXPECT_EQ(once, twoPasses.body) << "packed in one pass";
    uint16_t leading = 0;
    uint32_t count = 0;
    // Must come last: it overwrites the words that both body packings read.
    ASSERT_EQ(PackBitmapWords(&b, &leading, &count), kStatusOk);
    EXPECT_EQ(Words(b.words(), b.words() + count), referencePack(all).packed);
    // Stops at the first bad round instead of reporting the same fault up to 400 times.
    if (HasFailure()) return;
  }
}

// In place, a stretch that needs an empty group makes room in front first.
TEST(BitmapWireForm, PackingInPlaceMakesRoomForSplitGroups) {
  // 196,605 literals need at least two empty groups, four words more than the literals themselves.
  const Words words = distinctWords(3 * 65535);
  RecordBitmap b;
  setWords(&b, words);
  const Words original(b.words(), b.words() + b.wordCount());
  uint16_t leading = 0;
  uint32_t count = 0;
  ASSERT_EQ(PackBitmapWords(&b, &leading, &count), kStatusOk);
  EXPECT_EQ(count, packWords(original).header.packedWords);
  ASSERT_GE(b.wordCount(), count);
  ASSERT_EQ(UnpackBitmapWords(&b, leading, count), kStatusOk);
  // Packing may have enlarged the array, so only the original length is compared.
  Words back(b.words(), b.words() + original.size());
  EXPECT_EQ(back, original);
}

// Five bytes are less than a head and leave the fresh bitmap without any words, while a full head
// with S = 0 gives the minimum of 8. In the short stream 0xF00F holds eight records and 1 holds
// one, hence 9 over 20 words.
TEST(BitmapWireForm, ReceivingSmallBodies) {
  RecordBitmap b;
  const uint8_t five[5] = {1, 0, 0, 0, 1};
  EXPECT_EQ(ReadBitmapBody(&b, five, 5), kStatusOk);
  EXPECT_EQ(b.wordCount(), 0u);
  const auto six = body(0, 0, {});
  EXPECT_EQ(ReadBitmapBody(&b, six.data(), six.size()), kStatusOk);
  EXPECT_EQ(b.wordCount(), 8u);
  EXPECT_TRUE(RecordBitmap::isEmpty(&b));

  // A stream that ends before S leaves the rest zero; an odd byte is ignored.
  auto shortStream = body(20, 2, {0xF00F, 1});
  shortStream.push_back(0x77);
  ASSERT_EQ(ReadBitmapBody(&b, shortStream.data(), shortStream.size()), kStatusOk);
  EXPECT_EQ(b.wordCount(), 20u);
  EXPECT_EQ(RecordBitmap::countUpTo(&b, RecordBitmap::kNoRecord), 9u);
}

struct BadBody {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t maxWords;
};

// Bodies whose counts do not fit are refused before anything is allocated,
// and the bitmap that received them is left empty.
TEST(BitmapWireForm, RefusesBodiesWhoseCountsDoNotFit) {
  const uint32_t limit = BitmapWordLimit(4);
  // Each row breaks one count. The run of 9 after two literals describes 11 words for S = 10; two
  // literals, a run of 3 and two more literals make 7 for S = 6; and S = 2 allows two packed
  // words, not six.
  const std::vector<BadBody> cases = {
      {"size of 8 GB", body(0xFFFFFFFF, 1, {1}), limit},
      {"size above the memory cap", body(kBitmapMemoryCapWords + 1, 1, {1}), limit},
      {"size above the record-number width", body(BitmapWordLimit(2) + 1, 1, {1}),
       BitmapWordLimit(2)},
      {"stream starts with a group", body(100, 0, {50, 0}), limit},
      {"leading literals beyond the body", body(100, 3, {1, 2}), limit},
      {"group literals beyond the body", body(100, 1, {1, 4, 3, 9, 9}), limit},
      {"run crosses the end", body(10, 2, {1, 1, 9, 0}), limit},
      {"literals after a run cross the end", body(6, 2, {1, 2, 3, 2, 8, 9}), limit},
      {"more packed words than the size allows", body(2, 2, {1, 2, 0, 0, 0, 0}), limit},
      {"zero size with packed words", body(0, 1, {1}), limit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The status is also the one for exhausted memory, so the zero word count is what shows that
    // nothing was allocated. The second bitmap starts with a record in it to show that a refusal
    // drops the earlier contents.
    RecordBitmap fresh;
    EXPECT_EQ(ReadBitmapBody(&fresh, c.bytes.data(), c.bytes.size(), c.maxWords),
              kStatusOutOfMemory);
    EXPECT_EQ(fresh.wordCount(), 0u);
    RecordBitmap used;
    int state = 1;
    ASSERT_EQ(RecordBitmap::set(&used, 40, &state), kStatusOk);
    EXPECT_EQ(ReadBitmapBody(&used, c.bytes.data(), c.bytes.size(), c.maxWords),
              kStatusOutOfMemory);
    EXPECT_TRUE(RecordBitmap::isEmpty(&used));
  }
  // The boundaries themselves are accepted.
  RecordBitmap b;
  // Two literals and a run of limit - 2 fill the limit exactly; below, 2 + 8 words fill S = 10,
  // one record in each.
  const auto atWidth =
      body(BitmapWordLimit(2), 2, {0, 0, static_cast<uint16_t>(BitmapWordLimit(2) - 2), 0});
  EXPECT_EQ(ReadBitmapBody(&b, atWidth.data(), atWidth.size(), BitmapWordLimit(2)), kStatusOk);
  const auto runToTheEnd = body(10, 2, {1, 1, 8, 0});
  EXPECT_EQ(ReadBitmapBody(&b, runToTheEnd.data(), runToTheEnd.size()), kStatusOk);
  EXPECT_EQ(RecordBitmap::countUpTo(&b, RecordBitmap::kNoRecord), 10u);
}

TEST(BitmapWireForm, RefusesAStreamReachingPastItsStatedSize) {
  RecordBitmap b;
  int state = 1;
  ASSERT_EQ(RecordBitmap::set(&b, 1000, &state), kStatusOk);
  Packed p = pack(&b);
  // Rewrites S to 1. Record 1000 lies in word 62, so the stream still describes at least 63 words.
  for (int i = 0; i < 4; ++i) p.body[kBitmapBodySizeOffset + i] = i == 0 ? 1 : 0;
  RecordBitmap received;
  EXPECT_EQ(ReadBitmapBody(&received, p.body.data(), p.body.size()), kStatusOutOfMemory);
  EXPECT_TRUE(RecordBitmap::isEmpty(&received));
}

// A bitmap received at the limit and sent on is accepted by the next
// receiver with the same limit, however often it travels.
TEST(BitmapWireForm, ABitmapSentOnKeepsItsSize) {
  const uint32_t limit = BitmapWordLimit(2);
  RecordBitmap b;
  int state = 1;
  // The highest 2-byte record number brings the bitmap to the full limit. If a receiver rounded
  // its capacity up again, the next hop would state a larger S and be refused.
  ASSERT_EQ(RecordBitmap::set(&b, 65535, &state), kStatusOk);
  ASSERT_EQ(b.wordCount(), limit);
  for (int hop = 0; hop < 4; ++hop) {
    const Packed p = pack(&b);
    RecordBitmap next;
    ASSERT_EQ(ReadBitmapBody(&next, p.body.data(), p.body.size(), limit), kStatusOk) << hop;
    EXPECT_EQ(next.wordCount(), limit);
    EXPECT_EQ(RecordBitmap::test(&next, 65535), 1);
    b = std::move(next);
  }
}

TEST(BitmapWireForm, WordLimitsFollowTheRecordNumberWidth) {
  // At 16 records a word, 65,536 record numbers need 4,096 words and 3-byte numbers need 2^20.
  // Four-byte numbers would need 2^28, so the default memory cap decides unless it is lifted.
  EXPECT_EQ(BitmapWordLimit(2), RecordBitmap::capacityFor(4096));
  EXPECT_GE(BitmapWordLimit(2), 4096u);
  EXPECT_EQ(BitmapWordLimit(3), RecordBitmap::capacityFor(1u << 20));
  EXPECT_EQ(BitmapWordLimit(4, 0xFFFFFFFF), RecordBitmap::kMaxWords);
  EXPECT_EQ(BitmapWordLimit(4), kBitmapMemoryCapWords);
}

TEST(BitmapWireForm, UnpackingInPlaceStopsAtTheCapacity) {
  RecordBitmap b;
  setWords(&b, Words(6, 0));
  ASSERT_EQ(b.wordCount(), 8u);
  // L0 = 2 literals, then a run of 100 words: cut at the 8 words held.
  const Words stream = {0x1111, 0x2222, 100, 0};
  std::copy(stream.begin(), stream.end(), b.words());
  ASSERT_EQ(UnpackBitmapWords(&b, 2, 4), kStatusOk);
  EXPECT_EQ(Words(b.words(), b.words() + b.wordCount()),
            (Words{0x1111, 0x2222, 0x2222, 0x2222, 0x2222, 0x2222, 0x2222, 0x2222}));
  // A group before any literal repeats nothing: refused, bitmap cleared.
  b.words()[0] = 3;
  EXPECT_EQ(UnpackBitmapWords(&b, 0, 2), kStatusOutOfMemory);
  EXPECT_TRUE(RecordBitmap::isEmpty(&b));
  EXPECT_EQ(UnpackBitmapWords(&b, 1, 9), kStatusOutOfMemory);  // more words than held
}

TEST(BitmapWireForm, LocatesTheBodyInsideTheMessage) {
  // The length field at 14 takes four bytes, so the body starts at 18 and its 14 bytes end exactly
  // with the message.
  std::vector<uint8_t> message(kBitmapReplyLengthOffset + 4 + 14, 0);
  message[kBitmapReplyLengthOffset] = 14;
  const uint8_t* found = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(
      LocateBitmapBody(message.data(), message.size(), kBitmapReplyLengthOffset, &found, &length),
      kStatusOk);
  EXPECT_EQ(found, message.data() + 18);
  EXPECT_EQ(length, 14u);

  message[kBitmapReplyLengthOffset] = 15;  // one byte longer than the message
  EXPECT_EQ(
      LocateBitmapBody(message.data(), message.size(), kBitmapReplyLengthOffset, &found, &length),
      kStatusOutOfMemory);
  // With the top bit set the length would be negative as a signed 32-bit number, so the bounds
  // check has to hold for unsigned values.
  message[kBitmapReplyLengthOffset + 3] = 0x80;  // a length near 2 GB
  EXPECT_EQ(
      LocateBitmapBody(message.data(), message.size(), kBitmapReplyLengthOffset, &found, &length),
      kStatusOutOfMemory);
  // The message is cut to 21 bytes, but a length field at 18 needs 22, so the field itself does
  // not fit.
  EXPECT_EQ(LocateBitmapBody(message.data(), kBitmapRequestLengthOffset + 3,
                             kBitmapRequestLengthOffset, &found, &length),
            kStatusOutOfMemory);
  // The first call had set this pointer; a refusal must reset it so that no caller reads a stale
  // body.
  EXPECT_EQ(found, nullptr);
}

TEST(BitmapWireForm, ByteBitmapsLeaveOutAnOddLastByte) {
  const uint8_t bytes[] = {0x01, 0x80, 0xFF};
  BitmapBodyHeader header;
  // Three bytes make one word, 0x8001, so the body is 6 + 2 bytes: S = 1, one leading literal,
  // then the word low byte first. The 0xFF appears nowhere.
  EXPECT_EQ(PackByteBitmapBody(nullptr, &header, bytes, 3), 8u);
  EXPECT_EQ(header.sizeWords, 1u);
  std::vector<uint8_t> out(8);
  PackByteBitmapBody(out.data(), &header, bytes, 3);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0x01, 0x80}));
}

}  // namespace
}  // namespace norvane
