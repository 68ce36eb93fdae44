#pragma once
// The spelling engine the record windows check words with: numbered
// sessions, each holding numbered lexicons that all take part in its
// checks and suggestions. A lexicon is a set of words (made empty in
// memory, or read from a ".tlx" file, a UTF-8 word list, one word a line)
// or a Hunspell dictionary named by a ".clx" file, whose first line is the
// path of an .aff/.dic pair without the extension (relative to the
// .clx file's folder unless absolute).
//
// Words are NUL-terminated Windows-1252. Every call answers a negative
// number when its session or lexicon does not exist. Options 1, 2, 4 and
// 8 make the session accept words starting with a capital, with capitals
// after the first letter, with letters and digits and all in capitals;
// other options are kept but change nothing.
//
// Any thread; one lock serves all sessions.

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::spelling {

inline constexpr std::int16_t kSpellingFailed = -1;
// The bits of SSCE_CheckWord's answer that mean the word is not known.
inline constexpr std::int16_t kWordDubiousBits = 0x7;
inline constexpr std::int16_t kWordNotFound = 0x1;

inline constexpr std::uint32_t kIgnoreCapitalised = 0x1;
inline constexpr std::uint32_t kIgnoreMixedCase = 0x2;
inline constexpr std::uint32_t kIgnoreWithDigits = 0x4;
inline constexpr std::uint32_t kIgnoreAllCapitals = 0x8;

std::int16_t SSCE_OpenSession();
std::int16_t SSCE_CloseSession(std::int16_t session);
// path: the lexicon file (UTF-8 file name); size is not used.
std::int16_t SSCE_OpenLex(std::int16_t session, const char* path, std::int32_t size);
// A new empty word lexicon in memory; path must be null.
std::int16_t SSCE_CreateLex(std::int16_t session, const char* path, std::int32_t size);
std::int16_t SSCE_ClearLex(std::int16_t session, std::int16_t lexicon);
std::int16_t SSCE_CloseLex(std::int16_t session, std::int16_t lexicon);
// Adds word to a word lexicon (action and other are not used); a
// dictionary lexicon takes it into its own words.
std::int16_t SSCE_AddToLex(std::int16_t session, std::int16_t lexicon, const char* word,
                           std::int16_t action, const char* other);
// 0 when some lexicon knows the word or an ignore option accepts it, else
// kWordNotFound. buffer is not read.
std::int16_t SSCE_CheckWord(std::int16_t session, const char* word, char* buffer,
                            std::int16_t size);
// Up to count suggestions as NUL-terminated words one after the other in
// buffer (bufferSize bytes, an empty word ending them), best first, with
// scores[i] the score of suggestion i: 100 - 10 x the edit distance
// ignoring case (transpositions count 1), - 1 when the case differs as
// well; the dictionaries' order kept among equal scores. Answers the
// number of suggestions. depth is not used.
std::int16_t SSCE_Suggest(std::int16_t session, const char* word, std::int16_t depth, char* buffer,
                          std::int32_t bufferSize, std::int16_t* scores, std::int16_t count);
std::int16_t SSCE_SetOption(std::int16_t session, std::uint32_t option, std::uint32_t value);

// The optimal string alignment distance between two Windows-1252 words
// (insertions, deletions, substitutions and adjacent transpositions),
// compared ignoring case when asked.
int WordDistance(const std::string& a, const std::string& b, bool ignoreCase);

// UTF-16 text in Windows-1252, a character without a form there becoming
// '?'; and back.
std::string Windows1252Of(std::u16string_view text);
std::u16string Utf16OfWindows1252(std::string_view bytes);

// The folder the lexicon files are looked for in: the program's own folder
// unless a test set another (an empty text restores the program's).
std::string SpellingLexiconFolder();
void SetSpellingLexiconFolder(const std::string& folder);

// The English name of a Windows language identifier ("English (United
// Kingdom)" for 0x0809); empty when no locale has that identifier.
std::u16string LanguageNameOf(std::uint32_t language);

}  // namespace norvane::spelling
