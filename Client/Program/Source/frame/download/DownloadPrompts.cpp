/*
 * Asks the user for the password or key of an uploaded file and shows the messages of a transfer.
 * Both questions run modally and return 1 only on OK; the typed secret reaches the caller as a
 * derived key or as text, and the local copies are wiped on the way out. Texts come from the
 * installed UI string loaders through TransferText, so the loaders must be installed before a
 * question is asked.
 */
#include "Client/Program/Source/frame/download/DownloadPrompts.h"

#include <openssl/crypto.h>

#include "Client/Program/Source/passwords/PasswordPrompts.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr int kInvalidPasswordLine = 1299;
constexpr int kUploadPasswordLimit = 64;

// The template's text with its one "%s" replaced.
std::u16string WithName(std::u16string text, const std::u16string& name) {
  // A text without "%s" comes back unchanged.
  const std::size_t at = text.find(u"%s");
  if (at != std::u16string::npos) text.replace(at, 2, name);
  return text;
}

// Lives on the stack of AskUploadMasterPassword for one modal run. key_ points at the caller's
// buffer and is written on OK alone, so Cancel leaves the caller's bytes as they were.
class UploadPasswordDialog final : public DialogObject {
 public:
  UploadPasswordDialog(bool isFormat, bool again, std::uint8_t* key)
      : isFormat_(isFormat), again_(again), key_(key) {}

  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override {
    if (message == kMsgInitDialog) {
      const std::u16string kind =
          TransferText(isFormat_ ? IDS_UPLOAD_KIND_FORMAT : IDS_UPLOAD_KIND_DATABASE);
      SetDlgItemText(dialog, kPasswordText, WithName(GetDlgItemText(dialog, kPasswordText), kind));
      // The retry line is part of the template, so a first question has to remove it.
      if (!again_) DestroyWindow(GetDlgItem(dialog, kInvalidPasswordLine));
      SendDlgItemMessage(dialog, kPasswordEdit, kEmLimitText, kUploadPasswordLimit, 0);
      SetFocus(GetDlgItem(dialog, kPasswordEdit));
      // By the dialog convention, 0 here keeps the focus just set; 1 would hand it to the default
      // control.
      return 0;
    }
    if (HandlePasswordSwatch(dialog, message, wParam, lParam)) return 1;
    if (message != kMsgCommand) return 0;
    switch (LowWord(wParam)) {
      case kIdOk: {
        std::u16string wide = GetDlgItemText(dialog, kPasswordEdit);
        std::string text = Utf16ToAnsiText(wide);
        PasswordKeyFromText(key_, text.c_str());
        // Both the wide and the converted text hold the password, so each is wiped once the key is
        // derived and before the strings free their memory.
        OPENSSL_cleanse(wide.data(), wide.size() * sizeof(char16_t));
        OPENSSL_cleanse(text.data(), text.size());
        EndDialog(dialog, 1);
        break;
      }
      case kIdCancel:
        EndDialog(dialog, 0);
        break;
      default:
        break;
    }
    return 1;
  }

 private:
  static constexpr int kPasswordText = 116;
  bool isFormat_;
  bool again_;
  std::uint8_t* key_;
};

}  // namespace

std::u16string TransferText(std::uint32_t id) {
  char16_t text[1024];
  const int length = LoadInstalledUiStringW(id, text, 1024);
  // A zero or negative length means no text; cast directly, a negative one would become a huge
  // size.
  return std::u16string(text, static_cast<std::size_t>(length > 0 ? length : 0));
}

int AskUploadMasterPassword(WindowHandle owner, bool isFormat, bool again,
                            std::uint8_t key[kPasswordKeyBytes]) {
  UploadPasswordDialog dialog(isFormat, again, key);
  HelpContextScope help(IDDLG_UPLOAD_MASTERPASSWORD);
  // Any result other than 1, a failure to open included, counts as a cancel.
  return DoModalDialogObjectW(IDDLG_UPLOAD_MASTERPASSWORD, owner, &dialog) == 1 ? 1 : 0;
}

int AskUploadEncryptionKey(WindowHandle owner, std::string* keyText) {
  const std::string name = Utf16ToAnsiText(TransferText(IDS_UPLOADED_DATABASE_KEY));
  char text[256] = {};
  const int answer =
      AskEncryptionKey(owner, IDDLG_CRYPTO_OPENFILE, name.c_str(), text, sizeof text);
  if (answer == 1) *keyText = text;
  // Wiped on every answer, since the buffer may hold typed text after a cancel too.
  OPENSSL_cleanse(text, sizeof text);
  return answer;
}

void ShowTransferMessage(WindowHandle owner, const std::u16string& text,
                         const std::u16string& caption, bool stop) {
  (void)ShowInstalledMessageBoxW(owner, 0, text.c_str(), caption.c_str(),
                                 (stop ? kMbIconHand : kMbIconAsterisk) | kMbTaskModal);
}

}  // namespace norvane
