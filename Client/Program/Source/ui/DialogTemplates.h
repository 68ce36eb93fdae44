#pragma once
// The dialog templates the client creates its dialogs from. The resource
// library's templates are English; while a language file is loaded, each
// translatable dialog (DialogTableData.h) is created from a copy with the
// translated caption and control texts, laid out again so that controls
// grow to their texts and push their neighbours aside. Copies are cached
// per dialog until the language changes.
//
// REQUIRES: the UI thread; the cache is unguarded.

#include <cstddef>
#include <cstdint>

#include "Platform/core/DialogTemplate.h"

namespace norvane {

// 1 when dialog id is translatable and the language file (loaded first
// when that was not tried) has a text for one of its controls, or its copy
// is cached already; 0 without a language file.
int DialogHasTranslation(std::uint32_t dialogId);

// The template of dialog id: the cached copy, else a copy made now with
// the style bits clear cleared and set set (the first request's style
// stays in the cache), translated and laid out when DialogHasTranslation.
// Null when the resource is missing or damaged or there is no memory: the
// caller creates the dialog from the resource. The caller does not free
// it; *size (when not null) gets its length.
const void* LoadDialogTemplate(std::uint32_t dialogId, std::uint32_t clear, std::uint32_t set,
                               std::size_t* size = nullptr);

// The template of dialog id read for a dialog the platform runs over it
// (a common dialog's template): LoadDialogTemplate's copy, else the
// resource's own bytes, which outlive the template. False when there is
// none or it is damaged.
bool ReadUiDialogTemplate(std::uint32_t dialogId, DialogTemplate* out);

// Drops every cached copy (a language change).
void FreeDialogTemplateCache();

// The translated caption of a dialog of the table: its length, 0 when
// there is no translation.
int DialogCaptionText(std::uint32_t dialogId, char16_t* buffer, int size);

// Diagnostics: lay out the templates of the whole table (or of one
// dialog) and report overlapping controls in the trace log. At start-up
// when the private ini file's [Debug] "Dialog Analysis" is nonzero.
void LayoutAllDialogs();
void LayoutDialog(std::uint32_t dialogId);
void RunDialogAnalysisWhenAsked();

}  // namespace norvane
