/*
 * Checks the path helpers on literal paths and the handle functions on real files, a FIFO and a
 * pseudo-terminal. The path helpers edit in place, so each case works in a writable buffer of
 * kPathBufferSize and looks at the buffer as well as the result. The handle tests depend on the
 * order of their calls, because each call moves the file position that the next one starts from.
 */
#include "Client/Program/Source/services/files/FileUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Engine/storage/shared/OsError.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// The number of descriptors this process has open.
int openDescriptorCount() {
  // The count includes ".", ".." and the descriptor of the listing itself, so only the difference
  // between two calls means anything.
  int count = 0;
  DIR* folder = opendir("/proc/self/fd");
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count;
}

// out is the buffer expected after the call, which can differ from in even when result is 0, as
// for ".fil".
struct PathCase {
  const char* in;
  const char* out;
  int result;
};

TEST(FileUtilities, SetDatabaseExtension) {
  const PathCase byIndex[] = {
      {"  Letters.txt  ", "Letters.fmt", 1},
      {"Archive", "Archive.fil", 1},
      {".fil", "", 0},
      {"C:\\dir.v2\\Cards", "C:\\dir.v2\\Cards.frm", 1},
  };
  // Runs parallel to byIndex: entry i is the extension index for case i.
  const int which[] = {1, 0, 0, 2};
  for (int i = 0; i < 4; ++i) {
    char path[kPathBufferSize];
    std::strcpy(path, byIndex[i].in);
    EXPECT_EQ(SetDatabaseExtension(path, which[i]), byIndex[i].result) << byIndex[i].in;
    EXPECT_STREQ(path, byIndex[i].out) << byIndex[i].in;
  }
  // The overload that takes text accepts extensions outside the database table.
  char path[kPathBufferSize] = "/logs/Work.log";
  EXPECT_EQ(SetDatabaseExtension(path, "bak"), 1);
  EXPECT_STREQ(path, "/logs/Work.bak");
}

TEST(FileUtilities, FileTitleOf) {
  char path[kPathBufferSize] = "C:\\Data\\Cards.fil";
  EXPECT_STREQ(FileTitleOf(path), "Cards");
  // The title is cut inside the path itself, so the full path has lost its extension too.
  EXPECT_STREQ(path, "C:\\Data\\Cards");
  // The fourth character from the end is 's', not '.', so the extension stays.
  char twoLetters[kPathBufferSize] = "/data/notes.md";
  EXPECT_STREQ(FileTitleOf(twoLetters), "notes.md");
}

TEST(FileUtilities, HasDatabaseExtensionAndExtensionOf) {
  EXPECT_TRUE(HasDatabaseExtension("myfil"));
  EXPECT_TRUE(HasDatabaseExtension("A.FMT"));
  // Three characters are too few, even though they spell an extension.
  EXPECT_FALSE(HasDatabaseExtension("fil"));
  EXPECT_FALSE(HasDatabaseExtension("a.txt"));
  EXPECT_STREQ(ExtensionOf("C:\\a.b\\c.txt"), "txt");
  EXPECT_STREQ(ExtensionOf("a.b/c"), "");
  // The colon counts as a separator here, so the name is "y", which has no dot.
  EXPECT_STREQ(ExtensionOf("x:y"), "");
}

TEST(FileUtilities, VirtualFolderPrefix) {
  EXPECT_TRUE(IsVirtualFolderPath("NORVANE:"));
  EXPECT_TRUE(IsVirtualFolderPath("norvane:Cards"));
  // Seven characters: without the colon it is an ordinary name.
  EXPECT_FALSE(IsVirtualFolderPath("NORVANE"));
  EXPECT_FALSE(IsVirtualFolderPath("/NORVANE:x"));
  char path[kPathBufferSize] = "Norvane:relative";
  MakeFullPath(path);
  EXPECT_STREQ(path, "Norvane:relative");
  // No folder "sub" is needed, as ".." is resolved in the text.
  char relative[kPathBufferSize] = "sub/../name.fil";
  MakeFullPath(relative);
  char cwd[kPathBufferSize];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(relative), std::string(cwd) + "/name.fil");
}

TEST(FileUtilities, ReplaceFileName) {
  char path[kPathBufferSize] = "/a/b/old.txt";
  ReplaceFileName(path, "new.fil");
  EXPECT_STREQ(path, "/a/b/new.fil");
  char drive[kPathBufferSize] = "C:old";
  ReplaceFileName(drive, "new");
  EXPECT_STREQ(drive, "C:new");
  char bare[kPathBufferSize] = "/old";  // a separator at the very start does not count
  ReplaceFileName(bare, "new");
  EXPECT_STREQ(bare, "/old");
}

TEST(FileUtilities, ReadWriteAndLength) {
  const std::string path = testing_env::root() + "/rw.dat";
  const int file =
      CreateDiskFile(path.c_str(), kOsAccessReadWrite, kOsShareRead, OsCreation::kCreateAlways, 0);
  ASSERT_GE(file, 0);
  int status = -1;
  EXPECT_EQ(WriteFileBytes(file, "hello", 5, &status), 5u);
  EXPECT_EQ(status, kFileStatusOk);
  // Also rewinds to the start; without that, the read below would begin behind "hello" and find
  // the end of the file.
  EXPECT_EQ(GetFileLength(file), 5);
  char buffer[8] = {};
  // Eight bytes are asked for and five exist, which is a short read and not yet the end of the
  // file. The next read reports that.
  EXPECT_EQ(ReadFileBytes(file, buffer, 8, &status), 5u);
  EXPECT_EQ(status, kFileStatusOk);
  EXPECT_EQ(ReadFileBytes(file, buffer, 8, &status), 0u);
  EXPECT_EQ(status, kFileStatusEndOfFile);
  EXPECT_TRUE(SetFileLength(file, 2));
  EXPECT_EQ(GetFileLength(file), 2);
  close(file);
}

TEST(FileUtilities, CreateDiskFileRefusesFifoAndTerminal) {
  const std::string folder = testing_env::makeTempFolder("fifo");
  const std::string fifo = folder + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int controller = -1;
  int terminal = -1;
  char terminalName[128];
  ASSERT_EQ(openpty(&controller, &terminal, terminalName, nullptr, nullptr), 0);
  // Taken after openpty, so both ends of the terminal are in this count and in the later one.
  const int before = openDescriptorCount();
  // The cast gives both entries one type, which the braced list needs.
  for (const char* name : {fifo.c_str(), static_cast<const char*>(terminalName)}) {
    for (std::uint32_t access : {kOsAccessRead, kOsAccessReadWrite}) {
      // Cleared each time, so an error left by the previous round cannot satisfy the check below.
      SetOsLastError(kOsErrorNone);
      // A read-only open of a FIFO without a writer must not wait.
      EXPECT_EQ(CreateDiskFile(name, access, kOsShareRead, OsCreation::kOpenExisting, 0), -1)
          << name;
      EXPECT_EQ(OsLastError(), kOsErrorAccessDenied) << name;
    }
  }
  // A refused open must not leave its descriptor behind.
  EXPECT_EQ(openDescriptorCount(), before);
  close(terminal);
  close(controller);
  // The FIFO goes first, as rmdir removes only an empty folder.
  unlink(fifo.c_str());
  rmdir(folder.c_str());

  SetOsLastError(kOsErrorNone);
  EXPECT_EQ(CreateDiskFile((testing_env::root() + "/missing").c_str(), kOsAccessRead, kOsShareRead,
                           OsCreation::kOpenExisting, 0),
            -1);
  // A failed open keeps its own error and is not turned into access denied.
  EXPECT_EQ(OsLastError(), kOsErrorFileNotFound);
}

}  // namespace
}  // namespace norvane
