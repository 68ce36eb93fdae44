#pragma once
// The macro statements of Find and Replace. A "Find" or "FindNext"
// statement is held back as the pending one, so that a ReplaceHere right
// after it can make it the condition of an "If ... Then _" line; the
// pending statement goes to the recorder when anything else is recorded or
// when flushed.
//
// UI thread only.

#include "Client/Program/Source/search/find/FindSpecification.h"

#include <string>
#include <vector>

namespace norvane {

class MacroRecorder;

class FindStatements {
 public:
  // "Find" with the find text and options when the find settings changed
  // (the changed flag is then cleared), else "FindNext"; nothing when the
  // recorder is not recording (the changed flag stays).
  void recordFind(MacroRecorder* recorder, FindSpecification& specification);
  // "ReplaceHere" with the replacement text and index option; a pending
  // find statement becomes its condition.
  void recordReplaceHere(MacroRecorder* recorder, const FindSpecification& specification);
  // "ReplaceAll" with both texts and the options.
  void recordReplaceAll(MacroRecorder* recorder, const FindSpecification& specification);
  // Writes the pending statement, if any, as a statement of its own.
  void flush(MacroRecorder* recorder);
  bool hasPending() const { return !pending_.empty(); }

 private:
  struct Piece {
    bool quoted = false;
    std::string text;        // plain text
    std::u16string literal;  // quoted text
  };
  static void write(MacroRecorder* recorder, const std::vector<Piece>& pieces);

  std::vector<Piece> pending_;
};

// The one set of statements the client's windows share.
FindStatements& TheFindStatements();

}  // namespace norvane
