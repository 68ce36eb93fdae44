#pragma once
// Inside the dialog templates of the toolkit (DialogTemplates.h): the
// rewriter that builds a copy of a template with translated texts and
// changed style bits, and the automatic layout that lets the copy's
// controls grow to fit longer texts and push their neighbours aside.
//
// REQUIRES: the UI thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Client/Program/Source/ui/DialogTableData.h"
#include "Client/Program/Source/ui/LanguageText.h"
#include "Engine/storage/shared/TextBuffer.h"
#include "Platform/ui/DeviceContext.h"

namespace norvane {

// The string identifier of the about box's notice text: its first sentence
// stays the template's whatever the language file says.
inline constexpr std::uint16_t kAboutNoticeText = 7693;
// The dialog whose containers other than the dialog are not laid out.
inline constexpr std::uint32_t kOverlapDialog = 10192;

// The string identifier a row gives a control (0: the caption), 0 when none.
std::uint16_t ControlTextId(const DialogTableRowData* row, std::uint32_t control);

// Writes the copy of template bytes into out (emptied first): style
// replaced by (style & ~clear) | set, the caption and the control texts
// that row (may be null) names and texts (may be null) translates put in.
// Every field is checked against the bytes; false for a damaged template
// or an unknown form, or when out cannot grow.
bool RewriteDialogTemplate(std::string_view bytes, const DialogTableRowData* row,
                           const LanguageTextTable* texts, std::uint32_t clear, std::uint32_t set,
                           TextBuffer* out);

// Lays out the template in place: controls grow to their texts measured in
// the template's font, and push their neighbours. Nothing changes when no
// control needs more room, unless force (diagnostics: the overlap reports
// of every template). False for a damaged template or no memory.
bool AutoLayoutDialog(const DialogTableRowData& row, std::uint8_t* bytes, std::size_t size,
                      bool force = false);

// Tests and tools: measure on dc (a test device stands for the screen,
// its resolution included) instead of a screen DC; 0 goes back.
void SetDialogLayoutDevice(DcHandle dc);

}  // namespace norvane
