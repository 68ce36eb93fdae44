#pragma once
// The waiter interface of the automation type library: what the hidden
// "perform" members of the object model hand to a script, which waits on
// its event and then asks for the outcome. Declared here until the type
// library's generated declarations take its place.

#include "Platform/com/Bstr.h"
#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Guid.h"
#include "Platform/com/HResult.h"

inline constexpr IID IID_INorvaneWaitForSTA = {0xF06B7AEC, 0x66DD, 0x1069,
                                               {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};

struct INorvaneWaitForSTA : IUnknown {
  // The outcome (COMMAND_PENDING while the work goes on); *text a textual
  // result or null.
  virtual HRESULT get_Text(BSTR* text) = 0;

 protected:
  ~INorvaneWaitForSTA() = default;
};
