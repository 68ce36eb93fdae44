/*
 * Tests the search for the help file and its copying, the commands sent to a viewer, the table of
 * help points, the modal state and the F1 hook. File tests work in temporary folders with set
 * modification times, so the choice between copying and reusing does not depend on the clock. A
 * RecordingViewer notes requests instead of opening windows. Help file, context stack and hook are
 * globals shared by the tests, so those that push contexts or install the hook undo it before they
 * end.
 */
#include "Client/Program/Source/ui/Help.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/HelpTestSupport.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using help_test::RecordingViewer;

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are written before a
  // following SetModified sets the time.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void SetModified(const std::string& path, time_t when) {
  struct utimbuf times = {when, when};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

time_t Modified(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// Makes files in a local temporary folder count as remote, so the search takes its copying path
// without a network mount.
bool AllRemote(const std::string&) { return true; }

TEST(HelpFile, LanguageThenPrimaryLanguageThenTheCommonName) {
  const std::string folder = testing_env::makeTempFolder("help") + "/";
  // The null isRemote leaves copying out. For 0x0C07 the names tried are qvxh0C07.chm,
  // qvxh0007.chm and norvane.chm.
  const HelpFileSearch search{folder, folder, 0x0C07, nullptr};
  EXPECT_EQ(FindHelpFile(search), folder + "norvane.chm");  // none exists: the last try

  // The files appear in reverse order of preference, so each new one has to win over what was
  // found before.
  WriteFile(folder + "qvxh0007.chm", "help");
  EXPECT_EQ(FindHelpFile(search), folder + "qvxh0007.chm");
  WriteFile(folder + "qvxh0C07.chm", "help");
  EXPECT_EQ(FindHelpFile(search), folder + "qvxh0C07.chm");
}

TEST(HelpFile, RemoteFileIsCopiedOnceAndTheCopyReusedWhileNotOlder) {
  const std::string remote = testing_env::makeTempFolder("remote") + "/";
  const std::string temp = testing_env::makeTempFolder("temp") + "/";
  std::string content(5000, 'x');  // more than one piece of the fallback copy
  content += "end";
  WriteFile(remote + "norvane.chm", content);
  SetModified(remote + "norvane.chm", 1000000);

  std::string used;
  EXPECT_EQ(CopyRemoteHelpFile(remote + "norvane.chm", temp, &used), HelpCopy::kCopied);
  EXPECT_EQ(used, temp + "norvane.chm");
  EXPECT_EQ(ReadFile(used), content);
  // The copy carries the remote file's time, which the reuse below relies on.
  EXPECT_EQ(Modified(used), 1000000);

  // The next start finds the copy as new as the remote file and uses it.
  WriteFile(temp + "norvane.chm", "kept");
  // Same time but other bytes: if the file were copied again, "kept" would be overwritten.
  SetModified(temp + "norvane.chm", 1000000);
  EXPECT_EQ(CopyRemoteHelpFile(remote + "norvane.chm", temp, &used), HelpCopy::kReusedCopy);
  EXPECT_EQ(ReadFile(used), "kept");

  // A newer remote file is copied again.
  SetModified(remote + "norvane.chm", 2000000);
  EXPECT_EQ(CopyRemoteHelpFile(remote + "norvane.chm", temp, &used), HelpCopy::kCopied);
  // The 4 bytes of "kept" have grown to the full 5003, so the local file was resized as well as
  // rewritten.
  EXPECT_EQ(ReadFile(used), content);

  // The search makes remote candidates local before it tests them.
  const HelpFileSearch search{remote, temp, 0x0409, AllRemote};
  // qvxh0409.chm and qvxh0009.chm cannot be opened and keep their remote paths, which do not
  // exist; the third name yields the local copy.
  EXPECT_EQ(FindHelpFile(search), temp + "norvane.chm");
}

TEST(HelpFile, UnreadableRemoteFileKeepsItsPathAndLocalFilesAreNotRemote) {
  const std::string temp = testing_env::makeTempFolder("temp") + "/";
  std::string used;
  EXPECT_EQ(CopyRemoteHelpFile("/nonexistent/norvane.chm", temp, &used), HelpCopy::kKeptRemote);
  EXPECT_EQ(used, "/nonexistent/norvane.chm");
  struct stat info;
  // The remote file is opened before the local one is made, so a failure there leaves nothing
  // behind.
  EXPECT_NE(::stat((temp + "norvane.chm").c_str(), &info), 0);
  // A leading '/' is every path here; only the file system makes it remote.
  EXPECT_FALSE(IsRemoteFile(temp));
}

TEST(HelpCommands, EachCommandReachesTheViewerWithTheFile) {
  RecordingViewer viewer;
  UseHelpFile("/opt/norvane/norvane.chm");
  ShowHelpContents();
  ShowHelpIndex();
  ShowHelpSearch();
  ShowHelpTopic(1234);
  ShowHelpPoint(7);
  ShowWhatsNewTopic();
  // Reaches the viewer because the commands above marked help as used.
  CloseHelp();
  const std::vector<std::string> expected = {"contents", "index",   "search", "context",
                                             "topic",    "context", "close"};
  ASSERT_EQ(viewer.requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(viewer.requests[i].what, expected[i]) << i;
  }
  EXPECT_EQ(viewer.requests[0].file, "/opt/norvane/norvane.chm");
  EXPECT_EQ(viewer.requests[3].topic, "1234");
  EXPECT_EQ(viewer.requests[4].topic, "html\\Points\\007.htm");
  EXPECT_EQ(viewer.requests[5].topic, "28000");
  // UseHelpFile cleared the earlier answer, so this tests the path set above, where no file is
  // expected.
  EXPECT_EQ(HelpFileExists(), 0);
  EXPECT_EQ(HelpUnavailableReason(), kStringHelpFileMissing);
  EXPECT_EQ(HelpFileNameW(), u"/opt/norvane/norvane.chm");
}

// The numbers sit at the edges of ranges: 536 and 766 end one, 537 and 767 lie just past it, 402
// follows a single page.
TEST(HelpPoints, OnlyTheTablesPagesAreAccepted) {
  const struct {
    std::uint32_t number;
    bool accepted;
  } cases[] = {{401, true}, {402, false}, {500, true},  {505, false}, {536, true}, {537, false},
               {737, true}, {766, true},  {767, false}, {800, true},  {0, false}};
  for (const auto& c : cases) EXPECT_EQ(IsHelpPoint(c.number), c.accepted) << c.number;
}

TEST(ModalUi, HistoryWindowAloneIsNotModalADialogOnTopIs) {
  // The stack is shared by the tests of the process, so a context left behind elsewhere would
  // spoil the depths counted here.
  ASSERT_EQ(HelpContextDepth(), 0);
  EXPECT_EQ(IsModalUiActive(), 0);
  PushHelpContext(10050);
  EXPECT_EQ(IsModalUiActive(), 0);
  PushHelpContext(3000);
  // At depth 2 the context no longer matters.
  EXPECT_EQ(IsModalUiActive(), 1);
  EnterNestedActivation();
  EXPECT_EQ(IsModalUiActive(), 0);
  LeaveNestedActivation();
  PopHelpContext();
  PopHelpContext();
  PushHelpContext(3000);
  // The same depth as the history window had alone, but with an ordinary context, so it counts as
  // modal.
  EXPECT_EQ(IsModalUiActive(), 1);
  PopHelpContext();
}

LResult PlainProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(HelpHook, F1InAMenuOrDialogIsPostedAndKeptFromIt) {
  ui_test::EnsureUiThread();
  RegisterWindowClass(WindowClass{"HelpTestFrame", PlainProc, 1});
  const WindowHandle frame =
      CreateWindowEx(0, "HelpTestFrame", "", kWsPopup, 0, 0, 10, 10, 0, 0, nullptr);
  ASSERT_NE(frame, 0u);
  const std::uint32_t message = InstallHelpHook(frame);
  EXPECT_EQ(message, RegisterWindowMessage("NorvaneHelp"));
  SetHelpContext(4242);

  Msg f1{frame, kMsgKeyDown, kVkF1, 0, 0};
  EXPECT_TRUE(CallMsgFilter(&f1, kMsgfMenu));
  Msg other{frame, kMsgKeyDown, kVkReturn, 0, 0};
  EXPECT_FALSE(CallMsgFilter(&other, kMsgfMenu));
  // The same key under the message box code passes through and posts nothing.
  EXPECT_FALSE(CallMsgFilter(&f1, kMsgfMessageBox));
  ShowContextHelp();  // a Help button: a request from a dialog

  Msg posted;
  ASSERT_TRUE(PeekMessage(&posted, frame, message, message, kPeekRemove));
  // Requests arrive in the order they were posted: the menu's F1 with 2, then the Help button with
  // 0.
  EXPECT_EQ(posted.wParam, 2u);
  EXPECT_EQ(posted.lParam, 4242);
  ASSERT_TRUE(PeekMessage(&posted, frame, message, message, kPeekRemove));
  EXPECT_EQ(posted.wParam, 0u);
  // A third message would mean that Enter or the message box's F1 had been posted too.
  EXPECT_FALSE(PeekMessage(&posted, frame, message, message, kPeekRemove));

  RemoveHelpHook();
  EXPECT_FALSE(CallMsgFilter(&f1, kMsgfMenu));
  RecordingViewer viewer;
  // Sets a path so that ShowContextHelp does not search for the real help file.
  UseHelpFile("/opt/norvane/norvane.chm");
  ShowContextHelp();  // without the frame's hook the viewer shows the topic
  ASSERT_EQ(viewer.requests.size(), 1u);
  EXPECT_EQ(viewer.requests[0].topic, "4242");
  // Puts the shared context back to its initial 0 for the tests that follow.
  SetHelpContext(0);
  DestroyWindow(frame);
}

}  // namespace
}  // namespace norvane
