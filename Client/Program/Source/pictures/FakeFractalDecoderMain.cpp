// A stand-in fractal decoder for the tests, an in-process server library
// of the decoder's class. It checks the exchange (parameter block, then
// coded data beginning "FTC", then the DIB asked for) and answers a DIB of
// the size and depth the block asks for, every pixel byte the number of
// the instance (1 for the first made in the process). NORVANE_FAKE_FRACTAL
// chooses a misbehaviour: "refuse-once" (the first instance made under
// that setting refuses the block), "refuse-always" (every one does, for want of memory) or "owned"
// (the DIB stays the decoder's, released through the medium).

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/pictures/FractalTiles.h"
#include "Platform/com/ComInterfaces.h"
#include "Platform/com/ComObject.h"
#include "Platform/com/DataObject.h"

using namespace norvane;

namespace {

std::atomic<int> g_instances{0};
std::atomic<int> g_living{0};

std::uint32_t ReadU32(const std::uint8_t* at) {
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::string Mode() {
  const char* mode = std::getenv("NORVANE_FAKE_FRACTAL");
  return mode != nullptr ? mode : "";
}

// Whether the setting changed since the last instance was made: the tests
// of one process share the library.
bool FirstUnderThisMode() {
  static std::string last;
  const std::string now = Mode();
  const bool first = now != last;
  last = now;
  return first;
}

class FakeDecoder final : public SingleInterfaceObject<IDataObject> {
 public:
  FakeDecoder() : number_(++g_instances), firstUnderMode_(FirstUnderThisMode()) { ++g_living; }

  HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, int release) override {
    if (format == nullptr || medium == nullptr || medium->tymed != TYMED_HGLOBAL)
      return E_INVALIDARG;
    const std::string mode = Mode();
    if (format->cfFormat == 9) {
      if (release == 0) return E_INVALIDARG;
      if (mode == "refuse-always") return E_OUTOFMEMORY;
      if (mode == "refuse-once" && firstUnderMode_) return E_FAIL;
      const auto* block = static_cast<const std::uint8_t*>(GlobalLock(medium->hGlobal));
      colours_ = static_cast<std::int32_t>(ReadU32(block));
      flags_ = ReadU32(block + 4);
      width_ = static_cast<std::int32_t>(ReadU32(block + 8));
      height_ = static_cast<std::int32_t>(ReadU32(block + 12));
      GlobalUnlock(medium->hGlobal);
      GlobalFree(medium->hGlobal);
      return S_OK;
    }
    if (format->cfFormat == 1) {
      if (release != 0) return E_INVALIDARG;
      const auto* data = static_cast<const char*>(GlobalLock(medium->hGlobal));
      coded_ = GlobalSize(medium->hGlobal) >= 3 && std::memcmp(data, "FTC", 3) == 0;
      GlobalUnlock(medium->hGlobal);
      return S_OK;
    }
    return DV_E_FORMATETC;
  }

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr || format->cfFormat != CF_DIB) return DV_E_FORMATETC;
    if (!coded_ || width_ <= 0 || height_ <= 0) return E_FAIL;
    const std::uint32_t bits = colours_ <= 0 ? 24 : (flags_ & kFractalFourBits) != 0 ? 4 : 8;
    const std::uint32_t table = colours_ > 0 ? static_cast<std::uint32_t>(colours_) : 0;
    const std::size_t stride = (static_cast<std::size_t>(width_) * bits + 31) / 32 * 4;
    const std::size_t front = 40 + 4 * std::size_t{table};
    HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, front + stride * static_cast<std::size_t>(height_));
    if (dib == nullptr) return E_OUTOFMEMORY;
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(dib));
    PutU32(bytes, 40);
    PutU32(bytes + 4, static_cast<std::uint32_t>(width_));
    PutU32(bytes + 8, static_cast<std::uint32_t>(height_));
    bytes[12] = 1;
    bytes[14] = static_cast<std::uint8_t>(bits);
    PutU32(bytes + 32, table);
    std::memset(bytes + front, number_, GlobalSize(dib) - front);
    GlobalUnlock(dib);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = dib;
    medium->pUnkForRelease = nullptr;
    if (Mode() == "owned") {
      if (kept_ != nullptr) GlobalFree(kept_);
      kept_ = dib;
      AddRef();
      medium->pUnkForRelease = this;
    }
    return S_OK;
  }

  HRESULT QueryGetData(FORMATETC* format) override {
    return format != nullptr && format->cfFormat == CF_DIB ? S_OK : S_FALSE;
  }

 private:
  ~FakeDecoder() override {
    if (kept_ != nullptr) GlobalFree(kept_);
    --g_living;
  }
  bool answers(const IID& iid) const override { return iid == IID_IDataObject; }

  int number_;
  bool firstUnderMode_;
  std::int32_t colours_ = 0;
  std::uint32_t flags_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  bool coded_ = false;
  HGLOBAL kept_ = nullptr;
};

class FakeFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* decoder = new FakeDecoder;
    const HRESULT result = decoder->QueryInterface(iid, object);
    decoder->Release();
    return result;
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

FakeFactory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid,
                                                                            const IID& iid,
                                                                            void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(clsid == kFractalDecoderClass)) return E_NOTIMPL;
  return g_factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return g_living == 0 ? S_OK : S_FALSE;
}

// How many decoders were made and how many live.
extern "C" __attribute__((visibility("default"))) int FakeFractalInstances() { return g_instances; }
extern "C" __attribute__((visibility("default"))) int FakeFractalLiving() { return g_living; }
