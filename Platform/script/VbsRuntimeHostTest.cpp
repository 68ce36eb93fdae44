/*
 * Runs small scripts in a VbsRuntime and checks the built-ins that reach outside it: message and
 * input boxes, file system objects, object creation and procedure references. The fixture installs
 * recording boxes in place of the process-wide ones and makes a temporary folder, then undoes both
 * after the test. Scripts leave their results in global variables, which the tests read back as
 * "Type:text", while failures are compared by the low 16 bits of the HRESULT.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/com/Com.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsBoxes.h"
#include "Platform/script/VbsRuntime.h"
#include "Platform/script/VbsTestObjects.h"

namespace norvane {
namespace {

using vbs_test::Text;

// Records the boxes asked for and answers with a set button or text.
class RecordingBoxes final : public VbsBoxes {
 public:
  // The request is recorded before the refusal is decided, so a refused box still appears in
  // shown. An entry reads owner:text:buttons:title, for example "7:t:1:VBScript".
  HRESULT messageBox(WindowHandle owner, const std::u16string& text, std::int32_t buttons,
                     const std::u16string& title, std::int32_t* answer) override {
    shown.push_back(std::to_string(owner) + ":" + Utf16ToUtf8(text) + ":" +
                    std::to_string(buttons) + ":" + Utf16ToUtf8(title));
    *answer = button;
    return refuse ? E_FAIL : S_OK;
  }
  // The answer is filled in even when cancelled, so a test sees Empty only if the runtime goes by
  // given and ignores the text.
  HRESULT inputBox(WindowHandle owner, const std::u16string& prompt, const std::u16string& title,
                   const std::u16string& initial, bool* given, std::u16string* answer) override {
    shown.push_back(std::to_string(owner) + ":" + Utf16ToUtf8(prompt) + ":" + Utf16ToUtf8(title) +
                    ":" + Utf16ToUtf8(initial));
    *given = !cancel;
    *answer = u"typed";
    return refuse ? E_FAIL : S_OK;
  }
  std::vector<std::string> shown;
  std::int32_t button = 2;
  bool refuse = false;
  bool cancel = false;
};

class VbsRuntimeHost : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = InstallVbsBoxes(&boxes_);
    // The process id and the test's name keep apart the folders of tests that run at the same
    // time.
    folder_ = std::filesystem::temp_directory_path() /
              ("vbs-host-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The fixture owns boxes_, so the global pointer must leave it before the fixture is
    // destroyed.
    InstallVbsBoxes(previous_);
    std::error_code ignored;
    // The overload with an error code does not throw, so a failed removal cannot fail the test.
    std::filesystem::remove_all(folder_, ignored);
  }
  // Keeps the low 16 bits only: 0x800A0046 reads "error 70". The facility is lost, so an HRESULT
  // that is no script error shows a number too.
  std::string run(VbsRuntime& runtime, const std::string& code) {
    HRESULT hr = runtime.run(Utf8ToUtf16(code));
    return hr == S_OK ? "ok" : "error " + std::to_string(hr & 0xFFFF);
  }
  std::string path(const char* name) const { return (folder_ / name).string(); }

  RecordingBoxes boxes_;
  VbsBoxes* previous_ = nullptr;
  std::filesystem::path folder_;
};

TEST_F(VbsRuntimeHost, BoxesShowOverTheSitesWindowOrRefuseWithPermissionDenied) {
  VbsRuntime runtime;
  runtime.setWindowSource([](WindowHandle* window) {
    *window = 7;
    return S_OK;
  });
  // The second MsgBox leaves out buttons and title and so must show 0 and "VBScript".
  ASSERT_EQ(run(runtime,
                "x = MsgBox(\"t\", vbOKCancel)\n"
                "MsgBox \"plain\"\n"
                "y = InputBox(\"Name?\", \"Ask\", \"Ann\")\n"),
            "ok");
  EXPECT_EQ(Text(runtime.global(u"x")), "Integer:2");
  EXPECT_EQ(Text(runtime.global(u"y")), "String:typed");
  ASSERT_EQ(boxes_.shown.size(), 3u);
  EXPECT_EQ(boxes_.shown[0], "7:t:1:VBScript");
  EXPECT_EQ(boxes_.shown[1], "7:plain:0:VBScript");
  EXPECT_EQ(boxes_.shown[2], "7:Name?:Ask:Ann");

  // The switches on boxes_ stay set for the rest of the test; the refusal below comes on top of
  // this cancel.
  boxes_.cancel = true;
  ASSERT_EQ(run(runtime, "z = InputBox(\"Name?\")"), "ok");
  EXPECT_EQ(Text(runtime.global(u"z")), "Empty:");

  boxes_.refuse = true;
  EXPECT_EQ(run(runtime, "MsgBox \"t\""), "error 70");

  // Emptied so that the last check proves that no box was asked for at all once the window source
  // failed.
  boxes_.shown.clear();
  VbsRuntime withoutWindow;
  withoutWindow.setWindowSource([](WindowHandle*) { return E_FAIL; });
  EXPECT_EQ(run(withoutWindow, "MsgBox \"t\", vbOKCancel"), "error 70");
  EXPECT_EQ(run(withoutWindow, "x = InputBox(\"t\")"), "error 70");
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(VbsRuntimeHost, TheFileSystemObjectReadsAndWritesTextFiles) {
  {
    std::ofstream ascii(path("plain.txt"), std::ios::binary);
    ascii << "first line\r\nsecond\n";
  }
  VbsRuntime runtime;
  // The wide file is created as Unicode (third argument True), then appended to with mode 8 and
  // format -1. It is read back with no format given, so the reader has to recognise the encoding
  // from the file. The empty WriteLine after Write "two" only ends that line, which is why three
  // lines come back and not four.
  std::string code =
      "all = CreateObject(\"Scripting.FileSystemObject\").OpenTextFile(\"" + path("plain.txt") +
      "\").ReadAll\n"
      "Set fso = CreateObject(\"Scripting.FileSystemObject\")\n"
      "Set w = fso.CreateTextFile(\"" +
      path("wide.txt") +
      "\", True, True)\n"
      "w.WriteLine \"one \" & ChrW(8364) : w.Write \"two\" : w.WriteLine : w.Close\n"
      "Set a = fso.OpenTextFile(\"" +
      path("wide.txt") +
      "\", 8, False, -1)\n"
      "a.WriteLine \"three\" : a.Close\n"
      "Set r = fso.OpenTextFile(\"" +
      path("wide.txt") +
      "\")\n"
      "Do Until r.AtEndOfStream : lines = lines & \"[\" & r.ReadLine & \"]\" : Loop\n"
      "r.Close\n"
      "exists = fso.FileExists(\"" +
      path("wide.txt") + "\") And fso.FolderExists(\"" + folder_.string() +
      "\")\n"
      "fso.DeleteFile \"" +
      path("wide.txt") +
      "\"\n"
      "gone = Not fso.FileExists(\"" +
      path("wide.txt") +
      "\")\n"
      "name = fso.GetFileName(\"/a/b/c.txt\") & \"|\" & fso.BuildPath(\"/a/b\", \"c.txt\")\n";
  ASSERT_EQ(run(runtime, code), "ok") << Utf16ToUtf8(runtime.lastError().description);
  // ReadAll must keep both line ends as they are, the \r\n and the lone \n.
  EXPECT_EQ(Text(runtime.global(u"all")), "String:first line\r\nsecond\n");
  // ChrW(8364) is the euro sign; it comes back only if writing, appending and reading agree on the
  // encoding.
  EXPECT_EQ(Text(runtime.global(u"lines")), "String:[one €][two][three]");
  EXPECT_EQ(Text(runtime.global(u"exists")), "Boolean:True");
  EXPECT_EQ(Text(runtime.global(u"gone")), "Boolean:True");
  EXPECT_EQ(Text(runtime.global(u"name")), "String:c.txt|/a/b/c.txt");
}

TEST_F(VbsRuntimeHost, StreamsThatCannotOpenAndObjectsThatCannotBeMade) {
  struct Case {
    std::string code;
    const char* result;
  };
  std::string fso = "Set fso = CreateObject(\"Scripting.FileSystemObject\") : ";
  // The cases share one folder, so each file name a case creates is its own and missing.txt must
  // never be created. The class id in braces is well formed but not registered: CreateObject
  // passes on 0x80040154, whose low 16 bits are 340, where the malformed name gives 429.
  const Case cases[] = {
      {fso + "Set s = fso.OpenTextFile(\"" + path("missing.txt") + "\")", "error 53"},
      {fso + "Set s = fso.OpenTextFile(\"" + path("no/such.txt") + "\", 2, True)", "error 53"},
      {fso + "Set s = fso.OpenTextFile(\"" + folder_.string() + "\")", "error 70"},
      {fso + "Set s = fso.OpenTextFile(\"" + path("x.txt") + "\", 3)", "error 5"},
      {fso + "fso.DeleteFile \"" + path("missing.txt") + "\"", "error 53"},
      {fso + "Set s = fso.CreateTextFile(\"" + path("r.txt") +
           "\") : s.Close : Set s = fso.CreateTextFile(\"" + path("r.txt") + "\", False)",
       "error 58"},
      {fso + "Set s = fso.CreateTextFile(\"" + path("e.txt") +
           "\") : s.Close : Set s = fso.OpenTextFile(\"" + path("e.txt") + "\") : x = s.ReadLine",
       "error 62"},
      {fso + "Set s = fso.CreateTextFile(\"" + path("w.txt") + "\") : x = s.ReadAll", "error 54"},
      {fso + "x = fso.FileExists()", "error 450"},
      {"Set o = CreateObject(\"No.Such.Class\")", "error 429"},
      {"Set o = CreateObject(\"{6d1f3a52-0000-4b7a-9f21-5e831a7740c3}\")", "error 340"},
      {"Set o = GetObject(\"" + path("not-running.doc") + "\")", "error 432"},
  };
  // The object layer answers a class nobody registered as not registered.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // Each case has a fresh runtime that ends with its turn of the loop, so the objects its script
  // made are let go before CoUninitialize.
  for (const Case& c : cases) {
    VbsRuntime runtime;
    EXPECT_EQ(run(runtime, c.code), c.result) << c.code;
  }
  CoUninitialize();
}

TEST_F(VbsRuntimeHost, GetRefCallsTheProcedureByItsValue) {
  VbsRuntime runtime;
  // f holds an object, and f(4) calls its default member, which runs Twice and gives 8.
  ASSERT_EQ(run(runtime,
                "Function Twice(n) : Twice = n * 2 : End Function\n"
                "Set f = GetRef(\"Twice\") : y = f(4) : kind = TypeName(f)\n"),
            "ok");
  EXPECT_EQ(Text(runtime.global(u"y")), "Integer:8");
  // The name is checked when the reference is made, so the script fails without calling g.
  EXPECT_EQ(run(runtime, "Set g = GetRef(\"NoSuch\")"), "error 5");
}

}  // namespace
}  // namespace norvane
