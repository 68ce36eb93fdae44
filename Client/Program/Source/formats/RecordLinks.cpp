#include "Client/Program/Source/formats/RecordLinks.h"

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/services/commands/CommandOperation.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/SharedText.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/com/Bstr.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Registry.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

enum SchemeState : uint8_t { kNotLookedUp = 0, kNotRegistered = 1, kRegistered = 2 };

struct LinkScheme {
  const char* name;
  SchemeState state;
};

LinkScheme g_schemes[] = {
    {"file", kNotLookedUp},    {"http", kNotLookedUp}, {"https", kNotLookedUp},
    {"mailto", kNotLookedUp},  {"ftp", kNotLookedUp},  {"telnet", kNotLookedUp},
    {"norvane", kNotLookedUp}, {"news", kNotLookedUp}, {"nntp", kNotLookedUp},
    {"gopher", kNotLookedUp},  {"pnm", kNotLookedUp},  {"callto", kNotLookedUp}};

constexpr size_t kSchemeBuffer = 20;
constexpr HRESULT kOpenCancelled = static_cast<HRESULT>(0x80041206);

// Each marking routine keeps its own copy of the switch.
int g_flagLinks8 = -1;
int g_flagLinksCells = -1;
int g_flagLinksWide = -1;

bool flagLinks(int* copy) {
  if (*copy < 0) *copy = ReadIniInt("Test", "FlagLinks", 1, GetPrivateIniPath());
  return *copy != 0;
}

// The command tells its end through its sink.
void runAtOnce(Command* command) { (void)command->run(); }

LinkCommandRunner g_runner = &runAtOnce;
LinkContextQuery g_contextQuery = nullptr;
SchemeHandlerQuery g_schemeQuery = nullptr;
LinkTextQuery g_linkTextQuery = nullptr;

bool registered(LinkScheme* scheme) {
  scheme->state = kNotRegistered;
  registry::Key key = 0;
  if (registry::OpenKey(registry::kClassesRoot, scheme->name, &key) == registry::kSuccess) {
    const bool found =
        registry::QueryValue(key, "URL Protocol", nullptr, nullptr, nullptr) == registry::kSuccess;
    registry::CloseKey(key);
    if (found) scheme->state = kRegistered;
  }
  if (scheme->state != kRegistered) {
    const bool handled =
        g_schemeQuery != nullptr ? g_schemeQuery(scheme->name) : DesktopHandlesScheme(scheme->name);
    if (handled) scheme->state = kRegistered;
  }
  return scheme->state == kRegistered;
}

bool isDelimiter(unsigned c) { return (c >= 2 && c <= 7) || c == '\t' || c == '\n' || c == ' '; }
bool isSchemeCharacter(unsigned c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':';
}
bool isTrailingPunctuation(unsigned c) { return c != 0 && std::strchr(",.!?);:", c) != nullptr; }

// The marking walk over count characters: at(i) reads character i,
// scheme(first, length) says whether those characters name a registered
// scheme, mark(i) sets the link bits of character i.
template <typename At, typename Scheme, typename Mark>
void markLinks(int count, At at, Scheme scheme, Mark mark) {
  int position = 0;
  while (position < count) {
    int colon = position;
    while (colon < count && at(colon) != ':') ++colon;
    if (colon >= count) return;
    int end = colon + 1;
    while (end < count && !isDelimiter(at(end))) ++end;
    position = colon + 1;
    if (end == colon + 1) continue;
    int first = colon;
    while (first > 0 && !isDelimiter(at(first - 1))) --first;
    while (first < colon && !isSchemeCharacter(at(first))) ++first;
    if (first == colon || !scheme(first, colon - first)) continue;
    int last = end;
    while (last > colon + 1 && isTrailingPunctuation(at(last - 1))) --last;
    if (last > colon + 1) {
      for (int i = first; i < last; ++i) mark(i);
    }
    position = end;
  }
}

}  // namespace

bool IsRegisteredLinkScheme(bool includeFile, const char* name, size_t length) {
  if (name == nullptr) return false;
  for (LinkScheme& scheme : g_schemes) {
    if (!includeFile && std::strcmp(scheme.name, "file") == 0) continue;
    if (std::strlen(scheme.name) != length ||
        !EqualsIgnoringAsciiCase(std::string_view(name, length), scheme.name)) {
      continue;
    }
    if (scheme.state == kNotLookedUp) return registered(&scheme);
    return scheme.state == kRegistered;
  }
  return false;
}

void MarkLinks(const char* text, uint8_t* attributes, int length) {
  if (text == nullptr || attributes == nullptr || !flagLinks(&g_flagLinks8)) return;
  markLinks(
      length, [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])); },
      [&](int first, int n) {
        return IsRegisteredLinkScheme(true, text + first, static_cast<size_t>(n));
      },
      [&](int i) { attributes[i] |= kLinkAttributeBits; });
}

void MarkLinksInCells(uint8_t* cells, int count) {
  if (cells == nullptr || !flagLinks(&g_flagLinksCells)) return;
  markLinks(
      count, [&](int i) { return static_cast<unsigned>(cells[2 * i]); },
      [&](int first, int n) {
        if (n > static_cast<int>(kSchemeBuffer)) return false;
        char name[kSchemeBuffer];
        for (int i = 0; i < n; ++i) name[i] = static_cast<char>(cells[2 * (first + i)]);
        return IsRegisteredLinkScheme(true, name, static_cast<size_t>(n));
      },
      [&](int i) { cells[2 * i + 1] |= kLinkAttributeBits; });
}

void MarkLinksW(const char16_t* text, uint8_t* attributes, int count) {
  if (text == nullptr || attributes == nullptr || !flagLinks(&g_flagLinksWide)) return;
  markLinks(
      count, [&](int i) { return static_cast<unsigned>(text[i]); },
      [&](int first, int n) {
        if (n > static_cast<int>(kSchemeBuffer)) return false;
        char name[kSchemeBuffer];
        for (int i = 0; i < n; ++i) {
          if (text[first + i] >= 0x80) return false;
          name[i] = static_cast<char>(text[first + i]);
        }
        return IsRegisteredLinkScheme(true, name, static_cast<size_t>(n));
      },
      [&](int i) { attributes[i] |= kLinkAttributeBits; });
}

void OpenLinkAt(formats::TextGenerator* generator, int field, int position) {
  if (g_linkTextQuery == nullptr) return;
  const std::string link = g_linkTextQuery(generator, field, position);
  OpenLinkText(generator, link.c_str());
}

void OpenLinkText(formats::TextGenerator* generator, const char* link) {
  if (link == nullptr || *link == '\0') return;
  const bool unicode = generator != nullptr && generator->unicode();
  // Without a layout the database counts as wholly trusted.
  const int trust = generator != nullptr && generator->format() != nullptr
                        ? generator->format()->getTrustLevel()
                        : kTrustCompletelyTrusted;
  if (trust < kTrustCompletelyTrusted &&
      EqualsIgnoringAsciiCase(std::string_view(link).substr(0, 5), "file:")) {
    char16_t text[256];
    char16_t caption[128];
    if (LoadInstalledUiStringW(kTextUntrustedLink, text, 256) <= 0) text[0] = 0;
    if (LoadInstalledUiStringW(kTextProductName, caption, 128) <= 0) caption[0] = 0;
    ShowInstalledMessageBoxW(0, kHelpUntrustedLink, text, caption, kBoxIconHand);
    return;
  }
  std::string_view bytes(link);
  std::u16string url;
  if (unicode) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    url = Utf8ToUtf16(bytes);
  } else {
    url = Windows1252ToUtf16(bytes);
  }
  (void)OpenUrl(url.c_str());  // a clicked link has no caller to tell
}

HRESULT OpenUrl(const char16_t* url) {
  WindowHandle frame = 0;
  IUnknown* context = g_contextQuery != nullptr ? g_contextQuery(&frame) : nullptr;
  auto* command = new OpenUrlCommand(url, frame);
  if (command == nullptr) {
    if (context != nullptr) context->Release();
    return E_OUTOFMEMORY;
  }
  auto* operation = new CommandOperation(command);
  command->Release();
  if (operation == nullptr) {
    if (context != nullptr) context->Release();
    return E_OUTOFMEMORY;
  }
  operation->setContext(context);
  if (context != nullptr) context->Release();
  g_runner(operation);
  operation->Release();
  return S_OK;
}

OpenUrlCommand::OpenUrlCommand(const char16_t* url, WindowHandle frame)
    : url_(url != nullptr ? SysAllocString(url) : nullptr), frame_(frame) {}

OpenUrlCommand::~OpenUrlCommand() { SysFreeString(url_); }

HRESULT OpenUrlCommand::start() {
  if (url_ == nullptr) return E_UNEXPECTED;
  const std::string target = Utf16ToUtf8(std::u16string_view(url_, SysStringLen(url_)));
  ShellExecute(frame_, nullptr, target.c_str(), nullptr, ".", kSwShowNormal);
  setStatus(S_OK);
  complete();
  return S_OK;
}

void OpenUrlCommand::cancel() {
  if (completed()) return;
  setStatus(kOpenCancelled);
  complete();
}

SharedText* OpenUrlCommand::description() { return SharedText::create(u"Opening page..."); }

void InstallLinkCommandRunner(LinkCommandRunner runner) {
  g_runner = runner != nullptr ? runner : &runAtOnce;
}
void InstallLinkContextQuery(LinkContextQuery query) { g_contextQuery = query; }
void InstallSchemeHandlerQuery(SchemeHandlerQuery query) { g_schemeQuery = query; }
void InstallLinkTextQuery(LinkTextQuery query) { g_linkTextQuery = query; }

void PrefetchLinkSchemes() { PrefetchDesktopSchemes({"http", "https"}); }

void ForgetLinkSchemes() {
  for (LinkScheme& scheme : g_schemes) scheme.state = kNotLookedUp;
  g_flagLinks8 = g_flagLinksCells = g_flagLinksWide = -1;
}

}  // namespace norvane
