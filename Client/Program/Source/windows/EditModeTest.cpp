#include "Client/Program/Source/windows/EditMode.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane::windows {
namespace {

// Notes what edit mode hands the edited field's handler.
class NotingHandler final : public FieldFunctions {
 public:
  int command(PerWindow*, std::uint32_t id) override {
    commands.push_back(id);
    return 1;
  }
  // Only 804 gets a state that is not zero, which shows that an answer of 0x4000 came from this
  // handler.
  std::uint32_t commandState(PerWindow*, std::uint32_t id) override {
    return id == 804 ? 0x4000 : 0;
  }
  int charInput(PerWindow*, std::uint32_t character, LParam) override {
    characters.push_back(character);
    return kInputDone;
  }
  std::vector<std::uint32_t> commands;
  std::vector<std::uint32_t> characters;
};

// A window that cannot be made fails SetUp fatally, so the test body does not run on a missing
// window.
class EditModeWindow : public ::testing::Test, protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override { ASSERT_TRUE(makeRecordWindow()); }
  void TearDown() override { destroyRecordWindow(); }
};

TEST_F(EditModeWindow, WhileItsBitIsSetTheWindowAnswersAsEditMode) {
  EXPECT_EQ(SendMessage(window, kRecordCommandState, kCommandAutoUpdate, 0), 0)
      << "browse mode does not answer";
  ASSERT_EQ(PerWindow::enterEditMode(data, kEditRecord), 1);
  EXPECT_TRUE(data->inEditMode());
  EXPECT_NE(data->edit.flags & kEditReadOnly, 0u) << "no database: nothing can be saved";
  EXPECT_EQ(SendMessage(window, kRecordCommandState, kCommandAutoUpdate, 0), 6144);
  // The command flips the automatic-update bit, so the state goes from 6144 (off) to 9216 (on).
  SendMessage(window, kMsgCommand, kCommandAutoUpdate, 0);
  EXPECT_EQ(SendMessage(window, kRecordCommandState, kCommandAutoUpdate, 0), 9216);
  EXPECT_EQ(SendMessage(window, kRecordFrameQuery, 5, 0), 2);
  PerWindow::leaveEditMode(data);
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(SendMessage(window, kRecordFrameQuery, 5, 0), 1);
}

TEST_F(EditModeWindow, CommandsAndCharactersReachTheEditedFieldsHandler) {
  NotingHandler handler;
  ASSERT_EQ(PerWindow::enterEditMode(data, kEditRecord), 1);
  // Set after entering, because entering resets the edit state. The handler lives on the stack,
  // and leaving edit mode must put the text handler back in its place, as the last check shows.
  data->edit.handler = &handler;
  data->edit.editor.field = 2;
  // 40087 is the no-break space command: it arrives as character 160 and not in the list of
  // commands, while 4321 is passed on as a command.
  SendMessage(window, kMsgCommand, 40087, 0);
  SendMessage(window, kMsgCommand, 4321, 0);
  EXPECT_EQ(handler.characters, std::vector<std::uint32_t>{160}) << "a no-break space";
  EXPECT_EQ(handler.commands, std::vector<std::uint32_t>{4321});
  EXPECT_EQ(EditModeCommandState(data, 804), 0x4000u);
  // Field 2 was only written into the state, never opened, so it is taken back before leaving.
  data->edit.editor.field = -1;
  PerWindow::leaveEditMode(data);
  EXPECT_EQ(data->edit.handler, &FieldFunctionsOfKind(kFieldKindText));
}

// Notes the automation saves it is asked for.
class NotingParts final : public EditModeParts {
 public:
  // Keeps the request as a bare number and never follows it, so the test can post made-up values
  // such as 0x5678.
  LResult automationSave(PerWindow*, LParam request) override {
    saves.push_back(request);
    return 0;
  }
  std::vector<LParam> saves;
};

TEST_F(EditModeWindow, TheRecordCopySaveRequestAndRectangleAreTakenOnlyFromThisProcess) {
  NotingHandler handler;
  NotingParts parts;
  // The parts are a local object, so the previous ones are put back before the test ends.
  EditModeParts* previous = InstallEditModeParts(&parts);
  ASSERT_EQ(PerWindow::enterEditMode(data, kEditRecord), 1);
  data->edit.handler = &handler;
  data->edit.editor.field = 2;
  const WindowHandle target = window;
  testing_peer::ForkedPeer peer([target](int, int) {
    // Addresses of this process that a peer made up; then a plain command.
    if (PostMessage(target, kRecordEditSave, 0, 0x1234) != kPlatformOk) return 1;
    if (PostMessage(target, kRecordCaretRect, 0, 0x1234) != kPlatformOk) return 1;
    if (PostMessage(target, kRecordCurrentRecord, 0, 0) != kPlatformOk) return 1;
    // Posted last as a marker: once its character is noted, the three posts before it should have
    // been dealt with too. Any failed post makes the peer return 1.
    return PostMessage(target, kMsgCommand, kCommandNoBreakSpace, 0) == kPlatformOk ? 0 : 1;
  });
  ASSERT_EQ(peer.wait(), 0);
  Msg msg;
  // Ends as soon as the marker's character arrives, and gives up after 200 waits so that a lost
  // message fails the test instead of hanging it.
  for (int i = 0; i < 200 && handler.characters.empty(); ++i) {
    MessageLoop::waitForMessages(50, false);
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  EXPECT_EQ(handler.characters, std::vector<std::uint32_t>{160}) << "the plain command came";
  EXPECT_TRUE(parts.saves.empty()) << "the peer's save request was dropped";
  // Our own post is taken.
  PostLocalMessage(window, kRecordEditSave, 0, 0x5678);
  while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  // Exactly one entry: the local post came through with its value unchanged, and the peer's 0x1234
  // never did.
  EXPECT_EQ(parts.saves, std::vector<LParam>{0x5678});
  data->edit.editor.field = -1;
  PerWindow::leaveEditMode(data);
  InstallEditModeParts(previous);
}

}  // namespace
}  // namespace norvane::windows
