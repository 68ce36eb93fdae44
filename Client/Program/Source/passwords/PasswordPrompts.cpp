/*
 * Runs the modal password prompts and decides whether a restricted operation may go on. The
 * profile dialogs make a key from the typed text, start a load on the conversation and learn of
 * its end through a command posted to themselves; an accepted request is applied to the format
 * file before the dialog closes. The one-secret prompts write a key, digest or text into the
 * caller's buffer, or compare the key at once. Dialog objects live on the stack of the function
 * that runs them, so request callbacks must be removed before they go. A dialog result of 1 means
 * success.
 */
#include "Client/Program/Source/passwords/PasswordPrompts.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/passwords/PasswordHashCopy.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/ProfileRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/AutomationErrors.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr int kPasswordLimit = 63;         // characters the edit takes
constexpr std::size_t kKeyTextLimit = 64;  // characters a key is made from
constexpr int kEncryptionKeyLimit = 80;
// Shared by the swatch, the database password's OK button and the encryption key check, so a
// change here moves all three.
constexpr std::size_t kMinimumKeyLength = 8;
// The third wrong password ends the dialog, in the profile dialogs and in the master password
// dialog alike.
constexpr int kAttemptsAllowed = 3;
constexpr intptr_t kOtherProfiles = 3;  // 10171 ends with it for "Other profiles..."
constexpr HRESULT kProfileMissingError = static_cast<HRESULT>(0x80041209);
constexpr HRESULT kServerErrorBase = static_cast<HRESULT>(0x80048000);

// The edit's text as 8-bit bytes, cut at `limit` characters. The caller
// wipes it.
std::string EditText(WindowHandle dialog, int id, std::size_t limit) {
  std::u16string wide = GetDlgItemText(dialog, id);
  // The cut comes before the conversion, so the limit counts UTF-16 units and not the resulting
  // bytes.
  if (wide.size() > limit) {
    wide.resize(limit);
  }
  std::string text = Utf16ToAnsiText(wide);
  // Only the 8-bit copy leaves this function, so the wide one is overwritten before its memory is
  // freed.
  WipeKeyBytes(wide.data(), static_cast<std::int64_t>(wide.size() * sizeof(char16_t)));
  return text;
}

// The bytes are overwritten first because clear() only resets the length and would leave them in
// the buffer.
void Wipe(std::string& text) {
  WipeKeyBytes(text.data(), static_cast<std::int64_t>(text.size()));
  text.clear();
}

std::size_t EditLength(WindowHandle dialog, int id) { return GetDlgItemText(dialog, id).size(); }

void LimitEdit(WindowHandle dialog, int id, int limit) {
  SendDlgItemMessage(dialog, id, kEmLimitText, static_cast<WParam>(limit), 0);
}

// The database or format file name as a full path.
std::string FullPath(const char* name) {
  // The buffer starts zeroed and the copy stops one byte short of its end, so a terminator remains
  // even for a longer name. MakeFullPath works in place on this buffer; a null name goes in as an
  // empty string.
  char path[4096] = {};
  std::strncpy(path, name != nullptr ? name : "", sizeof path - 1);
  MakeFullPath(path);
  return path;
}

// The dialog title with " [name]" appended.
void AppendNameToTitle(WindowHandle dialog, const char* name) {
  // The present title is read back and extended, so this belongs in the dialog's initialisation
  // only: a second call would append the name again.
  std::u16string title = GetWindowText(dialog);
  title += u" [";
  title += AnsiToUtf16Text(FullPath(name));
  title += u"]";
  SetWindowText(dialog, title);
}

std::u16string TitleOf(WindowHandle dialog) { return GetWindowText(dialog); }

int ShowBox(WindowHandle owner, const char* text, const char* caption, std::uint32_t style) {
  return ShowInstalledMessageBox(owner, 0, text, caption, style);
}

intptr_t RunPrompt(std::uint32_t dialogId, WindowHandle owner, DialogObject* prompt) {
  // The scope object must last through the modal run, so that the help context is this dialog's
  // while it is open.
  HelpContextScope help(dialogId);
  return DoModalDialogObject(dialogId, owner, prompt);
}

// ---- the two profile password dialogs ---------------------------------

class ProfilePasswordDialog : public DialogObject {
 public:
  ProfilePasswordDialog(FormatFile* formatFile, RFORMATFILE* conversation)
      : formatFile_(formatFile), conversation_(conversation) {}
  // A registered callback holds this object's address, so it has to be removed before the object
  // goes away.
  ~ProfilePasswordDialog() override { detach(); }

 protected:
  // Starts the load for the number (or, at -1, the name) with the typed
  // password; false when no request was started.
  bool sendPassword(std::int16_t number, const char* name) {
    // At -1 the profile is looked up by name, so a request with neither number nor name cannot be
    // made.
    if (number == -1 && name == nullptr) {
      return false;
    }
    std::string text = EditText(window, kPasswordEdit, kKeyTextLimit);
    std::uint8_t key[16];
    PasswordKeyFromText(key, text.c_str());
    Wipe(text);
    // Holding Shift and Ctrl while pressing OK copies the scrambled key instead of sending it, if
    // the registry setting permits. 0x8000 is the key-is-down bit. The false returned for this
    // case makes onOk close the dialog with 0.
    const bool copyHash = (GetKeyState(kVkShift) & 0x8000) != 0 &&
                          (GetKeyState(kVkControl) & 0x8000) != 0 &&
                          PasswordHashToClipboardAllowed();
    if (copyHash) {
      CopyPasswordHashToClipboard(key);
      WipeKeyBytes(key, sizeof key);
      return false;
    }
    // After a refused password the earlier request is still held; it must go before loadProfile
    // writes request_, or its reference and callback would be lost.
    detach();
    const Status started = conversation_->loadProfile(&request_, number, name, key);
    WipeKeyBytes(key, sizeof key);
    if (started != kStatusOk || request_ == nullptr) {
      return false;
    }
    // node_ receives the registration that detach needs to remove the callback again.
    IRConv::addCallback(request_, &node_, &ProfilePasswordDialog::onRequestStatus, this);
    return true;
  }

  // Lets the running request go.
  void detach() {
    if (request_ == nullptr) {
      return;
    }
    request_->removeCallback(node_);
    node_ = nullptr;
    request_->Release();
    request_ = nullptr;
  }

  // The request ended with error (0: it was answered).
  void onRequestDone(Status error) {
    EnableWindow(GetDlgItem(window, kIdOk), true);
    SetFocus(GetDlgItem(window, kPasswordEdit));
    // The command may still be in the queue when the request has already been let go.
    if (request_ == nullptr) {
      return;
    }
    // A failed request is not counted as a wrong password: the dialog stays open and attempts_ is
    // unchanged.
    if (error != kStatusOk) {
      ShowProfileError(window, error);
      return;
    }
    if (request_->passwordAccepted()) {
      // applyProfile reads from the request, so it has to come before detach.
      formatFile_->applyProfile(request_);
      detach();
      EndDialog(window, 1);
      return;
    }
    // The count rises before the comparison: 1 and 2 are below 3 and ask again, while the third
    // failure gives 3 and falls through to the end.
    if (++attempts_ < kAttemptsAllowed) {
      ShowBox(window, "The password you have entered is incorrect.  Please try again.", "Profile",
              kMbOk | kMbIconExclamation);
      SetDlgItemText(window, kPasswordEdit, u"");
      return;
    }
    ShowBox(window, "The password is incorrect.", "Profile", kMbOk | kMbIconHand);
    detach();
    EndDialog(window, 0);
  }

  // OK: sends the password with OK disabled until the answer.
  void onOk(std::int16_t number, const char* name) {
    // With OK disabled, a second request cannot be started from it while one is running. The focus
    // moves to Cancel, which stays usable during the wait.
    EnableWindow(GetDlgItem(window, kIdOk), false);
    SetFocus(GetDlgItem(window, kIdCancel));
    if (!sendPassword(number, name)) {
      detach();
      EndDialog(window, 0);
    }
  }

  // The common messages; true when handled.
  bool handleCommon(std::uint32_t message, WParam wParam, LParam lParam) {
    // The swatch comes first because it needs both draw and command messages. It returns false for
    // an edit change, so that message goes on to the tests below.
    if (HandlePasswordSwatch(window, message, wParam, lParam)) {
      return true;
    }
    if (message != kMsgCommand) {
      return false;
    }
    // This is the command onRequestStatus posts; its lParam carries the error code.
    if (LowWord(wParam) == kProfileRequestDone) {
      onRequestDone(static_cast<Status>(lParam));
      return true;
    }
    if (LowWord(wParam) == static_cast<std::uint32_t>(kIdCancel)) {
      detach();
      EndDialog(window, 0);
      return true;
    }
    return false;
  }

  // Both pointers are borrowed from the caller and are not released here.
  FormatFile* formatFile_;
  RFORMATFILE* conversation_;
  // Non-null while this dialog holds a reference to a running or finished request; node_ belongs
  // to the same request and is cleared with it.
  ProfileConversation* request_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  int attempts_ = 0;

 private:
  // A failed server cancels the dialog; otherwise the end of the request
  // is posted with its error code.
  static void onRequestStatus(void* user, std::uint32_t status) {
    auto* self = static_cast<ProfilePasswordDialog*>(user);
    // Reports of progress are ignored; only the two final states end the wait.
    if (StatusState(status) != kStateDone && StatusState(status) != kStateFailed) {
      return;
    }
    // Both outcomes are posted rather than handled here, because handling them may detach and
    // release the very request whose callback is still running.
    if (IRConv::serverFailureCode(self->request_) != kStatusOk) {
      PostLocalMessage(self->window, kMsgCommand, static_cast<WParam>(kIdCancel), 0);
    } else {
      PostLocalMessage(self->window, kMsgCommand, static_cast<WParam>(kProfileRequestDone),
                       static_cast<LParam>(StatusError(status)));
    }
  }
};

// 10171: the password of one profile, whose load refused the key.
class EnterPasswordDialog final : public ProfilePasswordDialog {
 public:
  EnterPasswordDialog(FormatFile* formatFile, RFORMATFILE* conversation,
                      const ProfileConversation& refused)
      : ProfilePasswordDialog(formatFile, conversation), number_(refused.profileNumber()) {
    // Number and name are copied out of the refused request, so the caller may release it before
    // the dialog runs, as AskProfileAndPassword does.
    char name[256] = {};
    refused.copyProfileName(name, sizeof name);
    name_ = name;
  }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      AppendNameToTitle(dialog, conversation_->displayName());
      SetDlgItemText(dialog, kProfileNameText, AnsiToUtf16Text(name_));
      LimitEdit(dialog, kPasswordEdit, kPasswordLimit);
      // With a single profile there is nothing else to choose, so the button stays disabled.
      EnableWindow(GetDlgItem(dialog, kOtherProfilesButton), conversation_->profileCount() > 1);
      SetFocus(GetDlgItem(dialog, kPasswordEdit));
      // Returning 0 keeps the focus just set; a nonzero answer to the init message would let the
      // dialog manager choose the control.
      return 0;
    }
    if (handleCommon(message, wParam, lParam) || message != kMsgCommand) {
      return message == kMsgDrawItem ? 1 : 0;
    }
    if (LowWord(wParam) == static_cast<std::uint32_t>(kIdOk)) {
      // The number decides which profile is loaded; the name would count only at -1.
      onOk(number_, name_.c_str());
    } else if (LowWord(wParam) == static_cast<std::uint32_t>(kOtherProfilesButton)) {
      detach();
      // This third result, neither success nor cancel, makes AskProfileAndPassword go on to the
      // profile list.
      EndDialog(dialog, kOtherProfiles);
    }
    return 1;
  }

 private:
  std::int16_t number_;
  std::string name_;
};

// 10172: a profile chosen from the list, or typed by name.
class SelectProfileDialog final : public ProfilePasswordDialog {
 public:
  SelectProfileDialog(FormatFile* formatFile, RFORMATFILE* conversation, int wanted)
      : ProfilePasswordDialog(formatFile, conversation), wanted_(wanted) {}
  ~SelectProfileDialog() override { detachList(); }

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      AppendNameToTitle(dialog, conversation_->displayName());
      // Entry stays disabled until the list has arrived, since okPressed relies on the collected
      // numbers and names.
      enableEntry(false);
      // Profiles arrive one by one through onEntry, and the end of the list through onListStatus.
      // If the request cannot be started the dialog ends with 0.
      if (conversation_->requestProfileList(false, &list_, &SelectProfileDialog::onEntry, this) !=
          kStatusOk) {
        EndDialog(dialog, 0);
        return 0;
      }
      IRConv::addCallback(list_, &listNode_, &SelectProfileDialog::onListStatus, this);
      return 0;
    }
    if (handleCommon(message, wParam, lParam) || message != kMsgCommand) {
      // handleCommon has already ended the dialog on Cancel but knows nothing of the list request,
      // so that one is let go here.
      if (message == kMsgCommand && LowWord(wParam) == static_cast<std::uint32_t>(kIdCancel)) {
        detachList();
      }
      return message == kMsgDrawItem ? 1 : 0;
    }
    const std::uint32_t id = LowWord(wParam);
    if (id == static_cast<std::uint32_t>(kIdOk)) {
      okPressed();
    } else if (id == static_cast<std::uint32_t>(kProfileCombo) &&
               HighWord(wParam) == kCbnSelChange) {
      // Another profile gets its own three attempts.
      attempts_ = 0;
    } else if (id == static_cast<std::uint32_t>(kProfileCombo) &&
               HighWord(wParam) == kCbnDoubleClick) {
      // The profile is chosen: its password is next.
      SendMessage(window, kMsgNextDlgCtl, static_cast<WParam>(GetDlgItem(window, kPasswordEdit)),
                  1);
    }
    return 1;
  }

 private:
  // The selected entry counts only while the text still matches its name, ignoring case. If
  // "Sales" with number 2 is selected and unchanged, number 2 is sent; if the user then types
  // "Stock" over it, -1 and the name "Stock" are sent instead.
  void okPressed() {
    const std::u16string typed = GetWindowText(GetDlgItem(window, kProfileCombo));
    const LResult selected = SendDlgItemMessage(window, kProfileCombo, kCbGetCurSel, 0, 0);
    std::string name = Utf16ToAnsiText(typed);
    if (selected >= 0 && static_cast<std::size_t>(selected) < numbers_.size() &&
        strcasecmp(name.c_str(), names_[static_cast<std::size_t>(selected)].c_str()) == 0) {
      onOk(numbers_[static_cast<std::size_t>(selected)], nullptr);
    } else {
      onOk(-1, name.c_str());
    }
  }
  void enableEntry(bool enable) {
    // Cancel is left out on purpose of this list's effect: it works while the list is still
    // loading.
    for (int id : {kProfileCombo, kPasswordEdit, kIdOk}) {
      EnableWindow(GetDlgItem(window, id), enable);
    }
  }
  void detachList() {
    if (list_ == nullptr) {
      return;
    }
    list_->removeCallback(listNode_);
    listNode_ = nullptr;
    list_->Release();
    list_ = nullptr;
  }
  // The combo box and the two vectors are filled in step, so a combo index also selects the number
  // and name. This holds only while the combo box keeps entries in the order they were added.
  static void onEntry(void* user, std::int16_t number, const char* name) {
    auto* self = static_cast<SelectProfileDialog*>(user);
    SendDlgItemMessage(self->window, kProfileCombo, kCbAddString, 0,
                       reinterpret_cast<LParam>(AnsiToUtf16Text(name).c_str()));
    self->numbers_.push_back(number);
    self->names_.emplace_back(name);
  }
  static void onListStatus(void* user, std::uint32_t status) {
    auto* self = static_cast<SelectProfileDialog*>(user);
    if (StatusState(status) == kStateFailed) {
      EndDialog(self->window, 0);
    } else if (StatusState(status) == kStateDone) {
      self->enableEntry(true);
      LimitEdit(self->window, kPasswordEdit, kPasswordLimit);
      // wanted_ is a profile number, not a position: with numbers 0, 2 and 5, a wanted 5 selects
      // index 2. If it is not in the list, -1 leaves the combo box without a selection.
      const auto found = std::find(self->numbers_.begin(), self->numbers_.end(), self->wanted_);
      const WParam index = found != self->numbers_.end()
                               ? static_cast<WParam>(found - self->numbers_.begin())
                               : static_cast<WParam>(-1);
      SendDlgItemMessage(self->window, kProfileCombo, kCbSetCurSel, index, 0);
      SetFocus(GetDlgItem(self->window, kPasswordEdit));
    }
  }

  int wanted_;
  // The dialog's own reference to the list request, paired with listNode_ in the same way as
  // request_ with node_.
  RListProfiles* list_ = nullptr;
  ConvCallbackNode* listNode_ = nullptr;
  std::vector<std::int16_t> numbers_;
  std::vector<std::string> names_;
};

// ---- the other prompts --------------------------------------------------

// A prompt of one secret: its edit (with the swatch where it has one), OK,
// Cancel and Help.
class SecretPrompt : public DialogObject {
 public:
  // Handles the parts common to these prompts and leaves the rest to onInit, onEditChanged and
  // onOk. A subclass's onOk has to call EndDialog itself; returning without it keeps the prompt
  // open.
  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      onInit(dialog);
      SetFocus(GetDlgItem(dialog, kPasswordEdit));
      return 0;
    }
    if (HandlePasswordSwatch(dialog, message, wParam, lParam)) {
      return 1;
    }
    if (message != kMsgCommand) {
      return 0;
    }
    switch (LowWord(wParam)) {
      // Only the control id is tested, so onEditChanged runs for any notification of the edit, not
      // just for changed text. An override must tolerate repeated calls.
      case kPasswordEdit:
        onEditChanged(dialog);
        break;
      case kIdOk:
        onOk(dialog);
        break;
      case kIdCancel:
        EndDialog(dialog, 0);
        break;
      case kPromptHelpButton:
        ShowContextHelp();
        break;
      default:
        break;
    }
    return 1;
  }

 protected:
  virtual void onInit(WindowHandle) {}
  virtual void onEditChanged(WindowHandle) {}
  virtual void onOk(WindowHandle dialog) = 0;
};

// 10179: the database file's own password.
class DatabasePasswordDialog final : public SecretPrompt {
 public:
  // key must point to 16 bytes that outlive the dialog; they are written only on OK.
  DatabasePasswordDialog(const char* databaseName, std::uint8_t* key)
      : databaseName_(databaseName), key_(key) {}

 private:
  void onInit(WindowHandle dialog) override {
    SetDlgItemText(dialog, kDatabaseNameText, AnsiToUtf16Text(FullPath(databaseName_)));
    LimitEdit(dialog, kPasswordEdit, kPasswordLimit);
  }
  void onEditChanged(WindowHandle dialog) override {
    const std::size_t length = EditLength(dialog, kPasswordEdit);
    // An empty password is accepted, but 1 to 7 characters are not: at length 5 OK is disabled, at
    // 0 or 8 it is enabled.
    EnableWindow(GetDlgItem(dialog, kIdOk), length == 0 || length >= kMinimumKeyLength);
  }
  void onOk(WindowHandle dialog) override {
    std::string text = EditText(dialog, kPasswordEdit, kKeyTextLimit);
    PasswordKeyFromText(key_, text.c_str());
    Wipe(text);
    EndDialog(dialog, 1);
  }

  const char* databaseName_;
  std::uint8_t* key_;
};

// 28925: the server's database creation password, kept as its digest.
class CreationPasswordDialog final : public SecretPrompt {
 public:
  explicit CreationPasswordDialog(std::uint8_t* digest) : digest_(digest) {}

 private:
  void onOk(WindowHandle dialog) override {
    std::string text = EditText(dialog, kPasswordEdit, kKeyTextLimit);
    // An empty text leaves the dialog open and the caller's digest untouched.
    if (text.empty()) {
      return;
    }
    // Writes 20 bytes, the SHA-1 of the text without a terminator.
    Sha1Digest(digest_, text.data(), text.size());
    Wipe(text);
    EndDialog(dialog, 1);
  }

  std::uint8_t* digest_;
};

// 10074 and 28862: an encryption key of at least 8 characters.
class EncryptionKeyDialog final : public SecretPrompt {
 public:
  EncryptionKeyDialog(const char* databaseName, char* keyText, std::size_t size)
      : databaseName_(databaseName), keyText_(keyText), size_(size) {}

 private:
  void onInit(WindowHandle dialog) override {
    // The prompt is cut to 100 characters before the path goes in, so the path itself is not
    // shortened. Only the first %s is replaced, and by plain substitution, so percent signs in the
    // path stay as they are.
    std::u16string prompt = GetDlgItemText(dialog, kKeyPromptText).substr(0, 100);
    const std::size_t at = prompt.find(u"%s");
    if (at != std::u16string::npos) {
      prompt.replace(at, 2, AnsiToUtf16Text(FullPath(databaseName_)));
    }
    SetDlgItemText(dialog, kKeyPromptText, prompt);
    LimitEdit(dialog, kPasswordEdit, kEncryptionKeyLimit);
  }
  void onOk(WindowHandle dialog) override {
    std::string text =
        EditText(dialog, kPasswordEdit, static_cast<std::size_t>(kEncryptionKeyLimit));
    if (text.size() < kMinimumKeyLength) {
      ShowBox(dialog, "The key must be at least 8 characters long.", "Encryption Key",
              kMbOk | kMbIconHand);
    } else if (size_ > 0) {
      // One byte is kept for the terminator: with size 65, a text of 80 bytes is stored as its
      // first 64 and a zero.
      const std::size_t n = std::min(text.size(), size_ - 1);
      std::memcpy(keyText_, text.data(), n);
      keyText_[n] = '\0';
      EndDialog(dialog, 1);
    }
    // Reached after a key that was too short as well as after an accepted one, so the local text
    // is wiped either way.
    Wipe(text);
  }

  const char* databaseName_;
  char* keyText_;
  std::size_t size_;
};

}  // namespace

// Keeps the top two bits of three hash bytes, so each channel is 0, 64, 128 or 192 and 64 colours
// are possible: a byte 0xB7 becomes 0x80. Equal texts give equal colours; null counts as empty.
ColorRef PasswordColour(const char* text) {
  std::uint8_t hash[8];
  HashText64Fast(hash, text != nullptr ? text : "");
  const ColorRef colour = Rgb(hash[0] & 0xC0, hash[3] & 0xC0, hash[7] & 0xC0);
  WipeKeyBytes(hash, sizeof hash);
  return colour;
}

void PaintPasswordSwatch(WindowHandle dialog, const DrawItemInfo& item) {
  std::string text = EditText(dialog, kPasswordEdit, kKeyTextLimit);
  // Shorter texts get the plain dialog background, so a colour also tells that the minimum length
  // is reached.
  if (text.size() >= kMinimumKeyLength) {
    FillRectWithColor(item.dc, item.area, PasswordColour(text.c_str()));
  } else {
    FillRectWithDialogBrush(item.dc, item.item, item.area);
  }
  Wipe(text);
}

// Only marks the swatch for repainting. The drawing follows as a draw message, which
// HandlePasswordSwatch passes to PaintPasswordSwatch.
void InvalidatePasswordSwatch(WindowHandle dialog) {
  InvalidateRect(GetDlgItem(dialog, kPasswordSwatch), nullptr, false);
}

void ShowProfileError(WindowHandle dialog, Status error) {
  // A refused profile has its own code; for others the low 16 bits are added to the base, so 0x12
  // becomes 0x80048012.
  const HRESULT hr = error == kStatusProfileRefused
                         ? kProfileMissingError
                         : static_cast<HRESULT>(kServerErrorBase + (StatusCode(error) & 0xFFFF));
  BSTR text = nullptr;
  const std::uint32_t help = ErrorTextFromHresult(hr, &text);
  const std::string message =
      Utf16ToAnsiText(text != nullptr ? std::u16string_view(text) : std::u16string_view());
  // The string is converted into message before it is freed here; a null text gives an empty
  // message.
  SysFreeString(text);
  const std::string caption = Utf16ToAnsiText(TitleOf(dialog));
  ShowInstalledMessageBox(dialog, help, message.c_str(), caption.c_str(),
                          kMbOk | kMbIconHand | kBoxHelp);
}

// profile is the number to preselect. Returns 1 only if the dialog has applied a profile; cancel,
// failure and a missing conversation all give 0.
int SelectProfile(FormatFile* formatFile, int profile) {
  RFORMATFILE* conversation = formatFile != nullptr ? formatFile->conversation() : nullptr;
  if (conversation == nullptr) {
    return 0;
  }
  SelectProfileDialog dialog(formatFile, conversation, profile);
  return RunPrompt(kDialogSelectProfile, 0, &dialog) == 1 ? 1 : 0;
}

int AskProfileAndPassword(FormatFile* formatFile, int profile, const std::uint8_t* key) {
  RFORMATFILE* conversation = formatFile != nullptr ? formatFile->conversation() : nullptr;
  if (conversation == nullptr) {
    return 0;
  }
  // A file without profiles needs no password: any earlier profile is cleared and that counts as
  // success.
  if (conversation->profileCount() == 0) {
    formatFile->clearProfile();
    return 1;
  }
  // A sole profile is number 0 whatever was asked for; otherwise an explicit number wins over the
  // default. With three profiles, profile -1 and default 2, number 2 is tried.
  const int tried = conversation->profileCount() == 1 ? 0
                    : profile != -1                   ? profile
                                                      : conversation->defaultProfileIndex();
  int lastLoaded = -1;
  if (tried >= 0) {
    ProfileConversation* request = nullptr;
    // The caller's key goes along only with an explicitly named profile; for -1 a null key is
    // sent, even if the caller gave one.
    if (LoadProfileSync(conversation, &request, static_cast<std::int16_t>(tried), nullptr,
                        profile != -1 ? key : nullptr) == kStatusOk) {
      lastLoaded = request->profileNumber();
      if (request->passwordAccepted()) {
        formatFile->applyProfile(request);
        request->Release();
        return 1;
      }
      // The dialog takes what it needs from the request in its constructor, so the request can be
      // released before the dialog runs.
      EnterPasswordDialog dialog(formatFile, conversation, *request);
      request->Release();
      const intptr_t result = RunPrompt(kDialogEnterPassword, 0, &dialog);
      // Success and cancel end here; only the choice of other profiles goes on to the list.
      if (result != kOtherProfiles) {
        return result == 1 ? 1 : 0;
      }
    }
  }
  // Reached without a number to try, after a failed load, or from the other-profiles button. The
  // list opens on the profile just loaded, if there was one.
  return SelectProfile(formatFile,
                       lastLoaded >= 0 ? lastLoaded : conversation->defaultProfileIndex());
}

int AskDatabaseFilePassword(const char* databaseName, std::uint8_t key[16]) {
  DatabasePasswordDialog dialog(databaseName, key);
  return RunPrompt(kDialogConflictingPasswords, 0, &dialog) == 1 ? 1 : 0;
}

int AskCreationPassword(const char* databaseName, std::uint8_t digest[20]) {
  (void)databaseName;  // the dialog does not show it
  CreationPasswordDialog dialog(digest);
  return RunPrompt(kDialogCreationPassword, 0, &dialog) == 1 ? 1 : 0;
}

// dialogId picks the wording, since both dialogs share one class. keyText is written only when the
// result is 1.
int AskEncryptionKey(WindowHandle parent, std::uint32_t dialogId, const char* databaseName,
                     char* keyText, std::size_t size) {
  EncryptionKeyDialog dialog(databaseName, keyText, size);
  return RunPrompt(dialogId, parent, &dialog) == 1 ? 1 : 0;
}

bool PasswordHashToClipboardAllowed() {
  // Off unless the value is exactly 1; a missing entry reads as 0.
  return GetRegistryDword("Debug", "Password Hash To Clipboard", 0) == 1;
}

// ---- the master-profile gate ---------------------------------------------

namespace {

std::string UiString(std::uint32_t id) {
  char text[1024];
  LoadInstalledUiString(id, text, static_cast<int>(sizeof text));
  return text;
}

// 10175: the master password, checked here against the first half of the
// master profile's key; three wrong ones end the dialog with -1.
class MasterPasswordDialog final : public SecretPrompt {
 public:
  // Points at the key in MasterProfileGate's frame, which stays intact until the dialog has ended.
  explicit MasterPasswordDialog(const std::uint8_t* masterKey) : masterKey_(masterKey) {}

 private:
  void onInit(WindowHandle dialog) override {
    LimitEdit(dialog, kPasswordEdit, kMasterPasswordLimit);
  }
  void onOk(WindowHandle dialog) override {
    std::string text = EditText(dialog, kPasswordEdit, kMasterPasswordLimit);
    std::uint8_t key[16];
    PasswordKeyFromText(key, text.c_str());
    Wipe(text);
    // The comparison needs no request to the server, so the answer is known within this call and
    // OK is never disabled.
    const bool equal = std::memcmp(key, masterKey_, 8) == 0;
    WipeKeyBytes(key, sizeof key);
    if (equal) {
      EndDialog(dialog, 1);
      return;
    }
    const std::string caption = UiString(kRestrictedOperationText);
    if (++attempts_ < kAttemptsAllowed) {
      ShowBox(dialog, UiString(kRetryPasswordText).c_str(), caption.c_str(),
              kMbOk | kMbIconExclamation);
      SetDlgItemText(dialog, kPasswordEdit, u"");
      return;
    }
    ShowBox(dialog, UiString(kWrongPasswordText).c_str(), caption.c_str(), kMbOk | kMbIconHand);
    // The gate accepts only 1, so -1 refuses just as Cancel's 0 does.
    EndDialog(dialog, -1);
  }

  static constexpr int kMasterPasswordLimit = 64;
  const std::uint8_t* masterKey_;
  int attempts_ = 0;
};

}  // namespace

// True only when the swatch was drawn. An edit change asks for a repaint but returns false, so the
// dialog can still react to the same message.
bool HandlePasswordSwatch(WindowHandle dialog, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  if (message == kMsgDrawItem && wParam == static_cast<WParam>(kPasswordSwatch)) {
    PaintPasswordSwatch(dialog, *reinterpret_cast<const DrawItemInfo*>(lParam));
    return true;
  }
  if (message == kMsgCommand && LowWord(wParam) == static_cast<std::uint32_t>(kPasswordEdit) &&
      HighWord(wParam) == kEnChange) {
    InvalidatePasswordSwatch(dialog);
  }
  return false;
}

bool MasterProfileGate(WindowHandle owner, FormatFile* formatFile) {
  RFORMATFILE* file = formatFile != nullptr ? formatFile->conversation() : nullptr;
  if (file == nullptr) return false;
  std::int16_t number = -1;
  std::uint8_t key[16];
  file->getProfileKey(&number, key);
  bool allowed = false;
  // Above 0 is a user profile, refused silently. Number 0 with a key of its own asks for the
  // master password. What remains, no profile or a master profile with the default key, is decided
  // by the server's option: set, it allows; clear, a box explains the refusal.
  if (number > 0) {
    allowed = false;
  } else if (number == 0 && !IsDefaultPasswordKey(key)) {
    MasterPasswordDialog dialog(key);
    allowed = RunPrompt(kDialogMasterPassword, owner, &dialog) == 1;
  } else if (!file->serverOption4()) {
    ShowBox(owner, UiString(kMasterProfileNeededText).c_str(),
            UiString(kRestrictedOperationText).c_str(), kMbOk | kMbIconHand | kMbTaskModal);
  } else {
    allowed = true;
  }
  // Wiped only now because the dialog reads the key through a pointer while it runs.
  WipeKeyBytes(key, sizeof key);
  return allowed;
}

}  // namespace norvane
