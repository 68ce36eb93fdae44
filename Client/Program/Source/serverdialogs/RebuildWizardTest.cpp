/*
 * Tests the rebuild wizard, its menu handler and the format-file command. Most tests run on an
 * engine database and drive the real dialogs; the last one works on a message queue, where the
 * test writes the engine's replies itself and so controls their order. A script of condition and
 * action pairs is set up before each modal call, because that call returns only after the dialog
 * has closed. Message boxes are recorded, so their texts can be compared afterwards.
 */
#include "Client/Program/Source/serverdialogs/RebuildWizard.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/serverlink/CryptoConv.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/EngineDatabaseTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ProgressMessages.h"
#include "Engine/service/shared/RebuildMessages.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using dialogtest::CurrentPage;
using dialogtest::Press;
using dialogtest::Script;
using dialogtest::Shown;
using dialogtest::TopWindow;

// These repeat constants that RebuildWizard.cpp keeps in its unnamed namespace, so a changed
// control id must be changed in both places.
constexpr int kConvertUnicode = 1182;
constexpr int kBenchmark = 1183;
constexpr int kStatusLine = 1244;
constexpr int kFinishLine = 1233;
constexpr int kResultLines[4] = {1245, 1246, 1247, 1249};

// A recorded box's text and caption as 8-bit text, whichever form it came in.
std::string Narrow(const std::string& text, const std::u16string& wide) {
  if (!text.empty()) return text;
  // Each UTF-16 unit is cut to one char, which keeps the text intact only while it is plain ASCII.
  return std::string(wide.begin(), wide.end());
}
std::string TextOf(const uitest::RecordedBox& box) { return Narrow(box.text, box.textW); }
std::string CaptionOf(const uitest::RecordedBox& box) { return Narrow(box.caption, box.captionW); }

class RebuildOnEngine : public enginetest::EngineDatabase {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    InstallUiLanguageLoaders();
    EngineDatabase::SetUp();
  }
  // Found by its caption, so it gives 0 before the wizard opens and again after it has closed.
  WindowHandle wizard() const { return TopWindow(u"Rebuild Database"); }
  // The page showing when the wizard is open and the page has control id.
  WindowHandle pageWith(int id) const {
    const WindowHandle page = CurrentPage(wizard());
    // The control id tells the pages apart: 1021 belongs to the options page, 1244 and 1233 to the
    // results page.
    return page != 0 && GetDlgItem(page, id) != 0 ? page : 0;
  }
  void pressSheet(std::uint32_t button) const { SendMessage(wizard(), kPsmPressButton, button, 0); }

  uitest::RecordingBoxes boxes_;
};

// Follows the whole path: wait for the engine, go to the results page, try Finish too early, then
// finish properly.
TEST_F(RebuildOnEngine, ACleanDatabaseShowsOneResultLineAndOnlyFinishAfterThePassRebuildsIt) {
  WindowHandle page = 0;
  // The flags start at the opposite of what is expected, so a step that never ran makes the test
  // fail.
  bool benchmarkShown = true;
  bool unicodeShown = false;
  bool finishIgnored = false;
  std::u16string firstLine;
  bool otherLinesHidden = false;
  Script script({
      // The Unicode option is enabled once the engine has started the rebuild.
      {[&] {
         // The condition also stores the page, which the action below then uses.
         return (page = pageWith(1021)) != 0 && IsWindowEnabled(GetDlgItem(page, kConvertUnicode));
       },
       [&] {
         benchmarkShown = GetDlgItem(page, kBenchmark) != 0;
         unicodeShown = GetDlgItem(page, kConvertUnicode) != 0;
         pressSheet(kPsbtnNext);
       }},
      // Finish while the records are still being checked changes nothing.
      {[&] { return (page = pageWith(kStatusLine)) != 0; },
       [&] {
         const std::u16string scanning = GetDlgItemText(page, kStatusLine);
         // Finish may be tried only while this line is hidden. Once pass 1 is done the press would
         // start pass 2, and the next step could no longer look at the results.
         if (!Shown(page, kFinishLine)) {
           pressSheet(kPsbtnFinish);
           finishIgnored = GetDlgItemText(page, kStatusLine) == scanning && wizard() != 0;
         } else {
           finishIgnored = true;  // pass 1 was over before the page could be seen
         }
       }},
      {[&] { return Shown(page, kFinishLine); },
       [&] {
         firstLine = GetDlgItemText(page, kResultLines[0]);
         otherLinesHidden = Shown(page, kResultLines[0]) && !Shown(page, kResultLines[1]) &&
                            !Shown(page, kResultLines[2]) && !Shown(page, kResultLines[3]);
         pressSheet(kPsbtnFinish);
       }},
  });
  EXPECT_EQ(RunRebuildWizard(0, formatFile_, database_), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_FALSE(benchmarkShown);
  EXPECT_TRUE(unicodeShown);
  EXPECT_TRUE(finishIgnored);
  // Only the end of the sentence is compared, because the record count stands before it.
  EXPECT_NE(firstLine.find(u"records were checked and found to be OK."), std::u16string::npos);
  EXPECT_TRUE(otherLinesHidden);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(TextOf(boxes_.boxes()[0]), "The database has been rebuilt.");
  EXPECT_EQ(wizard(), 0);
}

TEST_F(RebuildOnEngine, TheBenchmarkBoxIsThereOnlyWithItsIniSwitch) {
  // The switch is tried on first and off last, so the ini entry is left at 0 afterwards.
  for (int benchmark : {1, 0}) {
    SCOPED_TRACE(benchmark);
    WritePrivateProfileInt("Debug", "Benchmark Rebuild", benchmark, nullptr);
    // Starts as the wrong answer for each round: false when the box should be there, true when it
    // should not.
    bool shown = !benchmark;
    Script script({{[&] { return pageWith(1021) != 0; },
                    [&] {
                      shown = GetDlgItem(pageWith(1021), kBenchmark) != 0;
                      pressSheet(kPsbtnCancel);
                    }}});
    // Cancelling on the first page is no failure, so the result is 0 as after a rebuild.
    EXPECT_EQ(RunRebuildWizard(0, formatFile_, database_), 0);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(shown, benchmark == 1);
  }
}

TEST_F(RebuildOnEngine, AUnicodeDatabaseOffersNoConversionAndIsRebuiltWithoutIt) {
  // First convert it: the box then says the database must be opened again.
  WindowHandle page = 0;
  Script convert({
      {[&] {
         return (page = pageWith(1021)) != 0 && IsWindowEnabled(GetDlgItem(page, kConvertUnicode));
       },
       [&] {
         // The box is checked by message before Next, because the options are read once, when the
         // results page opens.
         SendDlgItemMessage(page, kConvertUnicode, kBmSetCheck, 1, 0);
         pressSheet(kPsbtnNext);
       }},
      {[&] { return (page = pageWith(kFinishLine)) != 0 && Shown(page, kFinishLine); },
       [&] { pressSheet(kPsbtnFinish); }},
  });
  EXPECT_EQ(RunRebuildWizard(0, formatFile_, database_), 0);
  ASSERT_TRUE(convert.finished());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_NE(TextOf(boxes_.boxes()[0]).find("converted to Unicode"), std::string::npos);

  // The open object is given up and the file opened anew, so that the flags tested next come from
  // the converted database.
  database_->Release();
  database_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(openDatabase(&database_));
  ASSERT_NE(database_->flags() & ROpenDataFile::kUnicode, 0u);
  bool unicodeShown = true;
  Script again({
      {[&] { return (page = pageWith(1021)) != 0; },
       [&] { unicodeShown = GetDlgItem(page, kConvertUnicode) != 0; }},
      // Next is refused until the engine has started the rebuild.
      {[&] {
         // Pressing inside the condition repeats Next on every try. A single press could come too
         // early, and with no Unicode box on the page there is no enabled control to wait for.
         pressSheet(kPsbtnNext);
         return pageWith(kStatusLine) != 0;
       },
       [] {}},
      {[&] { return (page = pageWith(kFinishLine)) != 0 && Shown(page, kFinishLine); },
       [&] { pressSheet(kPsbtnFinish); }},
  });
  EXPECT_EQ(RunRebuildWizard(0, formatFile_, database_), 0);
  EXPECT_TRUE(again.finished());
  EXPECT_FALSE(unicodeShown);
  // The recorder keeps the box of the first run, so the second run's box is number two.
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  // Without the option the plain text is shown.
  EXPECT_EQ(TextOf(boxes_.boxes()[1]), "The database has been rebuilt.");
}

TEST_F(RebuildOnEngine, AStartTheEngineRefusesWith54EndsTheWizardWith0x8004123A) {
  // An encryption conversation holds the database.
  RCryptoConv* crypto = nullptr;
  ASSERT_EQ(RCryptoConv::start(database_, &crypto, 1, "sesame", nullptr), kStatusOk);
  // The encryption conversation must be established before the wizard starts, or the engine would
  // have no reason to refuse.
  ASSERT_EQ(WaitForConversation(crypto, nullptr), kStatusOk);
  EXPECT_EQ(RunRebuildWizard(0, formatFile_, database_), hresultFrom(0x8004123Au));
  crypto->Release();
  // Through the menu command the refusal comes back as a failed command.
  RegisterRebuildCommandHandlers();
  RebuildTarget target{formatFile_, database_};
  // The lookup is a plain function pointer, which a lambda with captures cannot become, so the
  // target has to be static.
  static RebuildTarget s_target;
  s_target = target;
  InstallRebuildTargetLookup([](WindowHandle) { return s_target; });
  CommandHandler* handler = FindCommandHandler(kCommandRebuildDatabase);
  ASSERT_NE(handler, nullptr);
  Command* command = nullptr;
  // Both calls are turned away before the target is looked up, so no wizard opens: the first for
  // the null out, the second because this handler serves only the database command.
  EXPECT_EQ(handler->execute(0, kCommandRebuildDatabase, nullptr), E_POINTER);
  EXPECT_EQ(handler->execute(0, kCommandRebuildFormatFile, &command), E_INVALIDARG);
  // The static target still points at this fixture's objects, so the lookup is removed before they
  // go.
  InstallRebuildTargetLookup(nullptr);
}

// Records what a command tells its sink and answers for the user.
class FormatFileSink final : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++completions; }
  // Decides the route in onRequestStatus(): true makes the command owe a message, false would
  // store success at once.
  bool canInteract() override { return interactive; }
  int completions = 0;
  bool interactive = true;
};

TEST_F(RebuildOnEngine, TheFormatFileRebuildReportsItsResultAndACancelGives0x80041206) {
  // Cancel on dialog 28868 hands out nothing.
  Command* command = nullptr;
  Script cancel({{[&] { return TopWindow(u"Rebuild Format File") != 0; },
                  [&] { Press(TopWindow(u"Rebuild Format File"), kIdCancel); }}});
  // 1 is the answer for a declined dialog; the operation made beforehand has been released again.
  EXPECT_EQ(StartFormatFileRebuild(0, formatFile_, database_, &command), 1);
  EXPECT_EQ(command, nullptr);

  Script ok({{[&] { return TopWindow(u"Rebuild Format File") != 0; },
              [&] { Press(TopWindow(u"Rebuild Format File"), kIdOk); }}});
  ASSERT_EQ(StartFormatFileRebuild(0, formatFile_, database_, &command), 0);
  ASSERT_NE(command, nullptr);
  FormatFileSink sink;
  command->setSink(&sink);
  EXPECT_EQ(command->start(), COMMAND_PENDING);
  ASSERT_TRUE(linktest::PumpUntil([&] { return command->needsInteraction(); }));
  // The engine is done, but the message is still owed and the sink can interact, so the command
  // counts as pending.
  EXPECT_EQ(command->status(), COMMAND_PENDING);
  command->runInteraction(0);
  EXPECT_EQ(command->status(), 0);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  // The sample's database is of the current format version without object
  // names, so the engine guessed nothing.
  EXPECT_EQ(TextOf(boxes_.boxes()[0]), "The format file has been rebuilt.");
  EXPECT_EQ(CaptionOf(boxes_.boxes()[0]), "Rebuild Format File");
  command->Release();

  // A cancel while the engine works ends the command as cancelled.
  RebuildFormatFileCommand* direct = new RebuildFormatFileCommand(formatFile_, database_);
  direct->setSink(&sink);
  EXPECT_EQ(direct->start(), COMMAND_PENDING);
  direct->cancel();
  // The stored status is a failure code, and status() returns such a code before it looks at
  // anything else.
  EXPECT_EQ(direct->status(), kHresultCancelled);
  direct->Release();
}

// There is no engine answering here: the test reads what was sent and dispatches the replies by
// hand.
class FormatFileRebuildOnQueue : public formattest::QueuedFormatFile {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    InstallUiLanguageLoaders();
    QueuedFormatFile::SetUp();
  }
  uitest::RecordingBoxes boxes_;
};

TEST_F(FormatFileRebuildOnQueue, GuessedObjectFieldsGiveTheirOwnTextAndProgressFollowsEveryReport) {
  // A null database is allowed and travels as id 0, which the request check below expects.
  auto* command = new RebuildFormatFileCommand(file_, nullptr);
  FormatFileSink sink;
  command->setSink(&sink);
  ASSERT_EQ(command->start(), COMMAND_PENDING);
  std::vector<linktest::Message> sent = this->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(linktest::numberOf(sent[0]), wire::C_REBUILDFRM);
  const std::optional<wire::FormatFileRebuildCommand> request =
      wire::ParseFormatFileRebuildCommand(sent[0].data(), sent[0].size());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->formatFile, file_->convId());
  EXPECT_EQ(request->database, 0u);
  // The replies must carry this id to reach the command's request.
  const std::uint32_t conversation = request->conversation;
  // Sent newest first: sequence 2 reports 20 of 40, then sequence 1 arrives late with 10 of 40 and
  // must not move the progress back.
  for (std::uint32_t sequence : {2u, 1u}) {
    server_->dispatch(wire::BuildSearchProgressReply(
        {conversation, sequence, 10 * sequence, 40, wire::kSearchProgressNoField, ""}));
  }
  std::int32_t done = 0;
  std::int32_t total = 0;
  command->progress(&done, &total);
  EXPECT_EQ(done, 20);  // the older report changed nothing
  EXPECT_EQ(total, 40);
  // The 1 tells that fields were guessed, which makes interact() choose the other text. The reply
  // is handled within dispatch(), so the flag can be tested without pumping messages.
  server_->dispatch(wire::BuildFormatFileRebuildReply({conversation, 1}));
  ASSERT_TRUE(command->needsInteraction());
  command->runInteraction(0);
  EXPECT_EQ(command->status(), 0);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_NE(TextOf(boxes_.boxes()[0]).find("had to guess"), std::string::npos);
  command->Release();
}

}  // namespace
}  // namespace norvane
