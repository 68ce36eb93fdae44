/*
 * Checks the clipboard wrapper in two settings. The first group of tests runs in one process and
 * calls the functions directly. The last test starts an X server of its own and client processes
 * on it, because passing data between programs takes a path that a single process does not
 * exercise. ChildProcess steers them through pipes: a line read from a child tells that it is
 * ready, and closing its input tells a peer to end.
 */
#include "Client/Program/Source/services/windows/ClipboardAccess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiTestSupport.h"

extern char** environ;

namespace norvane {
namespace {

class ClipboardAccess : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  // A test that stops at a failed ASSERT may leave the clipboard open, which would make the next
  // test's open fail.
  void TearDown() override {
    while (ClipboardOpenCount() > 0) CloseClipboardChecked();
  }
};

TEST_F(ClipboardAccess, FormatNamesForTraces) {
  // 0x1000F has a bit above the low 16 and must read as 15, CF_HDROP. 19 is one past the table of
  // standard names and comes out as hexadecimal 13.
  const struct {
    std::uint32_t format;
    const char* name;
  } cases[] = {{1, "CF_TEXT"},
               {13, "CF_UNICODETEXT"},
               {0x1000F, "CF_HDROP"},
               {142, "CF_DSPENHMETAFILE"},
               {0xC123, "CF_#C123"},
               {600, "CF_PRIVATEFIRST+88"},
               {800, "CF_GDIOBJFIRST+32"},
               {19, "CF_#13"}};
  for (const auto& c : cases) EXPECT_STREQ(ClipboardFormatName(c.format), c.name) << c.format;
  EXPECT_STREQ(ClipboardFormatName(GetAppearanceClipboardFormat()), "Norvane Appearance");
}

TEST_F(ClipboardAccess, OpensAreCountedAndASecondOpenIsTraced) {
  const std::string log = testing_env::makeTempFolder() + "/trace.log";
  ASSERT_NE(StartTraceLog(log.c_str(), 0), nullptr);
  SetTraceLogMasks(1u | (1u << 28), 0);  // category 0 and clipboard tracing
  ASSERT_EQ(OpenClipboardChecked(0, "first"), 1);
  EXPECT_EQ(OpenClipboardChecked(0, "second"), 0);
  EXPECT_EQ(ClipboardOpenCount(), 1u);
  EXPECT_EQ(CloseClipboardChecked(), 1);
  CloseClipboardChecked();  // once more than opened
  EXPECT_EQ(ClipboardOpenCount(), 0u);
  SetTraceLogMasks(0, 0);
  StopTraceLog();
  std::stringstream text;
  text << std::ifstream(log).rdbuf();
  EXPECT_NE(text.str().find("OpenClipboard: second"), std::string::npos);
  EXPECT_NE(text.str().find("OpenClipboard ERROR: Norvane already has the clipboard open."),
            std::string::npos);
}

TEST_F(ClipboardAccess, AppearanceRoundTripAndShortBlocksAreRefused) {
  std::uint8_t record[kAppearanceRecordBytes];
  for (std::size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
  EmptyClipboard();
  ASSERT_EQ(PutAppearanceOnClipboard(record), 1);
  CloseClipboardChecked();
  EXPECT_EQ(IsAppearanceOnClipboard(), 1);

  std::uint8_t read[kAppearanceRecordBytes] = {};
  ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
  ASSERT_EQ(GetAppearanceFromClipboard(read), 1);
  EXPECT_EQ(std::memcmp(read, record, sizeof record), 0);
  EmptyClipboard();
  // One byte short of a record. The clipboard takes the block over, so the test does not free it.
  SetClipboardData(GetAppearanceClipboardFormat(), GlobalAlloc(GMEM_MOVEABLE, 235));
  CloseClipboardChecked();

  std::uint8_t untouched[kAppearanceRecordBytes];
  std::memset(untouched, 0xAB, sizeof untouched);
  ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
  EXPECT_EQ(GetAppearanceFromClipboard(untouched), 0);
  CloseClipboardChecked();
  EXPECT_EQ(untouched[0], 0xAB);
}

TEST_F(ClipboardAccess, TextAndDroppedNamesTravelThroughTheClipboard) {
  ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
  EmptyClipboard();
  // Five bytes: four characters and the terminator. Only CF_TEXT is put, so the wide text read
  // below has to be converted from it, with 0xE9 becoming U+00E9.
  SetClipboardData(CF_TEXT, GlobalFromBytes("caf\xE9", 5));
  CloseClipboardChecked();
  ASSERT_EQ(OpenClipboardChecked(0, nullptr), 1);
  HGLOBAL wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"caf\u00E9");
  GlobalUnlock(wide);
  // The copy is taken while the clipboard is open and read after it is closed, which shows that it
  // does not depend on the clipboard's block.
  HGLOBAL copy = DuplicateGlobalMemory(GetClipboardData(CF_TEXT));
  CloseClipboardChecked();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(GlobalSize(copy), 5u);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(copy)), "caf\xE9");
  GlobalFree(copy);
  EXPECT_EQ(DuplicateGlobalMemory(nullptr), nullptr);

  IDataObject* data = nullptr;
  ASSERT_EQ(OleGetClipboardChecked(&data, "paste"), S_OK);
  STGMEDIUM medium{};
  ASSERT_EQ(GetDataHGlobal(data, &medium, CF_UNICODETEXT, -1), S_OK);
  EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
  ReleaseStgMedium(&medium);
  EXPECT_EQ(GetDataHGlobal(data, &medium, CF_HDROP, -1), DV_E_FORMATETC);
  data->Release();
}

// Tests across processes: a display of their own, and client processes on it.
class ChildProcess {
 public:
  // Starts the program with the arguments; its stdin and stdout are pipes.
  bool start(const std::vector<std::string>& arguments,
             const std::vector<std::string>& extraEnvironment) {
    int in[2];
    int out[2];
    // Close-on-exec keeps a child from inheriting the pipe ends of other children; a stray copy of
    // a write end would keep its reader from seeing the end of input. The copies that adddup2
    // makes on stdin and stdout do stay open in the child.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e) {
      // The inherited values are left out so that a child sees just the ones in extraEnvironment,
      // or none.
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) {
        environment.emplace_back(*e);
      }
    }
    // The pointers are taken after the last string is added, because growing the vector moves
    // short strings and would leave earlier pointers dangling.
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    return spawned == 0;
  }
  // One line of its output (blocks until it is written or the child ends).
  std::string readLine() {
    // Reads a byte at a time so that nothing after the newline is taken from the pipe. If the
    // child ends first, what came so far is returned, possibly nothing.
    std::string line;
    char c;
    while (::read(output_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // Closes its input (the peers then end), optionally signals, and waits.
  int finish(int signal = 0) {
    // With no child to wait for the result is -1 and nothing happens; the destructor relies on
    // this when a test has already finished the child. Otherwise the raw wait status is returned,
    // which is 0 for a plain exit with code 0.
    if (pid_ <= 0) return -1;
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (signal != 0) ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    if (output_ >= 0) ::close(output_);
    output_ = -1;
    return status;
  }
  ~ChildProcess() { finish(SIGKILL); }
  int output() const { return output_; }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  int output_ = -1;
};

std::string FindXvfb() {
  for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return std::string();
}

TEST(ClipboardAcrossProcesses, AnAppearancePutByOneClientIsReadByAnother) {
  const std::string xvfb = FindXvfb();
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  // Xvfb writes its display number to the pipe once it accepts clients.
  ChildProcess server;
  ASSERT_TRUE(server.start(
      {xvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"}, {}));
  const std::string display = server.readLine();
  ASSERT_FALSE(display.empty());
  const std::vector<std::string> environment = {"DISPLAY=:" + display, "QT_QPA_PLATFORM=xcb"};
  const std::string peer =
      testing_env::builtProgram("Client/Program/Source/services/windows/clipboard_peer");

  std::string expected;
  // The same bytes as the peer makes for "put 5", cut to 8 bits: byte 36 is 252 + 5 = 257 and
  // prints as 01.
  for (int i = 0; i < static_cast<int>(kAppearanceRecordBytes); ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", (i * 7 + 5) & 0xFF);
    expected += hex;
  }
  {
    ChildProcess putter;
    ASSERT_TRUE(putter.start({peer, "put", "5"}, environment));
    // Waiting for "ready" keeps the reader from asking too early. The putter then has to stay
    // alive until the reader is done, because an X client serves its clipboard data itself.
    ASSERT_EQ(putter.readLine(), "ready");
    ChildProcess reader;
    ASSERT_TRUE(reader.start({peer, "get"}, environment));
    EXPECT_EQ(reader.readLine(), expected);
    EXPECT_EQ(reader.finish(), 0);
    EXPECT_EQ(putter.finish(), 0);
  }
  {
    ChildProcess putter;
    ASSERT_TRUE(putter.start({peer, "put-short"}, environment));
    ASSERT_EQ(putter.readLine(), "ready");
    ChildProcess reader;
    ASSERT_TRUE(reader.start({peer, "get"}, environment));
    EXPECT_EQ(reader.readLine(), "none");
    EXPECT_EQ(reader.finish(), 0);
    EXPECT_EQ(putter.finish(), 0);
  }
  // The server does not watch its input as the peers do, so it is ended by a signal.
  server.finish(SIGTERM);
}

}  // namespace
}  // namespace norvane
