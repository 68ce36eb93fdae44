#pragma once
// Find, Replace and Find Next (1356, 1357, 40123) of a record window in
// edit mode: the window's edited record as the search target, the two
// dialogs and Find Next with its caret indicator.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/search/find/FindInWindow.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

inline constexpr std::uint32_t kCommandFind = 1356;
inline constexpr std::uint32_t kCommandReplaceText = 1357;
inline constexpr std::uint32_t kCommandFindNextText = 40123;

// The record being edited in the window as Find and Replace see it.
class WindowFindTarget final : public FindTarget {
 public:
  explicit WindowFindTarget(PerWindow* window) : window_(window) {}

  int currentField() override;
  std::int32_t selectionStart() override;
  std::int32_t selectionEnd() override;
  bool databaseIsUnicode() override;
  const TextCell* fieldText(int field, std::int32_t* length) override;
  bool isFieldPending(int field) override;
  void fetchFields(bool withIdField) override;
  int nextField(int field) override;
  bool isPictureField(int field) override;
  void selectFieldText(int field, std::int32_t start, std::int32_t length) override;
  void noteEditField() override;
  std::int32_t replaceSelection(std::u16string_view text, std::uint32_t indexBits) override;

 private:
  PerWindow* window_;
};

// Moves the dialog beside the field being edited and the caret when it
// covers either of them where the pane shows them.
void PlaceDialogClearOfField(WindowHandle dialog, PerWindow* window);

// The commands; 1 when something was found (Find, Find Next).
int FindCommand(PerWindow* window);
int ReplaceCommand(PerWindow* window);
int FindNextCommand(PerWindow* window);

}  // namespace norvane::windows
