#pragma once
// Spelling sessions: one session of the spelling engine for a language, a
// variant (bit 0 medical, bit 1 legal) and a user dictionary, shared by
// every record window that needs the same three. A session opens the
// language's lexicon files from the lexicon folder on first need, sets the
// engine's options and keeps two lexicons of the engine in step with two
// word lists: the process-wide list of words to ignore everywhere, and the
// user dictionary's words.
//
// UI thread only.

#include <cstdint>
#include <string>

namespace norvane::windows {

// A list of words, any character below 32 separating them; its version
// changes whenever the list is replaced as a whole.
class SpellingWordList {
 public:
  const std::u16string& text() const { return text_; }
  std::uint32_t version() const { return version_; }
  void replace(std::u16string text);
  // Adds one word (after CR LF when the list is not empty).
  void append(std::u16string_view word);

 private:
  std::u16string text_;
  std::uint32_t version_ = 1;
};

// The words the user chose to ignore everywhere ("I&gnore All").
SpellingWordList& IgnoreAllWords();

// An engine lexicon that follows a word list.
class LexiconLink {
 public:
  void attach(SpellingWordList* list);
  // Gives the engine the words added since the last sync, or empties the
  // engine's lexicon and gives the whole list when it was replaced.
  void sync();
  // Adds one word to the list and to the engine's lexicon at once.
  void addWord(std::u16string_view word);

  std::int16_t session = -1;
  std::int16_t lexicon = -1;

 private:
  void give(std::size_t from);

  SpellingWordList* list_ = nullptr;
  std::uint32_t seenVersion_ = 0;
  std::size_t givenLength_ = 0;
};

class SpellingSession {
 public:
  SpellingSession(const SpellingSession&) = delete;
  SpellingSession& operator=(const SpellingSession&) = delete;

  void addRef() { ++uses_; }
  // At the last use the session is unlinked and closed.
  void release();

  // 1 when the session is open with a main lexicon, else 0. Without force
  // a failed attempt is not made again (its message shows once).
  int open(bool force);
  // 1 when the word (code points) is dubious, else 0; a closed session
  // finds nothing dubious.
  int checkWord(const char32_t* codePoints, std::int32_t count);
  // Stores the ignore options; an open session applies a change at once.
  void setIgnoreOptions(std::uint32_t bits);
  void syncLexicons();

  bool isOpen() const { return engineSession_ >= 0; }
  bool hasMainLexicon() const { return mainLexiconFound_; }
  std::int16_t engineSession() const { return engineSession_; }
  std::uint32_t language() const { return language_; }
  std::uint32_t variant() const { return variant_; }
  LexiconLink& ignoreAllLink() { return ignoreAll_; }
  LexiconLink& userDictionaryLink() { return userDictionary_; }

 private:
  friend SpellingSession* FindSpellingSession(std::uint32_t, std::uint32_t, SpellingWordList*);
  SpellingSession(std::uint32_t language, std::uint32_t variant, SpellingWordList* userWords);
  ~SpellingSession();
  void applyIgnoreOptions();
  void openLexicons();

  std::int32_t uses_ = 1;
  std::uint32_t language_;
  std::uint32_t variant_;
  SpellingWordList* userWords_;
  SpellingSession* next_ = nullptr;
  bool mainLexiconFound_ = false;
  bool openingTried_ = false;
  std::uint32_t ignoreOptions_ = 0;
  LexiconLink ignoreAll_;
  LexiconLink userDictionary_;
  std::int16_t engineSession_ = -1;
};

// The session for the language, the low two bits of the variant and the
// user dictionary's word list (may be null; the caller keeps it alive
// while the session lives), one more use of it; made (not yet open) when
// there is none.
SpellingSession* FindSpellingSession(std::uint32_t language, std::uint32_t variant,
                                     SpellingWordList* userWords);

// The engine is part of the program: always 1.
int LoadSpellingEngine(bool force);

// Code points as UTF-16 (pairs above U+FFFF; surrogates and values beyond
// U+10FFFF left out).
std::u16string Utf16OfCodePoints(const char32_t* codePoints, std::int32_t count);

// The path of a lexicon file: the lexicon folder, the prefix, the language
// in at least four lower-case hexadecimal digits and the extension.
std::string LexiconFilePath(const char* prefix, std::uint32_t language, const char* extension);

}  // namespace norvane::windows
