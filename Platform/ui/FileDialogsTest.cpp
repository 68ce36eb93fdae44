/*
 * Drives the open, save and folder dialogs through their public calls and checks what comes back
 * in the record, the buffer and the error code. A dialog call blocks in its own event loop, so a
 * test queues its button press on a zero-delay timer first and then makes the call; the press runs
 * from inside that loop. The fixture supplies one existing file under the temporary folder for
 * tests to choose. The hook test shares two globals with its hook, which is a plain function and
 * can capture nothing.
 */
#include "Platform/ui/FileDialogs.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::string(tmp != nullptr ? tmp : "/tmp");
    path_ = folder_ + "/cards.txt";
    // The stream is a temporary, so it is closed and the file is on disk before a dialog looks for
    // it.
    std::ofstream(path_) << "x";
  }
  // Presses button of the dialog once its loop runs.
  static void pressWhenShown(int button) {
    // The timer fires once an event loop runs, so this must come before the blocking dialog call;
    // placed after it, nothing would press the button.
    QTimer::singleShot(0, [button] { FileDialogPress(button); });
  }
  std::string folder_, path_;
};

TEST_F(FileDialogs, TheChosenFileComesBackWithItsNameAndExtension) {
  std::u16string buffer(260, u'\0');
  const std::u16string initial = Utf8ToUtf16(path_);
  std::copy(initial.begin(), initial.end(), buffer.begin());
  char16_t title[64] = {};
  OpenFileNameW record;
  record.file = buffer.data();
  record.maxFile = 260;
  record.fileTitle = title;
  record.maxFileTitle = 64;
  // Labels and patterns alternate, each ended by a NUL; the literal's own NUL is the second one
  // that closes the list. The index below counts from 1, so 2 means Texts.
  record.filter = u"Pictures\0*.png\0Texts\0*.txt;*.text\0";
  record.filterIndex = 2;
  record.defExt = u"txt";
  record.flags = kOfnFileMustExist;
  pressWhenShown(kIdOk);
  ASSERT_TRUE(GetOpenFileName(&record));
  const std::u16string chosen(buffer.c_str());
  EXPECT_EQ(chosen, initial);
  // Both offsets count units from the start of the path: for /tmp/cards.txt they are 5 and 11.
  EXPECT_EQ(chosen.substr(record.fileOffset), u"cards.txt");
  EXPECT_EQ(chosen.substr(record.fileExtension), u"txt");
  EXPECT_EQ(std::u16string(title), u"cards.txt");
  EXPECT_EQ(record.filterIndex, 2u);
  EXPECT_EQ(record.flags & kOfnExtensionDifferent, 0u);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// Without a folder of its own a dialog starts in the working folder only
// when that holds a file of its filters; else in the user's documents.
TEST_F(FileDialogs, WithoutAFolderTheDialogStartsWhereTheUsersFilesAre) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(folder_) / "start-folder";
  // An old.zzr left in work by an earlier run would make the first dialog start there.
  fs::remove_all(root);
  fs::create_directories(root / "work");
  fs::create_directories(root / "documents");
  const fs::path before = fs::current_path();
  const char* oldDocuments = std::getenv("XDG_DOCUMENTS_DIR");
  // A copy is kept because setenv may invalidate the pointer that getenv gave.
  const std::string keptDocuments = oldDocuments != nullptr ? oldDocuments : "";
  setenv("XDG_DOCUMENTS_DIR", (root / "documents").c_str(), 1);
  fs::current_path(root / "work");
  auto chosenFolder = [] {
    char16_t file[260] = u"new.zzq";
    OpenFileNameW record;
    record.file = file;
    record.maxFile = 260;
    record.filter = u"Cards\0*.zzq;*.zzr\0";
    pressWhenShown(kIdOk);
    // A marker instead of an assertion lets the test go on and restore the folder and the
    // variable.
    if (!GetSaveFileName(&record)) return std::string("(cancelled)");
    return fs::path(Utf16ToUtf8(file)).parent_path().string();
  };
  const std::string withoutCards = chosenFolder();
  // The name matches the second pattern of the filter, so trying just the first one would not find
  // it.
  std::ofstream((root / "work" / "old.zzr").string()) << "x";
  const std::string withCards = chosenFolder();
  // Both process-wide settings go back before the checks, and work must not be the current folder
  // when root is removed.
  fs::current_path(before);
  if (oldDocuments != nullptr) {
    setenv("XDG_DOCUMENTS_DIR", keptDocuments.c_str(), 1);
  } else {
    unsetenv("XDG_DOCUMENTS_DIR");
  }
  EXPECT_EQ(withoutCards, (root / "documents").string());
  EXPECT_EQ(withCards, (root / "work").string());
  fs::remove_all(root);
}

// The hook of the test below: refuses the first OK, takes the second.
std::u16string g_pathAtFileOk;
int g_fileOks = 0;
// A nonzero answer to the file-OK notice keeps the dialog open. The message is checked first
// because lParam points to an OfNotify just for kMsgNotify.
uintptr_t refusingOnceHook(WindowHandle, uint32_t message, WParam, LParam lParam) {
  if (message != kMsgNotify) return 0;
  const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
  if (notify->header.code != kCdnFileOk) return 0;
  g_pathAtFileOk = GetFileDialogPath(notify->header.from);
  return ++g_fileOks == 1 ? 1 : 0;
}

TEST_F(FileDialogs, TheHookSeesTheChosenPathAndMayKeepTheDialogOpen) {
  std::u16string buffer(260, u'\0');
  const std::u16string initial = Utf8ToUtf16(path_);
  std::copy(initial.begin(), initial.end(), buffer.begin());
  OpenFileNameW record;
  record.file = buffer.data();
  record.maxFile = 260;
  record.flags = kOfnFileMustExist | kOfnExplorer | kOfnEnableHook;
  record.hook = refusingOnceHook;
  g_fileOks = 0;
  bool stillOpen = false;
  QTimer::singleShot(0, [&stillOpen] {
    FileDialogPress(kIdOk);
    // The hook has answered by the time the press returns, so a dialog still running here shows
    // that the refusal held.
    stillOpen = RunningFileDialog() != 0;
    FileDialogPress(kIdOk);
  });
  ASSERT_TRUE(GetOpenFileName(&record));
  EXPECT_TRUE(stillOpen) << "the refused OK ended the dialog";
  EXPECT_EQ(g_fileOks, 2);
  EXPECT_EQ(g_pathAtFileOk, initial);
  EXPECT_EQ(GetFileDialogPath(0), u"");
}

TEST_F(FileDialogs, CancelTooSmallABufferOrAWrongRecordFail) {
  char16_t small[4] = {};
  OpenFileNameW record;
  record.file = small;
  record.maxFile = 4;
  pressWhenShown(kIdCancel);
  EXPECT_FALSE(GetSaveFileName(&record));
  // Zero tells a cancel from a failure, since both return false.
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  // The name given in full, in a buffer one short of its NUL.
  const std::u16string initial = Utf8ToUtf16(path_);
  std::u16string name(initial.size() + 1, u'\0');
  std::copy(initial.begin(), initial.end(), name.begin());
  record.file = name.data();
  // For /tmp/cards.txt this is 14 units where 15 are needed, and the first unit of the buffer then
  // holds 15.
  record.maxFile = static_cast<uint32_t>(initial.size());
  record.flags = 0;
  pressWhenShown(kIdOk);
  EXPECT_FALSE(GetSaveFileName(&record));
  EXPECT_EQ(CommDlgExtendedError(), kFnErrBufferTooSmall);
  EXPECT_EQ(record.file[0], static_cast<char16_t>(initial.size() + 1));  // what it needs

  // The wrong size is refused before a dialog starts, so no press is queued here.
  record.structSize = 60;
  EXPECT_FALSE(GetOpenFileName(&record));
  EXPECT_EQ(CommDlgExtendedError(), kCdErrStructSize);
  EXPECT_EQ(RunningFileDialog(), 0u);
  EXPECT_FALSE(FileDialogPress(kIdOk));
}

TEST_F(FileDialogs, EightBitRecordsTakeAndGiveWindows1252) {
  const std::string path = folder_ + "/caf\xc3\xa9.txt";  // café in UTF-8 on disk
  std::ofstream(path) << "x";
  char buffer[260] = {};
  const std::string initial = folder_ + "/caf\xe9.txt";  // the same in Windows-1252
  std::copy(initial.begin(), initial.end(), buffer);
  OpenFileNameA record;
  record.file = buffer;
  record.maxFile = sizeof buffer;
  // With this flag a name misread from Windows-1252 would match no file and be refused.
  record.flags = kOfnFileMustExist;
  pressWhenShown(kIdOk);
  ASSERT_TRUE(GetOpenFileNameA(&record));
  EXPECT_EQ(std::string(buffer), initial);
}

TEST_F(FileDialogs, TheFolderBrowserGivesTheChosenFolderAndCancelKeepsTheOldOne) {
  const std::string inner = folder_ + "/browse-here";
  std::filesystem::create_directories(inner);
  std::ofstream(inner + "/cards.txt") << "x";
  std::u16string folder = Utf8ToUtf16(inner);
  pressWhenShown(kIdOk);
  ASSERT_TRUE(BrowseForFolder(0, u"Macro folder", &folder));
  EXPECT_EQ(folder, Utf8ToUtf16(inner));
  EXPECT_EQ(RunningFileDialog(), 0u);

  folder = u"/kept/as/it/was";
  pressWhenShown(kIdCancel);
  EXPECT_FALSE(BrowseForFolder(0, u"", &folder));
  EXPECT_EQ(folder, u"/kept/as/it/was");
}

}  // namespace
}  // namespace norvane
