#pragma once
// The client's HRESULTs of facility 4 that code tests for by value, and the
// mapping of the program's small status numbers (Engine/storage/shared/
// Status.h) to HRESULTs. The texts of these codes are those of the error
// table (AutomationErrors.h).

#include <cstdint>

#include "Engine/storage/shared/Status.h"
#include "Platform/com/HResult.h"

namespace norvane {

// A command's status while it has not finished: a success code of
// facility 4, code 0x1200.
inline constexpr HRESULT COMMAND_PENDING = 0x00041200;

inline constexpr HRESULT kHresultCommandNotAllowed = hresultFrom(0x80041201u);
inline constexpr HRESULT kHresultCancelled = hresultFrom(0x80041206u);
inline constexpr HRESULT kHresultNeedsUserInput = hresultFrom(0x80041208u);
inline constexpr HRESULT kHresultInUse = hresultFrom(0x80041213u);
inline constexpr HRESULT kHresultReadOnly = hresultFrom(0x80041214u);
// The answer of an automation method is not available yet: the caller
// waits and asks again. Never published as an error.
inline constexpr HRESULT kHresultNotYetAvailable = hresultFrom(0x800440EEu);

// Base of the codes made from status numbers that have no HRESULT of their
// own, and of the codes of a conversation that failed with an error code.
inline constexpr std::uint32_t kStatusHresultBase = 0x80044000u;
inline constexpr std::uint32_t kServerHresultBase = 0x80048000u;

// The HRESULT of a status number: 0 S_OK, 4 read-only, 54 in use,
// 249 cancelled, 255 E_OUTOFMEMORY, any other n 0x80044000 + (n AND 0xFFFF).
constexpr HRESULT ErrorToHResult(Status status) {
  switch (status) {
    case kStatusOk:
      return S_OK;
    case kStatusReadOnly:
      return kHresultReadOnly;
    case kStatusInUse:
      return kHresultInUse;
    case kStatusCancelled:
      return kHresultCancelled;
    case kStatusOutOfMemory:
      return E_OUTOFMEMORY;
    default:
      return hresultFrom(kStatusHresultBase +
                         (static_cast<std::uint32_t>(StatusCode(status)) & 0xFFFFu));
  }
}

// The status an HRESULT stands for, with its code kept: the inverse of
// ErrorToHResult and of ServerErrorToHResult. Success codes give 0; an
// HRESULT that carries no status code 242 (failed without a code).
constexpr Status StatusOfHResult(HRESULT hr) {
  if (SUCCEEDED(hr)) return kStatusOk;
  switch (hr) {
    case kHresultReadOnly:
      return kStatusReadOnly;
    case kHresultInUse:
      return kStatusInUse;
    case kHresultCancelled:
      return kStatusCancelled;
    case E_OUTOFMEMORY:
      return kStatusOutOfMemory;
    default:
      break;
  }
  const auto bits = static_cast<std::uint32_t>(hr);
  if (bits >= kStatusHresultBase && bits < kServerHresultBase)
    return Status{static_cast<int>(bits - kStatusHresultBase)};
  if (bits >= kServerHresultBase && bits <= kServerHresultBase + 0xFFFFu)
    return Status{static_cast<int>(bits - kServerHresultBase)};
  return kStatusFailed;
}

// The HRESULT of a system error code: 0x80070000 | the code (0 is S_OK).
constexpr HRESULT SystemErrorToHResult(std::uint32_t code) {
  return code == 0 ? S_OK : hresultFrom(0x80070000u | (code & 0xFFFFu));
}

// The HRESULT of a conversation or server that failed with error code n:
// 0x80048000 + n (n is the 16-bit code of the status word).
constexpr HRESULT ServerErrorToHResult(int errorCode) {
  return hresultFrom(kServerHresultBase + static_cast<std::uint32_t>(errorCode));
}
constexpr HRESULT ServerErrorToHResult(Status error) {
  return ServerErrorToHResult(StatusCode(error));
}

}  // namespace norvane
