/*
 * Carries a picture between processes as the bytes of its stream. SharedPictureImpl holds one
 * stream and its size: put_Picture saves a picture into a new memory stream, put_Stream takes a
 * stream from the caller, and get_Picture loads a picture from whichever is held. Marshalling is
 * by value: a little-endian byte count, then that many bytes, with GetUnmarshalClass naming the
 * class that reads them back. SharedPictureUnmarshaller builds a separate SharedPictureImpl from
 * those bytes, so a picture put on one side later does not reach the other.
 */
#include "Components/Qorv32/SharedPicture.h"

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Platform/core/ByteOrder.h"

namespace qorv32 {
namespace {

using norvane::automation::IID_SharedPicture;

// Width of the count ahead of the picture's bytes. The size estimate, the writer and the reader
// all depend on it, and it must stay the size of the 64-bit integer they use.
constexpr ULONG kCountBytes = 8;

TypeInfoCache g_sharedPictureInfo{IID_SharedPicture, nullptr};

// An unsigned long fits the "%lX" of the log lines, where the address ties together the entries of
// one object.
unsigned long addressOf(const void* object) { return reinterpret_cast<std::uintptr_t>(object); }

}  // namespace

SharedPictureImpl::SharedPictureImpl() : DualDispatch(&g_sharedPictureInfo) {
  ObjectCreated();
  WriteLog("%lX:SharedPictureImpl()", addressOf(this));
}

SharedPictureImpl::~SharedPictureImpl() {
  if (stream_ != nullptr) stream_->Release();
  WriteLog("%lX:~SharedPictureImpl()", addressOf(this));
  // Lowered after the last log line: once the count is 0, ModuleInUse may report the library as
  // free to unload.
  ObjectDestroyed();
}

HRESULT SharedPictureImpl::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Of the interfaces answered here, IMarshal is the one that makes COM use this class's own
  // marshalling instead of a standard proxy.
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_SharedPicture) {
    *object = static_cast<norvane::automation::SharedPicture*>(this);
  } else if (iid == IID_ISupportErrorInfo) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else if (iid == IID_IMarshal) {
    *object = static_cast<IMarshal*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG SharedPictureImpl::AddRef() { return ++references_; }

ULONG SharedPictureImpl::Release() {
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Takes over the caller's reference without adding one. Handing in the stream already held works
// too, because the caller's reference outlasts the release of the old one.
void SharedPictureImpl::holdStream(IStream* stream, std::uint64_t size) {
  if (stream_ != nullptr) stream_->Release();
  stream_ = stream;
  size_ = size;
}

HRESULT SharedPictureImpl::get_Picture(IPictureDisp** picture) {
  if (picture == nullptr) return E_POINTER;
  *picture = nullptr;
  if (stream_ == nullptr) return E_UNEXPECTED;
  WriteLog("%lX:get_Picture()", addressOf(this));
  // Saving, measuring and copying leave the position at the end of the data, so each load must
  // rewind first.
  HRESULT hr = stream_->Seek(0, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  return OleLoadPicture(stream_, 0, false, IID_IPictureDisp, reinterpret_cast<void**>(picture));
}

HRESULT SharedPictureImpl::put_Picture(IPictureDisp* picture) {
  WriteLog("%lX:put_Picture()", addressOf(this));
  if (picture == nullptr) return E_POINTER;
  IPersistStream* persist = nullptr;
  HRESULT hr = picture->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
  if (FAILED(hr)) return hr;
  IStream* stream = nullptr;
  // The picture is saved into a new stream, so the one already held stays untouched if a step
  // fails.
  hr = CreateMemoryStream({}, &stream);
  if (SUCCEEDED(hr)) hr = persist->Save(stream, false);
  persist->Release();
  std::uint64_t size = 0;
  // Saving began at the start of an empty stream, so the position is the size: after 1000 bytes
  // written it is 1000.
  if (SUCCEEDED(hr)) hr = stream->Seek(0, STREAM_SEEK_CUR, &size);
  if (FAILED(hr)) {
    // stream is null here when it was the memory stream itself that could not be made.
    if (stream != nullptr) stream->Release();
    return hr;
  }
  holdStream(stream, size);
  return S_OK;
}

HRESULT SharedPictureImpl::put_Stream(IUnknown* object) {
  if (object == nullptr) return E_UNEXPECTED;
  IStream* stream = nullptr;
  HRESULT hr = object->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
  if (FAILED(hr)) return hr;
  std::uint64_t size = 0;
  // The caller's stream is kept, not copied, and its size is taken once, now. Marshalling later
  // sends that many bytes, even if the stream has grown since.
  hr = stream->Seek(0, STREAM_SEEK_END, &size);
  if (FAILED(hr)) {
    stream->Release();
    return hr;
  }
  holdStream(stream, size);
  return S_OK;
}

HRESULT SharedPictureImpl::GetUnmarshalClass(const IID&, void*, DWORD, void*, DWORD,
                                             CLSID* unmarshaller) {
  if (unmarshaller == nullptr) return E_POINTER;
  *unmarshaller = CLSID_SharedPictureUnmarshaller;
  return S_OK;
}

HRESULT SharedPictureImpl::GetMarshalSizeMax(const IID&, void*, DWORD, void*, DWORD, DWORD* size) {
  if (size == nullptr) return E_POINTER;
  // A picture of 1000 bytes needs 1008; without a stream the count alone needs 8.
  std::uint64_t total = (stream_ != nullptr ? size_ : 0) + kCountBytes;
  // The result is a 32-bit value, so the largest picture that passes has 4294967287 bytes.
  if (total > 0xFFFFFFFFu) return E_FAIL;
  *size = static_cast<DWORD>(total);
  return S_OK;
}

HRESULT SharedPictureImpl::MarshalInterface(IStream* target, const IID&, void*, DWORD, void*,
                                            DWORD) {
  if (target == nullptr) return E_POINTER;
  std::uint64_t count = stream_ != nullptr ? size_ : 0;
  std::string head;
  norvane::AppendLittleEndian<std::uint64_t>(&head, count);
  ULONG put = 0;
  HRESULT hr = target->Write(head.data(), kCountBytes, &put);
  if (FAILED(hr)) return hr;
  // A stream may report success for a partial write, and half a count would be useless to the
  // reader.
  if (put != kCountBytes) return STG_E_MEDIUMFULL;
  // A count of 0 with nothing after it tells the reader that there is no picture.
  if (stream_ == nullptr) return S_OK;
  hr = stream_->Seek(0, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  hr = stream_->CopyTo(target, count, &read, &written);
  if (FAILED(hr)) return hr;
  // Fewer bytes than announced would leave the reader a damaged form.
  return read == count && written == count ? S_OK : E_FAIL;
}

HRESULT SharedPictureImpl::UnmarshalInterface(IStream*, const IID&, void** object) {
  if (object != nullptr) *object = nullptr;
  // Reading back is the work of the class named by GetUnmarshalClass.
  return E_NOTIMPL;
}

// The marshalled form is a complete copy that holds no reference to this object, so there is
// nothing to release or disconnect.
HRESULT SharedPictureImpl::ReleaseMarshalData(IStream*) { return S_OK; }
HRESULT SharedPictureImpl::DisconnectObject(DWORD) { return S_OK; }

SharedPictureUnmarshaller::SharedPictureUnmarshaller() {
  ObjectCreated();
  WriteLog("%lX:SharedPictureUnmarshaller()", addressOf(this));
}

SharedPictureUnmarshaller::~SharedPictureUnmarshaller() {
  WriteLog("%lX:~SharedPictureUnmarshaller()", addressOf(this));
  ObjectDestroyed();
}

HRESULT SharedPictureUnmarshaller::GetUnmarshalClass(const IID&, void*, DWORD, void*, DWORD,
                                                     CLSID*) {
  // Objects of this class just read the marshalled form; the methods for writing one are refused.
  return E_NOTIMPL;
}
HRESULT SharedPictureUnmarshaller::GetMarshalSizeMax(const IID&, void*, DWORD, void*, DWORD,
                                                     DWORD*) {
  return E_NOTIMPL;
}
HRESULT SharedPictureUnmarshaller::MarshalInterface(IStream*, const IID&, void*, DWORD, void*,
                                                    DWORD) {
  return E_NOTIMPL;
}
HRESULT SharedPictureUnmarshaller::ReleaseMarshalData(IStream*) { return S_OK; }
HRESULT SharedPictureUnmarshaller::DisconnectObject(DWORD) { return S_OK; }

HRESULT SharedPictureUnmarshaller::UnmarshalInterface(IStream* stream, const IID& iid,
                                                      void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (stream == nullptr) return E_POINTER;
  // Starts with one reference, dropped at the end. On success the caller's reference from the
  // query remains; on failure the object is deleted there.
  auto* picture = new (std::nothrow) SharedPictureImpl();
  if (picture == nullptr) return E_OUTOFMEMORY;
  char head[kCountBytes];
  ULONG got = 0;
  HRESULT hr = stream->Read(head, kCountBytes, &got);
  // A stream that ends early can still report success, so the number of bytes read is checked as
  // well.
  if (SUCCEEDED(hr) && got != kCountBytes) hr = E_FAIL;
  std::uint64_t count = 0;
  std::uint64_t left = 0;
  if (SUCCEEDED(hr)) {
    count = norvane::ReadLittleEndian<std::uint64_t>(head);
    // Asked after the count has been read, so that the two numbers compare the same stretch of the
    // stream.
    hr = StreamBytesLeft(stream, &left);
  }
  // The count comes from the other process: it must fit what the stream
  // holds and the limit before a block of that size is made.
  if (SUCCEEDED(hr) && (count > left || count > kMaxSharedPictureBytes)) hr = E_FAIL;
  std::vector<std::uint8_t> bytes;
  if (SUCCEEDED(hr)) {
    // An exception must not leave a COM method, so a failed allocation becomes an error code.
    try {
      bytes.resize(count);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (SUCCEEDED(hr)) {
    hr = stream->Read(bytes.data(), static_cast<ULONG>(count), &got);
    if (SUCCEEDED(hr) && got != count) hr = E_FAIL;
  }
  // A picture marshalled without a picture comes back without one.
  IStream* held = nullptr;
  // With a count of 0 held stays null, and get_Picture on the new object answers E_UNEXPECTED.
  if (SUCCEEDED(hr) && count > 0) hr = CreateMemoryStream(std::move(bytes), &held);
  if (SUCCEEDED(hr)) {
    // The new object takes over the reference to held, so it is not released here.
    if (held != nullptr) picture->holdStream(held, count);
    hr = picture->QueryInterface(iid, object);
  }
  picture->Release();
  return hr;
}

}  // namespace qorv32
