#pragma once
// RecordFieldStream: a field of a record as a stream of its stored form,
// the form the save message and the packed buffer use: one leading
// separator byte (4 when the first run is marked, else 5), then the
// character bytes of the field's cells. Read-only: its length is the cell
// count + 1. Picture and object fields read their bytes through it.
//
// UI thread only.

#include <algorithm>
#include <cstdint>

#include "Client/Program/Source/services/text/TextSource.h"
#include "Platform/com/ComObject.h"
#include "Platform/com/Stream.h"
#include "Platform/core/Ref.h"

namespace norvane {

class RecordFieldStream final : public SingleInterfaceObject<IStream> {
 public:
  // A stream at position 0 over source (one reference held); null when
  // out of memory.
  static RecordFieldStream* create(TextSource* source);

  [[nodiscard]] HRESULT Read(void* buffer, ULONG size, ULONG* done) override;
  [[nodiscard]] HRESULT Write(const void* buffer, ULONG size, ULONG* done) override;
  [[nodiscard]] HRESULT Seek(std::int64_t move, STREAM_SEEK origin,
                             std::uint64_t* position) override;
  [[nodiscard]] HRESULT SetSize(std::uint64_t size) override;
  // Copies through a 250-byte buffer.
  [[nodiscard]] HRESULT CopyTo(IStream* target, std::uint64_t size, std::uint64_t* read,
                               std::uint64_t* written) override;

  // What the stream reports of itself: its size in bytes.
  std::uint64_t statSize() const { return size(); }
  // A new stream at position 0 on the same field text.
  [[nodiscard]] HRESULT Clone(IStream** out);

 private:
  explicit RecordFieldStream(TextSource* source);
  ~RecordFieldStream() override;
  bool answers(const IID& iid) const override { return iid == IID_IStream; }
  std::uint64_t size() const { return std::uint64_t(std::max(0, source_->length())) + 1; }

  std::uint64_t position_ = 0;
  Ref<TextSource> source_;
};

}  // namespace norvane
