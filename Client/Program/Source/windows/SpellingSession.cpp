/*
 * Checks words against the spelling engine through sessions that callers share by language,
 * variant and user word list. FindSpellingSession hands out a counted session, still closed when
 * newly made; open then creates the engine session with its lexicons and options, and checkWord
 * asks the engine. The two linked lexicons start empty, so syncLexicons must run after open, and
 * again after a list is changed directly, before checkWord sees those words. Live sessions hang on
 * one unlocked global list until their last release.
 */
#include "Client/Program/Source/windows/SpellingSession.h"

#include <cstdio>
#include <cstring>

#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/ui/SpellingOptions.h"
#include "Platform/spelling/SpellingEngine.h"

namespace norvane::windows {
namespace {

using namespace norvane::spelling;

constexpr std::uint32_t kTextNoDictionary = 4540;
constexpr std::uint32_t kVariantBits = 3;
constexpr std::uint32_t kVariantMedical = 1;
constexpr std::uint32_t kVariantLegal = 2;
constexpr std::uint32_t kFrenchCanada = 0x0C0C;
constexpr std::uint32_t kOptionCompoundWords = 0x80000;
constexpr std::size_t kMostWordBytes = 80;
constexpr std::int16_t kAddWord = 105;

// The options every new session gets, in this order.
constexpr std::pair<std::uint32_t, std::uint32_t> kSessionOptions[] = {
    {0x1, 0},    {0x2, 0},    {0x4, 0},     {0x8, 0},     {0x10, 1},    {0x20, 0},   {0x40, 0},
    {0x80, 1},   {0x100, 0},  {0x200, 1},   {0x400, 1},   {0x800, 0},   {0x1000, 0}, {0x2000, 0},
    {0x4000, 0}, {0x8000, 1}, {0x10000, 1}, {0x20000, 1}, {0x40000, 0}, {0x80000, 1}};
// The ignore options' bits in the order they are given to the engine.
constexpr std::uint32_t kIgnoreOrder[] = {kIgnoreCapitalised, kIgnoreAllCapitals, kIgnoreMixedCase,
                                          kIgnoreWithDigits};

SpellingSession* g_sessions = nullptr;

// Windows-1252 has one byte per character, so the cut at 80 bytes never splits a character.
std::string wordBytes(std::u16string_view word) {
  std::string bytes = Windows1252Of(word);
  if (bytes.size() > kMostWordBytes) bytes.resize(kMostWordBytes);
  return bytes;
}

// The engine's own word: "Norvane" and its possessive and plural.
bool isProductWord(const std::string& bytes) {
  if (bytes.compare(0, 7, "Norvane") != 0) return false;
  const std::string rest = bytes.substr(7);
  return rest.empty() || rest == "'s" || rest == "es";
}

}  // namespace

std::u16string Utf16OfCodePoints(const char32_t* codePoints, std::int32_t count) {
  std::u16string out;
  for (std::int32_t i = 0; i < count; ++i) {
    const char32_t c = codePoints[i];
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
    if (c >= 0x10000) {
      // U+1F600 minus 0x10000 is 0xF600: its upper ten bits, 0x3D, give 0xD83D and its lower ten
      // bits, 0x200, give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

void SpellingWordList::replace(std::u16string text) {
  text_ = std::move(text);
  // The new version tells a link that the length it has given no longer means anything; append
  // leaves the version alone so that links can send just the tail.
  ++version_;
}

void SpellingWordList::append(std::u16string_view word) {
  if (!text_.empty()) text_ += u"\r\n";
  text_ += word;
}

SpellingWordList& IgnoreAllWords() {
  static SpellingWordList list;
  return list;
}

// Storing a version one behind the list's makes the first sync take the replacing path: a new list
// has version 1, so 0 is stored.
void LexiconLink::attach(SpellingWordList* list) {
  list_ = list;
  // The first sync gives the whole list.
  seenVersion_ = list != nullptr ? list->version() - 1 : 0;
  givenLength_ = 0;
}

void LexiconLink::give(std::size_t from) {
  const std::u16string& text = list_->text();
  std::size_t start = from;
  // The loop runs one past the last character so that a final word without a separator is given
  // too. Adjacent separators give no word: when "dog" is appended to "cat", the tail starts at 3,
  // CR and LF move the start to 5, and "dog" is given at 8.
  for (std::size_t i = from; i <= text.size(); ++i) {
    if (i < text.size() && text[i] >= 32) continue;
    if (i > start) {
      const std::string bytes = wordBytes(std::u16string_view(text).substr(start, i - start));
      SSCE_AddToLex(session, lexicon, bytes.c_str(), kAddWord, nullptr);
    }
    start = i + 1;
  }
}

void LexiconLink::sync() {
  // Returning before the bookkeeping matters: words appended while the session is closed stay
  // unseen and go to the engine at the first sync after it opens.
  if (session < 0 || lexicon < 0 || list_ == nullptr) return;
  if (list_->version() == seenVersion_) {
    // An unchanged version means the text has only grown, so everything before givenLength_ is
    // already in the lexicon.
    if (list_->text().size() > givenLength_) give(givenLength_);
  } else {
    SSCE_ClearLex(session, lexicon);
    give(0);
  }
  seenVersion_ = list_->version();
  givenLength_ = list_->text().size();
}

void LexiconLink::addWord(std::u16string_view word) {
  if (list_ != nullptr) list_->append(word);
  sync();
}

SpellingSession::SpellingSession(std::uint32_t language, std::uint32_t variant,
                                 SpellingWordList* userWords)
    : language_(language), variant_(variant & kVariantBits), userWords_(userWords) {
  next_ = g_sessions;
  g_sessions = this;
  ignoreAll_.attach(&IgnoreAllWords());
  userDictionary_.attach(userWords);
}

SpellingSession::~SpellingSession() {
  for (SpellingSession** p = &g_sessions; *p != nullptr; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
  if (engineSession_ >= 0) SSCE_CloseSession(engineSession_);
  for (LexiconLink* link : {&ignoreAll_, &userDictionary_}) {
    link->session = -1;
    link->lexicon = -1;
  }
}

void SpellingSession::release() {
  // uses_ starts at 1 for whoever made the session, so each result of FindSpellingSession needs
  // one release. The object may be gone when this returns.
  if (--uses_ <= 0) delete this;
}

SpellingSession* FindSpellingSession(std::uint32_t language, std::uint32_t variant,
                                     SpellingWordList* userWords) {
  // Word lists are compared by address, so two lists with equal text still get separate sessions.
  for (SpellingSession* s = g_sessions; s != nullptr; s = s->next_) {
    if (s->language_ == language && s->variant_ == (variant & kVariantBits) &&
        s->userWords_ == userWords) {
      s->addRef();
      return s;
    }
  }
  return new (std::nothrow) SpellingSession(language, variant, userWords);
}

int LoadSpellingEngine(bool force) {
  (void)force;
  return 1;
}

std::string LexiconFilePath(const char* prefix, std::uint32_t language, const char* extension) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%.4x%s", prefix, static_cast<unsigned>(language), extension);
  return SpellingLexiconFolder() + "/" + name;
}

void SpellingSession::openLexicons() {
  struct File {
    const char* prefix;
    std::uint32_t variant;  // 0: always
    bool main;
  };
  static constexpr File kFiles[] = {{"sc", 0, false},
                                    {"sp", 0, true},
                                    {"sm", kVariantMedical, false},
                                    {"sl", kVariantLegal, false}};
  // A file that does not open is passed over, and only "sp", with either extension, counts as the
  // main lexicon. For variant 1 the tries are sc, sp and sm, each as .tlx and then .clx; sl is
  // left out.
  for (const File& file : kFiles) {
    if (file.variant != 0 && (variant_ & file.variant) == 0) continue;
    for (const char* extension : {".tlx", ".clx"}) {
      const std::string path = LexiconFilePath(file.prefix, language_, extension);
      const std::int16_t lexicon = SSCE_OpenLex(engineSession_, path.c_str(), 0);
      if (file.main && lexicon >= 0) mainLexiconFound_ = true;
    }
  }
}

int SpellingSession::open(bool force) {
  if (engineSession_ >= 0) return 1;
  if (LoadSpellingEngine(force) == 0) return 0;
  // The flag is set before the attempt, so either failure, no engine session or no main lexicon,
  // stops later unforced calls.
  if (openingTried_ && !force) return 0;
  openingTried_ = true;
  const std::int16_t session = SSCE_OpenSession();
  if (session < 0) {
    TraceLog(0xFFFFFFFF, 0, "SSCE_OpenSession failed (%d)\r\n", session);
    return 0;
  }
  // Must be set before openLexicons and applyIgnoreOptions, which use the member and not the
  // local.
  engineSession_ = session;
  mainLexiconFound_ = false;
  for (LexiconLink* link : {&ignoreAll_, &userDictionary_}) {
    link->session = session;
    link->lexicon = SSCE_CreateLex(session, nullptr, 0);
  }
  openLexicons();
  // The order matters: the table turns compound words on, French Canada then turns them off, and
  // the ignore bits come last so that the stored choice wins wherever the table sets the same bit.
  for (const auto& [option, value] : kSessionOptions) SSCE_SetOption(session, option, value);
  if (language_ == kFrenchCanada) SSCE_SetOption(session, kOptionCompoundWords, 0);
  applyIgnoreOptions();
  if (!mainLexiconFound_) {
    char16_t name[128];
    LanguageDisplayName(name, sizeof name / sizeof name[0], language_, 0);
    MessageBoxResW(0, kTextNoDictionary, kTextProductName, kBoxTaskModal | kBoxIconHand,
                   static_cast<unsigned>(language_), name);
    // A session without a main lexicon is not kept. The links go back to -1 so that sync does
    // nothing until a later open gives them new lexicons.
    SSCE_CloseSession(session);
    engineSession_ = -1;
    for (LexiconLink* link : {&ignoreAll_, &userDictionary_}) {
      link->session = -1;
      link->lexicon = -1;
    }
  }
  return mainLexiconFound_ ? 1 : 0;
}

void SpellingSession::applyIgnoreOptions() {
  if (engineSession_ < 0) return;
  for (const std::uint32_t bit : kIgnoreOrder)
    SSCE_SetOption(engineSession_, bit, (ignoreOptions_ & bit) != 0 ? 1 : 0);
}

void SpellingSession::setIgnoreOptions(std::uint32_t bits) {
  if (bits == ignoreOptions_) return;
  ignoreOptions_ = bits;
  applyIgnoreOptions();
}

void SpellingSession::syncLexicons() {
  if (engineSession_ < 0) return;
  ignoreAll_.sync();
  userDictionary_.sync();
}

int SpellingSession::checkWord(const char32_t* codePoints, std::int32_t count) {
  if (engineSession_ < 0 || codePoints == nullptr || count <= 0) return 0;
  const std::string bytes = Windows1252Of(Utf16OfCodePoints(codePoints, count));
  if (bytes.size() <= 1) return 0;
  if (isProductWord(bytes)) return 0;
  char buffer[81];
  const std::int16_t answer = SSCE_CheckWord(engineSession_, bytes.c_str(), buffer, sizeof buffer);
  // A negative answer is an error code whose bits could overlap the mask, so the sign is tested
  // first and the word counts as not dubious.
  return answer >= 0 && (answer & kWordDubiousBits) != 0 ? 1 : 0;
}

}  // namespace norvane::windows
