/*
 * Moves record windows onto a fresh format file or format after the old one changed on the engine.
 * Both paths obtain the new object first and only then send a replacement message round the
 * database ring, so a failed load leaves the windows as they are. A format reload checks the file
 * first, because a new file may bring the window a new format. Loading by name instead switches a
 * single window.
 */
#include "Client/Program/Source/windows/FormatFileChanges.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatCommands.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/seams/FormatReplacement.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Platform/core/Window.h"

namespace norvane::windows {
namespace {

constexpr int kDatabaseRing = 1;
// A format name of at most 63 characters and its NUL.
constexpr int kFormatNameBuffer = 64;

// The change sent to every window of the database; the old object is held
// meanwhile (the windows let it go as they take the new one), and the
// caller's use of the new one given back after.
template <typename Change, typename Counted>
void SendChangeToDatabaseWindows(PerWindow* window, std::uint32_t message, Change* change,
                                 Counted* old, Counted* fresh) {
  old->addRef();
  (void)SendToRingWindows(window->window, kDatabaseRing, 0, message, 0,
                          reinterpret_cast<LParam>(change));
  old->release();
  fresh->release();
}

}  // namespace

LoadingFormatShown::LoadingFormatShown(ProgressDisplay* progress) : progress_(progress) {
  // The begin here is matched by the end in the destructor, so the display is closed on any way
  // out of the scope.
  if (progress_ != nullptr) progress_->begin(kTextLoadingFormat);
}

LoadingFormatShown::~LoadingFormatShown() {
  if (progress_ != nullptr) progress_->end();
}

Status CheckFormatFileChanged(PerWindow* window, ProgressDisplay* progress) {
  (void)progress;
  formats::FormatFile* file = FormatFileOf(window);
  if (file == nullptr || window->window == 0) return kStatusNothingToDo;
  formats::FormatFile* fresh = nullptr;
  const Status status = file->reopen(&fresh);
  // Also the usual way out when the file has not changed; fresh is not touched then.
  if (status != kStatusOk) return status;
  TraceLog(1, 0, "Format file changed from %X to %X",
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(file)),
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(fresh)));
  FormatFileReplacement change;
  change.oldFile = file;
  change.newFile = fresh;
  SendChangeToDatabaseWindows(window, kRecordFormatFileReplaced, &change, file, fresh);
  return kStatusOk;
}

Status ReloadChangedFormat(PerWindow* window, ProgressDisplay* progress) {
  (void)CheckFormatFileChanged(window, progress);
  // Read only after the file check, since a replaced file may have moved the window to another
  // format.
  formats::Format* layout = LayoutOf(window);
  if (layout == nullptr || layout->request() == nullptr || !layout->request()->changed())
    return kStatusNothingToDo;
  formats::Format* fresh = nullptr;
  Status status = kStatusOk;
  {
    // The inner scope takes the loading text down before any window is told of the new format.
    LoadingFormatShown shown(progress);
    status = layout->reload(&fresh);
  }
  if (status != kStatusOk) return status;
  FormatReplacement change;
  change.oldFormat = layout;
  change.newFormat = fresh;
  SendChangeToDatabaseWindows(window, kRecordFormatReplaced, &change, layout, fresh);
  return kStatusOk;
}

void LoadFormatNamedAs(PerWindow* window, Format* named, ProgressDisplay* progress) {
  formats::FormatFile* file = FormatFileOf(window);
  // The named format wins; the window's own is the fallback.
  Format* source = named != nullptr ? named : window->format;
  if (file == nullptr || source == nullptr || window->window == 0) return;
  char name[kFormatNameBuffer] = {};
  // Asked for the length first: 63 characters still leave room for the NUL, while 64 would overrun
  // the buffer and are refused.
  if (source->getName(nullptr) >= kFormatNameBuffer) return;
  (void)source->getName(name);
  formats::Format* loaded = nullptr;
  Status status = kStatusOk;
  {
    LoadingFormatShown shown(progress);
    status = formats::LoadExistingFormat(file, name, &loaded);
  }
  if (status != kStatusOk || loaded == nullptr) return;
  SendMessage(window->window, kRecordChangeFormat, reinterpret_cast<WParam>(loaded), 0);
  // SendMessage returns only after the window has handled the switch, so the loader's use can be
  // given back here.
  loaded->release();
}

}  // namespace norvane::windows
