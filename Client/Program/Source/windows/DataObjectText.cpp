/*
 * Picks the format a text field should read from a data object, and joins dropped files into one
 * bounded text. VrelGetTextFormat walks the offered formats and fetches a file list, through
 * DataObjectBytes, just to see whether it names a usable file. Reading is a separate step:
 * ReadDroppedFilesText takes a block its caller already holds, and a visitor adds file after file
 * to the DroppedText. Visitors steer the walk by their result, 0 to go on and 1 to stop.
 */
#include "Client/Program/Source/windows/DataObjectText.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Program/Source/formats/RtfToText.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/files/DroppedFiles.h"
#include "Client/Program/Source/services/files/TextFiles.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Clipboard.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kTraceFormats = 0x80000000;
constexpr const char16_t* kDroppablePatterns = u"*.rtf;*.txt;*.url";
// The name fills the rest of a descriptor: 72 + 260 = 332.
constexpr std::size_t kDescriptorBytes = 332;
constexpr std::size_t kDescriptorNameAt = 72;
constexpr std::size_t kDescriptorNameBytes = 260;

// tymed is a mask, so an entry offering global memory beside a stream passes. An lindex other than
// -1 means one item of several, while DataObjectBytes asks with -1.
bool acceptable(const FORMATETC& entry) {
  return (entry.dwAspect & DVASPECT_CONTENT) != 0 && entry.lindex == -1 &&
         (entry.tymed & TYMED_HGLOBAL) != 0;
}

// Only the name is folded, and only A to Z, so the tail must be given in lower case.
bool endsWithIgnoringCase(const std::u16string& name, std::u16string_view tail) {
  if (name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char16_t c = name[name.size() - tail.size() + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != tail[i]) return false;
  }
  return true;
}

class DroppableFinder final : public DroppedFileVisitor {
 public:
  int visitName(const char16_t* name) override {
    return MatchFileSpecList(name, kDroppablePatterns) != 0 ? 1 : 0;
  }
};

// The text of one dropped file; false when it is no file of ours or cannot
// be read.
bool readDroppedFile(const std::u16string& name, std::u16string* text, bool* url) {
  const std::string path = Utf16ToUtf8(name);
  *url = endsWithIgnoringCase(name, u".url");
  if (*url) {
    char* bytes = nullptr;
    std::size_t length = 0;
    if (FAILED(ReadTextFileA(path.c_str(), &bytes, &length))) return false;
    const IniFile ini = IniFile::parse(std::string_view(bytes, length));
    std::free(bytes);
    const std::optional<std::string> value = ini.value("InternetShortcut", "URL");
    if (!value) return false;
    *text = AnsiToUtf16Text(std::string_view(*value).substr(0, kMostUrlChars));
    return true;
  }
  if (endsWithIgnoringCase(name, u".rtf")) {
    char* bytes = nullptr;
    std::size_t length = 0;
    if (FAILED(ReadTextFileA(path.c_str(), &bytes, &length))) return false;
    WideTextBuffer buffer;
    const char16_t* plain = nullptr;
    const int count =
        formats::RtfToText(&plain, reinterpret_cast<const std::uint8_t*>(bytes), length, &buffer);
    std::free(bytes);
    if (count < 0) return false;
    // Copied while the buffer handed to the conversion still lives; a null plain stands for empty
    // text.
    text->assign(plain != nullptr ? plain : u"", static_cast<std::size_t>(count));
    return true;
  }
  if (!endsWithIgnoringCase(name, u".txt")) return false;
  char16_t* read = nullptr;
  std::size_t length = 0;
  if (FAILED(ReadTextFileW(path.c_str(), &read, &length))) return false;
  text->assign(read, length);
  std::free(read);
  return true;
}

// Appends each readable file to out_. A file that is of another kind or cannot be read gives 0 and
// is not counted, so it affects neither the space nor the URL rule.
class DroppedTextReader final : public DroppedFileVisitor {
 public:
  explicit DroppedTextReader(DroppedText* out) : out_(out) {}
  int visitName(const char16_t* name) override {
    std::u16string text;
    bool url = false;
    if (!readDroppedFile(name, &text, &url)) return 0;
    // The space goes only before a .url that is not the first file handled; a text file after a
    // .url is joined directly.
    if (url && out_->handled > 0) text.insert(text.begin(), u' ');
    // The rule is worked out anew for each file, so the last one decides along with the first:
    // .url, .txt, .txt gives true, while .txt, .url, .txt gives false.
    if (out_->handled == 0) firstWasUrl_ = url;
    // By the URL rule when the first or the last file handled is a .url.
    out_->byUrlRule = firstWasUrl_ || url;
    ++out_->handled;
    // The text never passes the bound, so this cannot wrap below zero. With 60000 units held the
    // room is 65536 - 60000 = 5536, and the rest of the file is cut off.
    const std::size_t room = kMostDroppedTextUnits - out_->text.size();
    out_->text.append(text, 0, std::min(room, text.size()));
    // The joined text is bounded however many files come.
    return out_->text.size() >= kMostDroppedTextUnits ? 1 : 0;
  }

 private:
  DroppedText* out_;
  bool firstWasUrl_ = false;
};

}  // namespace

std::vector<std::uint8_t> DataObjectBytes(::IDataObject* data, std::uint32_t format) {
  STGMEDIUM medium{};
  if (FAILED(GetDataHGlobal(data, &medium, format, -1))) return {};
  std::vector<std::uint8_t> bytes;
  if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal != nullptr) {
    const auto* at = static_cast<const std::uint8_t*>(GlobalLock(medium.hGlobal));
    if (at != nullptr) bytes.assign(at, at + GlobalSize(medium.hGlobal));
    GlobalUnlock(medium.hGlobal);
  }
  // A successful fetch leaves the medium to be freed here, whatever tymed came back; the bytes
  // have been copied by now.
  ReleaseStgMedium(&medium);
  return bytes;
}

std::uint32_t VrelGetTextFormat(::IDataObject* data, bool noRtf) {
  if (data == nullptr) return 0;
  const RecordClipboardFormats& formats = RegisterRecordClipboardFormats();
  IEnumFORMATETC* entries = nullptr;
  const HRESULT hr = data->EnumFormatEtc(DATADIR_GET, &entries);
  if (FAILED(hr) || entries == nullptr) {
    TraceLog(0, kTraceFormats, "VrelGetTextFormat: EnumFormatEtc failed, return code = %X",
             static_cast<unsigned>(hr));
    return 0;
  }
  std::uint32_t chosen = 0;
  bool textSeen = false;
  FORMATETC batch[20];
  ULONG fetched = 0;
  // Next may return S_FALSE with a short last batch, which still counts as success, so those
  // entries are looked at too. The walk ends when nothing more is fetched or a format is chosen.
  while (chosen == 0 && SUCCEEDED(entries->Next(20, batch, &fetched)) && fetched > 0) {
    for (ULONG i = 0; i < fetched && chosen == 0; ++i) {
      const FORMATETC& entry = batch[i];
      TraceLog(0, kTraceFormats,
               "VrelGetTextFormat: clipboard format %s, aspect=%.8X, tymed=%.8X, lindex=%d",
               ClipboardFormatName(entry.cfFormat), static_cast<unsigned>(entry.dwAspect),
               static_cast<unsigned>(entry.tymed), entry.lindex);
      const std::uint32_t format = entry.cfFormat;
      const bool ours = format == formats.record || format == formats.fieldData ||
                        (format == formats.richText && !noRtf) || format == CF_UNICODETEXT ||
                        format == CF_TEXT;
      if (acceptable(entry) && ours) {
        // Only noted, since a preferred format may follow: CF_TEXT and then CF_UNICODETEXT gives
        // CF_UNICODETEXT.
        if (format == CF_TEXT) {
          textSeen = true;
        } else {
          chosen = format;
        }
      } else if (format == CF_HDROP && HasDroppableFiles(data)) {
        // A usable file list ends the walk at its place in the order, even after CF_TEXT was seen.
        // Its entry need not pass acceptable, because the list itself is fetched to check the
        // names.
        chosen = CF_HDROP;
      }
    }
  }
  entries->Release();
  if (chosen == 0 && textSeen) chosen = CF_TEXT;
  if (chosen != 0)
    TraceLog(0, kTraceFormats, "VrelGetTextFormat: reporting clipboard format %s.",
             ClipboardFormatName(chosen));
  return chosen;
}

bool IsUrlDataObject(::IDataObject* data) {
  if (data == nullptr) return false;
  // Registered on first use.
  for (const char* name : {"Netscape Bookmark", "UniformResourceLocator"}) {
    FORMATETC asked{static_cast<CLIPFORMAT>(RegisterClipboardFormatA(name)), nullptr,
                    DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    // Compared with S_OK because S_FALSE would pass a SUCCEEDED test.
    if (data->QueryGetData(&asked) == S_OK) return true;
  }
  return false;
}

bool HasDroppableFiles(::IDataObject* data) {
  if (data == nullptr) return false;
  const std::vector<std::uint8_t> block = DataObjectBytes(data, CF_HDROP);
  return !block.empty() && HasDroppableFilesBlock(block.data(), block.size());
}

bool HasDroppableFilesBlock(const void* block, std::size_t size) {
  DroppableFinder finder;
  return ForEachDroppedFile(&finder, block, size) == 1;
}

bool HasDroppableFileDescriptors(const void* block, std::size_t size) {
  if (block == nullptr || size < 4) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  std::uint32_t count = 0;
  // Copied out, since the block need not be aligned for a 32-bit read.
  std::memcpy(&count, bytes, 4);
  // Only the descriptors the block holds are read.
  const std::uint64_t held = (size - 4) / kDescriptorBytes;
  // A block of 336 bytes holds (336 - 4) / 332 = 1 descriptor, so a count of 5 becomes 1.
  if (count > held) count = static_cast<std::uint32_t>(held);
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(bytes + 4 + std::size_t{i} * kDescriptorBytes +
                                                     kDescriptorNameAt);
    // strnlen stays inside the name field when a name fills all 260 bytes without a null.
    const std::u16string text =
        AnsiToUtf16Text(std::string_view(name, strnlen(name, kDescriptorNameBytes)));
    if (text.size() < 4) continue;
    if (endsWithIgnoringCase(text, u".txt") || endsWithIgnoringCase(text, u".rtf") ||
        endsWithIgnoringCase(text, u".url"))
      return true;
  }
  return false;
}

bool ReadDroppedFilesText(const void* block, std::size_t size, DroppedText* out) {
  *out = DroppedText{};
  DroppedTextReader reader(out);
  // A walk stopped early gives 1, which is a success as an HRESULT, so text cut at the bound still
  // counts as read.
  const HRESULT hr = ForEachDroppedFile(&reader, block, size);
  return SUCCEEDED(hr) && out->handled > 0;
}

}  // namespace norvane::windows
