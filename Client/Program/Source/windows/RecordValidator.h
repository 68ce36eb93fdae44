#pragma once
// The field validation of one record window: the rules built from the
// validator definitions of every field of the format file, the record they
// check, and when they run. Edit mode builds the rules on entering edit
// mode (build, clearOverrides), binds them to each record it edits
// (setRecord, resetAll), tells every change of a field's text
// (fieldChanged), runs a field's rules when the caret leaves it
// (checkField) and asks before every save (checkBeforeSave).
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Client/Program/Source/windows/ValidationRules.h"
#include "Platform/com/HResult.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Menus.h"

namespace norvane::formats {
class FormatFile;
}
namespace norvane::selection {
struct RECHDR;
}

namespace norvane::windows {

// An automation save refused by validation.
inline constexpr HRESULT kHresultValidationFailed = hresultFrom(0x80041240u);

class RecordValidator {
 public:
  RecordValidator() = default;
  ~RecordValidator();
  RecordValidator(const RecordValidator&) = delete;
  RecordValidator& operator=(const RecordValidator&) = delete;

  // The edit window and the Validation window (may be null: beeps only).
  void setHost(ValidationHost* host) { context_.host = host; }
  ValidationHost* host() const { return context_.host; }
  // The same, the validator keeping the host (the old one dropped).
  void adoptHost(std::unique_ptr<ValidationHost> host) {
    ownedHost_ = std::move(host);
    context_.host = ownedHost_.get();
  }
  // Look-ups in other databases (may be null: such lists are unavailable).
  void setLookups(ValidationLookups* lookups) { context_.lists.lookups = lookups; }
  // The same, the validator keeping the look-ups (the old ones dropped).
  void adoptLookups(std::unique_ptr<ValidationLookups> lookups) {
    ownedLookups_ = std::move(lookups);
    context_.lists.lookups = ownedLookups_.get();
  }
  // The trust level of the window's format (Format::getTrustLevel):
  // below "Completely Trusted" only the safe environment names expand.
  void setTrustLevel(int level);
  // The user names placeholders stand for.
  void setUserNames(const char* shortName, const char* longName);

  // Rebuilds the entries when the file's generation differs from the one
  // they were built for; 0 when memory runs out (the old entries stay).
  int build(formats::FormatFile* file);
  // Every entry's words bound to the record (one reference held; null
  // lets it go).
  void setRecord(selection::RECHDR* record);
  // Before editing a record: save-anyway cleared and every rule reset,
  // due at once for a new record.
  void resetAll(bool newRecord);
  void clearOverrides();
  // The field's text changed: its rules are due again.
  void fieldChanged(int field);
  // Runs the field's rules (the caret leaves the field): the worst result
  // among them, 0 when they pass (and for a field without rules).
  int checkField(int field);
  // S_OK when the save may proceed; kHresultValidationFailed when a rule
  // failed (the Validation window shown).
  HRESULT checkBeforeSave(int saveCommand, bool asNew);

  // Set by the caller of a save; holds for that one save.
  void setAcceptWarnings(bool accept) { acceptWarnings_ = accept; }
  // Set from the Validation window.
  void setSaveAnyway(bool saveAnyway) { saveAnyway_ = saveAnyway; }
  // The next failing run beeps again.
  void clearBeepState() { beeped_ = false; }
  bool hasPicklist(int field) const;
  bool hasEntries() const { return !entries_.empty(); }
  // Validate All: every rule that is neither due nor up to date becomes
  // due, and the Validation window shows.
  void markAllForRecheck();
  // Every rule due, the unchanged fields' too, without showing anything:
  // a record that batch validation walks is checked whole.
  void markAllDue();
  void showWindow(bool saveEnabled);

  // The edit window's context menu for the field: its picklist items
  // before "Pic&k..." ("Pick List Menu Items" of them at most); their count.
  int addPicklistMenuItems(MenuHandle menu, int field, GdiHandle checkMark = 0);
  // A command of those items: its value typed at the caret. False for
  // another command.
  bool runPicklistCommand(std::uint32_t command);

  // "DisableValidation" is set and the format file lets validation be
  // switched off.
  bool validationDisabled() const;
  // The worst result over every rule (overridden warnings pass).
  int worstResult() const;
  FieldValidationEntry* entry(int field) const;
  const std::vector<FieldValidationEntry*>& entries() const { return entries_; }
  // The rule chosen in the Validation window after the last run; null.
  ValidationRule* selectedRule() const { return selected_; }
  int saveCommand() const { return saveCommand_; }
  // Whether the last showing of the Validation window came from a save.
  bool shownBySave() const { return shownBySave_; }
  std::int32_t excludedRecord() const { return context_.lists.excludedRecord; }

 private:
  void releaseEntries(std::vector<FieldValidationEntry*>* entries);
  void loadWords(FieldValidationEntry* entry);
  void run(ValidationRule* rule);
  void runDue(FieldValidationEntry* entry, bool (*chosen)(ValidationRule*));
  void giveBackText(FieldValidationEntry* entry);
  ValidationRule* firstWorst(FieldValidationEntry* only) const;
  void selectFailing(FieldValidationEntry* only);

  std::vector<FieldValidationEntry*> entries_;
  std::uint32_t generation_ = 0;
  bool built_ = false;
  formats::FormatFile* formatFile_ = nullptr;
  selection::RECHDR* record_ = nullptr;
  ValidationContext context_;
  std::unique_ptr<ValidationLookups> ownedLookups_;
  std::unique_ptr<ValidationHost> ownedHost_;
  bool acceptWarnings_ = false;
  bool saveAnyway_ = false;
  bool savingAsNew_ = false;
  int saveCommand_ = 0;
  ValidationRule* selected_ = nullptr;
  bool beeped_ = false;
  bool shownBySave_ = false;
  std::vector<std::u16string> picklistMenuValues_;
};

class PerWindow;

// Entering edit mode: the window's validator built for its format file,
// with its format's trust level, the profile's user names and look-ups in
// databases named relative to the window's, and every override cleared. 0 when memory runs out (or
// the window has none).
int EnterEditModeValidation(PerWindow* window);
// Editing a record starts: the validator takes the record (one reference)
// and resets every rule, all due at once for a new record.
void StartRecordValidation(PerWindow* window, selection::RECHDR* record, bool newRecord);

}  // namespace norvane::windows
