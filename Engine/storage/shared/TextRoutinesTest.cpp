/*
 * Exercises the byte and string helpers at their edges: null and empty input, exact fits, negative
 * counts and runs just below the minimum. Input for truncation goes through GuardedBytes atStart
 * because that routine steps backwards, while the forward-reading routines get atEnd. Expected
 * results sit in tables, and the buffers handed in hold values that make a missing or extra write
 * visible.
 */
#include "Engine/storage/shared/TextRoutines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/storage/shared/GuardedBytes.h"

namespace norvane {
namespace {

TEST(TextRoutines, CountCharAndFindLastOfTwo) {
  EXPECT_EQ(CountChar("a/b/c/", '/'), 3);
  EXPECT_EQ(CountChar("", '/'), 0);
  EXPECT_EQ(CountChar(nullptr, '/'), 0);

  // The separators stand at 2, 7 and 9, so the search for either kind finds 9. Passing the same
  // character twice makes it a search for one character and finds 7.
  const char* path = "C:\\data/x\\y";
  EXPECT_EQ(FindLastOfTwo(path, '/', '\\'), path + 9);
  EXPECT_EQ(FindLastOfTwo(path, '/', '/'), path + 7);
  EXPECT_EQ(FindLastOfTwo("abc", '/', '\\'), nullptr);
  EXPECT_EQ(FindLastOfTwo("", '/', '\\'), nullptr);
  const char* slash = "/";
  EXPECT_EQ(FindLastOfTwo(slash, '/', '\\'), slash);
}

TEST(TextRoutines, FormatBounded) {
  char buffer[8];
  EXPECT_EQ(FormatBounded(buffer, 8, "%d", 1234), 4);
  EXPECT_STREQ(buffer, "1234");
  // Seven characters and the terminator fill the buffer exactly. The eight-character text gives
  // the same result and contents, so a return of size - 1 alone does not tell a cut text from one
  // that just fits.
  EXPECT_EQ(FormatBounded(buffer, 8, "%s", "1234567"), 7);
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_EQ(FormatBounded(buffer, 8, "%s", "12345678"), 7);
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_EQ(FormatBounded(buffer, 1, "%s", "x"), 0);
  EXPECT_STREQ(buffer, "");
  // With size 0 not even a terminator may be written, so the q must survive.
  buffer[0] = 'q';
  EXPECT_EQ(FormatBounded(buffer, 0, "%s", "x"), 0);
  EXPECT_EQ(buffer[0], 'q');
}

// For length 7 and limit 5, d and 0xFF each step back by 1 and end at 5. For length 3 and limit 1,
// the 0x82 before position 3 steps straight to 1.
TEST(TextRoutines, TruncateDbcs) {
  const char bytes[] = {'a', 'b', '\x82', '\xA0', 'c', '\xFF', 'd'};
  const struct {
    std::int32_t length, limit, result;
  } cases[] = {
      {4, 3, 2},                           // the lead byte before position 4 steps back by 2
      {4, 4, 4},                           // within the limit
      {-3, 10, 0},                         // a negative length within the limit gives 0
      {7, 6, 6},                           // 0xFF is no lead byte
      {7, 5, 5},                           // 'd' and 0xFF step back by 1 each
      {3, 1, 1},   {2, 0, 0}, {4, -5, 0},  // a negative limit never reads before the text
  };
  GuardedBytes guarded = GuardedBytes::atStart(bytes, sizeof bytes);
  for (const auto& c : cases) {
    EXPECT_EQ(TruncateDbcs(guarded.data(), c.length, c.limit), c.result)
        << c.length << "/" << c.limit;
  }
  GuardedBytes lead = GuardedBytes::atStart("\x82", 1);
  EXPECT_EQ(TruncateDbcs(lead.data(), 1, 0), 0);  // stepping below 0 gives 0
}

TEST(TextRoutines, LineEndConversion) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"\n", "\r\n"},
      {"a\nb\r\nc\n", "a\r\nb\r\nc\r\n"},
      {"\r\r\n\n", "\r\r\n\r\n"},
      {"no line end", "no line end"},
  };
  for (const auto& c : cases) {
    const auto n = static_cast<std::int32_t>(c.in.size());
    GuardedBytes guarded = GuardedBytes::atEnd(c.in.data(), c.in.size());
    const std::int32_t bare = CountBareLf(guarded.data(), n);
    // The output has exactly the promised size: "a\nb\r\nc\n" has 7 bytes and 2 bare LF, so 9. Any
    // byte left unwritten would still show as #.
    std::string out(c.in.size() + static_cast<std::size_t>(bare), '#');
    ASSERT_EQ(LfToCrLf(out.data(), guarded.data(), n), static_cast<std::int32_t>(out.size()));
    EXPECT_EQ(out, c.out);
  }
  // A count of 0 or below must leave the output alone, even though the input starts with an LF.
  char out[4] = "xyz";
  EXPECT_EQ(LfToCrLf(out, "\n", 0), 0);
  EXPECT_EQ(LfToCrLf(out, "\n", -1), 0);
  EXPECT_EQ(CountBareLf("\n", -1), 0);
  EXPECT_STREQ(out, "xyz");
}

// The last case shows the order of the two steps: once the five a are gone, the five b fill the
// remaining buffer and are still reported as a trailing run. A single run such as "ZZZZZZ" leaves
// nothing for the second step.
TEST(TextRoutines, StripRepeatedEdges) {
  const struct {
    const char* name;
    std::string in;
    std::int32_t lead;
    char leadByte;
    std::int32_t trail;
    char trailByte;
    std::string kept;
  } cases[] = {
      {"ShortTrailingRunKept", "AAAAAxyzBBBB", 5, 'A', 0, 0, "xyzBBBB"},
      {"BothEdges", "--------mid=====", 8, '-', 5, '=', "mid"},
      {"OneRunIsLeading", "ZZZZZZ", 6, 'Z', 0, 0, ""},
      {"FourLeadingKept", "AAAAx", 0, 0, 0, 0, "AAAAx"},
      {"OneByte", "A", 0, 0, 0, 0, "A"},
      {"Empty", "", 0, 0, 0, 0, ""},
      {"TrailRunAfterLeadRun", "aaaaabbbbb", 5, 'a', 5, 'b', ""},
  };
  for (const auto& c : cases) {
    GuardedBytes guarded = GuardedBytes::atEnd(c.in.data(), c.in.size());
    auto* buffer = reinterpret_cast<std::uint8_t*>(guarded.data());
    // None of these starting values is an expected result, so an output that the routine failed to
    // set would be noticed.
    std::int32_t lead = -1, trail = -1, remaining = -1;
    std::uint8_t leadByte = 1, trailByte = 1;
    StripRepeatedEdges(buffer, static_cast<std::int32_t>(c.in.size()), lead, leadByte, trail,
                       trailByte, remaining);
    EXPECT_EQ(lead, c.lead) << c.name;
    EXPECT_EQ(leadByte, static_cast<std::uint8_t>(c.leadByte)) << c.name;
    EXPECT_EQ(trail, c.trail) << c.name;
    EXPECT_EQ(trailByte, static_cast<std::uint8_t>(c.trailByte)) << c.name;
    // Only the remaining count limits the comparison, because stripped trailing bytes are not
    // erased from the buffer.
    EXPECT_EQ(std::string(guarded.data(), static_cast<std::size_t>(remaining)), c.kept) << c.name;
  }
}

}  // namespace
}  // namespace norvane
