#pragma once
// A stream that writes to a file descriptor it owns: writes go straight to
// the file, seeks and sizes through the descriptor; reading and copying
// are not offered. The last Release closes the descriptor (close() closes
// it sooner, reporting the error).
//
// One thread at a time.

#include <cstdint>

#include "Platform/com/ComObject.h"
#include "Platform/com/Stream.h"

namespace norvane {

// Fewer bytes written than asked: the disk is full.
inline constexpr HRESULT kStreamDiskFull = hresultFrom(0x80070070u);

class FileStream final : public SingleInterfaceObject<IStream> {
 public:
  // Takes the descriptor (a negative one gives a closed stream). One
  // reference.
  explicit FileStream(int descriptor) : descriptor_(descriptor) {}

  // E_NOTIMPL, nothing read.
  [[nodiscard]] HRESULT Read(void* buffer, ULONG size, ULONG* done) override;
  // E_UNEXPECTED once closed, the HRESULT of the system error when the
  // write fails, kStreamDiskFull when fewer bytes were written than asked.
  [[nodiscard]] HRESULT Write(const void* buffer, ULONG size, ULONG* done) override;
  [[nodiscard]] HRESULT Seek(std::int64_t move, STREAM_SEEK origin,
                             std::uint64_t* position) override;
  // Ends the file at size, the position kept.
  [[nodiscard]] HRESULT SetSize(std::uint64_t size) override;
  // E_NOTIMPL, the counts 0.
  [[nodiscard]] HRESULT CopyTo(IStream* target, std::uint64_t size, std::uint64_t* read,
                               std::uint64_t* written) override;

  // Closes the descriptor: S_OK, the HRESULT of close's error, or
  // E_UNEXPECTED when it was closed already.
  [[nodiscard]] HRESULT close();

 private:
  ~FileStream() override;
  bool answers(const IID& iid) const override {
    return iid == IID_IStream || iid == IID_ISequentialStream;
  }

  int descriptor_;
};

}  // namespace norvane
