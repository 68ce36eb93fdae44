#pragma once
// Names of macros and macro folders, and the file path a name stands for.
// A name is a '/'-separated list of components; folders become ".qvs"
// folders beside the database (or, for names starting "./", inside the
// database's own "<base>.fil.qvs" folder).

namespace norvane {

// 1 when the name may name a macro or a macro folder, else 0. Components are
// ASCII letters, digits, the punctuation . $ % ' - @ ~ ! ( ) { } ^ # & + , ;
// = [ ] _ and the grave accent, with inner blanks; none is empty, starts
// with a blank or with "..", and the name ends neither in '/' nor a blank.
int IsValidMacroName(const char* name);

// The file path of a macro ("<folder>/<a>.qvs/<b>.qvs", ".tlx" for a
// dictionary), or null when memory ran out. The text lives in one static
// buffer that the next call reuses; callers copy what they keep. Components
// never climb out of the folder: dots at their start are dropped. Not
// thread-safe.
const char* ResolveMacroPath(const char* databasePath, const char* name, bool dictionary);

}  // namespace norvane
