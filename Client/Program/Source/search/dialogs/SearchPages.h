#pragma once
// The pages of the Search dialog (index, data, kept, record numbers and
// window), each a modeless child dialog of the container, and the
// container itself.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/search/dialogs/SearchDialogState.h"
#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane::selection {

// Control identifiers of the pages.
inline constexpr int kPageField = 112;
inline constexpr int kPageText = 117;
inline constexpr int kPageMessage = 177;
inline constexpr int kPagePreview = 116;
inline constexpr int kPageCount = 171;
inline constexpr int kPageWords = 190;
inline constexpr int kPageNumbers = 191;
inline constexpr int kPageFuzzyBox = 194;
inline constexpr int kPageUnique = 195;
inline constexpr int kPageFuzzy = 196;
inline constexpr int kPageMatchAll = 1192;
inline constexpr int kSearchHowCombo = 1260;
inline constexpr int kSearchDataButton = 1266;

class SearchDialog;

// Fills a field combo box with the format file's named fields in order
// (after "(All fields)" when asked; only those the filter passes when one
// is given), each entry's data its field, and selects the given field (else
// the first entry).
using FieldFilter = bool (*)(FormatFile* file, int field);
void FillFieldCombo(WindowHandle picker, FormatFile* file, int selectedField, bool allFields,
                    FieldFilter filter = nullptr);
// The field of the combo box's selected entry; -1 with none.
int PickedComboField(WindowHandle picker);

class SearchPage : public DialogObject {
 public:
  SearchPage(SearchDialog* container, int kind, std::uint32_t dialogId, std::uint32_t title,
             std::uint32_t name)
      : container_(container), kind_(kind), dialogId_(dialogId), title_(title), name_(name) {}
  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

  int kind() const { return kind_; }
  std::uint32_t dialogId() const { return dialogId_; }
  std::uint32_t title() const { return title_; }
  std::uint32_t name() const { return name_; }
  // The last check's parse code.
  int code() const { return code_; }
  // Checks the text again and sets the state's spec, message line and the
  // OK button.
  void check();
  // OK on the container: true when the page accepts it.
  bool accept();

 protected:
  virtual void init() {}
  virtual int parse(SearchSpec* spec, const char16_t* text) = 0;
  virtual void afterCheck() {}
  virtual bool onCommand(int id, std::uint32_t code) {
    (void)id, (void)code;
    return false;
  }
  virtual bool trimsText() const { return true; }
  SearchDialogState& state();
  void fillFieldPicker(bool allFields);
  int pickedField() const;
  bool checked(int id) const;
  void enable(int id, bool on);
  std::u16string typedText() const;
  // Opens the preview (with counts for count); false when the search
  // dialog is to end.
  void preview(bool withCounts);

  SearchDialog* container_;
  int kind_;
  std::uint32_t dialogId_;
  std::uint32_t title_;
  std::uint32_t name_;
  int code_ = 0;
  bool okEnabled_ = false;
};

class SearchDialog : public DialogObject {
 public:
  explicit SearchDialog(SearchDialogState* state);
  ~SearchDialog() override;
  intptr_t dialogProc(WindowHandle window, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

  // The pages offered, in order; -1 when nothing can be shown.
  int run(WindowHandle owner);
  SearchDialogState& state() { return *state_; }
  void enableOk(bool on);
  void end(intptr_t result);
  void showKind(int kind);

 private:
  bool init();
  void show(int index);

  SearchDialogState* state_;
  std::vector<std::unique_ptr<SearchPage>> pages_;
  int current_ = -1;
  int first_ = -1;
};

std::unique_ptr<SearchPage> MakeSearchPage(SearchDialog* container, int kind);

}  // namespace norvane::selection
