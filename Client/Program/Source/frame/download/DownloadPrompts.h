#pragma once
// The program's own questions of a transfer: the master password of an
// uploaded file ("Confirm Upload", 28891), its encryption key ("Encrypted
// File", 10074) and the messages over the frame.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <string>

#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// A UI string as wide text (empty when it is missing).
std::u16string TransferText(std::uint32_t id);
// The dialog's password turned into a key; "INVALID PASSWORD ENTERED"
// shows only when again is set. 1 on OK.
int AskUploadMasterPassword(WindowHandle owner, bool isFormat, bool again,
                            std::uint8_t key[kPasswordKeyBytes]);
// A key of 8 or more characters; 1 on OK.
int AskUploadEncryptionKey(WindowHandle owner, std::string* keyText);
// A task-modal box with the information icon (stop: the stop icon).
void ShowTransferMessage(WindowHandle owner, const std::u16string& text,
                         const std::u16string& caption, bool stop = false);

}  // namespace norvane
