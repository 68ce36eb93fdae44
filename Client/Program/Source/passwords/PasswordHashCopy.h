#pragma once
// The developer's aid of the profile password dialogs: a replayable
// equivalent of a password key on the clipboard.

#include <cstdint>

namespace norvane {

// Scrambles a copy of the key with a fresh salt, as for an unconnected
// server, and puts salt and key on the clipboard as CF_TEXT.
void CopyPasswordHashToClipboard(const std::uint8_t key[16]);

}  // namespace norvane
