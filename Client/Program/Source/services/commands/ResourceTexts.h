#pragma once
// User-interface strings used as formats and shown in message boxes in one
// call, the error box that adds the text of a failure code, strings split
// into parts, the wide formatter that grows its block until the text fits,
// and the system's message for a code. Strings come through the installed
// string loader (UiStringLoaders.h), boxes through the installed message
// boxes (UiMessageBoxes.h).
//
// REQUIRES: the UI thread (the boxes are modal).

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/services/text/WideString.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/com/HResult.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr std::uint32_t kTextProductName = IDS_PRODUCT_NAME;
inline constexpr std::uint32_t kTextSystemDescribes = IDS_SYSTEM_DESCRIBES;
inline constexpr std::uint32_t kTextUnknownError = IDS_UNKNOWN_ERROR;

// String textId (at most 899 bytes) as a printf format for the arguments,
// cut to 999 bytes, under the caption of string captionId; no Help button.
// A translation that would read the arguments otherwise than the library's
// own text is not used (LoadInstalledUiFormat). Returns the button pressed.
int MessageBoxRes(WindowHandle owner, std::uint32_t textId, std::uint32_t captionId,
                  std::uint32_t style, ...);
// The same with wide strings: the arguments as for FormatWide (%s wide).
int MessageBoxResW(WindowHandle owner, std::uint32_t textId, std::uint32_t captionId,
                   std::uint32_t style, ...);

// String textId followed by the text of hr (at most 300 bytes in all),
// under the product name, with an error icon and a Help button for the
// help context of hr. A code without a text of its own (one that would read
// only as a system code) is shown in the system's words: string 10364, the
// system's message (else string 10366) and " (%X)\".".
int ShowHresultError(WindowHandle owner, std::uint32_t textId, HRESULT hr);

// Loads string id into buffer (size bytes or units) with every '|' made a
// terminator, so the buffer holds consecutive terminated parts; returns the
// number of parts (1 also for a missing string).
int LoadStringParts(std::uint32_t id, char* buffer, int size);
int LoadStringPartsW(std::uint32_t id, char16_t* buffer, int size);

// Wide printf (FormatWide) into out: a 2,000-unit work area, then private
// heap blocks of 4,000, 8,000, ... units until the text fits. The empty
// string when a block cannot be had.
void FormatWideString(SimpleWString& out, const char16_t* format, ...);
void FormatWideStringV(SimpleWString& out, const char16_t* format, va_list args);

// format with one number into out (size bytes, always terminated). A format
// from a language file is outside input: unless its only conversion is one
// integer conversion (flags, width and precision as digits), it is copied
// as it stands instead of being used as a format.
void FormatOneNumber(char* out, std::size_t size, const char* format, std::uint32_t value);

// The system's message for hr (a code of the system facility, 0x8007xxxx)
// into buffer (size bytes); its length, 0 and an empty buffer when the
// system has none.
std::size_t SystemMessageOfHresult(HRESULT hr, char* buffer, std::size_t size);

// Removes full stops, CRs and LFs from the end of text.
void TrimMessageEnd(char* text);

}  // namespace norvane
