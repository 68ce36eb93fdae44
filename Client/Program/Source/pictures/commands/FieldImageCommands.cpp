/*
 * Brings pictures into a record's field from chosen files or from a data object such as the
 * clipboard's, and copies, cuts or marks pictures already there. Both ways in build a
 * FieldImageInserter over the field's working list and return its count. Chosen files travel as
 * one LF-joined text, which is split again and read path by path. A single picture read for use
 * outside a record shares the dialog but ends in a sink that keeps a DIB. Copying and marking work
 * by position through the field-object functions, and a changed mark is then reported to the frame
 * window.
 */
#include "Client/Program/Source/pictures/commands/FieldImageCommands.h"

#include <climits>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/ImageFileFilter.h"
#include "Client/Program/Source/pictures/ImageSourceSettings.h"
#include "Client/Program/Source/pictures/PastedPictures.h"
#include "Client/Program/Source/pictures/PictureDataObject.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/FieldImageInserter.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {

namespace {

// Room for a long list of chosen files: the dialog reports a list that
// does not fit as kFnErrBufferTooSmall.
constexpr std::size_t kChosenFilesUnits = 65536;
constexpr std::size_t kTitleUnits = 64;

// The file type chosen in an earlier run, kept for the process.
std::uint32_t g_readFilterIndex = 1;

}  // namespace

std::string ChosenFileList(const char16_t* result, std::size_t size) {
  std::vector<std::u16string> parts;
  std::size_t at = 0;
  // An empty part ends the list, and so does the end of the buffer, so a result without its final
  // zeros is still read within size.
  while (at < size && result[at] != 0) {
    std::size_t end = at;
    while (end < size && result[end] != 0) ++end;
    parts.emplace_back(result + at, end - at);
    at = end + 1;
  }
  if (parts.empty()) return {};
  if (parts.size() == 1) return Utf16ToUtf8(parts.front());
  std::string folder = Utf16ToUtf8(parts.front());
  // The root folder already ends in a slash: "/" with "a.png" gives "/a.png", while "/data" needs
  // one added to give "/data/a.png".
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::string list;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (!list.empty()) list += '\n';
    list += folder + Utf16ToUtf8(parts[i]);
  }
  return list;
}

void InsertImageFileList(const std::string& paths, FieldImageInserter* sink) {
  std::size_t at = 0;
  while (at < paths.size()) {
    std::size_t end = paths.find_first_of("\r\n", at);
    if (end == std::string::npos) end = paths.size();
    const std::string path = paths.substr(at, end - at);
    // Steps over one separator only. In "a\r\nb" the LF after the CR then yields an empty path,
    // which the next test drops.
    at = end + 1;
    if (path.empty() || path.size() >= PATH_MAX) continue;
    if (InsertImageFile(path.c_str(), sink) == 0 || sink->refused()) return;
  }
}

namespace {

// The files chosen in the image-file Open dialog (any number with
// several, else one), their full paths joined by LF; empty when cancelled.
std::string ChooseImageFiles(WindowHandle owner, bool several) {
  const char16_t* filter = nullptr;
  const char16_t* extension = nullptr;
  GetImageFileFilterW(&filter, &extension);
  char16_t title[kTitleUnits + 1] = {};
  LoadInstalledUiStringW(kReadImageTitle, title, static_cast<int>(kTitleUnits + 1));
  // Zeroed, so the dialog starts with no file name. The size passed on below counts UTF-16 units,
  // not bytes.
  std::vector<char16_t> chosen(several ? kChosenFilesUnits : PATH_MAX, 0);
  OpenFileNameW record;
  record.owner = owner;
  record.filter = filter;
  record.filterIndex = g_readFilterIndex;
  record.defExt = extension;
  record.file = chosen.data();
  record.maxFile = static_cast<std::uint32_t>(chosen.size());
  record.title = title;
  record.flags = kOfnExplorer | (several ? kOfnAllowMultiSelect : 0) | kOfnFileMustExist |
                 kOfnPathMustExist | kOfnHideReadOnly | kOfnReadOnly | kOfnShowHelp;
  RestoreImageFolder();
  int chose = 0;
  {
    HelpContextScope help(kReadImageHelp);
    chose = ShowOpenFileDialogW(owner, &record);
  }
  // Runs before the test for a cancelled dialog, so it pairs with RestoreImageFolder on either
  // outcome.
  SaveImageFolder();
  if (chose == 0) return {};
  // A cancelled dialog or a reported index of 0 leaves the earlier choice in place.
  if (record.filterIndex != 0) g_readFilterIndex = record.filterIndex;
  return ChosenFileList(chosen.data(), chosen.size());
}

// Keeps the first picture read as a packed DIB of its own.
class DibKeeper final : public PictureSink {
 public:
  // Frees a block nobody took, as when the file's reading fails after a picture had already
  // arrived.
  ~DibKeeper() {
    if (dib_ != nullptr) GlobalFree(dib_);
  }
  // Each picture handed in is released here, including later ones that are not kept. If no block
  // could be made for one picture, dib_ is still null and the next picture is tried.
  void takePicture(RIMAGE* picture) override {
    if (picture != nullptr && dib_ == nullptr) {
      // A picture that holds its DIB is copied byte for byte, since the picture is released below;
      // otherwise it makes a new one.
      if (picture->dib() != nullptr && picture->dibSize() > 0) {
        dib_ = GlobalAlloc(GMEM_MOVEABLE, picture->dibSize());
        void* to = dib_ != nullptr ? GlobalLock(dib_) : nullptr;
        if (to != nullptr) {
          std::memcpy(to, picture->dib(), picture->dibSize());
          GlobalUnlock(dib_);
        }
      } else {
        dib_ = picture->makeDib(kAutomaticDibDepth);
      }
    }
    RIMAGE::releaseIfAny(picture);
  }
  // Ownership passes to the caller; clearing dib_ keeps the destructor from freeing the block.
  HGLOBAL take() {
    HGLOBAL dib = dib_;
    dib_ = nullptr;
    return dib;
  }

 private:
  static constexpr int kAutomaticDibDepth = -4;
  HGLOBAL dib_ = nullptr;
};

}  // namespace

int InsertImagesFromFiles(WindowHandle owner, FieldImageInserter* sink) {
  const std::string chosen = ChooseImageFiles(owner, true);
  if (chosen.empty()) return 0;
  // Started only after the dialog has closed, so the wait cursor covers the reading alone.
  WaitCursorScope wait;
  InsertImageFileList(chosen, sink);
  return sink->count();
}

HGLOBAL ReadPictureFileAsDib(WindowHandle owner) {
  const std::string chosen = ChooseImageFiles(owner, false);
  if (chosen.empty() || chosen.size() >= PATH_MAX) return nullptr;
  WaitCursorScope wait;
  DibKeeper keeper;
  if (FAILED(ReadImageFile(chosen.c_str(), &keeper))) return nullptr;
  return keeper.take();
}

int ReadImagesIntoField(WindowHandle owner, selection::RECHDR* record, int field) {
  fieldobjects::FieldObjectList* list = fieldobjects::GetFieldObjectsForEdit(record, field);
  // Tested before the dialog opens, so the user is not asked for files that would have nowhere to
  // go.
  if (list == nullptr) return 0;
  FieldImageInserter inserter(list, record, field);
  return InsertImagesFromFiles(owner, &inserter);
}

int PasteImageFromDataObject(selection::RECHDR* record, int field, IDataObject* data) {
  fieldobjects::FieldObjectList* list = fieldobjects::GetFieldObjectsForEdit(record, field);
  if (list == nullptr || data == nullptr) return 0;
  FieldImageInserter inserter(list, record, field);
  WaitCursorScope wait;
  PasteImagesFromDataObject(data, &inserter);
  return inserter.count();
}

int PasteImage(selection::RECHDR* record, int field) {
  IDataObject* data = nullptr;
  // A call that succeeds but gives no object is treated like a failed one. Otherwise the object is
  // held until the pasting is done, then released here.
  if (FAILED(OleGetClipboardChecked(&data, "PasteImage")) || data == nullptr) {
    MessageBeep(kMbIconHand);
    return 0;
  }
  const int added = PasteImageFromDataObject(record, field, data);
  data->Release();
  return added;
}

int CopyFieldImage(WindowHandle owner, selection::RECHDR* record, int field, std::int32_t position,
                   bool doIt, bool cut) {
  (void)owner;
  if (fieldobjects::IsFieldObjectRemoved(record, field, position)) return 0;
  if (!doIt) return fieldobjects::CopyFieldObject(record, field, position, false);
  int copied = 0;
  {
    WaitCursorScope wait;
    copied = fieldobjects::CopyFieldObject(record, field, position, true);
  }
  if (copied == 0) {
    MessageBeep(kMbIconExclamation);
  } else if (cut) {
    // Reached only after a successful copy, so a failed cut leaves the picture unmarked. The
    // toggle can only set the mark here, because a picture already marked returned 0 at the top.
    ToggleImageRemoved(record, field, position);
  }
  return 1;
}

void ToggleImageRemoved(selection::RECHDR* record, int field, std::int32_t position) {
  const bool removed = fieldobjects::IsFieldObjectRemoved(record, field, position);
  fieldobjects::MarkFieldObjectRemoved(record, field, position, !removed);
  const WindowHandle frame = GetFrameMainWindow();
  // The mark is already flipped by now; without a frame window only the notification is left out.
  if (frame == 0) return;
  SendMessage(frame, kImagePositionMessage, static_cast<WParam>(position), 1);
  SendMessage(frame, kMsgCommand, kPicturesChangedCommand, 0);
}

}  // namespace norvane
