/*
 * Writes small files into a fresh temporary folder, runs them through the encoder or decoder and
 * compares lengths, text or bytes. One helper frees the returned string and another gives every
 * input file its own name, so a test may make several in one folder. The last test makes a write
 * fail on a size limit to see that the target and its folder are left as they were.
 */
#include "Client/Program/Source/services/files/Base64Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Client/Program/Source/services/files/FileFaultTestSupport.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using filetest::ReadWholeFile;

std::u16string WideOf(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Encode(const std::string& path, std::uint32_t mode, HRESULT* result = nullptr) {
  BSTR text = nullptr;
  const HRESULT hr = ReadFileIntoBase64(WideOf(path).c_str(), mode, &text);
  if (result != nullptr) *result = hr;
  // A failed read leaves text null, which becomes an empty string here, so a caller has to pass
  // result to tell a failure from an empty file.
  std::u16string out(text != nullptr ? text : u"", SysStringLen(text));
  SysFreeString(text);
  return out;
}

std::string FileOf(const std::string& folder, const std::string& bytes) {
  static int serial = 0;
  const std::string path = folder + "/in" + std::to_string(++serial);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(Base64Files, LinesBreakAfter76Characters) {
  const std::string folder = testing_env::makeTempFolder();
  // 57 bytes are 19 groups of 4 characters, exactly one full line and no break; byte 58 starts the
  // second line.
  const std::u16string one = Encode(FileOf(folder, std::string(57, 'a')), kBase64BreakCrLf);
  EXPECT_EQ(one.size(), 76u);
  EXPECT_EQ(one.find(u'\r'), std::u16string::npos);
  const std::u16string two = Encode(FileOf(folder, std::string(58, 'a')), kBase64BreakCrLf);
  ASSERT_EQ(two.size(), 76u + 2 + 4);
  EXPECT_EQ(two.substr(76, 2), u"\r\n");
  EXPECT_EQ(two.substr(78), u"YQ==");
  EXPECT_EQ(Encode(FileOf(folder, std::string(58, 'a')), kBase64BreakLf).size(), 76u + 1 + 4);
  EXPECT_EQ(Encode(FileOf(folder, std::string(58, 'a')), kBase64NoBreaks).size(), 80u);
}

TEST(Base64Files, ModesEmptyFilesAndMissingFiles) {
  const std::string folder = testing_env::makeTempFolder();
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Encode(FileOf(folder, "ab"), 0, &hr), u"YWI=");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(Encode(FileOf(folder, ""), 2, &hr), u"");
  EXPECT_EQ(hr, S_OK);
  Encode(FileOf(folder, "ab"), 3, &hr);
  EXPECT_EQ(hr, E_INVALIDARG);
  EXPECT_EQ(Encode(FileOf(folder, "ab"), 4 + 1, &hr), u"YWI=");  // only the low two bits count
  Encode(folder + "/absent", 2, &hr);
  // 2 is the system error for a file that was not found.
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80070002u));
}

TEST(Base64Files, DecodingSkipsBreaksBlanksAndFill) {
  const std::string folder = testing_env::makeTempFolder();
  // 22 bytes leave one over after seven groups of three, so the text ends in two fill characters;
  // 0x01 and 0xFF show that bytes beyond plain text survive.
  const std::string bytes = "any carnal pleasure.\x01\xFF";
  const std::string source = FileOf(folder, bytes);
  const std::u16string encoded = Encode(source, 0);
  std::u16string spaced;
  for (char16_t c : encoded) {
    spaced.push_back(c);
    spaced += u" \r\n";
  }
  const std::string target = folder + "/out";
  ASSERT_EQ(WriteFileFromBase64(WideOf(target).c_str(), spaced.c_str(), true), S_OK);
  EXPECT_EQ(ReadWholeFile(target), bytes);
  // Two and three left-over characters give one and two bytes.
  ASSERT_EQ(WriteFileFromBase64(WideOf(target).c_str(), u"YQ", true), S_OK);
  EXPECT_EQ(ReadWholeFile(target), "a");
  ASSERT_EQ(WriteFileFromBase64(WideOf(target).c_str(), u"YWI", true), S_OK);
  EXPECT_EQ(ReadWholeFile(target), "ab");
  // The file still holds two bytes, so this also shows that a null text empties it.
  ASSERT_EQ(WriteFileFromBase64(WideOf(target).c_str(), nullptr, true), S_OK);
  EXPECT_EQ(ReadWholeFile(target), "");
}

TEST(Base64Files, AFailedWriteLeavesTheOldFileAsItWas) {
  const std::string folder = testing_env::makeTempFolder();
  const std::string target = FileOf(folder, "the user's file");
  const std::u16string big = Encode(FileOf(folder, std::string(3000, 'z')), 0);
  HRESULT hr = S_OK;
  {
    // The 3,000 decoded bytes pass the limit of 1,000, and that failure is reported as disk full,
    // 0x70. The text was encoded before the limit began.
    filetest::FileSizeLimit limit(1000);
    hr = WriteFileFromBase64(WideOf(target).c_str(), big.c_str(), true);
  }
  EXPECT_EQ(hr, static_cast<HRESULT>(0x80070070u));
  EXPECT_EQ(ReadWholeFile(target), "the user's file");
  // No half-written file is left beside it.
  const auto entries = std::distance(std::filesystem::directory_iterator(folder),
                                     std::filesystem::directory_iterator());
  // The two are the target and the input that big was read from; a left-over temporary file would
  // be a third.
  EXPECT_EQ(entries, 2);
  // Without replace an existing file is refused.
  EXPECT_EQ(WriteFileFromBase64(WideOf(target).c_str(), u"YQ==", false),
            static_cast<HRESULT>(0x80070050u));
  EXPECT_EQ(ReadWholeFile(target), "the user's file");
}

}  // namespace
}  // namespace norvane
