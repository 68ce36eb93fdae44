/*
 * Keeps one counted object per word-list path in a process-wide list and moves words between those
 * objects and their files. Opening derives the path from the format file's settings, finds or
 * creates the object and takes uses, but reads nothing. Loading fills words_ from the file;
 * writing first merges pending_ into words_ and then replaces the file. The flags notLoaded_,
 * unwritten_ and unreadable_ decide whether a load may discard words and whether a write may go
 * ahead. Releasing the last use writes what is outstanding and deletes the object.
 */
#include "Engine/service/proxy/SpellingDictionary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "Engine/storage/DataFile.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Platform/core/AtomicReplace.h"

namespace norvane::engine {
namespace {

// The array also holds a terminating NUL, so kMarkLength, not sizeof, is the length to write and
// compare.
constexpr char kMark[] = "\xEF\xBB\xBF";
constexpr size_t kMarkLength = 3;
constexpr char kCtrlZ = 0x1A;
// A list that long is no word list; such a file is left alone.
constexpr uint64_t kMaxDictionaryFileBytes = 64u << 20;
constexpr mode_t kNewDictionaryMode = 0644;

// Newest first.
std::vector<SpellingDictionary*>& Dictionaries() {
  static std::vector<SpellingDictionary*> list;
  return list;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

bool HasUnwrittenWords(const SpellingDictionary& d) { return !d.pending_.empty() || d.unwritten_; }

void WriteUnwrittenWords(SpellingDictionary* d) {
  // Words can be added before the file was ever read. The write replaces the whole file, so
  // without this load the words already in it would be lost. Loading leaves pending_ alone.
  if (d->notLoaded_) LoadSpellingDictionary(d);
  WriteSpellingDictionary(d);
}

}  // namespace

std::string SpellingDictionaryPath(const std::string& formatPath, uint32_t flags,
                                   uint32_t language) {
  const size_t separator = LastSeparator(formatPath);
  const size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  switch (flags & (format_file_blob::kSpellingDictionaryBesideFile |
                   format_file_blob::kSpellingDictionaryPerLanguage)) {
    case format_file_blob::kSpellingDictionaryBesideFile: {
      const size_t dot = formatPath.rfind('.');
      // A dot before the file name belongs to a folder and is no extension: "a/b.fmt" gives
      // "a/b.tlx", but "data.v1/words" has its dot at 4, before nameStart 8, and gives
      // "data.v1/words.tlx".
      const size_t end = dot == std::string::npos || dot < nameStart ? formatPath.size() : dot;
      return formatPath.substr(0, end) + ".tlx";
    }
    case format_file_blob::kSpellingDictionaryPerLanguage: {
      char name[32];
      // Language 0x409 gives "spelling/ud0409.tlx". The mask keeps the number to four digits, so
      // the 19 characters and the NUL fit the buffer.
      std::snprintf(name, sizeof name, "spelling/ud%.4x.tlx",
                    static_cast<unsigned>(language & 0xFFFF));
      return formatPath.substr(0, nameStart) + name;
    }
    default:
      // Both kinds at once name no single file; the format file itself is
      // never taken for a word list.
      return "";
  }
}

// The words "a\n\nb" become the mark followed by "a\r\nb\r\n". A CR LF pair in the input counts as
// two line ends, the second of which is dropped as an empty line. An empty list gives the mark
// alone.
std::string DictionaryFileText(std::string_view words) {
  std::string out(kMark, kMarkLength);
  out.reserve(words.size() + words.size() / 4 + kMarkLength + 2);
  bool atLineStart = true;  // a line end here would make an empty line
  for (const char c : words) {
    if (!IsLineEnd(c)) {
      out.push_back(c);
      atLineStart = false;
    } else if (!atLineStart) {
      out.append("\r\n");
      atLineStart = true;
    }
  }
  if (!atLineStart) out.append("\r\n");
  return out;
}

std::string DictionaryWordsOf(std::string_view fileBytes) {
  const bool utf8 =
      fileBytes.size() >= kMarkLength && fileBytes.compare(0, kMarkLength, kMark) == 0;
  std::string_view text = utf8 ? fileBytes.substr(kMarkLength) : fileBytes;
  while (!text.empty() && text.back() == kCtrlZ) text.remove_suffix(1);
  if (utf8) return std::string(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const char16_t* table = BuiltInCodePageTable(kCodePageKindAnsi);
  // The call with a null target only measures the UTF-8 length; the second call writes into the
  // string made that long.
  std::string out(AnsiToUtf8(nullptr, bytes, text.size(), table), '\0');
  out.resize(AnsiToUtf8(reinterpret_cast<uint8_t*>(out.data()), bytes, text.size(), table));
  return out;
}

// May delete this object, so the caller must not touch it afterwards.
void SpellingDictionary::releaseUse() { ReleaseSpellingDictionary(this); }

SpellingDictionary* OpenSpellingDictionary(FmtFile* formatFile, uint32_t language) {
  if (formatFile == nullptr || formatFile->file_ == nullptr) return nullptr;
  const FormatFileDefinitions& settings = formatFile->definitions_;
  const uint32_t own = settings.spelling[format_file_blob::SpellingItem::kLanguageValue];
  const uint32_t flags = settings.spellingFlags();
  const std::string path =
      SpellingDictionaryPath(formatFile->file_->fileName(), flags, own != 0 ? own : language);
  if (path.empty()) return nullptr;
  std::vector<SpellingDictionary*>& list = Dictionaries();
  auto found = std::find_if(list.begin(), list.end(),
                            [&](const SpellingDictionary* d) { return d->path_ == path; });
  SpellingDictionary* dictionary = found != list.end() ? *found : nullptr;
  if (dictionary == nullptr) {
    dictionary = new (std::nothrow) SpellingDictionary(path);
    if (dictionary == nullptr) return nullptr;
    list.insert(list.begin(), dictionary);
  }
  ++dictionary->useCount_;
  // A path that is not empty means exactly one of the two flags is set, so testing one of them is
  // enough.
  const int place = (flags & format_file_blob::kSpellingDictionaryBesideFile) != 0
                        ? kSpellingBesideFormatFile
                        : kSpellingPerLanguage;
  // The use taken above is the caller's; this one belongs to the format file. A first open of a
  // new dictionary thus leaves the count at 2, and a second open through the same format file
  // makes it 3.
  if (formatFile->spellingDictionaries_[place] == nullptr) {
    formatFile->spellingDictionaries_[place] = dictionary;
    ++dictionary->useCount_;
  }
  return dictionary;
}

void AddSpellingDictionaryUse(SpellingDictionary* dictionary) {
  if (dictionary != nullptr) ++dictionary->useCount_;
}

void ReleaseSpellingDictionary(SpellingDictionary* dictionary) {
  if (dictionary == nullptr || --dictionary->useCount_ != 0) return;
  // The write comes before the delete because the outstanding words live only in this object. The
  // object then leaves the list before it is freed, so no later open can find a dangling pointer.
  if (HasUnwrittenWords(*dictionary)) WriteUnwrittenWords(dictionary);
  std::vector<SpellingDictionary*>& list = Dictionaries();
  list.erase(std::remove(list.begin(), list.end(), dictionary), list.end());
  delete dictionary;
}

void LoadSpellingDictionary(SpellingDictionary* dictionary) {
  // Cleared before the read, so a failed read also counts as loaded and WriteUnwrittenWords does
  // not try it again.
  dictionary->notLoaded_ = false;
  if (dictionary->unwritten_) return;
  dictionary->words_.clear();
  dictionary->unreadable_ = false;
  std::string bytes;
  FileVersion version;
  const int error = ReadWholeFile(dictionary->path_, kMaxDictionaryFileBytes, &bytes, &version);
  // A missing file is an empty list and not an unreadable one, so a later write may create it.
  if (error == ENOENT) return;
  if (error != 0) {
    dictionary->unreadable_ = true;
    EngineLogPrintf(1, 0, "Spelling dictionary \"%s\" not read: %s", dictionary->path_.c_str(),
                    std::strerror(error));
    return;
  }
  dictionary->words_ = DictionaryWordsOf(bytes);
}

void MergePendingWords(SpellingDictionary* dictionary) {
  if (dictionary->pending_.empty()) return;
  // The LF keeps the first pending word from joining a last word that has no line end. Doubled
  // line ends do no harm, since DictionaryFileText drops empty lines.
  dictionary->words_.push_back('\n');
  dictionary->words_.append(dictionary->pending_);
  dictionary->pending_.clear();
  dictionary->unwritten_ = true;
}

bool WriteSpellingDictionary(SpellingDictionary* dictionary) {
  // Merging comes before the unreadable check, so even a refused write leaves the added words in
  // words_ with unwritten_ set, and a later load keeps them.
  MergePendingWords(dictionary);
  if (dictionary->unreadable_) {
    EngineLogPrintf(1, 0, "Spelling dictionary \"%s\" not written: its file could not be read",
                    dictionary->path_.c_str());
    return false;
  }
  struct stat st;
  const mode_t mode =
      stat(dictionary->path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : kNewDictionaryMode;
  const int error =
      ReplaceFileAtomically(dictionary->path_, DictionaryFileText(dictionary->words_), mode);
  if (error != 0) {
    EngineLogPrintf(1, 0, "Spelling dictionary \"%s\" not written: %s", dictionary->path_.c_str(),
                    std::strerror(error));
    return false;
  }
  // Reached only after the file was replaced; a failed write leaves the flag set, so the words are
  // tried again at the next occasion.
  dictionary->unwritten_ = false;
  return true;
}

void WritePendingSpellingDictionaries() {
  // Loading and writing never change the list of dictionaries, so the loop can walk it directly.
  for (SpellingDictionary* dictionary : Dictionaries()) {
    if (HasUnwrittenWords(*dictionary)) WriteUnwrittenWords(dictionary);
  }
}

size_t SpellingDictionaryCount() { return Dictionaries().size(); }

}  // namespace norvane::engine
