/*
 * Runs the text style editor as a one-page sheet over a description read from a window's font set,
 * then tells the window the outcome by message. OK with a change builds a new font set from the
 * edited description and sends it; any other ending sends the old set back if the window shows
 * previews. A reference held for the whole call keeps that old set alive, and the font index left
 * at OK is remembered for the next call.
 */
#include "Client/Program/Source/frame/options/AppearanceSheet.h"

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Client/Program/Source/ui/TextStyleRules.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The font the page was left on at the last OK; -1 until then.
std::int16_t g_lastChoice = -1;

// Holds one reference to the window's font set for the sheet's run.
class HeldFontSet {
 public:
  explicit HeldFontSet(FontSet* set) : set_(set) {
    if (set_ != nullptr) set_->addRef();
  }
  ~HeldFontSet() { FontSet::release(set_); }
  HeldFontSet(const HeldFontSet&) = delete;
  HeldFontSet& operator=(const HeldFontSet&) = delete;
  FontSet* get() const { return set_; }

 private:
  FontSet* set_;
};

}  // namespace

void ForgetAppearanceChoice() { g_lastChoice = -1; }

int ShowAppearanceSheet(WindowHandle window, std::uint32_t* viewFlags, FontSet* fontSet) {
  const HeldFontSet before(fontSet);
  FontSetDescription style = DefaultFontSetDescription();
  if (before.get() != nullptr) FontSet::getDescription(before.get(), &style);
  TextStyleEditor editor;
  editor.init(kStyleKindFieldItem);
  editor.loadFromItem(style, nullptr);
  // The remembered index counts only while it lies inside this editor's list, so -1 or an index at
  // or past fontCount leaves currentFont as it is.
  if (g_lastChoice >= 0 && g_lastChoice < editor.fontCount) editor.currentFont = g_lastChoice;
  editor.owner = window;
  editor.ownerMessage = kRecordSetFontSet;

  static const SheetPageTableEntry kPages[] = {{kAppearanceSheetPage, 0, AppearanceSheetPageProc()},
                                               {}};
  int result = 0;
  {
    const HelpContextScope help(kAppearanceSheetPage);
    result = RunNorvaneSheet(kAppearanceSheetCaption, window, kPages, 0, nullptr, nullptr,
                             kSheetHelpButton, &editor);
  }
  if (result == 1) {
    if ((editor.pageFlags & kPageChanged) != 0 || editor.changedForOwner) {
      if (FontSet* edited = CreateFontSet(0, editor.edited, false)) {
        // SendMessage returns after the window has handled the message, so the reference from
        // CreateFontSet can be dropped next; a window that keeps the set needs its own.
        SendMessage(window, kRecordSetFontSet, kFontSetFromSheet, reinterpret_cast<LParam>(edited));
        FontSet::release(edited);
      }
      if (viewFlags != nullptr) *viewFlags |= kViewAppearanceChanged;
    }
    g_lastChoice = editor.currentFont;
  } else if (viewFlags != nullptr && (*viewFlags & kViewPreviewsAppearance) != 0) {
    // The held reference keeps this pointer valid even if a preview made the window let go of the
    // set.
    SendMessage(window, kRecordSetFontSet, kFontSetRestored,
                reinterpret_cast<LParam>(before.get()));
  }
  editor.releaseDevice();
  return result == 1 ? 1 : 0;
}

}  // namespace norvane
