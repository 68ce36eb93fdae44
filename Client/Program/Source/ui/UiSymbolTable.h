#pragma once
// The vocabulary of language files: every symbolic name a language file may
// give a text by, with its string identifier. Generated at build time from
// the resource library's headers and scripts (Components/qorv3msg,
// ui-symbols): one name per translatable dialog text (IDDLG_<dialog>_0 for
// a caption, IDDLG_<dialog>_<control> for a control's text) and the names
// of the string table's strings. No name has the value 0.

#include <cstddef>
#include <cstdint>

namespace norvane {

struct UiSymbol {
  const char* name;  // upper case
  std::uint32_t value;
};

extern const UiSymbol kUiSymbolTable[];
extern const std::size_t kUiSymbolCount;

}  // namespace norvane
