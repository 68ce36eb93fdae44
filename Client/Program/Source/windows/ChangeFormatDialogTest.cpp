/*
 * Runs the Change Format command and its dialog against a real record window in a test frame. The
 * dialog blocks its caller, so each test prepares a script beforehand that waits for the dialog to
 * appear and then presses a button in it. The tests check the result, the chosen name and the
 * macro statement. The loading itself is not carried out here.
 */
#include "Client/Program/Source/windows/ChangeFormatDialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/FormatPicker.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// Collects whole statements, with quotation marks put around quoted text, so that a test can
// compare them as a macro would show them.
class FormatRecorder : public MacroRecorder {
 public:
  int notRecording() override { return 0; }
  void appendText(const char* text) override { current += text; }
  void appendQuotedAnsi(const char* text) override { current += std::string("\"") + text + "\""; }
  void endStatement(int) override { statements.push_back(std::exchange(current, {})); }
  std::string current;
  std::vector<std::string> statements;
};

class ChangeFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    const ui_test::MdiTestFrame made = windows_test::MakeRecordWindowFrame();
    frame_ = made.frame;
    // The dialog contains the format picker, so the toolkit's control classes have to be
    // registered before a dialog opens.
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    data_ = windows_test::OpenRecordWindowIn(made.client);
    data_->setFormatFile(&file_);
    auto* format = new windows_test::NamedFormat("Cards");
    data_->setFormat(format);
    // The window keeps its own reference to the format, so the test gives up the one from new.
    format->release();
    RegisterChangeFormatCommandHandler();
  }
  void TearDown() override {
    // The windows go first and their remaining messages are handled while the data still exist;
    // only then is the test's reference released.
    DestroyWindow(frame_);
    ui_test::Pump();
    data_->release();
  }
  // Goes through the registered handler, so the registration is tested along with the command.
  HRESULT run(Command** out) {
    return FindCommandHandler(kCommandChangeFormat)
        ->execute(data_->window, kCommandChangeFormat, out);
  }

  // A plain object of the base class, from which no profile name can be read; hence run() opens
  // the dialog without the main format button.
  FormatFile file_;
  RecordWindowServicesImpl services_;
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
  WindowHandle frame_ = 0;
  PerWindow* data_ = nullptr;
};

TEST_F(ChangeFormat, WithoutAProfileThereIsNoMainFormatButtonAndCancelGivesSFalse) {
  // Starts as true, so the test can pass only if the script really looked for the button.
  bool mainShown = true;
  Script script({{[] { return TopWindow(u"Change Format") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Change Format");
                    mainShown = GetDlgItem(box, kChangeFormatMainButton) != 0;
                    Press(box, kIdCancel);
                  }}});
  Command* command = nullptr;
  EXPECT_EQ(run(&command), S_FALSE);
  EXPECT_EQ(command, nullptr);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(mainShown);
  data_->setFormatFile(nullptr);
  // No script is needed for this call, because the handler refuses it before it opens a dialog.
  EXPECT_EQ(static_cast<std::uint32_t>(run(&command)), 0x80041201u) << "no format file";
}

TEST_F(ChangeFormat, OkLoadsThePickedNameAndRecordsItAsTheFormat) {
  Script script({{[] { return TopWindow(u"Change Format") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Change Format");
                    const WindowHandle picker = GetDlgItem(box, kChangeFormatPicker);
                    // The name is typed straight into the picker's combo box, so the test does not
                    // depend on any listed formats.
                    SetWindowText(GetDlgItem(picker, kPickerComboItem), u"Lending");
                    Press(box, kIdOk);
                  }}});
  Command* command = nullptr;
  ASSERT_EQ(run(&command), S_OK);
  ASSERT_NE(command, nullptr);
  EXPECT_TRUE(script.finished());
  FormatRecorder recorder;
  // The statement comes from the name alone and can be recorded before the format is loaded.
  command->record(&recorder);
  EXPECT_EQ(recorder.statements, std::vector<std::string>{"Format = \"Lending\""});
  command->Release();
}

TEST_F(ChangeFormat, MyMainFormatTakesTheProfileNameAndTheDialogStartsAtTheMostRecentFormat) {
  EXPECT_EQ(MostRecentFormatName(data_), "Cards");
  auto* before = new windows_test::NamedFormat("Lending");
  data_->previousFormat = before;
  EXPECT_EQ(MostRecentFormatName(data_), "Lending") << "the format to switch back to";
  // The pointer was set by hand without a reference, so it must be cleared before the format is
  // released.
  data_->previousFormat = nullptr;
  before->release();

  // The profile name is passed in directly, which brings up the button without a format file that
  // has a profile.
  ChangeFormatDialog dialog(data_, "Cards", "Kim");
  Script script({{[] { return TopWindow(u"Change Format") != 0; },
                  [] {
                    const WindowHandle box = TopWindow(u"Change Format");
                    ASSERT_NE(GetDlgItem(box, kChangeFormatMainButton), 0u);
                    Press(box, kChangeFormatMainButton);
                  }}});
  EXPECT_TRUE(dialog.runW());
  EXPECT_TRUE(script.finished());
  // The dialog started at "Cards", so this name can only have come from the button.
  EXPECT_EQ(dialog.chosen(), "Kim");
}

}  // namespace
}  // namespace norvane::windows
