#pragma once
// Kept terms: a set of records kept under a word of the user's choice, so
// that a kept-terms search finds them by it. Private terms live in a tree
// of the client's local data file for each open database (the database's
// keep root; keys 0x00 and the term's index key, data the root of a tree
// of 3-byte record numbers, KeptTermTree.h); shared ones are kept by the
// server through C_KEEP.
//
// Status codes: 34 a term that gives no usable key, 243 no link to the
// server, 255 no memory, 600 nothing to do; tree errors as they come.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/BTreeBlock.h"
#include "Engine/storage/shared/Status.h"
#include "Platform/core/Window.h"

namespace norvane {
class LLFCB;
class TermRules;
}  // namespace norvane

namespace norvane::selection {

class BMCB;
class LFCB;

// The key width of the record lists of kept terms.
inline constexpr uint32_t kKeptListKind = 3;

// Keeps the bitmap's records (null: none) under the term. Without append
// the term's list becomes the bitmap's records (none: the term goes);
// with it they are added. Without a database only the term is checked.
// With a private-list file the term goes into the database's keep tree;
// otherwise it is sent to the server, with the bitmap's server copy.
[[nodiscard]] Status KeepTerm(LFCB* database, LLFCB* privateFile, TermRules* rules, BMCB* bitmap,
                              const char16_t* text, size_t length, bool append);
[[nodiscard]] Status KeepTermCodepoints(LFCB* database, LLFCB* privateFile, TermRules* rules,
                                        BMCB* bitmap, const char32_t* text, size_t count,
                                        bool append);

// Sets the records of the kept term key (0x00 and the term's key) in the
// keep tree at *keepRoot of file: as KeepTerm's private path, with an
// explicit record-list root stored instead of the one built when given.
[[nodiscard]] Status AddKeptRecords(LLFCB* file, TreeAddress* keepRoot, const BMCB* bitmap,
                                    const uint8_t* key, uint32_t keyLength, uint32_t listKind,
                                    bool append, const TreeAddress* explicitRoot);

// Sends each private kept term's text (UTF-16, as the last argument) to
// the window with message and parameter. 0 when a term was sent; 600
// without database, keep root or kept term; without a file 243 when a
// window was given, else 0.
[[nodiscard]] Status ListKeptTerms(LFCB* database, LLFCB* file, TermRules* rules,
                                   WindowHandle window, uint32_t message, WParam parameter);

// Frees every term's record list and the keep tree; *keepRoot becomes
// empty.
[[nodiscard]] Status ClearKeptTerms(TreeAddress* keepRoot, LLFCB* file);

// Copies every kept term (keys up to 65 bytes) with a copy of its record
// list into a new tree of destination, whose root goes into *destinationRoot.
[[nodiscard]] Status CopyKeptTerms(LLFCB* destination, TreeAddress* destinationRoot, LLFCB* source,
                                   TreeAddress sourceRoot, uint32_t listKind);

}  // namespace norvane::selection
