/*
 * Runs the dialog procedures of the property pages and turns their controls into changes of the
 * edited object. BeginPicturePages has to store the object in g_pages first, because the
 * procedures cast that one pointer to the kind their page belongs to. A pasted or read picture
 * passes through a OnePicture sink to usePicture, which hands its DIB to the object and refreshes
 * the controls that depend on it. The Action page swaps three child dialogs over a placeholder and
 * writes the shown one back when the sheet asks to leave the page. The Apply functions rebuild the
 * option bits from the controls.
 */
#include "Client/Program/Source/designer/PicturePropertyPages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/PageControls.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Client/Program/Source/pictures/PastedPictures.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/ClipboardViewer.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kActionPageCaption = 28958;
constexpr uint32_t kTextNoMacroName = 28959;
constexpr uint32_t kTextNoProgram = 28960;
constexpr uint32_t kTextDdeIncomplete = 28961;
constexpr uint32_t kTextOutOfMemory = 28772;
constexpr uint32_t kMacroSubPage = 28880;
constexpr uint32_t kProgramSubPage = 28881;
constexpr uint32_t kDdeSubPage = 28879;
// Macro locations of the Select Macro dialog: the database's, or all.
constexpr int kDatabaseMacros = 3;
// selectMacro looks only at the sign of a location that comes back: above zero checks the database
// radio, anything else the radio for all macros.
constexpr int kAllMacros = -3;
constexpr int kDibAutomaticDepth = -4;

// State shared by the page procedures. There is a single instance, so two sheets open together
// would overwrite each other's handles.
struct PicturePages {
  // Borrowed: nothing here deletes it, and null makes the procedures ignore their own messages.
  FEDPictureObject* object = nullptr;
  WindowHandle picturePage = 0;
  // The Action page's sub-pages (macro, program, DDE) and the one shown.
  WindowHandle subPages[3] = {};
  // Both an index into subPages and a ButtonAction value; -1 while no sub-page is shown.
  int shown = -1;
};
PicturePages g_pages;

// The first picture that arrives, as a packed DIB at its own depth; the
// others are let go.
class OnePicture final : public PictureSink {
 public:
  OnePicture() = default;
  // A copy would hold the same handle and the two destructors would free it twice.
  OnePicture(const OnePicture&) = delete;
  OnePicture& operator=(const OnePicture&) = delete;
  ~OnePicture() {
    // Frees a DIB that nobody took; take() clears the member, so a DIB handed on is not freed
    // here.
    if (dib_ != nullptr) GlobalFree(dib_);
  }
  void takePicture(RIMAGE* picture) override {
    if (!had_) {
      // Set before the conversion, so a first picture that yields no DIB still counts and a later
      // one does not replace it.
      had_ = true;
      // A new picture keeps its own DIB until it is coded into tiles.
      dib_ = picture->dib() != nullptr ? CopyDibToGlobal(picture->dib(), picture->dibSize())
                                       : picture->makeDib(kDibAutomaticDepth);
    }
    // Reached for the ignored pictures as well. It must stay after the conversion, which still
    // reads the picture.
    picture->release();
  }
  // Passes ownership of the DIB to the caller, who must free it or hand it on. A second call
  // returns null.
  HGLOBAL take() {
    HGLOBAL dib = dib_;
    dib_ = nullptr;
    return dib;
  }

 private:
  bool had_ = false;
  HGLOBAL dib_ = nullptr;
};

// Copies the bytes instead of casting the pointer, so the address needs no particular alignment.
int32_t readInt32(const uint8_t* bytes) {
  int32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The pixel size of a packed DIB; 1 by 1 when it cannot be read.
void dibSize(HGLOBAL dib, int32_t* width, int32_t* height) {
  *width = 1;
  *height = 1;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
  if (bytes == nullptr) return;
  // A block too small for the header keeps the 1 by 1 default. The height is made positive because
  // a top-down DIB stores it negated: -5 is reported as 5.
  if (GlobalSize(dib) >= kDibInfoHeaderSize) {
    *width = readInt32(bytes + kDibWidthAt);
    *height = std::abs(readInt32(bytes + kDibHeightAt));
  }
  GlobalUnlock(dib);
}

// The order of the tests matters: the picture is checked for null before it is asked anything.
bool hasPackedDib(const FEDPictureObject* object) {
  return object->picture != nullptr && object->picture->isDeviceIndependent() &&
         object->picture->packedDib() != nullptr;
}

// The controls that follow the picture: Transparent (a graphic whose
// picture has colours cannot be), the compressed-storage box (only for a
// DIB) and Paste (only with a picture on the clipboard).
void refreshPictureControls(WindowHandle page) {
  FEDPictureObject* object = g_pages.object;
  // Only the graphic's page has the Transparent box; a pushbutton goes straight on to the shared
  // controls.
  if (object->kind() == kKindGraphic) {
    const HGLOBAL dib = object->picture != nullptr ? object->picture->packedDib() : nullptr;
    // Without a DIB the picture does not count as coloured, so the box stays available while the
    // graphic is still empty.
    const bool colour = dib != nullptr && !IsBlackWhiteDib(dib);
    // Has to come before the box is checked below, which then shows the mark as already cleared.
    if (colour && object->isTransparent()) SetGraphicTransparent(object, false);
    EnableItem(page, kGraphicTransparentBox, !colour);
    SetButtonCheck(page, kGraphicTransparentBox, object->isTransparent());
  }
  const bool dib = hasPackedDib(object);
  ShowWindow(GetDlgItem(page, kPictureCompressedBox), dib ? kSwShow : kSwHide);
  EnableItem(page, kPictureCompressedBox, dib);
  // The test of dib comes first and keeps a null picture from being dereferenced.
  SetButtonCheck(page, kPictureCompressedBox, dib && object->picture->isStoredPicture());
  EnableItem(page, kPicturePasteButton, ZorvQueryPaste() != 0);
}

// Gives the received DIB to the object, creating its picture on first use. When nothing arrived,
// the object stays as it was.
void usePicture(WindowHandle page, OnePicture* received) {
  const HGLOBAL dib = received->take();
  if (dib == nullptr) return;
  FEDPictureObject* object = g_pages.object;
  if (object->picture == nullptr) object->picture = FormatPicture::create();
  if (object->picture == nullptr) {
    // take() has already given up the handle, so the sink's destructor would not free it on this
    // path.
    GlobalFree(dib);
    return;
  }
  // Invalidated once before the change and once after it, so that both the old and the new
  // appearance are marked for repainting.
  object->invalidate();
  int32_t width = 1;
  int32_t height = 1;
  // The size is read while the handle still belongs to this function; after setData nothing here
  // touches or frees it.
  dibSize(dib, &width, &height);
  object->picture->setData(dib);
  object->pictureWidth = width;
  object->pictureHeight = height;
  // A new picture starts opaque, whatever the mark was for the one before. The refresh below then
  // shows the box unchecked.
  object->setTransparent(false);
  object->invalidate();
  refreshPictureControls(page);
}

// The commands both picture pages share. True when the command was one.
bool pictureCommand(WindowHandle page, int id, uint32_t code) {
  if (code != kBnClicked) return false;
  // Lives for one command. Its destructor frees a DIB that usePicture did not take.
  OnePicture received;
  switch (id) {
    case kPictureCompressedBox:
      // An object that has no picture yet has nothing to mark, but the command still counts as
      // handled.
      if (g_pages.object->picture != nullptr)
        g_pages.object->picture->setStoredFlag(IsButtonChecked(page, kPictureCompressedBox));
      return true;
    case kPicturePasteButton:
      // A failed paste leaves the object alone and still returns true, since the command was one
      // of the shared ones. Success without a usable DIB is caught in usePicture.
      if (SUCCEEDED(RIMAGE::paste(&received))) usePicture(page, &received);
      return true;
    case kPictureReadButton:
      if (Pictures().insertImagesFromFiles(static_cast<PictureSink*>(&received)) > 0)
        usePicture(page, &received);
      return true;
    default:
      return false;
  }
}

// Clipboard changes and the page going away; true when handled.
bool pictureHousekeeping(WindowHandle page, uint32_t message) {
  if (message == kMsgDrawClipboard) {
    EnableItem(page, kPicturePasteButton, ZorvQueryPaste() != 0);
    return true;
  }
  // Clears the handle only if it is this page's, so that OpenPicturePage does not return a
  // destroyed window. The result stays false and the procedure goes on with the message.
  if (message == kMsgDestroy && g_pages.picturePage == page) g_pages.picturePage = 0;
  return false;
}

// Preserve is asked first and wins if both questions are answered yes; stretching freely is what
// remains when neither is.
int graphicSizeRadio(const FEDGraphic* graphic) {
  if (graphic->preservesOriginalSize()) return kGraphicPreserveRadio;
  if (graphic->stretchesProportionally()) return kGraphicProportionalRadio;
  return kGraphicStretchRadio;
}

// SetGraphicSizeMode's and SetButtonSizeMode's positions of the radios:
// preserve, proportional, stretch.
int sizePosition(int id, int preserve, int proportional) {
  // The position cannot be computed as id minus preserve, because the stretch radio lies between
  // the other two. On the graphic page 211 gives 0, 213 gives 1 and 212 gives 2.
  if (id == preserve) return 0;
  return id == proportional ? 1 : 2;
}

// The size and ground radios are set from the object, then the page is recorded as the open
// picture page before the picture controls are brought up to date.
void initGraphicPage(WindowHandle page, FEDGraphic* graphic) {
  if (graphic->editor->canvasWindow != 0)
    PositionNearWindow(page, graphic->editor->canvasWindow, false);
  SetButtonCheck(page, graphic->isBackground() ? kGraphicBackgroundRadio : kGraphicForegroundRadio,
                 true);
  SetButtonCheck(page, graphicSizeRadio(graphic), true);
  g_pages.picturePage = page;
  refreshPictureControls(page);
}

int buttonEnableRadio(const FEDButton* button) {
  // Only a single bit selects a radio of its own: 0x08 is viewing and 0x10 editing. Both bits
  // (0x18) and neither (0x00) fall to the default, so accepting the page unchanged turns 0x00 into
  // 0x18.
  switch (button->options & kButtonEnableMask) {
    case kButtonEnableViewing:
      return kButtonViewingRadio;
    case kButtonEnableEditing:
      return kButtonEditingRadio;
    default:
      return kButtonBothRadio;
  }
}

int buttonSizeRadio(const FEDButton* button) {
  if (button->preservesOriginalSize()) return kButtonPreserveRadio;
  if (button->stretchesProportionally()) return kButtonProportionalRadio;
  return kButtonStretchRadio;
}

// The command list's strings, up to the closing empty one.
std::vector<std::u16string> commandStrings(const char16_t* list) {
  std::vector<std::u16string> strings;
  // Each step skips the text and its terminator, so "Sheets", "Orders", "[Recalc]" and the closing
  // empty string give three entries. A null list gives none. An empty item in the middle would end
  // the list early, which is why storeAction refuses empty items.
  for (const char16_t* s = list; s != nullptr && *s != 0; s += TextLengthOf(s) + 1)
    strings.emplace_back(s);
  return strings;
}

// The two mask bits can hold 0 to 3 but there are only three sub-pages. A 3 becomes the macro
// action, which keeps the result a valid index into subPages.
int actionOf(const FEDButton* button) {
  const int action = button->options & kButtonActionMask;
  return action <= kButtonSendsDde ? action : kButtonPlaysMacro;
}

// The sub-pages need no logic of their own: storeAction and selectMacro read their controls
// directly.
intptr_t subPageProc(WindowHandle, uint32_t message, WParam, LParam) {
  return message == kMsgInitDialog ? 1 : 0;
}

// Creates all three sub-pages at once, so text typed into one survives a switch to another and
// back. Only the page of the stored action receives the stored strings.
void initSubPages(WindowHandle page, const FEDButton* button) {
  // In the order of the ButtonAction values, since subPages is indexed by action.
  static constexpr uint32_t kTemplates[] = {kMacroSubPage, kProgramSubPage, kDdeSubPage};
  for (int i = 0; i < 3; ++i)
    g_pages.subPages[i] = UiCreateChildDialogW(kTemplates[i], page, &subPageProc, 0, 0, 0);
  const int action = actionOf(button);
  // One bit serves two pages: all macros on the macro page, the icon box on the program page. Both
  // are set from it, so a program button with the bit set starts its macro page on the radio for
  // all macros.
  const bool option = (button->options & kButtonActionOption) != 0;
  const std::vector<std::u16string> strings = commandStrings(button->text);
  // Returns an empty string past the end, so a list with fewer than three items still fills the
  // DDE fields.
  const auto stringAt = [&strings](size_t i) { return i < strings.size() ? strings[i] : u""; };
  if (WindowHandle macro = g_pages.subPages[kButtonPlaysMacro]) {
    SetButtonCheck(macro, option ? kMacroAllRadio : kMacroDatabaseOnlyRadio, true);
    if (action == kButtonPlaysMacro) SetDlgItemText(macro, kMacroNameEdit, stringAt(0));
  }
  if (WindowHandle program = g_pages.subPages[kButtonRunsProgram]) {
    SetButtonCheck(program, kProgramIconBox, option);
    if (action == kButtonRunsProgram) SetDlgItemText(program, kProgramCommandEdit, stringAt(0));
  }
  if (WindowHandle dde = g_pages.subPages[kButtonSendsDde]; dde != 0 && action == kButtonSendsDde) {
    SetDlgItemText(dde, kDdeApplicationEdit, stringAt(0));
    SetDlgItemText(dde, kDdeTopicEdit, stringAt(1));
    SetDlgItemText(dde, kDdeInstructionsEdit, stringAt(2));
  }
}

// Macro is the fallback when neither of the other radios is checked.
int checkedAction(WindowHandle page) {
  if (IsButtonChecked(page, kActionProgramRadio)) return kButtonRunsProgram;
  if (IsButtonChecked(page, kActionDdeRadio)) return kButtonSendsDde;
  return kButtonPlaysMacro;
}

void hideSubPage() {
  if (g_pages.shown >= 0 && g_pages.subPages[g_pages.shown] != 0)
    ShowWindow(g_pages.subPages[g_pages.shown], kSwHide);
  // With -1, storeAction accepts the page without storing anything until showSubPage sets an
  // action again.
  g_pages.shown = -1;
}

// Shows the sub-page of action over the placeholder.
void showSubPage(WindowHandle page, int action) {
  // The previous sub-page is hidden only when the action changes; a repeated call for the same
  // action just places it again.
  if (g_pages.shown != action) hideSubPage();
  WindowHandle sub = g_pages.subPages[action];
  if (sub != 0) {
    Rect place{};
    GetChildRect(GetDlgItem(page, kActionPlaceholder), &place);
    // Placed above its siblings so the placeholder does not cover it, and without activation so
    // the focus stays on the radio just clicked.
    SetWindowPos(sub, kHwndTop, place.left, place.top, place.width(), place.height(),
                 kSwpNoActivate);
    ShowWindow(sub, kSwShowNa);
  }
  g_pages.shown = action;
  // The Select button belongs to the page itself, not to the macro sub-page, so it has to follow
  // the action separately.
  const bool macro = action == kButtonPlaysMacro;
  ShowWindow(GetDlgItem(page, kSelectMacroButton), macro ? kSwShow : kSwHide);
  EnableItem(page, kSelectMacroButton, macro);
}

// Lets the user pick a macro and copies the choice into the macro sub-page. Cancelling, or getting
// no dialog, leaves the controls untouched.
void selectMacro(WindowHandle page) {
  WindowHandle macro = g_pages.subPages[kButtonPlaysMacro];
  if (macro == 0) return;
  const int location =
      IsButtonChecked(macro, kMacroDatabaseOnlyRadio) ? kDatabaseMacros : kAllMacros;
  std::unique_ptr<MacroSelectDialog> dialog =
      Scripting().makeMacroSelectDialog(location, GetDlgItemText(macro, kMacroNameEdit));
  if (dialog == nullptr || dialog->run(page) != kIdOk) return;
  // Starts as the location asked for, so it has a defined value before getSelection is called.
  int chosen = location;
  std::u16string name;
  dialog->getSelection(&chosen, &name);
  // The two radios are set one by one because their ids, 143 and 1160, do not form a run that
  // CheckOneOf could take.
  SetButtonCheck(macro, kMacroDatabaseOnlyRadio, chosen > 0);
  SetButtonCheck(macro, kMacroAllRadio, chosen <= 0);
  SetDlgItemText(macro, kMacroNameEdit, name);
}

void actionClicked(WindowHandle page, int id) {
  // The radio ids follow the order of ButtonAction: 1273, 1274 and 1275 become 0, 1 and 2.
  const int action = id - kActionMacroRadio;
  // Must be worked out before showSubPage changes shown. A click on the macro radio while its
  // sub-page is already up does not open the dialog again.
  const bool openSelect = action == kButtonPlaysMacro && g_pages.shown != kButtonPlaysMacro;
  CheckOneOf(page, kActionMacroRadio, kActionDdeRadio, id);
  showSubPage(page, action);
  // Posted as if the Select button had been clicked, so this click is finished before the modal
  // dialog starts.
  if (openSelect)
    PostLocalMessage(page, kMsgCommand, MakeWParam(kSelectMacroButton, kBnClicked),
                     GetDlgItem(page, kSelectMacroButton));
}

// The shown sub-page's content as the button's command; false (with the
// message shown) when something is missing.
bool storeAction(WindowHandle page) {
  // With no sub-page shown there is nothing to read, and the button keeps the command it has.
  if (g_pages.shown < 0) return true;
  auto* button = static_cast<FEDButton*>(g_pages.object);
  WindowHandle sub = g_pages.subPages[g_pages.shown];
  std::vector<std::u16string> strings;
  uint32_t missing = 0;
  bool option = false;
  switch (g_pages.shown) {
    case kButtonPlaysMacro:
      strings = {GetDlgItemText(sub, kMacroNameEdit)};
      missing = kTextNoMacroName;
      option = IsButtonChecked(sub, kMacroAllRadio);
      break;
    case kButtonRunsProgram:
      strings = {GetDlgItemText(sub, kProgramCommandEdit)};
      missing = kTextNoProgram;
      option = IsButtonChecked(sub, kProgramIconBox);
      break;
    default:
      strings = {GetDlgItemText(sub, kDdeApplicationEdit), GetDlgItemText(sub, kDdeTopicEdit),
                 GetDlgItemText(sub, kDdeInstructionsEdit)};
      missing = kTextDdeIncomplete;
      break;
  }
  // The same test serves one or three strings. It runs before the button is touched, so a refusal
  // changes nothing.
  if (std::any_of(strings.begin(), strings.end(), [](const auto& s) { return s.empty(); })) {
    MessageBoxRes(page, missing, kActionPageCaption, kMbOk | kMbIconExclamation);
    return false;
  }
  std::u16string list;
  // Every string is followed by a zero and one more closes the list: "Report" becomes its six
  // characters and two zeros, the form commandStrings reads back.
  for (const std::u16string& s : strings) list.append(s).push_back(0);
  list.push_back(0);
  button->setText(list.c_str());
  // A null text after setText is treated as failed allocation. The options are written only after
  // this check, so they do not change on failure.
  if (button->text == nullptr) {
    MessageBoxRes(page, kTextOutOfMemory, kActionPageCaption, kMbOk | kMbIconHand);
    return false;
  }
  // Clears only the action and its option, so the enabling and size bits survive. A program button
  // with 0x29 keeps 0x08, and made a macro button for all macros it ends as 0x28.
  uint8_t options =
      static_cast<uint8_t>(button->options & ~(kButtonActionMask | kButtonActionOption));
  // Works without conversion because shown holds a ButtonAction value. The DDE case leaves option
  // false, so its option bit always ends up clear.
  options |= static_cast<uint8_t>(g_pages.shown);
  if (option) options |= kButtonActionOption;
  button->options = options;
  return true;
}

}  // namespace

void BeginPicturePages(FEDPictureObject* object) {
  // Assigning a fresh structure also drops window handles and the shown index left from an earlier
  // sheet.
  g_pages = PicturePages();
  g_pages.object = object;
}

// Forgets the object and the handles but destroys no window. Afterwards the procedures do no more
// than the plain page's work.
void EndPicturePages() { g_pages = PicturePages(); }

WindowHandle OpenPicturePage() { return g_pages.picturePage; }

// The plain page sees each message first, then the clipboard and destroy handling, and only then
// the graphic's own controls. Changes of ground, transparency and size act on the graphic at once.
intptr_t GraphicPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_pages.object == nullptr) return 0;
  if (pictureHousekeeping(page, message)) return 1;
  // Valid only because the sheet that uses this procedure was begun with a graphic.
  auto* graphic = static_cast<FEDGraphic*>(g_pages.object);
  if (message == kMsgInitDialog) {
    initGraphicPage(page, graphic);
    return 1;
  }
  if (message != kMsgCommand) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  const uint32_t code = HighWord(wParam);
  if (pictureCommand(page, id, code)) return 1;
  if (code != kBnClicked) return 0;
  switch (id) {
    case kGraphicForegroundRadio:
    case kGraphicBackgroundRadio:
      CheckOneOf(page, kGraphicForegroundRadio, kGraphicBackgroundRadio, id);
      SetGraphicBackground(graphic, id == kGraphicBackgroundRadio);
      return 1;
    case kGraphicTransparentBox:
      SetGraphicTransparent(graphic, IsButtonChecked(page, kGraphicTransparentBox));
      return 1;
    case kGraphicPreserveRadio:
    case kGraphicStretchRadio:
    case kGraphicProportionalRadio:
      // The range 211 to 213 covers the stretch radio in the middle, so one call clears the other
      // two.
      CheckOneOf(page, kGraphicPreserveRadio, kGraphicProportionalRadio, id);
      SetGraphicSizeMode(graphic,
                         sizePosition(id, kGraphicPreserveRadio, kGraphicProportionalRadio));
      return 1;
    default:
      return 0;
  }
}

intptr_t ButtonGeneralPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_pages.object == nullptr) return 0;
  if (pictureHousekeeping(page, message)) return 1;
  auto* button = static_cast<FEDButton*>(g_pages.object);
  if (message == kMsgInitDialog) {
    // Set before the text so that typing is limited from the start.
    SendDlgItemMessage(page, kButtonDescriptionEdit, kEmLimitText, kButtonDescriptionLimit, 0);
    SetDlgItemText(page, kButtonDescriptionEdit, button->text2 != nullptr ? button->text2 : u"");
    SetButtonCheck(page, buttonEnableRadio(button), true);
    SetButtonCheck(page, buttonSizeRadio(button), true);
    g_pages.picturePage = page;
    refreshPictureControls(page);
    return 1;
  }
  if (message != kMsgCommand) return 0;
  const int id = static_cast<int>(LowWord(wParam));
  const uint32_t code = HighWord(wParam);
  if (pictureCommand(page, id, code)) return 1;
  // Enabling only moves the check mark here; the button learns of it in ApplyButtonGeneralPage.
  // The size radios below act on the button at once.
  if (code == kBnClicked && id >= kButtonViewingRadio && id <= kButtonBothRadio) {
    CheckOneOf(page, kButtonViewingRadio, kButtonBothRadio, id);
    return 1;
  }
  if (code == kBnClicked && id >= kButtonPreserveRadio && id <= kButtonProportionalRadio) {
    CheckOneOf(page, kButtonPreserveRadio, kButtonProportionalRadio, id);
    SetButtonSizeMode(button, sizePosition(id, kButtonPreserveRadio, kButtonProportionalRadio));
    return 1;
  }
  return 0;
}

intptr_t ButtonActionPageProc(WindowHandle page, uint32_t message, WParam wParam, LParam lParam) {
  // Answered ahead of the plain page and of the null check, since the sheet waits for a reply
  // through lParam: 1 lets it go on, 0 keeps the page. Without an object the answer is 1. Without
  // a pointer nothing is stored.
  if (message == kMsgSheetMayLeave) {
    SheetPageEntry* entry = nullptr;
    NorvaneSheetPageMessage(&entry, page, message, wParam, lParam);
    if (auto* answer = reinterpret_cast<int32_t*>(lParam))
      *answer = g_pages.object == nullptr || storeAction(page) ? 1 : 0;
    return 1;
  }
  if (PassToPlainPage(page, message, wParam, lParam)) return 1;
  if (g_pages.object == nullptr) return 0;
  auto* button = static_cast<FEDButton*>(g_pages.object);
  switch (message) {
    case kMsgInitDialog:
      // actionOf stays within 0 to 2, so the sum is always one of the three radios.
      CheckOneOf(page, kActionMacroRadio, kActionDdeRadio, kActionMacroRadio + actionOf(button));
      initSubPages(page, button);
      return 1;
    // The sub-page is shown by a posted command, after the page itself has had time to appear.
    // Leaving hides it at once, which also resets the shown index.
    case kMsgShowWindow:
      if (wParam != 0)
        PostLocalMessage(page, kMsgCommand, kShowActionSubPage, 0);
      else
        hideSubPage();
      return 0;
    case kMsgCommand: {
      const int id = static_cast<int>(LowWord(wParam));
      const uint32_t code = HighWord(wParam);
      if (id == kShowActionSubPage) {
        // The page may have been hidden again between the post and its arrival.
        if (IsWindowVisible(page)) showSubPage(page, checkedAction(page));
      } else if (code == kBnClicked && id >= kActionMacroRadio && id <= kActionDdeRadio) {
        actionClicked(page, id);
      } else if (code == kBnClicked && id == kSelectMacroButton) {
        selectMacro(page);
      } else {
        return 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

void ApplyGraphicPage(FEDGraphic* graphic, WindowHandle page) {
  // The cleared size bits matter: when neither the preserve nor the proportional radio is checked
  // they stay zero, which stands for free stretching.
  uint8_t options = static_cast<uint8_t>(
      graphic->options & ~(kGraphicBackground | kGraphicTransparent | kGraphicSizeMask));
  if (IsButtonChecked(page, kGraphicBackgroundRadio)) options |= kGraphicBackground;
  if (IsButtonChecked(page, kGraphicTransparentBox)) options |= kGraphicTransparent;
  if (IsButtonChecked(page, kGraphicPreserveRadio)) options |= kGraphicPreserveSize;
  if (IsButtonChecked(page, kGraphicProportionalRadio)) options |= kGraphicStretchProportionally;
  graphic->options = options;
  graphic->invalidate();
}

void ApplyButtonGeneralPage(FEDButton* button, WindowHandle page) {
  // The old description is deleted only once the copy exists, so a failed copy keeps the old one.
  // An emptied field is stored as an empty text, not as null.
  if (char16_t* description = DuplicateText(GetDlgItemText(page, kButtonDescriptionEdit).c_str())) {
    delete[] button->text2;
    button->text2 = description;
  }
  // The action and its option are left out of the mask, because storeAction has already written
  // them.
  uint8_t options = static_cast<uint8_t>(button->options & ~(kButtonEnableMask | kButtonSizeMask));
  if (IsButtonChecked(page, kButtonViewingRadio)) options |= kButtonEnableViewing;
  if (IsButtonChecked(page, kButtonEditingRadio)) options |= kButtonEnableEditing;
  if (IsButtonChecked(page, kButtonBothRadio))
    options |= kButtonEnableViewing | kButtonEnableEditing;
  if (IsButtonChecked(page, kButtonPreserveRadio)) options |= kButtonPreserveSize;
  if (IsButtonChecked(page, kButtonProportionalRadio)) options |= kButtonStretchProportionally;
  button->options = options;
  button->invalidate();
}

}  // namespace norvane::designer
