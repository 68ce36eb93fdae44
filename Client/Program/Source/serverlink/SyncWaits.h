#pragma once
// Waiting for a request on the UI thread. Every request of the server
// link is asynchronous; a caller that needs the answer before it goes on
// starts the request and waits with WaitForConversation, which keeps the
// user interface alive (paint, timers and posted messages are handled;
// keyboard messages 256-264 and mouse messages 512-522 stay queued until
// the wait ends), lets the user cancel with Escape, and turns the final
// status into a status code: 0 done, the error code of a failed status
// (242 when it has none), 249 cancelled or a failed server.
//
// UI thread only. Waits nest: a window procedure run during a wait may
// wait again; ModalWaitDepth counts the waits running.

#include <cstddef>
#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/serverlink/FormatFileConversation.h"
#include "Client/Program/Source/serverlink/MessageCache.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

// What the waits ask of the user interface, installed by it when it starts:
// the key state of the UI thread and whether the program's main frame is
// the foreground window. Until then (and for a member left null) no key
// counts as held and the frame is not in front, so Escape cancels nothing.
struct WaitInput {
  bool (*escapeDownAsync)() = nullptr;          // Escape is held down now
  bool (*noModifierKeysDownAsync)() = nullptr;  // no Shift, Ctrl or Alt now
  bool (*noModifierKeysDown)() = nullptr;       // none as of the message handled
  bool (*frameIsForeground)() = nullptr;
};
void InstallWaitInput(const WaitInput& input);

// The number of waits running.
std::int32_t ModalWaitDepth();

// 0 at once for a null or finished conversation (the queue is not looked
// at). progress (may be null) can supply messages of its own, reports a
// cancel and is told of one; without it Escape does not cancel. A quit
// message ends the wait with 249 and is posted again for the outer loop.
// On a cancel the pending keyboard messages are dropped.
[[nodiscard]] Status WaitForConversation(IRConv* conversation, ProgressDisplay* progress);

// A request handed over instead of waited for: the holder keeps a
// reference and the callback node until finish.
struct DeferredConversation {
  IRConv* conversation = nullptr;
  ConvCallbackNode* node = nullptr;
  bool busy = false;

  // Removes the callback, releases the conversation, no longer busy.
  void finish();
};

inline constexpr std::uint32_t kWaitDefer = 0x2000;

// Without kWaitDefer: WaitForConversation(conversation, null). With it: 0
// for a done conversation, its error code (242 without one) for a failed
// one; 238 for a missing or busy holder; otherwise the holder takes the
// conversation, the callback (function, user) is added to it, the holder is
// busy and the result is 238: the callback reports the completion.
[[nodiscard]] Status WaitOrDeferConversation(IRConv* conversation, DeferredConversation* holder,
                                             ConvCallback function, void* user,
                                             std::uint32_t flags);

// The format-file blob of an open, for OpenFormatFileSync's caller.
using FormatFileBlobFunction = int (*)(void* user, const void* blob, std::size_t length);

// Opens a format file (RFORMATFILE::open) and waits for the open reply.
// The function (may be null) gets the blob; its non-zero result fails the
// open with that error. A start that fails gives 242, no memory 255. On
// success *out (when given) receives the conversation with its reference;
// otherwise it is released.
[[nodiscard]] Status OpenFormatFileSync(RFORMATFILE** out, const char* name,
                                        const std::uint8_t* folderDigest,
                                        std::uint32_t openArgument, bool openModeFlag,
                                        FormatFileBlobFunction function, void* user,
                                        const MessageCache* cache);

// Loads a profile (RFORMATFILE::loadProfile) and waits for it: 245 without
// a format file, the start's error, else the wait's result. On success
// *out (when given) receives the request with its reference, to be applied
// and released by the caller; otherwise it is released.
[[nodiscard]] Status LoadProfileSync(RFORMATFILE* formatFile, ProfileConversation** out,
                                     std::int16_t number, const char* name,
                                     const std::uint8_t* key);

}  // namespace norvane
