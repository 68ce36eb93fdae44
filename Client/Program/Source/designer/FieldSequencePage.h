#pragma once
// The Field sequence page of the format's sheet: the fields in the order
// the TAB key visits them, moved up and down by the list mover, with each
// field's description edited in place (the native format only). Reset
// puts the fields' tab positions back to their order in the format file
// at once; the list order is taken only when the sheet is confirmed.
//
// REQUIRES: the UI thread; one page at a time.

#include <cstdint>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

class FEDField;

inline constexpr uint32_t kFieldSequencePage = 10038;
inline constexpr int kSequenceList = 1279;
inline constexpr int kSequenceUpButton = 1058;
inline constexpr int kSequenceDownButton = 1059;
inline constexpr int kSequenceDescriptionEdit = 1009;
inline constexpr int kSequenceDescriptionLabel = 1233;
inline constexpr int kSequenceResetButton = 1023;

// The editor whose fields the page lists, while the sheet runs.
void BeginFieldSequencePage(FormatEditor* editor);
void EndFieldSequencePage();

intptr_t FieldSequencePageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam);

// The sheet's OK: the listed fields take their descriptions and their
// places in the list as tab positions, the others follow in their order.
void ApplyFieldSequence(WindowHandle page);
// Whether the page changed an order or a description.
bool FieldSequenceChanged();
// The field of the list's entry at index; null for none.
FEDField* FieldOfSequenceEntry(WindowHandle page, int index);

}  // namespace norvane::designer
