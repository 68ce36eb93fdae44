/*
 * Turns numbers, GUIDs, strings, variants, exception records and object references into
 * little-endian bytes and back. WireWriter collects a body and frame() puts its 32-bit length in
 * front; at the other end readFrame or FrameAssembler cuts the body out again and WireReader walks
 * through it. Only variants carry a type tag, so reads must follow the order of the writes
 * exactly. A read that runs past the end makes the reader fail for good, so later reads fail too.
 */
#include "Platform/com/ComWire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "Platform/com/Marshal.h"

namespace com_internal {
namespace {

// Stands in the length field of a null BSTR, which keeps it distinct from an empty string of
// length 0.
constexpr std::uint32_t kNullText = 0xFFFFFFFFu;

// Payload width of each number type the wire carries; 0 for VT_EMPTY and
// VT_NULL, -1 for a type it does not carry.
int payloadWidth(VARTYPE vt) {
  // Writer and reader both take the payload size from here, so changing a width changes the format
  // at both ends.
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      return 0;
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
      return 8;
    default:
      return -1;
  }
}

bool isObjectType(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

const IID& objectInterface(VARTYPE vt) { return vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown; }

}  // namespace

// Low byte first: 0x1234 is written as 34 12. The wider numbers are built from this one and keep
// the same order.
void WireWriter::u16(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v));
  u8(static_cast<std::uint8_t>(v >> 8));
}

void WireWriter::u32(std::uint32_t v) {
  u16(static_cast<std::uint16_t>(v));
  u16(static_cast<std::uint16_t>(v >> 16));
}

void WireWriter::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v));
  u32(static_cast<std::uint32_t>(v >> 32));
}

void WireWriter::guid(const GUID& g) {
  u32(g.Data1);
  u16(g.Data2);
  u16(g.Data3);
  for (std::uint8_t b : g.Data4) u8(b);
}

void WireWriter::text(BSTR s) {
  if (s == nullptr) {
    u32(kNullText);
    return;
  }
  UINT length = SysStringLen(s);
  // The length counts 16-bit units, not bytes, so "ab" takes 4 + 4 bytes. Zeros inside the string
  // survive, as no terminator is looked for.
  u32(length);
  for (UINT i = 0; i < length; ++i) u16(s[i]);
}

bool WireWriter::object(VARTYPE vt, IUnknown* object) {
  if (object == nullptr) {
    u16(vt);
    u32(0);
    return true;
  }
  // The object is marshalled into a stream of its own first. Tag and length are written only once
  // that has worked, so a failure adds nothing to the body.
  IStream* stream = nullptr;
  if (FAILED(CreateMemoryStream({}, &stream))) return false;
  std::vector<std::uint8_t> form;
  bool marshalled = SUCCEEDED(CoMarshalInterface(stream, objectInterface(vt), object, MSHCTX_LOCAL,
                                                 nullptr, MSHLFLAGS_NORMAL)) &&
                    SUCCEEDED(stream->Seek(0, STREAM_SEEK_SET, nullptr)) &&
                    SUCCEEDED(ReadStreamToEnd(stream, &form));
  stream->Release();
  // An empty form is refused because the reader takes length 0 for a null object.
  if (!marshalled || form.empty() || form.size() > kMaxFrameBody) return false;
  u16(vt);
  u32(static_cast<std::uint32_t>(form.size()));
  bytes_.insert(bytes_.end(), form.begin(), form.end());
  return true;
}

bool WireWriter::variant(const VARIANT& v) {
  if (isObjectType(v.vt)) return object(v.vt, v.punkVal);
  if (v.vt == VT_BSTR) {
    u16(v.vt);
    text(v.bstrVal);
    return true;
  }
  int width = payloadWidth(v.vt);
  // Arrays and by-reference variants end here as well, since their flag bits match no case of
  // payloadWidth.
  if (width < 0) return false;
  u16(v.vt);
  // The union's low bytes hold the value on this little-endian machine.
  const std::uint64_t bits = v.ullVal;
  // A VT_I4 of 5 gives the bytes 05 00 00 00 after its tag; VT_EMPTY and VT_NULL give the tag
  // alone.
  for (int i = 0; i < width; ++i) u8(static_cast<std::uint8_t>(bits >> (8 * i)));
  return true;
}

void WireWriter::exception(const EXCEPINFO& e) {
  u16(e.wCode);
  u32(e.dwHelpContext);
  u32(static_cast<std::uint32_t>(e.scode));
  text(e.bstrSource);
  text(e.bstrDescription);
  text(e.bstrHelpFile);
}

std::vector<std::uint8_t> WireWriter::frame() const {
  WireWriter out;
  out.u32(static_cast<std::uint32_t>(bytes_.size()));
  out.bytes_.insert(out.bytes_.end(), bytes_.begin(), bytes_.end());
  return out.bytes_;
}

bool WireReader::take(std::size_t n, const std::uint8_t** p) {
  // Compares with what is left instead of adding to pos_, so a huge n from the wire cannot
  // overflow the sum.
  if (!ok_ || n > size_ - pos_) {
    ok_ = false;
    return false;
  }
  *p = data_ + pos_;
  pos_ += n;
  return true;
}

bool WireReader::u8(std::uint8_t* v) {
  const std::uint8_t* p;
  if (!take(1, &p)) return false;
  *v = p[0];
  return true;
}

bool WireReader::u16(std::uint16_t* v) {
  const std::uint8_t* p;
  if (!take(2, &p)) return false;
  *v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool WireReader::u32(std::uint32_t* v) {
  const std::uint8_t* p;
  if (!take(4, &p)) return false;
  *v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
       (std::uint32_t{p[3]} << 24);
  return true;
}

bool WireReader::i32(std::int32_t* v) {
  std::uint32_t u;
  if (!u32(&u)) return false;
  *v = static_cast<std::int32_t>(u);
  return true;
}

bool WireReader::u64(std::uint64_t* v) {
  std::uint32_t low, high;
  if (!u32(&low) || !u32(&high)) return false;
  *v = (std::uint64_t{high} << 32) | low;
  return true;
}

bool WireReader::guid(GUID* g) {
  if (!u32(&g->Data1) || !u16(&g->Data2) || !u16(&g->Data3)) return false;
  const std::uint8_t* p;
  if (!take(8, &p)) return false;
  std::memcpy(g->Data4, p, 8);
  return true;
}

bool WireReader::text(BSTR* s) {
  *s = nullptr;
  std::uint32_t length;
  if (!u32(&length)) return false;
  if (length == kNullText) return true;
  const std::uint8_t* p;
  // Widened before doubling, as 0x80000001 * 2 would wrap to 2 in 32 bits. Taking the bytes before
  // allocating also means that a false length cannot ask for more memory than the message
  // justifies.
  if (!take(std::size_t{length} * 2, &p)) return false;
  BSTR result = SysAllocStringLen(nullptr, length);
  if (result == nullptr) {
    ok_ = false;
    return false;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    result[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  }
  *s = result;
  return true;
}

bool WireReader::variant(VARIANT* v) {
  // Every failure leaves *v as VT_EMPTY, because the type is set only after its payload was read.
  // VariantInit frees nothing, so an old value must be cleared by the caller.
  VariantInit(v);
  std::uint16_t vt;
  if (!u16(&vt)) return false;
  if (vt == VT_BSTR) {
    BSTR s;
    if (!text(&s)) return false;
    v->vt = VT_BSTR;
    v->bstrVal = s;
    return true;
  }
  if (isObjectType(vt)) return object(vt, v);
  int width = payloadWidth(vt);
  const std::uint8_t* p;
  if (width < 0 || !take(static_cast<std::size_t>(width), &p)) {
    // Needed for an unknown type, where take was not called and has not marked the failure.
    ok_ = false;
    return false;
  }
  std::uint64_t bits = 0;
  for (int i = 0; i < width; ++i) bits |= std::uint64_t{p[i]} << (8 * i);
  v->ullVal = bits;
  v->vt = vt;
  return true;
}

bool WireReader::object(VARTYPE vt, VARIANT* v) {
  std::uint32_t length;
  const std::uint8_t* p;
  if (!u32(&length) || !take(length, &p)) return false;
  v->vt = vt;
  v->punkVal = nullptr;
  // A null object keeps its type: the result is VT_DISPATCH or VT_UNKNOWN with a null pointer.
  if (length == 0) return true;
  IStream* stream = nullptr;
  HRESULT hr = CreateMemoryStream(std::vector<std::uint8_t>(p, p + length), &stream);
  void* rebuilt = nullptr;
  if (SUCCEEDED(hr)) {
    hr = CoUnmarshalInterface(stream, objectInterface(vt), &rebuilt);
    stream->Release();
  }
  if (FAILED(hr) || rebuilt == nullptr) {
    // An object that cannot be rebuilt fails the message: passing on an
    // empty value in its place would change the call.
    VariantInit(v);
    ok_ = false;
    return false;
  }
  // The reference gained by unmarshalling passes to the variant, and clearing the variant releases
  // it.
  v->punkVal = static_cast<IUnknown*>(rebuilt);
  if (vt == VT_DISPATCH) v->pdispVal = static_cast<IDispatch*>(rebuilt);
  return true;
}

bool WireReader::exception(EXCEPINFO* e) {
  // Zeroed first so that freeException can run after a failure at any field: strings not yet read
  // are null.
  std::memset(e, 0, sizeof *e);
  std::uint32_t scode;
  if (u16(&e->wCode) && u32(&e->dwHelpContext) && u32(&scode) && text(&e->bstrSource) &&
      text(&e->bstrDescription) && text(&e->bstrHelpFile)) {
    e->scode = static_cast<SCODE>(scode);
    return true;
  }
  freeException(e);
  return false;
}

void freeException(EXCEPINFO* e) {
  SysFreeString(e->bstrSource);
  SysFreeString(e->bstrDescription);
  SysFreeString(e->bstrHelpFile);
  // With the pointers null, a second call does no harm, as SysFreeString ignores null.
  e->bstrSource = e->bstrDescription = e->bstrHelpFile = nullptr;
}

void FrameAssembler::append(const std::uint8_t* data, std::size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
}

// Hands out one body per call, so call it until it returns false after each append. With 9 bytes
// buffered and a length of 3, the first call takes 7 bytes and the next waits with 2 left.
bool FrameAssembler::next(std::vector<std::uint8_t>* body) {
  if (damaged_ || buffer_.size() < 4) return false;
  std::uint32_t length;
  WireReader(buffer_.data(), 4).u32(&length);
  if (length > kMaxFrameBody) {
    // Stays set: without a believable length, the start of the next frame cannot be found.
    damaged_ = true;
    return false;
  }
  if (buffer_.size() - 4 < length) return false;
  body->assign(buffer_.begin() + 4, buffer_.begin() + 4 + length);
  buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + length);
  return true;
}

// The timeout limits each wait for room, not the whole write. After false, part of the frame may
// already be sent, so the stream no longer stands at a frame border.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes, int timeoutMs) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_DONTWAIT leaves the waiting to poll even on a blocking socket, and MSG_NOSIGNAL turns a
    // closed peer into an error instead of SIGPIPE.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      int r = ::poll(&pfd, 1, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

namespace {

bool readExactly(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::recv(fd, data + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Reached at the end of the stream (0) and on errors. EAGAIN counts as one, so a
      // non-blocking descriptor fails as soon as data is missing.
      return false;
    }
  }
  return true;
}

}  // namespace

bool readFrame(int fd, std::vector<std::uint8_t>* body) {
  std::uint8_t head[4];
  if (!readExactly(fd, head, 4)) return false;
  std::uint32_t length;
  WireReader(head, 4).u32(&length);
  // Checked before the resize, so the peer's number cannot force a huge allocation. A length of 0
  // is valid and gives an empty body.
  if (length > kMaxFrameBody) return false;
  body->resize(length);
  return readExactly(fd, body->data(), length);
}

}  // namespace com_internal
