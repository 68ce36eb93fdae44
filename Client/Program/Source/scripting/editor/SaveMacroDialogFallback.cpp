// Until the macro organiser's Save Macro dialog is linked in, saving a new
// macro from the editor is cancelled.

#include <string>

#include "Client/Program/Source/scripting/MacroEditorEntry.h"

namespace norvane::scripting {

__attribute__((weak)) bool RunSaveMacroDialog(WindowHandle, MacroLocation&, std::u16string&) {
  return false;
}

}  // namespace norvane::scripting
