#pragma once
// The wire form of calls between a client's proxies and a local server.
//
// Every frame is a 32-bit little-endian body length followed by the body.
// A request body starts with one byte, the operation; a reply body starts
// with the 32-bit HRESULT. All numbers are little-endian.
//
//   operation        request after the byte            reply after the HRESULT
//   kCreateInstance  iid                                object id
//   kQueryInterface  object id, iid                     object id
//   kAddRef          object id                          count
//   kRelease         object id                          count
//   kInvoke          object id, dispid, iid, lcid,      result form (8) and
//                    flags (16), want-result (8),       result, argument-error
//                    argument count, variants,          index, exception (when the
//                    named count, named dispids         HRESULT is DISP_E_EXCEPTION)
//
// The result is a variant (form kResultByValue) or, for an object that does
// not marshal itself, the id (32) under which the server holds it for this
// connection (form kResultByReference); the peer then calls it through a
// proxy and gives the reference back with kRelease.
// The argument-error index is kArgErrUntouched when the method did not set it.
//   kLockServer      lock (8)                           -
//
// A GUID is Data1 (32), Data2 (16), Data3 (16) and the 8 bytes of Data4. A
// variant is its type (16) followed by its value: 1, 2, 4 or 8 bytes for the
// number types, a character count (32) and that many UTF-16 units for
// VT_BSTR (count 0xFFFFFFFF for a null BSTR), nothing for VT_EMPTY and
// VT_NULL. VT_DISPATCH and VT_UNKNOWN carry an object by value when it
// marshals itself (Marshal.h): a byte count (32, 0 for a null object) and
// its marshalled form, from which the reading side rebuilds its own copy.
// Other types are not carried. An exception is the code (16), the
// help context (32), the scode (32) and three texts as for VT_BSTR: source,
// description, help file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Variant.h"

namespace com_internal {

enum class WireOp : std::uint8_t {
  kCreateInstance = 1,
  kQueryInterface = 2,
  kAddRef = 3,
  kRelease = 4,
  kInvoke = 5,
  kLockServer = 6,
};

// Largest body accepted from a peer, and the most arguments in one call.
inline constexpr std::uint32_t kMaxFrameBody = 16u << 20;
inline constexpr std::uint32_t kMaxArguments = 4096;
inline constexpr std::uint32_t kArgErrUntouched = 0xFFFFFFFFu;
inline constexpr std::uint8_t kResultByValue = 0;
inline constexpr std::uint8_t kResultByReference = 1;

class WireWriter {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void guid(const GUID& g);
  // Appends one text, null allowed.
  void text(BSTR s);
  // False for a type the wire does not carry, or an object that does not
  // marshal itself; nothing is appended then.
  bool variant(const VARIANT& v);
  void exception(const EXCEPINFO& e);
  // The bytes written so far, and appending another writer's.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  void append(const WireWriter& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
  }
  // The bytes as one frame, length first.
  std::vector<std::uint8_t> frame() const;

 private:
  bool object(VARTYPE vt, IUnknown* object);
  std::vector<std::uint8_t> bytes_;
};

// Reads one body; every read checks the bytes left and, once one fails,
// all later reads fail too.
class WireReader {
 public:
  WireReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool u8(std::uint8_t* v);
  bool u16(std::uint16_t* v);
  bool u32(std::uint32_t* v);
  bool i32(std::int32_t* v);
  bool u64(std::uint64_t* v);
  bool guid(GUID* g);
  // *s is a new BSTR (null for a null text) that the caller frees.
  bool text(BSTR* s);
  // *v receives an owned value; on failure *v is VT_EMPTY.
  bool variant(VARIANT* v);
  // Owned texts; on failure *e holds none.
  bool exception(EXCEPINFO* e);
  bool atEnd() const { return ok_ && pos_ == size_; }
  bool ok() const { return ok_; }

 private:
  bool take(std::size_t n, const std::uint8_t** p);
  // The rest of an object variant after its type; *v holds its own
  // reference to the rebuilt object.
  bool object(VARTYPE vt, VARIANT* v);
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Collects bytes from a non-blocking stream and hands out whole bodies.
class FrameAssembler {
 public:
  void append(const std::uint8_t* data, std::size_t size);
  // Moves the next whole body into *body; false when none is complete yet or
  // the stream is damaged (a length above kMaxFrameBody).
  bool next(std::vector<std::uint8_t>* body);
  bool damaged() const { return damaged_; }

 private:
  std::vector<std::uint8_t> buffer_;
  bool damaged_ = false;
};

// Writes all of `bytes`, waiting at most timeoutMs for room. False on error,
// timeout or a closed peer.
bool writeAll(int fd, const std::vector<std::uint8_t>& bytes, int timeoutMs);
// Reads one whole frame's body from a blocking socket. False on a closed or
// damaged stream.
bool readFrame(int fd, std::vector<std::uint8_t>* body);

void freeException(EXCEPINFO* e);

}  // namespace com_internal
