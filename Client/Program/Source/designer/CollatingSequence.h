#pragma once
// The collating sequence of the format file under design: the editor's
// two rule sets (the one indexing uses and the one written to files) and
// the built-in sequence they fall back to.
//
// REQUIRES: the UI thread.

namespace norvane {
class TermRules;
}

namespace norvane::designer {

struct FormatEditor;

// Gives the editor the two sets (one more use of each taken here; either
// may be none), releasing the ones it held.
void SetCollatingRules(FormatEditor* editor, TermRules* rules, TermRules* secondary);

// The built-in sequence of the editor's collatingKind: its rules with the
// default rules text, its secondary rules from the character table alone
// (none for kind 0). 1 when the editor's rules changed, 0 when it held
// those already.
int ResetCollatingSequence(FormatEditor* editor);

}  // namespace norvane::designer
