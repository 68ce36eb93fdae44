/*
 * Exercises the small helpers with fixed examples, real files under the test root and a threaded
 * run of the serial counter. Tables of input and expected text drive blank trimming and path
 * cutting, each case copied into a local array because the helpers write to their argument. The
 * packed-date functions and the private heap's failure switch are used along the way.
 */
#include "Client/Program/Source/services/text/SmallHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/PackedDate.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

TEST(SmallHelpers, TrimSpacesOnlyTrimsBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"   ab  ", "ab"}, {"", ""}, {"\tab\t", "\tab\t"}, {"   ", ""}};
  for (const Case& c : cases) {
    char text[16];
    std::strcpy(text, c.in);
    TrimSpaces(text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
  char16_t wide[] = u"  w ";
  TrimSpacesW(wide);
  EXPECT_EQ(std::u16string(wide), u"w");
  // The x between a and b must survive, which leaves three characters.
  char chars[] = "xxaxbxx";
  EXPECT_EQ(TrimChar(chars, 'x'), 3u);
  EXPECT_STREQ(chars, "axb");
}

TEST(SmallHelpers, ReplaceTextControlCodes) {
  char16_t text[] = {2, 3, 4, 5, 6, 7, u'_', u'a', 0};
  // The count of 8 leaves out the terminator; 4 and 5 become line feeds because blankForBreak is
  // false.
  ReplaceTextControlCodes(text, 8, true, false);
  EXPECT_EQ(std::u16string(text), u"  \n\n\t\t a");
  char bytes[] = {4, '_', 0};
  // With the flags reversed, 4 becomes a blank and the underscore stays.
  ReplaceTextControlCodesA(bytes, 2, false, true);
  EXPECT_STREQ(bytes, " _");
}

TEST(SmallHelpers, GcdByRemainders) {
  EXPECT_EQ(Gcd(12, 18), 6);
  // With a at 0 the loop does not run and b comes back.
  EXPECT_EQ(Gcd(0, 7), 7);
  EXPECT_EQ(Gcd64(1ULL << 40, 1ULL << 20), 1ULL << 20);
}

TEST(SmallHelpers, CutPathToFolder) {
  struct Case {
    const char* in;
    const char* out;
    std::size_t result;
  } cases[] = {{"C:\\a\\b.txt", "C:\\a", 4},
               {"C:file", "C:", 2},
               {"file", "file", 0},
               {"/home/x/log", "/home/x", 7},
               {"\\only", "\\only", 0}};
  for (const Case& c : cases) {
    char path[32];
    std::strcpy(path, c.in);
    // For "\only" the result is 0 and the path stays whole, because the first character is never
    // examined.
    EXPECT_EQ(CutPathToFolder(path), c.result) << c.in;
    EXPECT_STREQ(path, c.out) << c.in;
  }
}

TEST(SmallHelpers, CreateDirectoryPathMakesMissingParents) {
  const std::string root = testing_env::root() + "/dirs";
  CreateDirectoryPath((root + "/x/y/z").c_str());
  struct stat st;
  // The helper reports nothing, so the outcome is looked up with stat.
  ASSERT_EQ(stat((root + "/x/y/z").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(IsExistingFile((root + "/x").c_str()), 0);
}

TEST(SmallHelpers, FileTimesAndSizesWithoutOpening) {
  const std::string path = testing_env::root() + "/sized.dat";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("12345", file);
  std::fclose(file);
  EXPECT_EQ(IsExistingFile(path.c_str()), 1);
  // Widening byte by byte is right only while the test root is plain ASCII.
  const std::u16string wide(path.begin(), path.end());
  EXPECT_EQ(GetFileSizeW(wide.c_str()), 5);
  EXPECT_EQ(GetFileSizeW(u"/no/such/file"), -1);
  // 100 ns units since 1601: a file written now lies after 2020.
  EXPECT_GT(GetFileWriteTime(path.c_str()), 132223104000000000ULL);
  EXPECT_EQ(GetFileWriteTimeW(wide.c_str()), GetFileWriteTime(path.c_str()));
  EXPECT_EQ(GetFileWriteTime("/no/such/file"), 0u);
}

TEST(SmallHelpers, NextSerialNumberIsDistinctAcrossThreads) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::vector<std::vector<std::uint32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own vector, and the outer vector has its full size before
    // the first thread starts, so the lists need no lock.
    threads.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(NextSerialNumber());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<std::uint32_t> seen;
  for (const auto& numbers : got) {
    for (std::uint32_t number : numbers) {
      EXPECT_NE(number, 0u);
      // insert reports false for a number already seen, whichever thread drew it.
      EXPECT_TRUE(seen.insert(number).second) << number;
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
}

// 0x07B80704 reads as year 0x07B8 (1976), month 07 and day 04.
TEST(SmallHelpers, PackedDateOfFourthOfJuly1976) {
  // Noon UTC keeps the local date on 4 July in every time zone in use.
  EXPECT_EQ(PackedDateAt(205329600), 0x07B80704u);
  EXPECT_EQ(GetCachedDate(), GetCachedDate());
}

TEST(SmallHelpers, Sha1OfAbc) {
  std::uint8_t digest[20];
  // Length 3 leaves the literal's terminator out of the digest.
  Sha1Digest(digest, "abc", 3);
  const std::uint8_t expected[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                     0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_EQ(std::memcmp(digest, expected, 20), 0);
}

TEST(SmallHelpers, AllocateZeroedFailsAsNull) {
  // Only the next allocation fails, so the second call must succeed.
  PrivateHeapFailNext(1);
  EXPECT_EQ(AllocateZeroed(16), nullptr);
  void* block = AllocateZeroed(16);
  ASSERT_NE(block, nullptr);
  PrivateHeapFree(block);
}

}  // namespace
}  // namespace norvane
