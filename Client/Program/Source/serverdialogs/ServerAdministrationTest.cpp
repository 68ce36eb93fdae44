/*
 * Drives the real password dialogue and sheet against a scripted server that speaks the other side
 * of the conversation. Each test sets up the server's behaviour, builds a Script of steps, and
 * then makes the blocking call, during whose message loop the steps run. A step pairs a condition
 * to wait for with an action, so replies from the link's thread need no fixed delays. The server
 * side runs on that thread, which is why its recorded data is locked and why it has to outlive the
 * link. Results are checked through the returned code, the command handed out and the messages the
 * peer received.
 */
#include "Client/Program/Source/serverdialogs/ServerAdministration.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/serverdialogs/RebuildWizard.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/PasswordChallenge.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/PasswordExchange.h"
#include "Engine/service/shared/ServerManagementMessages.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using dialogtest::CurrentPage;
using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;
using linktest::at14;
using linktest::Message;
using linktest::numberOf;
using linktest::PumpUntil;
using Digest = std::array<std::uint8_t, 20>;

constexpr int kPasswordEdit = 102;
constexpr int kSectionEdit = 1120;
constexpr int kSectionName = 1036;

// The digest serves as the server's secret. Empty text is valid input and gives the digest of zero
// bytes.
Digest Sha1Of(const std::string& text) {
  Digest digest{};
  Sha1Digest(digest.data(), text.data(), text.size());
  return digest;
}

// The server's side of the administration, on the peer's connection
// thread: the challenge over the digest of its password (or a refusal),
// the grant once the proof matches (else S_FAIL 35), and the two sections.
class AdministeredServer {
 public:
  explicit AdministeredServer(const std::string& password) : secret_(Sha1Of(password)) {}

  // S_FAIL's code for C_SERVER_MANAGEMENT; 0 to challenge; -1 to stay silent.
  int refuseOpen = 0;
  bool namedReadOnly = false;
  // The conversation ends (S_END) in place of the first section.
  bool endInSheet = false;

  ScriptedPeer::Script script() {
    const ScriptedPeer::Script hello = ScriptedPeer::signOn(19, 0);
    return [this, hello](ScriptedPeer& peer, const Message& command) {
      // The sign-on script sees every command first, so the link can open before the
      // administration commands are looked at.
      hello(peer, command);
      // Guards the state shared with the test's thread, which reads the recorded puts through
      // sentPuts().
      std::lock_guard<std::mutex> hold(lock_);
      const std::uint16_t number = numberOf(command);
      if (number == wire::C_SERVER_MANAGEMENT) {
        // Remembered for the replies to later commands, which are addressed with this same number.
        conversation_ = at14(command);
        if (refuseOpen < 0) return;
        if (refuseOpen > 0) {
          peer.reply(wire::BuildFailReply({conversation_, refuseOpen, 0}));
          return;
        }
        // The server starts from the digest of its password. The client reaches the same shared
        // value only if the digest of the typed bytes is the same.
        const Digest base = ExchangeBase(secret_.data(), secret_.size(), nullptr, 0);
        ASSERT_EQ(exchange_.start(base.data(), base.size()), kStatusOk);
        // Sends this side's public value; exchange_ keeps the rest until the response arrives.
        peer.reply(*wire::BuildPwdChallengeReply({conversation_, 0, exchange_.ownValue()}));
      } else if (number == wire::C_PWD_RESPONSE) {
        const auto response = wire::ParsePwdResponseCommand(command);
        ASSERT_TRUE(response.has_value());
        Digest shared{};
        ASSERT_EQ(exchange_.finish(response->value.data(), response->value.size(), &shared),
                  kStatusOk);
        // A wrong password shows here: the two sides derived different shared values, so the
        // proofs differ and the client gets code 35.
        if (response->proof != ExchangeProof(shared)) {
          peer.reply(wire::BuildFailReply({conversation_, 35, 0}));
          return;
        }
        // Confirmation and grant go out back to back, so the dialogue must accept the first and
        // stay open for the second.
        peer.reply(wire::BuildPwdConfirmReply(conversation_, shared));
        peer.reply(wire::BuildServerManagementReply(conversation_, 7));
      } else if (number == wire::C_SERVER_GETFILE && endInSheet) {
        // Answers a request for a section with the end of the conversation, at a time when the
        // sheet is already open.
        peer.reply(wire::MessageWriter::reply(wire::S_END, conversation_).finish());
      } else if (number == wire::C_SERVER_GETFILE) {
        const std::uint32_t section =
            *wire::ParseServerGetFileCommand(command.data(), command.size());
        // Only the named section can be marked read-only; the hidden one is writable in every
        // test.
        const bool named = section == wire::kFileListNamedSection;
        peer.reply(wire::BuildServerGetFileReply(
            conversation_, {section, named && namedReadOnly,
                            named ? "cards=/data/cards.fil\n" : "staff=/data/staff.fil\n"}));
      } else if (number == wire::C_SERVER_PUTFILE) {
        // Records the section without replying, since the client closes its sheet without waiting
        // for an answer.
        puts_.push_back(*wire::ParseServerPutFileCommand(command.data(), command.size()));
      }
    };
  }

  std::vector<wire::ServerFileSection> sentPuts() {
    // Returns a copy made under the lock, so the caller can examine it while the link's thread
    // goes on.
    std::lock_guard<std::mutex> hold(lock_);
    return puts_;
  }

 private:
  std::vector<wire::ServerFileSection> puts_;
  std::mutex lock_;
  Digest secret_;
  PasswordExchange exchange_;
  std::uint32_t conversation_ = 0;
};

bool Sent(const ScriptedPeer& peer, std::uint16_t number) {
  for (std::uint16_t each : peer.commandNumbers()) {
    if (each == number) return true;
  }
  return false;
}

// One row's own link: the server side, the peer and the server over it,
// the server released and gone before the script's owner.
struct AdministeredLink {
  // The server is created over the address of peer, so peer is declared before it; admin comes
  // first of all so that it is destroyed last.
  explicit AdministeredLink(const std::string& password)
      : admin(password), server(ScriptedServer::create(&peer, "admin.example")) {}
  // The peer's script runs on the link's thread until the server is gone.
  ~AdministeredLink() {
    // Waits until the server is really gone, because until then the link's thread may still run
    // the script, which uses admin.
    server->release();
    EXPECT_TRUE(PumpUntil([&] { return peer.serverDeleted(); }));
  }
  void open() {
    // The script is set before opening, since the sign-on already needs its replies.
    peer.setScript(admin.script());
    ASSERT_EQ(server->open(), kStatusOk);
  }

  AdministeredServer admin;
  ScriptedPeer peer;
  ScriptedServer* server;
};

// Gives each test a UI thread with the toolkit's controls and the language texts, and one server
// over a scripted peer.
class ServerAdministrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    InstallUiLanguageLoaders();
    server_ = ScriptedServer::create(&peer_, "admin.example");
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    // A command handed out by a failed run carries one reference, which the fixture gives back.
    if (command_ != nullptr) command_->Release();
    server_->release();
    EXPECT_TRUE(PumpUntil([&] { return peer_.serverDeleted(); }));
  }
  // The peer's script runs on the link's thread until the server is gone,
  // so its server side lives as long as the fixture.
  AdministeredServer& serve(const std::string& password, int refuseOpen = 0,
                            bool namedReadOnly = false) {
    admin_ = std::make_unique<AdministeredServer>(password);
    // Both settings are made before open(), after which the link's thread may read them.
    admin_->refuseOpen = refuseOpen;
    admin_->namedReadOnly = namedReadOnly;
    peer_.setScript(admin_->script());
    EXPECT_EQ(server_->open(), kStatusOk);
    return *admin_;
  }
  static WindowHandle passwordDialog() { return TopWindow(u"Norvane"); }
  static WindowHandle sheet() { return TopWindow(u"Server Administration"); }
  // The sheet's page with that section name once its text has come.
  static WindowHandle loadedPage(const char16_t* name) {
    // The name in the page tells which of the two is in front, and non-empty text shows that the
    // server's section has arrived. Zero means not yet, so a step can wait on it.
    const WindowHandle page = CurrentPage(sheet());
    return page != 0 && GetDlgItemText(page, kSectionName) == name &&
                   !GetDlgItemText(page, kSectionEdit).empty()
               ? page
               : 0;
  }
  static Script::Step typePassword(const char16_t* password) {
    // OK becomes enabled when the challenge arrives, so waiting for that keeps the press from
    // being ignored.
    return {[] {
              const WindowHandle dialog = passwordDialog();
              return dialog != 0 && IsWindowEnabled(GetDlgItem(dialog, kIdOk));
            },
            [password] {
              SetDlgItemText(passwordDialog(), kPasswordEdit, password);
              Press(passwordDialog(), kIdOk);
            }};
  }
  bool sent(std::uint16_t number) const { return Sent(peer_, number); }

  std::unique_ptr<AdministeredServer> admin_;
  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
  Command* command_ = nullptr;
};

TEST_F(ServerAdministrationTest, CancelBeforeAnyReplyGivesOneAndSendsNothingMore) {
  // With -1 the server never answers, so the dialogue stays as it was when it opened.
  serve("sesame", -1);
  bool okDisabled = false;
  // Waits for the opening command too, so that cancelling is tested with a conversation under way.
  Script script({{[this] { return passwordDialog() != 0 && sent(wire::C_SERVER_MANAGEMENT); },
                  [&] {
                    okDisabled = !IsWindowEnabled(GetDlgItem(passwordDialog(), kIdOk));
                    EXPECT_EQ(GetDlgItemText(passwordDialog(), 103), u"admin.example");
                    Press(passwordDialog(), kIdCancel);
                  }}});
  // A cancel gives 1 and no command, which sets it apart from a failure, returned as 0 with a
  // command.
  EXPECT_EQ(ServerAdministration(&command_, 0, server_), 1);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(command_, nullptr);
  EXPECT_TRUE(okDisabled);
  for (std::uint16_t number :
       {wire::C_PWD_RESPONSE, wire::C_SERVER_GETFILE, wire::C_SERVER_PUTFILE}) {
    EXPECT_FALSE(sent(number)) << number;
  }
}

// The server proves nothing unless the client's secret is the digest of
// exactly the typed bytes: an empty password is the digest of nothing.
TEST_F(ServerAdministrationTest, EditingOnlyTheHiddenPageSendsOnePutWithSectionOne) {
  AdministeredServer& admin = serve("");
  std::u16string visibleText;
  Script script({
      typePassword(u""),
      {[] { return loadedPage(u"[Named Files]") != 0; },
       [&] {
         visibleText = GetDlgItemText(loadedPage(u"[Named Files]"), kSectionEdit);
         // Turning to the second page creates its window, and that is what requests the hidden
         // section.
         SendMessage(sheet(), kPsmSetCurSel, 1, 0);
       }},
      {[] { return loadedPage(u"[Hidden Files]") != 0; },
       [] {
         // Setting the text raises the edit's change notification, which marks the page as
         // modified just as typing would.
         SetDlgItemText(loadedPage(u"[Hidden Files]"), kSectionEdit, u"staff=/data/new.fil");
         SendMessage(sheet(), kPsmPressButton, kPsbtnOk, 0);
       }},
  });
  EXPECT_EQ(ServerAdministration(&command_, 0, server_), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(command_, nullptr);
  EXPECT_EQ(visibleText, u"cards=/data/cards.fil\n");
  // The put travels over the link's thread and may arrive after the sheet has closed, so the test
  // pumps until the peer has seen it.
  ASSERT_TRUE(PumpUntil([&] { return Sent(peer_, wire::C_SERVER_PUTFILE); }));
  const std::vector<wire::ServerFileSection> puts = admin.sentPuts();
  // The visible page was loaded but not edited. A second put here would mean that loading the
  // server's text had counted as an edit.
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].section, wire::kFileListHiddenSection);
  EXPECT_EQ(puts[0].text, "staff=/data/new.fil");
}

// The section's edit keeps its selection while the focus is elsewhere:
// Tab in again (which selects all of an edit) brings the old one back.
TEST_F(ServerAdministrationTest, TheSectionEditGetsBackItsSelectionWhenTheFocusReturns) {
  serve("");
  std::uint32_t start = 0, end = 0;
  Script script({
      typePassword(u""),
      {[] { return loadedPage(u"[Named Files]") != 0; },
       [] {
         const WindowHandle edit = GetDlgItem(loadedPage(u"[Named Files]"), kSectionEdit);
         SetFocus(edit);
         // Characters 2 to 5 match neither a fresh caret nor a full selection, so they can only
         // come back from the stored values.
         SendMessage(edit, kEmSetSel, 2, 5);
         SendMessage(sheet(), kMsgNextDlgCtl, 0, 0);  // Tab: the focus leaves
       }},
      {[] { return true; },
       [] {
         const WindowHandle edit = GetDlgItem(loadedPage(u"[Named Files]"), kSectionEdit);
         // With 1 as the last argument the message names the control to focus, instead of moving
         // to the next one.
         SendMessage(sheet(), kMsgNextDlgCtl, static_cast<WParam>(edit), 1);  // back in
       }},
      {[] { return true; },
       [&] {
         // Read in a step of its own, because the page posts the old selection and that message
         // has to be handled first.
         const WindowHandle edit = GetDlgItem(loadedPage(u"[Named Files]"), kSectionEdit);
         SendMessage(edit, kEmGetSel, reinterpret_cast<WParam>(&start),
                     reinterpret_cast<LParam>(&end));
         // Cancel is enough to end the run; this test does not look at the returned code.
         SendMessage(sheet(), kPsmPressButton, kPsbtnCancel, 0);
       }},
  });
  (void)ServerAdministration(&command_, 0, server_);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(start, 2u);
  EXPECT_EQ(end, 5u);
}

TEST_F(ServerAdministrationTest, AReadOnlySectionIsNeverSentBackEvenWhenItsTextChanged) {
  AdministeredServer& admin = serve("", 0, true);
  Script script({
      typePassword(u""),
      {[] { return loadedPage(u"[Named Files]") != 0; },
       [] {
         // A read-only edit refuses typing but still takes text from a program. The page becomes
         // modified, so its read-only check alone holds the put back.
         SetDlgItemText(loadedPage(u"[Named Files]"), kSectionEdit, u"changed");
         SendMessage(sheet(), kPsmPressButton, kPsbtnOk, 0);
       }},
  });
  // Holding back a read-only section is not a failure: OK still closes the sheet, with 0 and no
  // command.
  EXPECT_EQ(ServerAdministration(&command_, 0, server_), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(command_, nullptr);
  EXPECT_FALSE(sent(wire::C_SERVER_PUTFILE));
  EXPECT_TRUE(admin.sentPuts().empty());
}

TEST_F(ServerAdministrationTest, RefusalsComeBackAsACommandWithTheirOwnText) {
  struct Row {
    const char* name;
    int refuseOpen;
    const char16_t* typed;  // null: the dialogue never asks
    HRESULT status;
    bool answered;
    const char16_t* text;
  };
  // The first two rows share a status and differ in whether a password was sent, which alone
  // selects the text. The third differs in its code.
  const Row rows[] = {
      {"35 before a password", 35, nullptr, hresultFrom(0x80048023u), false,
       u"Remote administration is not allowed for this server."},
      {"35 after a wrong password", 0, u"wrong", hresultFrom(0x80048023u), true,
       u"The server administration password you have entered is not valid for this server."},
      {"54: another administrator", 54, nullptr, hresultFrom(0x80048036u), false,
       u"Someone else is currently doing administration on this server.  Please try later."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh link, since a conversation that was refused has used up the previous
    // one's scripted exchange.
    AdministeredLink link("sesame");
    link.admin.refuseOpen = row.refuseOpen;
    ASSERT_NO_FATAL_FAILURE(link.open());
    ScriptedServer* server = link.server;
    std::vector<Script::Step> steps;
    // Without a typed password the script has no steps: the server's refusal has to close the
    // dialogue unaided.
    if (row.typed != nullptr) steps.push_back(typePassword(row.typed));
    Script script(steps);
    Command* command = nullptr;
    EXPECT_EQ(ServerAdministration(&command, 0, server), 0);
    EXPECT_TRUE(script.finished());
    ASSERT_NE(command, nullptr);
    // The cast relies on ServerAdministration handing out no other kind of command.
    auto* admin_command = static_cast<ServerAdminCommand*>(command);
    EXPECT_EQ(admin_command->answered(), row.answered);
    // Running the command does no work; it gives back the failure stored in it.
    EXPECT_EQ(command->run(), row.status);
    BSTR text = nullptr;
    command->errorText(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), row.text);
    SysFreeString(text);
    command->Release();
  }
}

TEST_F(ServerAdministrationTest, AnEndDuringTheSheetClosesItAndIsHandedOutAsAFailure) {
  AdministeredServer& admin = serve("sesame");
  admin.endInSheet = true;
  // No step touches the sheet. The first page's request brings S_END, and the sheet has to close
  // itself for the call to return.
  Script script({typePassword(u"sesame")});
  // The sheet was cancelled, which alone would give 1; the failure turns that into 0 with a
  // command.
  EXPECT_EQ(ServerAdministration(&command_, 0, server_), 0);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(sheet(), 0);
  ASSERT_NE(command_, nullptr);
  // S_END has no code of its own, so the general failure is expected.
  EXPECT_EQ(command_->run(), E_FAIL);
  EXPECT_TRUE(sent(wire::C_SERVER_GETFILE));
  EXPECT_FALSE(sent(wire::C_SERVER_PUTFILE));
}

TEST_F(ServerAdministrationTest, TheMenuCommandFindsTheServerAndReportsARefusalToTheFrame) {
  RegisterServerAdminCommandHandler();
  CommandHandler* handler = FindCommandHandler(kCommandServerAdministration);
  ASSERT_NE(handler, nullptr);
  Command* command = nullptr;
  EXPECT_EQ(handler->execute(0, kCommandServerAdministration, nullptr), E_POINTER);
  // One above the handled id, to show that execute checks the id itself.
  EXPECT_EQ(handler->execute(0, kCommandServerAdministration + 1, &command), E_INVALIDARG);
  // Without an active database there is no server to administer.
  EXPECT_EQ(handler->execute(0, kCommandServerAdministration, &command), E_POINTER);
  EXPECT_EQ(command, nullptr);

  serve("sesame", 54);
  // In place before the run, so that the box is recorded and no modal window waits for a key.
  uitest::RecordingBoxes boxes;
  EXPECT_FALSE(RunServerAdministration(0, server_));
  // Exactly one box: the dialogue closes silently on a refusal, and the report comes from
  // RunServerAdministration.
  ASSERT_EQ(boxes.boxes().size(), 1u);
  const uitest::RecordedBox& box = boxes.boxes()[0];
  EXPECT_EQ(box.textW,
            u"Someone else is currently doing administration on this server.  Please try later.");
  EXPECT_EQ(box.captionW, u"Server Administration");
}

}  // namespace
}  // namespace norvane
