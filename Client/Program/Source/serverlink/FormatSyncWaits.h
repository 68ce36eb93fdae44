#pragma once
// The start-and-wait wrappers of the format, settings and print-data
// requests: each returns 245 without the format file (or format) it needs,
// the start's error when the request cannot be started, else the result of
// WaitForConversation; the request is released unless it is handed out.
//
// UI thread only.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"

namespace norvane {

class RFORMATFILE;
class RINISectionConv;

// A result of the wrappers' callbacks: (user data, bytes, length); the
// non-zero result of a blob function fails the request with it.
using ResultFunction = int (*)(void* user, const void* data, std::size_t length);

// The function gets the description (at once when it is held).
[[nodiscard]] Status RequestFormatDescriptionSync(RFORMATFILE* formatFile, const char* formatName,
                                                  ResultFunction function, void* user);
// The function gets the format blob; on success *out (when given) gets the
// format with its reference.
[[nodiscard]] Status OpenFormatSync(RFORMAT** out, RFORMATFILE* formatFile, const char* formatName,
                                    ResultFunction function, void* user, const MessageCache* cache);
[[nodiscard]] Status CreateFormatSync(RFORMAT** out, RFORMATFILE* formatFile,
                                      const char* formatName, IRConv* source, bool flag);
// The function hears who holds the lock when it is refused (54).
[[nodiscard]] Status RegisterAsEditingSync(RFORMAT* format, ResultFunction function, void* user);
// Forgets the file's held format description first; a successful save
// clears the file's changed-since-opened state bit 0x10.
[[nodiscard]] Status SaveFormatSync(RFORMAT* format, const FormatPart* partC, std::uint16_t value,
                                    const FormatPart* partA, const FormatPart* partB,
                                    const FormatPart* partD, const FormatPart* partE);
// With out the request is handed out at once, not waited for.
[[nodiscard]] Status RequestIniSectionSync(RFORMATFILE* formatFile, const char* section,
                                           ResultFunction function, void* user,
                                           RINISectionConv** out);
[[nodiscard]] Status GetNextIniNameSync(RFORMATFILE* formatFile, std::uint16_t position,
                                        std::uint8_t positionByte, ResultFunction function,
                                        void* user);
// "Loading print specification", shown while the print data are awaited.
inline constexpr std::uint32_t kStringLoadingPrintSpecification = 6532;

// With out the request is handed out at once, not waited for. Otherwise
// the application's progress display (when there is one) shows that the
// print specification is loading, at 0, and is hidden once it is here.
[[nodiscard]] Status RequestPrintDataSync(IRConv* format, PrintDataFunction function, void* user,
                                          RGETPRINTDATA** out);

}  // namespace norvane
