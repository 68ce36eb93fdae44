/*
 * Turns a macro's file request into a dialog record, runs the dialog and hands the choice back as
 * a BSTR. RunScriptFileDialog converts the filter and settles the starting folder, from the
 * registry when it is a remembered one, then fills the record with pointers into its own local
 * strings, which must outlive the dialog. During a multiple choice a hook enlarges the shared name
 * buffer; afterwards the NUL-separated names become sorted lines. A remembered folder is written
 * back only after a choice was made.
 */
#include "Client/Program/Source/automation/ScriptFileDialog.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/FileDialogs.h"

namespace norvane::automation {

namespace {

// The option bits that are no dialog flags: save, and two of the macro's own.
constexpr std::uint32_t kOptionsNotFlags = 0x20 | 0x40 | 0x80;
// This bit is missing from kOptionsNotFlags, so besides keeping the places bar it also reaches the
// record's flags.
constexpr std::int32_t kOptionWithPanel = 0x1;
constexpr std::uint32_t kNoPlacesBar = 0x1;
constexpr std::uint32_t kFileBufferCharacters = 260;
constexpr std::uint32_t kFolderCharacters = 1024;

// The view borrows the BSTR and takes its stored length; a null BSTR has length 0 and reads as
// empty text.
std::u16string_view TextOf(BSTR text) {
  return std::u16string_view(text != nullptr ? text : u"", SysStringLen(text));
}

// The buffer of a multiple choice, grown by the hook whenever the choice
// changes so that any number of names fits.
struct GrowingBuffer {
  std::u16string units;
};

// Hook of the multiple choice: it finds the buffer through custData and always returns 0, which
// leaves the message to the dialog's default handling.
uintptr_t GrowForChoice(WindowHandle, std::uint32_t message, WParam, LParam lParam) {
  if (message != kMsgNotify || lParam == 0) return 0;
  const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
  const std::uint32_t code = notify->header.code;
  if (code != kCdnFileOk && code != kCdnSelChange && code != kCdnFolderChange &&
      code != kCdnTypeChange) {
    return 0;
  }
  auto* record = static_cast<OpenFileNameW*>(notify->record);
  auto* buffer = reinterpret_cast<GrowingBuffer*>(record->custData);
  // The folder once, each name with its NUL, and the list's closing NUL.
  std::size_t needed = 2;
  // Full paths are counted although the dialog returns the folder once, so the sum is on the large
  // side: two paths of 70 characters need 2 + 71 + 71 = 144 units.
  for (const std::u16string& path : GetFileDialogPaths(notify->header.from)) {
    needed += path.size() + 1;
  }
  // The buffer only grows. assign may move the units, so file and maxFile must be set again
  // together or the dialog would write to the old storage.
  if (needed > record->maxFile) {
    buffer->units.assign(needed, u'\0');
    record->file = buffer->units.data();
    record->maxFile = static_cast<std::uint32_t>(needed);
  }
  return 0;
}

// The NUL-separated answer of a multiple choice as full paths, sorted
// without regard to case and one a line.
std::u16string ChosenLines(const char16_t* file) {
  const std::u16string folder = file;
  std::vector<std::u16string> names;
  // Names start after the folder's NUL and end at an empty string: "/d", "b", "A" and a closing
  // NUL give "/d/A" and "/d/b".
  for (const char16_t* at = file + folder.size() + 1; *at != u'\0';
       at += std::char_traits<char16_t>::length(at) + 1) {
    names.emplace_back(at);
  }
  // A single file comes back as one full path with no names after it.
  if (names.empty()) return folder;
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](char16_t x, char16_t y) { return std::towlower(x) < std::towlower(y); });
  });
  // Keeps a folder such as "/" from getting a second separator.
  const bool ends = !folder.empty() && (folder.back() == u'/' || folder.back() == u'\\');
  std::u16string lines;
  for (const std::u16string& name : names) {
    if (!lines.empty()) lines += u"\r\n";
    // A name that starts with a slash is a full path already and takes no folder.
    if (!name.empty() && name.front() == u'/') {
      lines += name;
    } else {
      lines += folder;
      if (!ends) lines += u'/';
      lines += name;
    }
  }
  return lines;
}

std::u16string FolderOf(const std::u16string& path) {
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

std::u16string FileDialogFilter(std::u16string_view fileTypes, std::u16string* defaultExtension) {
  std::u16string filter;
  std::size_t part = 0;
  std::size_t start = 0;
  defaultExtension->clear();
  // After a trailing bar start equals the size, and the empty rest ends the loop; without one
  // start passes the size.
  while (start <= fileTypes.size() && !fileTypes.empty()) {
    const std::size_t bar = std::min(fileTypes.find(u'|', start), fileTypes.size());
    const std::u16string_view text = fileTypes.substr(start, bar - start);
    if (text.empty() && bar == fileTypes.size()) break;
    filter.append(text);
    filter.push_back(u'\0');
    // Part 0 is the first description, part 1 its patterns; "*.text;*.txt" gives "tex".
    if (part == 1) {
      const std::u16string_view pattern = text.substr(0, text.find(u';'));
      const std::size_t dot = pattern.find(u'.');
      if (dot != std::u16string_view::npos) {
        for (char16_t c : pattern.substr(dot + 1, 3)) {
          if (c == u'*' || c == u'?') break;
          defaultExtension->push_back(c);
        }
      }
    }
    ++part;
    start = bar + 1;
  }
  if (!filter.empty()) filter.push_back(u'\0');
  return filter;
}

HRESULT RunScriptFileDialog(WindowHandle owner, BSTR fileTypes, BSTR folder, BSTR title,
                            std::int32_t options, BSTR* result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  std::u16string extension;
  const std::u16string filter = FileDialogFilter(TextOf(fileTypes), &extension);
  // An empty folder is the remembered one without a name.
  std::u16string folderText(TextOf(folder));
  if (folderText.empty()) folderText = u"=";
  // "=macros" names the value "macros"; a bare "=" names the key's default value.
  const bool remembered = folderText.front() == u'=';
  const std::u16string subkey = Utf8ToUtf16(kRememberedFoldersKey);
  const std::u16string valueName = folderText.substr(1);
  std::u16string initial = folderText;
  if (remembered) {
    std::u16string stored(kFolderCharacters, u'\0');
    stored.resize(GetRegistryStringW(subkey.c_str(), valueName.c_str(), u"", stored.data(),
                                     kFolderCharacters));
    initial = stored;
  }
  const std::u16string titleText(TextOf(title));

  GrowingBuffer buffer;
  // The zeroed buffer also tells the dialog that no file name is preset.
  buffer.units.assign(kFileBufferCharacters, u'\0');
  OpenFileNameW record;
  record.owner = owner;
  record.filter = filter.empty() ? nullptr : filter.c_str();
  record.filterIndex = 1;
  record.file = buffer.units.data();
  record.maxFile = kFileBufferCharacters;
  record.initialDir = initial.empty() ? nullptr : initial.c_str();
  record.title = titleText.empty() ? nullptr : titleText.c_str();
  record.defExt = extension.empty() ? nullptr : extension.c_str();
  // The multiple-choice bit passes through as a dialog flag; the Explorer flag makes the names
  // come back separated by NULs.
  record.flags =
      (static_cast<std::uint32_t>(options) & ~kOptionsNotFlags) | kOfnExplorer | kOfnHideReadOnly;
  record.flagsEx = (options & kOptionWithPanel) != 0 ? 0 : kNoPlacesBar;
  if ((options & kFileDialogMultiple) != 0) {
    record.flags |= kOfnEnableHook;
    record.hook = GrowForChoice;
    record.custData = reinterpret_cast<LParam>(&buffer);
  }
  const bool chosen =
      (options & kFileDialogSave) != 0 ? GetSaveFileName(&record) : GetOpenFileName(&record);
  // A cancel and a failure both return false; only the extended error, zero for a cancel, tells
  // them apart.
  if (!chosen) return CommDlgExtendedError() == 0 ? S_OK : E_FAIL;
  const std::u16string answer =
      (options & kFileDialogMultiple) != 0 ? ChosenLines(record.file) : record.file;
  if (remembered) {
    // With several files the buffer's first string is the folder itself; a single file needs its
    // name cut off.
    const std::u16string chosenFolder =
        (options & kFileDialogMultiple) != 0 && answer.find(u'\n') != std::u16string::npos
            ? std::u16string(record.file)
            : FolderOf(answer.substr(0, answer.find(u'\r')));
    SetRegistryStringW(subkey.c_str(), valueName.c_str(), chosenFolder.c_str(), u"");
  }
  *result = SysAllocStringLen(answer.data(), static_cast<UINT>(answer.size()));
  return *result != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane::automation
