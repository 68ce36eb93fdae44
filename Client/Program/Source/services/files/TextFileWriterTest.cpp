/*
 * Checks the writers by comparing the bytes that reach the disk with those given, covering the
 * buffer, the lasting error and the conversions. Results are read back with ReadWholeFile, so text
 * still in the buffer does not show until the writer is closed.
 */
#include "Client/Program/Source/services/files/TextFileWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Client/Program/Source/services/files/FileFaultTestSupport.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using filetest::ReadWholeFile;

TEST(TextFileWriter, LargeWritesGoStraightToTheFile) {
  const std::string path = testing_env::makeTempFolder() + "/big.txt";
  AnsiTextFileWriter writer;
  ASSERT_EQ(writer.openAnsiPath(path.c_str()), 0);
  const std::string bytes(3000, 'x');
  EXPECT_EQ(writer.write(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(writer.buffered(), 0u);  // 1,024 through the buffer, 1,976 direct
  EXPECT_EQ(ReadWholeFile(path).size(), 3000u);
  EXPECT_EQ(writer.write("abc", 3), 0);
  EXPECT_EQ(writer.buffered(), 3u);
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(ReadWholeFile(path).size(), 3003u);
}

TEST(TextFileWriter, AShortWriteMakesTheWriterRefuseWithDiskFull) {
  const std::string path = testing_env::makeTempFolder() + "/full.txt";
  AnsiTextFileWriter writer;
  ASSERT_EQ(writer.openAnsiPath(path.c_str()), 0);
  {
    // The 1,024 buffered bytes fit, and 476 of the remaining 1,976 bring the file to 1500. The
    // shortfall becomes the disk-full code.
    filetest::FileSizeLimit limit(1500);
    const std::string bytes(3000, 'x');
    EXPECT_EQ(writer.write(bytes.data(), bytes.size()), kTextWriterDiskFull);
  }
  // Refused from now on, even with room again; the close reports it.
  EXPECT_EQ(writer.write("a", 1), kTextWriterDiskFull);
  // A refused write returns before it copies anything into the buffer.
  EXPECT_EQ(writer.buffered(), 0u);
  EXPECT_EQ(writer.close(), kTextWriterDiskFull);
  EXPECT_EQ(ReadWholeFile(path).size(), 1500u);
}

TEST(TextFileWriter, Utf8WriterConvertsAndWritesTheMarkOnce) {
  const std::string path = testing_env::makeTempFolder() + "/utf8.txt";
  {
    Utf8TextFileWriter writer(true);
    // Widening byte by byte gives the right path as long as it is ASCII.
    ASSERT_EQ(writer.open(std::u16string(path.begin(), path.end()).c_str()), 0);
    writer.writeWide(u"\u00E9", 1);
    writer.writeAnsi("\xE9", 1);                  // Windows-1252
    writer.writeAnsi("\xEF\xBB\xBF\xC3\xA9", 5);  // marked UTF-8
    // Beyond 16 bits, so it passes through the surrogate pair D834 DD1E before it becomes the four
    // bytes F0 9D 84 9E.
    const char32_t clef[] = {0x1D11E};
    writer.writeCodePoints(clef, 1);
  }  // the destructor closes
  EXPECT_EQ(ReadWholeFile(path), "\xEF\xBB\xBF\xC3\xA9\xC3\xA9\xC3\xA9\xF0\x9D\x84\x9E");
}

TEST(TextFileWriter, AnsiWriterConvertsWideText) {
  const std::string path = testing_env::makeTempFolder() + "/ansi.txt";
  AnsiTextFileWriter writer;
  ASSERT_EQ(writer.openAnsiPath(path.c_str()), 0);
  // U+20AC maps to the byte 80 and U+00E9 to E9; the 8-bit 80 after them is copied as it is.
  writer.writeWide(u"\u20AC\u00E9", 2);
  writer.writeAnsi("\x80", 1);
  ASSERT_EQ(writer.close(), 0);
  EXPECT_EQ(ReadWholeFile(path), "\x80\xE9\x80");
}

}  // namespace
}  // namespace norvane
