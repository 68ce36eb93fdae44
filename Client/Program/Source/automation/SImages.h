#pragma once
// The Images collection of a field object: the pictures of its record's
// picture field (the format file's), whatever fields the object names.
// It holds the field object, which holds the record. Outside an edit of
// the record it only reads (the stored pictures); in an edit every change
// goes to the field's working list, which the record's save commits.
//
// A new picture read from a file, pasted or added is coded at once with
// the settings asked for (or, without them, its source's saved ones).
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/com/Picture.h"

namespace norvane {
namespace selection {
struct RECHDR;
}  // namespace selection
namespace fieldobjects {
struct FieldObjectList;
}  // namespace fieldobjects
}  // namespace norvane

namespace norvane::automation {

class SField;

class SImages final : public CountedFrameDispatch<Images> {
 public:
  // Takes a reference on the field object; null when memory runs out.
  static SImages* create(SField* field);

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(std::int32_t Index, Image** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  HRESULT Add(IDispatch* Image, std::int32_t* pRet) override;
  HRESULT ReadFromFile(BSTR filename, std::int32_t Type, std::int32_t NewWidth,
                       std::int32_t NewHeight, std::int32_t Rotate, VARIANT_BOOL Compress,
                       std::int32_t ResolutionX, std::int32_t ResolutionY,
                       std::int32_t* pRet) override;
  HRESULT Paste(std::int32_t* pRet) override;
  HRESULT MoveFromTo(std::int32_t From, std::int32_t To) override;
  HRESULT Remove(std::int32_t Index) override;
  HRESULT AddDirect(Image* Image, std::int32_t* pRet) override;

 private:
  explicit SImages(SField* field);
  ~SImages() override;
  selection::RECHDR* header();
  int pictureField();
  // S_OK with the working list while the record is edited; 0x8004120f
  // outside an edit, E_OUTOFMEMORY when the list cannot be made.
  HRESULT workingList(fieldobjects::FieldObjectList** list);
  // The pictures of a picture object's saved form, added to the field.
  HRESULT addPicture(IPictureDisp* picture);

  SField* field_;
};

}  // namespace norvane::automation
