#pragma once
// The user spelling dictionaries a database keeps on the engine's side: a
// word list in a ".tlx" file beside the format file (spelling flags 4) or
// one per language in the folder "spelling" beside it (flags 8), one object
// per file shared by every client. Words that clients add stay pending in
// memory, are served with every list and reach the file when the list is
// taken for editing and stored, or when the last use ends (or the engine
// does).
//
// A file is replaced whole (a new file in the same folder takes its name),
// so a failed write leaves the old list; failures are logged. A file that
// exists but could not be read is never overwritten.
//
// REQUIRES: the engine's main thread only; the list of objects is
// process-wide and unguarded.

#include <cstdint>
#include <string>
#include <string_view>

#include "Engine/storage/FmtFile.h"

namespace norvane::engine {

// The dictionary file of a format file's path for its spelling flags and
// the language (low 16 bits): "" when the flags name none (neither or both
// of 4 and 8).
std::string SpellingDictionaryPath(const std::string& formatPath, uint32_t flags,
                                   uint32_t language);

// The bytes a dictionary file holds for a word list: the UTF-8 mark, then
// each word on a line of its own ending in CR LF. CR, LF and NUL end
// lines; empty lines are dropped.
std::string DictionaryFileText(std::string_view words);
// The word list a dictionary file's bytes hold: after the UTF-8 mark the
// bytes as they are, any other file converted from Windows-1252; trailing
// Ctrl-Z bytes dropped, line ends kept.
std::string DictionaryWordsOf(std::string_view fileBytes);

class SpellingDictionary final : public FmtFileUse {
 public:
  explicit SpellingDictionary(std::string path) : path_(std::move(path)) {}
  void releaseUse() override;

  std::string path_;
  bool notLoaded_ = true;
  // The file is there but was not read whole; it is not written over.
  bool unreadable_ = false;
  // words_ holds words that are not in the file yet (merged or stored), so
  // a fresh load would lose them.
  bool unwritten_ = false;
  std::string words_;
  std::string pending_;  // each added block preceded by LF
  bool editLock_ = false;
  uint32_t useCount_ = 0;
};

// The dictionary for the format file's spelling settings with one use
// taken; null when they name none. The language is the format file's when
// it sets one, else the given one. The format file keeps the first
// dictionary of each kind it opens, with a use of its own.
SpellingDictionary* OpenSpellingDictionary(FmtFile* formatFile, uint32_t language);
void AddSpellingDictionaryUse(SpellingDictionary* dictionary);
// Takes a use away; the last one writes pending words first.
void ReleaseSpellingDictionary(SpellingDictionary* dictionary);

// Reads the file into the words; a missing file gives none. Words not yet
// written are kept instead.
void LoadSpellingDictionary(SpellingDictionary* dictionary);
// Appends LF and the pending words to the words.
void MergePendingWords(SpellingDictionary* dictionary);
// Merges the pending words and replaces the file by the list; false (and
// logged) when it was not written.
bool WriteSpellingDictionary(SpellingDictionary* dictionary);

// At the engine's end: every dictionary with words not in its file writes
// them.
void WritePendingSpellingDictionaries();
// The live objects (for tests).
size_t SpellingDictionaryCount();

}  // namespace norvane::engine
