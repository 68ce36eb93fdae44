#pragma once
// The Image automation object: one picture of a record's picture field
// (one reference on the picture, or none). Made for each Images.Item and
// never cached; it counts as a live object of the application. Its
// getpSImage gives out its number in the table of live objects (never an
// address), by which Images.AddDirect finds it again.
//
// "Loaded" members need the picture (E_FAIL) whole (E_UNEXPECTED); the
// members that change how a new picture will be stored refuse a stored
// one with 0x8004123d. Changes mark the picture changed; they are coded
// when the record is saved, by UpdateDisplay, or when the object goes.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane {
class RIMAGE;
}  // namespace norvane

namespace norvane::automation {

inline constexpr HRESULT kHresultOtherClient = hresultFrom(0x8004120Du);
inline constexpr HRESULT kHresultImageFixed = hresultFrom(0x8004123Du);
inline constexpr HRESULT kHresultNotAnImage = hresultFrom(0x8004123Eu);

class SImage final : public CountedFrameDispatch<Image> {
 public:
  // Takes a reference of its own on the picture (may be null); null when
  // memory runs out.
  static SImage* create(RIMAGE* picture);
  // The live Image of a number getpSImage gave out; no reference added.
  // Null for any other number.
  static SImage* fromId(std::int32_t id);

  RIMAGE* picture() const { return picture_; }

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Picture(SharedPicture** pVal) override;
  HRESULT get_Width(std::int32_t* pVal) override;
  HRESULT get_Height(std::int32_t* pVal) override;
  HRESULT Preload() override;
  HRESULT CopyToClipboard() override;
  HRESULT WriteToFile(BSTR filename, std::int32_t options, std::int32_t Width, std::int32_t Height,
                      std::int32_t quality) override;
  HRESULT GetE(std::int32_t* pe1, std::int32_t* pe2) override;
  HRESULT get_IsNew(VARIANT_BOOL* pVal) override;
  HRESULT get_Type(std::int32_t* pVal) override;
  HRESULT put_Type(std::int32_t newValue) override;
  HRESULT get_NewWidth(std::int32_t* pVal) override;
  HRESULT put_NewWidth(std::int32_t newValue) override;
  HRESULT get_NewHeight(std::int32_t* pVal) override;
  HRESULT put_NewHeight(std::int32_t newValue) override;
  HRESULT get_Rotate(std::int32_t* pVal) override;
  HRESULT put_Rotate(std::int32_t newValue) override;
  HRESULT get_Compress(VARIANT_BOOL* pVal) override;
  HRESULT put_Compress(VARIANT_BOOL newValue) override;
  HRESULT get_ResolutionX(std::int32_t* pVal) override;
  HRESULT get_ResolutionY(std::int32_t* pVal) override;
  HRESULT get_NewResolutionX(std::int32_t* pVal) override;
  HRESULT put_NewResolutionX(std::int32_t newValue) override;
  HRESULT get_NewResolutionY(std::int32_t* pVal) override;
  HRESULT put_NewResolutionY(std::int32_t newValue) override;
  HRESULT UpdateDisplay() override;
  HRESULT getpSImage(std::int32_t* pRet) override;
  HRESULT get_Exif(std::int32_t which, BSTR* pVal) override;
  HRESULT get_IsFractal(VARIANT_BOOL* pVal) override;
  HRESULT put_Exif(std::int32_t which, VARIANT newValue) override;
  HRESULT WriteToBytes(std::int32_t options, std::int32_t Width, std::int32_t Height,
                       std::int32_t quality, VARIANT* pRet) override;

 private:
  explicit SImage(RIMAGE* picture);
  ~SImage() override;
  // S_OK with the picture whole; E_FAIL without one, E_UNEXPECTED while
  // it is arriving.
  HRESULT loaded() const;
  // S_OK for a new picture; E_FAIL without one, 0x8004123d for a stored
  // one.
  HRESULT changeable() const;
  // A new resolution for one axis (quarter units kept), the other kept.
  HRESULT putNewResolution(std::int32_t value, bool vertical);

  RIMAGE* picture_;
  std::int32_t id_;
};

}  // namespace norvane::automation
