/*
 * Runs a password dialogue and then a two-page sheet over a single management conversation, lent
 * to each in turn as its receiver. Server replies arrive through onManagementMessage: in the
 * dialogue they move from challenge to confirmation to grant, and in the sheet they fill the page
 * that asked for its section. Each window keeps its failure in a result field, where 0 means none,
 * and ServerAdministration turns a negative one into a ServerAdminCommand. The receiver is cleared
 * after each window has run, because both objects live on the stack. RunServerAdministration adds
 * the message box for callers that want the failure shown.
 */
#include "Client/Program/Source/serverdialogs/ServerAdministration.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/passwords/PasswordPrompts.h"
#include "Client/Program/Source/serverdialogs/RebuildWizard.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/ManagementConv.h"
#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/Wizards.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/ServerManagementMessages.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kDialogPassword = 28889;
constexpr std::uint32_t kPageTemplate = 28890;
constexpr std::uint32_t kTextAdministration = IDS_ADMIN_TITLE;
constexpr std::uint32_t kTextCheckingPassword = IDS_ADMIN_CHECKING_PASSWORD;
constexpr std::uint32_t kTitleVisible = IDS_ADMIN_VISIBLE;
constexpr std::uint32_t kTitleHidden = IDS_ADMIN_HIDDEN;
constexpr std::uint32_t kTextVisibleExplained = IDS_ADMIN_VISIBLE_EXPLAINED;
constexpr std::uint32_t kTextHiddenExplained = IDS_ADMIN_HIDDEN_EXPLAINED;
constexpr std::uint32_t kTextNotAllowed = IDS_ADMIN_NOT_ALLOWED;
constexpr std::uint32_t kTextWrongPassword = IDS_ADMIN_WRONG_PASSWORD;
constexpr std::uint32_t kTextSomeoneElse = IDS_ADMIN_SOMEONE_ELSE;

// S_FAIL 35 (refused) and 54 (another administrator) as HRESULTs.
constexpr HRESULT kHresultRefused = hresultFrom(0x80048023u);
constexpr HRESULT kHresultOtherAdministrator = hresultFrom(0x80048036u);

// Both dialogs.
constexpr int kServerEdit = 103;
// The password dialogue.
constexpr int kPasswordStatus = 1098;
// The page.
constexpr int kExplanation = 1321;
constexpr int kSectionName = 1036;
constexpr int kSectionEdit = 1120;

// Fixed pitch, modern family.
constexpr std::uint8_t kFixedPitchModern = 0x31;

// A UI string as UTF-16 text.
std::u16string UiText(std::uint32_t id) {
  // A load that gives 0 or less yields an empty string, which errorText takes as its cue to fall
  // back on the base class's text.
  char16_t text[512];
  return LoadInstalledUiStringW(id, text, 512) > 0 ? std::u16string(text) : std::u16string();
}

void ShowServerAddress(WindowHandle dialog, const IRServer* server) {
  SetDlgItemText(dialog, kServerEdit, AnsiToUtf16Text(server->address()));
}

// The failure a final reply stands for: E_FAIL for S_END, S_FAIL's code
// converted; nothing for any other reply.
std::optional<HRESULT> FinalFailure(std::uint16_t code, const wire::MessageReader& message) {
  // S_END carries no reason of its own, so it becomes the general failure. Callers test for this
  // function's result last, after the codes they handle themselves.
  if (code == wire::S_END) return E_FAIL;
  if (code == wire::S_FAIL) return ConvStatusToHResult(StatusOfFail(message));
  return std::nullopt;
}

// The modal result is 1 once the grant has come and 0 otherwise; result then tells a failure
// (negative) from a plain cancel (0).
class PasswordDialog final : public DialogObject, public ManagementReceiver {
 public:
  explicit PasswordDialog(RManagementConv* conversation) : conversation_(conversation) {}

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  void onManagementMessage(std::uint16_t code, const wire::MessageReader& message) override;

  HRESULT result = 0;

 private:
  void answer();
  // The first end holds: a grant queued behind a refusal or a false
  // confirmation must not open the sheet.
  void end(intptr_t value) {
    if (ended_) return;
    ended_ = true;
    EndDialog(window, value);
  }

  RManagementConv* conversation_;
  // The server's whole challenge message, empty until it arrives. OK does nothing while this is
  // empty.
  std::vector<std::uint8_t> challenge_;
  bool ended_ = false;
};

intptr_t PasswordDialog::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                    LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      ShowServerAddress(dialog, conversation_->server());
      // There is nothing to answer yet; the arrival of S_PWD_CHALLENGE enables the button.
      EnableWindow(GetDlgItem(dialog, kIdOk), false);
      SetDlgItemText(dialog, kPasswordStatus, u"");
      if (!conversation_->open()) {
        result = E_OUTOFMEMORY;
        end(0);
      }
      return 1;
    case kMsgDrawItem:
      if (wParam != static_cast<WParam>(kPasswordSwatch)) return 0;
      PaintPasswordSwatch(dialog, *reinterpret_cast<const DrawItemInfo*>(lParam));
      return 1;
    case kMsgCommand:
      if (LowWord(wParam) == static_cast<std::uint32_t>(kPasswordEdit) &&
          HighWord(wParam) == kEnChange) {
        // The button is disabled until the challenge comes, but the command is checked as well,
        // since answer() would otherwise build its reply from an empty message.
        InvalidatePasswordSwatch(dialog);
      } else if (LowWord(wParam) == kIdOk && !challenge_.empty()) {
        answer();
      } else if (LowWord(wParam) == kIdCancel) {
        end(0);
      }
      return 1;
    default:
      return 0;
  }
}

// The typed password's bytes (no terminating zero) digested as the secret
// of the challenge; the typed text is wiped once it is used.
void PasswordDialog::answer() {
  // The focus moves first: disabling the button that holds it would leave the keyboard without a
  // control to act on.
  SetFocus(GetDlgItem(window, kIdCancel));
  EnableWindow(GetDlgItem(window, kIdOk), false);
  SetDlgItemText(window, kPasswordStatus, UiText(kTextCheckingPassword));
  std::u16string typed = GetDlgItemText(window, kPasswordEdit);
  std::string password = Utf16ToAnsiText(typed);
  // Only sends the proof. The dialogue stays open, and the server's verdict comes later through
  // onManagementMessage.
  const Status answered = conversation_->answerPassword(wire::MessageReader(challenge_), password);
  std::memset(typed.data(), 0, typed.size() * sizeof(char16_t));
  std::memset(password.data(), 0, password.size());
  if (answered != kStatusOk) {
    // Ending with 0 and no failure would read as a cancel.
    result = ConvStatusToHResult(FailedStatus(answered));
    end(0);
  }
}

void PasswordDialog::onManagementMessage(std::uint16_t code, const wire::MessageReader& message) {
  // Replies already queued can still arrive after EndDialog, and must change neither result nor
  // the grant.
  if (ended_) return;
  if (code == wire::S_PWD_CHALLENGE) {
    // Kept as raw bytes because the answer is made later, when the user presses OK; answer() wraps
    // them in a reader again.
    challenge_.assign(message.data(), message.data() + message.size());
    EnableWindow(GetDlgItem(window, kIdOk), true);
  } else if (code == wire::S_PWD_CONFIRM) {
    // A matching confirmation does not close the dialogue; the grant in S_SERVER_MANAGEMENT does.
    if (conversation_->checkConfirm(message) == kStatusOk) return;
    result = ConvStatusToHResult(FailedStatus(kStatusConfirmMismatch));
    // The dialogue is ended before the server is failed, so that a message arising from that
    // failure meets ended_ and cannot replace the mismatch in result.
    end(0);
    // A server that cannot prove the same value may not be the server.
    FailServerOnConfirmMismatch(conversation_->server());
  } else if (code == wire::S_SERVER_MANAGEMENT) {
    const std::optional<std::uint32_t> grant =
        wire::ParseServerManagementReply(message.data(), message.size());
    if (!grant) {
      result = ConvStatusToHResult(FailedStatus(kStatusNotUnderstood));
      end(0);
      return;
    }
    // Stored before the dialogue ends, because the sheet that follows works on this same
    // conversation.
    conversation_->setGrant(*grant);
    end(1);
  } else if (const std::optional<HRESULT> failure = FinalFailure(code, message)) {
    result = *failure;
    end(0);
  }
}

class AdminSheet;

// One section of the file list in an edit control. The page asks for its section when its window
// is created, shows it when load() is called, and sends it back from apply() if it was edited and
// is writable.
class AdminPage final : public PropPage {
 public:
  AdminPage(AdminSheet* owner, std::uint32_t section);
  ~AdminPage() override { releaseFont(); }

  intptr_t onInitDialog() override;
  intptr_t dialogProc(WindowHandle page, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  bool apply() override;
  void load(const wire::ServerFileSection& file);

 private:
  void setFixedPitchFont();
  void releaseFont();

  AdminSheet* owner_;
  std::uint32_t section_;
  // True until the section has arrived, so apply() cannot overwrite the server's list with the
  // text of a page that was never filled.
  bool readOnly_ = true;
  // Set while load() puts the server's text into the edit, so that a change notification raised by
  // that is not taken for the user's typing.
  bool loading_ = false;
  bool modified_ = false;
  // The selection at the time the edit last lost the focus, put back when the focus returns.
  LParam selectionStart_ = 0;
  LParam selectionEnd_ = 0;
  GdiHandle font_ = 0;
};

// Hands each section that arrives to its page and closes itself on a final reply. The pages reach
// the conversation through their owner pointer, so it is public and declared ahead of them.
class AdminSheet final : public PropSheet, public ManagementReceiver {
 public:
  explicit AdminSheet(RManagementConv* conversation)
      : conversation(conversation),
        visible_(this, wire::kFileListNamedSection),
        hidden_(this, wire::kFileListHiddenSection) {}

  void onManagementMessage(std::uint16_t code, const wire::MessageReader& message) override {
    if (code == wire::S_SERVER_GETFILE) {
      const std::optional<wire::ServerFileSection> file =
          wire::ParseServerGetFileReply(message.data(), message.size());
      // A reply that cannot be parsed is dropped: its page stays empty and read-only, and the
      // sheet stays open.
      if (!file) return;
      if (file->section == wire::kFileListNamedSection) visible_.load(*file);
      if (file->section == wire::kFileListHiddenSection) hidden_.load(*file);
    } else if (const std::optional<HRESULT> failure = FinalFailure(code, message)) {
      result = *failure;
      // Goes the same way as the user's Cancel, so no page is applied; the negative result is what
      // marks it as a failure.
      cancel();
    }
  }
  // Presses Cancel through a page that has a window.
  void cancel() {
    for (PropPage* page = firstPage; page != nullptr; page = page->nextInList) {
      // A page that has not been shown yet may have no window, so the first one that has is used.
      if (page->window != 0) {
        page->pressCancel();
        return;
      }
    }
  }

  RManagementConv* conversation;
  HRESULT result = 0;

 private:
  AdminPage visible_;
  AdminPage hidden_;
};

AdminPage::AdminPage(AdminSheet* owner, std::uint32_t section)
    : PropPage(owner, kPageTemplate,
               section == wire::kFileListNamedSection ? kTitleVisible : kTitleHidden),
      owner_(owner),
      section_(section) {}

intptr_t AdminPage::onInitDialog() {
  // The request is made per page, when its window is created, so a section the user never turns to
  // is not fetched. If it cannot be sent, the sheet is cancelled.
  if (!owner_->conversation->requestSection(section_)) owner_->cancel();
  // Typing is blocked until the reply comes; load() then sets the state the server gave.
  SendDlgItemMessage(window, kSectionEdit, kEmSetReadOnly, 1, 0);
  const bool named = section_ == wire::kFileListNamedSection;
  SetDlgItemText(window, kExplanation,
                 UiText(named ? kTextVisibleExplained : kTextHiddenExplained));
  SetDlgItemText(window, kSectionName, named ? u"[Named Files]" : u"[Hidden Files]");
  SetDlgItemBoldFont(window, kSectionName);
  setFixedPitchFont();
  ShowServerAddress(window, owner_->conversation->server());
  return 1;
}

// The dialogue's font (or its parent's) in the fixed-pitch face.
void AdminPage::setFixedPitchFont() {
  auto font = static_cast<GdiHandle>(SendMessage(window, kMsgGetFont, 0, 0));
  // A dialogue answers 0 when it uses the system font, so the parent is asked next.
  if (font == 0) font = static_cast<GdiHandle>(SendMessage(GetParent(window), kMsgGetFont, 0, 0));
  LogFont description;
  if (font != 0) GetObject(font, sizeof description, &description);
  std::memset(description.faceName, 0, sizeof description.faceName);
  // Copies 24 bytes, 11 characters and the terminating zero at two bytes each, over the name
  // cleared just before.
  std::memcpy(description.faceName, u"Courier New", sizeof u"Courier New");
  description.pitchAndFamily = kFixedPitchModern;
  const GdiHandle fixed = CreateFontIndirectCached(description);
  // On failure the edit keeps the font it had, and font_ still names the one to release.
  if (fixed == 0) return;
  SendDlgItemMessage(window, kSectionEdit, kMsgSetFont, fixed, 1);
  // The old font is released only after the edit has been given the new one, so the control never
  // draws with a released font.
  releaseFont();
  font_ = fixed;
}

void AdminPage::releaseFont() {
  if (font_ != 0) DeleteFontCached(font_);
  font_ = 0;
}

intptr_t AdminPage::dialogProc(WindowHandle page, std::uint32_t message, WParam wParam, LParam) {
  if (message != kMsgCommand || LowWord(wParam) != static_cast<std::uint32_t>(kSectionEdit)) {
    return 0;
  }
  const WindowHandle edit = GetDlgItem(page, kSectionEdit);
  switch (HighWord(wParam)) {
    case kEnChange:
      if (!loading_) modified_ = true;
      break;
    case kEnKillFocus: {
      // The message returns both ends packed in one value: a selection from 2 to 5 comes back as
      // 0x00050002, low word 2 and high word 5.
      const auto selection = static_cast<uintptr_t>(SendMessage(edit, kEmGetSel, 0, 0));
      selectionStart_ = static_cast<LParam>(LowWord(selection));
      selectionEnd_ = static_cast<LParam>(HighWord(selection));
      break;
    }
    case kEnSetFocus:
      // Posted, not sent: tabbing into an edit selects its whole text, and the stored selection
      // has to be applied after that.
      PostLocalMessage(edit, kEmSetSel, static_cast<WParam>(selectionStart_), selectionEnd_);
      break;
    default:
      break;
  }
  return 0;
}

void AdminPage::load(const wire::ServerFileSection& file) {
  // Without a window there is no edit to fill, and the page keeps its initial read-only state.
  if (window == 0) return;
  loading_ = true;
  SetDlgItemText(window, kSectionEdit, AnsiToUtf16Text(file.text));
  loading_ = false;
  // The text now equals the server's, so there is nothing to send until the next edit.
  modified_ = false;
  readOnly_ = file.readOnly;
  SendDlgItemMessage(window, kSectionEdit, kEmSetReadOnly, readOnly_ ? 1 : 0, 0);
}

// A section the server marked read-only is never written back, whatever
// its edit holds.
bool AdminPage::apply() {
  // Having nothing to send counts as success, so an untouched or read-only page does not stop the
  // sheet from closing with OK.
  if (!modified_ || readOnly_) return true;
  const std::string text = Utf16ToAnsiText(GetDlgItemText(window, kSectionEdit));
  // When sending fails, modified_ stays set, so a later apply() tries the same section again.
  if (!owner_->conversation->putSection(section_, text)) return false;
  modified_ = false;
  return true;
}

// Runs the sheet: 1 when it was closed with OK (the edited sections sent),
// 0 when cancelled; *failure gets the reason the server ended it.
intptr_t RunAdminSheet(WindowHandle parent, RManagementConv* conversation, HRESULT* failure) {
  AdminSheet sheet(conversation);
  conversation->setReceiver(&sheet);
  PushHelpContext(kPageTemplate);
  // Start 0: both pages share one template, and the first is shown first.
  const intptr_t result = sheet.run(parent, kTextAdministration, 0);
  PopHelpContext();
  // Has to come before the return, which destroys the sheet; a later reply would otherwise be
  // delivered to a dead object.
  conversation->setReceiver(nullptr);
  *failure = sheet.result;
  return result;
}

class ServerAdminCommandHandler final : public CommandHandler {
 public:
  bool handles(std::uint32_t commandId) override {
    return commandId == kCommandServerAdministration;
  }
  HRESULT execute(WindowHandle window, std::uint32_t commandId, Command** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (commandId != kCommandServerAdministration) return E_INVALIDARG;
    const RebuildTarget target = FindRebuildTarget(window);
    // Without an active database the server is null, and ServerAdministration answers E_POINTER
    // with *out already null.
    IRServer* server = target.database != nullptr ? target.database->server() : nullptr;
    return ServerAdministration(out, window, server);
  }
};

}  // namespace

SharedText* ServerAdminCommand::description() { return descriptionFromString(kTextAdministration); }

std::uint32_t ServerAdminCommand::errorText(BSTR* out) {
  const HRESULT current = storedStatus();
  // Code 35 has two meanings, told apart by answered_: before a password was sent the server does
  // not allow administration, afterwards the password was wrong. Code 54 has a text of its own,
  // and any other status gets id 0 and the base class's text.
  const std::uint32_t id = current == kHresultRefused
                               ? (answered_ ? kTextWrongPassword : kTextNotAllowed)
                           : current == kHresultOtherAdministrator ? kTextSomeoneElse
                                                                   : 0;
  if (id != 0 && out != nullptr) {
    const std::u16string text = UiText(id);
    if (!text.empty()) {
      *out = SysAllocString(text.c_str());
      return 0;
    }
  }
  return Command::errorText(out);
}

HRESULT ServerAdministration(Command** out, WindowHandle parent, IRServer* server) {
  if (out == nullptr || server == nullptr) return E_POINTER;
  *out = nullptr;
  // Made before any window opens, so that a failure later on already has an object to carry it; it
  // is released again if nothing went wrong.
  auto* command = new ServerAdminCommand();
  if (command == nullptr) return E_OUTOFMEMORY;
  RManagementConv* conversation = RManagementConv::create(server);
  if (conversation == nullptr) {
    command->Release();
    return E_OUTOFMEMORY;
  }
  PasswordDialog dialog(conversation);
  conversation->setReceiver(&dialog);
  PushHelpContext(kDialogPassword);
  const intptr_t answer = DoModalDialogObject(kDialogPassword, parent, &dialog);
  PopHelpContext();
  conversation->setReceiver(nullptr);
  // Still 0 after a cancel or a grant. If the sheet runs, its own result replaces this value.
  HRESULT failure = dialog.result;
  HRESULT result = 1;
  if (answer == 1) {
    result = RunAdminSheet(parent, conversation, &failure) == 1 ? 0 : 1;
  }
  // A failure outranks how the window was closed: a sheet the server ended reads as cancelled, yet
  // gives 0 with a command in *out. Without one, *out stays null and the result is 0 for OK or 1
  // for cancel.
  if (failure < 0) {
    command->setFailure(failure, conversation->answered());
    *out = command;
    result = 0;
  } else {
    command->Release();
  }
  // Comes last because answered() is still read from the conversation above.
  conversation->Release();
  return result;
}

bool RunServerAdministration(WindowHandle frame, IRServer* server) {
  Command* command = nullptr;
  const HRESULT result = ServerAdministration(&command, frame, server);
  if (result < 0) return false;
  // No command means no failure to show: 0 is a sheet closed with OK, 1 a cancel.
  if (command == nullptr) return result == 0;
  const HRESULT status = command->run();
  const bool succeeded = status >= 0 && status != COMMAND_PENDING;
  if (!succeeded) {
    BSTR text = nullptr;
    // The return value is the help context for the box, while the text comes back through the
    // pointer and is freed below.
    const std::uint32_t helpContext = command->errorText(&text);
    ShowInstalledMessageBoxW(frame, helpContext, text != nullptr ? text : u"",
                             UiText(kTextAdministration).c_str(), kMbOk | kMbIconExclamation);
    SysFreeString(text);
  }
  command->Release();
  return succeeded;
}

// The static is built on the first call, which registers the handler; later calls do nothing, and
// it lives until the program ends.
void RegisterServerAdminCommandHandler() { static ServerAdminCommandHandler handler; }

}  // namespace norvane
