// Macro files of a local folder: what a scan lists and leaves out, the file
// a description and a text become and read back as, deleting and creating
// against what is on disk, the names and files refused before anything is
// touched, and the byte lock another process waits on.

#include "Client/Program/Source/scripting/MacroFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/FileShare.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::scripting {
namespace {

// Kept apart from the texts: in one literal the escape would run on into letters such as "caf",
// which are hex digits too.
const std::string kBom = "\xEF\xBB\xBF";

// Gives each test its own new folder and looks at its files with plain streams, so results are
// checked against the bytes on disk and not through the code under test.
class MacroFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing_env::makeTempFolder("macros"); }

  // Takes the raw file name, ".qvs" included; the directory must exist already, since ofstream
  // makes none.
  void write(const std::string& relative, const std::string& bytes) {
    std::ofstream(folder_ + "/" + relative, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string; exists tells the two apart.
  std::string contents(const std::string& relative) {
    std::ifstream in(folder_ + "/" + relative, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool exists(const std::string& relative) {
    struct stat st {};
    return ::lstat((folder_ + "/" + relative).c_str(), &st) == 0;
  }
  // Writes the macro name as a new item of a fresh list.
  HRESULT save(const char* name, const char* description, const char* text) {
    // No scan is needed to write. With all flags false the file is opened or created, so the same
    // name can be saved again and again.
    MacroFileList list(kMacroLocationGeneral, folder_);
    MacroListItem* item = list.addItem(name);
    if (item == nullptr) return E_INVALIDARG;
    if (HRESULT hr = item->openForEdit(nullptr, false, false, false); FAILED(hr)) return hr;
    const HRESULT hr = item->save(description, text);
    item->closeEdit();
    return hr;
  }

  std::string folder_;
};

// Seven entries are made and three are listed: "b.txt" has the wrong ending, ".qvs" has no name
// left, and "db.fil.qvs" is skipped with the macro inside it.
TEST_F(MacroFolderTest, AScanListsMacrosAndFoldersAndSkipsOtherFilesAndDatabaseFolders) {
  write("a.qvs", "x = 1");
  write("b.txt", "not a macro");
  ASSERT_EQ(::mkdir((folder_ + "/sub.qvs").c_str(), 0700), 0);
  write("sub.qvs/c.qvs", "y = 2");
  ASSERT_EQ(::mkdir((folder_ + "/db.fil.qvs").c_str(), 0700), 0);
  write("db.fil.qvs/d.qvs", "z = 3");
  write(".qvs", "too short a name");

  MacroFileList list(kMacroLocationGeneral, folder_);
  list.scan();
  // A set, because the test relies on no order of the scan.
  std::set<std::tuple<std::string, int, int>> listed;
  list.enumerate([&](int location, const char* name, int visible, int isFolder) {
    EXPECT_EQ(location, kMacroLocationGeneral);
    EXPECT_EQ(visible, -1) << name;
    listed.emplace(name, isFolder, 0);
  });
  const std::set<std::tuple<std::string, int, int>> expected = {
      {"a", 0, 0}, {"sub", -1, 0}, {"sub/c", 0, 0}};
  EXPECT_EQ(listed, expected);
  EXPECT_NE(list.findItem("SUB/C"), nullptr) << "found without regard to case";
  EXPECT_EQ(list.findItem("d"), nullptr);

  // A scan again starts afresh.
  ASSERT_EQ(::unlink((folder_ + "/a.qvs").c_str()), 0);
  list.scan();
  EXPECT_EQ(list.findItem("a"), nullptr);
}

TEST_F(MacroFolderTest, AMacroIsWrittenWithItsDescriptionLineAndReadsBack) {
  // The member file is the exact bytes on disk; the read parts differ from what was saved when a
  // UTF-8 description turns byte E9 into C3 A9 and both parts come back with the mark.
  struct Case {
    const char* name;
    std::string description;
    std::string text;
    std::string file;
    std::string readDescription;
    std::string readText;
  };
  const Case cases[] = {
      {"empty description writes no header", "", "MsgBox 1\r\n", "MsgBox 1\r\n", "",
       "MsgBox 1\r\n"},
      {"a description starts the file", "Tidy up", "x = 1", "' Description: Tidy up\r\nx = 1",
       "Tidy up", "x = 1"},
      {"a UTF-8 description converts the 8-bit text", kBom + "caf\xC3\xA9", "b\xE9",
       kBom + "' Description: caf\xC3\xA9\r\nb\xC3\xA9", kBom + "caf\xC3\xA9", kBom + "b\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one file, so each save also replaces what the case before left.
    ASSERT_EQ(save("m", c.description.c_str(), c.text.c_str()), S_OK);
    EXPECT_EQ(contents("m.qvs"), c.file);
    MacroFileList list(kMacroLocationGeneral, folder_);
    list.scan();
    MacroListItem* item = list.findItem("m");
    ASSERT_NE(item, nullptr);
    char* description = nullptr;
    char* text = nullptr;
    ASSERT_EQ(item->getContents(&description, &text, nullptr), S_OK);
    EXPECT_EQ(std::string(description), c.readDescription);
    EXPECT_EQ(std::string(text), c.readText);
    PrivateHeapFree(description);
    PrivateHeapFree(text);
  }
  // A shorter text leaves nothing of the longer one behind.
  ASSERT_EQ(save("m", "", "y"), S_OK);
  // The last case left 28 bytes: mark 3, label 15, description 5, line end 2, text 3. Without the
  // cut in save, 27 of them would follow the "y".
  EXPECT_EQ(contents("m.qvs"), "y");
}

TEST_F(MacroFolderTest, DeletingWhatIsGoneSucceedsAndCreatingOverWhatExistsFails) {
  write("here.qvs", "x");
  MacroFileList list(kMacroLocationGeneral, folder_);
  list.scan();
  MacroListItem* here = list.findItem("here");
  ASSERT_NE(here, nullptr);
  // Read after the scan, so that only the delete is counted.
  const std::uint32_t changes = list.changeCounter();
  ASSERT_EQ(here->openForEdit(nullptr, false, false, true), S_OK);
  EXPECT_FALSE(exists("here.qvs"));
  EXPECT_EQ(list.findItem("here"), nullptr) << "deleted items are skipped";
  EXPECT_EQ(list.changeCounter(), changes + 1);

  MacroListItem* gone = list.addItem("never");
  ASSERT_NE(gone, nullptr);
  // The item is listed but was never written; the open finds no file, and that counts as deleted.
  EXPECT_EQ(gone->openForEdit(nullptr, false, false, true), S_OK);

  write("taken.qvs", "old");
  MacroListItem* taken = list.addItem("taken");
  ASSERT_NE(taken, nullptr);
  // With createNew an existing file must fail the open before anything is written, hence the check
  // of the old bytes.
  EXPECT_EQ(taken->openForEdit(nullptr, false, true, false), hresultFrom(0x80070050u));
  EXPECT_EQ(contents("taken.qvs"), "old");

  // A folder is made, renamed and deleted as its directory.
  MacroListItem* folder = list.addFolder("box");
  ASSERT_NE(folder, nullptr);
  ASSERT_EQ(folder->create(nullptr, "box"), S_OK);
  EXPECT_TRUE(exists("box.qvs"));
  ASSERT_EQ(folder->rename(nullptr, "crate"), S_OK);
  EXPECT_TRUE(exists("crate.qvs"));
  // Works on "crate", since rename also changed the item's name from which the path is built.
  ASSERT_EQ(folder->openForEdit(nullptr, false, false, true), S_OK);
  EXPECT_FALSE(exists("crate.qvs"));
}

TEST_F(MacroFolderTest, NamesThatLeaveTheFolderAndFilesThatAreNoFilesAreRefused) {
  const std::string outside = testing_env::makeTempFolder("outside");
  // The list sits one level down so that "../escape" would land in folder_, where exists can see
  // it.
  MacroFileList list(kMacroLocationGeneral, folder_ + "/inner");
  ASSERT_EQ(::mkdir((folder_ + "/inner").c_str(), 0700), 0);
  for (const char* name : {"../escape", "./own", "a/../../b", "/etc/passwd", "", ".hidden"}) {
    EXPECT_EQ(list.addItem(name), nullptr) << name;
    EXPECT_EQ(list.pathOf(name), "") << name;
  }
  EXPECT_FALSE(exists("escape.qvs"));
  EXPECT_FALSE(exists("inner.fil"));

  // A pipe where a macro file should be: neither read nor written, and
  // nothing waits for a writer of the pipe.
  ASSERT_EQ(::mkfifo((folder_ + "/inner/pipe.qvs").c_str(), 0600), 0);
  MacroListItem* pipe = list.addItem("pipe");
  // The name is valid, so the item is made and the refusal has to come from opening the file.
  ASSERT_NE(pipe, nullptr);
  char* text = nullptr;
  EXPECT_TRUE(FAILED(pipe->getContents(nullptr, &text, nullptr)));
  EXPECT_EQ(text, nullptr);
  EXPECT_TRUE(FAILED(pipe->openForEdit(nullptr, false, false, false)));
  // Nor is a download written through one.
  EXPECT_EQ(WriteMacroFileText((folder_ + "/inner/pipe.qvs").c_str(), u"x", 1), 0);
}

TEST_F(MacroFolderTest, ADownloadedMacroIsWrittenAsUtf8OnlyWhenItNeedsTo) {
  const std::string plain = folder_ + "/plain.qvs";
  const std::string wide = folder_ + "/wide.qvs";
  EXPECT_EQ(WriteMacroFileText(plain.c_str(), u"MsgBox 1", 8), 1);
  EXPECT_EQ(contents("plain.qvs"), "MsgBox 1");
  // Seven UTF-16 units become 12 bytes: the mark takes 3, the euro sign 3 and the six ASCII
  // characters 1 each.
  EXPECT_EQ(WriteMacroFileText(wide.c_str(), u"x = \"\u20AC\"", 7), 1);
  EXPECT_EQ(contents("wide.qvs"), kBom + "x = \"\xE2\x82\xAC\"");
}

TEST_F(MacroFolderTest, AReaderInAnotherProcessWaitsForTheByteLockThisOneHolds) {
  write("locked.qvs", "x = 1");
  const std::string path = folder_ + "/locked.qvs";
  const int held = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(LockMacroByte(held), 0);

  platform::testing::ForkedChild child([&](platform::testing::ForkedChild& channel) {
    MacroFileList list(kMacroLocationGeneral, folder_);
    list.scan();
    MacroListItem* item = list.findItem("locked");
    if (item == nullptr) return 1;
    // Sent once the scan is over, so that only the locked read is left when the parent starts its
    // wait.
    channel.send('r');
    char* text = nullptr;
    const HRESULT hr = item->getContents(nullptr, &text, nullptr);
    channel.send(hr == S_OK && text != nullptr && std::string(text) == "x = 1" ? 'd' : 'f');
    return 0;
  });
  ASSERT_TRUE(child.running());
  ASSERT_EQ(child.receive(), 'r');
  // Nothing may arrive while the byte is held; 0 is the answer when the wait runs out.
  EXPECT_EQ(child.receive(300), 0) << "the reader went past the lock";
  ASSERT_EQ(UnlockMacroByte(held), 0);
  EXPECT_EQ(child.receive(), 'd');
  ::close(held);
}

TEST_F(MacroFolderTest, TwoDescriptorsOfThisProcessExcludeEachOther) {
  write("one.qvs", "x");
  const std::string path = folder_ + "/one.qvs";
  const int first = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Opened separately, since a duplicate would share the first one's open file description and so
  // its locks.
  const int second = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  ASSERT_EQ(LockMacroByte(first), 0);
  // Zeroed because the F_OFD commands need l_pid to be 0.
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0x7FFFFFFF;
  probe.l_len = 1;
  // F_OFD_SETLK fails at once instead of waiting. An ordinary record lock belongs to the process
  // and would not conflict here.
  EXPECT_EQ(::fcntl(second, F_OFD_SETLK, &probe), -1) << "the second descriptor got the byte";
  ASSERT_EQ(UnlockMacroByte(first), 0);
  EXPECT_EQ(::fcntl(second, F_OFD_SETLK, &probe), 0);
  ::close(first);
  ::close(second);
}

}  // namespace
}  // namespace norvane::scripting
