/*
 * Checks the shared helpers at their limits: buffers one byte too small, arguments that do not
 * fit, quotes inside a token, and paths outside ASCII. The type library test writes a minimal
 * library file to a temporary folder and loads it by its 8-bit path.
 */
#include "Client/Program/Source/services/text/SharedFunctions.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Platform/com/TypeLibFormat.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

TEST(SharedFunctions, GuidToTextNeedsRoomForTheWholeText) {
  const GUID guid = {0xF06B7AF7, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
  char buffer[40];
  EXPECT_NE(GuidToText(guid, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "{F06B7AF7-66DD-1069-8FB7-AA0004004D05}");
  // The text has 38 characters, so 38 bytes leave no room for the terminator.
  EXPECT_EQ(GuidToText(guid, buffer, 38), 0);
}

TEST(SharedFunctions, InsertArgumentIntoCommand) {
  struct Case {
    const char16_t* command;
    const char16_t* argument;
    const char16_t* result;
  } cases[] = {
      {u"viewer \"%1\" -x", u"/a b.txt", u"viewer \"/a b.txt\" -x"},
      {u"viewer", u"/a.txt", u"viewer /a.txt"},
      {u"viewer %1", nullptr, u"viewer "},
      {u"%1%1", u"x", u"x%1"},
  };
  for (const Case& c : cases) {
    char16_t buffer[64];
    std::u16string(c.command).copy(buffer, 63);
    // copy writes no terminator, so it is set by hand.
    buffer[std::u16string(c.command).size()] = u'\0';
    EXPECT_TRUE(InsertArgumentIntoCommand(buffer, 64, c.argument));
    EXPECT_EQ(std::u16string(buffer), c.result);
  }
  char16_t small[8] = u"run %1";
  // Needs 4 + 7 + 1 = 12 units and has 8; the command must come back unchanged.
  EXPECT_FALSE(InsertArgumentIntoCommand(small, 8, u"toolong"));
  EXPECT_EQ(std::u16string(small), u"run %1");
}

TEST(SharedFunctions, NextCommandLineTokenSplitsInPlace) {
  char16_t line[] = u"\"C:\\Program Files\\x.exe\" -a \"b c\"\"d\" last";
  char16_t* rest = NextCommandLineToken(line);
  EXPECT_EQ(std::u16string(line), u"C:\\Program Files\\x.exe");
  ASSERT_NE(rest, nullptr);
  char16_t* token = rest;
  rest = NextCommandLineToken(token);
  EXPECT_EQ(std::u16string(token), u"-a");
  token = rest;
  rest = NextCommandLineToken(token);
  // The quotes around "b c" and the last one go, but the one that opens the second quoted part
  // stays, so the token reads b c"d. The blank inside the quotes does not end it.
  EXPECT_EQ(std::u16string(token), u"b c\"d");
  token = rest;
  rest = NextCommandLineToken(token);
  EXPECT_EQ(std::u16string(token), u"last");
  EXPECT_EQ(rest, nullptr);
}

TEST(SharedFunctions, NewSharedArrayStartsWithOneReference) {
  SharedArray* array = NewSharedArray();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->referenceCount, 1);
  EXPECT_EQ(array->itemCount, 0);
  EXPECT_EQ(array->items, nullptr);
  std::free(array);
}

TEST(SharedFunctions, ThreadNameIsVisible) {
  SetThreadNameForDebugger("a-rather-long-worker-name");
  char name[16];
  ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
  // Linux keeps 15 characters of a thread name and a terminator, so the longer name arrives cut.
  EXPECT_STREQ(name, "a-rather-long-w");
}

TEST(SharedFunctions, LoadTypeLibAnsiTakesAnEightBitPath) {
  // An empty library: a header and the empty string.
  typelib::TypeLibHeader h{};
  std::memcpy(h.magic, typelib::kMagic, 4);
  h.formatVersion = typelib::kFormatVersion;
  h.majorVersion = 3;
  // All tables are empty, so they share one offset directly behind the header, where the single
  // string byte follows.
  h.typesOffset = h.membersOffset = h.paramsOffset = h.itemsOffset = h.stringsOffset = sizeof h;
  h.stringBytes = 1;
  h.totalBytes = sizeof h + 1;
  std::string folder = testing_env::makeTempFolder("typelib");
  {
    // The file name on disk is UTF-8 (C3 A9), while the call below passes the single byte E9; the
    // file is found only if the path is converted.
    std::ofstream out(folder + "/caf\xC3\xA9.ntlb", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
    out.put('\0');
  }
  ITypeLib* library = nullptr;
  ASSERT_EQ(LoadTypeLibAnsi((folder + "/caf\xE9.ntlb").c_str(), &library), S_OK);
  EXPECT_EQ(library->GetTypeInfoCount(), 0u);
  library->Release();
  // A pointer that is not null, so the check below proves that a failed load clears it.
  library = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadTypeLibAnsi((folder + "/cafe.ntlb").c_str(), &library), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(library, nullptr);
  EXPECT_EQ(LoadTypeLibAnsi(nullptr, &library), E_INVALIDARG);
}

}  // namespace
}  // namespace norvane
