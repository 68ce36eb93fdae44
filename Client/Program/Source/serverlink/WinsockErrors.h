#pragma once
// Texts for the socket error numbers (10000 to 11099) that server statuses
// carry: the resource library's string of the error, else the system's own
// text, with the short name and the number appended, as in
// "Connection reset by peer (ECONNRESET: 10054).".

#include <cstdint>

#include "Platform/com/Bstr.h"

namespace norvane {

inline constexpr bool IsWinsockError(std::uint32_t code) { return code >= 10000 && code <= 11099; }

// A new BSTR (null when out of memory); *helpContext gets the error's help
// context.
BSTR WinsockErrorText(int error, std::uint32_t* helpContext);

// Installs WinsockErrorText as the services' Winsock text hook (once per
// process; any thread).
void InstallServerLinkErrorTexts();

}  // namespace norvane
