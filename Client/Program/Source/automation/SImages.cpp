/*
 * Presents the pictures of a record's picture field as a collection counted from 1, and changes
 * that field while the record is being edited. The record header and field number are asked for
 * afresh when needed and not kept between calls. Changes go through workingList, which refuses a
 * record that is not being edited; new pictures then reach the list through a FieldImageInserter,
 * which a reader fills and whose count tells how many arrived. The field object functions count
 * from 0, so positions are lowered by one on the way to them.
 */
#include "Client/Program/Source/automation/SImages.h"

#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/PositionEnumerator.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SFields.h"
#include "Client/Program/Source/automation/SImage.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/commands/FieldImageInserter.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Platform/com/Stream.h"
#include "Platform/core/Ref.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::automation {
namespace {

using selection::RECHDR;

ClassTypeInfo gImagesType{IID_Images};

// A rotation asked of ReadFromFile within this distance of 9000 is
// rotation - 9000 with the EXIF orientation of JPEG files reset.
constexpr std::int32_t kResetOrientationBase = 9000;
constexpr std::int32_t kResetOrientationReach = 270;
constexpr std::int32_t kResolutionQuarters = 4;

// In C++ the remainder of a negative multiple is 0 too, so -90 passes just as 90 does.
bool IsQuarterTurn(std::int32_t angle) { return angle >= -270 && angle <= 270 && angle % 90 == 0; }

// Callback for the enumerator, whose positions start at 0 while get_Item starts at 1. The cast
// goes back through Images, the interface the collection was handed out as. A failed get_Item
// leaves the result null.
HRESULT ImagesItem(IDispatch* collection, std::int32_t position, IDispatch** out) {
  Image* item = nullptr;
  const HRESULT hr =
      static_cast<SImages*>(static_cast<Images*>(collection))->get_Item(position + 1, &item);
  *out = item;
  return hr;
}

// The JPEG reader's reset of the EXIF orientation, for one read.
class ResetOrientationScope {
 public:
  // The setting belongs to the JPEG reader as a whole, so it must be taken back however the read
  // ends. The destructor sets false and not an earlier value, so two resetting scopes must not be
  // nested.
  explicit ResetOrientationScope(bool reset) : reset_(reset) {
    if (reset_) SetJpegResetOrientation(true);
  }
  ~ResetOrientationScope() {
    if (reset_) SetJpegResetOrientation(false);
  }
  // A copy would switch the setting off when it died, while the first scope was still in use.
  ResetOrientationScope(const ResetOrientationScope&) = delete;
  ResetOrientationScope& operator=(const ResetOrientationScope&) = delete;

 private:
  bool reset_;
};

// A read that the layer took but that gave no picture read nothing the
// caller can use.
HRESULT ReadResult(HRESULT layer, const FieldImageInserter& sink) {
  // A failure keeps its own code even with no picture read; only an apparent success without
  // pictures is turned into an error.
  if (SUCCEEDED(layer) && sink.count() == 0) return kHresultNotAnImage;
  return layer;
}

}  // namespace

// The field must not be null. The reference keeps it alive, and with it the record that every
// method here reaches through it.
SImages::SImages(SField* field) : CountedFrameDispatch(&gImagesType), field_(field) {
  field_->AddRef();
}

SImages::~SImages() { field_->Release(); }

SImages* SImages::create(SField* field) { return new (std::nothrow) SImages(field); }

// Can be null, so callers test it before use.
RECHDR* SImages::header() { return field_->record()->liveHeader(); }

// Below 0 when the format has no picture field.
int SImages::pictureField() {
  return field_->record()->databaseObject()->formatFile()->pictureField();
}

HRESULT SImages::workingList(fieldobjects::FieldObjectList** list) {
  *list = nullptr;
  // Tested before the header and the field are looked up, so a record that is not being edited
  // gets its own error code.
  if (!field_->record()->isEditing()) return kHresultNotEditing;
  RECHDR* record = header();
  const int field = pictureField();
  if (record == nullptr || field < 0) return E_OUTOFMEMORY;
  *list = fieldobjects::GetFieldObjectsForEdit(record, field);
  return *list != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SImages::get_Application(_Application** pVal) {
  return SApplication::applicationFace(pVal);
}

HRESULT SImages::get_Count(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  RECHDR* record = header();
  // No header or no picture field counts as no pictures, with S_OK. The only failure is a null
  // pVal, which is why get_Item and get__NewEnum can ignore the result.
  const int field = pictureField();
  *pVal = record != nullptr && field >= 0 ? fieldobjects::CountFieldObjects(record, field) : 0;
  return S_OK;
}

HRESULT SImages::get_Item(std::int32_t Index, Image** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  std::int32_t count = 0;
  (void)get_Count(&count);
  // Checked first: the field's list gives its last picture for any
  // position past its end.
  if (Index < 1 || Index > count) return DISP_E_BADINDEX;
  // A count above 0 has already shown that the header and the picture field exist, so neither is
  // tested again.
  RIMAGE* picture = fieldobjects::GetFieldImage(header(), pictureField(), Index - 1);
  if (picture == nullptr) return E_FAIL;
  *pVal = SImage::create(picture);
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SImages::get__NewEnum(IUnknown** pVal) {
  std::int32_t count = 0;
  (void)get_Count(&count);
  // The count is taken once. If pictures are removed while a client enumerates, ImagesItem answers
  // DISP_E_BADINDEX for the positions that are gone.
  return NewPositionEnumerator(face(), &ImagesItem, count, pVal);
}

HRESULT SImages::ReadFromFile(BSTR filename, std::int32_t Type, std::int32_t NewWidth,
                              std::int32_t NewHeight, std::int32_t Rotate, VARIANT_BOOL Compress,
                              std::int32_t ResolutionX, std::int32_t ResolutionY,
                              std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = 0;
  // workingList tests this again, but here it comes ahead of the argument checks, so a record that
  // is not being edited is reported before a bad argument.
  if (!field_->record()->isEditing()) return kHresultNotEditing;
  bool resetOrientation = false;
  if (Type != 0) {
    // The range runs from 8730 to 9270: 9090 becomes a turn of 90 with the reset, 8910 a turn of
    // -90, and 9000 the reset alone. Other values stay as given and must be quarter turns
    // themselves.
    if (Rotate >= kResetOrientationBase - kResetOrientationReach &&
        Rotate <= kResetOrientationBase + kResetOrientationReach) {
      Rotate -= kResetOrientationBase;
      resetOrientation = true;
    }
    // A new size is given by width or by height, the other following from the proportions, so both
    // together are refused.
    if (!IsQuarterTurn(Rotate) || (NewWidth != 0 && NewHeight != 0)) return E_INVALIDARG;
    // The limit of 536870911 keeps the later multiplication by 4 from overflowing. Unlike in
    // SImage's setters, 0 is accepted here.
    if (ResolutionX < 0 || ResolutionX > INT32_MAX / kResolutionQuarters || ResolutionY < 0 ||
        ResolutionY > INT32_MAX / kResolutionQuarters) {
      return E_INVALIDARG;
    }
  }
  fieldobjects::FieldObjectList* list = nullptr;
  if (HRESULT hr = workingList(&list); hr != S_OK) return hr;
  FieldImageInserter sink(list, header(), pictureField());
  sink.kindOverride = Type;
  sink.newWidth = NewWidth;
  sink.newHeight = NewHeight;
  sink.rotation = Rotate;
  sink.compress = Compress != VARIANT_FALSE;
  // Without a type the sink takes none of them (and they were not checked).
  sink.resolutionX = Type != 0 ? ResolutionX * kResolutionQuarters : 0;
  sink.resolutionY = Type != 0 ? ResolutionY * kResolutionQuarters : 0;
  const std::u16string name =
      filename != nullptr ? std::u16string(filename, SysStringLen(filename)) : std::u16string();
  HRESULT hr = S_OK;
  {
    // The scope surrounds the read alone, so later reads of JPEG files are not affected.
    ResetOrientationScope reset(resetOrientation);
    hr = ReadImageFile(Utf16ToUtf8(name).c_str(), &sink);
  }
  *pRet = sink.count();
  // The count has been handed out before this, so a read that fails can still report the pictures
  // the sink took.
  return ReadResult(hr, sink);
}

HRESULT SImages::Paste(std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = 0;
  fieldobjects::FieldObjectList* list = nullptr;
  if (HRESULT hr = workingList(&list); hr != S_OK) return hr;
  FieldImageInserter sink(list, header(), pictureField());
  // The layer's result is returned as it is: a paste that succeeds without a picture gives a count
  // of 0 and not kHresultNotAnImage.
  const HRESULT hr = RIMAGE::paste(&sink);
  *pRet = sink.count();
  return hr;
}

HRESULT SImages::MoveFromTo(std::int32_t From, std::int32_t To) {
  fieldobjects::FieldObjectList* list = nullptr;
  // The list itself is not needed for the move; the call is made for its checks, above all that
  // the record is being edited.
  if (HRESULT hr = workingList(&list); hr != S_OK) return hr;
  return fieldobjects::MoveFieldObject(header(), pictureField(), From - 1, To - 1) ? S_OK
                                                                                   : E_INVALIDARG;
}

HRESULT SImages::Remove(std::int32_t Index) {
  fieldobjects::FieldObjectList* list = nullptr;
  if (HRESULT hr = workingList(&list); hr != S_OK) return hr;
  // The position is not tested here: false from the list becomes DISP_E_BADINDEX, where MoveFromTo
  // answers E_INVALIDARG.
  return fieldobjects::RemoveListObject(list, Index - 1) ? S_OK : DISP_E_BADINDEX;
}

HRESULT SImages::addPicture(IPictureDisp* picture) {
  if (!field_->record()->isEditing()) return kHresultNotEditing;
  // The picture object of this platform keeps its picture as the bytes
  // of a picture file, which the file readers take.
  Ref<IPersistStream> persist;
  if (FAILED(
          picture->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.put())))) {
    return kHresultNotAnImage;
  }
  Ref<IStream> stream;
  HRESULT hr = CreateMemoryStream({}, stream.put());
  if (SUCCEEDED(hr)) hr = persist->Save(stream.get(), false);
  persist.reset();
  std::vector<std::uint8_t> bytes;
  // Save leaves the stream positioned behind what it wrote; without going back to the start the
  // read would find nothing.
  if (SUCCEEDED(hr)) hr = stream->Seek(0, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = ReadStreamToEnd(stream.get(), &bytes);
  stream.reset();
  if (FAILED(hr)) return hr;
  if (bytes.empty()) return kHresultNotAnImage;
  // Save runs code of the caller's object, so the list is fetched only after it and no pointer
  // into the record is held across that call.
  fieldobjects::FieldObjectList* list = nullptr;
  if (hr = workingList(&list); hr != S_OK) return hr;
  FieldImageInserter sink(list, header(), pictureField());
  hr = OpenImageFromMemory(bytes.data(), bytes.size(), "Add", &sink, false);
  // Bytes in an unknown format get the same answer as a file that holds no picture.
  if (hr == kUnknownImageFormat) return kHresultNotAnImage;
  return ReadResult(hr, sink);
}

// Tries what the object can be in a fixed order: a picture object, a SharedPicture that holds one,
// then an Image. Anything else is DISP_E_TYPEMISMATCH.
HRESULT SImages::Add(IDispatch* Image, std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = 0;
  if (Image == nullptr) return DISP_E_TYPEMISMATCH;
  Ref<IPictureDisp> picture;
  if (SUCCEEDED(Image->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(picture.put())))) {
    return addPicture(picture.get());
  }
  Ref<SharedPicture> shared;
  if (SUCCEEDED(Image->QueryInterface(IID_SharedPicture, reinterpret_cast<void**>(shared.put())))) {
    HRESULT hr = shared->get_Picture(picture.put());
    shared.reset();
    // A SharedPicture may succeed and still have no picture to give, so null is tested apart from
    // the result.
    if (SUCCEEDED(hr) && !picture) hr = kHresultNotAnImage;
    if (FAILED(hr)) return hr;
    return addPicture(picture.get());
  }
  // The parameter hides the type of the same name, hence the qualified name.
  Ref<automation::Image> image;
  if (SUCCEEDED(Image->QueryInterface(IID_Image, reinterpret_cast<void**>(image.put())))) {
    return AddDirect(image.get(), pRet);
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT SImages::AddDirect(automation::Image* Image, std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = 0;
  if (Image == nullptr) return E_INVALIDARG;
  // An Image of another running client answers with its own application.
  Ref<_Application> application;
  if (FAILED(Image->get_Application(application.put())) || !application) {
    return kHresultOtherClient;
  }
  // COM promises one fixed pointer per object only for IUnknown, so that interface is compared;
  // two _Application pointers could differ and still mean the same object.
  Ref<IUnknown> identity;
  if (FAILED(application->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(identity.put())))) {
    return kHresultOtherClient;
  }
  if (identity.get() != SApplication::instance().identity()) return kHresultOtherClient;
  // Its number, never an address, and only a live Image's.
  std::int32_t id = 0;
  if (FAILED(Image->getpSImage(&id)) || SImage::fromId(id) == nullptr) return kHresultOtherClient;
  return E_NOTIMPL;
}

}  // namespace norvane::automation
