// The file dialogs of macros on the offscreen screen: the chosen files of
// a multiple choice one full path a line (more of them than the first
// buffer holds), the remembered folder written back and used again, a
// cancel, and the filter and default extension made from the "|" form.

#include "Client/Program/Source/automation/ScriptFileDialog.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/RegistryTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::automation {
namespace {

class ScriptFileDialogTest : public registry::testing_support::PrivateConfigTest {
 protected:
  void SetUp() override {
    PrivateConfigTest::SetUp();
    ui_test::EnsureUiThread();
    folder_ = testing_env::makeTempFolder("dialog");
  }
  std::u16string makeFile(const std::string& name) {
    std::ofstream(folder_ + "/" + name) << "x";
    return Utf8ToUtf16(folder_ + "/" + name);
  }
  // Runs the dialog while the user chooses paths (none: cancels).
  HRESULT run(BSTR fileTypes, BSTR folder, std::int32_t options,
              const std::vector<std::u16string>& paths, std::u16string* answer,
              std::u16string* startedIn = nullptr) {
    QTimer::singleShot(0, [paths, startedIn] {
      if (startedIn != nullptr) *startedIn = GetFileDialogPath(RunningFileDialog());
      if (paths.empty()) {
        FileDialogPress(kIdCancel);
        return;
      }
      FileDialogChoose(paths);
      FileDialogPress(kIdOk);
    });
    BSTR result = nullptr;
    const HRESULT hr = RunScriptFileDialog(0, fileTypes, folder, nullptr, options, &result);
    *answer = result != nullptr ? std::u16string(result, SysStringLen(result)) : u"<null>";
    SysFreeString(result);
    return hr;
  }

  std::string folder_;
};

TEST_F(ScriptFileDialogTest, AMultipleChoiceGivesEveryFileOnItsOwnLineSortedWithoutCase) {
  // Long names: together they outgrow the dialog's first buffer.
  const std::string tail(60, 'n');
  const std::u16string c = makeFile("c" + tail + ".txt");
  const std::u16string a = makeFile("A" + tail + ".txt");
  const std::u16string b = makeFile("b" + tail + ".txt");
  const std::u16string d = makeFile("D" + tail + ".txt");
  const std::u16string e = makeFile("e" + tail + ".txt");
  std::u16string answer;
  ASSERT_EQ(run(nullptr, nullptr, kFileDialogMultiple, {c, a, b}, &answer), S_OK);
  EXPECT_EQ(answer, a + u"\r\n" + b + u"\r\n" + c);
  ASSERT_EQ(run(nullptr, nullptr, kFileDialogMultiple, {e, d, c, b, a}, &answer), S_OK);
  EXPECT_EQ(answer, a + u"\r\n" + b + u"\r\n" + c + u"\r\n" + d + u"\r\n" + e);
  // One file of a multiple choice is its full path.
  ASSERT_EQ(run(nullptr, nullptr, kFileDialogMultiple, {b}, &answer), S_OK);
  EXPECT_EQ(answer, b);
}

TEST_F(ScriptFileDialogTest, ANamedFolderIsRememberedAndOpensTheNextDialog) {
  const std::u16string chosen = makeFile("one.qvs");
  BSTR named = SysAllocString(u"=macros");
  std::u16string answer;
  ASSERT_EQ(run(nullptr, named, 0, {chosen}, &answer), S_OK);
  EXPECT_EQ(answer, chosen);
  char16_t stored[512] = {};
  GetRegistryStringW(u"Macro GetOpenFilename", u"macros", u"", stored, 512);
  EXPECT_EQ(std::u16string(stored), Utf8ToUtf16(folder_));
  // The default value is another remembered folder, still empty.
  GetRegistryStringW(u"Macro GetOpenFilename", u"", u"", stored, 512);
  EXPECT_EQ(std::u16string(stored), u"");

  std::u16string startedIn;
  ASSERT_EQ(run(nullptr, named, 0, {}, &answer, &startedIn), S_OK);
  EXPECT_EQ(answer, u"<null>") << "a cancel answers nothing";
  EXPECT_EQ(startedIn.substr(0, folder_.size()), Utf8ToUtf16(folder_));
  SysFreeString(named);
}

TEST(FileDialogFilter, SplitsAtBarsAndTakesTheFirstPatternsExtension) {
  struct Case {
    const char16_t* fileTypes;
    std::u16string filter;
    const char16_t* extension;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {u"Macros|*.qvs|All files|*.*", u"Macros\0*.qvs\0All files\0*.*\0\0"s, u"qvs"},
      {u"Text|*.text;*.txt", u"Text\0*.text;*.txt\0\0"s, u"tex"},
      {u"Any|*.*", u"Any\0*.*\0\0"s, u""},
      {u"Trailing bar|*.csv|", u"Trailing bar\0*.csv\0\0"s, u"csv"},
      {u"", u""s, u""},
  };
  for (const Case& c : cases) {
    std::u16string extension = u"stale";
    EXPECT_EQ(FileDialogFilter(c.fileTypes, &extension), c.filter) << Utf16ToUtf8(c.fileTypes);
    EXPECT_EQ(extension, c.extension) << Utf16ToUtf8(c.fileTypes);
  }
}

}  // namespace
}  // namespace norvane::automation
