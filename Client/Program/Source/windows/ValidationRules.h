#pragma once
// The rule objects of field validation: one per validator definition of a
// field, and the term-check group (kind 16) that runs the per-term checks
// of the word, number, date, term-length and existence definitions over
// every term. A rule ends each check passed (0), with a warning the user
// may override (1) or with an error (2, the definition's option 0x10).
//
// The list rules (0 to 4), field length (6), term count (7), unique terms
// (9), term lengths (10) and "Disallow types" (15) check; default text
// (5), date layout (8), case (11) and the index rules change the text and
// always pass; 12 to 14 do nothing during validation and are not listed.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/windows/FieldWordBuffer.h"
#include "Client/Program/Source/windows/ValidationLists.h"

namespace norvane::windows {

class ValidationRule;

inline constexpr int kTermCheckGroupKind = 16;
inline constexpr int kTermGroupRows = 5;
inline constexpr int kTermGroupColumns = 3;

// Results.
inline constexpr int kRulePassed = 0;
inline constexpr int kRuleWarning = 1;
inline constexpr int kRuleError = 2;
// Flags.
inline constexpr std::uint32_t kRuleNeedsCheck = 0x1;
inline constexpr std::uint32_t kRuleVisited = 0x2;
inline constexpr std::uint32_t kRuleChecked = 0x4;
// Override states.
inline constexpr int kOverrideNone = 0;
inline constexpr int kOverrideSome = 1;
inline constexpr int kOverridden = 2;

// What the validator asks of the edit window and the Validation window;
// every answer has a default that does nothing.
class ValidationHost {
 public:
  virtual ~ValidationHost() = default;
  // The field the caret is in, -1 for none.
  virtual int currentField() { return -1; }
  // Makes the field current with the caret at a cell position.
  virtual void selectField(int field, int caret) {
    (void)field;
    (void)caret;
  }
  // The field's editable text when no record is bound (tests, batch runs).
  virtual AttributedText* fieldText(int field) {
    (void)field;
    return nullptr;
  }
  virtual bool fieldTextUnicode() { return false; }
  // The field's text as the rules changed it.
  virtual void takeFieldText(int field, const TextCell* cells, std::int32_t count) {
    (void)field;
    (void)cells;
    (void)count;
  }
  // Whether the field's text up to the cell count (its end, trailing
  // separators left out) lies inside the field's rectangle in the edit
  // window; passes by default.
  virtual bool textEndFits(int field, std::int32_t cells) {
    (void)field;
    (void)cells;
    return true;
  }
  // Puts the value in place of the term at the caret of the current field
  // (the caret after it, the field marked changed); false when the caret is
  // in no editable term.
  virtual bool insertAtCaret(std::u16string_view value) {
    (void)value;
    return false;
  }
  // MessageBeep of the kind (the Platform's beep by default).
  virtual void beep(std::uint32_t kind);
  // The Validation window with its "&Save record" button enabled or not.
  virtual void showValidationWindow(bool saveEnabled) { (void)saveEnabled; }
  // The rule's row of the Validation window.
  virtual void redrawRule(ValidationRule* rule) { (void)rule; }
};

// What the rules of one record window share.
struct ValidationContext {
  ListContext lists;
  PlaceholderContext placeholders;
  ValidationHost* host = nullptr;
};

// One validated field: its word buffer over the record being edited and
// its rules, the group first.
struct FieldValidationEntry {
  FieldValidationEntry() = default;
  ~FieldValidationEntry();
  FieldValidationEntry(const FieldValidationEntry&) = delete;
  FieldValidationEntry& operator=(const FieldValidationEntry&) = delete;

  int field = -1;
  FieldWordBuffer words;
  std::vector<ValidationRule*> rules;
  int nesting = 0;
  int changesWhileNested = 0;
  // The user changed the field in this record.
  bool changedInRecord = false;
  bool hasPicklist = false;
  ValidationContext* context = nullptr;
};

// A term as the group hands it to its members.
struct ValidationTerm {
  std::u16string_view text;  // without the separator in front
  int termClass = 0;         // ClassifyTerm, lenient
};

// The current word of the buffer as a term (its text kept in *text, the
// class lenient); false without a current word.
bool ReadValidationTerm(FieldWordBuffer& words, TermRules* rules, ValidationTerm* term,
                        std::u16string* text);

// Receives the items of a rule's list: the value and its description.
using PicklistSink =
    std::function<void(std::u16string_view value, std::u16string_view description)>;

class ValidationRule {
 public:
  // The definition gets one more reference (may be null for the group).
  ValidationRule(ValidatorDefinition* definition, FieldValidationEntry* entry);
  virtual ~ValidationRule();
  ValidationRule(const ValidationRule&) = delete;
  ValidationRule& operator=(const ValidationRule&) = delete;

  virtual void select();
  virtual void deselect(bool discard) { (void)discard; }
  virtual void refreshDetail() {}
  virtual std::intptr_t dialogMessage(std::uintptr_t window, std::uint32_t message,
                                      std::uintptr_t wparam, std::intptr_t lparam);
  // Items to the sink; with none, 1 when the list has any item.
  virtual int enumPicklist(const PicklistSink* sink) {
    (void)sink;
    return 0;
  }
  virtual int dependsOnDatabase() { return 0; }
  virtual std::u16string title() { return shortText(); }
  virtual std::u16string shortText();
  virtual std::u16string longText();
  virtual int overridable();
  virtual int checkWhileTyping() { return 0; }
  virtual int listed();
  int getOverride() const { return override_; }
  virtual void setOverride(bool on) { override_ = on ? kOverridden : kOverrideNone; }
  void markDirty() {
    flags_ |= kRuleNeedsCheck;
    flags_ &= ~kRuleChecked;
  }
  virtual int kind() const;
  // The whole-field check or action: 1 passes, 0 fails.
  virtual int check() { return 1; }
  virtual int usesOtherDatabase() { return 0; }
  virtual void startLookups() {}
  virtual void stopLookups() {}
  virtual int lookupsReady() { return 1; }
  virtual int checkTerm(const ValidationTerm& term) {
    (void)term;
    return 1;
  }
  virtual void reset(bool dirty);
  void clearOverride() { setOverride(false); }

  // The outcome of a check: the result, the failing member, the flags and
  // the redrawn row.
  void recordOutcome(int passed);
  int result() const { return result_; }
  // The result that counts for saving: an overridden warning passes.
  int effectiveResult() const { return override_ == kOverridden ? kRulePassed : result_; }
  std::uint32_t flags() const { return flags_; }
  void setFlags(std::uint32_t flags) { flags_ = flags; }
  int field() const { return field_; }
  const ValidatorDefinition* definition() const { return definition_; }
  FieldValidationEntry* entry() const { return entry_; }
  int listPosition() const { return listPosition_; }
  void setListPosition(int position) { listPosition_ = position; }
  int failingRow() const { return failingRow_; }
  int failingColumn() const { return failingColumn_; }

 protected:
  ValidationContext* context() const { return entry_ != nullptr ? entry_->context : nullptr; }
  void setFailingMember(int row, int column) {
    failingRow_ = row;
    failingColumn_ = column;
  }

  int override_ = kOverrideNone;
  std::uint32_t flags_ = 0;
  int result_ = kRulePassed;
  int listPosition_ = -1;
  FieldValidationEntry* entry_;
  int failingRow_ = -1;
  int failingColumn_ = -1;
  int field_ = -1;
  ValidatorDefinition* definition_;
};

// A new rule of the definition's kind (0 to 15); list rules get the rules
// of the rest of their chain at once. Null for another kind or when memory
// runs out.
ValidationRule* CreateValidationRule(ValidatorDefinition* definition, FieldValidationEntry* entry);

// The term-check group over a grid of definitions (rows: words, numbers,
// dates, term length, existence; columns: terms not indexed, indexed
// terms, all terms); empty cells are null. Null when memory runs out.
ValidationRule* CreateTermCheckGroup(
    ValidatorDefinition* const (&grid)[kTermGroupRows][kTermGroupColumns],
    FieldValidationEntry* entry);

// The member rule of a group at a cell (null for none or another rule).
ValidationRule* TermGroupMember(ValidationRule* group, int row, int column);

}  // namespace norvane::windows
