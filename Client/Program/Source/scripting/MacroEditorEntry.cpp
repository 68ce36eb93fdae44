#include "Client/Program/Source/scripting/MacroEditorEntry.h"

#include <optional>
#include <utility>

namespace norvane::scripting {
namespace {

constexpr int kCancelled = 2;

struct PendingTexts {
  std::u16string description;
  std::u16string text;
};

std::optional<PendingTexts>& Pending() {
  static std::optional<PendingTexts> pending;
  return pending;
}

std::optional<SavedMacro>& LastSaved() {
  static std::optional<SavedMacro> saved;
  return saved;
}

}  // namespace

int OpenMacroEditor(WindowHandle owner, const MacroLocation& where, const std::wstring& name,
                    int mode) {
  (void)owner, (void)where, (void)name, (void)mode;
  return kCancelled;
}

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
