#pragma once
// Shared pictures: a picture kept in its persistent form in a memory stream,
// that travels to another process by value. Marshalled form: the byte count
// n (64-bit little-endian), then the n bytes the picture's IPersistStream
// saved. The unmarshaller class rebuilds an independent copy from it.

#include <atomic>
#include <cstdint>

#include "Components/Qorv32/DualDispatch.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/ComObject.h"
#include "Platform/com/Marshal.h"
#include "Platform/com/Picture.h"

namespace qorv32 {

inline constexpr CLSID CLSID_SharedPicture = {
    0xF06B7AF6, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};
inline constexpr CLSID CLSID_SharedPictureUnmarshaller = norvane::automation::IID_SharedPicture;

// The largest picture an unmarshaller takes in.
inline constexpr std::uint64_t kMaxSharedPictureBytes = kMaxPictureBytes;

class SharedPictureImpl final : public DualDispatch<norvane::automation::SharedPicture>,
                                public IMarshal {
 public:
  SharedPictureImpl();

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT get_Picture(IPictureDisp** picture) override;
  HRESULT put_Picture(IPictureDisp* picture) override;
  HRESULT put_Stream(IUnknown* stream) override;

  HRESULT GetUnmarshalClass(const IID& iid, void* object, DWORD destContext, void* reserved,
                            DWORD flags, CLSID* unmarshaller) override;
  HRESULT GetMarshalSizeMax(const IID& iid, void* object, DWORD destContext, void* reserved,
                            DWORD flags, DWORD* size) override;
  HRESULT MarshalInterface(IStream* stream, const IID& iid, void* object, DWORD destContext,
                           void* reserved, DWORD flags) override;
  HRESULT UnmarshalInterface(IStream* stream, const IID& iid, void** object) override;
  HRESULT ReleaseMarshalData(IStream* stream) override;
  HRESULT DisconnectObject(DWORD reserved) override;

  // Takes over a stream (its reference) holding `size` bytes, in place of
  // the one held before.
  void holdStream(IStream* stream, std::uint64_t size);

 private:
  ~SharedPictureImpl();

  std::atomic<ULONG> references_{1};
  IStream* stream_ = nullptr;
  std::uint64_t size_ = 0;
};

class SharedPictureUnmarshaller final : public SingleInterfaceObject<IMarshal> {
 public:
  SharedPictureUnmarshaller();

  HRESULT GetUnmarshalClass(const IID&, void*, DWORD, void*, DWORD, CLSID*) override;
  HRESULT GetMarshalSizeMax(const IID&, void*, DWORD, void*, DWORD, DWORD*) override;
  HRESULT MarshalInterface(IStream*, const IID&, void*, DWORD, void*, DWORD) override;
  // Reads the count and the bytes and gives a new shared picture holding
  // them. E_FAIL when the stream holds fewer than 8 bytes, or fewer bytes
  // than the count announces, or the count is above kMaxSharedPictureBytes;
  // these are checked before anything is allocated for the bytes.
  HRESULT UnmarshalInterface(IStream* stream, const IID& iid, void** object) override;
  HRESULT ReleaseMarshalData(IStream* stream) override;
  HRESULT DisconnectObject(DWORD reserved) override;

 private:
  ~SharedPictureUnmarshaller() override;
  bool answers(const IID& iid) const override { return iid == IID_IMarshal; }
};

}  // namespace qorv32
