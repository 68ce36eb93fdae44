#pragma once
// The owner-drawn field lists of the format sheet's Field sequence and
// Spelling pages: each entry a field (or none for the extra text, "**")
// and the text shown after its name, the entries' records owned by the
// page and the list's item data pointing at them.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

class FEDField;

struct FieldPageEntry {
  FEDField* field = nullptr;
  std::u16string text;
};
using FieldPageEntries = std::vector<std::unique_ptr<FieldPageEntry>>;

int FieldPageEntryCount(WindowHandle list);
FieldPageEntry* FieldPageEntryAt(WindowHandle list, int index);
bool FieldPageEntrySelected(WindowHandle list, int index);

// The entries added to list in order; false when the list refuses one.
bool AddFieldPageEntries(WindowHandle list, const std::vector<FieldPageEntry*>& order);

// The list's owner-draw messages (measure, draw) for control listId of
// page: true when the message was one of them. With checkMarks the
// selection shows as a check mark before the name, not in highlight
// colours.
bool FieldPageListMessage(WindowHandle page, int listId, bool checkMarks, uint32_t message,
                          LParam lParam);

}  // namespace norvane::designer
