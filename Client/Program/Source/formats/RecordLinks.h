#pragma once
// Links (URLs) in record text: recognised so that text drawing can show
// them underlined in the link colour, and opened when the user asks.
// Schemes: "file", "http", "https", "mailto", "ftp", "telnet", "norvane",
// "news", "nntp", "gopher", "pnm", "callto"; each counts only when it is
// registered on this computer: HKEY_CLASSES_ROOT\<scheme> with a value
// "URL Protocol", else a desktop handler for x-scheme-handler/<scheme>.
// Each scheme is looked up once for the life of the process.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Client/Program/Source/services/commands/Command.h"
#include "Components/qorv3msg/StringIds.h"

namespace norvane {

namespace formats {
class TextGenerator;
}

inline constexpr uint8_t kLinkAttributeBits = 0x30;  // underline and link colour
inline constexpr uint32_t kTextUntrustedLink = IDS_UNTRUSTED_LINK;
inline constexpr uint32_t kHelpUntrustedLink = 28062;
inline constexpr int kTrustCompletelyTrusted = 5;

// The name (length bytes, any case) is a scheme of the table, "file" only
// with includeFile, and registered.
bool IsRegisteredLinkScheme(bool includeFile, const char* name, size_t length);

// Sets bits 0x30 in the attribute of every character of every link: in
// 8-bit text with a parallel attribute array, in cells (character,
// attribute) and in UTF-16 text. All recognise "file" links. Nothing is
// marked while ini [Test] "FlagLinks" (default 1) is 0.
void MarkLinks(const char* text, uint8_t* attributes, int length);
void MarkLinksInCells(uint8_t* cells, int count);
void MarkLinksW(const char16_t* text, uint8_t* attributes, int count);

// Opens the link at position of field of generator's record, whose text
// the installed link-text query gives (none: nothing happens).
void OpenLinkAt(formats::TextGenerator* generator, int field, int position);
// Opens link (NUL-terminated, in the record's text form; empty or null:
// nothing). A "file:" link from a database trusted below "Completely
// Trusted" shows message 10262 and opens nothing.
void OpenLinkText(formats::TextGenerator* generator, const char* link);
// Runs an OpenUrlCommand for url; E_OUTOFMEMORY when it cannot be made.
[[nodiscard]] HRESULT OpenUrl(const char16_t* url);

// Opens a URL with the desktop's opener.
class OpenUrlCommand : public Command {
 public:
  OpenUrlCommand(const char16_t* url, WindowHandle frame);
  ~OpenUrlCommand() override;
  [[nodiscard]] HRESULT start() override;
  void cancel() override;
  SharedText* description() override;

 private:
  BSTR url_ = nullptr;
  WindowHandle frame_ = 0;
};

// Seams the frame fills in at start (tests install their own): how a
// command is run (default: run at once), the frame window a link opens
// over with the active window's automation object as its context
// (default: none), and the desktop's handler query for a scheme (default:
// DesktopHandlesScheme).
using LinkCommandRunner = void (*)(Command* command);
using LinkContextQuery = IUnknown* (*)(WindowHandle* frame);
using SchemeHandlerQuery = bool (*)(const std::string& scheme);
// The marked link under a position of a field (empty: none); the field
// editing code installs it.
using LinkTextQuery = std::string (*)(formats::TextGenerator* generator, int field, int position);
void InstallLinkTextQuery(LinkTextQuery query);
void InstallLinkCommandRunner(LinkCommandRunner runner);
void InstallLinkContextQuery(LinkContextQuery query);
void InstallSchemeHandlerQuery(SchemeHandlerQuery query);
// Tests: forget the looked-up schemes and the "FlagLinks" copies.
void ForgetLinkSchemes();
// Asks the desktop about the web schemes records name most, on a thread of its
// own, so that the first window that marks a link does not wait for it.
void PrefetchLinkSchemes();

}  // namespace norvane
