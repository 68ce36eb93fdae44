/*
 * Turns the running client into a sequence of workspace items and builds it again from them.
 * Saving goes through one Freezer: settings, frame and button sets first, then the record windows,
 * whose item ids are allocated before the first window is written. Restoring goes through one
 * Thawer held in g_restore, which the restore and its window commands share by a use count. A
 * first pass starts an open command per window item, a second links rings, sets levels and child
 * ids and activates, while onSuccess of a command finishes its window whenever the open completes,
 * possibly after RestoreWorkspace has returned.
 */
#include "Client/Program/Source/frame/WorkspaceSaveRestore.h"

#include <algorithm>
#include <map>
#include <vector>

#include "Client/Program/Source/formats/FontSetWorkspace.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/frame/DatabaseCommand.h"
#include "Client/Program/Source/frame/InternalOpenFile.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/StartupSteps.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Client/Program/Source/frame/workspace/SelectionItems.h"
#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/TextBuffer.h"
#include "Platform/com/Stream.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using workspace::Freezer;
using workspace::Thawer;
using workspace::WindowItem;

// The button sets of the workspace level, in the order they are saved.
constexpr int kSetModes[3] = {4, 1, 2};

// The mode word of a button-set item: 0 stands for mode 4.
std::uint32_t ModeWord(int mode) { return mode == 4 ? 0 : static_cast<std::uint32_t>(mode); }
// The inverse of ModeWord. A stored 0 gives mode 4 and 1 or 2 give themselves, while any other
// word, a stored 4 among them, gives -1, which the restore takes as a set to skip.
int ModeOfWord(std::uint32_t word) {
  return word == 0 ? 4 : word == 1 || word == 2 ? static_cast<int>(word) : -1;
}

// Null stands for no known password. The same digest opens the workspace file for writing and goes
// to the database items, and RestoreWorkspace's commands pass it again when they read the database
// keys, so the three uses must agree.
const std::uint8_t* WorkspaceDigest() {
  WorkspacePaths& paths = TheWorkspacePaths();
  return (paths.flags() & kPasswordKnownFlag) != 0 ? paths.passwordDigest() : nullptr;
}

// The workspace settings write their items through the writer, each an
// item of its own.
class FreezerSink final : public WorkspaceItemSink {
 public:
  // The sink keeps a bare pointer, so the Freezer must outlive it. In SaveWorkspace both are
  // locals, with the Freezer declared first.
  explicit FreezerSink(Freezer* freezer) : freezer_(freezer) {}
  int writeItemOfType(std::uint32_t type, const void* data, std::uint32_t length) override {
    std::int32_t id = 0;
    // Low identities stand for no object: several items of one type.
    if (freezer_->itemFor(type, ++serial_, &id) != 0) return 0;
    return freezer_->writeItem(id, data, length);
  }

 private:
  Freezer* freezer_;
  // Raised before use, so the first item gets identity 1. A repeated identity with the same type
  // would find the earlier item again instead of making a new one.
  std::uintptr_t serial_ = 0;
};

// The record windows of the frame's MDI client, topmost first.
std::vector<WindowHandle> RecordWindowsInZOrder() {
  // The order of this list matters to the save: the index of a window becomes its saved z-order,
  // and the window items are allocated in the same order. Without an MDI client the list is empty
  // and the save writes no windows.
  std::vector<WindowHandle> windows;
  const WindowHandle client = FindMdiClient(GetFrameMainWindow());
  if (client == 0) return windows;
  for (WindowHandle child : GetChildWindows(client)) {
    // The parent test keeps out windows nested deeper than the client's own children, and the
    // per-window data tells a record window from other children.
    if (GetParent(child) == client && GetPerWindow(child) != nullptr) windows.push_back(child);
  }
  return windows;
}

// Null when no map of that kind is found or it is of another class; both the save and the restore
// test for it and leave the shortcuts out.
ComputerKeyboardMap* ComputerMap() {
  return dynamic_cast<ComputerKeyboardMap*>(FindKeyboardMapOfKind(kMapComputer));
}

// A print specification as the stream the format objects write; false
// when it cannot be written.
bool WritePrintSettings(const PrintSpecification* settings, std::vector<std::uint8_t>* bytes) {
  IStream* stream = nullptr;
  if (FAILED(CreateMemoryStream({}, &stream))) return false;
  // The stream stands at its end after the writing, so it is set back to the start before the
  // bytes are read out. A failing step skips those after it, and the stream is released either
  // way.
  const bool written = SUCCEEDED(Formats().writePrintSpecification(stream, settings)) &&
                       SUCCEEDED(stream->Seek(0, STREAM_SEEK_SET, nullptr)) &&
                       SUCCEEDED(ReadStreamToEnd(stream, bytes));
  stream->Release();
  return written;
}

// The window's printer settings of its own from their item; false when
// they cannot be read back.
bool ReadPrintSettings(Thawer* thawer, std::int32_t itemId, PerWindow* window) {
  std::vector<std::uint8_t> bytes;
  // An item id of 0 means that the window item names no settings, which counts as a failure here
  // and makes the caller clear the flag.
  if (itemId == 0 || !thawer->readWholeItem(itemId, &bytes)) return false;
  IStream* stream = nullptr;
  if (FAILED(CreateMemoryStream(std::move(bytes), &stream))) return false;
  PrintSpecification* settings = nullptr;
  const HRESULT read = Formats().readPrintSpecification(stream, &settings);
  stream->Release();
  if (FAILED(read) || settings == nullptr) {
    // A reader may report failure and still hand back an object, which is then destroyed here so
    // that neither way out leaks it.
    if (settings != nullptr) Formats().destroyPrintSpecification(settings);
    return false;
  }
  // Only the text before the first comma names the printer.
  if (const std::size_t comma = settings->printerName.find(','); comma != std::string::npos)
    settings->printerName.resize(comma);
  // The settings object is destroyed on the next line, so the window must not hold on to it after
  // this call.
  window->setOwnPrintSettings(*settings);
  Formats().destroyPrintSpecification(settings);
  return true;
}

// Writes nothing when there is no window or no placement. The placement is read before newItem is
// called, so a window without one leaves no empty item behind in the file.
void WritePlacementItem(Freezer* freezer, std::uint32_t type, WindowHandle window) {
  WindowPlacement placement;
  std::int32_t id = 0;
  if (window == 0 || !GetWindowPlacement(window, &placement) || freezer->newItem(type, &id) != 0)
    return;
  std::uint8_t record[workspace::kPlacementRecordBytes];
  workspace::WritePlacementRecord(placement, record);
  (void)freezer->writeItem(id, record, sizeof record);
}

// Writes the three toolbar sets and then the three macro menu sets, by mode 4, 1, 2 in both
// groups. An item is the mode word in four little-endian bytes followed by the set's own list, so
// the words appear as 0, 1, 2, 0, 1, 2.
void WriteButtonSets(Freezer* freezer) {
  for (bool macroMenu : {false, true}) {
    for (int mode : kSetModes) {
      ToolbarSetChain* chain = StandardToolbarSets(mode, macroMenu);
      if (chain == nullptr) continue;
      const std::uint32_t type =
          macroMenu ? workspace::kItemMacroMenuSet : workspace::kItemToolbarSet;
      std::int32_t id = 0;
      // The mode serves as the identity. The toolbar set and the macro menu set of one mode stay
      // apart because their item types differ.
      if (freezer->itemFor(type, static_cast<std::uintptr_t>(mode), &id) != 0) continue;
      TextBuffer buffer;
      std::uint8_t word[4];
      putLe32(word, ModeWord(mode));
      buffer.appendBytes(word, sizeof word);
      chain->workspace.writeOwnList(&buffer);
      (void)freezer->writeItem(id, buffer.data(), static_cast<std::uint32_t>(buffer.length()));
    }
  }
}

}  // namespace

void FreezeWindow(WindowHandle window, Freezer* freezer, int z) {
  // What the window item refers to is written first and leaves its id in the local WindowItem; the
  // window's own item is built and written last, when the ids are known.
  PerWindow* perWindow = GetPerWindow(window);
  if (perWindow == nullptr) return;
  WindowItem item;
  // Printer settings of the window's own go first, as the stream the
  // format objects write them to.
  if (const PrintSpecification* settings = perWindow->ownPrintSettings()) {
    std::vector<std::uint8_t> bytes;
    std::int32_t id = 0;
    // The flag and the id are set together, and only after the item has been written, so a window
    // item never announces settings whose write failed.
    if (WritePrintSettings(settings, &bytes) &&
        freezer->itemFor(workspace::kItemPrintSpecification, window, &id) == 0 &&
        freezer->writeItem(id, bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 0) {
      item.flags |= workspace::kWindowOwnPrintSpecification;
      item.printSpecification = id;
    }
  }
  item.caption = Utf16ToAnsiText(GetWindowText(window));
  item.database =
      workspace::WriteDatabaseItem(perWindow->getDatabase(), freezer, WorkspaceDigest());
  workspace::WriteWindowFormats(perWindow->getFormatFile(), perWindow->getFormat(), freezer,
                                &item.formatFile, &item.format);
  // A font set of the window's own is saved with it; without one the
  // window shows its format's again.
  if (FontSet* own = perWindow->ownFontSet()) {
    // An id that is not positive means that the set was not saved. The window item then carries
    // neither flag nor id, and the restored window shows its format's fonts.
    const std::int32_t id = FreezeFontSet(own, freezer);
    if (id > 0) {
      item.fontSet = id;
      item.flags |= workspace::kWindowOwnFontSet;
    }
  }
  // Child ids count from 2001, so a window with id 2003 is saved as number 2. ThawChildWindow2
  // adds the base again.
  item.childNumber =
      static_cast<std::uint16_t>(GetDlgCtrlID(window) - workspace::kFirstChildWindowId);
  item.zOrder = static_cast<std::uint16_t>(z);
  const WindowHandle client = FindMdiClient(GetFrameMainWindow());
  // MDI keeps the maximised state with the active window. When that is another window than the
  // topmost, the topmost is maximised here, before its placement is read further down, since the
  // restore learns of a maximised set from the saved show commands alone.
  if (z == 0 && client != 0) {
    std::int32_t maximised = 0;
    const auto active = static_cast<WindowHandle>(
        SendMessage(client, kMsgMdiGetActive, 0, reinterpret_cast<LParam>(&maximised)));
    // The topmost window is saved maximised when the set is.
    if (maximised != 0 && active != window) SendMessage(window, kMsgSysCommand, kScMaximize, 0);
  }
  // Option bit 1 is saved through this flag. Bit 2 needs no saving of its own because onSuccess
  // derives it from the own font set flag.
  if ((perWindow->getOptions() & 1) != 0) item.flags |= workspace::kWindowFirstOption;
  perWindow->paneMeasurements(&item.pane1, &item.pane2);
  item.browsePosition = perWindow->getBrowsePosition();
  item.currentRecord = perWindow->getCurrentRecordNumber();
  // Gives the item id of another window, the one allocated before the writing began. The id stays
  // 0, meaning no window, when itemFor sets none.
  const auto windowItemOf = [freezer](WindowHandle other) {
    std::int32_t id = 0;
    (void)freezer->itemFor(workspace::kItemWindow, other, &id);
    return id;
  };
  // The item names the next window of the ring, not the whole ring. RelinkRings follows these
  // single links to find the members again.
  item.ring2 = windowItemOf(PerWindow::nextInRing(window, 2));
  item.ring3 = windowItemOf(PerWindow::nextInRing(window, 3));
  item.level =
      workspace::WriteLevelChain(perWindow->getCurrentLevel(), freezer, windowItemOf) & 0xFFFF;
  (void)GetWindowPlacement(window, &item.placement);
  // Built after the placement, rings and level have been filled in, since the bytes are a snapshot
  // of the item and later changes would not reach the file.
  const std::vector<std::uint8_t> data = workspace::BuildWindowItem(item);
  // SaveWorkspace has already allocated an item for this window, and itemFor finds that one by the
  // window handle, so the data lands under the id that other windows refer to.
  std::int32_t id = 0;
  (void)freezer->itemFor(workspace::kItemWindow, window, &id);
  (void)freezer->writeItem(id, data.data(), static_cast<std::uint32_t>(data.size()));
  TraceLog(1, 0, "FreezeWindow as %d (nZ=%d, id=%d): %s", static_cast<int>(id), z,
           static_cast<int>(item.childNumber), item.caption.c_str());
}

void SaveWorkspace() {
  // Tested before the file is opened, so after a refused password the file on disk keeps its
  // contents.
  if (workspace::WorkspaceLocked()) return;
  WorkspacePaths& paths = TheWorkspacePaths();
  const std::string name = paths.fileName();
  Freezer freezer;
  // The name is tested first, so an untitled workspace never reaches open.
  if (name.empty() || !freezer.open(name.c_str(), WorkspaceDigest())) return;
  FreezerSink sink(&freezer);
  // The settings go first and therefore stand at the front of the item directory.
  paths.writeItems(sink);
  WritePlacementItem(&freezer, workspace::kItemFrame, GetFrameMainWindow());
  if (ComputerKeyboardMap* map = ComputerMap()) {
    std::int32_t id = 0;
    (void)map->effective();
    // The records are read after the call to effective() above; keep that order.
    const std::vector<std::uint8_t>& records = map->records();
    if (freezer.newItem(workspace::kItemKeyboard, &id) == 0)
      (void)freezer.writeItem(id, records.data(), static_cast<std::uint32_t>(records.size()));
  }
  WriteButtonSets(&freezer);
  (void)Pictures().freezePictureViewer(&freezer);
  (void)History().freezeWindow(&freezer);
  // The list is taken once and serves both loops below, so the order of the allocated ids and the
  // z numbers agree even if writing a window changes the stack.
  const std::vector<WindowHandle> windows = RecordWindowsInZOrder();
  // Window items are allocated in z-order before any is written, so that
  // references between windows find their ids.
  for (WindowHandle window : windows) {
    std::int32_t id = 0;
    (void)freezer.itemFor(workspace::kItemWindow, window, &id);
  }
  // The topmost window gets 0, which is also the value that makes FreezeWindow look at the
  // maximised state.
  int z = 0;
  for (WindowHandle window : windows) FreezeWindow(window, &freezer, z++);
  (void)freezer.close();
}

void SaveOnExit() {
  if (Steps().shiftHeld()) return;
  SaveWorkspace();
}

namespace {

// The restore in progress: the reader, its uses (the restore's own and one
// per window command), the window commands (newest first), the window to
// activate and whether it is to be maximised, the highest child number.
struct Restore {
  Thawer thawer;
  // Starts at 1 for RestoreWorkspace itself, which gives that use up at its end. The constructor
  // of ThawWindowCommand adds one and its destructor takes one away, so the reader outlives the
  // opens that still need it.
  int uses = 1;
  // Linked through nextThaw. The list holds a reference to each command, which RestoreWorkspace
  // releases after the second pass.
  ThawWindowCommand* commands = nullptr;
  WindowHandle activate = 0;
  bool maximise = false;
  int highestChild = 0;
  // Raised before use, so the first window gets 1. The value 0 would come out as a null object for
  // the item and be taken for an item without a window.
  std::uint32_t serial = 0;
  // The window restored from each window item.
  std::map<std::int32_t, WindowHandle> windows;
};

// Null while no restore runs. It stays set after RestoreWorkspace returns for as long as a window
// command is alive, and a second restore is turned away during that time.
Restore* g_restore = nullptr;

// The restore's follow-up once its last use has gone: the active window's
// position in range, and the reader closed.
void ReleaseRestore() {
  // Without a restore nothing is counted, so a command created on its own can be destroyed without
  // effect here.
  if (g_restore == nullptr || --g_restore->uses > 0) return;
  Restore* done = g_restore;
  // Cleared before the messages and window calls below, so code reached through them finds no
  // restore in progress.
  g_restore = nullptr;
  const WindowHandle client = FindMdiClient(GetFrameMainWindow());
  const auto active =
      client != 0 ? static_cast<WindowHandle>(SendMessage(client, kMsgMdiGetActive, 0, 0)) : 0;
  if (PerWindow* perWindow = active != 0 ? GetPerWindow(active) : nullptr) {
    const std::int32_t count = perWindow->getRecordCount();
    const std::int32_t position = perWindow->getBrowsePosition();
    // A position past the end goes to the last record: with 37 records, position 100 becomes 36.
    // With one record or none it becomes 0.
    if (position >= count) perWindow->moveToPosition(count < 2 ? 0 : count - 1);
    perWindow->refresh();
  }
  done->thawer.close();
  delete done;
}

// Gives 0 for an unknown id and also for a window destroyed since it was restored, so callers can
// treat both as no window.
WindowHandle WindowOfItem(std::int32_t itemId) {
  if (g_restore == nullptr) return 0;
  const auto found = g_restore->windows.find(itemId);
  return found != g_restore->windows.end() && IsWindow(found->second) ? found->second : 0;
}

// The window items' factory (first pass): the window's open command.
void* ThawChildWindow1(WorkspaceItemReader* reader, const std::uint8_t* data,
                       std::uint32_t length) {
  auto* thawer = static_cast<Thawer*>(reader);
  WindowItem item;
  // The item is parsed before a window object or command exists, so malformed data leaves nothing
  // to undo.
  if (g_restore == nullptr || !workspace::ParseWindowItem(data, length, &item)) return nullptr;
  PerWindow* perWindow = RecordWindows().createPerWindow();
  if (perWindow == nullptr) return nullptr;
  auto* command = new ThawWindowCommand(item, thawer);
  TraceLog(1, 0, "ThawChildWindow1:%X: id=%d, nZ=%d, %s",
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(command)),
           static_cast<int>(item.childNumber), static_cast<int>(item.zOrder), item.caption.c_str());
  command->perWindow = perWindow;
  command->owner = GetFrameMainWindow();
  // Commands are put in at the head. The items are read from the bottom of the stack up, so the
  // finished list begins with the topmost window, and ThawChildWindow2 relies on this when it
  // picks the window to activate.
  command->nextThaw = g_restore->commands;
  g_restore->commands = command;
  command->serial = ++g_restore->serial;
  // A command whose prerun fails stays in the list without being run. Later steps test the window
  // before they use a command, and its reference is released with the others.
  if (SUCCEEDED(command->prerun())) (void)RunAsynchronousOpen(command);
  g_restore->highestChild = std::max<int>(g_restore->highestChild, item.childNumber);
  // The object kept for the item: the restore's serial number of the window.
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(command->serial));
}

// The second pass for one window: its child id, its levels, activation.
void ThawChildWindow2(ThawWindowCommand* command) {
  const WindowHandle window = command->recordWindow();
  PerWindow* perWindow = window != 0 ? GetPerWindow(window) : nullptr;
  if (perWindow == nullptr) return;
  const WindowItem& item = command->item();
  TraceLog(1, 0, "ThawChildWindow2:%X: id=%d, nZ=%d, hWnd=%s",
           static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(command)),
           static_cast<int>(item.childNumber), static_cast<int>(item.zOrder), item.caption.c_str());
  // A provisional id that may leave gaps: saved number 9 gives 2010. ThawChildWindows2 renumbers
  // the windows afterwards.
  SetWindowLongPtr(window, kGwlpId, workspace::kFirstChildWindowId + item.childNumber);
  // The first window met wins, and the list starts with the topmost, so this is the topmost window
  // that came back.
  if (g_restore->activate == 0) g_restore->activate = window;
  Level* top = workspace::ReadLevelChain(&g_restore->thawer, item.level,
                                         perWindow->getCurrentLevel(), WindowOfItem);
  // Null leaves the window at the level it has. Otherwise this function's reference is released
  // once the window has been given the level.
  if (top != nullptr) {
    selection::SetCurrentLevel(perWindow, top);
    Level::release(top);
  }
}

// Windows saved in one ring of linked selections (2) or browse positions
// (3) join it again. The item names the next window of its ring; every
// window reached through those links shares one ring, keyed by its
// topmost window (the smallest item id). Ring 3 first: joining it joins
// ring 2 too, which ring 2's own groups then settle.
void RelinkRings() {
  for (const int ring : {3, 2}) {
    // A union-find forest over item ids: an id that is its own parent is the root of its group,
    // and the links saved in the items merge the groups.
    std::map<std::int32_t, std::int32_t> parent;
    const auto root = [&parent](std::int32_t id) {
      while (parent[id] != id) {
        // Points the id at its grandparent on the way up, which shortens later walks without
        // changing the root.
        parent[id] = parent[parent[id]];
        id = parent[id];
      }
      return id;
    };
    for (ThawWindowCommand* c = g_restore->commands; c != nullptr; c = c->nextThaw) {
      const std::int32_t next = ring == 2 ? c->item().ring2 : c->item().ring3;
      if (c->itemId == 0 || WindowOfItem(c->itemId) == 0) continue;
      // emplace leaves an existing entry alone. Plain assignment would cut an id out of a group it
      // had already joined through another window's link.
      parent.emplace(c->itemId, c->itemId);
      // A window without a usable link stays in the map as its own root, and another window's link
      // may still draw it into a group.
      if (next == 0 || next == c->itemId || WindowOfItem(next) == 0) continue;
      parent.emplace(next, next);
      const std::int32_t a = root(c->itemId), b = root(next);
      // The smaller id becomes the parent, so the root is the smallest id of its group. With links
      // 3 to 4, 4 to 5 and 5 to 3, first 4 goes under 3, then 5 goes under 3, and the last link
      // finds both ends at root 3 already.
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    for (const auto& [id, unused] : parent) {
      (void)unused;
      // root() writes to the map while it is being walked, which is allowed because it changes
      // values of keys already present and inserts none. The root itself is skipped, since it is
      // the window that the others join.
      const std::int32_t key = root(id);
      if (key != id) (void)PerWindow::joinRings(WindowOfItem(id), ring, WindowOfItem(key));
    }
  }
}

void ThawChildWindows2() {
  RelinkRings();
  g_restore->activate = 0;
  for (ThawWindowCommand* c = g_restore->commands; c != nullptr; c = c->nextThaw)
    ThawChildWindow2(c);
  // The child ids close up: the n-th window by saved number gets 2001 + n.
  std::vector<std::pair<int, WindowHandle>> byNumber;
  // Windows whose open produced none, or which have closed again, are left out, so they take up no
  // number.
  for (ThawWindowCommand* c = g_restore->commands; c != nullptr; c = c->nextThaw) {
    if (c->recordWindow() != 0 && IsWindow(c->recordWindow()))
      byNumber.emplace_back(c->item().childNumber, c->recordWindow());
  }
  // The sort is stable, so windows saved with equal numbers keep the order of the list, topmost
  // first.
  std::stable_sort(byNumber.begin(), byNumber.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Saved numbers 9, 5 and 0 sort to 0, 5, 9 and get the ids 2001, 2002 and 2003.
  for (std::size_t n = 0; n < byNumber.size(); ++n)
    SetWindowLongPtr(byNumber[n].second, kGwlpId,
                     workspace::kFirstChildWindowId + static_cast<int>(n));
  const WindowHandle client = FindMdiClient(GetFrameMainWindow());
  const WindowHandle activate = g_restore->activate;
  if (activate != 0 && IsWindow(activate) && client != 0) {
    TraceLog(1, 0, "ThawChildWindows2: hWndToActivate=%s",
             Utf16ToAnsiText(GetWindowText(activate)).c_str());
    SendMessage(client, kMsgMdiActivate, activate, 0);
    // The state is asked for after the activation, and the maximise command is sent only if the
    // window is not maximised already. The opens themselves carry kNeverMaximise, so a saved
    // maximised state is applied here, to the activated window.
    std::int32_t maximised = 0;
    SendMessage(client, kMsgMdiGetActive, 0, reinterpret_cast<LParam>(&maximised));
    if (g_restore->maximise && maximised == 0)
      SendMessage(activate, kMsgSysCommand, kScMaximize, 0);
  }
}

void RestoreFrameAndSettings(Thawer* thawer) {
  std::vector<std::uint8_t> data;
  for (const Thawer::Entry& entry : thawer->items()) {
    // An item that cannot be read is passed over and the rest are still restored.
    if (!thawer->readWholeItem(entry.id, &data)) continue;
    const auto length = static_cast<std::uint32_t>(data.size());
    if (entry.type == workspace::kItemFrame && length == workspace::kPlacementRecordBytes) {
      // The length has been compared exactly, so a record one byte short is ignored and the frame
      // stays where it is. A minimised frame comes back minimised without taking the activation.
      WindowPlacement placement = workspace::ReadPlacementRecord(data.data());
      if (placement.showCommand == static_cast<std::uint32_t>(kSwShowMinimized))
        placement.showCommand = kSwShowMinNoActive;
      const WindowHandle frame = GetFrameMainWindow();
      if (frame != 0 && SetWindowPlacement(frame, placement) && IsWindowVisible(frame))
        Automation().postFrameMenuUpdate();
    } else if (entry.type == workspace::kItemKeyboard) {
      if (ComputerKeyboardMap* map = ComputerMap()) SetComputerShortcuts(map, data);
    } else if ((entry.type == workspace::kItemToolbarSet ||
                entry.type == workspace::kItemMacroMenuSet) &&
               length > 3) {
      // The length test above guarantees the four bytes of the mode word. An unknown mode leaves
      // chain null and the present sets unchanged.
      const int mode = ModeOfWord(getLe32(data.data()));
      ToolbarSetChain* chain =
          mode > 0 ? StandardToolbarSets(mode, entry.type == workspace::kItemMacroMenuSet)
                   : nullptr;
      if (chain != nullptr) chain->workspace.setOwnFromBytes(data.data() + 4, length - 4);
    } else if (entry.type == workspace::kItemHistoryWindow) {
      History().thawWindow(thawer, entry.id);
    }
  }
  if (GetFrameMainWindow() != 0) SetWindowText(GetFrameMainWindow(), TheWorkspacePaths().title());
}

}  // namespace

ThawWindowCommand::ThawWindowCommand(const WindowItem& item, Thawer* thawer)
    : item_(item), thawer_(thawer) {
  // Counted only when a restore is running, in which case the destructor gives the use back and
  // the last one closes the reader.
  if (g_restore != nullptr) ++g_restore->uses;
  openFlags |= kNeverMaximise;
}

ThawWindowCommand::~ThawWindowCommand() { ReleaseRestore(); }

HRESULT ThawWindowCommand::prerun() {
  // A copy is changed, so item() still shows the placement as it was saved.
  WindowPlacement placement = item_.placement;
  if (placement.showCommand == static_cast<std::uint32_t>(kSwShowMinimized)) {
    placement.showCommand = kSwShowMinNoActive;
    // This flag makes the saved position of the minimised window count when the placement is
    // applied.
    placement.flags |= kWpfSetMinPosition;
  }
  if (placement.showCommand == static_cast<std::uint32_t>(kSwShowMaximized) &&
      g_restore != nullptr) {
    // One maximised window is enough to mark the whole restore, as MDI shows the active window
    // maximised for the set.
    g_restore->maximise = true;
  }
  setWindowPlacement(placement);
  setTitle(item_.caption.c_str());
  workspace::WindowFormats formats;
  if (!workspace::ReadWindowFormats(thawer_, item_.formatFile, item_.format, &formats))
    return E_FAIL;
  // A local format file that has gone since the save opens no window.
  if (!IsServerName(formats.fileName.c_str()) && FileTimeOfPath(formats.fileName.c_str()) == 0)
    return E_FAIL;
  setFileName(formats.fileName.c_str());
  formatFileReply = formats.fileReply;
  setFormatName(formats.formatName.c_str());
  formatReply = formats.formatReply;
  DatabaseKey key;
  // Without a key that can be read the open goes ahead with no database key set.
  workspace::ReadDatabaseKey(thawer_, item_.database, WorkspaceDigest(), &key);
  if (key.isSet()) setDatabaseKey(key);
  // The base class's prerun comes last because the placement, title, names and key must already be
  // in the command when the open starts.
  return OpenCommand::prerun();
}

void ThawWindowCommand::onSuccess() {
  // The base class finishes the open first; the steps below need its window and its database.
  OpenCommand::onSuccess();
  PerWindow* window = perWindow;
  LFCB* database = this->database();
  if (window == nullptr || database == nullptr) return;
  // The second pass may already have set a saved selection level, so the walk climbs the parents
  // to level number 0, whose bitmap stands for the database's base records.
  Level* base = window->getCurrentLevel();
  while (base != nullptr && base->number != 0 && base->parent != nullptr) base = base->parent;
  BMCB* records = base != nullptr ? base->bitmap : nullptr;
  const bool changed = workspace::ReadDatabaseItem(thawer_, database, item_.database);
  if ((item_.flags & workspace::kWindowOwnPrintSpecification) != 0 &&
      !ReadPrintSettings(thawer_, item_.printSpecification, window)) {
    // Cleared in the command's copy of the item, so the flag no longer claims settings that the
    // window did not get.
    item_.flags &= ~workspace::kWindowOwnPrintSpecification;
  }
  // The two lowest option bits are replaced from the item's flags and the others are kept. Options
  // 6 with only the first option saved become 4 with bit 1 added, so 5.
  window->setOptions(
      static_cast<std::uint8_t>((window->getOptions() & ~3u) |
                                ((item_.flags & workspace::kWindowFirstOption) != 0 ? 1u : 0u) |
                                ((item_.flags & workspace::kWindowOwnFontSet) != 0 ? 2u : 0u)));
  // The window's own font set; without one it keeps its format's (or the
  // default) that the open gave it.
  if (item_.fontSet != 0) {
    if (FontSet* own = ThawFontSet(thawer_, item_.fontSet)) {
      window->takeOwnFontSet(own);
      FontSet::release(own);
    }
  }
  window->restorePaneMeasurements(item_.pane1, item_.pane2);
  if (GetRelationalUpdateOnStart() != 0) window->markForRelationalUpdate();
  ROpenDataFile* conversation = database->conversation;
  if (conversation != nullptr && records != nullptr) (void)conversation->keepTagsInBoth(records);
  if (changed) {
    // The saved selections belong to another database: back to all records.
    if (base != nullptr) selection::SetCurrentLevel(window, base);
    window->moveToPosition(0);
    return;
  }
  if (conversation != nullptr && records != nullptr) {
    (void)conversation->pruneKeptAndTags(selection::ClientLocalDataFile(), records);
    window->restrictToRecords(records);
  }
  // Counted after the restriction to the base records, so the saved position is held within what
  // the window now shows: 100 of 37 records becomes 36, and a negative position becomes 0.
  const std::int32_t count = window->getRecordCount();
  std::int32_t position = item_.browsePosition;
  if (position >= count) position = count < 2 ? 0 : count - 1;
  window->moveToPosition(position < 0 ? 0 : position);
}

int RestoreWorkspace() {
  const std::string name = TheWorkspacePaths().fileName();
  // A restore still in progress blocks another one, because the commands and the reader hang on
  // the single g_restore.
  if (name.empty() || g_restore != nullptr) return 0;
  g_restore = new Restore;
  const Status status = g_restore->thawer.open(name.c_str(), selection::ClientLocalDataFile());
  if (status != kStatusOk) {
    // No command exists yet, so the object is deleted directly instead of going through
    // ReleaseRestore. Only a refused password is passed on to the caller; other failures to open
    // count as nothing to restore.
    delete g_restore;
    g_restore = nullptr;
    return status == workspace::kStatusWorkspacePasswordRefused ? StatusCode(status) : 0;
  }
  Thawer* thawer = &g_restore->thawer;
  thawer->deliverToHandlers();
  RestoreFrameAndSettings(thawer);
  g_restore->highestChild = 0;
  // Walks the window items backwards, so the topmost window is created last.
  thawer->forEachOfType(workspace::kItemWindow, nullptr, ThawChildWindow1, -1);
  // The windows by the ids of their items, for the references of the
  // history entries that the second pass reads.
  for (const Thawer::Entry& entry : thawer->items()) {
    if (entry.type != workspace::kItemWindow || entry.object == nullptr) continue;
    // The object is a serial number stored in a pointer and must not be dereferenced. The factory
    // is not told the id of the item it reads, so commands and ids are matched here by that
    // number.
    const auto serial = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(entry.object));
    for (ThawWindowCommand* c = g_restore->commands; c != nullptr; c = c->nextThaw) {
      if (c->serial != serial) continue;
      c->itemId = entry.id;
      // RelinkRings and the level chains look windows up in this map, so it has to be filled
      // before the second pass.
      if (c->recordWindow() != 0) g_restore->windows[entry.id] = c->recordWindow();
    }
  }
  ThawChildWindows2();
  // The commands' list holds one use of each; the frame's list keeps them.
  ThawWindowCommand* command = g_restore->commands;
  // The list is detached before the references go, so the restore never points at a command that
  // has been destroyed.
  g_restore->commands = nullptr;
  while (command != nullptr) {
    // Read before Release, which may destroy the command.
    ThawWindowCommand* next = command->nextThaw;
    command->Release();
    command = next;
  }
  if (const WindowHandle client = FindMdiClient(GetFrameMainWindow()))
    SendMessage(client, kMsgMdiRefreshMenu, 0, 0);
  // Refreshing the MDI window menu does not repaint the bar, so it is drawn afterwards.
  if (GetFrameMainWindow() != 0) DrawMenuBar(GetFrameMainWindow());
  // Gives up the restore's own use. If opens are still pending, the reader stays open until the
  // last command has gone.
  ReleaseRestore();
  return 0;
}

}  // namespace norvane
