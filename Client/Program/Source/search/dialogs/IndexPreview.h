#pragma once
// The index preview (dialog "Preview of %s"): the index terms or kept
// terms a search would use, with their record counts when asked; the user
// marks the terms the search is to use, copies the list to the clipboard
// or saves it to a text file.
//
// REQUIRES: the UI thread.

#include "Platform/core/WindowMessages.h"

namespace norvane {
class Format;
class SearchSpec;
}  // namespace norvane

namespace norvane::selection {

class BMCB;
class LFCB;

// True when the preview ended with OK (the search then holds the marked
// terms as its term list when only some were marked).
bool RunIndexPreview(WindowHandle page, bool withCounts, LFCB* database, bool emptyText,
                     Format* format, BMCB* scope, SearchSpec* spec);

}  // namespace norvane::selection
