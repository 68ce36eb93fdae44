/*
 * Passes interface pointers through a stream as a 16-byte class id followed by data that the
 * object's own IMarshal writes. The id names the class that can read that data: unmarshalling
 * reads it first, creates the class in process and hands it the stream, placed just after the id.
 */
#include "Platform/com/Marshal.h"

#include "Platform/com/Com.h"
#include "Platform/com/ComWire.h"

namespace {

constexpr ULONG kGuidBytes = 16;

}  // namespace

HRESULT CoMarshalInterface(IStream* stream, const IID& iid, IUnknown* object, DWORD destContext,
                           void* reserved, DWORD flags) {
  if (stream == nullptr || object == nullptr) return E_POINTER;
  IMarshal* marshal = nullptr;
  HRESULT hr = object->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal));
  // Objects without IMarshal are refused; there is no standard marshaller to fall back on.
  if (FAILED(hr)) return E_NOINTERFACE;
  CLSID unmarshaller;
  hr = marshal->GetUnmarshalClass(iid, object, destContext, reserved, flags, &unmarshaller);
  if (SUCCEEDED(hr)) {
    com_internal::WireWriter form;
    form.guid(unmarshaller);
    ULONG put = 0;
    hr = stream->Write(form.bytes().data(), kGuidBytes, &put);
    // A short write that reports success would leave a cut-off id, so it becomes a failure.
    if (SUCCEEDED(hr) && put != kGuidBytes) hr = STG_E_MEDIUMFULL;
  }
  if (SUCCEEDED(hr))
    hr = marshal->MarshalInterface(stream, iid, object, destContext, reserved, flags);
  // Reached on success and failure alike, so the queried reference is given back.
  marshal->Release();
  return hr;
}

HRESULT CoUnmarshalInterface(IStream* stream, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (stream == nullptr) return E_POINTER;
  std::uint8_t bytes[kGuidBytes];
  ULONG got = 0;
  HRESULT hr = stream->Read(bytes, kGuidBytes, &got);
  if (FAILED(hr)) return hr;
  // Read may succeed with fewer bytes at the stream's end.
  if (got != kGuidBytes) return E_FAIL;
  CLSID unmarshallerClass;
  com_internal::WireReader(bytes, kGuidBytes).guid(&unmarshallerClass);
  IMarshal* unmarshaller = nullptr;
  hr = CoCreateInstance(unmarshallerClass, nullptr, CLSCTX_INPROC_SERVER, IID_IMarshal,
                        reinterpret_cast<void**>(&unmarshaller));
  if (FAILED(hr)) return hr;
  hr = unmarshaller->UnmarshalInterface(stream, iid, object);
  unmarshaller->Release();
  return hr;
}
