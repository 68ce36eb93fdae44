#pragma once
// Copy, Cut and Paste of layout objects between designer windows (and
// program instances) through the clipboard format "Norvane Format
// Definition", with the appearance of the copy beside it.
//
// REQUIRES: the UI thread; the clipboard is held only inside one call.

#include <cstdint>
#include <memory>
#include <vector>

#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane::designer {

struct FormatEditor;
class FEDObject;
struct PasteFieldEntry;

std::uint32_t GetDefinitionClipboardFormat();
bool IsDefinitionOnClipboard();
// With the clipboard open: the definition on it read into a scratch
// editor; false when it is absent or cannot be read.
bool ReadDefinitionFromClipboard(std::unique_ptr<FormatEditor>* out);
// With the clipboard open and emptied: the appearance of the editor's
// font set, or of one object (its own fonts and colours over the set's).
void PutEditorAppearance(const FormatEditor* editor);
void PutObjectAppearance(const FEDObject* object);

// Copy: the selected live objects, or the whole format when none is
// selected; one selected object also puts its own content.
void CopyObjects(FormatEditor* editor);
// Paste of the clipboard's definition at the canvas point (pixels).
void PasteObjects(FormatEditor* editor, Point at);
// Paste Appearance: the clipboard's appearance given to every live
// selected object (their own fonts and colours), or with nothing selected
// to the format's font set; one undo step.
void PasteAppearance(FormatEditor* editor);
void ApplyPastedAppearance(FormatEditor* editor, const FontSetDescription& appearance);
// Inserts a pasted definition as one undo step: into a format without
// live objects the whole format (font set, page, bands, printer settings
// and options) with its objects in place; otherwise the objects with
// their top-left corner at the cell. A pasted field takes the place of
// the target's field of the same name in any case, keeping its number.
// The fields go as the entries (PasteFields.h) map them; without entries,
// as they are prepared for the paste.
void InsertPastedDefinition(FormatEditor* target, FormatEditor* pasted, Point cell);
void InsertPastedDefinition(FormatEditor* target, FormatEditor* pasted, Point cell,
                            const std::vector<PasteFieldEntry>& entries);

}  // namespace norvane::designer
