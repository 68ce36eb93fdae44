#include "Client/Program/Source/windows/RecordDdeServer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/seams/DdeServices.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/PerWindow.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordSlot.h"
#include "Platform/core/Dde.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr std::uint16_t kCfText = 1;
constexpr std::uint16_t kAckPositive = 0x8000;
constexpr std::size_t kMostTitle = 255;

// Flags of an advise link.
constexpr std::uint8_t kLinkDeferred = 0x01;
constexpr std::uint8_t kLinkWaitingForAck = 0x02;
constexpr std::uint8_t kLinkNewData = 0x04;
constexpr std::uint8_t kLinkAckRequested = 0x08;

struct DdeAdviseLink {
  Atom item = 0;
  std::uint8_t flags = 0;
};

// The conversation window's own message: requests whose fields came (or
// whose record failed) are answered.
constexpr std::uint32_t kMsgAnswerFieldRequests = kMsgUser + 0x51;

// A request that asked the record for the fields its item names: it waits
// on its requester's status, which settles once they are all here or the
// record fails.
struct FieldRequest {
  FieldRequest() = default;
  FieldRequest(const FieldRequest&) = delete;
  FieldRequest& operator=(const FieldRequest&) = delete;
  ~FieldRequest() { IRConv::releaseWithCallback(requester, node); }

  WindowHandle window = 0;  // the conversation's
  Atom item = 0;
  RRECREQUEST* requester = nullptr;
  ConvCallbackNode* node = nullptr;
  bool settled = false;
};

struct Conversation {
  WindowHandle record = 0;  // 0 once its record window ended the conversation
  WindowHandle client = 0;
  std::vector<DdeAdviseLink> links;
  std::vector<Atom> waitingRequests;  // items asked for before the data came
  std::vector<std::unique_ptr<FieldRequest>> fieldRequests;
};

std::unordered_map<WindowHandle, Conversation> g_conversations;
DdeSourceLookup g_lookup;
bool g_terminatingAll = false;

DdeRecordSource perWindowSource(WindowHandle recordWindow) {
  DdeRecordSource source;
  PerWindow* data = PerWindow::fromWindow(recordWindow);
  if (data == nullptr) return source;
  const RecordSlot* slot = data->slot(data->currentSlotIndex());
  formats::TextGenerator* generator = PerWindow::getTextGenerator(data, data->currentSlotIndex());
  if (generator == nullptr || generator->format() == nullptr) {
    source.waiting = slot != nullptr && slot->record != nullptr;
    if (source.waiting) source.file = dynamic_cast<formats::FormatFile*>(data->formatFile);
    return source;
  }
  source.file = std::as_const(*generator->format()).formatFile();
  RECHDR* record = generator->record();
  source.record = record != nullptr ? record->record() : nullptr;
  source.cells = DdeCellsOfRecord(source.record);
  source.waiting = !source.cells && record != nullptr;
  return source;
}

DdeRecordSource sourceOf(WindowHandle recordWindow) {
  return g_lookup ? g_lookup(recordWindow) : perWindowSource(recordWindow);
}

// A client window that no process of the user has any more: nobody will
// answer its terminate.
bool clientGone(WindowHandle client) {
  if (client == 0) return true;
  if (IsWindow(client)) return false;
  bool found = false;
  EnumWindows([&](const WindowInfo& w) {
    found = w.handle == client;
    return !found;
  });
  return !found;
}

// Conversations ended by their record window whose client has gone:
// nobody will answer their terminate. The server looks for them at each
// initiate, change of a record, end of a record window and at the
// shut-down: a client that went without answering leaves its conversation
// behind only until the server's next piece of work.
void destroyAbandoned() {
  std::vector<WindowHandle> abandoned;
  for (const auto& [window, conversation] : g_conversations) {
    if (conversation.record == 0 && clientGone(conversation.client)) abandoned.push_back(window);
  }
  for (WindowHandle window : abandoned) {
    g_conversations.erase(window);
    DestroyWindow(window);
  }
}

void postAck(WindowHandle conversation, WindowHandle client, std::uint16_t status,
             std::uint32_t second) {
  (void)PostMessage(client, WM_DDE_ACK, conversation, PackDDElParam(WM_DDE_ACK, status, second));
}

// The data block of the item from the record window's current record, or
// null when there is none to read.
HGLOBAL dataFor(const Conversation& conversation, Atom item, bool response, bool ack) {
  if (conversation.record == 0) return nullptr;
  const DdeRecordSource source = sourceOf(conversation.record);
  if (source.file == nullptr || !source.cells) return nullptr;
  return BuildDdeDataBlock(*source.file, item, source.cells, response, ack);
}

bool postData(WindowHandle window, WindowHandle client, HGLOBAL block, Atom item) {
  if (PostMessage(client, WM_DDE_DATA, window,
                  PackDDElParam(WM_DDE_DATA, GlobalHandleValue(block), item)) == kPlatformOk) {
    return true;
  }
  GlobalFree(block);
  return false;
}

// Sends one link's data when it has new data and waits for no
// acknowledgement.
void sendAdvise(WindowHandle window, Conversation& conversation, DdeAdviseLink& link) {
  if ((link.flags & kLinkNewData) == 0 || (link.flags & kLinkWaitingForAck) != 0) return;
  link.flags &= ~kLinkNewData;
  const bool ack = (link.flags & kLinkAckRequested) != 0;
  if ((link.flags & kLinkDeferred) != 0) {
    if (PostMessage(conversation.client, WM_DDE_DATA, window,
                    PackDDElParam(WM_DDE_DATA, 0, link.item)) == kPlatformOk &&
        ack) {
      link.flags |= kLinkWaitingForAck;
    }
    return;
  }
  HGLOBAL block = dataFor(conversation, link.item, false, ack);
  if (block == nullptr) return;
  if (postData(window, conversation.client, block, link.item) && ack) {
    link.flags |= kLinkWaitingForAck;
  }
}

void sendAllAdvises(WindowHandle window, Conversation& conversation) {
  for (DdeAdviseLink& link : conversation.links) sendAdvise(window, conversation, link);
}

void onAdvise(WindowHandle window, Conversation& conversation, LParam lParam) {
  std::uint32_t options = 0;
  std::uint32_t item = 0;
  UnpackDDElParam(WM_DDE_ADVISE, lParam, &options, &item);
  FreeDDElParam(WM_DDE_ADVISE, lParam);
  HGLOBAL block = GlobalFromHandleValue(options);
  std::uint16_t word = 0;
  std::uint16_t format = 0;
  if (GlobalSize(block) >= 4) {
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    format = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
    GlobalUnlock(block);
  }
  GlobalFree(block);
  if (format != kCfText) {
    postAck(window, conversation.client, 0, item);
    return;
  }
  DdeAdviseLink link{static_cast<Atom>(item), kLinkNewData};
  if ((word & 0x4000) != 0) link.flags |= kLinkDeferred;
  if ((word & 0x8000) != 0) link.flags |= kLinkAckRequested;
  if (PostMessage(conversation.client, WM_DDE_ACK, window,
                  PackDDElParam(WM_DDE_ACK, kAckPositive, item)) != kPlatformOk) {
    return;
  }
  conversation.links.push_back(link);
  sendAllAdvises(window, conversation);
}

void onUnadvise(WindowHandle window, Conversation& conversation, LParam lParam) {
  const auto format = static_cast<std::uint16_t>(lParam & 0xFFFF);
  const auto item = static_cast<Atom>((lParam >> 16) & 0xFFFF);
  bool removed = false;
  if (format == 0 || format == kCfText) {
    const std::size_t before = conversation.links.size();
    std::erase_if(conversation.links,
                  [&](const DdeAdviseLink& link) { return item == 0 || link.item == item; });
    removed = conversation.links.size() != before;
  }
  postAck(window, conversation.client, removed ? kAckPositive : 0, item);
}

// Whether the record window's current record is still on its way.
bool dataOnTheWay(const Conversation& conversation) {
  if (conversation.record == 0) return false;
  const DdeRecordSource source = sourceOf(conversation.record);
  return source.file != nullptr && !source.cells && source.waiting;
}

// The status of a field request's requester changed: once it settled, the
// conversation window answers it (not here, inside the requester's own
// notification).
void onFieldRequestStatus(void* user, std::uint32_t status) {
  auto* request = static_cast<FieldRequest*>(user);
  const std::uint32_t state = StatusState(status);
  if (request->settled || (state != kStateDone && state != kStateFailed)) return;
  request->settled = true;
  PostLocalMessage(request->window, kMsgAnswerFieldRequests, 0, 0);
}

// Asks the record for every field the item names that the format file
// knows. Null (the request is refused) when no requester can be made or
// the fields cannot be asked for.
std::unique_ptr<FieldRequest> askForFields(WindowHandle window, const formats::FormatFile& file,
                                           RRecord* record, Atom item) {
  auto request = std::make_unique<FieldRequest>();
  request->window = window;
  request->item = item;
  request->requester = RRECREQUEST::create(record, nullptr);
  if (request->requester == nullptr) return nullptr;
  for (const std::uint16_t field : DdeItemFields(file, item)) {
    if (request->requester->wantField(field) != kStatusOk) return nullptr;
  }
  if (request->requester->requestMissing() != kStatusOk) return nullptr;
  return request;
}

// Answers a request whose requester settled: the fields' texts, read with
// the window's format file, when they all came; else a refusal.
void answerFieldRequest(WindowHandle window, WindowHandle client, formats::FormatFile* file,
                        const FieldRequest& request) {
  HGLOBAL block = nullptr;
  if (StatusState(request.requester->status()) == kStateDone && file != nullptr) {
    block = BuildDdeDataBlock(file, request.item, request.requester->record(), true, false);
  }
  if (block == nullptr || !postData(window, client, block, request.item)) {
    postAck(window, client, 0, request.item);
  }
}

void answerSettledFieldRequests(WindowHandle window, Conversation& conversation) {
  std::vector<std::unique_ptr<FieldRequest>> settled;
  std::erase_if(conversation.fieldRequests, [&](std::unique_ptr<FieldRequest>& request) {
    if (!request->settled) return false;
    settled.push_back(std::move(request));
    return true;
  });
  if (settled.empty()) return;
  formats::FormatFile* file =
      conversation.record != 0 ? sourceOf(conversation.record).file : nullptr;
  for (const auto& request : settled) {
    answerFieldRequest(window, conversation.client, file, *request);
  }
}

void onRequest(WindowHandle window, Conversation& conversation, LParam lParam) {
  const auto format = static_cast<std::uint16_t>(lParam & 0xFFFF);
  const auto item = static_cast<Atom>((lParam >> 16) & 0xFFFF);
  if (format != kCfText) {
    postAck(window, conversation.client, 0, item);
    return;
  }
  const DdeRecordSource source =
      conversation.record != 0 ? sourceOf(conversation.record) : DdeRecordSource{};
  if (source.record != nullptr && source.file != nullptr) {
    // The record may hold only the fields its window shows, or none yet:
    // the request asks it for those the item names.
    std::unique_ptr<FieldRequest> request = askForFields(window, *source.file, source.record, item);
    if (request == nullptr) {
      postAck(window, conversation.client, 0, item);
      return;
    }
    const std::uint32_t state = StatusState(request->requester->status());
    if (state == kStateDone || state == kStateFailed) {
      answerFieldRequest(window, conversation.client, source.file, *request);
      return;
    }
    TraceLog(1, 0, "DDERequest(%X)::Init: setting up notifier.", static_cast<unsigned>(window));
    FieldRequest* waiting = request.get();
    conversation.fieldRequests.push_back(std::move(request));
    IRConv::addCallback(waiting->requester, &waiting->node, onFieldRequestStatus, waiting);
    TraceLog(1, 0, "DDERequest(%X)::Init: notifier has been set up.",
             static_cast<unsigned>(window));
    return;
  }
  if (HGLOBAL block = dataFor(conversation, item, true, false); block != nullptr) {
    postData(window, conversation.client, block, item);
    return;
  }
  if (!dataOnTheWay(conversation)) {
    postAck(window, conversation.client, 0, item);
    return;
  }
  // Answered when the record's data arrive (NotifyDdeAdvisors).
  TraceLog(1, 0, "DDERequest(%X)::Init: setting up notifier.", static_cast<unsigned>(window));
  conversation.waitingRequests.push_back(item);
  TraceLog(1, 0, "DDERequest(%X)::Init: notifier has been set up.", static_cast<unsigned>(window));
}

// Requests that waited for the record's data: answered with the data, or
// refused once the data can no longer come; the rest wait on.
void answerWaitingRequests(WindowHandle window, Conversation& conversation) {
  if (conversation.waitingRequests.empty()) return;
  const bool stillComing = dataOnTheWay(conversation);
  std::vector<Atom> left;
  for (Atom item : std::exchange(conversation.waitingRequests, {})) {
    if (HGLOBAL block = dataFor(conversation, item, true, false); block != nullptr) {
      postData(window, conversation.client, block, item);
    } else if (stillComing) {
      left.push_back(item);
    } else {
      postAck(window, conversation.client, 0, item);
    }
  }
  conversation.waitingRequests = std::move(left);
}

void onAck(WindowHandle window, Conversation& conversation, LParam lParam) {
  std::uint32_t status = 0;
  std::uint32_t item = 0;
  UnpackDDElParam(WM_DDE_ACK, lParam, &status, &item);
  FreeDDElParam(WM_DDE_ACK, lParam);
  for (DdeAdviseLink& link : conversation.links) {
    if (link.item != item || (link.flags & kLinkWaitingForAck) == 0) continue;
    link.flags &= ~kLinkWaitingForAck;
    sendAdvise(window, conversation, link);
    break;
  }
}

}  // namespace

void InstallDdeSourceLookup(DdeSourceLookup lookup) { g_lookup = std::move(lookup); }

void AnswerDdeInitiate(WindowHandle recordWindow, WindowHandle client, Atom topic) {
  destroyAbandoned();
  std::string title = Utf16ToUtf8(GetWindowText(recordWindow));
  if (title.size() > kMostTitle) title.resize(kMostTitle);
  const Atom titleAtom = GlobalAddAtom(title.c_str());
  if (topic != 0 && topic != titleAtom) return;
  if (client == 0) {
    const WindowHandle mdiClient = GetParent(recordWindow);
    if (mdiClient != 0) SendMessage(mdiClient, kMsgMdiActivate, recordWindow, 0);
    return;
  }
  const WindowHandle window = CreateWindow(kDdeClassName, "", nullptr);
  if (window == 0) return;
  g_conversations[window] = Conversation{recordWindow, client, {}};
  const LParam atoms =
      static_cast<LParam>(GlobalAddAtom("Norvane") | (static_cast<std::uint32_t>(titleAtom) << 16));
  if (IsWindowOfCurrentThread(client)) {
    SendMessage(client, WM_DDE_ACK, window, atoms);
  } else {
    (void)PostMessage(client, WM_DDE_ACK, window, atoms);
  }
}

LResult DdeConversationMessage(WindowHandle window, std::uint32_t message, WParam wParam,
                               LParam lParam) {
  auto it = g_conversations.find(window);
  if (message == kMsgDestroy) {
    if (it != g_conversations.end()) g_conversations.erase(it);
    return 0;
  }
  if (message == kMsgAnswerFieldRequests && it != g_conversations.end()) {
    answerSettledFieldRequests(window, it->second);
    return 0;
  }
  if (message < WM_DDE_FIRST || message > WM_DDE_LAST || it == g_conversations.end()) {
    return DefWindowProc(window, message, wParam, lParam);
  }
  Conversation& conversation = it->second;
  if (static_cast<WindowHandle>(wParam) != conversation.client) return 0;
  switch (message) {
    case WM_DDE_ADVISE:
      onAdvise(window, conversation, lParam);
      return 0;
    case WM_DDE_UNADVISE:
      onUnadvise(window, conversation, lParam);
      return 0;
    case WM_DDE_ACK:
      onAck(window, conversation, lParam);
      return 0;
    case WM_DDE_REQUEST:
      onRequest(window, conversation, lParam);
      return 0;
    case WM_DDE_POKE: {
      std::uint32_t data = 0;
      std::uint32_t item = 0;
      UnpackDDElParam(message, lParam, &data, &item);
      GlobalFree(GlobalFromHandleValue(data));
      postAck(window, conversation.client, 0, item);
      return 0;
    }
    case WM_DDE_EXECUTE:
      postAck(window, conversation.client, 0, static_cast<std::uint32_t>(lParam));
      return 0;
    case WM_DDE_TERMINATE: {
      const WindowHandle client = std::exchange(conversation.client, 0);
      if (!g_terminatingAll && conversation.record != 0) {
        (void)PostMessage(client, WM_DDE_TERMINATE, window, 0);
      }
      DestroyWindow(window);
      return 0;
    }
    default:
      return 0;
  }
}

void NotifyDdeAdvisors(WindowHandle recordWindow) {
  destroyAbandoned();
  std::vector<WindowHandle> windows;
  for (const auto& [window, conversation] : g_conversations) {
    if (conversation.record == recordWindow) windows.push_back(window);
  }
  for (WindowHandle window : windows) {
    auto it = g_conversations.find(window);
    if (it == g_conversations.end()) continue;
    answerWaitingRequests(window, it->second);
    for (DdeAdviseLink& link : it->second.links) link.flags |= kLinkNewData;
    sendAllAdvises(window, it->second);
  }
}

void EndDdeConversations(WindowHandle recordWindow) {
  for (auto& [window, conversation] : g_conversations) {
    if (conversation.record != recordWindow) continue;
    conversation.record = 0;  // outlives the record window until the client answers
    conversation.links.clear();
    for (Atom item : std::exchange(conversation.waitingRequests, {})) {
      postAck(window, conversation.client, 0, item);
    }
    for (const auto& request : std::exchange(conversation.fieldRequests, {})) {
      postAck(window, conversation.client, 0, request->item);
    }
    if (!clientGone(conversation.client)) {
      (void)PostMessage(conversation.client, WM_DDE_TERMINATE, window, 0);
    }
  }
  destroyAbandoned();
}

void TerminateRecordWindowDde(std::uint32_t timeoutMs) {
  g_terminatingAll = true;
  std::vector<WindowHandle> records;
  for (const auto& [window, conversation] : g_conversations) {
    if (conversation.record != 0) records.push_back(conversation.record);
  }
  for (WindowHandle record : records) EndDdeConversations(record);
  const std::uint64_t deadline = MonotonicMilliseconds() + timeoutMs;
  // Thread messages met while waiting are queued again afterwards.
  std::vector<Msg> threadMessages;
  bool quit = false;
  int quitCode = 0;
  while (!quit && MonotonicMilliseconds() < deadline) {
    destroyAbandoned();
    if (g_conversations.empty()) break;
    Msg msg;
    bool any = false;
    while (PeekMessage(&msg, 0, WM_DDE_FIRST, WM_DDE_LAST, kPeekRemove)) {
      DispatchMessage(&msg);
      any = true;
    }
    if (any) continue;
    // Nothing waiting: a short timer wakes the wait again.
    const TimerId tick = SetTimer(0, 0, 10);
    const int got = GetMessage(&msg, 0, 0, 0);
    KillTimer(0, tick);
    if (got == 0) {
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
    } else if (got > 0 && msg.window != 0) {
      DispatchMessage(&msg);
    } else if (got > 0 && !(msg.message == kMsgTimer && msg.wParam == tick)) {
      threadMessages.push_back(msg);
    }
  }
  for (const Msg& msg : threadMessages) {
    (void)PostThreadMessage(GetCurrentThreadId(), msg.message, msg.wParam, msg.lParam);
  }
  if (quit) PostQuitMessage(quitCode);
  g_terminatingAll = false;
}

namespace {

class RecordWindowDdeServices final : public DdeServices {
 public:
  void waitForConversations() override { TerminateRecordWindowDde(); }
};

bool hasNoParent(WindowHandle window) { return GetParent(window) == 0; }

}  // namespace

void InstallRecordWindowDde() {
  static RecordWindowDdeServices services;
  InstallNeighbour<DdeServices>(&services);
  SetDdeTopLevelTest(hasNoParent);
}

std::size_t DdeConversationCount() { return g_conversations.size(); }

}  // namespace norvane::windows
