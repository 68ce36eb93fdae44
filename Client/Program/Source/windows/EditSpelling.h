#pragma once
// The record window's spelling: its session (for the format file's
// language when it names one and the program's settings do not override
// it, else the program's), the check as you type of the edited field while
// its highlighting is on, the Highlight Dubious Spellings command, and the
// spelling context menu over a dubious word (its suggestions, Ignore and
// Ignore All).
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/formats/FieldText.h"
#include "Platform/ui/Menus.h"

namespace norvane::windows {

class PerWindow;
class SpellingSession;

class WindowSpelling final : public formats::SpellingRangeChecker {
 public:
  explicit WindowSpelling(SpellingSession* session) : session_(session) {}
  ~WindowSpelling();
  WindowSpelling(const WindowSpelling&) = delete;
  WindowSpelling& operator=(const WindowSpelling&) = delete;

  SpellingSession* session() const { return session_; }
  void checkRange(AttributedText* text, std::int32_t start, std::int32_t count) override;

 private:
  SpellingSession* session_;  // one use held
};

// The window's session made again from the format file and the program's
// settings; the old one released.
void UpdateWindowSpelling(PerWindow* window);
// The window's session (made when there is none); null when memory runs out.
SpellingSession* WindowSpellingSession(PerWindow* window);
// The checker for the edited field: in edit mode, while the field's
// highlighting is on and the session opens; its ignore options set from
// the program's settings. Null otherwise.
formats::SpellingRangeChecker* EditFieldSpelling(PerWindow* window);

// Highlight Dubious Spellings in the edited field: its command state and
// the toggle.
std::uint32_t HighlightSpellingsState(PerWindow* window, bool fieldFixed);
void ToggleSpellingHighlight(PerWindow* window);

// The spelling context menu for the edited field at position, when the
// word there is marked dubious: submenu 1 of the field's menu with the
// word's suggestions (from command 12000) in place of "(no suggestions)".
// Null when the word is not dubious.
MenuHandle SpellingMenuAt(PerWindow* window, MenuHandle fieldMenu, std::int32_t position);
// Runs a command chosen from that menu over the word at position (a
// suggestion's text read from the menu); false for other commands.
bool RunSpellingMenuCommand(PerWindow* window, MenuHandle spellingMenu, std::uint32_t command,
                            std::int32_t position);

}  // namespace norvane::windows
