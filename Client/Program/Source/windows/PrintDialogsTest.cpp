/*
 * Runs the print commands and their dialogs as a user would see them. Some tests go through the
 * command handler registered for 104 and 108; others fill a PrintRun by hand and call the Print
 * dialog, the preview or the single-page dialog directly. A modal call does not return until its
 * dialog closes, so a Script is set up beforehand: its steps wait for a window by title, check the
 * controls and press a button while the call is still running. The fixture gives the tests one
 * record window, a two-field layout, a test printer and fresh settings.
 */
#include "Client/Program/Source/windows/PrintDialogs.h"

#include <gtest/gtest.h>

#include <QPageSize>
#include <string>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/Measure.h"
#include "Client/Program/Source/formats/RealPrintCommand.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/settings/SettingsTestSupport.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/storage/shared/FormatFileBlob.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Printing.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;
using dialogtest::Press;
using dialogtest::Script;
using dialogtest::Shown;
using dialogtest::TopWindow;

// Stands in for the macro recorder: statement text arrives in pieces, gathers in current and moves
// to statements when endStatement is called.
class StatementRecorder final : public MacroRecorder {
 public:
  // Zero tells callers that a recording is under way, which is the state the recording test needs.
  int notRecording() override { return 0; }
  void appendText(const char* text) override { current += text; }
  // std::exchange takes the gathered text and leaves current empty, so the next statement starts
  // without the words of this one.
  void endStatement(int) override { statements.push_back(std::exchange(current, {})); }
  std::string current;
  std::vector<std::string> statements;
};

// What a runner put in place of the Print dialog saw.
struct Seen {
  int calls = 0;
  int printMode = -1;
  bool oneRecord = false;
};
// A PrintDialogRunner is a plain function pointer and cannot capture anything, so the runner
// leaves its findings here. SetUp puts it back to the defaults before each test.
Seen g_seen;
// Reads the print mode during the call, while the command is still being handled, and then
// cancels, so that the handler creates no job.
int SeeAndCancel(PrintRun* run, WindowHandle) {
  ++g_seen.calls;
  g_seen.printMode = CurrentPrintMode();
  g_seen.oneRecord = run->request.oneRecord;
  return kPrintCancelled;
}

bool Enabled(WindowHandle dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }

// A record window on a layout of fields 0 (the extra text) and 1, whose
// format file grants every right, with the test printer "Office" and
// fresh user settings.
class PrintDialogs : public settings_test::FreshSettingsTest {
 protected:
  // The base class runs first to give fresh settings before the window, the printer and the
  // handler are set up.
  void SetUp() override {
    FreshSettingsTest::SetUp();
    const ui_test::MdiTestFrame made = windows_test::MakeRecordWindowFrame();
    frame_ = made.frame;
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    TestPrinter printer;
    printer.name = "Office";
    printer.papers = {QPageSize::A4};
    printer.dpi = 300;
    InstallTestPrinters({printer}, "Office");
    const std::uint8_t attributes[] = {0x80, 0x80};
    // Two names in field order, each with its own terminator: 6 + 5 = 11 bytes. The literal adds
    // one more zero, which sizeof names - 1 leaves out.
    const char names[] = "Extra\0Name\0";
    const Bytes fields = WrittenBlob([&](BlobWriter* w) {
      WriteFieldTableItem(w, 1, format_file_blob::kNewFormatFileFlags, attributes, 2,
                          reinterpret_cast<const std::uint8_t*>(names), sizeof names - 1);
    });
    ASSERT_EQ(formats::ReadFormatFileBlob(fields.data(), fields.size(), file_.get()), kStatusOk);
    formats_test::LayoutWriter writer(40, 2);
    writer.field(1, 0, 0, 40, 1);
    writer.field(0, 0, 1, 40, 2);
    layout_.reset(formats::Format::create(file_.get(), u"Card"));
    const Bytes blob = writer.blob();
    ASSERT_EQ(formats::ReadFormatBlob(layout_.get(), blob.data(), blob.size()), kStatusOk);
    window_ = windows_test::OpenRecordWindowIn(made.client);
    // The format file is set before the layout created from it; TearDown takes them away in the
    // opposite order.
    window_->setFormatFile(file_.get());
    window_->setFormat(layout_.get());
    RegisterPrintCommandHandler();
    g_seen = Seen();
  }
  // The window must let go of the layout and the format file here, because the fixture's
  // references to them end soon after, when its members are destroyed. The window itself is
  // released only once the frame is gone and the messages left over from that have been pumped.
  void TearDown() override {
    // An installed runner would outlast the test, and the tests that script the real Print dialog
    // need it out of the way.
    InstallPrintDialogRunner(nullptr);
    window_->setFormat(nullptr);
    window_->setFormatFile(nullptr);
    DestroyWindow(frame_);
    ui_test::Pump();
    window_->release();
    RemoveTestPrinters();
    FreshSettingsTest::TearDown();
  }
  // Looks the handler up by command number, so the tests also cover its registration.
  HRESULT run(std::uint32_t id, Command** out) {
    return FindCommandHandler(id)->execute(window_->window, id, out);
  }

  // Members are destroyed in reverse order, so layout_ goes before the format file it was created
  // from.
  formats_test::FileRef file_{formats::FormatFile::create()};
  formats_test::FormatRef layout_;
  RecordWindowServicesImpl services_;
  // Declared after services_ so that the registration ends before the object it points at is
  // destroyed.
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
  WindowHandle frame_ = 0;
  PerWindow* window_ = nullptr;
};

TEST_F(PrintDialogs, WithoutThePrintingRightNothingIsShownAndTheModeFollowsTheWindow) {
  InstallPrintDialogRunner(&SeeAndCancel);
  // Takes away just the printing right. Both commands must then fail before the runner is called,
  // which the count of 0 shows.
  file_->applyProfileRights(1, formats::kAllRights & ~formats::kRightPrint, nullptr, 0);
  Command* command = nullptr;
  EXPECT_EQ(static_cast<std::uint32_t>(run(kCommandPrint, &command)), 0x80041215u);
  EXPECT_EQ(run(kCommandPrintPreview, &command), formats::kHresultNoPrintRight);
  EXPECT_EQ(g_seen.calls, 0);
  // Without the profile the printing right is back, so the cases below reach the runner.
  file_->dropProfile();

  struct Case {
    std::int32_t splitY;
    bool extraTextOnly;
    int mode;
  };
  // A split window (splitY 40) gives mode 3, extra text alone gives 2, and neither gives 1. The
  // cases share one window, so each sets both members.
  for (const Case& c : {Case{40, false, 3}, Case{0, true, 2}, Case{0, false, 1}}) {
    window_->splitY = c.splitY;
    window_->extraTextOnly = c.extraTextOnly;
    EXPECT_EQ(run(kCommandPrint, &command), S_FALSE) << "cancelled";
    EXPECT_EQ(command, nullptr);
    EXPECT_EQ(g_seen.printMode, c.mode) << c.splitY << " " << c.extraTextOnly;
  }
  window_->splitY = 0;
  window_->extraTextOnly = false;
}

TEST_F(PrintDialogs, StepBrowsingOffersOnlyOneRecordAndRecordingWritesItsStatement) {
  StatementRecorder recorder;
  // Declared after recorder, so the recorder is uninstalled before it is destroyed.
  ScopedNeighbour<MacroRecorder> recording{&recorder};
  BMCB* steps = BMCB::create();
  // The window gets a bare pointer to the set. It is cleared at the end of the test before the set
  // is released, so that TearDown does not meet a window pointing at a freed set.
  window_->stepBrowseSet = steps;
  bool checked = false;
  Script script(
      {{[] { return TopWindow(u"Print") != 0; },
        [&] {
          const WindowHandle box = TopWindow(u"Print");
          // These controls must be missing, not just disabled: GetDlgItem gives 0 for an ID the
          // dialog does not have.
          for (int gone : {int(kIdOk), kPrintRangeGroup, kPrintWholeSelection, kPrintFromCurrent}) {
            EXPECT_EQ(GetDlgItem(box, gone), 0u) << gone;
          }
          // With OK gone, Enter needs another default button. The low word of the DM_GETDEFID
          // answer is that button's ID.
          EXPECT_EQ(LowWord(static_cast<WParam>(SendMessage(box, kMsgDmGetDefId, 0, 0))),
                    kPrintOneRecord);
          EXPECT_TRUE(Enabled(box, kPrintOneRecord));
          for (int off : {kPrintPause, kPrintPreviewButton, kPrintSettingsButton}) {
            EXPECT_FALSE(Enabled(box, off)) << "while recording: " << off;
          }
          SetDlgItemText(box, kPrintIdField, std::u16string_view(u"X"));
          checked = true;
          Press(box, kPrintOneRecord);
        }}});
  Command* command = nullptr;
  ASSERT_EQ(run(kCommandPrint, &command), S_OK);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(checked);
  ASSERT_NE(command, nullptr);
  // The job writes its own statement. The window is neither split nor showing extra text, so the
  // mode is the main record; the ID is the text typed in the dialog, and RecordPosition stands for
  // both ends of a range of one record.
  command->record(&recorder);
  EXPECT_EQ(
      recorder.statements,
      std::vector<std::string>{"Print qvxPrintMainRecord,\"X\",RecordPosition,RecordPosition"});
  command->Release();
  char id[32] = {};
  GetRegistryString(formats::kPrintSettingsKey, "ID", "", id, sizeof id);
  EXPECT_STREQ(id, "X") << "the ID is kept for the next print";
  window_->stepBrowseSet = nullptr;
  BMCB::release(steps);
}

TEST_F(PrintDialogs, AProtectedIdCannotBeEditedAndIsWrittenBackAsItWas) {
  // Both values are stored before the command runs, so that the dialog finds them when it opens.
  ASSERT_EQ(SetRegistryString(formats::kPrintSettingsKey, "ID", "Office copy", nullptr),
            registry::kSuccess);
  ASSERT_EQ(SetRegistryDword(formats::kPrintSettingsKey, "ID Protected", 1, 0), registry::kSuccess);
  bool readOnly = false;
  Script script({{[] { return TopWindow(u"Print") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Print");
                    EXPECT_EQ(GetDlgItemText(box, kPrintIdField), u"Office copy");
                    readOnly = (GetWindowLongPtr(GetDlgItem(box, kPrintIdField), kGwlStyle) &
                                kEsReadOnly) != 0;
                    // The read-only style stops typing but not SetDlgItemText. The field really
                    // changes here, so the check on the stored ID shows that the dialog does not
                    // take a protected ID from the field.
                    SetDlgItemText(box, kPrintIdField, std::u16string_view(u"Changed"));
                    // Setting the check mark by message sends the dialog no click, so the Press
                    // after it is what tells the dialog.
                    SendDlgItemMessage(box, kPrintNoImages, kBmSetCheck, 1, 0);
                    Press(box, kPrintNoImages);
                    Press(box, kIdOk);
                  }}});
  Command* command = nullptr;
  ASSERT_EQ(run(kCommandPrint, &command), S_OK);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(readOnly);
  if (command != nullptr) command->Release();
  const formats::PrintUserSettings stored = formats::ReadPrintUserSettings();
  EXPECT_EQ(stored.id, "Office copy");
  EXPECT_EQ(stored.suppressOutput, 2u) << "images left out: bit 1";
}

// The flags are a bit set. 0x2 is bit 1, an error: the three buttons are off and one line is
// listed. 0x8 is bit 3 alone: printing stays on and the list is empty. 0x408 is 0x400 + 0x8, bits
// 10 and 3, and lists one line because only bit 10 has a text.
TEST_F(PrintDialogs, LayoutErrorsKeepPrintingOffAndAreListedButAWarningIsNot) {
  struct Case {
    int vFlags;
    bool printable;
    int listed;
  };
  // Bit 3 is a warning without a text of its own; bit 10 one with a text.
  for (const Case& c : {Case{0x2, false, 1}, Case{0x8, true, 0}, Case{0x408, true, 1}}) {
    SCOPED_TRACE(c.vFlags);
    PrintRun printRun;
    printRun.window = window_;
    printRun.format = layout_.get();
    printRun.request.format = layout_.get();
    printRun.count = 3;
    printRun.spec.vFlags = c.vFlags;
    bool seen = false;
    Script script({{[] { return TopWindow(u"Print") != 0; },
                    [&] {
                      const WindowHandle box = TopWindow(u"Print");
                      for (int id : {int(kIdOk), kPrintOneRecord, kPrintPreviewButton}) {
                        EXPECT_EQ(Enabled(box, id), c.printable) << id;
                      }
                      EXPECT_EQ(SendDlgItemMessage(box, kPrintErrorList, kLbGetCount, 0, 0),
                                c.listed);
                      // position stays at its default 0 and is shown counted from 1, hence "1 of
                      // 3" with a count of 3.
                      EXPECT_EQ(GetDlgItemText(box, kPrintFromCurrent),
                                u"Start at the &current record (1 of 3)");
                      seen = true;
                      Press(box, kIdCancel);
                    }}});
    EXPECT_EQ(RunPrintDialog(&printRun, window_->window), kPrintCancelled);
    // Checks inside a step count for nothing if the step never runs; seen proves that it did.
    EXPECT_TRUE(seen);
  }
}

// previewAtOnce is how Print Preview goes on to the preview by itself. With an error bit set there
// is nothing to preview, so the dialog must end as cancelled.
TEST_F(PrintDialogs, PrintPreviewOverAFaultyLayoutOnlyBeepsAndTheDialogCloses) {
  PrintRun printRun;
  printRun.window = window_;
  printRun.format = layout_.get();
  printRun.request.format = layout_.get();
  printRun.spec.vFlags = 0x1;
  printRun.previewAtOnce = true;
  // No step answers: the dialog has to close by itself, without a preview.
  Script script({});
  EXPECT_EQ(RunPrintDialog(&printRun, window_->window), kPrintCancelled);
  EXPECT_TRUE(TopWindow(u"Preview printed output") == 0);
}

// The second step's condition also holds before the preview opens, so the order matters: the
// preview is closed with its print button first, and then the Print dialog is looked for
// underneath.
TEST_F(PrintDialogs, PrintInThePreviewOfPrintPreviewComesBackToTheDialogToPrint) {
  bool dialogStayed = false;
  Script script({{[] { return TopWindow(u"Preview printed output") != 0; },
                  [] { Press(TopWindow(u"Preview printed output"), kIdOk); }},
                 {[] { return TopWindow(u"Preview printed output") == 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Print");
                    dialogStayed = box != 0;
                    if (box != 0) Press(box, kPrintOneRecord);
                  }}});
  Command* command = nullptr;
  ASSERT_EQ(run(kCommandPrintPreview, &command), S_OK);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(dialogStayed);
  ASSERT_NE(command, nullptr);
  command->Release();
  // Cancel in the preview closes the Print dialog as cancelled.
  Script cancelled({{[] { return TopWindow(u"Preview printed output") != 0; },
                     [] { Press(TopWindow(u"Preview printed output"), kIdCancel); }}});
  // command still holds the address of the job released above, so finding null afterwards shows
  // that the handler clears *out when the user cancels.
  EXPECT_EQ(run(kCommandPrintPreview, &command), S_FALSE);
  EXPECT_TRUE(cancelled.finished());
  EXPECT_EQ(command, nullptr);
}

// The dialog is told the page just printed and offers the one after it: 3 gives "Page 3" in the
// text and "page 4" on the button. Both texts are copied before the press, since the controls are
// gone once the call returns.
TEST_F(PrintDialogs, TheSinglePageDialogNamesThePagesAndAnswersByItsButtons) {
  struct Case {
    int button;
    formats::PageRenderer::PauseAnswer answer;
  };
  const Case cases[] = {{141, formats::PageRenderer::PauseAnswer::kNextPage},
                        {142, formats::PageRenderer::PauseAnswer::kAllRemaining},
                        {kIdCancel, formats::PageRenderer::PauseAnswer::kCancel}};
  for (const Case& c : cases) {
    std::u16string text, next;
    Script script({{[] { return TopWindow(u"Single-page printing") != 0; },
                    [&] {
                      const WindowHandle box = TopWindow(u"Single-page printing");
                      text = GetDlgItemText(box, 140);
                      next = GetDlgItemText(box, 141);
                      Press(box, c.button);
                    }}});
    EXPECT_EQ(RunSinglePageDialog(window_->window, 3), c.answer);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(text, u"Page 3 has been printed.");
    EXPECT_EQ(next, u"&Print page 4");
  }
}

// This run has no record set and fills a single page, so no start of a page 2 becomes known and
// the button stays disabled.
TEST_F(PrintDialogs, ThePreviewOfTheLastPageOffersNoNextPageAndPrintClosesWithOne) {
  PrintRun printRun;
  printRun.window = window_;
  printRun.format = layout_.get();
  printRun.request.format = layout_.get();
  printRun.spec.printerName = "Office";
  bool seen = false;
  Script script({{[] { return TopWindow(u"Preview printed output") != 0; },
                  [&] {
                    const WindowHandle box = TopWindow(u"Preview printed output");
                    EXPECT_TRUE(Shown(box, kPreviewCanvas));
                    EXPECT_FALSE(Enabled(box, kPreviewNextPage)) << "one page only";
                    // A disabled button holding the focus would leave the keyboard without a
                    // target, so the preview moves the focus to Cancel.
                    EXPECT_NE(GetFocus(), GetDlgItem(box, kPreviewNextPage));
                    seen = true;
                    Press(box, kIdOk);
                  }}});
  EXPECT_EQ(RunPreview(&printRun, window_->window), 1);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace norvane::windows
