#pragma once
// Suggestions for a dubious word: the engine's candidates that score near
// the best, best-scoring first, and the spelling context menu's items.
//
// UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/ui/Menus.h"

namespace norvane {
class AttributedText;
}

namespace norvane::windows {

class SpellingSession;

struct ScoredSuggestion {
  std::u16string text;
  int score = 0;
};

// What is offered, in order: the best-scoring ones, then (when there were
// such) an empty entry standing for a separator, then the rest; at most
// maximum suggestions. Nothing when the best score is below 79; the rest
// must reach the larger of best - 10 and 80, and for a word without
// capitals a suggestion with capitals that scores below the best is left
// out. Within each group suggestions are in case-insensitive order.
std::vector<std::u16string> ChooseSuggestions(std::u16string_view word,
                                              const std::vector<ScoredSuggestion>& candidates,
                                              int maximum);

// The engine's candidates for word (maximum x 3 / 2 of them) chosen as
// above; each given to sink (null text: a separator). The number of
// suggestions given.
using SuggestionSink = void (*)(void* context, const char16_t* text);
int BuildSuggestions(SpellingSession* session, SuggestionSink sink, void* context,
                     std::u16string_view word, int maximum);

// The suggestions for the word at the caret inserted into menu from
// position on, with commands firstCommand, firstCommand + 1, …; the
// number of suggestions inserted.
int AddSuggestionsToMenu(const AttributedText* text, SpellingSession* session, std::int32_t caret,
                         MenuHandle menu, std::uint32_t position, std::uint32_t firstCommand,
                         int maximum);

}  // namespace norvane::windows
