/*
 * Runs three modal password dialogs on one shared message procedure, PasswordDialog::dialogProc,
 * which the derived dialogs fill in through onInit, okAllowed and onOk. A typed password becomes a
 * 16-byte key, and ConfirmDialog asks for the text again and compares keys, not texts. The
 * new-profile and change-password dialogs open that confirmation from inside their own onOk, and
 * store a password only after it succeeds. EndDialog's value carries the result out: 1 means
 * accepted, and the public functions treat any other value as cancelled.
 */
#include "Client/Program/Source/frame/profiles/ProfilePasswordDialogs.h"

#include <cstring>
#include <string>

#include "Client/Program/Source/passwords/PasswordPrompts.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::profiles {
namespace {

constexpr int kPasswordHelpButton = 8;
constexpr const char* kMasterProfileName = "Master Profile";

std::string LoadText(std::uint32_t id) {
  char text[512];
  LoadInstalledUiString(id, text, static_cast<int>(sizeof text));
  return text;
}

void Stop(WindowHandle owner, const std::string& text) {
  ShowInstalledMessageBox(owner, 0, text.c_str(), LoadText(kProfileCaption).c_str(),
                          kMbOk | kMbIconHand);
}

// The edit's text as 8-bit bytes; the caller wipes it.
std::string TypedText(WindowHandle dialog, int id) {
  std::u16string wide = GetDlgItemText(dialog, id);
  // The edit's own limit restrains typing; this cut holds the bound for text that got there
  // another way, so 70 units come back as 63.
  if (wide.size() > static_cast<std::size_t>(kPasswordLimit)) wide.resize(kPasswordLimit);
  std::string text = Utf16ToAnsiText(wide);
  // The wide string is a second copy of the password, so it is overwritten before its memory is
  // released. The size is in bytes: 8 characters are 16 bytes.
  WipeKeyBytes(wide.data(), static_cast<std::int64_t>(wide.size() * sizeof(char16_t)));
  return text;
}

// The bytes are overwritten before clear(), which sets the size to zero and would leave the wipe
// nothing to cover.
void WipeText(std::string& text) {
  WipeKeyBytes(text.data(), static_cast<std::int64_t>(text.size()));
  text.clear();
}

std::size_t TypedLength(WindowHandle dialog, int id) { return GetDlgItemText(dialog, id).size(); }

void LimitEdit(WindowHandle dialog, int id) {
  SendDlgItemMessage(dialog, id, kEmLimitText, static_cast<WParam>(kPasswordLimit), 0);
}

// The help scope is a local, so it lasts until the modal call returns and covers the dialog's
// whole run.
intptr_t RunDialog(std::uint32_t id, WindowHandle owner, DialogObject* dialog) {
  HelpContextScope help(id);
  return DoModalDialogObject(id, owner, dialog);
}

// The common frame of the three dialogs: OK, Cancel, Help and the edits.
class PasswordDialog : public DialogObject {
 public:
  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      LimitEdit(dialog, kPasswordEdit);
      onInit(dialog);
      // Runs after onInit because okAllowed may read what onInit put into the edits, such as the
      // fixed master name.
      updateOk(dialog);
      // Zero tells the dialog manager to leave the focus where onInit set it; a nonzero answer
      // would move it to the default control.
      return 0;
    }
    if (HandlePasswordSwatch(dialog, message, wParam, lParam)) return 1;
    if (message != kMsgCommand) return 0;
    const std::uint32_t id = LowWord(wParam);
    // The notification code is tested before the id, so a change in either the name or the
    // password edit re-evaluates OK.
    if (HighWord(wParam) == kEnChange) {
      updateOk(dialog);
    } else if (id == static_cast<std::uint32_t>(kIdOk)) {
      onOk(dialog);
    } else if (id == static_cast<std::uint32_t>(kIdCancel)) {
      EndDialog(dialog, 0);
    } else if (id == static_cast<std::uint32_t>(kPasswordHelpButton)) {
      ShowContextHelp();
    }
    return 1;
  }

 protected:
  virtual void onInit(WindowHandle) {}
  // Asked once after onInit and again on each edit change, so it should only read the controls.
  virtual bool okAllowed(WindowHandle dialog) = 0;
  virtual void onOk(WindowHandle dialog) = 0;
  void updateOk(WindowHandle dialog) { EnableWindow(GetDlgItem(dialog, kIdOk), okAllowed(dialog)); }
};

class ConfirmDialog final : public PasswordDialog {
 public:
  explicit ConfirmDialog(const std::uint8_t* expected) : expected_(expected) {}

 private:
  void onInit(WindowHandle dialog) override { SetFocus(GetDlgItem(dialog, kPasswordEdit)); }
  // Even an empty text may be submitted, since a new profile without a password is confirmed by an
  // empty text here.
  bool okAllowed(WindowHandle) override { return true; }
  void onOk(WindowHandle dialog) override {
    std::string text = TypedText(dialog, kPasswordEdit);
    std::uint8_t key[16];
    PasswordKeyFromText(key, text.c_str());
    WipeText(text);
    const bool same = std::memcmp(key, expected_, sizeof key) == 0;
    // Wiped before the message box, which would otherwise keep the key on the stack while it waits
    // for the user.
    WipeKeyBytes(key, sizeof key);
    if (!same) Stop(dialog, LoadText(kConfirmationDiffers));
    // A mismatch closes this dialog as well; the user is back in the dialog that asked and can
    // press OK there again.
    EndDialog(dialog, same ? 1 : 0);
  }

  // Borrowed from the caller, whose key must stay unwiped until the modal run ends.
  const std::uint8_t* expected_;
};

class NewProfileDialog final : public PasswordDialog {
 public:
  NewProfileDialog(ProfileRun& run, const ProfileEntry* selected)
      : run_(run), selected_(selected), first_(run.entries().empty()) {}

  // Set just before the dialog ends with 1; it stays null on every other way out.
  ProfileEntry* made = nullptr;

 private:
  void onInit(WindowHandle dialog) override {
    SendDlgItemMessage(dialog, kNewProfileName, kEmLimitText, static_cast<WParam>(kPasswordLimit),
                       0);
    SendDlgItemMessage(dialog, kNewProfileDefault, kBmSetCheck, 1, 0);
    // With no selected entry there is nothing to copy, so the box is disabled.
    EnableWindow(GetDlgItem(dialog, kNewProfileCopy), selected_ != nullptr);
    if (first_) {
      SetDlgItemText(dialog, kNewProfileName, AnsiToUtf16Text(kMasterProfileName));
      EnableWindow(GetDlgItem(dialog, kNewProfileName), false);
      SetFocus(GetDlgItem(dialog, kPasswordEdit));
    } else {
      SetFocus(GetDlgItem(dialog, kNewProfileName));
    }
  }
  bool okAllowed(WindowHandle dialog) override {
    return NewProfileAcceptable(TypedLength(dialog, kNewProfileName),
                                TypedLength(dialog, kPasswordEdit), first_);
  }
  void onOk(WindowHandle dialog) override {
    const std::size_t length = TypedLength(dialog, kPasswordEdit);
    // Repeats the length rule at the moment of use: an empty password passes unless this is the
    // run's first profile, and a nonempty one needs kMinimumPasswordLength.
    if ((length > 0 && length < kMinimumPasswordLength) || (length == 0 && first_)) return;
    std::string password = TypedText(dialog, kPasswordEdit);
    std::uint8_t key[16];
    PasswordKeyFromText(key, password.c_str());
    // The key serves the confirmation alone and is wiped whatever the answer; the text must live
    // on, because AddNewProfile takes it.
    const bool confirmed = ConfirmPassword(dialog, key);
    WipeKeyBytes(key, sizeof key);
    if (!confirmed) {
      WipeText(password);
      return;
    }
    const std::string name = Utf16ToAnsiText(GetDlgItemText(dialog, kNewProfileName));
    const bool copy = SendDlgItemMessage(dialog, kNewProfileCopy, kBmGetCheck, 0, 0) != 0;
    ProfileEntry* entry = nullptr;
    const NewProfileOutcome outcome =
        AddNewProfile(run_, name, password, copy ? selected_ : nullptr, &entry);
    WipeText(password);
    if (outcome == NewProfileOutcome::kNameMissing) {
      Stop(dialog, LoadText(kProfileNameMissing));
      // Returning without EndDialog keeps the dialog open, so the user can correct the name.
      return;
    }
    if (outcome == NewProfileOutcome::kNameTaken) {
      const std::string format = LoadText(kProfileNameTaken);
      // The name is spliced in rather than passed through a formatter, so a percent sign in it
      // stays literal. With "A %s B" and the name "X" the text is "A X B"; a text without "%s" is
      // shown as it is.
      const std::size_t at = format.find("%s");
      Stop(dialog,
           at == std::string::npos ? format : format.substr(0, at) + name + format.substr(at + 2));
      return;
    }
    made = entry;
    EndDialog(dialog, 1);
  }

  ProfileRun& run_;
  const ProfileEntry* selected_;
  // Taken once at construction: true when the run had no entry, which fixes the name and makes a
  // password mandatory.
  bool first_;
};

class ChangePasswordDialog final : public PasswordDialog {
 public:
  explicit ChangePasswordDialog(ProfileEntry& entry) : entry_(entry) {}

 private:
  void onInit(WindowHandle dialog) override {
    SetDlgItemText(dialog, kProfileNameText, AnsiToUtf16Text(entry_.name));
    SetFocus(GetDlgItem(dialog, kPasswordEdit));
  }
  bool okAllowed(WindowHandle dialog) override {
    const std::size_t length = TypedLength(dialog, kPasswordEdit);
    return length == 0 || length >= kMinimumPasswordLength;
  }
  void onOk(WindowHandle dialog) override {
    const std::size_t length = TypedLength(dialog, kPasswordEdit);
    if (length == 0) {
      // The master profile's password can be set, never removed.
      if (entry_.isMaster()) return;
      // An empty text removes the protection without a confirmation, and marks the entry as
      // modified.
      entry_.state &= ~kEntryProtected;
      entry_.state |= kEntryModified;
      EndDialog(dialog, 1);
      return;
    }
    if (length < kMinimumPasswordLength) return;
    std::string password = TypedText(dialog, kPasswordEdit);
    std::uint8_t key[16];
    PasswordKeyFromText(key, password.c_str());
    WipeText(password);
    // The entry is untouched until the confirmation succeeds; after a refusal the dialog stays
    // open with the old key in force.
    if (ConfirmPassword(dialog, key)) {
      std::memcpy(entry_.key, key, sizeof key);
      entry_.state |= kEntryProtected | kEntrySendKey | kEntryModified | kEntryPasswordTyped;
      WipeKeyBytes(key, sizeof key);
      EndDialog(dialog, 1);
      return;
    }
    WipeKeyBytes(key, sizeof key);
  }

  ProfileEntry& entry_;
};

}  // namespace

bool ConfirmPassword(WindowHandle owner, const std::uint8_t expected[16]) {
  ConfirmDialog dialog(expected);
  return RunDialog(kDialogConfirmPassword, owner, &dialog) == 1;
}

ProfileEntry* RunNewProfile(WindowHandle owner, ProfileRun& run, const ProfileEntry* selected) {
  NewProfileDialog dialog(run, selected);
  return RunDialog(kDialogNewProfile, owner, &dialog) == 1 ? dialog.made : nullptr;
}

bool RunChangePassword(WindowHandle owner, ProfileEntry& entry) {
  ChangePasswordDialog dialog(entry);
  return RunDialog(kDialogChangePassword, owner, &dialog) == 1;
}

}  // namespace norvane::profiles
