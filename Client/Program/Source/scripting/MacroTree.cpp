/*
 * Shows macros from two file folders and two server lists in one tree control, and selects,
 * describes, deletes and renames them. Each tree item stores only its location and a folder bit;
 * its path is rebuilt from the labels and then looked up in the list of that location. attach
 * comes first: it fills the tree and requests the server lists, whose arrival is posted to the
 * dialog. updating_ mutes notices the tree causes itself, and finished turns server requests into
 * plain results. The last functions remember the macro used last, in memory and in the registry.
 */
#include "Client/Program/Source/scripting/MacroTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Client/Program/Source/scripting/MacroPlay.h"
#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/MacroListRequests.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Engine/storage/shared/MacroNames.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

constexpr std::uint32_t kTextGeneral = 10357;
constexpr std::uint32_t kTextWorkspace = 10358;
constexpr std::uint32_t kTextDatabase = 10359;
constexpr std::uint32_t kTextRelated = 10369;
constexpr std::uint32_t kTextLocation = 10361;
constexpr std::uint32_t kTextAllMacros = 10377;
constexpr std::uint32_t kTextAllDatabaseMacros = 10378;
constexpr std::uint32_t kTextDeleteFolder = 10376;
constexpr std::uint32_t kTextDeleteCaption = 10375;

constexpr int kNameBox = 1010;
constexpr int kDescriptionBox = 1009;
constexpr int kLocationText = 1119;
constexpr int kFolderText = 1334;

constexpr std::uint16_t kTreeBitmap = 133;
constexpr std::uint32_t kMaskColour = 0x0000FF00;
constexpr int kImageFolder = 0;
constexpr int kImageMacro = 1;
constexpr int kImageLocation = 2;

// The server's lists of the format file: the database's own (3) and the
// group's (2).
MacroList* serverList(FormatFile* file, int location) {
  // Without a conversation there is no server list, and callers treat the null result as a place
  // with nothing in it.
  RFORMATFILE* conversation = file->conversation();
  if (conversation == nullptr) return nullptr;
  return location == kPlayDatabase ? static_cast<MacroList*>(&conversation->databaseMacros())
                                   : &conversation->groupMacros();
}

bool serverMayChange(FormatFile* file) {
  return (file->getRights() & kRightManageDatabaseMacros) != 0;
}

// The answer is reduced to 16 or 17, as callers only ask whether it is above 16. Without a
// conversation it is 16, which rules out folders on the server.
int serverProtocol(FormatFile* file) {
  RFORMATFILE* conversation = file->conversation();
  return conversation != nullptr && conversation->serverLevelAbove16() ? 17 : 16;
}

// The low byte holds the location and the folder bit lies apart from it. A location of -1 is
// stored as 0xFF, and dataLocation reads the byte as signed, so it comes back as -1.
LParam itemData(int location, bool folder) {
  return static_cast<LParam>((static_cast<std::uint32_t>(location) & 0xFFu) |
                             (folder ? kMacroTreeFolderBit : 0u));
}

int dataLocation(LParam data) { return static_cast<std::int8_t>(data & 0xFF); }

// Both slashes separate, and empty parts are dropped: "a//b\c" gives a, b and c, and an empty path
// gives no parts at all. Callers take the latter to mean the top node itself.
std::vector<std::u16string> splitPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool sameName(std::u16string_view a, std::u16string_view b) {
  return EqualsIgnoringAsciiCase(Utf16ToUtf8(a), Utf16ToUtf8(b));
}

// The character after the prefix must be a separator. For the folder "tools", "Tools/Fix" matches,
// but "Toolset/Fix" and "Tools" itself do not.
bool startsWithFolder(std::string_view name, std::string_view folder) {
  return name.size() > folder.size() &&
         (name[folder.size()] == '/' || name[folder.size()] == '\\') &&
         EqualsIgnoringAsciiCase(std::string(name.substr(0, folder.size())), std::string(folder));
}

std::string workspaceFolder() {
  return FrameHooks().workspaceMacroFolder != nullptr ? FrameHooks().workspaceMacroFolder() : "";
}

// A failed read gives 0, which looks the same as an item of location 0 that is no folder.
LParam getData(WindowHandle tree, TreeItemHandle item) {
  TreeItem query;
  query.mask = kTvifParam;
  query.item = item;
  if (SendMessage(tree, kTvmGetItem, 0, reinterpret_cast<LParam>(&query)) == 0) return 0;
  return query.data;
}

TreeItemHandle nextItem(WindowHandle tree, std::uint32_t which, TreeItemHandle item) {
  return static_cast<TreeItemHandle>(
      SendMessage(tree, kTvmGetNextItem, which, static_cast<LParam>(item)));
}

// The result of a server's macro operation as the dialogs report it.
HRESULT macroResult(std::uint32_t code) {
  switch (code) {
    case 0:
      return S_OK;
    case 4:
      return hresultFrom(0x80041221u);
    case 17:
      return hresultFrom(0x8004121Fu);
    case 25:
      return hresultFrom(0x80041223u);
    case 35:
      return hresultFrom(0x80041215u);
    case 39:
      return hresultFrom(0x80070050u);
    case 54:
      return hresultFrom(0x80041220u);
    case 249:
      return hresultFrom(0x80041206u);
    case 255:
      return E_OUTOFMEMORY;
    default:
      return hresultFrom(0x80048000u + code);
  }
}

// An item operation that may have started a server request: the request
// is waited for (and let go) and its result is the operation's.
HRESULT finished(HRESULT started, IRConv* request) {
  // No request means the operation was completed at once, as its start result tells. A failed
  // start can still leave a request behind, so it is released here too.
  if (request == nullptr || FAILED(started)) {
    IRConv::SafeRelease(request);
    return started;
  }
  // An error of the wait itself takes precedence. Only when the wait went well is the request's
  // own status looked at, and that has to happen before the release.
  const Status waited = WaitForConversation(request, nullptr);
  std::uint32_t code = static_cast<std::uint32_t>(waited);
  if (code == 0 && StatusState(request->status()) == kStateFailed)
    code = StatusError(request->status());
  IRConv::SafeRelease(request);
  return macroResult(code);
}

}  // namespace

std::u16string MacroUiText(std::uint32_t id) {
  SimpleWString text;
  LoadUiWideString(&text, id);
  return text.text();
}

// The number behind a registered message is fixed by its string at run time, so it is fetched once
// and cannot serve as a case label in a switch.
std::uint32_t MacroTree::listArrivedMessage() {
  static const std::uint32_t message = RegisterWindowMessage("MCB");
  return message;
}

std::uint32_t MacroTree::descriptionMessage() {
  static const std::uint32_t message = RegisterWindowMessage("MacroDesc");
  return message;
}

std::uint32_t MacroTree::menuPopupMessage() {
  static const std::uint32_t message = RegisterWindowMessage("MenuPopup");
  return message;
}

MacroTree::MacroTree(FormatFile* formatFile, Options options)
    : formatFile_(formatFile), options_(options) {
  if (formatFile_ != nullptr) formatFile_->addRef();
  // Showing only database macros makes no sense without a format file, as the tree would have no
  // place left to show, so the option is dropped before the location is derived from it.
  if (formatFile_ == nullptr) options_.databaseOnly = false;
  location_ = options_.databaseOnly ? kPlayAnyDatabase : kPlayAny;
  const std::string workspace = workspaceFolder();
  // The file lists are only set up here; their folders are read by each fill.
  general_ = std::make_unique<MacroFileList>(kPlayGeneral, MacroLocationFolder(0, workspace));
  workspace_ = std::make_unique<MacroFileList>(kPlayWorkspace, MacroLocationFolder(1, workspace));
}

MacroTree::~MacroTree() {
  for (int i = 0; i < 2; ++i) {
    // A request still under way has a callback that holds this object's address, so both must go
    // before the object does.
    if (requests_[i] != nullptr) IRConv::releaseWithCallback(requests_[i], nodes_[i]);
  }
  if (formatFile_ != nullptr) formatFile_->release();
}

void MacroTree::requestDatabaseLists() {
  RFORMATFILE* conversation = formatFile_ != nullptr ? formatFile_->conversation() : nullptr;
  if (conversation == nullptr) return;
  for (std::uint32_t which = 0; which < 2; ++which) {
    // Index 0 is the database's list and 1 the related one. A filled slot means the request is
    // still running, so calling this again does not ask twice.
    if (!showsLocation(which == 0 ? kPlayDatabase : kPlayRelated) || requests_[which] != nullptr)
      continue;
    RListMacros* request = nullptr;
    if (conversation->requestMacroList(&request, which) != kStatusOk || request == nullptr)
      continue;
    // The slot is filled before the callback is added, because listStatus finds its requests
    // through the slots.
    requests_[which] = request;
    // Without a callback the arrival would go unnoticed. The request is let go and its slot
    // emptied, so a later call can try again.
    if (IRConv::addCallback(request, &nodes_[which], &MacroTree::listStatus, this) == nullptr) {
      (void)request->Release();
      requests_[which] = nullptr;
    }
  }
}

// The callback is not told which request it is for, so it goes through both slots and clears those
// that have reached this state. If both have, one message stands for the two, as the other
// callback is removed along with its request.
void MacroTree::listStatus(void* user, std::uint32_t status) {
  auto* tree = static_cast<MacroTree*>(user);
  const std::uint32_t state = StatusState(status);
  if (state != kStateDone && state != kStateFailed) return;
  for (int i = 0; i < 2; ++i) {
    IRConv* request = tree->requests_[i];
    if (request == nullptr || StatusState(request->status()) != state) continue;
    request->removeCallback(tree->nodes_[i]);
    tree->nodes_[i] = nullptr;
    tree->requests_[i] = nullptr;
    (void)request->Release();
  }
  // The list has arrived (or cannot be had): the dialog fills the tree again.
  if (tree->dialog_ != 0)
    PostLocalMessage(tree->dialog_, listArrivedMessage(), state == kStateDone ? 1 : 0, 0);
}

// File macros appear at once, since the tree is filled before the server is asked. The image list
// is static: it is loaded once, shared by all trees and not freed here.
void MacroTree::attach(WindowHandle dialog, WindowHandle tree) {
  dialog_ = dialog;
  tree_ = tree;
  static const ImageListHandle images =
      ImageListLoadBitmap(ClientResources(), kTreeBitmap, 16, kMaskColour);
  SendMessage(tree_, kTvmSetImageList, 0, static_cast<LParam>(images));
  fill();
  requestDatabaseLists();
}

// Only the two general choices are swapped for one another. A location that names one place is
// kept, even if that place is no longer shown.
void MacroTree::setDatabaseOnly(bool on) {
  options_.databaseOnly = on && formatFile_ != nullptr;
  if (location_ == kPlayAny && options_.databaseOnly) location_ = kPlayAnyDatabase;
  if (location_ == kPlayAnyDatabase && !options_.databaseOnly) location_ = kPlayAny;
  fill();
}

MacroList* MacroTree::list(int location) {
  switch (location) {
    case kPlayGeneral:
      return general_.get();
    case kPlayWorkspace:
      return workspace_.get();
    case kPlayRelated:
    case kPlayDatabase:
      return formatFile_ != nullptr ? serverList(formatFile_, location) : nullptr;
    default:
      return nullptr;
  }
}

// The location may carry the folder bit, so it is taken out first. The file folders can be changed
// by the user without further checks, while the server's lists need the right to manage database
// macros.
bool MacroTree::mayChange(int location) const {
  location = MacroLocationOf(location);
  if (location == kPlayGeneral || location == kPlayWorkspace) return true;
  if (location != kPlayRelated && location != kPlayDatabase) return false;
  return formatFile_ != nullptr && serverMayChange(formatFile_);
}

bool MacroTree::mayMakeFolder(int location) const {
  if (location == kPlayGeneral || location == kPlayWorkspace) return true;
  // mayChange has to be asked first: for a server place it is true only with a format file, which
  // serverProtocol then uses without a check.
  return mayChange(location) && serverProtocol(formatFile_) > 16;
}

bool MacroTree::showsLocation(int location) const {
  switch (location) {
    case kPlayDatabase:
    case kPlayRelated:
      return formatFile_ != nullptr && (!options_.changeableOnly || mayChange(location));
    case kPlayWorkspace:
      // If the workspace has the same folder as the general macros, it is left out, or each macro
      // would appear twice.
      return !options_.databaseOnly &&
             !EqualsIgnoringAsciiCase(workspace_->folder(), general_->folder());
    case kPlayGeneral:
      return !options_.databaseOnly;
    default:
      return false;
  }
}

TreeItemHandle MacroTree::insert(TreeItemHandle parent, const std::u16string& text, int location,
                                 bool folder, int image) {
  TreeInsert request;
  request.parent = parent;
  request.insertAfter = kTreeLast;
  request.item.mask = kTvifText | kTvifParam | kTvifImage | kTvifSelectedImage;
  // The control's structure wants a writable buffer. The control copies the text during the send,
  // so the local string may go afterwards.
  std::u16string copy = text;
  request.item.text = copy.data();
  request.item.data = itemData(location, folder);
  request.item.image = image;
  request.item.selectedImage = image;
  return static_cast<TreeItemHandle>(
      SendMessage(tree_, kTvmInsertItem, 0, reinterpret_cast<LParam>(&request)));
}

// The folder flag is part of the match, so a folder and a macro of the same name can stand side by
// side under one parent.
TreeItemHandle MacroTree::child(TreeItemHandle parent, std::u16string_view name,
                                bool folder) const {
  for (TreeItemHandle item = nextItem(tree_, kTvgnChild, parent); item != 0;
       item = nextItem(tree_, kTvgnNext, item)) {
    if (isFolder(item) == folder && sameName(TreeItemText(tree_, item), name)) return item;
  }
  return 0;
}

// Folders come into being from names: an entry "Tools/Fix" makes the folder Tools if it is not
// there yet and puts Fix in it. A folder item can therefore exist in the tree without a list entry
// of its own.
void MacroTree::addList(TreeItemHandle node, int location) {
  MacroList* macros = list(location);
  if (macros == nullptr) return;
  for (MacroListItem* entry = macros->firstItem(); entry != nullptr; entry = entry->next()) {
    if (entry->state() != MacroListItem::kStatePresent) continue;
    const std::vector<std::u16string> parts = splitPath(Utf8ToUtf16(entry->name()));
    TreeItemHandle parent = node;
    for (std::size_t i = 0; i < parts.size() && parent != 0; ++i) {
      const bool folder = i + 1 < parts.size() || entry->isFolder();
      // Under the single root all lists share one tree. A name that an earlier list has put there
      // is reused, so the item keeps the location of that earlier list.
      TreeItemHandle found = child(parent, parts[i], folder);
      if (found == 0)
        found = insert(parent, parts[i], location, folder, folder ? kImageFolder : kImageMacro);
      parent = found;
    }
  }
}

// Rebuilds the tree from nothing. All item handles become invalid, so the selection is carried
// over by location, name and folder flag and searched for again at the end.
void MacroTree::fill() {
  if (tree_ == 0) return;
  const int keptLocation = location_;
  const std::u16string keptName = name_;
  const bool keptFolder = selectedFolder_;
  // Deleting and inserting items moves the control's selection. Without the flag those notices
  // would overwrite the stored selection and the name box.
  updating_ = true;
  newFolder_ = 0;
  SendMessage(tree_, kTvmDeleteItem, 0, static_cast<LParam>(kTreeRoot));
  // The file folders are read afresh each time, while the server's lists are used as they stand.
  general_->scan();
  workspace_->scan();
  // This is the order of the top nodes. Under a single root it also decides which place wins when
  // two hold the same name.
  static constexpr int kOrder[] = {kPlayDatabase, kPlayRelated, kPlayWorkspace, kPlayGeneral};
  static constexpr std::uint32_t kNames[] = {kTextDatabase, kTextRelated, kTextWorkspace,
                                             kTextGeneral};
  if (options_.allLocations) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (!showsLocation(kOrder[i])) continue;
      const TreeItemHandle node =
          insert(kTreeRoot, MacroUiText(kNames[i]), kOrder[i], true, kImageLocation);
      addList(node, kOrder[i]);
      SendMessage(tree_, kTvmExpand, kTveExpand, static_cast<LParam>(node));
    }
  } else {
    const int rootLocation = options_.databaseOnly ? kPlayAnyDatabase : kPlayAny;
    const TreeItemHandle root = insert(
        kTreeRoot, MacroUiText(options_.databaseOnly ? kTextAllDatabaseMacros : kTextAllMacros),
        rootLocation, true, kImageLocation);
    for (int location : kOrder) {
      if (showsLocation(location)) addList(root, location);
    }
    SendMessage(tree_, kTvmExpand, kTveExpand, static_cast<LParam>(root));
  }
  updating_ = false;
  int nodes = 0;
  for (TreeItemHandle node = nextItem(tree_, kTvgnRoot, 0); node != 0;
       node = nextItem(tree_, kTvgnNext, node)) {
    ++nodes;
  }
  TraceLog(1, 0, "Macro tree filled: %d top nodes, %d items", nodes,
           static_cast<int>(SendMessage(tree_, kTvmGetCount, 0, 0)));
  location_ = keptLocation;
  name_ = keptName;
  selectedFolder_ = keptFolder;
  if (!name_.empty()) {
    const int where = MacroLocationOf(location_);
    if (const TreeItemHandle item = find(where, name_, selectedFolder_); item != 0) {
      // The item is selected silently, so the text in the name box stays as the user left it.
      updating_ = true;
      SendMessage(tree_, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(item));
      SendMessage(tree_, kTvmEnsureVisible, 0, static_cast<LParam>(item));
      updating_ = false;
    }
  }
  showDescription(selectedItem());
}

TreeItemHandle MacroTree::nodeOf(int location) const {
  for (TreeItemHandle node = nextItem(tree_, kTvgnRoot, 0); node != 0;
       node = nextItem(tree_, kTvgnNext, node)) {
    if (dataLocation(getData(tree_, node)) == location) return node;
  }
  return 0;
}

// Looks for a path below each candidate node and returns the first match. In the tree with a
// single root there is only one candidate, and the location is not considered.
TreeItemHandle MacroTree::find(int location, std::u16string_view path, bool folder) const {
  std::vector<TreeItemHandle> nodes;
  if (!options_.allLocations) {
    nodes.push_back(nextItem(tree_, kTvgnRoot, 0));
  } else if (location == kPlayAny || location == kPlayAnyDatabase) {
    for (int each : {kPlayDatabase, kPlayRelated, kPlayWorkspace, kPlayGeneral}) {
      // This relies on the numbering: the two file places must lie below kPlayRelated for the
      // comparison to leave them out.
      if (location == kPlayAnyDatabase && each < kPlayRelated) continue;
      nodes.push_back(nodeOf(each));
    }
  } else {
    nodes.push_back(nodeOf(location));
  }
  const std::vector<std::u16string> parts = splitPath(path);
  for (TreeItemHandle node : nodes) {
    if (node == 0) continue;
    if (parts.empty()) return node;
    TreeItemHandle item = node;
    for (std::size_t i = 0; i < parts.size() && item != 0; ++i) {
      // Parts before the last one must be folders; the flag from the caller applies to the last
      // part only. A missing part gives 0, which ends the walk.
      item = child(item, parts[i], i + 1 < parts.size() || folder);
    }
    if (item != 0) return item;
  }
  return 0;
}

// A macro is preferred to a folder of the same path. updating_ stays off, unlike in fill, so the
// notice from the control is treated like a user's choice.
bool MacroTree::select(int location, std::u16string_view path) {
  TreeItemHandle item = find(location, path, false);
  if (item == 0) item = find(location, path, true);
  if (item == 0) return false;
  SendMessage(tree_, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(item));
  SendMessage(tree_, kTvmEnsureVisible, 0, static_cast<LParam>(item));
  return true;
}

int MacroTree::locationOf(TreeItemHandle item) const { return dataLocation(getData(tree_, item)); }

bool MacroTree::isFolder(TreeItemHandle item) const {
  return (getData(tree_, item) & kMacroTreeFolderBit) != 0;
}

bool MacroTree::isTopNode(TreeItemHandle item) const {
  return item != 0 && nextItem(tree_, kTvgnParent, item) == 0;
}

// The labels are gathered from the item upwards and joined in reverse. The top node is left out,
// as it names a place: Fix in Tools under it gives "Tools/Fix", and the top node itself gives an
// empty path.
std::u16string MacroTree::pathOf(TreeItemHandle item) const {
  std::vector<std::u16string> parts;
  for (; item != 0 && !isTopNode(item); item = nextItem(tree_, kTvgnParent, item)) {
    parts.push_back(TreeItemText(tree_, item));
  }
  std::u16string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += u'/';
    path += *it;
  }
  return path;
}

TreeItemHandle MacroTree::selectedItem() const {
  return tree_ != 0 ? nextItem(tree_, kTvgnCaret, 0) : 0;
}

void MacroTree::setSelection(int location, std::u16string name, bool folder) {
  location_ = location;
  if (name.size() > kMacroNameLimit) name.resize(kMacroNameLimit);
  name_ = std::move(name);
  selectedFolder_ = folder;
}

void MacroTree::showDescription(TreeItemHandle item) {
  if (dialog_ == 0) return;
  std::u16string description;
  std::u16string folder;
  if (item != 0 && !isTopNode(item)) {
    const std::u16string path = pathOf(item);
    if (!isFolder(item)) {
      if (MacroListItem* entry = findListItem(locationOf(item), Utf16ToUtf8(path), false)) {
        char* text = nullptr;
        // The description held by the entry is used if there is one; otherwise it is asked for
        // along with the contents. That text belongs to this method and is freed below, where a
        // null pointer does no harm.
        if (entry->description() != nullptr) {
          description = Utf8ToUtf16(entry->description());
        } else if (entry->getContents(&text, nullptr, nullptr) == S_OK && text != nullptr) {
          description = Utf8ToUtf16(text);
        }
        std::free(text);
      }
    }
    // The folder line shows a folder's own path, but for a macro only what stands before the last
    // slash: "Tools/Fix" gives "Tools", and a macro at the top level gives nothing.
    const std::size_t slash = path.find_last_of(u"/\\");
    if (isFolder(item)) {
      folder = path;
    } else if (slash != std::u16string::npos) {
      folder = path.substr(0, slash);
    }
  }
  SetDlgItemText(dialog_, kDescriptionBox, description);
  SetDlgItemText(dialog_, kFolderText, u"Folder: " + folder);
  std::u16string where;
  // Without an item the chosen location counts. The combined locations have no text here, so the
  // line is then left blank.
  switch (item != 0 ? locationOf(item) : location_) {
    case kPlayGeneral:
      where = MacroUiText(kTextGeneral);
      break;
    case kPlayWorkspace:
      where = MacroUiText(kTextWorkspace);
      break;
    case kPlayRelated:
      where = MacroUiText(kTextRelated);
      break;
    case kPlayDatabase:
      where = MacroUiText(kTextDatabase);
      break;
    default:
      break;
  }
  SetDlgItemText(dialog_, kLocationText, where.empty() ? u"" : MacroUiText(kTextLocation) + where);
}

void MacroTree::selectionChanged(TreeItemHandle item, bool namesMacros) {
  if (updating_) return;
  if (item == 0) {
    showDescription(0);
    return;
  }
  const bool folder = isFolder(item);
  const std::u16string path = pathOf(item);
  // The stored location carries the folder bit as well, which is why later users pass it through
  // MacroLocationOf before comparing it.
  setSelection(locationOf(item) | (folder ? static_cast<int>(kMacroTreeFolderBit) : 0), path,
               folder);
  // With namesMacros set, choosing a folder leaves the name box alone, so a name already typed is
  // kept.
  if (!(folder && namesMacros)) {
    const std::size_t slash = path.find_last_of(u"/\\");
    // Changing the box can lead to nameTyped, which would reset the location just stored to the
    // general one. The flag makes it return early.
    updating_ = true;
    SetDlgItemText(dialog_, kNameBox,
                   slash == std::u16string::npos ? path : path.substr(slash + 1));
    updating_ = false;
  }
  showDescription(item);
}

void MacroTree::nameTyped(const std::u16string& name) {
  if (updating_) return;
  // Typed text does not tell which place is meant, so the location returns to the widest one
  // allowed and the description is emptied.
  setSelection(options_.databaseOnly ? kPlayAnyDatabase : kPlayAny, name, false);
  showDescription(0);
}

// Searches one list, or for a combined location the shown ones in display order, and returns the
// first present entry whose whole path matches without regard to ASCII case. foundAt is written
// only on a match, so callers have to preset it.
MacroListItem* MacroTree::findListItem(int location, std::string_view name, bool folder,
                                       int* foundAt) {
  location = MacroLocationOf(location);
  std::vector<int> where;
  if (location == kPlayAny || location == kPlayAnyDatabase) {
    for (int each : {kPlayDatabase, kPlayRelated, kPlayWorkspace, kPlayGeneral}) {
      if (location == kPlayAnyDatabase && each < kPlayRelated) continue;
      if (showsLocation(each)) where.push_back(each);
    }
  } else {
    where.push_back(location);
  }
  const std::string wanted(name);
  for (int each : where) {
    MacroList* macros = list(each);
    if (macros == nullptr) continue;
    for (MacroListItem* entry = macros->firstItem(); entry != nullptr; entry = entry->next()) {
      if (entry->state() != MacroListItem::kStatePresent || entry->isFolder() != folder) continue;
      if (!EqualsIgnoringAsciiCase(entry->name(), wanted)) continue;
      if (foundAt != nullptr) *foundAt = each;
      return entry;
    }
  }
  return nullptr;
}

// S_FALSE tells that nothing was attempted: no real item, no right to change, no list, or a
// refusal. Only a folder is asked about here.
HRESULT MacroTree::deleteItem(TreeItemHandle item, WindowHandle owner) {
  if (item == 0 || isTopNode(item)) return S_FALSE;
  const int location = locationOf(item);
  if (!mayChange(location)) {
    MessageBeep(0);
    return S_FALSE;
  }
  MacroList* macros = list(location);
  if (macros == nullptr) return S_FALSE;
  const std::string path = Utf16ToUtf8(pathOf(item));
  std::vector<MacroListItem*> doomed;
  if (isFolder(item)) {
    std::u16string ask = MacroUiText(kTextDeleteFolder);
    // The placeholder is replaced by hand and not through a format call, so a percent sign in the
    // path is harmless.
    if (const std::size_t at = ask.find(u"%s"); at != std::u16string::npos)
      ask.replace(at, 2, Utf8ToUtf16(path));
    if (UiMessageBoxW(owner, kNoHelpContext, ask.c_str(), MacroUiText(kTextDeleteCaption).c_str(),
                      kMbYesNo | kMbIconQuestion) != kIdYes) {
      return S_FALSE;
    }
    // The entries are collected before anything is deleted, so they can be sorted. "A/B/x" with
    // two slashes goes before "A/y" with one.
    for (MacroListItem* entry = macros->firstItem(); entry != nullptr; entry = entry->next()) {
      if (entry->state() == MacroListItem::kStatePresent && startsWithFolder(entry->name(), path))
        doomed.push_back(entry);
    }
    // Children before their folders: the deepest names first.
    std::stable_sort(doomed.begin(), doomed.end(), [](MacroListItem* a, MacroListItem* b) {
      return std::count(a->name(), a->name() + std::strlen(a->name()), '/') >
             std::count(b->name(), b->name() + std::strlen(b->name()), '/');
    });
    // The folder's own entry goes last, after its contents. There may be none if the folder is
    // known only from the names inside it.
    if (MacroListItem* own = findListItem(location, path, true)) doomed.push_back(own);
  } else if (MacroListItem* own = findListItem(location, path, false)) {
    doomed.push_back(own);
  }
  HRESULT result = S_OK;
  // A failure does not stop the loop. The remaining entries are still tried, and the last error is
  // what the caller gets.
  for (MacroListItem* entry : doomed) {
    IRConv* conv = nullptr;
    const HRESULT started = entry->openForEdit(&conv, false, false, true);
    const HRESULT opened = finished(started, conv);
    entry->closeEdit();
    if (FAILED(opened)) {
      TraceLog(1, 0, "Deleting macro %s failed (%08X)", entry->name(),
               static_cast<unsigned>(opened));
      result = opened;
      continue;
    }
    // The entry stays in the list and is only marked, and the loops that look for present entries
    // then pass it over.
    entry->setState(MacroListItem::kStateGone);
  }
  // After full success it is enough to remove the item with all below it. After a failure some
  // entries may be gone and others not, so the tree is built again.
  if (SUCCEEDED(result)) {
    SendMessage(tree_, kTvmDeleteItem, 0, static_cast<LParam>(item));
  } else {
    fill();
  }
  return result;
}

bool MacroTree::mayEditLabel(TreeItemHandle item) const {
  return item != 0 && !isTopNode(item) && mayChange(locationOf(item));
}

TreeItemHandle MacroTree::beginNewFolder() {
  TreeItemHandle selected = selectedItem();
  if (selected == 0) return 0;
  // With a macro selected, the new folder goes beside it, into the macro's parent.
  if (!isFolder(selected)) selected = nextItem(tree_, kTvgnParent, selected);
  if (selected == 0) return 0;
  const int location = locationOf(selected);
  // A negative location stands for several places at once, which leaves open where the folder
  // should be made.
  if (location < 0 || !mayMakeFolder(location)) return 0;
  const TreeItemHandle made = insert(selected, u"", location, true, kImageFolder);
  if (made == 0) return 0;
  // labelEditEnded tells a new folder from a rename by this handle, so it is set before editing
  // starts. If editing cannot start, the empty item is taken out again.
  newFolder_ = made;
  SendMessage(tree_, kTvmSelectItem, kTvgnCaret, static_cast<LParam>(made));
  if (SendMessage(tree_, kTvmEditLabel, 0, static_cast<LParam>(made)) == 0) {
    newFolder_ = 0;
    SendMessage(tree_, kTvmDeleteItem, 0, static_cast<LParam>(made));
    return 0;
  }
  return made;
}

bool MacroTree::beginRename() {
  const TreeItemHandle item = selectedItem();
  if (!mayEditLabel(item)) return false;
  return SendMessage(tree_, kTvmEditLabel, 0, static_cast<LParam>(item)) != 0;
}

// Finishes both a new folder and a rename. True lets the control keep the new label. A null text
// means that the edit was cancelled.
bool MacroTree::labelEditEnded(TreeItemHandle item, const char16_t* text) {
  const int location = locationOf(item);
  MacroList* macros = list(location);
  const std::u16string label = text != nullptr ? text : u"";
  if (item == newFolder_) {
    newFolder_ = 0;
    const std::u16string parent = pathOf(nextItem(tree_, kTvgnParent, item));
    const std::string name = Utf16ToUtf8(parent.empty() ? label : parent + u"/" + label);
    bool made = false;
    // The name must be valid and not yet taken by a folder in this place. A cancelled or empty
    // label fails as well, and the item made for editing is then removed below.
    if (text != nullptr && !label.empty() && macros != nullptr &&
        IsValidMacroName(name.c_str()) != 0 && findListItem(location, name, true) == nullptr) {
      if (MacroListItem* entry = macros->addFolder(name.c_str())) {
        IRConv* conv = nullptr;
        const HRESULT created = entry->create(&conv, name.c_str());
        // The entry is added before the request is made, so its state is settled afterwards:
        // present on success, gone on failure, which hides it from later searches.
        if (SUCCEEDED(finished(created, conv))) {
          entry->setState(MacroListItem::kStatePresent);
          made = true;
        } else {
          entry->setState(MacroListItem::kStateGone);
        }
      }
    }
    if (!made) {
      SendMessage(tree_, kTvmDeleteItem, 0, static_cast<LParam>(item));
      return false;
    }
    setSelection(location | static_cast<int>(kMacroTreeFolderBit), Utf8ToUtf16(name), true);
    return true;
  }
  if (text == nullptr || macros == nullptr || !mayEditLabel(item)) return false;
  // The control takes over the new label only after this method returns true, so the path still
  // gives the old name that the list knows.
  const std::u16string oldPath = pathOf(item);
  const std::size_t slash = oldPath.find_last_of(u"/\\");
  // Only the last part changes: "Tools/Fix" with the label "Mend" becomes "Tools/Mend".
  const std::u16string newPath =
      (slash == std::u16string::npos ? std::u16string() : oldPath.substr(0, slash + 1)) + label;
  const std::string newName = Utf16ToUtf8(newPath);
  if (label.empty() || IsValidMacroName(newName.c_str()) == 0) return false;
  MacroListItem* entry = findListItem(location, Utf16ToUtf8(oldPath), isFolder(item));
  if (entry == nullptr) return false;
  IRConv* conv = nullptr;
  const HRESULT renamed = entry->rename(&conv, newName.c_str());
  if (FAILED(finished(renamed, conv))) return false;
  if (entry->isFolder()) {
    // The macros inside the folder now stand under its new name.
    const std::string oldName = Utf16ToUtf8(oldPath);
    // Renaming Tools to Kit turns "Tools/Fix" into "Kit" plus "/Fix". Cutting by the old name's
    // byte length works even if the case differs, since ignoring ASCII case does not change
    // lengths.
    for (MacroListItem* inner = macros->firstItem(); inner != nullptr; inner = inner->next()) {
      if (inner != entry && startsWithFolder(inner->name(), oldName)) {
        (void)inner->setName((newName + std::string(inner->name() + oldName.size())).c_str());
      }
    }
  }
  macros->countChange();
  if (item == selectedItem()) {
    // The name box follows only if the renamed item is the selected one, and the flag keeps the
    // change from counting as typing.
    updating_ = true;
    SetDlgItemText(dialog_, kNameBox, label);
    updating_ = false;
  }
  setSelection(location | (entry->isFolder() ? static_cast<int>(kMacroTreeFolderBit) : 0), newPath,
               entry->isFolder());
  return true;
}

// ---- the last macro.

namespace {

constexpr const char* kUiKey = "User Interface";

// Holds the last macro for the whole process. read tells a value not yet fetched from one that is
// really empty.
struct Remembered {
  bool read = false;
  int location = kPlayAny;
  std::u16string name;
};

Remembered& remembered() {
  static Remembered last;
  return last;
}

void readRemembered() {
  Remembered& last = remembered();
  if (last.read) return;
  last.read = true;
  char16_t buffer[kMacroNameLimit + 1] = {};
  // The buffer has one place more than the limit, for the terminating null.
  GetRegistryStringW(u"User Interface", u"Last Macro Name", u"", buffer, kMacroNameLimit + 1);
  last.name = buffer;
  last.location = static_cast<int>(
      GetRegistryDword(kUiKey, "Last Macro Location", static_cast<std::uint32_t>(kPlayAny)));
}

}  // namespace

void LastMacro(int* location, std::u16string* name) {
  readRemembered();
  if (location != nullptr) *location = remembered().location;
  if (name != nullptr) *name = remembered().name;
}

void SetLastMacro(int location, const std::u16string& name) {
  // The stored values are fetched first. Otherwise the comparison below would run against the
  // defaults, and the next read would overwrite what is set here.
  readRemembered();
  Remembered& last = remembered();
  // The name is cut to the length that can be read back, so an overlong name still compares equal
  // the next time and causes no further registry writes.
  std::u16string kept = name.substr(0, std::min(name.size(), kMacroNameLimit));
  if (last.location == location && last.name == kept) return;
  last.location = location;
  last.name = kept;
  (void)SetRegistryStringW(u"User Interface", u"Last Macro Name", kept.c_str(), u"");
  (void)SetRegistryDword(kUiKey, "Last Macro Location", static_cast<std::uint32_t>(location),
                         static_cast<std::uint32_t>(kPlayAny));
}

// Only the copy in memory is dropped; the next use reads the registry again.
void ForgetLastMacro() { remembered() = Remembered{}; }

// Cuts to 99 characters, turns underscores into spaces and trims, in that order, so underscores at
// the ends vanish too: "_My_Macro_" gives "My Macro". A name of nothing but spaces and underscores
// gives an empty string.
std::u16string SaveMacroName(std::u16string_view typed) {
  std::u16string name(typed.substr(0, std::min<std::size_t>(typed.size(), 99)));
  std::replace(name.begin(), name.end(), u'_', u' ');
  const std::size_t first = name.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  const std::size_t last = name.find_last_not_of(u' ');
  return name.substr(first, last - first + 1);
}

}  // namespace norvane::scripting
