#pragma once
// Field validation in a record window's edit mode: the validator's host
// over the window (the caret, the edited field's text, the insertion of a
// picklist value, the fit of a field's text, the Validation window), made
// when edit mode builds the validator. What edit mode asks of validation
// (the validation members of EditModeParts) goes to the window's
// RecordValidator through it.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <string_view>

#include "Client/Program/Source/windows/ValidationRules.h"

namespace norvane::windows {

class PerWindow;
class ValidationWindow;

class EditValidationHost final : public ValidationHost {
 public:
  explicit EditValidationHost(PerWindow* window);
  ~EditValidationHost() override;
  EditValidationHost(const EditValidationHost&) = delete;
  EditValidationHost& operator=(const EditValidationHost&) = delete;

  int currentField() override;
  void selectField(int field, int caret) override;
  void takeFieldText(int field, const TextCell* cells, std::int32_t count) override;
  bool textEndFits(int field, std::int32_t cells) override;
  bool insertAtCaret(std::u16string_view value) override;
  void showValidationWindow(bool saveEnabled) override;
  void redrawRule(ValidationRule* rule) override;

  // The Validation window, made on first use; null when it cannot be.
  ValidationWindow* validationWindow();
  // The window once made (null before).
  ValidationWindow* existingWindow() const { return validationWindow_.get(); }

 private:
  PerWindow* window_;
  std::unique_ptr<ValidationWindow> validationWindow_;
};

// The record window's Validation window when one was made; null.
ValidationWindow* ValidationWindowOf(PerWindow* window);

}  // namespace norvane::windows
