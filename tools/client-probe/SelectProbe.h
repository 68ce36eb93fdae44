#pragma once
// client-probe select FILE [--field NAME] TEXT: the database FILE opened
// with its format file as a client opens it, TEXT read as a words search
// (restricted to the field NAME of the format file when given), a
// selection from the baseset, and the number and the numbers of the
// records found.

namespace norvane::probe {

// argv[1] is "select"; returns the program's exit code (2 for a usage
// error, 1 when the selection cannot be made).
int RunSelectProbe(int argc, char** argv);

}  // namespace norvane::probe
