/*
 * Checks words and offers replacements against word sets and Hunspell dictionaries that callers
 * reach through small numbers. A number is an index into a vector of owning pointers: g_sessions
 * holds the sessions and a session holds its lexicons, so a session must be open before a lexicon
 * can be placed in it. A word arrives as Windows-1252 bytes, is decoded to UTF-16 for the case and
 * digit tests, and is encoded again in a dictionary's own code page before Hunspell sees it.
 * Suggestions travel the opposite way and are then ranked by WordDistance. The SSCE_ calls take
 * g_lock before they touch any session.
 */
#include "Platform/spelling/SpellingEngine.h"

#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unistd.h>
#include <hunspell.hxx>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace norvane::spelling {
namespace {

// The largest slot count whose numbers all fit a std::int16_t without going negative: with 0x7FFF
// slots the last number is 0x7FFE, and -1 stays free for kSpellingFailed.
constexpr std::size_t kMostSessions = 0x7FFF;
constexpr std::size_t kMostLexicons = 0x7FFF;

// One open converter for a code page; ICU converters are not shared
// between threads, and every use here holds the engine's lock.
class Converter {
 public:
  explicit Converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    converter_ = ucnv_open(name, &status);
    if (U_FAILURE(status)) converter_ = nullptr;
    if (converter_ != nullptr) {
      status = U_ZERO_ERROR;
      // ICU's default callbacks substitute what they cannot convert and report success. encode and
      // decode need an error status to answer false, so both directions are set to stop instead.
      ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                            &status);
      status = U_ZERO_ERROR;
      ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
  }
  ~Converter() {
    if (converter_ != nullptr) ucnv_close(converter_);
  }
  // A copy would close the same UConverter a second time.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool usable() const { return converter_ != nullptr; }

  // Sizes the buffer for the worst case, then cuts it to the length ICU reports. After a false
  // answer out may still be full of NULs, so a caller must clear or ignore it.
  bool decode(const std::string& bytes, std::u16string* out) {
    if (converter_ == nullptr) return false;
    out->assign(bytes.size() * 2 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(converter_, reinterpret_cast<UChar*>(out->data()),
                                    static_cast<int32_t>(out->size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return false;
    out->resize(static_cast<std::size_t>(n));
    return true;
  }

  // False when some character has no form in the code page.
  bool encode(const std::u16string& units, std::string* out) {
    if (converter_ == nullptr) return false;
    // Four bytes a unit are ample for Windows-1252, which takes one, and for a dictionary in
    // UTF-8, which takes at most three for a UTF-16 unit.
    out->assign(units.size() * 4 + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(converter_, out->data(), static_cast<int32_t>(out->size()),
                                      reinterpret_cast<const UChar*>(units.data()),
                                      static_cast<int32_t>(units.size()), &status);
    if (U_FAILURE(status)) return false;
    out->resize(static_cast<std::size_t>(n));
    return true;
  }

 private:
  UConverter* converter_ = nullptr;
};

Converter& windows1252() {
  static Converter converter("windows-1252");
  return converter;
}

// An undecodable word becomes empty. The clear is needed because a failed decode has already
// filled units with NULs.
std::u16string decode1252(const std::string& word) {
  std::u16string units;
  if (!windows1252().decode(word, &units)) units.clear();
  return units;
}

// Works unit by unit, so the length never changes; a Windows-1252 character is always a single
// UTF-16 unit.
std::u16string lowered(std::u16string units) {
  for (char16_t& unit : units) unit = static_cast<char16_t>(u_tolower(unit));
  return units;
}

// Both kinds of lexicon have words; dictionary is null for a plain list. Where dictionary is set,
// dictionaryText is set and usable too, because openDictionary gives nothing back otherwise, so
// code tests dictionary before it uses dictionaryText.
struct Lexicon {
  std::unordered_set<std::string> words;  // Windows-1252
  std::unique_ptr<Hunspell> dictionary;
  std::unique_ptr<Converter> dictionaryText;  // the dictionary's own code page
};

// ignore holds the bits ignoredByOptions reads, and options the last value of each other option.
// Closed lexicons leave a null slot, since erasing one would shift the numbers callers hold for
// the later ones.
struct Session {
  std::vector<std::unique_ptr<Lexicon>> lexicons;  // null: closed
  std::uint32_t ignore = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> options;
};

// Guards g_sessions and g_folder. It is not recursive, so code reached while it is held, such as
// WordDistance through scoreOf, must not lock it again.
std::mutex g_lock;
std::vector<std::unique_ptr<Session>> g_sessions;  // null: closed
std::string g_folder;

// Null for a number that is negative, past the end or closed. The sign is tested before the cast,
// which would turn -1 into a huge index. The pointer lasts only until the session is closed, so it
// is used under the lock.
Session* sessionOf(std::int16_t number) {
  if (number < 0 || static_cast<std::size_t>(number) >= g_sessions.size()) return nullptr;
  return g_sessions[static_cast<std::size_t>(number)].get();
}

// Accepts the null that sessionOf may give, so callers can chain the two and test once.
Lexicon* lexiconOf(Session* session, std::int16_t number) {
  if (session == nullptr || number < 0 ||
      static_cast<std::size_t>(number) >= session->lexicons.size())
    return nullptr;
  return session->lexicons[static_cast<std::size_t>(number)].get();
}

// Fills the lowest null slot before growing the vector: with 0, 1 and 2 open and 1 then closed,
// the next item gets 1. A number kept after its close may therefore name something newer. The
// limit matters only when no slot is free.
template <typename T>
std::int16_t placeIn(std::vector<std::unique_ptr<T>>& slots, std::unique_ptr<T> item,
                     std::size_t most) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i]) {
      slots[i] = std::move(item);
      return static_cast<std::int16_t>(i);
    }
  }
  if (slots.size() >= most) return kSpellingFailed;
  slots.push_back(std::move(item));
  return static_cast<std::int16_t>(slots.size() - 1);
}

// stat follows symbolic links, so a link to a regular file counts, while a folder does not.
bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The length test comes first so that the subtraction cannot wrap below zero. Letter case counts.
bool endsWith(const std::string& text, const char* end) {
  const std::string tail(end);
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string trimmed(std::string line) {
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

// Null only when the file cannot be opened; a file without words gives an empty lexicon.
std::unique_ptr<Lexicon> readWordList(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  auto lexicon = std::make_unique<Lexicon>();
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // A byte order mark stands only at the very start of a file. Left in place it would become
    // part of the first word, which would then never match.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    line = trimmed(line);
    if (line.empty()) continue;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
    std::u16string units(reinterpret_cast<const char16_t*>(text.getBuffer()),
                         static_cast<std::size_t>(text.length()));
    std::string word;
    // Words are kept in the callers' code page, so knownTo can compare plain bytes: C3 A9 in the
    // file is stored as E9. A word without a Windows-1252 form is dropped, as no call could ask
    // for it.
    if (windows1252().encode(units, &word) && !word.empty()) lexicon->words.insert(word);
  }
  return lexicon;
}

std::unique_ptr<Lexicon> openDictionary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string line;
  std::getline(in, line);
  std::string base = trimmed(line);
  if (base.empty()) return nullptr;
  // A relative base is joined to the .clx file's own folder: /d/sp.clx containing "en" leads to
  // /d/en.aff and /d/en.dic.
  if (base[0] != '/') {
    const std::size_t slash = path.rfind('/');
    base = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + base;
  }
  const std::string aff = base + ".aff";
  const std::string dic = base + ".dic";
  // Tested beforehand because Hunspell's constructor has no status to return.
  if (!fileExists(aff) || !fileExists(dic)) return nullptr;
  auto lexicon = std::make_unique<Lexicon>();
  lexicon->dictionary = std::make_unique<Hunspell>(aff.c_str(), dic.c_str());
  lexicon->dictionaryText =
      std::make_unique<Converter>(lexicon->dictionary->get_dict_encoding().c_str());
  if (!lexicon->dictionaryText->usable()) return nullptr;
  return lexicon;
}

// The word in a dictionary's own code page; false when it has no form there.
bool inDictionaryText(Lexicon& lexicon, const std::u16string& units, std::string* out) {
  return lexicon.dictionaryText->encode(units, out);
}

bool isUpper(char16_t unit) { return u_isupper(unit) || u_istitle(unit); }

// Gathers facts about the whole word in one pass, then accepts it if any option that is on
// applies. For "ZORB1AT" letters, digits and upperAfterFirst are true and lower is false, so each
// of the four options would accept it alone.
bool ignoredByOptions(std::uint32_t ignore, const std::u16string& units) {
  if (units.empty() || ignore == 0) return false;
  bool letters = false, digits = false, lower = false, upperAfterFirst = false;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (u_isdigit(unit)) digits = true;
    if (u_isalpha(unit)) letters = true;
    if (u_islower(unit)) lower = true;
    if (i > 0 && isUpper(unit)) upperAfterFirst = true;
  }
  if ((ignore & kIgnoreCapitalised) != 0 && isUpper(units[0])) return true;
  // letters is required as well, since "123" has no lower-case letter either and is not a word in
  // capitals.
  if ((ignore & kIgnoreAllCapitals) != 0 && letters && !lower) return true;
  if ((ignore & kIgnoreMixedCase) != 0 && upperAfterFirst) return true;
  if ((ignore & kIgnoreWithDigits) != 0 && letters && digits) return true;
  return false;
}

// lowerWord is empty when lowering changes nothing. Only listed words are tried in lower case;
// Hunspell gets the word as typed and applies its own case rules. The match runs one way: a listed
// "Zorblat" is not found for "zorblat".
bool knownTo(Lexicon& lexicon, const std::string& word, const std::u16string& units,
             const std::string& lowerWord) {
  if (lexicon.words.count(word) != 0) return true;
  if (!lowerWord.empty() && lexicon.words.count(lowerWord) != 0) return true;
  if (!lexicon.dictionary) return false;
  std::string text;
  return inDictionaryText(lexicon, units, &text) && lexicon.dictionary->spell(text);
}

// Ignoring case can only lower the distance, so a difference in case costs one point and never
// outweighs an edit: "teh" against "The" is 1 loose and 2 exact, giving 100 - 10 - 1 = 89, still
// above the 80 of two edits.
int scoreOf(const std::string& word, const std::string& suggestion) {
  const int loose = WordDistance(word, suggestion, true);
  const int exact = WordDistance(word, suggestion, false);
  return 100 - 10 * loose - (exact > loose ? 1 : 0);
}

struct Candidate {
  std::string word;
  int score;
};

// The first copy of a suggestion wins, so a word offered by several lexicons keeps its earliest
// place. The comparison is exact, and "the" and "The" both stay.
void addCandidate(std::vector<Candidate>& out, const std::string& word,
                  const std::string& suggestion) {
  if (suggestion.empty()) return;
  for (const Candidate& c : out)
    if (c.word == suggestion) return;
  out.push_back({suggestion, scoreOf(word, suggestion)});
}

std::vector<Candidate> candidatesFor(Session& session, const std::string& word) {
  std::vector<Candidate> out;
  const std::u16string units = decode1252(word);
  for (auto& lexicon : session.lexicons) {
    if (!lexicon || !lexicon->dictionary) continue;
    std::string text;
    if (!inDictionaryText(*lexicon, units, &text)) continue;
    for (const std::string& found : lexicon->dictionary->suggest(text)) {
      std::u16string back;
      std::string suggestion;
      // A suggestion that Windows-1252 cannot express is left out, because the caller's buffer
      // could not carry it.
      if (lexicon->dictionaryText->decode(found, &back) && windows1252().encode(back, &suggestion))
        addCandidate(out, word, suggestion);
    }
  }
  // Word lexicons offer their words that lie near.
  for (auto& lexicon : session.lexicons) {
    if (!lexicon) continue;
    std::vector<std::string> near;
    // Only the identical word is skipped. One that differs just in case is at distance 0 and
    // scores 99.
    for (const std::string& known : lexicon->words)
      if (known != word && WordDistance(word, known, true) <= 2) near.push_back(known);
    // An unordered_set has no fixed order; without this sort, equal scores could come out in
    // varying order.
    std::sort(near.begin(), near.end());
    for (const std::string& known : near) addCandidate(out, word, known);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  return out;
}

// readlink writes no terminating NUL, so the text is built from the length it returns. A program
// directly under the root gives "/" and not an empty text.
std::string programFolder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string self(path, static_cast<std::size_t>(n));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : self.substr(0, slash);
}

}  // namespace

std::int16_t SSCE_OpenSession() {
  std::lock_guard<std::mutex> hold(g_lock);
  return placeIn(g_sessions, std::make_unique<Session>(), kMostSessions);
}

// Destroys the session with its lexicons but keeps the slot, so the other session numbers still
// hold.
std::int16_t SSCE_CloseSession(std::int16_t session) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (sessionOf(session) == nullptr) return kSpellingFailed;
  g_sessions[static_cast<std::size_t>(session)].reset();
  return 0;
}

std::int16_t SSCE_OpenLex(std::int16_t session, const char* path, std::int32_t size) {
  (void)size;
  std::lock_guard<std::mutex> hold(g_lock);
  Session* s = sessionOf(session);
  if (s == nullptr || path == nullptr) return kSpellingFailed;
  const std::string file(path);
  if (!fileExists(file)) return kSpellingFailed;
  std::unique_ptr<Lexicon> lexicon;
  // The ending alone picks the reader; with any other ending lexicon stays null and the call
  // fails.
  if (endsWith(file, ".tlx"))
    lexicon = readWordList(file);
  else if (endsWith(file, ".clx"))
    lexicon = openDictionary(file);
  if (!lexicon) return kSpellingFailed;
  return placeIn(s->lexicons, std::move(lexicon), kMostLexicons);
}

std::int16_t SSCE_CreateLex(std::int16_t session, const char* path, std::int32_t size) {
  (void)size;
  std::lock_guard<std::mutex> hold(g_lock);
  Session* s = sessionOf(session);
  if (s == nullptr || path != nullptr) return kSpellingFailed;
  return placeIn(s->lexicons, std::make_unique<Lexicon>(), kMostLexicons);
}

std::int16_t SSCE_ClearLex(std::int16_t session, std::int16_t lexicon) {
  std::lock_guard<std::mutex> hold(g_lock);
  Lexicon* l = lexiconOf(sessionOf(session), lexicon);
  if (l == nullptr) return kSpellingFailed;
  // Only the added or listed words go; a dictionary lexicon still knows what its Hunspell files
  // contain.
  l->words.clear();
  return 0;
}

std::int16_t SSCE_CloseLex(std::int16_t session, std::int16_t lexicon) {
  std::lock_guard<std::mutex> hold(g_lock);
  Session* s = sessionOf(session);
  if (lexiconOf(s, lexicon) == nullptr) return kSpellingFailed;
  s->lexicons[static_cast<std::size_t>(lexicon)].reset();
  return 0;
}

std::int16_t SSCE_AddToLex(std::int16_t session, std::int16_t lexicon, const char* word,
                           std::int16_t action, const char* other) {
  (void)action, (void)other;
  std::lock_guard<std::mutex> hold(g_lock);
  Lexicon* l = lexiconOf(sessionOf(session), lexicon);
  if (l == nullptr || word == nullptr) return kSpellingFailed;
  // An empty word is answered with 0 but not stored. Adding a word twice changes nothing, as words
  // is a set.
  if (*word != '\0') l->words.insert(word);
  return 0;
}

std::int16_t SSCE_CheckWord(std::int16_t session, const char* word, char* buffer,
                            std::int16_t size) {
  (void)buffer, (void)size;
  std::lock_guard<std::mutex> hold(g_lock);
  Session* s = sessionOf(session);
  if (s == nullptr || word == nullptr) return kSpellingFailed;
  const std::string text(word);
  const std::u16string units = decode1252(text);
  // The options come before any lookup, so they accept a word even in a session without lexicons.
  if (ignoredByOptions(s->ignore, units)) return 0;
  // A capitalised or all-capital word is also known by its lower-case form.
  std::string lowerWord;
  const std::u16string lowerUnits = lowered(units);
  // Encoding is tried only when lowering changed something, which spares a second lookup of the
  // same bytes. A failed encode leaves NULs behind, hence the clear.
  if (lowerUnits != units && !windows1252().encode(lowerUnits, &lowerWord)) lowerWord.clear();
  for (auto& lexicon : s->lexicons)
    if (lexicon && knownTo(*lexicon, text, units, lowerWord)) return 0;
  return kWordNotFound;
}

std::int16_t SSCE_Suggest(std::int16_t session, const char* word, std::int16_t depth, char* buffer,
                          std::int32_t bufferSize, std::int16_t* scores, std::int16_t count) {
  (void)depth;
  std::lock_guard<std::mutex> hold(g_lock);
  Session* s = sessionOf(session);
  if (s == nullptr || word == nullptr || buffer == nullptr || bufferSize <= 0)
    return kSpellingFailed;
  // Written before the search so that a call without suggestions still leaves a proper empty list.
  buffer[0] = '\0';
  const std::vector<Candidate> candidates = candidatesFor(*s, word);
  std::int32_t used = 0;
  std::int16_t given = 0;
  for (const Candidate& c : candidates) {
    if (given >= count) break;
    // Room for the word, its NUL and the empty word that ends the list.
    const auto need = static_cast<std::int32_t>(c.word.size()) + 1;
    // The sum is widened to 64 bits so that it cannot overflow. "the" needs 4 bytes plus the
    // closing NUL, so 5 is the smallest buffer that takes it. The first word that does not fit
    // ends the list, and no shorter, lower-ranked one takes its place.
    if (static_cast<std::int64_t>(used) + need + 1 > bufferSize) break;
    std::copy(c.word.begin(), c.word.end(), buffer + used);
    used += need;
    buffer[used - 1] = '\0';
    buffer[used] = '\0';
    if (scores != nullptr) scores[given] = static_cast<std::int16_t>(c.score);
    ++given;
  }
  return given;
}

std::int16_t SSCE_SetOption(std::int16_t session, std::uint32_t option, std::uint32_t value) {
  std::lock_guard<std::mutex> hold(g_lock);
  Session* s = sessionOf(session);
  if (s == nullptr) return kSpellingFailed;
  constexpr std::uint32_t kIgnoreOptions =
      kIgnoreCapitalised | kIgnoreMixedCase | kIgnoreWithDigits | kIgnoreAllCapitals;
  // Several ignore bits may come together: 0x3 switches two. One bit outside the four sends the
  // whole number to the kept list, so 0x11 changes no ignore bit.
  if ((option & kIgnoreOptions) == option && option != 0) {
    if (value != 0)
      s->ignore |= option;
    else
      s->ignore &= ~option;
    return 0;
  }
  for (auto& kept : s->options) {
    if (kept.first == option) {
      kept.second = value;
      return 0;
    }
  }
  s->options.emplace_back(option, value);
  return 0;
}

// Fills a table where d[i][j] is the distance between the first i characters of a and the first j
// of b; the last cell is the answer. Time and memory grow with the product of the two lengths.
int WordDistance(const std::string& a, const std::string& b, bool ignoreCase) {
  std::u16string x = decode1252(a);
  std::u16string y = decode1252(b);
  if (ignoreCase) {
    x = lowered(x);
    y = lowered(y);
  }
  const std::size_t n = x.size(), m = y.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap builds on the cell two rows and columns back: for "teh" and "the", d[3][3] becomes
      // d[1][1] + 1 = 1, where substitutions give 2. Swapped letters are not edited again, so "ca"
      // to "abc" costs 3.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::string Windows1252Of(std::u16string_view text) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::string out;
  out.reserve(text.size());
  std::string one;
  for (const char16_t unit : text) {
    if (windows1252().encode(std::u16string(1, unit), &one) && one.size() == 1)
      out += one;
    else
      out += '?';
  }
  return out;
}

std::u16string Utf16OfWindows1252(std::string_view bytes) {
  std::lock_guard<std::mutex> hold(g_lock);
  return decode1252(std::string(bytes));
}

std::string SpellingLexiconFolder() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_folder.empty() ? programFolder() : g_folder;
}

void SetSpellingLexiconFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_folder = folder;
}

std::u16string LanguageNameOf(std::uint32_t language) {
  char id[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  // Only the low 16 bits are looked up, so 0x10809 is treated as 0x0809.
  const int32_t n = uloc_getLocaleForLCID(language & 0xFFFF, id, sizeof id, &status);
  if (U_FAILURE(status) || n <= 0) return {};
  icu::UnicodeString name;
  icu::Locale(id).getDisplayName(icu::Locale::getEnglish(), name);
  if (name.isEmpty()) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(name.getBuffer()),
                        static_cast<std::size_t>(name.length()));
}

}  // namespace norvane::spelling
