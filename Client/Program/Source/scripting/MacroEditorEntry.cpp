#include "Client/Program/Source/scripting/MacroEditorEntry.h"

#include <optional>
#include <utility>

namespace norvane::scripting {
namespace {

struct PendingTexts {
  std::u16string description;
  std::u16string text;
};

std::optional<PendingTexts>& Pending() {
  static std::optional<PendingTexts> pending;
  return pending;
}

MacroEditorOpener& Opener() {
  static MacroEditorOpener opener;
  return opener;
}

std::optional<SavedMacro>& LastSaved() {
  static std::optional<SavedMacro> saved;
  return saved;
}

}  // namespace

int OpenMacroEditor(WindowHandle owner, const MacroLocation& where, const std::u16string& name,
                    int mode) {
  if (!Opener()) return kMacroEditorClosed;
  return Opener()(owner, where, name, mode);
}

void SetMacroEditorOpener(MacroEditorOpener opener) { Opener() = std::move(opener); }

void SetPendingMacroText(std::u16string description, std::u16string text) {
  Pending() = PendingTexts{std::move(description), std::move(text)};
}

bool TakePendingMacroText(std::u16string* description, std::u16string* text) {
  if (!Pending().has_value()) return false;
  if (description != nullptr) *description = std::move(Pending()->description);
  if (text != nullptr) *text = std::move(Pending()->text);
  Pending().reset();
  return true;
}

void NoteSavedMacro(const SavedMacro& saved) { LastSaved() = saved; }

bool TakeSavedMacro(SavedMacro* saved) {
  if (!LastSaved().has_value()) return false;
  if (saved != nullptr) *saved = *LastSaved();
  LastSaved().reset();
  return true;
}

}  // namespace norvane::scripting
