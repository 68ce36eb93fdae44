// The built-ins that reach beyond the script: the boxes of the site's
// window, objects made or found by name, and references to procedures.

#include <atomic>

#include "Platform/script/ScriptObjects.h"
#include "Platform/script/VbsBoxes.h"
#include "Platform/script/VbsBuiltins.h"
#include "Platform/script/VbsNativeObject.h"
#include "Platform/script/VbsOperations.h"
#include "Platform/script/VbsRuntime.h"

namespace norvane {

namespace {

// Script error numbers, as a script reads them in Err.Number. callHostBuiltin returns 0 for
// success, one of these positive numbers, or a failed HRESULT passed on unchanged.
constexpr int kHostPermissionDenied = 70;
constexpr int kCannotCreateObject = 429;
constexpr int kNameNotFound = 432;

// One pointer for the whole process, not owned: whoever installs the boxes keeps them alive until
// others, or null, replace them.
std::atomic<VbsBoxes*> gVbsBoxes{nullptr};

// An argument left out gives empty text and 0, so a caller that needs another default must test
// VbsArgumentGiven first. Null is refused before any conversion.
int HostText(const std::vector<VbsValue>& a, std::size_t i, std::u16string* out) {
  out->clear();
  if (!VbsArgumentGiven(a, i)) return 0;
  if (a[i].isNull()) return kVbsInvalidUseOfNull;
  return VbsToText(a[i], out);
}

// GetRef's answer: calling its value calls the procedure.
class ProcedureReference final : public VbsNativeObject {
 public:
  // The owner is a shared cell, not a bare runtime pointer, because a script object can outlive
  // its runtime; call() finds the cell null then. The procedure is kept by name and looked up at
  // each call.
  ProcedureReference(std::shared_ptr<VbsRuntime*> owner, std::u16string name)
      : VbsNativeObject({u""}), owner_(std::move(owner)), name_(std::move(name)) {}

 protected:
  int call(std::size_t, bool put, std::vector<VbsValue>& arguments, VbsValue* out) override {
    if (put) return kVbsMemberNotFoundHere;
    if (*owner_ == nullptr) return kVbsObjectRequired;
    HRESULT hr = (*owner_)->callProcedure(name_, arguments, out);
    if (SUCCEEDED(hr)) return 0;
    // callProcedure answers an HRESULT but this method owes a script number: 0x800A000B gives 11,
    // while a code outside 0x800A, such as 0x80020006, becomes kVbsInvalidProcedureCall.
    std::uint32_t code = static_cast<std::uint32_t>(hr);
    return (code & 0xFFFF0000u) == 0x800A0000u ? static_cast<int>(code & 0xFFFF)
                                               : kVbsInvalidProcedureCall;
  }

 private:
  std::shared_ptr<VbsRuntime*> owner_;
  std::u16string name_;
};

}  // namespace

// Returns the boxes installed before, so that a caller can put them back.
VbsBoxes* InstallVbsBoxes(VbsBoxes* boxes) { return gVbsBoxes.exchange(boxes); }

VbsBoxes* InstalledVbsBoxes() { return gVbsBoxes.load(); }

int VbsRuntime::callHostBuiltin(const VbsBuiltin& builtin, std::vector<VbsValue>& a,
                                VbsValue* out) {
  switch (builtin.host) {
    case VbsHostBuiltin::MsgBox:
    case VbsHostBuiltin::InputBox: {
      std::u16string prompt, title = u"VBScript", initial;
      if (int e = HostText(a, 0, &prompt)) return e;
      std::int32_t buttons = 0;
      bool message = builtin.host == VbsHostBuiltin::MsgBox;
      if (message) {
        if (int e = VbsLongArgument(a, 1, 0, &buttons)) return e;
      }
      // MsgBox takes prompt, buttons, title; InputBox takes prompt, title, initial text.
      std::size_t titleAt = message ? 2 : 1;
      // Without this test HostText would clear the default title when none is given.
      if (VbsArgumentGiven(a, titleAt)) {
        if (int e = HostText(a, titleAt, &title)) return e;
      }
      if (!message) {
        if (int e = HostText(a, 2, &initial)) return e;
      }
      WindowHandle owner = 0;
      VbsBoxes* boxes = InstalledVbsBoxes();
      // The arguments are converted before this point, so a bad argument is reported ahead of
      // error 70.
      if (!windowSource_ || FAILED(windowSource_(&owner)) || boxes == nullptr) {
        return kHostPermissionDenied;
      }
      if (message) {
        std::int32_t answer = 0;
        if (FAILED(boxes->messageBox(owner, prompt, buttons, title, &answer))) {
          return kHostPermissionDenied;
        }
        *out = VbsValue::integer(static_cast<std::int16_t>(answer));
        return 0;
      }
      // Tells a cancelled box, which gives Empty, from an answer with no characters, which gives a
      // String.
      bool given = false;
      std::u16string answer;
      if (FAILED(boxes->inputBox(owner, prompt, title, initial, &given, &answer))) {
        return kHostPermissionDenied;
      }
      *out = given ? VbsValue::string(answer) : VbsValue();
      return 0;
    }
    case VbsHostBuiltin::CreateObject: {
      std::u16string name;
      if (int e = HostText(a, 0, &name)) return e;
      if (VbsArgumentGiven(a, 1)) return kCannotCreateObject;  // no remote servers
      IDispatch* made = nullptr;
      HRESULT hr = CreateScriptObject(name, &made);
      // Only these three failures become 429; others, such as a class that is not registered, go
      // back as their own HRESULT.
      if (hr == E_INVALIDARG || hr == CO_E_CLASSSTRING || hr == E_NOINTERFACE)
        return kCannotCreateObject;
      if (FAILED(hr)) return hr;
      *out = VbsValue::object(made);
      // The value holds its own reference, so the one handed over by the creation is given up
      // here.
      made->Release();
      return 0;
    }
    case VbsHostBuiltin::GetObject: {
      std::u16string path;
      if (int e = HostText(a, 0, &path)) return e;
      IDispatch* object = nullptr;
      HRESULT hr = S_OK;
      if (VbsArgumentGiven(a, 1)) {
        std::u16string className;
        if (int e = HostText(a, 1, &className)) return e;
        // A null pointer stands for a path left out, which differs from a path given as empty
        // text. The view needs path to live through the call.
        const std::u16string_view given(path);
        hr = GetScriptObjectOfClass(VbsArgumentGiven(a, 0) ? &given : nullptr, className, &object);
        if (hr == E_INVALIDARG || hr == CO_E_CLASSSTRING || hr == E_NOINTERFACE)
          return kCannotCreateObject;
        if (FAILED(hr)) return hr;
      } else {
        if (path.empty()) return kCannotCreateObject;
        hr = GetScriptObject(path, &object);
        if (hr == E_NOINTERFACE) return kVbsObjectRequired;
        if (FAILED(hr)) return kNameNotFound;
      }
      *out = VbsValue::object(object);
      object->Release();
      return 0;
    }
    case VbsHostBuiltin::GetRef: {
      std::u16string name;
      if (int e = HostText(a, 0, &name)) return e;
      // Checked now so that an unknown name fails at GetRef, not at the first call of the
      // reference.
      if (findProcedure(name) == nullptr) return kVbsInvalidProcedureCall;
      IDispatch* reference = new ProcedureReference(owner_, name);
      *out = VbsValue::object(reference);
      reference->Release();
      return 0;
    }
    case VbsHostBuiltin::None:
      break;
  }
  return kVbsTypeMismatch;
}

}  // namespace norvane
