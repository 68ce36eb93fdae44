/*
 * Checks the file name routines mostly with tables of paths, comparing both the answer and the
 * edited string. The cases centre on where an extension or file name begins: dots in directory
 * names, names that are only an extension, and drive colons.
 */
#include "Engine/storage/shared/DatabaseFileNames.h"

#include <string>

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(DatabaseFileNames, SetExtension) {
  struct Case {
    const char* path;
    int kind;
    bool append;
    const char* expected;
    int answer;
  } cases[] = {
      {"C:\\data\\card.txt", kExtensionDatabase, false, "C:\\data\\card.fil", 1},
      {"C:\\cards.new\\card", kExtensionFormatFile, false, "C:\\cards.new\\card.fmt", 1},
      {"/data/cards.new/card", kExtensionFormatFile, false, "/data/cards.new/card.fmt", 1},
      {"a.b", kExtensionImageFile, true, "a.b.fim", 1},
      {"", kExtensionDatabase, false, "", 0},
      {".x", kExtensionDatabase, false, "", 0},
      {"card", kExtensionUnused, false, "card.FRM", 1},
      {"card", 9, false, "card", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string path = c.path;
    EXPECT_EQ(SetExtension(path, c.kind, c.append), c.answer);
    // The path is compared on answer 0 too: ".x" is left empty, while "card" with the unknown kind
    // 9 keeps its text because the kind is looked up before anything is stripped.
    EXPECT_EQ(path, c.expected);
  }
  std::string text = "card.fil";
  EXPECT_EQ(SetExtension(text, "qvs", true), 1);
  EXPECT_EQ(text, "card.fil.qvs");
}

TEST(DatabaseFileNames, StripExtensionAnswersTheCut) {
  std::string path = "dir.x/card.fil";
  EXPECT_EQ(StripExtension(path), 10);
  EXPECT_EQ(path, "dir.x/card");
  // The second call meets the '/' at 5 before the dot in "dir.x", so it answers the length, again
  // 10.
  EXPECT_EQ(StripExtension(path), 10);
  EXPECT_EQ(path, "dir.x/card");
  std::string empty;
  EXPECT_EQ(StripExtension(empty), 0);
}

TEST(DatabaseFileNames, ReplaceFileName) {
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"C:\\x\\dummy.txt", "C:\\x\\engine.log"},
               {"C:dummy.txt", "C:engine.log"},
               {"dummy.txt", "engine.log"},
               {"/home/u/dummy.txt", "/home/u/engine.log"}};
  for (const Case& c : cases) {
    std::string path = c.path;
    ReplaceFileName(path, "engine.log");
    EXPECT_EQ(path, c.expected);
  }
}

TEST(DatabaseFileNames, MakeFileNameTakesAtMost260Bytes) {
  std::string name(300, 'n');
  std::string out;
  // Starts nonzero so that the reset to 0 is visible.
  int32_t value = 7;
  ASSERT_EQ(MakeFileName(name.data(), name.size(), kExtensionDatabase, out, &value), kStatusOk);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(out, std::string(260, 'n') + ".fil");
  // An empty name is no error: no extension is added and the status is still 0.
  ASSERT_EQ(MakeFileName("", 0, kExtensionDatabase, out), kStatusOk);
  EXPECT_EQ(out, "");
  ASSERT_EQ(MakeFileName("/nowhere/cards.txt", 18, kExtensionFormatFile, out), kStatusOk);
  EXPECT_EQ(out, "/nowhere/cards.fmt");
}

}  // namespace
}  // namespace norvane
