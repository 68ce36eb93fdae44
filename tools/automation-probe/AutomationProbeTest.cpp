/*
 * Runs a client in a forked process and probes its frame's entry from the test process.
 * runningClient registers the frame, reports that it is ready and serves calls from its message
 * loop; the test meanwhile lists the entry, calls members on it and then tells the client to end.
 * The entry is counted before, during and after, so the test also shows that it appears once and
 * goes away.
 */
#include "tools/automation-probe/AutomationProbe.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Platform/com/Com.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"

namespace {

using norvane::automation::ApplicationFrame;
using norvane::automation::SApplication;
using norvane::testing_peer::ForkedPeer;

constexpr norvane::WindowHandle kFrame = 0x1A2B;
// Its last part is kFrame in hexadecimal; the two constants have to change together.
constexpr char kFrameEntry[] = "!{F06B7AE1-66DD-1069-8FB7-AA0004004D05}!1A2B";

ITypeLib* loadLibrary() {
  ITypeLib* library = nullptr;
  EXPECT_EQ(LoadTypeLib(norvane::Utf8ToUtf16(NORVANE_QORV32_PATH).c_str(), &library), S_OK);
  return library;
}

// A client in another process: its frame's entry, served from its loop
// until it is told to end, when the frame goes.
class ProbedFrame final : public ApplicationFrame {
 public:
  norvane::WindowHandle frameWindow() override { return kFrame; }
  bool frameVisible() override { return true; }
  void hideFrame() override {}
  void postQuit() override {}
  std::string workspaceName() override { return {}; }
  IRunningObjectTable* runningObjects() override {
    IRunningObjectTable* table = nullptr;
    EXPECT_EQ(GetRunningObjectTable(0, &table), S_OK);
    return table;
  }
};

int runningClient(int report, int command) {
  CoInitialize(nullptr);
  static ProbedFrame frame;
  SApplication& application = SApplication::instance();
  application.setFrame(&frame);
  ITypeLib* library = loadLibrary();
  ITypeInfo* info = nullptr;
  // 1 and 2 tell the two setup failures apart; the test expects 0 from wait.
  if (library == nullptr ||
      FAILED(library->GetTypeInfoOfGuid(norvane::IID_NorvaneApplicationInterface, &info))) {
    return 1;
  }
  application.setTypeInfo(info);
  application.registerFrame(kFrame);
  // Whatever arrives on the command descriptor ends the message loop below.
  if (norvane::MessageLoop::watchFd(command, [](int, short) { norvane::PostQuitMessage(0); }) !=
      norvane::kPlatformOk) {
    return 2;
  }
  // Reported only after the frame is registered, so the test can count on the entry once it has
  // read this.
  norvane::testing_peer::WriteValue(report, 1);
  norvane::Msg msg;
  while (norvane::GetMessage(&msg, 0, 0, 0) > 0) norvane::DispatchMessage(&msg);
  application.registerFrame(0);
  return 0;
}

// Counting shows a duplicate entry, which a plain search would hide.
long entriesNamed(const std::string& name) {
  const std::vector<std::string> entries = automation_probe::RunningEntries();
  return std::count(entries.begin(), entries.end(), name);
}

TEST(AutomationProbe, ListsEachRunningClientsFrameOnceAndCallsAMemberByName) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(entriesNamed(kFrameEntry), 0);
  {
    ForkedPeer client(&runningClient);
    std::uint32_t ready = 0;
    ASSERT_TRUE(client.read(&ready));
    EXPECT_EQ(entriesNamed(kFrameEntry), 1);

    ITypeLib* library = loadLibrary();
    std::string answer;
    // The call crosses to the client and its application answers.
    EXPECT_EQ(automation_probe::CallMember(library, kFrameEntry, "Name", {}, &answer), S_OK);
    EXPECT_EQ(answer, "Norvane");
    // The type library lacks this name, so the call fails before the object is fetched. The next
    // entry fails sooner, being too short to hold an interface.
    EXPECT_EQ(automation_probe::CallMember(library, kFrameEntry, "NoSuchMember", {}, &answer),
              DISP_E_UNKNOWNNAME);
    EXPECT_EQ(automation_probe::CallMember(library, "!NotAnInterface", "Name", {}, &answer),
              E_INVALIDARG);
    library->Release();

    // The command has to come before the wait, as the client runs until it gets one.
    client.command(0);
    EXPECT_EQ(client.wait(), 0);
  }
  EXPECT_EQ(entriesNamed(kFrameEntry), 0);
  CoUninitialize();
}

}  // namespace
