/*
 * Keeps a picture as a block of bytes that is never interpreted. OleLoadPicture measures the
 * stream, checks the requested size, reads the bytes and wraps them in a KeptPicture, whose Save
 * writes them out again and whose Load replaces them.
 */
#include "Platform/com/Picture.h"

#include <atomic>
#include <new>
#include <vector>

namespace {

constexpr CLSID kPictureClass = {
    0x0BE35204, 0x8F91, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

class KeptPicture final : public IPictureDisp, public IPersistStream {
 public:
  explicit KeptPicture(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // Both bases derive from IUnknown, so IUnknown is given through the same base each time;
    // callers that compare identities rely on one pointer.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IPictureDisp) {
      *object = static_cast<IPictureDisp*>(this);
    } else if (iid == IID_IPersistStream || iid == IID_IPersist) {
      *object = static_cast<IPersistStream*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    // The count is kept in a local because the members are gone after the delete.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // The picture's properties are the pictures subsystem's; here there are
  // none to call.
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(const IID&, OLECHAR**, UINT count, LCID, DISPID* ids) override {
    for (UINT i = 0; ids != nullptr && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = kPictureClass;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream* stream) override {
    // Reading into a local leaves the old bytes in place when the stream fails.
    std::vector<std::uint8_t> bytes;
    HRESULT hr = ReadStreamToEnd(stream, &bytes);
    if (FAILED(hr)) return hr;
    bytes_ = std::move(bytes);
    return S_OK;
  }
  HRESULT Save(IStream* stream, bool) override {
    if (stream == nullptr) return E_POINTER;
    ULONG put = 0;
    HRESULT hr = stream->Write(bytes_.data(), static_cast<ULONG>(bytes_.size()), &put);
    if (FAILED(hr)) return hr;
    // A stream may accept fewer bytes without failing; that is reported as a full medium.
    return put == bytes_.size() ? S_OK : STG_E_MEDIUMFULL;
  }
  HRESULT GetSizeMax(std::uint64_t* size) override {
    if (size == nullptr) return E_POINTER;
    *size = bytes_.size();
    return S_OK;
  }

 private:
  // Private, so that an object ends only through Release.
  ~KeptPicture() = default;

  // Starts at the creator's own reference, which OleLoadPicture gives up at its end.
  std::atomic<ULONG> references_{1};
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

HRESULT OleLoadPicture(IStream* stream, std::int32_t size, bool, const IID& iid, void** picture) {
  if (picture == nullptr) return E_POINTER;
  *picture = nullptr;
  if (stream == nullptr || size < 0) return E_INVALIDARG;
  std::uint64_t left = 0;
  HRESULT hr = StreamBytesLeft(stream, &left);
  if (FAILED(hr)) return hr;
  // With 500 bytes left, size 0 takes all 500, size 200 takes the next 200, and size 600 fails
  // below.
  std::uint64_t wanted = size == 0 ? left : static_cast<std::uint64_t>(size);
  // Checked before anything is allocated for them.
  if (wanted > left || wanted > kMaxPictureBytes) return E_FAIL;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(wanted);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ULONG got = 0;
  hr = stream->Read(bytes.data(), static_cast<ULONG>(wanted), &got);
  if (FAILED(hr)) return hr;
  if (got != wanted) return E_FAIL;
  auto* created = new (std::nothrow) KeptPicture(std::move(bytes));
  if (created == nullptr) return E_OUTOFMEMORY;
  // QueryInterface adds the caller's reference and Release drops the creator's. For an interface
  // the picture lacks, that Release destroys it and *picture stays null.
  hr = created->QueryInterface(iid, picture);
  created->Release();
  return hr;
}
