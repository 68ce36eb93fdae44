// The transfer file reader: encodings found from a file's first bytes, the
// DOS character sets, the Ctrl-Z rule by option, skipping and reading
// across its buffer, and what it refuses to open.

#include "Client/Program/Source/transfer/TransferFileReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/transfer/TransferTestSupport.h"

namespace norvane {
namespace {

using transfertest::Bytes;

// Asks for the end only after a read: readByte gives 0 at the end as well as for a zero byte in
// the file, and atEnd tells the two apart. The byte fetched when the end is found is not data and
// is dropped.
Bytes ReadAll(TransferFileReader& reader) {
  Bytes out;
  for (;;) {
    const std::uint8_t c = reader.readByte();
    if (reader.atEnd()) return out;
    out.push_back(c);
  }
}

std::string Path(const std::string& name) { return ::testing::TempDir() + "/" + name; }

// Each row's bytes go to a file that is opened with the row's option and read back. UTF-16 is
// handed out as UTF-8: 0xE9 0x00 in little-endian order is U+00E9 and becomes 0xC3 0xA9. The pair
// 0xD83D 0xDE00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is 0xF0 0x9F 0x98 0x80;
// the 0xDC00 after it has no partner and gives nothing.
TEST(TransferFileReader, FindsTheEncodingAndHandsOutWhatTheOptionAsks) {
  const struct {
    const char* name;
    Bytes file;
    // In these rows option 0 passes single-byte text through, 1 translates it from code page 437
    // and 2 from 850. A mark or UTF-16 found in the file outranks that: the UTF-8 row keeps 0xC3
    // 0xA9 under option 1.
    int option;
    Bytes expected;
    int utf16;
    // Describes the bytes handed out, not the file, so it is true for the UTF-16 rows too.
    bool utf8;
  } rows[] = {
      // "Aé€" in either byte order, with and without the mark.
      {"UTF-16 LE with its mark",
       {0xFF, 0xFE, 'A', 0, 0xE9, 0, 0xAC, 0x20},
       0,
       {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC},
       TransferFileReader::kUtf16Little,
       true},
      {"UTF-16 BE with its mark",
       {0xFE, 0xFF, 0, 'A', 0, 0xE9, 0x20, 0xAC},
       1,
       {'A', 0xC3, 0xA9, 0xE2, 0x82, 0xAC},
       TransferFileReader::kUtf16Big,
       true},
      {"UTF-16 LE told by its zero bytes",
       {'O', 0, 'K', 0},
       0,
       {'O', 'K'},
       TransferFileReader::kUtf16Little,
       true},
      {"UTF-16 BE told by its zero bytes",
       {0, 'O', 0, 'K'},
       2,
       {'O', 'K'},
       TransferFileReader::kUtf16Big,
       true},
      {"a surrogate pair joined, a lone one dropped",
       {0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC, 'x', 0},
       0,
       {0xF0, 0x9F, 0x98, 0x80, 'x'},
       TransferFileReader::kUtf16Little,
       true},
      {"a UTF-8 mark",
       {0xEF, 0xBB, 0xBF, 0xC3, 0xA9},
       1,
       {0xC3, 0xA9},
       TransferFileReader::kNotUtf16,
       true},
      {"an Internal file skips only the UTF-8 mark",
       {0xEF, 0xBB, 0xBF, 0x82, 0x1A, 'z'},
       TransferFileReader::kOptionInternal,
       {0x82, 0x1A, 'z'},
       TransferFileReader::kNotUtf16,
       false},
      {"an Internal file is never UTF-16",
       {'O', 0, 'K', 0},
       TransferFileReader::kOptionInternal,
       {'O', 0, 'K', 0},
       TransferFileReader::kNotUtf16,
       false},
      {"Windows text stays as it is",
       {0x82, 0xE9, 'a'},
       0,
       {0x82, 0xE9, 'a'},
       TransferFileReader::kNotUtf16,
       false},
      // é ü ß, then a horizontal and a vertical line, a corner, shading and
      // the DOS symbols for the controls 0x0F, 0x14 and 0x15.
      {"code page 437",
       {0x82, 0x81, 0xE1, 0xC4, 0xB3, 0xDA, 0xB0, 0x0F, 0x14, 0x15, '\t', '\n'},
       1,
       {0xE9, 0xFC, 0xDF, '-', 0xA6, '+', '_', 0xA4, 0xB6, 0xA7, '\t', '\n'},
       TransferFileReader::kNotUtf16,
       false},
      {"code page 850",
       {0x82, 0x9B, 0x1D, 0x10, 0x18, 0x14, 0xCD},
       2,
       {0xE9, 0xF8, 0x99, 0xA0, 0x10, 0xB6, '-'},
       TransferFileReader::kNotUtf16,
       false},
      {"Ctrl-Z ends a text file",
       {'a', 'b', 0x1A, 'c'},
       0,
       {'a', 'b'},
       TransferFileReader::kNotUtf16,
       false},
      {"Ctrl-Z ends a DOS 850 file too",
       {'a', 0x1A, 'c'},
       2,
       {'a'},
       TransferFileReader::kNotUtf16,
       false},
      {"Ctrl-Z ends a UTF-16 file",
       {0xFF, 0xFE, 'a', 0, 0x1A, 0, 'c', 0},
       0,
       {'a'},
       TransferFileReader::kUtf16Little,
       true},
      {"an empty file", {}, 0, {}, TransferFileReader::kNotUtf16, false},
  };
  for (const auto& row : rows) {
    const std::string path = Path("reader.txt");
    transfertest::WriteBytes(path, row.file);
    TransferFileReader reader;
    // A failed open ends the whole test, since the checks after it need an open file; a failure in
    // those lets the remaining rows run.
    ASSERT_EQ(reader.open(path.c_str(), row.option), S_OK) << row.name;
    EXPECT_EQ(reader.utf16Mode(), row.utf16) << row.name;
    EXPECT_EQ(reader.textIsUtf8(), row.utf8) << row.name;
    EXPECT_EQ(ReadAll(reader), row.expected) << row.name;
    EXPECT_EQ(reader.readByte(), 0) << row.name;
    EXPECT_TRUE(reader.atEnd()) << row.name;
    // The second reading after a rewind is the same.
    reader.rewind();
    // The expected bytes hold no mark, so the rewind has to return to the first byte after it and
    // clear the end that the first reading reached.
    EXPECT_EQ(ReadAll(reader), row.expected) << row.name << ", again";
  }
}

TEST(TransferFileReader, CtrlZAtTheStartOfALaterBlockEndsTheDataThere) {
  // The x's fill the first buffer exactly, which makes the 0x1A the first byte of the second one;
  // the y's after it must not come out.
  Bytes file(TransferFileReader::kBufferBytes, 'x');
  file.push_back(0x1A);
  file.insert(file.end(), 10, 'y');
  const std::string path = Path("blocks.txt");
  transfertest::WriteBytes(path, file);
  TransferFileReader reader;
  ASSERT_EQ(reader.open(path.c_str(), 0), S_OK);
  EXPECT_EQ(ReadAll(reader), Bytes(TransferFileReader::kBufferBytes, 'x'));
  std::int32_t done = 0, total = 0;
  reader.progress(&done, &total);
  EXPECT_EQ(done, static_cast<std::int32_t>(TransferFileReader::kBufferBytes));
  EXPECT_EQ(total, done) << "the size was cut at the Ctrl-Z";
}

TEST(TransferFileReader, SkipsAndReadsAcrossItsBufferButNeverPastTheEnd) {
  Bytes file(3000);
  // 7 shares no factor with 256, so the pattern takes all 256 byte values before it repeats, and a
  // position wrong by anything but a multiple of 256 shows up.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::string path = Path("long.dmp");
  transfertest::WriteBytes(path, file);
  TransferFileReader reader;
  ASSERT_EQ(reader.open(path.c_str(), TransferFileReader::kOptionInternal), S_OK);
  EXPECT_EQ(reader.readByte(), file[0]);
  reader.skip(1499);  // past the buffer: a seek
  EXPECT_EQ(reader.remaining(), 1500u);
  EXPECT_EQ(reader.readByte(), file[1500]);
  Bytes piece(1200);
  EXPECT_EQ(reader.read(piece.data(), piece.size()), piece.size());
  // Bytes 1501 to 2700. The 5 skipped next put the reader at 2706, and the byte read there makes
  // the 2707 that progress reports and leaves 293.
  EXPECT_EQ(piece, Bytes(file.begin() + 1501, file.begin() + 2701));
  reader.skip(5);  // within the buffer
  EXPECT_EQ(reader.readByte(), file[2706]);
  std::int32_t done = 0, total = 0;
  reader.progress(&done, &total);
  EXPECT_EQ(done, 2707);
  EXPECT_EQ(total, 3000);
  // A read or a skip beyond the end stops at it.
  EXPECT_EQ(reader.read(piece.data(), piece.size()), 293u);
  // The short read may have set the end already, or only the next read finds it; both are
  // accepted.
  EXPECT_TRUE(reader.atEnd() || (reader.readByte(), reader.atEnd()));
  // A long read of an Internal file comes from the file directly, up to its end.
  reader.rewind();
  Bytes whole(5000);
  EXPECT_EQ(reader.read(whole.data(), whole.size()), file.size());
  whole.resize(file.size());
  EXPECT_EQ(whole, file);
  EXPECT_EQ(reader.readByte(), 0);
  EXPECT_TRUE(reader.atEnd());
  reader.rewind();
  // The largest count there is, which as a signed offset would be -1: the skip has to stop at the
  // end, not go back.
  reader.skip(~std::uint64_t{0});
  EXPECT_EQ(reader.readByte(), 0);
  EXPECT_TRUE(reader.atEnd());
}

TEST(TransferFileReader, OpensOnlyDiskFilesThatExist) {
  TransferFileReader reader;
  EXPECT_EQ(reader.open(Path("no such file").c_str(), 0), SystemErrorToHResult(2));
  EXPECT_FALSE(reader.isOpen());
  EXPECT_TRUE(FAILED(reader.open(::testing::TempDir().c_str(), 0))) << "a folder";
  EXPECT_FALSE(reader.isOpen());
  // With no file open the reader acts like one at its end, so a loop such as ReadAll stops at once
  // with nothing.
  EXPECT_EQ(reader.readByte(), 0);
  EXPECT_TRUE(reader.atEnd());
}

}  // namespace
}  // namespace norvane
