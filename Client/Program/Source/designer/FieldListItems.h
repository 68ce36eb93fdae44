#pragma once
// The owner-drawn field lists of the designer (the status line's chooser,
// the "Insert a field" dialog): each item a field object, or none for the
// special entry, "Add a new field" or, where a list offers it, the extra
// text ("**"). Items are drawn with a check mark before placed fields, the
// field's letter in brackets, the name in bold and the description, by
// the list's options.
//
// REQUIRES: the UI thread.

#include <string>

#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::designer {

// Options of a field list.
inline constexpr unsigned kFieldListGreyUnplaced = 0x01;  // the special entry too
inline constexpr unsigned kFieldListTicks = 0x02;         // before placed fields
inline constexpr unsigned kFieldListLetters = 0x04;       // "[A]" ... "[z]", "[*]"

// What an item shows. extraText: the special entry is the extra text.
struct FieldListItemText {
  bool tick = false;
  bool grey = false;
  std::u16string letter;  // with its brackets; empty for a field past the letters
  std::u16string name;
  std::u16string description;
};
FieldListItemText DescribeFieldListItem(const FEDField* field, unsigned options, bool extraText);

// Draws the item (whole item and selection actions; a focus action draws
// the focus rectangle).
void DrawDesignerFieldListItem(const DrawItemInfo& draw, unsigned options, bool extraText);
// The larger of the bold list font's line and the check mark.
int FieldListItemHeight();

}  // namespace norvane::designer
