/*
 * Decodes fractal tiles through a COM data object that is created for the first tile and then kept
 * in g_decoder. For a tile the parameters go in first, then the coded data, and only then is the
 * bitmap fetched. Failures of the component are turned into the program's status codes. The shared
 * decoder has no lock, so the calls must stay on one thread.
 */
#include "Client/Program/Source/pictures/FractalTiles.h"

#include <cstring>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Platform/com/Com.h"
#include "Platform/com/DataObject.h"

namespace norvane {
namespace {

constexpr Status kFractalUnavailable{237};
// Any server the class has: in-process, handler, local or remote.
constexpr DWORD kAnyServer = 0x17;
constexpr CLIPFORMAT kParameterFormat = 9;
constexpr CLIPFORMAT kCodedDataFormat = 1;

// Null until a tile needs it and again after ReleaseFractalDecoder. A failed creation leaves it
// null, so the next tile tries again.
IDataObject* g_decoder = nullptr;

// 0, 237 or 255 (a null object).
Status CreateDecoder() {
  void* object = nullptr;
  if (FAILED(
          CoCreateInstance(kFractalDecoderClass, nullptr, kAnyServer, IID_IDataObject, &object))) {
    return kFractalUnavailable;
  }
  if (object == nullptr) return kStatusOutOfMemory;
  g_decoder = static_cast<IDataObject*>(object);
  return kStatusOk;
}

Status FailureOf(HRESULT result) {
  return result == E_OUTOFMEMORY ? kStatusOutOfMemory : kStatusDamagedFormat;
}

FORMATETC Request(CLIPFORMAT format) {
  return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Builds a 16-byte head of colour count, flags, width and height, followed by four bytes per
// colour; 16 colours make 80 bytes. Null means more than 256 colours or no memory, and the caller
// reports both as out of memory.
HGLOBAL ParameterBlock(int colourCount, const PaletteColour* colours, int width, int height,
                       const int* options, bool fourBit) {
  const int count = colourCount > 0 && colours != nullptr ? colourCount : 0;
  if (count > 256) return nullptr;
  HGLOBAL block =
      GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 16 + 4 * static_cast<std::size_t>(count));
  if (block == nullptr) return nullptr;
  auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
  std::uint32_t flags = fourBit ? kFractalFourBits : 0;
  if (options != nullptr) {
    // The second option fills bits 4 to 7 and the first bits 0 to 3. Options 3 and 2 give 0x123,
    // or 0x323 with four bits.
    flags |= kFractalOptions | ((static_cast<std::uint32_t>(options[1]) * 16) & 0xF0) |
             (static_cast<std::uint32_t>(options[0]) & 0x0F);
  }
  // A negative count is written as -1, and a positive one without a colour table as 0, so the head
  // does not announce colours that are absent.
  PutDibU32(bytes, static_cast<std::uint32_t>(count > 0 ? colourCount : colourCount < 0 ? -1 : 0));
  PutDibU32(bytes + 4, flags);
  PutDibU32(bytes + 8, static_cast<std::uint32_t>(width));
  PutDibU32(bytes + 12, static_cast<std::uint32_t>(height));
  for (int i = 0; i < count; ++i) {
    std::uint8_t* entry = bytes + 16 + 4 * i;
    entry[0] = colours[i].blue;
    entry[1] = colours[i].green;
    entry[2] = colours[i].red;
    entry[3] = 0;
  }
  GlobalUnlock(block);
  return block;
}

// Gives the decoder the parameter block, which it owns once it took it.
HRESULT GiveParameters(HGLOBAL block) {
  FORMATETC format = Request(kParameterFormat);
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = block;
  // The last argument, 1, passes ownership of the block only on success. After a failure the
  // caller still has to free it or offer it again.
  return g_decoder->SetData(&format, &medium, 1);
}

}  // namespace

Status DecodeFractalTile(int colourCount, const PaletteColour* colours, HGLOBAL tile, HGLOBAL* out,
                         int width, int height, const int* options, bool fourBit) {
  if (out == nullptr) return kStatusDamagedFormat;
  *out = nullptr;
  if (g_decoder == nullptr) {
    const Status created = CreateDecoder();
    if (created != kStatusOk) return created;
  }
  HGLOBAL block = ParameterBlock(colourCount, colours, width, height, options, fourBit);
  if (block == nullptr) return kStatusOutOfMemory;
  HRESULT result = GiveParameters(block);
  if (FAILED(result)) {
    // A refused block stays the caller's: the decoder is made again and
    // asked once more.
    ReleaseFractalDecoder();
    if (CreateDecoder() != kStatusOk) {
      GlobalFree(block);
      return kFractalUnavailable;
    }
    result = GiveParameters(block);
    if (FAILED(result)) {
      GlobalFree(block);
      return FailureOf(result);
    }
  }
  FORMATETC coded = Request(kCodedDataFormat);
  STGMEDIUM data{};
  data.tymed = TYMED_HGLOBAL;
  data.hGlobal = tile;
  // The 0 leaves the tile with the caller, who frees it after the call.
  result = g_decoder->SetData(&coded, &data, 0);
  if (FAILED(result)) return FailureOf(result);
  FORMATETC wanted = Request(CF_DIB);
  STGMEDIUM decoded{};
  result = g_decoder->GetData(&wanted, &decoded);
  if (FAILED(result)) return FailureOf(result);
  if (decoded.tymed != TYMED_HGLOBAL || decoded.hGlobal == nullptr) {
    ReleaseStgMedium(&decoded);
    return kStatusDamagedFormat;
  }
  // Without a release object the block is the receiver's own and can be handed on directly.
  // Otherwise it belongs to the component and must be copied before ReleaseStgMedium gives it
  // back.
  if (decoded.pUnkForRelease == nullptr) {
    *out = decoded.hGlobal;
    return kStatusOk;
  }
  HGLOBAL own = GlobalFromBytes(GlobalLock(decoded.hGlobal), GlobalSize(decoded.hGlobal));
  GlobalUnlock(decoded.hGlobal);
  ReleaseStgMedium(&decoded);
  if (own == nullptr) return kStatusOutOfMemory;
  *out = own;
  return kStatusOk;
}

void ReleaseFractalDecoder() {
  if (g_decoder != nullptr) g_decoder->Release();
  // Reset so that the next tile creates a new decoder, which the retry after a refused block also
  // relies on.
  g_decoder = nullptr;
}

}  // namespace norvane
