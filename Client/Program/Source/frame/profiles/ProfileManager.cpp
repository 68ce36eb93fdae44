/*
 * Runs the modal dialog that edits user profiles and applies the result to the open format file.
 * Opening is a chain: onInit starts the edit request, its completion starts the profile list, and
 * the finished list enables the controls. Status callbacks post commands to the window, so the
 * handlers run from onCommand. Selecting an unloaded profile fetches its record into a
 * ProfileEntry, which the four pages show. OK sends the changes, reads them back and then applies
 * them locally. List box rows, selected_ and default_ point into one shared run of entries.
 */
#include "Client/Program/Source/frame/profiles/ProfileManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Client/Program/Source/frame/profiles/ProfilePages.h"
#include "Client/Program/Source/frame/profiles/ProfilePasswordDialogs.h"
#include "Client/Program/Source/passwords/PasswordPrompts.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/FormatRequests.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Components/qorv3msg/StringIds.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::profiles {
namespace {

constexpr std::uint16_t kAllFormats = 2;
constexpr Status kStatusEditingElsewhere{54};
constexpr int kManagerHelpButton = 8;
// Same order as pages_: general, identity, fields, formats. The first three tabs are inserted by
// onInit, the fourth by onFormatListDone.
constexpr std::uint32_t kTabTexts[] = {29001, 29002, 29003, 29004};

std::string ManagerText(std::uint32_t id) {
  char text[512];
  LoadInstalledUiString(id, text, static_cast<int>(sizeof text));
  return text;
}

// The command travels in the low word with a zero high word, so onCommand sees it with
// notification code 0. Before the window exists nothing is posted.
void Post(WindowHandle window, std::uint32_t command) {
  if (window != 0) PostLocalMessage(window, kMsgCommand, static_cast<WParam>(command), 0);
}

// A private-heap copy of a non-empty text (null for an empty one, as a
// profile record keeps none).
char* HeapCopy(const std::string& text) {
  if (text.empty()) return nullptr;
  auto* copy = static_cast<char*>(PrivateHeapAlloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The master profile as edited, applied to the format file as a load
// would be: it needs no message, as the server's current profile is
// the master profile already (editing requires it).
class EditedMasterProfile final : public ProfileConversation {
 public:
  // Builds a finished load from the entry. The record owns private-heap copies, so later changes
  // to the entry, or clearing the run, do not reach it.
  static EditedMasterProfile* create(RFORMATFILE* file, const ProfileEntry& entry,
                                     const std::uint8_t key[16]) {
    auto* made = new EditedMasterProfile(file, "EditedMasterProfile", 0, key);
    if (made == nullptr) return nullptr;
    ProfileRecord& record = made->record_;
    record.number = 0;
    record.rights = NormaliseProfileRights(entry.rights);
    if (!entry.fieldLevels.empty()) {
      record.fieldFlags = static_cast<std::uint8_t*>(PrivateHeapAlloc(entry.fieldLevels.size()));
      if (record.fieldFlags != nullptr) {
        // The count is set together with the buffer. If the allocation fails, the record is left
        // without field flags rather than with a count and no data behind it.
        std::memcpy(record.fieldFlags, entry.fieldLevels.data(), entry.fieldLevels.size());
        record.fieldFlagCount = static_cast<std::uint32_t>(entry.fieldLevels.size());
      }
    }
    record.profileName = HeapCopy(entry.name);
    record.formatName = HeapCopy(entry.mainFormat);
    record.shortUserName = HeapCopy(entry.shortName);
    record.longUserName = HeapCopy(entry.longName);
    // With the accepted mark and the done state the object stands as a load that has already
    // succeeded, although it exchanged no messages.
    made->accepted_ = true;
    made->setStatus(kStateDone);
    return made;
  }
  void onMessage(std::uint16_t, const wire::MessageReader&) override {}
  const char* name() const override { return "EditedMasterProfile"; }
  [[nodiscard]] Status makeCurrent() override { return kStatusOk; }

 private:
  using ProfileConversation::ProfileConversation;
};

// The read-back of one saved profile.
class ReadBackSink final : public ProfilePartsSink {
 public:
  // Holds the entry by reference, so the entry must outlive the sink. matches starts as false, so
  // a conversation that delivers no parts counts as not confirmed.
  ReadBackSink(const ProfileEntry& entry, bool isDefault) : entry_(entry), isDefault_(isDefault) {}
  void receive(const Part parts[7], std::uint32_t rights, bool shownDefault,
               bool shownProtected) override {
    matches = ReadBackMatches(entry_, isDefault_, parts, rights, shownDefault, shownProtected);
  }
  bool matches = false;

 private:
  const ProfileEntry& entry_;
  bool isDefault_;
};

// Copies the name into the vector, so the pair remains usable after the callback returns.
void KeepListed(void* user, std::int16_t number, const char* name) {
  static_cast<std::vector<std::pair<std::int32_t, std::string>>*>(user)->emplace_back(number, name);
}

// The callback is removed before the release, so that no status call reaches the manager through a
// conversation it has given up. Both pointers end as null, and a second call does nothing.
template <typename Conversation>
void Drop(Conversation*& conversation, ConvCallbackNode*& node) {
  if (conversation == nullptr) return;
  conversation->removeCallback(node);
  node = nullptr;
  conversation->Release();
  conversation = nullptr;
}

}  // namespace

// Fills the entry it was started for; the manager hears nothing once it
// let the request go.
class ProfileManager::FullProfileSink final : public ProfilePartsSink {
 public:
  FullProfileSink(ProfileManager* manager, ProfileEntry* entry)
      : manager_(manager), entry_(entry) {}
  void receive(const Part parts[7], std::uint32_t rights, bool isDefault,
               bool isProtected) override {
    if (manager_ == nullptr) return;
    // A refused record leaves the entry as it was, without kEntryLoaded. onFullProfileDone then
    // shows no pages for it, and sendChanges does not send it.
    const Status filled = FillEntryFromParts(*entry_, parts, rights, isProtected);
    manager_->fullProfileStatus_ = filled;
    if (filled != kStatusOk) {
      TraceLog(1, 0, "Manage User Profiles: the record of profile %d is damaged (%d); not loaded",
               static_cast<int>(entry_->number), StatusCode(filled));
      return;
    }
    if (isDefault) manager_->default_ = entry_;
  }
  void detach() { manager_ = nullptr; }

 private:
  ProfileManager* manager_;
  ProfileEntry* entry_;
};

class ProfileManager::FormatNameSink final : public ServerSink {
 public:
  // Adds each received name to the manager's list until detached. The string is built from pointer
  // and length, so the data needs no terminating zero.
  explicit FormatNameSink(ProfileManager* manager) : manager_(manager) {}
  int receive(const void* data, std::size_t length) override {
    if (manager_ == nullptr) return 0;
    std::string name(static_cast<const char*>(data), length);
    // The native format is listed first already, whatever its name here.
    if (name.empty() || IsNativeFormatName(name)) return 0;
    manager_->formatNames_.push_back(std::move(name));
    return 0;
  }
  void detach() { manager_ = nullptr; }

 private:
  ProfileManager* manager_;
};

// One list for the whole process, cleared by the ProfileManager constructor. Two managers alive at
// once would therefore destroy each other's entries.
ProfileRun& ProfileManager::run() {
  static ProfileRun entries;
  return entries;
}

ProfileManager::ProfileManager(FormatFile* formatFile) : formatFile_(formatFile) {
  run().clear();
  file_ = formatFile != nullptr ? formatFile->conversation() : nullptr;
  // The native format takes the first place before any name arrives. FormatNameSink drops every
  // name beginning with '(', so it is not listed twice.
  formatNames_.emplace_back(kNativeFormatName);
  pages_[0] = MakeGeneralPage(*this);
  pages_[1] = MakeIdentityPage(*this);
  pages_[2] = MakeFieldsPage(*this);
  pages_[3] = MakeFormatsPage(*this);
}

ProfileManager::~ProfileManager() {
  releaseConversations();
  for (ProfilePage*& page : pages_) {
    delete page;
    page = nullptr;
  }
}

// Ends the requests and cuts their sinks off from the manager. A sink is detached before its
// release because a conversation may still hold it, and a late delivery then finds a null manager.
// The pointers are cleared, so the destructor can call this again after OK or Cancel has done so.
void ProfileManager::releaseConversations() {
  Drop(full_, fullNode_);
  if (fullSink_ != nullptr) {
    fullSink_->detach();
    fullSink_->release();
    fullSink_ = nullptr;
  }
  Drop(formats_, formatsNode_);
  if (formatSink_ != nullptr) {
    formatSink_->detach();
    formatSink_->release();
    formatSink_ = nullptr;
  }
  Drop(list_, listNode_);
  Drop(edit_, editNode_);
}

intptr_t ProfileManager::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                    LParam lParam) {
  switch (message) {
    case kMsgInitDialog:
      onInit();
      return 1;
    case kMsgCommand:
      onCommand(LowWord(wParam), HighWord(wParam));
      return 1;
    case kMsgNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header != nullptr && header->id == static_cast<uintptr_t>(kPageTabs) &&
          header->code == kTcnSelChange) {
        // The tab control sends this notification after its selection has changed, so the query
        // returns the new tab.
        showPage(static_cast<int>(SendDlgItemMessage(dialog, kPageTabs, kTcmGetCurSel, 0, 0)));
      }
      return 0;
    }
    default:
      return 0;
  }
}

void ProfileManager::onInit() {
  // The divider runs from the top edge down to the tab control's bottom.
  Rect divider;
  Rect tabs;
  GetWindowRect(GetDlgItem(window, kDivider), &divider);
  GetWindowRect(GetDlgItem(window, kPageTabs), &tabs);
  Point corners[2] = {{divider.left, divider.top}, {tabs.right, tabs.bottom}};
  // Screen coordinates become client coordinates of the dialog, as MoveWindow needs them for a
  // child window. The divider is then placed at y 0, so the mapped bottom of the tabs is its
  // height.
  MapWindowPoints(0, window, corners, 2);
  MoveWindow(GetDlgItem(window, kDivider), corners[0].x, 0, divider.right - divider.left,
             corners[1].y, true);
  for (int tab = 0; tab < 3; ++tab) {
    const std::u16string text = AnsiToUtf16Text(ManagerText(kTabTexts[tab]));
    TabItem item;
    item.text = text.c_str();
    SendDlgItemMessage(window, kPageTabs, kTcmInsertItem, static_cast<WParam>(tab),
                       reinterpret_cast<LParam>(&item));
  }

  // Without the edit request nothing else is started: the dialog ends with result 0 before any
  // list is asked for.
  if (file_ == nullptr || file_->startProfileEditing(&edit_, 0) != kStatusOk || edit_ == nullptr) {
    Drop(edit_, editNode_);
    EndDialog(window, 0);
    return;
  }
  IRConv::addCallback(edit_, &editNode_, &ProfileManager::onEditStatus, this);

  formatSink_ = new FormatNameSink(this);
  if (formatSink_ != nullptr &&
      file_->requestFormatList(&formats_, kAllFormats, formatSink_) == kStatusOk) {
    IRConv::addCallback(formats_, &formatsNode_, &ProfileManager::onFormatListStatus, this);
  }

  // The notice and the disabled controls last until onListDone, so nothing can be selected,
  // created or confirmed while the profile list is incomplete.
  SetDlgItemText(window, kPageArea, AnsiToUtf16Text(ManagerText(IDS_PROFILES_RETRIEVING)));
  for (int id : {kProfileList, kNewButton, kDeleteButton, kPageTabs, static_cast<int>(kIdOk)}) {
    EnableWindow(GetDlgItem(window, id), false);
  }

  Rect area;
  GetWindowRect(GetDlgItem(window, kPageArea), &area);
  Point place[2] = {{area.left, area.top}, {area.right, area.bottom}};
  MapWindowPoints(0, window, place, 2);
  // The templates must keep the order of pages_, because the same index picks both the template
  // and the page object that handles it.
  const std::uint32_t templates[] = {kPageGeneral, kPageIdentity, kPageFields, kPageFormats};
  for (int i = 0; i < 4; ++i) {
    const WindowHandle page = CreateChildDialogObject(templates[i], window, pages_[i]);
    // A page whose window could not be created keeps window 0, which is why showPage and
    // selectEntry test it before use.
    if (page == 0) continue;
    MoveWindow(page, place[0].x, place[0].y, place[1].x - place[0].x, place[1].y - place[0].y,
               false);
    ShowWindow(page, kSwHide);
  }
}

// Handles the control notifications and the commands posted by the status callbacks in one switch,
// so the posted ids must differ from the control ids.
void ProfileManager::onCommand(std::uint32_t id, std::uint32_t code) {
  switch (id) {
    case kEditingStarted:
      onEditingStarted();
      break;
    case kProfileListDone:
      onListDone();
      break;
    case kFormatListDone:
      onFormatListDone();
      break;
    case kFullProfileDone:
      onFullProfileDone();
      break;
    case kProfileList:
      if (code == kLbnSelChange) onSelectionChanged();
      break;
    case kNewButton:
      onNew();
      break;
    case kDeleteButton:
      onDelete();
      break;
    case kIdOk:
      onOk();
      break;
    case kIdCancel:
      // Also the common exit when a request fails, since the callbacks post kIdCancel. closing_ is
      // set first, so a status arriving during the release is ignored. The edits are dropped
      // without being sent.
      closing_ = true;
      releaseConversations();
      EndDialog(window, 0);
      break;
    case kManagerHelpButton:
      ShowContextHelp();
      break;
    default:
      break;
  }
}

void ProfileManager::onEditStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<ProfileManager*>(user);
  if (self->closing_) return;
  // Completion may be reported again, and list_ being set shows that the next step has begun.
  // Posting instead of calling lets the callback return before a handler releases the conversation
  // it came from.
  if (StatusState(status) == kStateDone && self->list_ == nullptr) {
    Post(self->window, kEditingStarted);
  } else if (StatusState(status) == kStateFailed) {
    self->onEditingFailed(status);
  }
}

void ProfileManager::onEditingFailed(std::uint32_t status) {
  // An error of 54 becomes the "busy" result, any other is converted as usual. RunProfileManager
  // returns the value after the dialog has closed.
  failure_ = StatusError(status) == static_cast<std::uint32_t>(kStatusEditingElsewhere)
                 ? kHresultProfilesBusy
                 : ConvStatusToHResult(status);
  closing_ = true;
  Post(window, kIdCancel);
}

void ProfileManager::onEditingStarted() {
  // Tested again here, as two kEditingStarted commands may have been queued before the first was
  // handled and set list_.
  if (list_ != nullptr || closing_) return;
  if (file_->requestProfileList(true, &list_, &ProfileManager::onListedProfile, this) !=
      kStatusOk) {
    Post(window, kIdCancel);
    return;
  }
  IRConv::addCallback(list_, &listNode_, &ProfileManager::onListStatus, this);
}

void ProfileManager::onListedProfile(void* user, std::int16_t number, const char* name) {
  auto* self = static_cast<ProfileManager*>(user);
  ProfileEntry* entry = run().add(number, name != nullptr ? name : "");
  // An entry without a row could not be selected or deleted by the user, so it is taken out of the
  // run and OK never acts on it.
  if (self->addToList(entry) < 0) {
    run().discard(entry);
    return;
  }
  // The default as the format file's open reply gave it, so that an OK
  // keeps it even when that profile was never loaded here.
  if (number == self->file_->defaultProfileIndex()) self->default_ = entry;
}

int ProfileManager::addToList(ProfileEntry* entry) {
  const std::u16string text = AnsiToUtf16Text(entry->name);
  const LResult at = SendDlgItemMessage(window, kProfileList, kLbAddString, 0,
                                        reinterpret_cast<LParam>(text.c_str()));
  if (at < 0) return -1;
  // The row carries the entry's address. That works because the run is a std::list, whose elements
  // do not move when others are added or removed.
  SendDlgItemMessage(window, kProfileList, kLbSetItemData, static_cast<WParam>(at),
                     reinterpret_cast<LParam>(entry));
  return static_cast<int>(at);
}

void ProfileManager::onListStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<ProfileManager*>(user);
  if (self->closing_) return;
  if (StatusState(status) == kStateDone) Post(self->window, kProfileListDone);
  if (StatusState(status) == kStateFailed) Post(self->window, kIdCancel);
}

void ProfileManager::onListDone() {
  for (int id : {kProfileList, kNewButton, kDeleteButton, static_cast<int>(kIdOk)}) {
    EnableWindow(GetDlgItem(window, id), true);
  }
  SendMessage(window, kMsgDmSetDefId, static_cast<WParam>(kIdOk), 0);
  SetFocus(GetDlgItem(window, kIdOk));
  // The tabs stay disabled, as there is nothing to show until a profile has been selected and its
  // record loaded.
  EnableWindow(GetDlgItem(window, kPageTabs), false);
  SetDlgItemText(window, kPageArea, u"");
  updateDelete();
  if (SendDlgItemMessage(window, kProfileList, kLbGetCount, 0, 0) <= 0) {
    // An empty list means that no profile exists yet, so New Profile opens by itself. The flag
    // makes onNew close the dialog if the list is still empty afterwards.
    firstProfile_ = true;
    Post(window, kNewButton);
  }
}

void ProfileManager::onFormatListStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<ProfileManager*>(user);
  if (self->closing_) return;
  if (StatusState(status) == kStateDone) Post(self->window, kFormatListDone);
  if (StatusState(status) == kStateFailed) Post(self->window, kIdCancel);
}

void ProfileManager::onFormatListDone() {
  const std::u16string text = AnsiToUtf16Text(ManagerText(kTabTexts[3]));
  TabItem item;
  item.text = text.c_str();
  SendDlgItemMessage(window, kPageTabs, kTcmInsertItem, 3, reinterpret_cast<LParam>(&item));
  // The format names may arrive before or after a profile is loaded. Null is passed unless the
  // selected entry is loaded, so the page never gets an entry with unread data.
  pages_[3]->refresh(selected_ != nullptr && selected_->has(kEntryLoaded) ? selected_ : nullptr);
}

void ProfileManager::onFullProfileStatus(void* user, std::uint32_t status) {
  auto* self = static_cast<ProfileManager*>(user);
  if (self->closing_) return;
  if (StatusState(status) == kStateDone) Post(self->window, kFullProfileDone);
  if (StatusState(status) == kStateFailed) Post(self->window, kIdCancel);
}

void ProfileManager::onFullProfileDone() {
  // The command may arrive after the selection has moved on, or after a damaged record. In both
  // cases the test of the entry now selected decides, and an unloaded one shows nothing.
  if (selected_ == nullptr || !selected_->has(kEntryLoaded)) return;
  EnableWindow(GetDlgItem(window, kPageTabs), true);
  showPage(shownPage_ < 0 ? 0 : shownPage_);
  refreshPages();
}

void ProfileManager::showPage(int index) {
  if (index < 0 || index > 3) return;
  for (int i = 0; i < 4; ++i) {
    if (pages_[i]->window != 0 && i != index) ShowWindow(pages_[i]->window, kSwHide);
  }
  shownPage_ = index;
  // Setting the tab by message sends no selection notification, so this does not lead back into
  // showPage.
  SendDlgItemMessage(window, kPageTabs, kTcmSetCurSel, static_cast<WParam>(index), 0);
  if (pages_[index]->window != 0) {
    // Undoes the disabling that selectEntry applies while a record is being fetched.
    EnableWindow(pages_[index]->window, true);
    ShowWindow(pages_[index]->window, kSwShow);
  }
}

WindowHandle ProfileManager::pageWindow(int index) const {
  return index >= 0 && index < 4 ? pages_[index]->window : 0;
}

void ProfileManager::refreshPages() {
  // The pages are refreshed together, hidden ones included, so changing tabs needs no refresh of
  // its own.
  for (ProfilePage* page : pages_) page->refresh(selected_);
}

// Both entries are marked because the default mark is sent with each save: the old default must go
// out without it, the new one with it. A null entry leaves the run without a default.
void ProfileManager::setDefaultEntry(ProfileEntry* entry) {
  // A default never loaded here is not saved: the new default's save
  // takes the mark from it in the engine, and a save of an entry whose
  // data was never read would overwrite that data.
  if (default_ != nullptr && default_->has(kEntryLoaded)) default_->state |= kEntryModified;
  default_ = entry;
  if (entry != nullptr) entry->state |= kEntryModified;
}

void ProfileManager::updateDelete() {
  const auto live = std::count_if(run().entries().begin(), run().entries().end(),
                                  [](const ProfileEntry& e) { return !e.has(kEntryDeleted); });
  // The master profile can be deleted only as the last live one. With a live master and Guest the
  // count is 2, so only Guest can be deleted; once Guest is gone, selecting the master allows it.
  const bool allowed = selected_ != nullptr && (!selected_->isMaster() || live == 1);
  EnableWindow(GetDlgItem(window, kDeleteButton), allowed);
}

void ProfileManager::onSelectionChanged() {
  const LResult at = SendDlgItemMessage(window, kProfileList, kLbGetCurSel, 0, 0);
  ProfileEntry* entry =
      at < 0 ? nullptr
             : reinterpret_cast<ProfileEntry*>(SendDlgItemMessage(
                   window, kProfileList, kLbGetItemData, static_cast<WParam>(at), 0));
  selectEntry(entry);
}

void ProfileManager::selectEntry(ProfileEntry* entry) {
  if (entry == nullptr) {
    selected_ = nullptr;
    // The page is hidden but shownPage_ is kept, so the next selection returns to the same tab.
    if (shownPage_ >= 0 && pages_[shownPage_]->window != 0) {
      ShowWindow(pages_[shownPage_]->window, kSwHide);
    }
    EnableWindow(GetDlgItem(window, kDeleteButton), false);
    return;
  }
  // Selecting the same entry again must not restart its load. A caller that wants the work
  // repeated sets selected_ to null first, as onNew does.
  if (entry == selected_) return;
  selected_ = entry;
  updateDelete();
  if (entry->has(kEntryLoaded)) {
    EnableWindow(GetDlgItem(window, kPageTabs), true);
    showPage(shownPage_ < 0 ? 0 : shownPage_);
    refreshPages();
    return;
  }
  if (shownPage_ >= 0 && pages_[shownPage_]->window != 0) {
    // The page still shows the previous entry while selected_ is already the new one, so it takes
    // no input until the record has arrived.
    EnableWindow(pages_[shownPage_]->window, false);
  }
  Drop(full_, fullNode_);
  if (fullSink_ != nullptr) {
    // The earlier sink is cut off before a new request starts, so a late record for the previous
    // selection is neither stored nor made the default.
    fullSink_->detach();
    fullSink_->release();
  }
  fullSink_ = new FullProfileSink(this, entry);
  fullProfileStatus_ = kStatusOk;
  if (fullSink_ == nullptr ||
      file_->loadFullProfile(&full_, static_cast<std::int16_t>(entry->number), fullSink_) !=
          kStatusOk) {
    Post(window, kIdCancel);
    return;
  }
  IRConv::addCallback(full_, &fullNode_, &ProfileManager::onFullProfileStatus, this);
}

void ProfileManager::onNew() {
  ProfileEntry* entry = RunNewProfile(window, run(), selected_);
  if (entry != nullptr) {
    int at = -1;
    const LResult count = SendDlgItemMessage(window, kProfileList, kLbGetCount, 0, 0);
    // Looks for an existing row by entry address, not by name. A revived entry lost its row when
    // it was deleted, so it is added again like a new one.
    for (LResult i = 0; i < count && at < 0; ++i) {
      if (SendDlgItemMessage(window, kProfileList, kLbGetItemData, static_cast<WParam>(i), 0) ==
          reinterpret_cast<LResult>(entry)) {
        at = static_cast<int>(i);
      }
    }
    if (at < 0) at = addToList(entry);
    if (at < 0) {
      run().discard(entry);
    } else {
      SendDlgItemMessage(window, kProfileList, kLbSetCurSel, static_cast<WParam>(at), 0);
      // Setting the selection by message sends no notification, so the handler is called directly.
      // Clearing selected_ first gets past the early return of selectEntry and refreshes the
      // pages.
      selected_ = nullptr;
      onSelectionChanged();
    }
  }
  if (firstProfile_ && SendDlgItemMessage(window, kProfileList, kLbGetCount, 0, 0) <= 0) {
    closing_ = true;
    releaseConversations();
    EndDialog(window, 0);
  }
}

void ProfileManager::onDelete() {
  const LResult at = SendDlgItemMessage(window, kProfileList, kLbGetCurSel, 0, 0);
  if (selected_ == nullptr || at < 0) return;
  if (default_ == selected_) default_ = nullptr;
  // The entry stays in the run although its row goes: sendChanges needs it to send the deletion,
  // and its number and name remain known to New Profile.
  selected_->state |= kEntryDeleted;
  SendDlgItemMessage(window, kProfileList, kLbDeleteString, static_cast<WParam>(at), 0);
  SendDlgItemMessage(window, kProfileList, kLbSetCurSel, static_cast<WParam>(-1), 0);
  selectEntry(nullptr);
}

// Sends one command per changed entry and returns true only if each succeeded. The command stands
// before "&& sent", so a failure does not keep the later entries from being sent.
bool ProfileManager::sendChanges() {
  bool sent = true;
  for (ProfileEntry& entry : run().entries()) {
    if (entry.has(kEntryDeleted)) {
      // A profile created and deleted in the same run was never sent, so there is nothing to
      // delete on the server.
      if (!entry.has(kEntryNew)) {
        sent = DeleteProfileCommand(edit_, static_cast<std::int16_t>(entry.number)) == kStatusOk &&
               sent;
      }
    } else if (entry.has(kEntryModified | kEntryLoaded)) {
      std::vector<std::uint8_t> formats;
      std::vector<std::uint8_t> fields;
      // The save data points into the entry and these two vectors, so they must live until
      // SaveProfileCommand has returned.
      const ProfileSaveData save = SaveDataOf(entry, &formats, &fields);
      sent = SaveProfileCommand(edit_, static_cast<std::uint16_t>(entry.number), &entry == default_,
                                save) == 1 &&
             sent;
    }
  }
  return sent;
}

// Compares the server's state with the run after a save. A fresh profile list must lack the
// deleted profiles and show the saved ones under their exact names, then each saved profile is
// read in full and compared. The first mismatch or failed request ends the check with false.
bool ProfileManager::changesConfirmed() {
  ProgressDialog progress;
  progress.setOwner(window);
  progress.begin(IDS_PROFILES_CONFIRMING);
  progress.showLater();
  std::vector<std::pair<std::int32_t, std::string>> listed;
  RListProfiles* list = nullptr;
  bool confirmed = file_->requestProfileList(true, &list, &KeepListed, &listed) == kStatusOk &&
                   WaitForConversation(list, &progress) == kStatusOk;
  IRConv::SafeRelease(list);
  for (ProfileEntry& entry : run().entries()) {
    if (!confirmed) break;
    // Matching by number is unambiguous: a deleted entry stays in the run and keeps its number, so
    // no new profile of this run can have taken it.
    const auto shown = std::find_if(listed.begin(), listed.end(), [&entry](const auto& item) {
      return item.first == entry.number;
    });
    if (entry.has(kEntryDeleted)) {
      confirmed = entry.has(kEntryNew) || shown == listed.end();
      continue;
    }
    if (!entry.has(kEntryModified | kEntryLoaded)) continue;
    if (shown == listed.end() || shown->second != entry.name) {
      confirmed = false;
      break;
    }
    auto* sink = new ReadBackSink(entry, &entry == default_);
    RLoadFullProfile* read = nullptr;
    // The order of the tests matters: matches is read only after the wait has succeeded, when the
    // record has been delivered to the sink.
    confirmed =
        sink != nullptr &&
        file_->loadFullProfile(&read, static_cast<std::int16_t>(entry.number), sink) == kStatusOk &&
        WaitForConversation(read, &progress) == kStatusOk && sink->matches;
    IRConv::SafeRelease(read);
    if (sink != nullptr) sink->release();
  }
  progress.end();
  return confirmed;
}

// Brings the open format file in line with the saved profiles. A live master profile is applied as
// the current profile, and without one the profile is cleared. The default index becomes -1 when
// there is no default, and the count leaves out deleted entries: three entries with one deleted
// give 2.
void ProfileManager::applyLocally() {
  const auto isLiveMaster = [](const ProfileEntry& e) {
    return e.isMaster() && !e.has(kEntryDeleted);
  };
  const auto master = std::find_if(run().entries().begin(), run().entries().end(), isLiveMaster);
  if (master != run().entries().end()) {
    std::int16_t current = -1;
    std::uint8_t key[16];
    file_->getProfileKey(&current, key);
    // The key in use is kept unless a new password was typed, in which case the entry's key
    // replaces it. The local copy is wiped as soon as the record has been made.
    if (master->has(kEntryPasswordTyped)) std::memcpy(key, master->key, sizeof key);
    EditedMasterProfile* record = EditedMasterProfile::create(file_, *master, key);
    WipeKeyBytes(key, sizeof key);
    if (record != nullptr) {
      formatFile_->applyProfile(record);
      record->Release();
    }
  } else {
    formatFile_->clearProfile();
  }
  file_->setDefaultProfileIndex(default_ != nullptr ? default_->number : -1);
  const auto live = std::count_if(run().entries().begin(), run().entries().end(),
                                  [](const ProfileEntry& e) { return !e.has(kEntryDeleted); });
  file_->setProfileCount(static_cast<std::uint32_t>(live));
}

void ProfileManager::onOk() {
  const bool anyChange =
      std::any_of(run().entries().begin(), run().entries().end(), [](const ProfileEntry& e) {
        // An entry that was both created and deleted here counts as no change. Otherwise the test
        // matches what sendChanges would send, so OK without changes sends nothing and waits for
        // nothing.
        return e.has(kEntryDeleted) ? !e.has(kEntryNew) : e.has(kEntryModified | kEntryLoaded);
      });
  // The read-back runs only if every command succeeded. On failure the dialog stays open with the
  // entries and their state bits in place, so another OK sends the changes again.
  if (anyChange && !(sendChanges() && changesConfirmed())) {
    ShowInstalledMessageBox(window, 0, ManagerText(IDS_PROFILES_NOT_CONFIRMED).c_str(),
                            ManagerText(kProfileCaption).c_str(), kMbOk | kMbIconHand);
    return;
  }
  applyLocally();
  closing_ = true;
  releaseConversations();
  EndDialog(window, 1);
}

HRESULT RunProfileManager(WindowHandle owner, FormatFile* formatFile) {
  if (formatFile == nullptr || formatFile->conversation() == nullptr) return E_FAIL;
  ProfileManager manager(formatFile);
  // The gate comes before the dialog and before any editing request. If it refuses, the manager is
  // destroyed with its pages and no window has been opened.
  if (!MasterProfileGate(owner, formatFile)) return kHresultProfileNotAllowed;
  HelpContextScope help(kHelpUserProfiles);
  DoModalDialogObject(kDialogProfileManager, owner, &manager);
  return manager.failure();
}

}  // namespace norvane::profiles
