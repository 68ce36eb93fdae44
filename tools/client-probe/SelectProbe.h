#pragma once
// client-probe select FILE [--field NAME] TEXT: the database FILE opened
// with its format file as a client opens it, TEXT read as a words search
// (restricted to the field NAME of the format file when given), a
// selection from the baseset waited for as the client's synchronous
// selection does, and the number and the numbers of the records found.
//
// client-probe select FILE TEXT [also|exclude|excludealso|include TEXT]...:
// the database opened by the Open command into a record window of an
// offscreen frame, then the search commands on that window: Select TEXT,
// then Select also, Exclude, Exclude also or Include with each further
// text. Prints the bottom level, then for each step the current level's
// number, its record count and the statement the search records.

namespace norvane::probe {

// argv[1] is "select"; returns the program's exit code (2 for a usage
// error, 1 when the selection cannot be made).
int RunSelectProbe(int argc, char** argv);

}  // namespace norvane::probe
