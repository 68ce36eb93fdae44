/*
 * Tests the deleted-fields dialog and both maintenance requests against the fixture's server
 * queue. The calls under test do not return until a button is pressed or an answer arrives, so
 * each test prepares a Script first: a condition to wait for, and an action to run while the call
 * is still waiting. The condition usually captures the conversation number of the sent command,
 * and the action uses it to address the engine's reply. Ownerless calls of
 * PurgeDeletedFieldsDialog then tell whether the file still has deleted fields.
 */
#include "Client/Program/Source/windows/PurgeDeletedFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::windows {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// A window of this thread with the caption, shown or not; 0 when none.
WindowHandle AnyWindowTitled(const std::u16string& caption) {
  for (WindowHandle w : GetThreadWindows()) {
    if (GetWindowText(w) == caption) return w;
  }
  return 0;
}

// A format file of four fields, "Old" and "Gone" marked deleted.
formats::FormatFile* FileWithDeletedFields(bool deleted) {
  // With deleted set, fields 1 and 3 differ from the other two by the 0x10 bit; without it all
  // four are alike and there is nothing to purge.
  const std::uint8_t removed = deleted ? 0x90 : 0x80;
  const std::uint8_t attributes[] = {0x80, removed, 0x80, removed};
  const char names[] = "ID\0Old\0Name\0Gone\0";
  const auto blob = WrittenBlob([&](BlobWriter* w) {
    // Each name ends with its own null, and the literal adds one more that is not part of the
    // table. The array has 18 bytes, so 17 are passed.
    WriteFieldTableItem(w, -1, format_file_blob::kNewFormatFileFlags, attributes, 4,
                        reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
  });
  formats::FormatFile* file = formats::FormatFile::create();
  EXPECT_EQ(formats::ReadFormatFileBlob(blob.data(), blob.size(), file), kStatusOk);
  return file;
}

// A record window over a database of the server queue, whose format file
// has deleted fields.
class PurgingDeletedFields : public selection::testing_support::OpenDatabaseTest,
                             protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    ASSERT_TRUE(makeRecordWindow());
    InstallUiLanguageLoaders();
    database_ = openDatabase();
    file_.reset(FileWithDeletedFields(true));
  }
  void TearDown() override {
    destroyRecordWindow();
    file_.reset();
    OpenDatabaseTest::TearDown();
  }
  // The conversation of the command the request sent, once it was sent.
  bool sent(std::uint16_t command, std::uint32_t* conversation) {
    // The messages taken here are not put back, so a caller cannot look for a second command among
    // them afterwards. The conversation number is written only on a match.
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) == command) {
        *conversation = linktest::at14(m);
        return true;
      }
    }
    return false;
  }

  LFCB* database_ = nullptr;
  formats_test::FileRef file_;
};

TEST_F(PurgingDeletedFields, WithoutAnOwnerTheDialogOnlyTellsWhetherThereAreDeletedFields) {
  EXPECT_TRUE(PurgeDeletedFieldsDialog(0, file_.get()));
  formats_test::FileRef none(FileWithDeletedFields(false));
  EXPECT_FALSE(PurgeDeletedFieldsDialog(0, none.get()));
  EXPECT_FALSE(PurgeDeletedFieldsDialog(0, nullptr));
  // The lookup ignores visibility, so a dialog that was created but not shown would be found as
  // well.
  EXPECT_TRUE(AnyWindowTitled(u"Purge Deleted Fields") == 0) << "no dialog was made";
}

// The list holds the deleted fields by name, one line of the dialog font
// each; OK answers true and Cancel false.
TEST_F(PurgingDeletedFields, TheDialogListsTheDeletedFieldsAndAnswersWhetherOkWasPressed) {
  // Each button gets a fresh dialog over the same file, which shows that pressing OK alone does
  // not change the file.
  for (const int button : {kIdOk, kIdCancel}) {
    SCOPED_TRACE(button);
    std::vector<std::string> listed;
    int itemHeight = 0;
    Script script({{[] { return TopWindow(u"Purge Deleted Fields") != 0; },
                    [&] {
                      const WindowHandle box = TopWindow(u"Purge Deleted Fields");
                      const WindowHandle list = GetDlgItem(box, kPurgeFieldList);
                      const auto count = SendMessage(list, kLbGetCount, 0, 0);
                      for (LResult i = 0; i < count; ++i) {
                        char16_t text[64] = {};
                        SendMessage(list, kLbGetText, static_cast<WParam>(i),
                                    reinterpret_cast<LParam>(text));
                        std::string ascii;
                        for (const char16_t* c = text; *c != 0; ++c) {
                          // The cast to char is enough because the names in the test file are
                          // plain ASCII.
                          ascii += static_cast<char>(*c);
                        }
                        listed.push_back(ascii);
                      }
                      itemHeight = static_cast<int>(SendMessage(list, kLbGetItemHeight, 0, 0));
                      EXPECT_EQ(GetFocus(), GetDlgItem(box, kPurgeHelpButton));
                      Press(box, button);
                    }}});
    // The call returns only after the script has pressed the button, so listed and itemHeight are
    // filled in by the time they are compared below.
    EXPECT_EQ(PurgeDeletedFieldsDialog(window, file_.get()), button == kIdOk);
    EXPECT_TRUE(script.finished());
    // The names come in field order: field 1, then field 3.
    EXPECT_EQ(listed, (std::vector<std::string>{"Old", "Gone"}));
    // The height follows the dialog font, so only a plausible range is checked, not an exact
    // number.
    EXPECT_GT(itemHeight, 4);
    EXPECT_LT(itemHeight, 40);
  }
}

// The purge waits for the engine; once it is done the file no longer has
// the deleted fields.
TEST_F(PurgingDeletedFields, APurgeTheEngineFinishesLeavesTheFileWithoutTheDeletedFields) {
  std::uint32_t conversation = 0;
  // The reply must carry the number of the conversation that asked, which is known only once the
  // command has been seen in the queue. That is why the script waits for the command before it
  // dispatches S_END.
  Script script({{[&] { return sent(wire::C_PURGE_DELETED_FIELDS, &conversation); },
                  [&] { server_->dispatch(wire::BuildNoticeReply(wire::S_END, conversation)); }}});
  EXPECT_EQ(PurgeDeletedFields(file_.get(), database_, window), kStatusOk);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(PurgeDeletedFieldsDialog(0, file_.get()));
  // A purged field keeps its slot with attributes 0, and the fields after it do not move: "Name"
  // is still field 2.
  EXPECT_EQ(file_->attributes(1), 0u);
  EXPECT_STREQ(file_->getFieldName(2), "Name");
  EXPECT_NE(file_->attributes(2), 0u) << "the other fields stay";
}

// Cancel in the progress dialog cancels the request; the engine failing it
// leaves the deleted fields, and so does adjusting the indexing. A cancel
// that only ended with the script's time-out would leave the next row's
// request waiting behind it.
TEST_F(PurgingDeletedFields, ACancelOrAFailureLeavesTheDeletedFields) {
  struct Row {
    const char* name;
    bool purge;
    bool cancel;
    std::uint16_t command;
    Status expected;
  };
  // The rows share one file, and none of them completes a purge. A row with a successful purge
  // would remove the deleted fields and fail the check at the end of the loop.
  const Row rows[] = {
      {"purge cancelled", true, true, wire::C_PURGE_DELETED_FIELDS, kStatusCancelled},
      {"purge refused", true, false, wire::C_PURGE_DELETED_FIELDS, kStatusRefusedByRights},
      {"indexing adjustment cancelled", false, true, wire::C_ADJUST_INDEXING, kStatusCancelled},
      {"indexing adjusted", false, false, wire::C_ADJUST_INDEXING, kStatusOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::u16string progressTitle =
        row.purge ? u"Purging Deleted Fields" : u"Adjusting Indexing";
    std::uint32_t conversation = 0;
    bool cancelSent = false;
    Script script({{[&] { return sent(row.command, &conversation); },
                    [&] {
                      if (row.cancel) {
                        // The title depends on the row, so this also shows that each request
                        // brings up its own progress dialog.
                        const WindowHandle progress = AnyWindowTitled(progressTitle);
                        ASSERT_NE(progress, 0u);
                        Press(progress, kIdCancel);
                      } else if (row.expected == kStatusOk) {
                        server_->dispatch(wire::BuildNoticeReply(wire::S_END, conversation));
                      } else {
                        server_->dispatch(wire::BuildFailReply(
                            {conversation, static_cast<std::int32_t>(row.expected), 0}));
                      }
                    }}});
    const Status status = row.purge ? PurgeDeletedFields(file_.get(), database_, window)
                                    : AdjustIndexing(file_.get(), database_, window);
    EXPECT_TRUE(script.finished());
    if (row.cancel) {
      // The call has already returned as cancelled although no reply has been dispatched yet: a
      // cancel does not wait for the engine's answer.
      EXPECT_EQ(status, kStatusCancelled);
      for (const linktest::Message& m : server_->takeSent()) {
        // Closing the dialog is not enough; the engine must also have been told to cancel.
        cancelSent = cancelSent || linktest::numberOf(m) == wire::C_CONV_CANCEL;
      }
      EXPECT_TRUE(cancelSent);
      // The engine ends the cancelled conversation.
      server_->dispatch(
          wire::BuildFailReply({conversation, static_cast<std::int32_t>(kStatusCancelled), 0}));
    } else {
      // Only success against failure is compared here, so the refused row accepts any status other
      // than kStatusOk.
      EXPECT_EQ(status == kStatusOk, row.expected == kStatusOk) << status;
    }
    EXPECT_TRUE(PurgeDeletedFieldsDialog(0, file_.get())) << "the deleted fields are still there";
    EXPECT_EQ(AnyWindowTitled(progressTitle), 0u) << "the progress dialog went";
    // Empties the queue for the next row. The first two rows wait for the same command, and one
    // left over would be mistaken for the new request.
    server_->takeSent();
  }
}

TEST_F(PurgingDeletedFields, WithoutADatabaseConversationNothingIsAsked) {
  // The null database is answered before a request or a progress dialog is made, so no script is
  // needed to end a wait.
  EXPECT_EQ(PurgeDeletedFields(file_.get(), nullptr, window), kStatusObjectMissing);
  EXPECT_TRUE(server_->takeSent().empty());
}

}  // namespace
}  // namespace norvane::windows
