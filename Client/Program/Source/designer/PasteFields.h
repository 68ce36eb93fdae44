#pragma once
// The fields of a pasted layout matched with the receiving format's: each
// becomes a field the format does not show yet, a new field under a name,
// or is left out; the Paste Fields dialog (template 28882) lets the user
// change the matching and refuses OK while an entry is in conflict. The
// braced references in the pasted merge blocks follow the chosen names.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/ui/UiWindow.h"

namespace norvane::designer {

struct FormatEditor;
class FEDField;
class FEDObject;

inline constexpr uint32_t kPasteFieldsDialog = 28882;
inline constexpr int kPasteFieldsList = 1134;
inline constexpr int kPasteFieldsGroup = 1274;
inline constexpr int kPasteFieldsPasteAs = 1270;
inline constexpr int kPasteFieldsNameEdit = 1276;  // a new name may be typed
inline constexpr int kPasteFieldsNameList = 1277;  // existing fields only

enum PasteProblem : int32_t {
  kPasteFine = 0,
  kPasteFieldShown = 1,
  kPasteTypeMismatch = 2,
  kPasteImageExists = 3,
  kPasteNameTwice = 4,
  kPasteTargetTwice = 5,
  kPasteNotFound = 6,
  kPasteBadName = 7,
};

// One pasted field: the receiving field it becomes, or the name of the new
// field it becomes (empty for none), or neither, when it is not pasted.
struct PasteFieldEntry {
  FEDField* pasted = nullptr;
  FEDField* target = nullptr;
  std::string newName;
  int32_t problem = kPasteFine;

  bool pastes() const { return target != nullptr || !newName.empty(); }
};

// One entry for every live field of the pasted layout, in list order: the
// receiving field of its name (any case, deleted ones too), else in a
// format that may change its format file a new field of its name.
std::vector<PasteFieldEntry> PreparePasteFields(const FormatEditor* target,
                                                const FormatEditor* pasted);

// Sets every entry's problem; a new name that an existing field has turns
// into that field. True when no entry has a problem.
bool ValidatePasteFields(const FormatEditor* editor, std::vector<PasteFieldEntry>* entries);

// The name a reference to a pasted field's name (any case) takes: its
// target's name, else its new name, else the name itself.
std::string MapPastedFieldName(const std::vector<PasteFieldEntry>& entries,
                               const std::string& name);

// Each "{name}" of the text given to map; a "}" without a "{" before it
// and an unclosed "{" are kept as they are.
std::u16string RenameReferencesInText(const std::u16string& text,
                                      const std::function<std::string(const std::string&)>& map);
// The merge block's text renamed through the entries, repainted.
void RenameFieldReferences(FEDObject* block, const std::vector<PasteFieldEntry>& entries);

// What the dialog's creation passes (lParam): the entries stay the
// caller's and are changed in place.
struct PasteFieldsRequest {
  FormatEditor* editor = nullptr;
  std::vector<PasteFieldEntry>* entries = nullptr;
};
std::intptr_t PasteFieldsDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                    LParam lParam);
// Runs the dialog over the prepared entries; 1 for OK, 0 otherwise.
int RunPasteFieldsDialog(FormatEditor* editor, std::vector<PasteFieldEntry>* entries);

// What a paste runs to confirm its entries; tests install their own.
using PasteFieldsRunner = int (*)(FormatEditor* editor, std::vector<PasteFieldEntry>* entries);
// Returns the runner replaced; null restores the dialog.
PasteFieldsRunner InstallPasteFieldsRunner(PasteFieldsRunner runner);
int RunPasteFields(FormatEditor* editor, std::vector<PasteFieldEntry>* entries);

}  // namespace norvane::designer
