/*
 * Keeps each thread's message filter in a thread-local slot, which registering swaps.
 */
#include "Platform/com/MessageFilter.h"

namespace {

thread_local IMessageFilter* t_messageFilter = nullptr;

}  // namespace

HRESULT CoRegisterMessageFilter(IMessageFilter* filter, IMessageFilter** previous) {
  // The new reference is taken before the old one is released, so registering the same filter
  // again is harmless.
  if (filter != nullptr) filter->AddRef();
  IMessageFilter* replaced = t_messageFilter;
  t_messageFilter = filter;
  if (previous != nullptr) {
    *previous = replaced;
  } else if (replaced != nullptr) {
    replaced->Release();
  }
  return S_OK;
}

namespace com_internal {

IMessageFilter* CurrentMessageFilter() { return t_messageFilter; }

}  // namespace com_internal
