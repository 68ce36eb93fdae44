#pragma once
// Saving the index preview's terms to a text file, in Windows-1252 or as
// UTF-8 after EF BB BF. Every write is checked: a file that cannot be
// written whole is removed, so no partial list is left behind.
//
// REQUIRES: the UI thread (the term rules' buffers).

#include <string>
#include <vector>

#include "Client/Program/Source/search/dialogs/PreviewTexts.h"

namespace norvane {
class TextFileWriter;
}  // namespace norvane

namespace norvane::selection {

// The entries to write (EntriesToWrite of the list), and, when nothing was
// marked, the entries that did not fit the list, in their order. 0, or the
// first error of creating, writing or closing the file (then removed).
// makeWriter is for tests; null writes through the services' writers.
int SavePreviewFile(const std::u16string& path, bool utf8, const std::vector<PreviewEntry>& listed,
                    const std::vector<PreviewEntry>& overflow, const PreviewTextOptions& options,
                    TextFileWriter* writer = nullptr);

// True for the name of an existing database, index or format file, which
// a preview never overwrites.
bool IsExistingNorvaneFile(const std::u16string& path);

}  // namespace norvane::selection
