#pragma once
// The script threads' faces of a picture and of a field's pictures
// (ScriptWrapper.h). A picture's header and its data arrive after the
// picture object exists: the face waits on the script thread for the
// header where a member needs only the header (the size, the type) and
// for the whole picture where it needs the data. Adding to a field's
// pictures takes a shared picture, a plain picture or a picture of
// another record.
//
// REQUIRES: the multithreaded apartment.

#include <atomic>

#include "Client/Program/Source/scripting/MField.h"

namespace norvane::scripting {

using automation::Image;
using automation::SharedPicture;

// Writing a picture to a file and reading one from a file.
inline constexpr int kLevelImageFiles = 4;

class MImage final : public ScriptWrapper<Image> {
 public:
  // Takes over the reference on inner; null when memory runs out (the
  // reference is then dropped).
  static MImage* create(Image* inner);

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
  explicit MImage(Image* inner);
  ~MImage() override;
  // The picture's two events, asked for once.
  HRESULT takeEvents();
  // Waits for the header, or for the whole picture (loading it first).
  HRESULT headerWait();
  HRESULT dataWait();

  // Shared by the frame-thread picture through GetE; closed here. 0 until
  // then.
  std::atomic<std::int32_t> headerEvent_{0};
  std::atomic<std::int32_t> dataEvent_{0};
};

class MImages final : public ScriptWrapper<Images> {
 public:
  // Takes over the reference on inner; null when memory runs out.
  static MImages* create(Images* inner);

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(std::int32_t Index, Image** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  // A shared picture, a plain picture (copied into a shared one first) or
  // a picture of another record; E_POINTER for no object, before anything
  // is asked of it.
  HRESULT Add(IDispatch* Image_, std::int32_t* pRet) override;
  HRESULT ReadFromFile(BSTR filename, std::int32_t Type, std::int32_t NewWidth,
                       std::int32_t NewHeight, std::int32_t Rotate, VARIANT_BOOL Compress,
                       std::int32_t ResolutionX, std::int32_t ResolutionY,
                       std::int32_t* pRet) override;
  HRESULT Paste(std::int32_t* pRet) override;
  HRESULT MoveFromTo(std::int32_t From, std::int32_t To) override;
  HRESULT Remove(std::int32_t Index) override;
  HRESULT AddDirect(Image* Image_, std::int32_t* pRet) override;

 private:
  explicit MImages(Images* inner);
  ~MImages() override = default;
};

// The makers of the faces that the lower faces hand out (WrapperKind):
// windows, fields and pictures.
void InstallFaceMakers();

}  // namespace norvane::scripting
