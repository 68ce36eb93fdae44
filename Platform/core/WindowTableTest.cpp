/*
 * Checks the window table through its public calls and through table files written straight into
 * the runtime folder. The tests that use the file share that one path, so each writes the content
 * it counts on and removes the live entries it leaves. Forked peers supply real pids and start
 * times of running and ended processes. The last test goes through windows and the message loop
 * instead, and compares the file's bytes before and after.
 */
#include "Platform/core/WindowTable.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <fstream>
#include <iterator>
#include <set>

#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/PostChannel.h"
#include "Platform/core/ProcessIdentity.h"
#include "Platform/core/RuntimeFolder.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

std::string tablePath() {
  std::string folder;
  EXPECT_EQ(RuntimeFolder(&folder), kPlatformOk);
  return folder + "/windows.table";
}

void writeTable(const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the next table call reads it.
  std::ofstream(tablePath(), std::ios::binary | std::ios::trunc) << bytes;
}

// Carries this process's real pid and start time, so the entry counts as live and survives the
// clean-up in add and remove.
WindowInfo ownEntry(WindowHandle handle, const std::string& className) {
  return WindowInfo{handle, ::getpid(), ProcessStartTime(::getpid()), className, "t"};
}

TEST(WindowTable, StoredFormReadsBackAndDamageIsRefused) {
  std::vector<WindowInfo> windows{ownEntry(0x101, "One"), ownEntry(0x102, "Two")};
  // Exactly the longest title allowed, to show that the limit itself is still accepted.
  windows[1].title = std::string(WindowTable::kMaxTitle, 'x');
  std::string good = WindowTable::serialize(0x103, windows);
  uint32_t next = 0;
  std::vector<WindowInfo> back;
  ASSERT_TRUE(WindowTable::parse(good, &next, &back));
  EXPECT_EQ(next, 0x103u);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].className, "Two");
  EXPECT_EQ(back[1].title, windows[1].title);

  // One byte over kMaxClassName. serialize does not check lengths, so the refusal has to come from
  // parse.
  std::string longClass = WindowTable::serialize(1, {ownEntry(0x101, std::string(257, 'c'))});
  // In order: cut within the header, last byte missing, one byte too many, wrong magic, version 2,
  // a count of 0x7FFFFFFF (far above kMaxEntries), and the class name that is too long.
  for (const std::string& bad :
       {good.substr(0, 10), good.substr(0, good.size() - 1), good + "x",
        std::string("XVWT") + good.substr(4), good.substr(0, 4) + '\2' + good.substr(5),
        good.substr(0, 12) + std::string("\xff\xff\xff\x7f", 4) + good.substr(16), longClass}) {
    EXPECT_FALSE(WindowTable::parse(bad, &next, &back)) << bad.size() << " bytes";
  }
}

TEST(WindowTable, EntriesOfEndedProcessesAreNeitherListedNorKept) {
  testing_peer::ForkedPeer ended([](int, int) { return 0; });
  pid_t endedPid = ended.pid();
  // Read before the wait, while the pid still belongs to the child.
  uint64_t endedStart = ProcessStartTime(endedPid);
  ended.wait();
  WindowInfo dead{0x200, endedPid, endedStart, "Gone", ""};
  WindowInfo reused = ownEntry(0x201, "Reused");
  reused.startTime += 1;  // our pid, but an earlier process's window
  // The next handle 0x300 is free, which makes the handle that add gives below predictable.
  writeTable(WindowTable::serialize(0x300, {dead, reused, ownEntry(0x202, "Mine")}));

  std::vector<WindowInfo> listed = WindowTable::list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].handle, 0x202u);

  std::string folder;
  ASSERT_EQ(RuntimeFolder(&folder), kPlatformOk);
  std::string leftSocket = PostChannel::socketPathIn(folder, endedPid);
  // An ordinary file will do for the socket here, since changeTable unlinks by path.
  std::ofstream(leftSocket).put('x');

  WindowHandle added = 0;
  ASSERT_EQ(WindowTable::add("Added", "", &added), kPlatformOk);
  EXPECT_EQ(added, 0x300u);
  EXPECT_NE(::access(leftSocket.c_str(), F_OK), 0) << "the ended process's socket is removed";
  std::ifstream file(tablePath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  uint32_t next = 0;
  std::vector<WindowInfo> stored;
  ASSERT_TRUE(WindowTable::parse(bytes, &next, &stored));
  // What stays is 0x202 and the new window; 0x200 and 0x201 went when add rewrote the table.
  ASSERT_EQ(stored.size(), 2u) << "the dead entries were dropped";
  EXPECT_EQ(WindowTable::remove(0x202), kPlatformOk);
  EXPECT_EQ(WindowTable::remove(added), kPlatformOk);
  EXPECT_TRUE(WindowTable::list().empty());
}

// Each process is looked at once for all its windows: every entry still
// answers for itself (a live process's entry with another start time goes),
// and a child made by fork after this process looked at itself stores its
// own start time, not its parent's.
TEST(WindowTable, ManyWindowsOfFewProcessesKeepExactlyTheLiveOnes) {
  // The child works in two steps: on the first command it adds a window and reports the handle, or
  // 0 if the stored entry is not its own; then it waits for the second command.
  testing_peer::ForkedPeer live([](int reportFd, int commandFd) {
    uint32_t go = 0;
    if (!testing_peer::ReadValue(commandFd, &go)) return 1;  // once the table is written
    WindowHandle own = 0;
    if (WindowTable::add("Child", "", &own) != kPlatformOk) return 1;
    WindowInfo info;
    const bool stored = WindowTable::find(own, &info) &&
                        info.startTime == ProcessStartTime(::getpid()) && info.pid == ::getpid();
    testing_peer::WriteValue(reportFd, stored ? own : 0);
    // The child must keep running here, or its entries would be missing from the list the parent
    // checks.
    uint32_t done = 0;
    testing_peer::ReadValue(commandFd, &done);
    return 0;
  });
  testing_peer::ForkedPeer ended([](int, int) { return 0; });
  const pid_t endedPid = ended.pid();
  const uint64_t endedStart = ProcessStartTime(endedPid);
  ended.wait();
  const pid_t livePid = live.pid();
  const uint64_t liveStart = ProcessStartTime(livePid);
  std::vector<WindowInfo> windows;
  // Sixteen windows, 0x400 to 0x40F, matching the sixteen names expected below.
  for (WindowHandle h = 0x400; h < 0x410; ++h) windows.push_back(ownEntry(h, "Mine"));
  windows.push_back(WindowInfo{0x420, livePid, liveStart, "Peer", ""});
  windows.push_back(WindowInfo{0x421, livePid, liveStart + 1, "EarlierPeer", ""});
  windows.push_back(WindowInfo{0x422, livePid, liveStart, "Peer", ""});
  windows.push_back(WindowInfo{0x430, endedPid, endedStart, "Gone", ""});
  windows.push_back(WindowInfo{0x431, endedPid, endedStart, "Gone", ""});
  // The parent has looked at itself before the child adds its window.
  WindowHandle before = 0;
  ASSERT_EQ(WindowTable::add("Before", "", &before), kPlatformOk);
  // Replaces the whole file, so "Before" is gone from it and is not among the expected names.
  writeTable(WindowTable::serialize(0x500, windows));

  uint32_t childWindow = 0;
  ASSERT_TRUE(live.command(1));
  ASSERT_TRUE(live.read(&childWindow));
  EXPECT_NE(childWindow, 0u) << "the child's entry holds its own pid and start time";
  std::vector<std::string> kept;
  for (const WindowInfo& w : WindowTable::list()) kept.push_back(w.className);
  std::vector<std::string> expected(16, "Mine");
  // 0x421 has the wrong start time and 0x430 and 0x431 belong to an ended process, so they are
  // left out. "Child" comes last because add appends.
  expected.insert(expected.end(), {"Peer", "Peer", "Child"});
  EXPECT_EQ(kept, expected);
  // Lets the child return. It removes nothing itself; its windows leave the list because its
  // process has ended.
  ASSERT_TRUE(live.command(2));
  live.wait();
  for (WindowHandle h = 0x400; h < 0x410; ++h) EXPECT_EQ(WindowTable::remove(h), kPlatformOk);
  EXPECT_TRUE(WindowTable::list().empty());
}

TEST(WindowTable, NewHandlesSkipZeroTheThreadFilterAndHandlesInUse) {
  // The search goes from 0xFFFFFFFF to 0, passes 1 as in use and stops at 2.
  writeTable(WindowTable::serialize(0xFFFFFFFF, {ownEntry(1, "InUse")}));
  WindowHandle added = 0;
  ASSERT_EQ(WindowTable::add("Wrapped", "", &added), kPlatformOk);
  EXPECT_EQ(added, 2u);
  // Seven bytes are fewer than the header, so parse fails and add begins an empty table; the
  // earlier two entries are lost with it.
  writeTable("garbage");
  ASSERT_EQ(WindowTable::add("AfterDamage", "", &added), kPlatformOk) << "a damaged table restarts";
  EXPECT_EQ(WindowTable::list().size(), 1u);
  // Bad arguments are refused before a handle is chosen, so added still names "AfterDamage" for
  // the removal at the end.
  EXPECT_EQ(WindowTable::add("", "", &added), kPlatformBadArgument);
  EXPECT_EQ(WindowTable::add("Long", std::string(WindowTable::kMaxTitle + 1, 't'), &added),
            kPlatformBadArgument);
  EXPECT_EQ(WindowTable::remove(added), kPlatformOk);
}

std::string tableBytes() {
  std::ifstream in(tablePath(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowTable, TheTableGivesNoHandleOfTheProcessOnlyRange) {
  // The next handle is 0xBFFFFFFF, the last one the table may give. The add after it starts from
  // 0xC0000000 and wraps to 1.
  writeTable(WindowTable::serialize(WindowTable::kFirstProcessOnly - 1, {}));
  WindowHandle last = 0;
  ASSERT_EQ(WindowTable::add("Last", "", &last), kPlatformOk);
  EXPECT_EQ(last, WindowTable::kFirstProcessOnly - 1);
  WindowHandle wrapped = 0;
  ASSERT_EQ(WindowTable::add("Wrapped", "", &wrapped), kPlatformOk);
  EXPECT_EQ(wrapped, 1u);
  // An empty table again, so handle 1 is free once more although it was given just above.
  writeTable(WindowTable::serialize(WindowTable::kFirstProcessOnly + 5, {}));
  ASSERT_EQ(WindowTable::add("Inside", "", &wrapped), kPlatformOk);
  EXPECT_EQ(wrapped, 1u);
}

LResult plainProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(WindowTable, AWindowOfItsProcessAloneLeavesTheTableAsItIsAndStillGetsItsMessages) {
  MessageLoop::attachCurrentThread();
  RegisterClassOnce(WindowClass{"ProcessOnly", plainProc, 1});
  RegisterClassOnce(WindowClass{"Shared", plainProc, 1});
  writeTable(WindowTable::serialize(0x300, {}));
  const WindowHandle shared = CreateWindow("Shared", "", nullptr);
  ASSERT_NE(shared, 0u);
  // Taken once the shared window is recorded, so any later difference would come from the windows
  // known to this process alone.
  const std::string before = tableBytes();
  CreateInfo info;
  info.className = "ProcessOnly";
  info.processOnly = true;
  std::set<WindowHandle> made;
  for (int i = 0; i < 3; ++i) {
    const WindowHandle window = CreateWindow(info);
    ASSERT_GE(window, WindowTable::kFirstProcessOnly);
    ASSERT_NE(window, kThreadMessagesOnly);
    EXPECT_TRUE(made.insert(window).second) << "handles of live windows differ";
  }
  EXPECT_EQ(tableBytes(), before);
  EXPECT_EQ(FindWindow("ProcessOnly", nullptr), 0u);
  EXPECT_EQ(FindWindow("Shared", nullptr), shared);

  const WindowHandle window = *made.begin();
  ASSERT_EQ(PostMessage(window, kMsgUser + 7, 3, 4), kPlatformOk);
  ASSERT_NE(SetTimer(window, 9, 1), 0u);
  bool posted = false;
  bool ticked = false;
  Msg msg;
  // The post and the timer may come in either order; other messages for the window are taken and
  // ignored. A result of 0 or less ends the loop, and the checks below then fail.
  while (!(posted && ticked) && GetMessage(&msg, window, 0, 0) > 0) {
    posted = posted || (msg.message == kMsgUser + 7 && msg.wParam == 3 && msg.lParam == 4);
    ticked = ticked || (msg.message == kMsgTimer && msg.wParam == 9);
  }
  EXPECT_TRUE(posted);
  EXPECT_TRUE(ticked);
  KillTimer(window, 9);

  for (WindowHandle w : made) EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(tableBytes(), before) << "nor does its end";
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(DestroyWindow(shared));
  EXPECT_EQ(WindowTable::list().size(), 0u);
}

}  // namespace
}  // namespace norvane
