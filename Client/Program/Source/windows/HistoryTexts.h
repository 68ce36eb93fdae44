#pragma once
// The lines of the history window: a selection level's line and the text
// of one history entry (its verb and what it searched), each read from the
// live object when it is shown, so that a closed window or a level that is
// gone reads as such.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <string>

#include "Platform/core/WindowMessages.h"

namespace norvane {
class TermRules;
namespace selection {
class HistoryEntry;
class Level;
}  // namespace selection
}  // namespace norvane

namespace norvane::windows {

// What an entry's text reads besides the entry: the field names of the
// shown window's format, its term rules and other windows' titles.
class HistorySources {
 public:
  virtual ~HistorySources() = default;
  // The name of a field of the shown window's format, "??" when unknown.
  virtual std::u16string fieldName(int field) = 0;
  // The name of a field of another window's format.
  virtual std::u16string otherFieldName(WindowHandle window, int field) = 0;
  // The title of a window while it exists; false when it has gone.
  virtual bool windowTitle(WindowHandle window, std::u16string* title) = 0;
  // The term rules of the shown window's format file; null for none.
  virtual TermRules* rules() = 0;
};

// The sources of a record window (its format and format file).
class WindowHistorySources final : public HistorySources {
 public:
  explicit WindowHistorySources(WindowHandle window) : window_(window) {}
  std::u16string fieldName(int field) override;
  std::u16string otherFieldName(WindowHandle window, int field) override;
  bool windowTitle(WindowHandle window, std::u16string* title) override;
  TermRules* rules() override;

 private:
  WindowHandle window_;
};

// "Level %d: %lu records selected." for a live level; empty for one that
// has gone.
std::u16string HistoryLevelText(const selection::Level* level);
// The verb and the description of a live entry; empty for one that has
// gone.
std::u16string HistoryEntryText(const selection::HistoryEntry* entry, HistorySources& sources);
// True when the entry keeps terms of its own (a term list) that the window
// lists under it.
bool HistoryEntryHasTerms(const selection::HistoryEntry* entry);

}  // namespace norvane::windows
