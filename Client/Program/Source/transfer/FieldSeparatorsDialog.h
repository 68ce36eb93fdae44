#pragma once
// The Field Separators dialog: which characters cut a comma-separated file
// into fields. Commas and tabs have boxes of their own, every other
// separator goes in Others; Reset goes back to commas alone. The mapping
// page of a comma-separated import shows it when Shift is held while the
// page is prepared.
//
// REQUIRES: the UI thread.

#include <string>

#include "Client/Program/Source/ui/DialogObjects.h"
#include "Platform/com/HResult.h"

namespace norvane {

class FieldMapping;

// The system's "cancelled" status.
inline constexpr HRESULT kHresultSeparatorsCancelled = hresultFrom(0x800704c7u);

// The boxes and the Others text that show a separators text (empty: ",").
struct SeparatorChoices {
  bool commas = false;
  bool tabs = false;
  std::string others;
};
SeparatorChoices ChoicesOfSeparators(const std::string& separators);
// The separators text of the choices: Others (at most 254 characters), then
// a tab when Tabs is ticked, then a comma when Commas is, or when the text
// would be empty.
std::string SeparatorsOfChoices(const SeparatorChoices& choices);

class FieldSeparatorsDialog final : public DialogObject {
 public:
  // Control identifiers of its template.
  static constexpr int kCommas = 101;
  static constexpr int kTabs = 102;
  static constexpr int kOthers = 104;
  static constexpr int kReset = 105;
  static constexpr std::size_t kMostOthers = 254;

  explicit FieldSeparatorsDialog(std::string separators) : separators_(std::move(separators)) {}
  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;
  // The text chosen with OK (the text given until then).
  const std::string& separators() const { return separators_; }

 private:
  void show(const SeparatorChoices& choices);
  SeparatorChoices read() const;

  std::string separators_;
};

// Asks for the mapping's separators: S_OK with the mapping changed, or
// kHresultSeparatorsCancelled with it as it was.
[[nodiscard]] HRESULT AskFieldSeparators(WindowHandle owner, FieldMapping* mapping);
// The mapping page's preparation: the dialog only while Shift is held.
[[nodiscard]] HRESULT AskFieldSeparatorsOnShift(WindowHandle owner, FieldMapping* mapping);

}  // namespace norvane
