#pragma once
// ui-gallery designer DATABASE [FORMAT] FILE.png [--save]: the database
// opened as the client opens it (the frame's Open road into a record
// window), a designer window opened on the record window's format (or the
// named one) beside it, and the frame's picture saved. With --save, Save is
// then chosen from the designer's menu and whether it was stored is
// printed.

namespace norvane {

// The program's exit code: 0, 1 when the database or the designer does not
// open, 3 when the picture cannot be written.
int ShowDesignerSample(const char* database, const char* formatName, const char* pngFile, bool save,
                       void (*settle)(int));

}  // namespace norvane
