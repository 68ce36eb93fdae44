#include "Client/Program/Source/serverlink/SyncWaits.h"

#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/Sinks.h"
#include "Client/Program/Source/services/commands/MessageDispatch.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

constexpr std::uint32_t kKeyDown = 256;
constexpr WParam kVirtualKeyEscape = 0x1B;
// How long one idle round waits for a message before it looks again.
constexpr std::uint32_t kIdleWaitMs = 50;

WaitInput g_input;
std::int32_t g_modalWaitDepth = 0;

bool asked(bool (*question)()) { return question != nullptr && question(); }

// Escape may cancel only while the user is in this program and the
// request can be cancelled.
bool mayCancel(ProgressDisplay* progress) {
  return progress != nullptr && asked(g_input.frameIsForeground) && progress->canCancel() != 0;
}

bool escapeHeld(ProgressDisplay* progress) {
  return asked(g_input.escapeDownAsync) && asked(g_input.noModifierKeysDownAsync) &&
         mayCancel(progress);
}

// The first waiting message outside the input ranges, in range order.
bool takeNonInput(Msg* msg) {
  return PeekMessage(msg, 0, 0, kQueuedKeyboardFirst - 1, kPeekRemove) ||
         PeekMessage(msg, 0, kQueuedKeyboardLast + 1, kQueuedMouseFirst - 1, kPeekRemove) ||
         PeekMessage(msg, 0, kQueuedMouseLast + 1, 0xFFFFFFFFu, kPeekRemove);
}

// The result of a finished status, or -1 while it runs.
int finalResult(std::uint32_t status) {
  switch (StatusState(status)) {
    case kStateDone:
      return 0;
    case kStateFailed:
      return status > 0xFFFF ? static_cast<int>(StatusError(status)) : StatusCode(kStatusFailed);
    default:
      return -1;
  }
}

struct DepthRaised {
  DepthRaised() { ++g_modalWaitDepth; }
  ~DepthRaised() { --g_modalWaitDepth; }
};

// The conversation's reply is due while its wait lasts: the thread's waits
// spin for it before they sleep (as they may not otherwise, after a reply
// that came late).
class ReplyDue {
 public:
  ReplyDue() : before_(MessageLoop::setReplyDue(true)) {}
  ~ReplyDue() { MessageLoop::setReplyDue(before_); }
  ReplyDue(const ReplyDue&) = delete;
  ReplyDue& operator=(const ReplyDue&) = delete;

 private:
  bool before_;
};

}  // namespace

void InstallWaitInput(const WaitInput& input) { g_input = input; }

std::int32_t ModalWaitDepth() { return g_modalWaitDepth; }

Status WaitForConversation(IRConv* conversation, ProgressDisplay* progress) {
  if (conversation == nullptr) {
    return kStatusOk;
  }
  DepthRaised depth;
  const ReplyDue due;
  Status result = kStatusCancelled;
  for (;;) {
    // Re-read every round: a reply dispatched below ends the wait here.
    const int done = finalResult(conversation->status());
    if (done >= 0) {
      if (done != StatusCode(kStatusCancelled)) {
        return Status{done};
      }
      break;
    }
    if ((progress != nullptr && progress->isCancelled() != 0) ||
        IRConv::serverFailureCode(conversation) != kStatusOk) {
      break;
    }
    Msg msg{};
    const bool own = progress != nullptr && progress->peekCancelClick(&msg, 1) != 0;
    if (!own) {
      if (escapeHeld(progress)) {
        progress->cancel();
        break;
      }
      if (!takeNonInput(&msg)) {
        MessageLoop::waitForMessages(kIdleWaitMs, false);
        continue;
      }
    }
    if (msg.message == kMsgQuit) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // kept for the outer loop
      break;
    }
    if (msg.message == kKeyDown && msg.wParam == kVirtualKeyEscape &&
        asked(g_input.noModifierKeysDown) && mayCancel(progress)) {
      progress->cancel();
      break;
    }
    DispatchThreadMessage(msg);
  }
  // Cancelled: what the user typed ahead goes with the request.
  Msg key{};
  while (PeekMessage(&key, 0, kQueuedKeyboardFirst, kQueuedKeyboardLast, kPeekRemove)) {
    if (key.message == kMsgQuit) {
      PostQuitMessage(static_cast<int>(key.wParam));
      break;
    }
  }
  return result;
}

void DeferredConversation::finish() {
  if (conversation != nullptr) {
    conversation->removeCallback(node);
    conversation->Release();
  }
  conversation = nullptr;
  node = nullptr;
  busy = false;
}

Status WaitOrDeferConversation(IRConv* conversation, DeferredConversation* holder,
                               ConvCallback function, void* user, std::uint32_t flags) {
  if ((flags & kWaitDefer) == 0) {
    return WaitForConversation(conversation, nullptr);
  }
  const int done = conversation != nullptr ? finalResult(conversation->status()) : 0;
  if (done >= 0) {
    return Status{done};
  }
  if (holder == nullptr || holder->busy) {
    return kStatusDeferred;
  }
  holder->finish();
  conversation->addRef();
  holder->conversation = conversation;
  holder->busy = true;
  IRConv::addCallback(conversation, &holder->node, function, user);
  return kStatusDeferred;
}

Status OpenFormatFileSync(RFORMATFILE** out, const char* name, const std::uint8_t* folderDigest,
                          std::uint32_t openArgument, bool openModeFlag,
                          FormatFileBlobFunction function, void* user, const MessageCache* cache) {
  if (out != nullptr) {
    *out = nullptr;
  }
  // On the heap, not the stack: the conversation keeps the sink until its
  // reply, which may come after a cancelled wait has returned.
  CallbackServerSink* sink = nullptr;
  if (function != nullptr) {
    sink = new CallbackServerSink(function, user);
    if (sink == nullptr) {
      return kStatusOutOfMemory;
    }
  }
  RFORMATFILE* conversation = nullptr;
  const HRESULT started =
      RFORMATFILE::open(&conversation, name, folderDigest, openArgument, openModeFlag, sink, cache);
  if (sink != nullptr) {
    sink->release();
  }
  if (FAILED(started)) {
    return StatusOfHResult(started);
  }
  if (conversation == nullptr) {
    return kStatusFailed;
  }
  const Status result = WaitForConversation(conversation, nullptr);
  if (result == kStatusOk && out != nullptr) {
    *out = conversation;
  } else {
    conversation->Release();
  }
  return result;
}

Status LoadProfileSync(RFORMATFILE* formatFile, ProfileConversation** out, std::int16_t number,
                       const char* name, const std::uint8_t* key) {
  if (out != nullptr) {
    *out = nullptr;
  }
  if (formatFile == nullptr) {
    return kStatusNoServer;
  }
  ProfileConversation* request = nullptr;
  const Status started = formatFile->loadProfile(&request, number, name, key);
  if (started != kStatusOk) {
    return started;
  }
  const Status result = WaitForConversation(request, nullptr);
  if (result == kStatusOk && out != nullptr) {
    *out = request;
  } else {
    request->Release();
  }
  return result;
}

}  // namespace norvane
