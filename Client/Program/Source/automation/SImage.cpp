/*
 * Lets automation clients examine, export and prepare one picture by passing their calls on to a
 * RIMAGE. Calls that need the picture's data first pass through loaded(), and calls that alter how
 * it will be stored pass through changeable(), so a refusal comes before anything is touched. The
 * setters only note a wish on the picture; UpdateDisplay has the noted changes applied and then
 * tells the frame, and the destructor runs it a last time. The property getters clear their
 * out-parameter before they test the picture, so a failed call leaves zero, null or false behind.
 */
#include "Client/Program/Source/automation/SImage.h"

#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/ExifItems.h"
#include "Client/Program/Source/automation/LiveObjectIds.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/pictures/PictureDataObject.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Platform/com/EventHandles.h"
#include "Platform/com/SafeArray.h"
#include "Platform/com/Stream.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::automation {
namespace {

ClassTypeInfo gImageType{IID_Image};

// To the frame, which passes it to the record windows: the picture (the
// message's lParam) was coded again and is to be drawn afresh.
constexpr std::uint32_t kFramePictureChanged = 1093;
// The picture classes of RIMAGE: documents and pictures.
constexpr int kDocumentClass = 1;
constexpr int kPictureClass = 2;
constexpr int kPhotographClass = 3;
// The stored picture of RIMAGE::newImageState, and the new one whose
// compression is fixed.
constexpr int kStoredImageState = 2;
constexpr int kFixedImageState = 1;
// The picture layer keeps resolutions in quarter dots per inch.
constexpr std::int32_t kResolutionQuarters = 4;
// The shortest JPEG data that can hold an EXIF segment.
constexpr std::size_t kShortestExifSource = 20;

// VARIANT_TRUE is -1, with all bits set, while a C++ bool converts to 1; a plain cast would not
// compare equal to VARIANT_TRUE.
VARIANT_BOOL AsBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The bytes as the VARIANTs of an array of VT_UI1.
HRESULT ByteArray(const std::vector<std::uint8_t>& bytes, VARIANT* out) {
  // The second value is the lower bound, so the array counts from 0; no bytes give an array of no
  // elements, not a failure.
  const SAFEARRAYBOUND bounds{static_cast<ULONG>(bytes.size()), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bounds);
  if (array == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    VARIANT& item = array->items[i];
    item.vt = VT_UI1;
    item.bVal = bytes[i];
  }
  out->vt = static_cast<VARTYPE>(VT_ARRAY | VT_UI1);
  out->parray = array;
  return S_OK;
}

}  // namespace

// Takes its own reference when there is a picture, then enters the object in the table of live ids
// and in the application's count. The destructor undoes all three.
SImage::SImage(RIMAGE* picture)
    : CountedFrameDispatch(&gImageType), picture_(RIMAGE::retainIfAny(picture)) {
  id_ = AddLiveObjectId(LiveObjectKind::kImage, this);
  SApplication::instance().addLiveObject();
}

// UpdateDisplay must come first, since it still needs the picture, and the reference goes only
// after it. Removing the id keeps fromId from finding an object that no longer exists.
SImage::~SImage() {
  (void)UpdateDisplay();
  RIMAGE::releaseIfAny(picture_);
  RemoveLiveObjectId(id_);
  SApplication::instance().releaseLiveObject();
}

SImage* SImage::create(RIMAGE* picture) { return new (std::nothrow) SImage(picture); }

// The kind handed to the lookup is what justifies the downcast: the constructor enters SImage
// objects under kImage, and nothing of another type may be entered under it.
SImage* SImage::fromId(std::int32_t id) {
  return static_cast<SImage*>(FindLiveObject(id, LiveObjectKind::kImage));
}

// A known header alone is not enough here; the tile data must be present too. Members that need
// only the size test headerKnown() themselves.
HRESULT SImage::loaded() const {
  if (picture_ == nullptr) return E_FAIL;
  return picture_->headerKnown() && picture_->loadState() == kTilePresent ? S_OK : E_UNEXPECTED;
}

// Refuses only the stored state. A new picture whose compression is fixed still passes, so
// put_Compress tests for that state itself.
HRESULT SImage::changeable() const {
  if (picture_ == nullptr) return E_FAIL;
  return picture_->newImageState() == kStoredImageState ? kHresultImageFixed : S_OK;
}

// ---- what the picture is.

HRESULT SImage::get_Application(_Application** pVal) { return SApplication::applicationFace(pVal); }

// Writes the picture to a memory stream and has a new SharedPicture read it back, so the client
// gets an object built from the written bytes, not from the RIMAGE itself. The caller owns the one
// reference returned.
HRESULT SImage::get_Picture(SharedPicture** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (HRESULT hr = loaded(); hr != S_OK) return hr;
  IStream* stream = nullptr;
  HRESULT hr = picture_->writeToMemoryStream(0, 0, 0, -1, &stream);
  if (FAILED(hr)) return hr;
  IClassFactory* factory = nullptr;
  hr = SApplication::instance().sharedPictureFactory(&factory);
  SharedPicture* shared = nullptr;
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, IID_SharedPicture, reinterpret_cast<void**>(&shared));
    factory->Release();
  }
  if (SUCCEEDED(hr)) hr = shared->put_Stream(stream);
  // The stream is released before the result is looked at, so success and failure share this one
  // release. After it only the SharedPicture can be left to clean up, and that is null if it was
  // never made.
  stream->Release();
  if (FAILED(hr)) {
    if (shared != nullptr) shared->Release();
    return hr;
  }
  *pVal = shared;
  return S_OK;
}

// Needs only the header, so the size can be had while the rest of the picture is still arriving;
// without a header the answer is E_UNEXPECTED.
HRESULT SImage::get_Width(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  if (!picture_->headerKnown()) return E_UNEXPECTED;
  *pVal = picture_->width();
  return S_OK;
}

HRESULT SImage::get_Height(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  if (!picture_->headerKnown()) return E_UNEXPECTED;
  *pVal = picture_->height();
  return S_OK;
}

// Every state but the stored one counts as new, including the one whose compression is fixed.
HRESULT SImage::get_IsNew(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (picture_ == nullptr) return E_FAIL;
  *pVal = AsBool(picture_->newImageState() != kStoredImageState);
  return S_OK;
}

HRESULT SImage::get_IsFractal(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (picture_ == nullptr) return E_FAIL;
  *pVal = AsBool((picture_->formatFlags() & kPictureFractalTiles) != 0);
  return S_OK;
}

// The division cuts fractions of a dot: 1201 quarters, which is 300.25 dots per inch, is given as
// 300.
HRESULT SImage::get_ResolutionX(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  *pVal = picture_->resolutionX() / kResolutionQuarters;
  return S_OK;
}

HRESULT SImage::get_ResolutionY(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  *pVal = picture_->resolutionY() / kResolutionQuarters;
  return S_OK;
}

HRESULT SImage::getpSImage(std::int32_t* pRet) {
  if (pRet == nullptr) return E_POINTER;
  *pRet = id_;
  return S_OK;
}

// ---- fetching and writing the picture.

HRESULT SImage::Preload() {
  if (picture_ == nullptr) return E_FAIL;
  // Starts the loading and returns without waiting for it. The request object is of no use to the
  // caller, so the reference received is dropped at once; GetE gives the events to wait on.
  IRConv* request = nullptr;
  const Status started = picture_->startLoad(&request, false);
  if (request != nullptr) request->Release();
  return started == kStatusOk ? S_OK : E_FAIL;
}

// Both pointers are optional, and only the events asked for are shared. A handle that cannot be
// shared leaves its number at 0 while the call still returns S_OK, so callers must test for 0
// before waiting.
HRESULT SImage::GetE(std::int32_t* pe1, std::int32_t* pe2) {
  if (pe1 != nullptr) *pe1 = 0;
  if (pe2 != nullptr) *pe2 = 0;
  if (picture_ == nullptr) return E_FAIL;
  std::shared_ptr<platform::Event> header;
  std::shared_ptr<platform::Event> complete;
  picture_->shareEvents(pe1 != nullptr ? &header : nullptr, pe2 != nullptr ? &complete : nullptr);
  EventHandle id = 0;
  if (pe1 != nullptr && ShareEventHandle(header, &id) == S_OK) *pe1 = static_cast<std::int32_t>(id);
  if (pe2 != nullptr && ShareEventHandle(complete, &id) == S_OK) {
    *pe2 = static_cast<std::int32_t>(id);
  }
  return S_OK;
}

HRESULT SImage::CopyToClipboard() {
  if (HRESULT hr = loaded(); hr != S_OK) return hr;
  return CopyPictureToClipboard(picture_);
}

HRESULT SImage::WriteToFile(BSTR filename, std::int32_t options, std::int32_t Width,
                            std::int32_t Height, std::int32_t quality) {
  if (HRESULT hr = loaded(); hr != S_OK) return hr;
  // Full colour cannot be combined with a non-BMP or a recoded JPEG result; the call is refused
  // before any file is written.
  if ((options & qvxImageFullColour) != 0 &&
      (options & (qvxImageNonBMP | qvxImageRecodeAsJPEG)) != 0) {
    return E_INVALIDARG;
  }
  // A string must not be built from a null pointer, so a null name becomes an empty one. The
  // length is taken from the BSTR itself, not from a search for a terminator.
  const std::u16string name =
      filename != nullptr ? std::u16string(filename, SysStringLen(filename)) : std::u16string();
  return picture_->writeToFile(Utf16ToUtf8(name).c_str(), options, Width, Height, quality);
}

HRESULT SImage::WriteToBytes(std::int32_t options, std::int32_t Width, std::int32_t Height,
                             std::int32_t quality, VARIANT* pRet) {
  if (pRet == nullptr) return E_POINTER;
  // Makes the result VT_EMPTY before any check can fail. Whatever the VARIANT held is overwritten,
  // not freed, so the caller must pass one that owns nothing.
  VariantInit(pRet);
  if (HRESULT hr = loaded(); hr != S_OK) return hr;
  if ((options & qvxImageFullColour) != 0 &&
      (options & (qvxImageNonBMP | qvxImageRecodeAsJPEG)) != 0) {
    return E_INVALIDARG;
  }
  IStream* stream = nullptr;
  HRESULT hr = picture_->writeToMemoryStream(options, Width, Height, quality, &stream);
  if (FAILED(hr)) return hr;
  std::vector<std::uint8_t> bytes;
  hr = ReadStreamToEnd(stream, &bytes);
  // Released before the read's result is tested, so a failed read does not leak the stream.
  stream->Release();
  if (FAILED(hr)) return hr;
  return ByteArray(bytes, pRet);
}

// ---- how a new picture will be stored.

HRESULT SImage::get_Type(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  // Class 0 is reported as a document and photographs as pictures. Any other class leaves the 0
  // set above, still with S_OK.
  const int kind = picture_->imageClass();
  if (kind == kPictureClass || kind == kPhotographClass) {
    *pVal = qvxImagePicture;
  } else if (kind == 0 || kind == kDocumentClass) {
    *pVal = qvxImageDocument;
  }
  return S_OK;
}

// Only classes 1 and 2 are exchanged; class 0 and photographs keep their class and the call still
// succeeds. The picture is marked changed only when its class really changes, so putting the same
// type again gives UpdateDisplay nothing to do. Bits outside the type mask are ignored.
HRESULT SImage::put_Type(std::int32_t newValue) {
  const std::int32_t wanted = newValue & qvxImageTypeMask;
  if (wanted != qvxImagePicture && wanted != qvxImageDocument) return E_INVALIDARG;
  if (HRESULT hr = changeable(); hr != S_OK) return hr;
  const int kind = picture_->imageClass();
  if (wanted == qvxImagePicture && kind == kDocumentClass) {
    picture_->setImageClass(kPictureClass);
    picture_->markChanged();
  } else if (wanted == qvxImageDocument && kind == kPictureClass) {
    picture_->setImageClass(kDocumentClass);
    picture_->markChanged();
  }
  return S_OK;
}

HRESULT SImage::get_NewWidth(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  if (picture_->newImageState() == kStoredImageState) return get_Width(pVal);
  // One signed number holds the wish: above 0 a width, below 0 a height, 0 the picture's own size.
  // For a height the width is worked out in 64 bits and rounded to nearest: 801 by 600 with -100
  // gives (300 + 100 * 801) / 600 = 134, the exact value being 133.5.
  const std::int64_t request = picture_->getNewSize();
  const std::int64_t width = picture_->width();
  const std::int64_t height = picture_->height();
  if (request >= 0) {
    *pVal = static_cast<std::int32_t>(request == 0 ? width : request);
    return S_OK;
  }
  // A height was asked for: the width that keeps the proportions.
  if (height == 0) return E_UNEXPECTED;
  *pVal = static_cast<std::int32_t>((height / 2 + -request * width) / height);
  return S_OK;
}

HRESULT SImage::get_NewHeight(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  if (picture_->newImageState() == kStoredImageState) return get_Height(pVal);
  const std::int64_t request = picture_->getNewSize();
  const std::int64_t width = picture_->width();
  const std::int64_t height = picture_->height();
  if (request <= 0) {
    *pVal = static_cast<std::int32_t>(request == 0 ? height : -request);
    return S_OK;
  }
  // The mirror of get_NewWidth: a wished width sets the height. For 800 by 600 and a width of 101
  // the result is (101 * 600 + 400) / 800 = 76, where plain division would cut 75.75 to 75. The
  // test keeps a zero width from being the divisor.
  if (width == 0) return E_UNEXPECTED;
  *pVal = static_cast<std::int32_t>((request * height + width / 2) / width);
  return S_OK;
}

// The picture's own width is stored as 0, meaning no scaling. Width and height share one number,
// so this replaces a height put earlier; the last put wins.
HRESULT SImage::put_NewWidth(std::int32_t newValue) {
  if (HRESULT hr = changeable(); hr != S_OK) return hr;
  if (newValue <= 0) return E_INVALIDARG;
  (void)picture_->setNewSize(newValue == picture_->width() ? 0 : newValue);
  return S_OK;
}

// Stored negative to tell it from a width: 300 becomes -300. The picture's own height becomes 0,
// which also drops a width put earlier.
HRESULT SImage::put_NewHeight(std::int32_t newValue) {
  if (HRESULT hr = changeable(); hr != S_OK) return hr;
  if (newValue <= 0) return E_INVALIDARG;
  (void)picture_->setNewSize(newValue == picture_->height() ? 0 : -newValue);
  return S_OK;
}

HRESULT SImage::get_Rotate(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  *pVal = picture_->getRotation();
  return S_OK;
}

HRESULT SImage::put_Rotate(std::int32_t newValue) {
  if (HRESULT hr = changeable(); hr != S_OK) return hr;
  // The range test also keeps the sum below positive, so the remainder cannot be negative: -90
  // becomes 270, -270 becomes 90 and 270 stays 270.
  if (newValue < -270 || newValue > 270 || newValue % 90 != 0) return E_INVALIDARG;
  (void)picture_->setRotation((newValue + 360) % 360);
  return S_OK;
}

HRESULT SImage::get_Compress(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (picture_ == nullptr) return E_FAIL;
  *pVal = AsBool(picture_->compressFlag());
  return S_OK;
}

HRESULT SImage::put_Compress(VARIANT_BOOL newValue) {
  // A stored picture is refused with an error, whereas a new one with fixed compression accepts
  // the call and ignores it. Any value other than VARIANT_FALSE switches compression on, so 1
  // works as well as -1.
  if (HRESULT hr = changeable(); hr != S_OK) return hr;
  // Data already compressed stays as it is.
  if (picture_->newImageState() == kFixedImageState) return S_OK;
  (void)picture_->setCompress(newValue != VARIANT_FALSE);
  return S_OK;
}

HRESULT SImage::get_NewResolutionX(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  // getResolution takes null for the axis that is not wanted.
  int x = 0;
  picture_->getResolution(&x, nullptr);
  *pVal = x / kResolutionQuarters;
  return S_OK;
}

HRESULT SImage::get_NewResolutionY(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  if (picture_ == nullptr) return E_FAIL;
  int y = 0;
  picture_->getResolution(nullptr, &y);
  *pVal = y / kResolutionQuarters;
  return S_OK;
}

HRESULT SImage::putNewResolution(std::int32_t value, bool vertical) {
  if (HRESULT hr = changeable(); hr != S_OK) return hr;
  // The upper limit, 536870911, keeps the multiplication by 4 within 32 bits. Zero is refused as
  // well.
  if (value <= 0 || value > INT32_MAX / kResolutionQuarters) return E_INVALIDARG;
  // setResolution takes both axes at once, so both are read first and only one is replaced.
  // Putting 300 for x stores 1200 quarters and passes y back untouched, fractions included.
  int x = 0;
  int y = 0;
  picture_->getResolution(&x, &y);
  (vertical ? y : x) = value * kResolutionQuarters;
  (void)picture_->setResolution(x, y);
  return S_OK;
}

HRESULT SImage::put_NewResolutionX(std::int32_t newValue) {
  return putNewResolution(newValue, false);
}

HRESULT SImage::put_NewResolutionY(std::int32_t newValue) {
  return putNewResolution(newValue, true);
}

// Does nothing and sends nothing when no change is pending, so repeated calls and the one from the
// destructor cost little.
HRESULT SImage::UpdateDisplay() {
  if (picture_ == nullptr || !picture_->isChanged()) return S_OK;
  {
    // The inner block ends the wait cursor before the message is sent, so it covers the coding and
    // not the redrawing.
    WaitCursorScope wait;
    (void)picture_->applyChanges();
  }
  // Sent, not posted: the picture is alive while the windows compare it
  // with theirs.
  const WindowHandle frame = TheFrame().frameWindow;
  // Without a frame window there is nobody to tell, and the applied changes stand.
  if (frame != 0) {
    SendMessage(frame, kFramePictureChanged, 0, reinterpret_cast<LParam>(picture_));
  }
  return S_OK;
}

// ---- EXIF items.

HRESULT SImage::get_Exif(std::int32_t which, BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (HRESULT hr = loaded(); hr != S_OK) return hr;
  // The JPEG data a new picture keeps is the only source the picture
  // layer has.
  if (picture_->fileData() == nullptr || picture_->fileDataSize() < kShortestExifSource) {
    return S_OK;
  }
  std::string text;
  // An item that is not there is no error: the caller gets S_OK and a null BSTR, which automation
  // reads as an empty string.
  if (!ExifItemText(picture_->fileData(), picture_->fileDataSize(), which, &text)) return S_OK;
  const std::u16string wide = AnsiToUtf16Text(text);
  *pVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT SImage::put_Exif(std::int32_t which, VARIANT newValue) {
  if (HRESULT hr = loaded(); hr != S_OK) return hr;
  // Only items held as whole numbers can be written; the rest are refused before the value is
  // converted.
  if (ExifItemFormOf(which) != ExifItemForm::kWholeNumber) return DISP_E_BADINDEX;
  VARIANT number;
  VariantInit(&number);
  // Lets a script pass the number in another form, such as the text "6". The target must be
  // initialised because VariantChangeType clears it first; as a VT_I4 it needs no freeing
  // afterwards.
  const HRESULT converted = VariantChangeType(&number, &newValue, 0, VT_I4);
  if (FAILED(converted)) return converted;
  return picture_->setFileExifInt(static_cast<std::uint16_t>(which), number.lVal);
}

}  // namespace norvane::automation
