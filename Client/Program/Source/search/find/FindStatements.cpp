/*
 * Turns find and replace actions into the text of macro statements and passes that text to a
 * MacroRecorder. A find is first built as a list of pieces in pending_, and the next recorded
 * action decides its form: flush writes it as a statement of its own, while a ReplaceHere takes it
 * as its condition. The record methods do nothing unless the recorder is recording, and the order
 * of their calls is the order of the statements in the macro.
 */
#include "Client/Program/Source/search/find/FindStatements.h"

#include "Client/Program/Source/seams/ScriptingServices.h"

namespace norvane {

namespace {

bool IsRecording(MacroRecorder* recorder) {
  return recorder != nullptr && recorder->notRecording() == 0;
}

// A line break of the record's text as a script line break.
std::u16string FindLiteral(const std::u16string& text) {
  std::u16string out;
  for (char16_t unit : text) {
    // The line feed itself is still appended below, so "x\ny" becomes "x\r\ny".
    if (unit == u'\n') out += u'\r';
    out += unit;
  }
  return out;
}

// The look-at option after ',', then the match options, the first after
// ',' and the rest after '+'; *separator is the one the next item takes.
std::string FindOptionList(std::uint32_t options, char* separator) {
  std::string out;
  *separator = ',';
  if ((options & kFindLookAtMask) == kFindUnindexed) {
    out += ",qvxFindUnindexed";
  } else if ((options & kFindLookAtMask) == kFindIndexed) {
    out += ",qvxFindindexed";
  }
  static constexpr struct {
    std::uint32_t bit;
    const char* name;
  } kNames[] = {{kFindMatchCase, "qvxFindMatchCase"},
                {kFindMatchAccents, "qvxFindMatchAccents"},
                {kFindMatchWords, "qvxFindMatchWords"},
                {kFindSearchAllFields, "qvxFindSearchAllFields"}};
  for (const auto& name : kNames) {
    if ((options & name.bit) == 0) continue;
    // Indexed with match case and match words gives
    // ",qvxFindindexed,qvxFindMatchCase+qvxFindMatchWords" and leaves '+' in *separator. The
    // look-at option does not change the separator, so without a match option it stays ','.
    out += *separator;
    out += name.name;
    *separator = '+';
  }
  return out;
}

const char* IndexOptionName(std::uint32_t options) {
  // The "on" bit wins when both are set; with neither, null tells the caller to write no index
  // option.
  if (options & kReplaceSetIndexOn) return "qvxReplaceSetIndexOn";
  if (options & kReplaceSetIndexOff) return "qvxReplaceSetIndexOff";
  return nullptr;
}

}  // namespace

void FindStatements::write(MacroRecorder* recorder, const std::vector<Piece>& pieces) {
  for (const Piece& piece : pieces) {
    if (piece.quoted) {
      recorder->appendQuoted(piece.literal.c_str());
    } else {
      recorder->appendText(piece.text.c_str());
    }
  }
}

void FindStatements::flush(MacroRecorder* recorder) {
  if (pending_.empty()) return;
  // The pieces are taken out before the recording test, so a find still held when recording has
  // ended is dropped here and cannot turn up in a later macro.
  std::vector<Piece> pieces = std::move(pending_);
  pending_.clear();
  if (!IsRecording(recorder)) return;
  write(recorder, pieces);
  recorder->endStatement(0);
}

void FindStatements::recordFind(MacroRecorder* recorder, FindSpecification& specification) {
  if (!IsRecording(recorder)) return;
  // An earlier find was not followed by a ReplaceHere, so it is written as its own statement
  // before the new one takes its place.
  flush(recorder);
  if (!specification.changed) {
    pending_.push_back({false, "FindNext", {}});
    return;
  }
  char separator = ',';
  pending_.push_back({false, "Find ", {}});
  pending_.push_back({true, {}, FindLiteral(specification.findText)});
  pending_.push_back({false, FindOptionList(specification.options, &separator), {}});
  // Cleared only once the full "Find" is held; the next unchanged search can then be recorded as
  // "FindNext".
  specification.changed = false;
}

void FindStatements::recordReplaceHere(MacroRecorder* recorder,
                                       const FindSpecification& specification) {
  if (!IsRecording(recorder)) return;
  if (!pending_.empty()) {
    recorder->appendText("If ");
    write(recorder, pending_);
    // The underscore continues the script line, so the condition and the ReplaceHere below form
    // one statement and share the single endStatement.
    recorder->appendText(" Then _\r\n ");
    pending_.clear();
  }
  recorder->appendText("ReplaceHere ");
  recorder->appendQuoted(FindLiteral(specification.replacementText).c_str());
  if (const char* name = IndexOptionName(specification.options)) {
    recorder->appendText(",");
    recorder->appendText(name);
  }
  recorder->endStatement(0);
}

void FindStatements::recordReplaceAll(MacroRecorder* recorder,
                                      const FindSpecification& specification) {
  if (!IsRecording(recorder)) return;
  // A held find came before this action, so it has to reach the recorder first.
  flush(recorder);
  char separator = ',';
  recorder->appendText("ReplaceAll ");
  recorder->appendQuoted(FindLiteral(specification.findText).c_str());
  recorder->appendText(",");
  recorder->appendQuoted(FindLiteral(specification.replacementText).c_str());
  recorder->appendText(FindOptionList(specification.options, &separator).c_str());
  if (const char* name = IndexOptionName(specification.options)) {
    // The index option continues the list: '+' after a match option, otherwise ','.
    recorder->appendText(std::string(1, separator).c_str());
    recorder->appendText(name);
  }
  recorder->endStatement(0);
}

FindStatements& TheFindStatements() {
  static FindStatements statements;
  return statements;
}

}  // namespace norvane
