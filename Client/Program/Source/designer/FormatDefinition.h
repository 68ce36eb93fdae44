#pragma once
// The format definition stream: a layout (page, bands, font set, the live
// or the selected objects, validation texts, print settings and collating
// rules) as bytes that travel on the clipboard between designer windows
// and between program instances. Reading it gives a scratch editor that
// is never shown; the paste commands take objects and settings from it.
//
// Every count read is checked against the bytes left before anything is
// allocated for it, so damaged data fails as a short stream does and
// leaves nothing behind.
//
// REQUIRES: the UI thread.

#include <memory>

#include "Platform/com/Stream.h"

namespace norvane::designer {

struct FormatEditor;
class FEDObject;

inline constexpr size_t kDefinitionHeaderSize = 284;
inline constexpr size_t kObjectCommonSize = 228;
// What a stream that ends early gives (the memory stream reads short
// with S_OK).
inline constexpr HRESULT kDefinitionStreamShort = hresultFrom(0x8003001Eu);

// Writes the editor's layout: every live object, or only the live
// selected ones, in list order. Writing stops at the first failure.
HRESULT WriteFormatDefinition(const FormatEditor* editor, IStream* stream, bool selectionOnly);
// Reads a stream into editor; objects are linked at the head, so the list
// ends up in reverse stream order.
HRESULT ReadFormatDefinition(FormatEditor* editor, IStream* stream);
// A scratch editor read from the stream; on failure none is left.
HRESULT LoadFormatDefinition(IStream* stream, std::unique_ptr<FormatEditor>* out);

// One object record: the 16-bit flags, the common record, the two texts
// and the kind's extra part.
HRESULT WriteObjectRecord(const FEDObject* object, IStream* stream);

}  // namespace norvane::designer
