// The default macro editor: it tells the user that none is available. The
// editor's own definition replaces this one when it is linked in.

#include "Client/Program/Source/scripting/MacroEditorEntry.h"

#include "Client/Program/Source/scripting/MacroTree.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::scripting {

namespace {
constexpr std::uint32_t kTextEditorNotAvailable = 10380;
}  // namespace

__attribute__((weak)) int OpenMacroEditor(WindowHandle owner, int& location, std::u16string& name,
                                          int mode) {
  (void)location, (void)name, (void)mode;
  UiMessageBoxW(owner, kNoHelpContext, MacroUiText(kTextEditorNotAvailable).c_str(),
                MacroUiText(kTextProductName).c_str(), kMbOk | kMbIconAsterisk);
  return 0;
}

}  // namespace norvane::scripting
