/*
 * Turns the engine's scored guesses for a word into a short list, and that list into menu items.
 * AddSuggestionsToMenu takes the word at the caret and calls BuildSuggestions, which asks the
 * engine, unpacks its buffer and lets ChooseSuggestions filter and order the candidates before
 * passing them to a sink. An empty text marks the separator within the list and reaches the sink
 * as null. The session must already be open; nothing here opens it.
 */
#include "Client/Program/Source/windows/SpellingSuggestions.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/windows/SpellingMarks.h"
#include "Client/Program/Source/windows/SpellingSession.h"
#include "Platform/spelling/SpellingEngine.h"

namespace norvane::windows {
namespace {

constexpr int kLowestBestScore = 79;
constexpr int kLowestScore = 80;
constexpr int kScoreSpread = 10;
constexpr std::int16_t kSuggestDepth = 100;
// Bytes of buffer per candidate asked for. It sizes the buffer as a whole, not fixed slots, since
// the results are packed.
constexpr std::size_t kSuggestionRoom = 81;

bool hasCapitals(std::u16string_view text) {
  for (const char16_t unit : text)
    if (u_isupper(unit) || u_istitle(unit)) return true;
  return false;
}

bool lessIgnoringCase(const std::u16string& a, const std::u16string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const UChar32 x = u_tolower(a[i]), y = u_tolower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

struct MenuFill {
  MenuHandle menu;
  std::uint32_t position;
  std::uint32_t command;
};

void insertIntoMenu(void* context, const char16_t* text) {
  auto* fill = static_cast<MenuFill*>(context);
  if (text == nullptr) {
    // A separator takes a position but no command, so commands stay consecutive: from position 0
    // and command 12000, a best suggestion, the separator and one more text fill positions 0, 1
    // and 2, and the texts get 12000 and 12001.
    InsertMenuW(fill->menu, fill->position++, kMfByPosition | kMfSeparator, 0, u"");
  } else {
    InsertMenuW(fill->menu, fill->position++, kMfByPosition | kMfString, fill->command++, text);
  }
}

}  // namespace

std::vector<std::u16string> ChooseSuggestions(std::u16string_view word,
                                              const std::vector<ScoredSuggestion>& candidates,
                                              int maximum) {
  if (candidates.empty() || candidates[0].text.empty() || maximum <= 0) return {};
  // Candidates must come best first, as the first score is taken for the best.
  const int best = candidates[0].score;
  if (best < kLowestBestScore) return {};
  const int threshold = std::max(best - kScoreSpread, kLowestScore);
  const bool wordHasCapitals = hasCapitals(word);
  std::vector<ScoredSuggestion> taken;
  // Half as many again are looked at, so that rejected ones can be made up for: 15 for a maximum
  // of 10.
  const std::size_t most = static_cast<std::size_t>(maximum) * 3 / 2;
  for (std::size_t i = 0; i < candidates.size() && i < most; ++i) {
    const ScoredSuggestion& c = candidates[i];
    if (c.text.empty() || static_cast<int>(taken.size()) >= maximum) break;
    if (c.score < threshold) continue;
    if (!wordHasCapitals && c.score < best && hasCapitals(c.text)) continue;
    taken.push_back(c);
  }
  // Sorting once before the split by score leaves both groups in order; being stable, it keeps
  // "Alpha" and "alpha" as the engine ranked them.
  std::stable_sort(taken.begin(), taken.end(),
                   [](const auto& a, const auto& b) { return lessIgnoringCase(a.text, b.text); });
  std::vector<std::u16string> out;
  for (const ScoredSuggestion& c : taken)
    if (c.score == best) out.push_back(c.text);
  // Empty when the best score is 79, since the threshold is then max(69, 80) and the first
  // candidate fails it.
  if (out.empty()) return out;
  const std::size_t bestCount = out.size();
  for (const ScoredSuggestion& c : taken)
    if (c.score != best) {
      if (out.size() == bestCount) out.emplace_back();
      out.push_back(c.text);
    }
  return out;
}

int BuildSuggestions(SpellingSession* session, SuggestionSink sink, void* context,
                     std::u16string_view word, int maximum) {
  if (session == nullptr || !session->isOpen() || maximum <= 0) return 0;
  const std::string bytes = spelling::Windows1252Of(word);
  if (bytes.empty()) return 0;
  const int n = maximum * 3 / 2;
  std::vector<char> buffer(static_cast<std::size_t>(n) * kSuggestionRoom, '\0');
  std::vector<std::int16_t> scores(static_cast<std::size_t>(n), 0);
  const std::int16_t found = spelling::SSCE_Suggest(
      session->engineSession(), bytes.c_str(), kSuggestDepth, buffer.data(),
      static_cast<std::int32_t>(buffer.size()), scores.data(), static_cast<std::int16_t>(n));
  std::vector<ScoredSuggestion> candidates;
  const char* p = buffer.data();
  // A negative answer gives no turn of the loop. Each text ends in a zero and the next follows
  // directly: after "the" at 0 the next starts at 4.
  for (int i = 0; i < found && i < n && *p != '\0'; ++i) {
    const std::size_t length = std::strlen(p);
    candidates.push_back({spelling::Utf16OfWindows1252(std::string_view(p, length)),
                          scores[static_cast<std::size_t>(i)]});
    p += length + 1;
  }
  int given = 0;
  for (const std::u16string& text : ChooseSuggestions(word, candidates, maximum)) {
    if (text.empty()) {
      sink(context, nullptr);
    } else {
      // The strings go when the loop ends, so a sink that keeps the text must copy it.
      sink(context, text.c_str());
      ++given;
    }
  }
  return given;
}

int AddSuggestionsToMenu(const AttributedText* text, SpellingSession* session, std::int32_t caret,
                         MenuHandle menu, std::uint32_t position, std::uint32_t firstCommand,
                         int maximum) {
  const std::u16string word = GetWordText(text, caret, nullptr, nullptr);
  if (word.empty() || menu == nullptr) return 0;
  MenuFill fill{menu, position, firstCommand};
  return BuildSuggestions(session, &insertIntoMenu, &fill, word, maximum);
}

}  // namespace norvane::windows
