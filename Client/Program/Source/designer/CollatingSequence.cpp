/*
 * Swaps the pair of counted rule sets a format editor holds, either for sets the caller supplies
 * or for those built from its collatingKind.
 */
#include "Client/Program/Source/designer/CollatingSequence.h"

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::designer {

void SetCollatingRules(FormatEditor* editor, TermRules* rules, TermRules* secondary) {
  // The new sets gain a use before the old ones lose theirs, so handing in a set the editor
  // already holds can't free it halfway.
  if (rules != nullptr) rules->addUse();
  if (secondary != nullptr) secondary->addUse();
  if (editor->collatingRules != nullptr) editor->collatingRules->release();
  if (editor->secondaryRules != nullptr) editor->secondaryRules->release();
  editor->collatingRules = rules;
  editor->secondaryRules = secondary;
}

int ResetCollatingSequence(FormatEditor* editor) {
  const int kind = static_cast<int>(editor->collatingKind);
  TermRules* rules = kind != 0 ? CreateTermRules(kind, true) : nullptr;
  TermRules* secondary = kind != 0 ? CreateTermRules(kind, false) : nullptr;
  int changed = 0;
  if (rules != editor->collatingRules || secondary != editor->secondaryRules) {
    SetCollatingRules(editor, rules, secondary);
    changed = 1;
  }
  // Gives back the uses that came with creation; the editor has its own.
  if (rules != nullptr) rules->release();
  if (secondary != nullptr) secondary->release();
  return changed;
}

}  // namespace norvane::designer
