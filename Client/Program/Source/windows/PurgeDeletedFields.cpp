/*
 * Runs two maintenance requests on a record window's database. RunMaintenanceCommand picks the
 * request: a purge must first be confirmed in PurgeDialog, while the index adjustment starts at
 * once. Both go through runRequest, which starts the request on the database's conversation, waits
 * for it under a progress dialog and then releases both. The local format file is changed only
 * after a purge that ended with kStatusOk.
 */
#include "Client/Program/Source/windows/PurgeDeletedFields.h"

#include <string>

#include "Client/Program/Source/formats/FieldListItems.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/DataFileRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/ui/DialogObjects.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The entry's field: the deleted field of that name.
int deletedFieldNamed(const formats::FormatFile* file, const std::string& name) {
  for (int field = 0; field < file->getFieldCount(); ++field) {
    const std::uint16_t attributes = file->attributes(field);
    // Both bits are required, so a live field that shares its name with a deleted one is passed
    // over.
    if ((attributes & formats::kFieldDefined) == 0 || (attributes & formats::kFieldRemoved) == 0)
      continue;
    const char* fieldName = file->getFieldName(field);
    if (fieldName != nullptr && name == fieldName) return field;
  }
  return -1;
}

// Lists the removed fields in a list box whose rows the dialog draws itself. A row holds only the
// field's name, and draw looks that name up in file_ again each time, so the file must outlive the
// dialog and keep its fields while the dialog is open.
class PurgeDialog final : public UiModalDialog {
 public:
  PurgeDialog(WindowHandle owner, formats::FormatFile* file)
      : UiModalDialog(kPurgeDialog, owner),
        file_(file),
        listed_(RegisterWindowMessage("NorvanePurgeDeletedField")) {}

 protected:
  intptr_t onInitDialog() override {
    (void)formats::FillFieldList(nullptr, file_, formats::kFieldListRemovedOnly, window, listed_,
                                 0);
    SetFocus(GetDlgItem(window, kPurgeHelpButton));
    // Zero tells the dialog manager that the focus is already set; a nonzero answer would let it
    // move the focus to its own choice of control.
    return 0;
  }
  void onOK() override { EndDialog(window, 1); }
  intptr_t dialogProc(std::uint32_t message, WParam wParam, LParam lParam) override {
    // FillFieldList reports each name through this message. Its number is registered at run time,
    // so it cannot be a case label of the switch below.
    if (message == listed_) {
      // The field list sends the file's names in their 8-bit form; the
      // list box keeps UTF-16 text.
      const char* name = reinterpret_cast<const char*>(lParam);
      const std::u16string text = AnsiToUtf16Text(name != nullptr ? name : "");
      SendDlgItemMessage(window, kPurgeFieldList, kLbAddString, 0,
                         reinterpret_cast<LParam>(text.c_str()));
      return 1;
    }
    switch (message) {
      case kMsgMeasureItem:
        reinterpret_cast<MeasureItemInfo*>(lParam)->height = lineHeight();
        return 1;
      case kMsgDrawItem:
        draw(*reinterpret_cast<const DrawItemInfo*>(lParam));
        return 1;
      case kMsgCommand:
        if (LowWord(wParam) == kPurgeHelpButton) {
          ShowContextHelp();
          return 1;
        }
        return 0;
      default:
        return 0;
    }
  }

 private:
  // The height of "M" in the dialog's font.
  int lineHeight() {
    DcHandle dc = GetDC(window);
    const auto font = static_cast<GdiHandle>(SendMessage(window, kMsgGetFont, 0, 0));
    // The text has to be measured in the font the dialog uses, so that font is selected first. A
    // font of 0 means the system font, and the device context is left as it is.
    const GdiHandle old = font != 0 ? SelectObject(dc, font) : 0;
    Size size;
    // The fixed 13 still gives the rows a height when the measurement fails.
    const int height = GetTextExtentPoint32A(dc, "M", &size) ? size.cy : 13;
    if (old != 0) SelectObject(dc, old);
    ReleaseDC(window, dc);
    return height;
  }
  void draw(const DrawItemInfo& item) {
    // An item id of -1 comes with a draw request for an empty list, which has no row to look up.
    if (item.itemId == 0xFFFFFFFFu) return;
    const WindowHandle list = GetDlgItem(window, kPurgeFieldList);
    const auto length = static_cast<int>(SendMessage(list, kLbGetTextLen, item.itemId, 0));
    if (length <= 0) return;
    // The reported length leaves out the terminator that the list box writes as well. "Old" has
    // length 3, needs 4 units here, and is cut back to 3 before the lookup.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessage(list, kLbGetText, item.itemId, reinterpret_cast<LParam>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    const int field = deletedFieldNamed(file_, Utf16ToAnsiText(text));
    if (field < 0) return;
    formats::DrawFieldListItem(static_cast<DcHandle>(item.dc), item.area.left + 1, item.area.top,
                               true, file_, field);
  }

  formats::FormatFile* file_;
  std::uint32_t listed_;
};

// The request started on the database and waited for over the progress
// dialog; its status.
Status runRequest(LFCB* database, WindowHandle owner, std::uint32_t dialog,
                  formats::FormatFile* file, bool purge) {
  // Tested before the progress dialog is made, so without a conversation nothing appears on screen
  // and nothing is sent.
  if (database == nullptr || database->conversation == nullptr) return kStatusObjectMissing;
  // The dialog stands over the owner; it is not given the owner as the
  // window its buttons are posted to, or its Cancel would not end the wait.
  ProgressDialog* progress = CreateProgressDialog(owner, dialog, 0, dialog);
  if (progress != nullptr) {
    progress->setFormatFile(file);
    progress->begin(0);
  }
  ROPERATION* request = nullptr;
  Status status = purge ? database->conversation->purgeDeletedFields(&request, progress)
                        : database->conversation->adjustIndexing(&request, progress);
  // Only a request that started is waited for; otherwise the status of the failed start is
  // returned.
  if (status == kStatusOk) status = WaitForConversation(request, progress);
  // Released whatever the status, so a cancelled or failed request does not leak its reference.
  if (request != nullptr) request->Release();
  if (progress != nullptr) {
    progress->end();
    DestroyProgressDialog(progress);
  }
  return status;
}

}  // namespace

bool PurgeDeletedFieldsDialog(WindowHandle owner, formats::FormatFile* file) {
  if (file == nullptr) return false;
  if (owner == 0) {
    // With no window and no message to report to, the fill serves only for its count.
    return formats::FillFieldList(nullptr, file, formats::kFieldListRemovedOnly, 0, 0, 0) > 0;
  }
  PurgeDialog dialog(owner, file);
  return dialog.run();
}

Status PurgeDeletedFields(formats::FormatFile* file, LFCB* database, WindowHandle owner) {
  const Status status = runRequest(database, owner, kPurgeProgressDialog, file, true);
  // The engine has cleared the definitions; the file here does the same.
  if (status == kStatusOk && file != nullptr) file->resetKeyFields();
  return status;
}

Status AdjustIndexing(formats::FormatFile* file, LFCB* database, WindowHandle owner) {
  return runRequest(database, owner, kAdjustIndexingProgressDialog, file, false);
}

void RunMaintenanceCommand(PerWindow* window, std::uint32_t id) {
  if (window == nullptr) return;
  formats::FormatFile* file = FormatFileOf(window);
  Status status = kStatusOk;
  if (id == kCommandPurgeDeletedFields) {
    // Cancel stops here, and so does a window without a format file, since the dialog function
    // answers false for null.
    if (!PurgeDeletedFieldsDialog(window->window, file)) return;
    status = PurgeDeletedFields(file, window->database, window->window);
  } else if (id == kCommandAdjustIndexing) {
    status = AdjustIndexing(file, window->database, window->window);
  } else {
    return;
  }
  if (status != kStatusOk && status != kStatusCancelled)
    TraceLog(1, 0, "Maintenance command %u failed (ERROR=%d)", static_cast<unsigned>(id),
             static_cast<int>(status));
}

}  // namespace norvane::windows
