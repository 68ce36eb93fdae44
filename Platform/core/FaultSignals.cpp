/*
 * InstallFaultHandler gives the calling thread a separate signal stack and then points each listed
 * signal at one handler. RaiseWithDefaultAction is the handler's last step, handing the signal
 * back to the system.
 */
#include "Platform/core/FaultSignals.h"

#include <sys/mman.h>

#include <cstddef>

namespace norvane::platform {
namespace {

constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

}  // namespace

bool InstallFaultHandler(FaultHandler handler) {
  // On success the mapping is kept, since the kernel goes on using it as this thread's signal
  // stack.
  void* stack =
      ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return false;
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kAltStackBytes;
  if (::sigaltstack(&alternate, nullptr) != 0) {
    ::munmap(stack, kAltStackBytes);
    return false;
  }
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (int signal : kFaultSignals) ::sigaddset(&action.sa_mask, signal);
  bool installed = true;
  // The call stands left of &&, so one failure does not keep the later signals from being
  // installed.
  for (int signal : kFaultSignals)
    installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
  return installed;
}

void RaiseWithDefaultAction(int signal) {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  ::raise(signal);
}

}  // namespace norvane::platform
