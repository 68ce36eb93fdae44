#pragma once
// A host event loop that a thread's message loop runs inside: the client's
// user-interface thread runs its messages inside Qt's loop. The host does the
// waiting, may filter what is retrieved, translates keys, and is told when a
// window of the thread is made and goes. Installed per thread with
// MessageLoop::setHost; every call comes on that thread.

#include <poll.h>
#include <vector>

#include "Platform/core/WindowMessages.h"

namespace norvane {

class LoopHost {
 public:
  virtual ~LoopHost() = default;

  // Runs the host's own pending events, then, unless timeoutMs is 0, waits
  // in the host's loop until one of fds is ready or timeoutMs (-1 without
  // limit) has passed. inputWanted is false when the retrieving call's
  // filters take no keyboard or mouse message.
  virtual void wait(const std::vector<pollfd>& fds, int timeoutMs, bool inputWanted) = 0;

  // A message taken out of the queue by GetMessage or PeekMessage; the host
  // may rewrite it, or swallow it by returning false.
  virtual bool filterRetrieved(Msg* msg) { return msg != nullptr; }

  // TranslateMessage of the thread.
  virtual bool translate(const Msg*) { return false; }

  // DefWindowProc of the thread's windows: true when the host handled the
  // message (then *result is the answer).
  virtual bool defaultProc(WindowHandle, uint32_t, WParam, LParam, LResult*) { return false; }

  // After the handle is known and before kMsgNcCreate.
  virtual void windowCreated(WindowHandle, const CreateInfo&) {}
  // After kMsgDestroy, before kMsgNcDestroy.
  virtual void windowDestroying(WindowHandle) {}
  // After kMsgNcDestroy, when the handle is no longer valid.
  virtual void windowDestroyed(WindowHandle) {}

  // False once the host's own loop is gone for good (the client's Qt
  // application has been destroyed): window procedures that reach into it
  // can no longer run, so an ending thread's windows are not destroyed
  // through it.
  virtual bool running() const { return true; }
};

}  // namespace norvane
