/*
 * Loads lists of macros from a server and fetches, edits, renames and saves the macros in them.
 * requestMacroList() sends the list command, and RListMacros turns the reply entries into items of
 * one of two lists: the database's own macros or the group's. Contents are fetched later, item by
 * item: getContents() asks, onMacroGet() finds the item by its full name, and receive() stores the
 * parts and completes the item's waiter. Edits run on a separate lock request that openForEdit()
 * starts and save() uses and closes. Callers watch the status of the reference-counted requests
 * they are handed.
 */
#include "Client/Program/Source/serverlink/MacroListRequests.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/service/shared/MacroMessages.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane {
namespace {

constexpr std::uint32_t kTraceMacros = 0x4;  // category 2
// The frame's lookup of macro safety levels; null until installed.
MacroTrustLookup g_macroTrustLookup = nullptr;
constexpr std::uint32_t kMacroListOptions = wire::kMacroListFolders | wire::kMacroListDescend;

// The text needs no zero byte of its own, as the extra zero-filled byte ends the copy. A length of
// 0 gives an empty string, so null means only that memory ran out.
char* heapText(const char* text, std::size_t length) {
  auto* copy = static_cast<char*>(PrivateHeapAlloc(length + 1));  // zero-filled
  if (copy != nullptr) {
    std::memcpy(copy, text, length);
  }
  return copy;
}

// Sends a built command on the request, which becomes pending; the request
// goes out referenced once more when it is to be kept too.
HRESULT startRequest(MacroRequestConv* request, std::uint16_t code,
                     const std::vector<std::uint8_t>& built) {
  // A result of 0 means the block was not sent. The status is then left alone, and the caller
  // releases the request.
  if (request->sendBlock(code, built.data(), built.size(), 0) == 0) {
    return E_FAIL;
  }
  request->setStatus(kStatePending);
  return S_OK;
}

}  // namespace

// A doneCode_ of 0 means that no message completes the request here. The contents waiter of an
// item is made that way: only S_FAIL acts on it here, and receive() marks it done once the awaited
// parts are in.
void MacroRequestConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (code == wire::S_FAIL) {
    setStatus(StatusOfFail(message));
  } else if (doneCode_ != 0 && code == doneCode_) {
    setStatus(kStateDone);
  }
}

// ---- items ------------------------------------------------------------------

MacroListItemDatabase::MacroListItemDatabase(MacroListHolder* list, RFORMATFILE* formatFile,
                                             bool groupItem)
    : MacroListItem(list, list->kind()),
      formatFile_(formatFile),
      itemFlags_(groupItem ? kGroupItem : 0) {}

// The item comes back unnamed and in no list, so the caller must delete it if a later step fails
// before link(). The waiter is made once and serves every contents request of the item.
MacroListItemDatabase* MacroListItemDatabase::make(MacroListHolder* list, RFORMATFILE* formatFile,
                                                   bool groupItem) {
  auto* item = new (std::nothrow) MacroListItemDatabase(list, formatFile, groupItem);
  if (item == nullptr) {
    return nullptr;
  }
  item->waiter_ = new MacroRequestConv(formatFile->server(), "MacroListItemDatabase", 0);
  if (item->waiter_ == nullptr) {
    delete item;
    return nullptr;
  }
  return item;
}

MacroListItemDatabase::~MacroListItemDatabase() {
  // The item gives up only its own references. A caller that was handed the lock or the waiter
  // holds another one and must still release it.
  closeEdit();
  PrivateHeapFree(text_);
  IRConv::SafeRelease(waiter_);
}

// Database macros carry a "./" prefix in their full name and group macros do not: "Sum" becomes
// "./Sum" in the first case and stays "Sum" in the second. onMacroGet() relies on this prefix to
// choose the list, so the two must change together.
char* MacroListItemDatabase::fullName(const char* name) const {
  const std::string full =
      (itemFlags_ & kGroupItem) != 0 ? std::string(name) : "./" + std::string(name);
  return heapText(full.c_str(), full.size());
}

// Hands out copies of cached parts and asks the server for the rest. S_OK with a null waiter means
// that everything asked for is in hand. S_OK with a waiter means that something is still on its
// way: the caller waits for it and then calls again, as the reply fills the item and not the
// pointers passed here.
HRESULT MacroListItemDatabase::getContents(char** description, char** text, IRConv** waiter) {
  if (description != nullptr) {
    *description = nullptr;
  }
  if (text != nullptr) {
    *text = nullptr;
  }
  if (waiter != nullptr) {
    *waiter = nullptr;
  }
  const bool stale = (itemFlags_ & kStale) != 0;
  // A caller that can wait is not given stale copies but waits for fresh ones. A caller without a
  // waiter gets what is cached, stale or not.
  const bool handOut = waiter == nullptr || !stale;
  std::uint8_t want = 0;
  if (description != nullptr) {
    if (this->description() != nullptr && handOut) {
      *description = heapText(this->description(), std::strlen(this->description()));
      if (*description == nullptr) {
        return E_OUTOFMEMORY;
      }
    } else {
      want |= wire::kMacroGetDescription;
    }
  }
  if (text != nullptr) {
    if (text_ != nullptr && handOut) {
      *text = heapText(text_, std::strlen(text_));
      if (*text == nullptr) {
        return E_OUTOFMEMORY;
      }
    } else {
      want |= wire::kMacroGetBody;
    }
  }
  // A stale item has each of its cached parts fetched again, even those this caller did not ask
  // for, because receive() clears the stale mark for the whole item.
  if (stale) {
    want |= (this->description() != nullptr ? wire::kMacroGetDescription : 0) |
            (text_ != nullptr ? wire::kMacroGetBody : 0);
  }
  if (want == 0) {
    return S_OK;
  }
  // What is asked already is not asked again.
  std::uint8_t ask = want;
  // With both parts wanted and the description already requested, only the body is asked for now.
  // If nothing is left to ask, the caller simply joins the wait on the pending waiter.
  if ((itemFlags_ & kDescriptionRequested) != 0) {
    ask &= ~wire::kMacroGetDescription;
  }
  if ((itemFlags_ & kTextRequested) != 0) {
    ask &= ~wire::kMacroGetBody;
  }
  if (ask != 0) {
    char* full = fullName(name());
    if (full == nullptr) {
      return E_OUTOFMEMORY;
    }
    TraceLog(kTraceMacros, 0, "Sending C_MACRO_GET(%s,\"%s\",%s%s)",
             (itemFlags_ & kGroupItem) != 0 ? "group" : "database", name(),
             (ask & wire::kMacroGetDescription) != 0 ? "DESC " : "",
             (ask & wire::kMacroGetBody) != 0 ? "TEXT " : "");
    const std::vector<std::uint8_t> built = wire::BuildMacroGetCommand({0, ask, full});
    PrivateHeapFree(full);
    // The requested bits are set only after the send has worked. Set earlier, they would keep
    // later calls from asking again after a failed send.
    if (formatFile_->sendBlock(wire::C_MACRO_GET, built.data(), built.size(), 0) == 0) {
      return E_FAIL;
    }
    if ((ask & wire::kMacroGetDescription) != 0) {
      itemFlags_ |= kDescriptionRequested;
    }
    if ((ask & wire::kMacroGetBody) != 0) {
      itemFlags_ |= kTextRequested;
    }
    waiter_->setStatus(kStatePending);
  }
  // There is nothing to hand this caller to wait on. The request stays in progress all the same,
  // and its reply fills the item for a later call.
  if (waiter == nullptr) {
    return E_FAIL;
  }
  // This reference belongs to the caller, while the item keeps its own for the next request.
  waiter_->addRef();
  *waiter = waiter_;
  return S_OK;
}

void MacroListItemDatabase::receive(std::uint8_t flags, const char* description,
                                    std::size_t descriptionLength, const char* text,
                                    std::size_t textLength) {
  // The state is set before the description, because setDescription() below is passed state() and
  // would otherwise write the old value back.
  setState((flags & wire::kMacroGetFound) != 0 ? kStatePresent : kStateGone);
  itemFlags_ &= ~kStale;
  if ((flags & wire::kMacroGetDescription) != 0) {
    setDescription(description, descriptionLength, state());
    itemFlags_ &= ~kDescriptionRequested;
  }
  if ((flags & wire::kMacroGetBody) != 0) {
    char* copy = heapText(text, textLength);
    // When memory runs out the old text stays, but the requested bit is still cleared below, so
    // the waiter can complete and the text can be asked for again.
    if (copy != nullptr) {
      PrivateHeapFree(text_);
      text_ = copy;
    }
    itemFlags_ &= ~kTextRequested;
  }
  // The two parts may arrive in separate replies. If both were requested and this one brings only
  // the description, kTextRequested is still set and the waiter stays pending.
  if ((itemFlags_ & (kDescriptionRequested | kTextRequested)) == 0) {
    waiter_->setStatus(kStateDone);
  }
}

// An item with no request under way is left untouched, so onMacroGet() can call this on whole
// lists without spoiling waiters that are already done. Clearing the bits lets the next
// getContents() ask again.
void MacroListItemDatabase::failRequest(std::uint32_t status) {
  if ((itemFlags_ & (kDescriptionRequested | kTextRequested)) == 0) {
    return;
  }
  itemFlags_ &= ~(kDescriptionRequested | kTextRequested);
  waiter_->setStatus(status);
}

HRESULT MacroListItemDatabase::openForEdit(IRConv** out, bool flagA, bool flagB, bool deleteFlag) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  // A folder is deleted by renaming it to an empty name, so no lock is taken and the caller gets a
  // rename request to wait on.
  if (deleteFlag && isFolder()) {
    return rename(out, "");
  }
  // An item holds one lock at most. The earlier one is given up before the new request starts, so
  // it is gone even if that request fails.
  closeEdit();
  auto* lock = new MacroRequestConv(formatFile_->server(), "MacroListItemDatabaseLock",
                                    wire::S_MACRO_EDIT_START);
  if (lock == nullptr) {
    return E_OUTOFMEMORY;
  }
  char* full = fullName(name());
  if (full == nullptr) {
    lock->Release();
    return E_OUTOFMEMORY;
  }
  // The modes exclude each other and the first match wins: deleteFlag goes before flagA, and flagA
  // before flagB.
  const std::uint8_t mode = deleteFlag ? wire::kMacroEditDelete
                            : flagA    ? wire::kMacroEditMustExist
                            : flagB    ? wire::kMacroEditMustBeNew
                                       : 0;
  const std::vector<std::uint8_t> built =
      wire::BuildMacroEditStartCommand({0, formatFile_->convId(), mode, full});
  PrivateHeapFree(full);
  if (startRequest(lock, wire::C_MACRO_EDIT_START, built) != S_OK) {
    lock->Release();
    return E_FAIL;
  }
  // The first reference stays in lock_ until closeEdit(), and the added one is the caller's. The
  // lock is still pending at this point; S_OK says only that the request was sent.
  lock_ = lock;
  lock->addRef();
  *out = lock;
  return S_OK;
}

HRESULT MacroListItemDatabase::rename(IRConv** out, const char* newName) {
  char* from = fullName(name());
  // An empty new name must not pass through fullName(), which would turn it into "./" for a
  // database macro.
  char* to = newName != nullptr && newName[0] != '\0' ? fullName(newName) : heapText("", 0);
  HRESULT result = E_OUTOFMEMORY;
  if (from != nullptr && to != nullptr) {
    // MacroRenameRequest() puts the names into its command before it returns, so both texts can be
    // freed below whatever the result.
    result = MacroRenameRequest(formatFile_, out, from, to);
  }
  PrivateHeapFree(from);
  PrivateHeapFree(to);
  return result;
}

// Creation is sent as a rename from an empty old name. The item lends only its file and its group
// or database prefix; its own name is not used, and no list is changed here.
HRESULT MacroListItemDatabase::create(IRConv** out, const char* newName) {
  char* to = fullName(newName != nullptr ? newName : "");
  if (to == nullptr) {
    return E_OUTOFMEMORY;
  }
  const HRESULT result = MacroRenameRequest(formatFile_, out, "", to);
  PrivateHeapFree(to);
  return result;
}

void MacroListItemDatabase::closeEdit() {
  // lock_ is cleared before the release, so code that runs during the release finds no edit open.
  MacroRequestConv* lock = lock_;
  lock_ = nullptr;
  IRConv::SafeRelease(lock);
}

HRESULT MacroListItemDatabase::save(const char* description, const char* text) {
  // openForEdit() must come first, since the save travels on the lock's own request.
  if (lock_ == nullptr) {
    return E_UNEXPECTED;
  }
  wire::MacroSaveCommand command;
  command.description = description != nullptr ? description : "";
  command.body = text != nullptr ? text : "";
  const std::vector<std::uint8_t> built = wire::BuildMacroSaveCommand(command);
  if (lock_->sendBlock(wire::C_MACRO_SAVE, built.data(), built.size(), 0) == 0) {
    return E_FAIL;
  }
  // The edit ends with a save that was sent; after a failed send the lock is kept, so the caller
  // can try again. S_OK does not say that the server has stored the macro.
  closeEdit();
  return S_OK;
}

// Changes only the local copy and sends nothing. A null text or description clears that part, and
// getContents() will then fetch it when asked.
void MacroListItemDatabase::setContents(const char* description, const char* text) {
  setDescription(description, description != nullptr ? std::strlen(description) : 0, kStatePresent);
  list()->countChange();
  PrivateHeapFree(text_);
  text_ = text != nullptr ? heapText(text, std::strlen(text)) : nullptr;
}

void MacroListItemDatabase::flush(std::uint8_t hash) {
  // The hash is a single byte, so a notice about another macro can match as well. That costs one
  // needless fetch, as the item is only marked here and nothing is sent until getContents() is
  // called.
  if (hash == nameHash()) {
    itemFlags_ |= kStale;
  }
}

// Expects full names, with the prefix that fullName() gives. The request is kept nowhere else, so
// the caller owns the only reference handed out through out. S_END completes it.
HRESULT MacroRenameRequest(RFORMATFILE* formatFile, IRConv** out, const char* oldName,
                           const char* newName) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  auto* request = new MacroRequestConv(formatFile->server(), "MacroListItemRename", wire::S_END);
  if (request == nullptr) {
    return E_OUTOFMEMORY;
  }
  const std::vector<std::uint8_t> built =
      wire::BuildMacroRenameCommand({0, formatFile->convId(), oldName != nullptr ? oldName : "",
                                     newName != nullptr ? newName : ""});
  if (startRequest(request, wire::C_MACRO_RENAME, built) != S_OK) {
    request->Release();
    return E_FAIL;
  }
  *out = request;
  return S_OK;
}

// ---- the list holders -------------------------------------------------------

MacroListItem* MacroListHolder::findItem(const char* name) {
  // Macros and folders share the list, and the first match is returned whatever its state. Callers
  // that care about kStateGone check it themselves.
  for (MacroListItem* item = firstItem(); item != nullptr; item = item->next()) {
    const int order =
        caseSensitiveNames() ? std::strcmp(item->name(), name) : strcasecmp(item->name(), name);
    if (order == 0) {
      return item;
    }
  }
  return nullptr;
}

namespace {

MacroListItem* addListItem(MacroListHolder* list, const char* name, std::uint32_t flags) {
  MacroListItemDatabase* item =
      MacroListItemDatabase::make(list, list->formatFile(), list->which() == 1);
  if (item == nullptr) {
    return nullptr;
  }
  if (!item->setName(name)) {
    // The item is not linked yet, so it can be deleted directly without leaving a dangling pointer
    // in the list.
    delete item;
    return nullptr;
  }
  item->setFlags(flags);
  return item;
}

}  // namespace

MacroListItem* MacroListHolder::addItem(const char* name) {
  MacroListItem* item = addListItem(this, name, MacroListItem::kVisible);
  if (item != nullptr) {
    item->setAttributes(MacroListItem::kAttributeListed);
    // New items start as kStateUnknown. A name that comes from the server's list is known to
    // exist, and findOrAddMacro() sets the state back for names that do not.
    item->setState(MacroListItem::kStatePresent);
    link(item);
  }
  return item;
}

MacroListItem* MacroListHolder::addFolder(const char* name) {
  MacroListItem* item = addListItem(this, name, MacroListItem::kVisible | MacroListItem::kFolder);
  if (item != nullptr) {
    // Unlike a macro, a folder does not get kAttributeListed.
    item->setState(MacroListItem::kStatePresent);
    link(item);
  }
  return item;
}

// ---- loading a list -----------------------------------------------------------

RListMacros::RListMacros(RFORMATFILE* formatFile, std::uint32_t which)
    : IRConv(formatFile->server(), "RListMacros"), formatFile_(formatFile), which_(which) {}

void RListMacros::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  if (formatFile_ == nullptr) {
    return;  // the file has gone
  }
  MacroListHolder& list = which_ == 0 ? formatFile_->databaseMacros() : formatFile_->groupMacros();
  if (code == wire::S_LIST) {
    // The byte count of the entries is at offset 14 and the entries start at 18, each ended by a
    // zero byte. A count of 13 can hold "Tools/", "Sum" and "/" (7 + 4 + 2 bytes), which adds the
    // folder "Tools" and the macro "Tools/Sum" and leaves the path empty again. The count is
    // checked against the message before any entry is read.
    const std::optional<std::uint32_t> total = message.u32(14);
    if (!total || !message.has(18, *total)) {
      failNotUnderstood();
      return;
    }
    const char* at = reinterpret_cast<const char*>(message.data()) + 18;
    const char* end = at + *total;
    while (at < end) {
      // The search stops at end, so an entry without its zero byte cannot carry the read past the
      // block.
      const std::size_t length = strnlen(at, static_cast<std::size_t>(end - at));
      if (at + length == end) {
        break;  // an entry without its zero byte ends the list
      }
      onEntry(at, length);
      at += length + 1;
    }
  } else if (code == wire::S_END) {
    // Only S_END marks the list as loaded. Until then findOrAddMacro() cannot take a missing name
    // as proof that the macro does not exist.
    list.setLoaded(true);
    setStatus(kStateDone);
  } else if (code == wire::S_FAIL) {
    const std::optional<std::uint32_t> error = message.u32(14);
    // Only the low 16 bits of the error are kept. A message too short to hold one counts as not
    // understood.
    setStatus(FailedStatus(static_cast<Status>(
        error.value_or(static_cast<std::uint32_t>(kStatusNotUnderstood)) & 0xFFFF)));
  }
}

// Follows the server's walk through the folders, with path_ as the current position: "Tools/"
// enters a folder, "Sum" is a macro in it, and "/" goes back up. path_ lasts from one S_LIST to
// the next, so a walk may continue in a later message.
void RListMacros::onEntry(const char* entry, std::size_t length) {
  MacroListHolder& list = which_ == 0 ? formatFile_->databaseMacros() : formatFile_->groupMacros();
  const std::size_t pathLength = std::strlen(path_);
  if (length == 0 || entry[length - 1] != '/') {
    // A macro, named by its path inside the folders walked.
    if (pathLength == 0) {
      list.addItem(std::string(entry, length).c_str());
      return;
    }
    // The 2 stands for the joining slash and the final zero byte: "Tools" and "Sum" need 5 + 3 + 2
    // = 10 bytes.
    if (pathLength + length + 2 > kPathBytes) {
      return;
    }
    path_[pathLength] = '/';
    std::memcpy(path_ + pathLength + 1, entry, length);
    path_[pathLength + 1 + length] = '\0';
    list.addItem(path_);
    // Cuts the macro's name off again, so the next entry starts from the folder.
    path_[pathLength] = '\0';
    return;
  }
  if (length == 1) {
    // A lone "/": the walk leaves a folder.
    char* last = std::strrchr(path_, '/');
    // "Tools/Old" goes back to "Tools". A path without a slash is one folder deep, so leaving it
    // gives the empty path.
    if (last != nullptr) {
      *last = '\0';
    } else {
      path_[0] = '\0';
    }
    return;
  }
  if (pathLength + length + 2 > kPathBytes) {
    return;
  }
  std::size_t at = pathLength;
  if (at != 0) {
    path_[at++] = '/';
  }
  // The entry's trailing slash is left out: from "Tools/", 5 of the 6 characters are copied and
  // the zero byte follows them.
  std::memcpy(path_ + at, entry, length - 1);
  path_[at + length - 1] = '\0';
  list.addFolder(path_);
}

// Each of the two lists has one request, made on first use and used again for reloads. kStatusOk
// with a null out means there is nothing to wait for; otherwise the caller gets its own reference
// to the pending request.
Status RFORMATFILE::requestMacroList(RListMacros** out, std::uint32_t which) {
  *out = nullptr;
  which &= 1;
  // Without this server level there are no group macros to ask for, which is treated as success
  // and not as an error.
  if (which == 1 && !serverLevelAbove16()) {
    return kStatusOk;
  }
  MacroListHolder& list = which == 0 ? databaseMacros_ : groupMacros_;
  RListMacros*& request = macroLists_[which];
  if (request == nullptr) {
    request = new RListMacros(this, which);
    if (request == nullptr) {
      return kStatusOutOfMemory;
    }
  }
  request->clearPath();
  const std::uint32_t state = StatusState(request->status());
  // A failed load is not tried again here; later calls return the same error for as long as the
  // request keeps that status.
  if (state == kStateFailed) {
    return static_cast<Status>(StatusError(request->status()));
  }
  // A finished list that is not stale needs no request, and a load already under way is shared
  // with this caller.
  if ((state == kStateDone && !list.stale()) || state == kStatePending) {
    if (state == kStatePending) {
      request->addRef();
      *out = request;
    }
    return kStatusOk;
  }
  // Only a finished but stale list gets here in this state. Its items are deleted before the
  // reload, so pointers to them must not be kept across this call.
  if (state == kStateDone) {
    list.deleteAllItems();
    list.setLoaded(false);
  }
  // The mark is cleared before the command goes out, so one set again during the load survives and
  // makes a later call reload the list.
  list.clearStale();
  wire::MacroListCommand command;
  command.formatFile = convId();
  command.options = kMacroListOptions;
  command.ownMacros = which == 0;
  request->attachServer(server());
  const std::vector<std::uint8_t> built = wire::BuildMacroListCommand(command);
  if (request->sendBlock(wire::C_MACRO_LIST, built.data(), built.size(), 0) == 0) {
    return kStatusNotQueued;
  }
  request->setStatus(kStatePending);
  request->addRef();
  *out = request;
  return kStatusOk;
}

// Returns null for a macro known to be gone, and for a plain name missing from a loaded list. A
// name with a slash is added even then: "Sum" gives null, while "Tools/Sum" becomes an item of
// unknown state, which a contents reply settles.
MacroListItemDatabase* RFORMATFILE::findOrAddMacro(MacroListHolder& list, const char* name) {
  MacroListItem* found = list.findItem(name);
  if (found != nullptr) {
    return found->state() != MacroListItem::kStateGone ? static_cast<MacroListItemDatabase*>(found)
                                                       : nullptr;
  }
  if (list.loaded() && std::strchr(name, '/') == nullptr) {
    return nullptr;
  }
  MacroListItem* added = list.addItem(name);
  if (added != nullptr) {
    // addItem() has marked the item as present, which nothing has confirmed yet.
    added->setState(MacroListItem::kStateUnknown);
  }
  return static_cast<MacroListItemDatabase*>(added);
}

int RFORMATFILE::copyMacroListStamp(std::uint8_t out[20]) const {
  // out must have room for 20 bytes; the array size in the signature is not enforced.
  std::memcpy(out, databaseMacros_.reserved(), 20);
  return 1;
}

void InstallMacroTrustLookup(MacroTrustLookup lookup) { g_macroTrustLookup = lookup; }

std::uint32_t RFORMATFILE::macroTrustLevel(MacroListHolder& list) {
  // A level of 0 means not known yet, so the lookup is repeated on each call until it gives a
  // positive level, which the list then keeps. Negative results are stored as 0.
  if (list.trustLevel() == 0 && g_macroTrustLookup != nullptr) {
    const char* host = server() != nullptr ? server()->address() : "";
    const int level =
        g_macroTrustLookup(host != nullptr ? host : "", fileName() != nullptr ? fileName() : "");
    list.setTrustLevel(level > 0 ? static_cast<std::uint32_t>(level) : 0);
  }
  return list.trustLevel();
}

void RFORMATFILE::onMacroGet(const wire::MessageReader& message) {
  const std::optional<wire::MacroGetReply> reply = wire::ParseMacroGetReply(WholeMessage(message));
  if (!reply) {
    // The reply names no item that can be trusted: every contents request
    // still waiting fails with it, so that no one waits for ever.
    for (MacroListHolder* list : {&databaseMacros_, &groupMacros_}) {
      for (MacroListItem* item = list->firstItem(); item != nullptr; item = item->next()) {
        // The cast holds because addListItem(), which fills both lists, makes only items of this
        // class.
        static_cast<MacroListItemDatabase*>(item)->failRequest(FailedStatus(kStatusNotUnderstood));
      }
    }
    failNotUnderstood();
    return;
  }
  TraceLog(kTraceMacros, 0, "Received S_MACRO_GET(\"%s\",exists=%s,length=%d)", reply->name.c_str(),
           (reply->flags & wire::kMacroGetFound) != 0 ? "TRUE" : "FALSE",
           static_cast<int>(reply->body.size()));
  // "./Sum" is looked up as "Sum" among the database macros, and a name without the prefix is
  // looked up unchanged among the group macros.
  const bool own = reply->name.compare(0, 2, "./") == 0;
  MacroListHolder& list = own ? databaseMacros_ : groupMacros_;
  MacroListItem* item = list.findItem(own ? reply->name.c_str() + 2 : reply->name.c_str());
  // A reload may have emptied the list since the request went out, so a reply can arrive for an
  // item that no longer exists.
  if (item == nullptr || item->state() == MacroListItem::kStateGone) {
    return;
  }
  static_cast<MacroListItemDatabase*>(item)->receive(reply->flags, reply->description.data(),
                                                     reply->description.size(), reply->body.data(),
                                                     reply->body.size());
}

}  // namespace norvane
