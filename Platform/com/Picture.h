#pragma once
// The picture object as automation sees it (IPictureDisp), as far as this
// layer goes: it keeps the persistent bytes it was loaded from and saves
// them again unchanged (IPersistStream). Decoding and drawing the picture
// belong to the pictures subsystem, which reads those bytes.

#include <cstdint>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Persist.h"
#include "Platform/com/Stream.h"

inline constexpr IID IID_IPictureDisp = {
    0x7BF80981, 0xBF32, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

struct IPictureDisp : IDispatch {
 protected:
  ~IPictureDisp() = default;
};

// Largest picture OleLoadPicture takes in.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{256} << 20;

// A new picture object from `size` bytes of the stream at its position (0:
// everything up to the stream's end), given as interface iid (IUnknown,
// IDispatch, IPictureDisp or IPersistStream). E_POINTER for a null out;
// E_FAIL when the stream holds fewer bytes than asked or more than
// kMaxPictureBytes; the stream's error when it cannot be read. runMode is
// accepted for the callers' sake.
[[nodiscard]] HRESULT OleLoadPicture(IStream* stream, std::int32_t size, bool runMode,
                                     const IID& iid, void** picture);
