// Fuzz target: the object model's wire as a peer may send it. The bytes are
// a stream of frames; each whole body is read as a sequence of values whose
// kinds the body's own first byte chooses, as the readers of calls and
// replies do. No read may pass its body, and every value read is freed.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/com/Bstr.h"
#include "Platform/com/ComWire.h"
#include "Platform/com/Variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  com_internal::FrameAssembler frames;
  // In two parts, as a non-blocking socket may hand them over.
  const size_t half = size / 2;
  frames.append(data, half);
  frames.append(data + half, size - half);
  std::vector<uint8_t> body;
  while (frames.next(&body)) {
    com_internal::WireReader reader(body.data(), body.size());
    uint8_t plan = 0;
    if (!reader.u8(&plan)) continue;
    for (int step = 0; step < 16 && reader.ok() && !reader.atEnd(); ++step) {
      switch ((plan >> (step % 4 * 2)) & 3) {
        case 0: {
          VARIANT v;
          VariantInit(&v);
          (void)reader.variant(&v);
          VariantClear(&v);
          break;
        }
        case 1: {
          BSTR text = nullptr;
          if (reader.text(&text)) SysFreeString(text);
          break;
        }
        case 2: {
          EXCEPINFO e{};
          if (reader.exception(&e)) com_internal::freeException(&e);
          break;
        }
        default: {
          GUID g;
          uint32_t n;
          (void)reader.guid(&g);
          (void)reader.u32(&n);
        }
      }
    }
  }
  return 0;
}
