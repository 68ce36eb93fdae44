/*
 * Runs FolderWatch against real files in temporary folders, with write times set by hand so that
 * the outcome does not hang on the clock. Each test gives back the references it took, since the
 * entries live in a process-wide list.
 */
#include "Client/Program/Source/services/files/FolderWatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Changing the times is itself an attribute event in the folder, which the watch also listens for.
void SetWriteTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Copies the text, because the entry's own string may be replaced by a later read. A null string
// has length 0 and becomes an empty one.
std::u16string TextOf(FolderWatch* watch) {
  BSTR text = nullptr;
  EXPECT_EQ(watch->getText(&text), S_OK);
  return std::u16string(text != nullptr ? text : u"", SysStringLen(text));
}

TEST(FolderWatch, AWatchedFileIsReadOnceUntilWritten) {
  const std::string path = testing_env::makeTempFolder() + "/notes.txt";
  Write(path, "first");
  SetWriteTime(path, 1000000);
  FolderWatch* watch = FindOrCreateFolderWatch(path.c_str());
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(TextOf(watch), u"first");

  // Something happens in the folder but the file's write time is not
  // later: the text held is kept.
  Write(path, "other");
  // The time must go back before the next getText: 1000000 is not later than the 1000000 recorded,
  // so the event alone brings no reload.
  SetWriteTime(path, 1000000);
  EXPECT_EQ(TextOf(watch), u"first");

  // A later write brings the new text.
  Write(path, "second");
  SetWriteTime(path, 2000000);
  EXPECT_EQ(TextOf(watch), u"second");

  // Without a change the file is not read again: even gone, the text stays.
  ASSERT_EQ(std::remove(path.c_str()), 0);
  EXPECT_EQ(TextOf(watch), u"second");
  const char* ansi = nullptr;
  ASSERT_EQ(watch->getTextAnsi(&ansi), S_OK);
  EXPECT_STREQ(ansi, "second");
  watch->release();
}

// Needs a file system that tells case apart; otherwise the second Write would replace the first
// file.
TEST(FolderWatch, NamesCompareExactlySoCaseMakesTwoFiles) {
  const std::string folder = testing_env::makeTempFolder();
  Write(folder + "/Case.txt", "upper");
  Write(folder + "/case.txt", "lower");
  FolderWatch* upper = FindOrCreateFolderWatch((folder + "/Case.txt").c_str());
  FolderWatch* lower = FindOrCreateFolderWatch((folder + "/case.txt").c_str());
  FolderWatch* again = FindOrCreateFolderWatch((folder + "/Case.txt").c_str());
  EXPECT_NE(upper, lower);
  EXPECT_EQ(upper, again);
  EXPECT_EQ(TextOf(upper), u"upper");
  EXPECT_EQ(TextOf(lower), u"lower");
  // upper and again are one entry with a count of 2, so it outlives this first release.
  again->release();
  upper->release();
  lower->release();
}

TEST(FolderWatch, AMissingFileGivesTheReadersError) {
  const std::string path = testing_env::makeTempFolder() + "/absent.txt";
  FolderWatch* watch = FindOrCreateFolderWatch(path.c_str());
  BSTR text = nullptr;
  // 0x80070000 with system error 2, file not found, in its low bits.
  EXPECT_EQ(watch->getText(&text), static_cast<HRESULT>(0x80070002u));
  EXPECT_EQ(text, nullptr);
  watch->release();
}

}  // namespace
}  // namespace norvane
