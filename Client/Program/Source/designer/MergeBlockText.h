#pragma once
// The text of merge blocks in its two forms: the editable one, plain text
// with references in braces ({Name}, {**}, {*Page}, {+B}, {*Date dd/mm/yy},
// {{} for a brace), and the stored one of the format's merge items, which
// the record renderer and the engine read (MergeTextWalk): literal bytes,
// 3 for a space, 5 for a line break, and 0 followed by a code for each
// reference, closed by 0, 0. Also the checks of every merge block before
// a save and the room a block of automatic width may grow into.
//
// REQUIRES: the UI thread; the error report is one for all editors, valid
// until the next compilation.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Engine/storage/shared/BlobItemLayouts.h"

namespace norvane::designer {

class FEDMerge;

// UI strings of the compiler's errors.
inline constexpr uint32_t kMergeErrorReport = 29834;  // inserts: the excerpt, the error
inline constexpr uint32_t kMergeErrorNoOpeningBrace = 29835;
inline constexpr uint32_t kMergeErrorNoClosingBrace = 29836;
inline constexpr uint32_t kMergeErrorNoSuchField = 29837;
inline constexpr uint32_t kMergeErrorTooLong = 29880;

// Stored codes after a 0, as the stored layout defines them: a field
// reference is followed by two bytes of 7 bits (each with 0x80 set), a date
// by its format and a 0.
inline constexpr uint8_t kMergeCodeEnd = format_blob::merge_code::kEnd;
inline constexpr uint8_t kMergeCodeField = format_blob::merge_code::kFieldByNumber;
inline constexpr uint8_t kMergeCodeDate = format_blob::merge_code::kDate;
inline constexpr uint8_t kStoredSpace = 3;
inline constexpr uint8_t kStoredLineBreak = 5;
// The largest stored text an item can hold: its sizes are 16-bit.
inline constexpr int32_t kMostStoredMergeBytes = 65534;

// The first number merge blocks get for a save; they are addressed as
// fields are, from here up.
inline constexpr int16_t kFirstMergeItemNumber = 0x4000;
// mergeFlags the save check recomputes.
inline constexpr uint32_t kMergeHasKeywords = 0x08;
inline constexpr uint32_t kMergeHasNoFields = 0x20;

// The keyword of a code, or null; the code of a keyword in any case, or -1.
const char* MergeKeywordName(int code);
int MergeKeywordCode(const char* name, size_t length);

// "**" stands for the extra text: 0 when the database has a usable one.
int FieldNumberOfName(const FormatEditor* editor, const char* name, size_t length);
// The name of field number, "**" for 0 with a usable extra text; null for
// none.
const char* FieldNameOfNumber(const FormatEditor* editor, int number);

struct MergeTextError {
  uint32_t message = 0;        // the UI string of the error
  std::string text;            // its text, at most 40 bytes
  std::string excerpt;         // the source up to the error: 10 bytes, or 72 for a field
  int32_t selectionStart = 0;  // byte offsets in the (trimmed) source
  int32_t selectionEnd = 0;
};
// The last compilation's error, and its references to fields and to
// keywords or dates.
const MergeTextError& LastMergeTextError();
int32_t LastFieldReferenceCount();
int32_t LastKeywordReferenceCount();

// Compiles editable single-byte text (its trailing blanks, CRs and LFs
// removed from *text first) into the stored form, appended to *out (null:
// only measured). The stored bytes with the closing 0, 0, or -1 with the
// error report filled; a text whose stored form would pass 65,534 bytes is
// refused whole.
int32_t CompileMergeText(const FormatEditor* editor, std::string* text, std::vector<uint8_t>* out);
// The same for an object's wide text, stored as WideToText gives it.
int32_t CompileObjectText(const FormatEditor* editor, const char16_t* text,
                          std::vector<uint8_t>* out);

// The editable text of length stored bytes (read up to the closing 0, 0 or
// the end, whichever comes first).
std::string StoredToEditable(const FormatEditor* editor, const uint8_t* stored, size_t length);
// The same as an object's wide text; null when memory runs out.
char16_t* MergeTextToEditable(const FormatEditor* editor, const uint8_t* stored, size_t length);

// Before a save: numbers the live merge blocks from 0x4000 in list order,
// compiles each (its size to workSize, its growth limit to workValue) and
// sets its flags 0x08 and 0x20; a block of automatic width grows to the
// first object in its way or the page's right edge (editor flag 0x2000
// then). False at the first block that does not compile, which *failed
// receives, with the error report filled.
bool PrepareMergeBlocks(FormatEditor* editor, FEDMerge** failed);
// True when a merge block that starts in the page footing refers to a
// field.
bool PageFootingHasFieldRefs(const FormatEditor* editor);

}  // namespace norvane::designer
