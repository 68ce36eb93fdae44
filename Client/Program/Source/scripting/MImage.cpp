/*
 * Carries a macro's calls on a picture, or on a field's pictures, to the frame-thread object
 * behind it, and holds the script thread back until enough of the picture has arrived. Some MImage
 * members are forwarded at once, some first wait for the header, and the rest load the picture and
 * wait for its data. Both waits use event handles that takeEvents fetches and the destructor
 * closes. MImages wraps the pictures it hands out in MImage, so they wait in the same way.
 * InstallFaceMakers has to run before a lower face can hand out such a collection.
 */
#include "Client/Program/Source/scripting/MImage.h"

#include "Client/Program/Source/scripting/WrapperEnumerator.h"
#include "Components/Qorv32/SharedPicture.h"
#include "Platform/com/EventHandles.h"
#include "Platform/com/Picture.h"
#include "Platform/com/Variant.h"

namespace norvane::scripting {
namespace {

WrapperClass g_imageClass{automation::IID_Image};
WrapperClass g_imagesClass{automation::IID_Images};

// The pictures' Item with an index from 1.
HRESULT FetchImage(MImages* collection, std::int32_t index, IDispatch** out) {
  Image* element = nullptr;
  const HRESULT hr = collection->get_Item(index, &element);
  *out = element;
  return hr;
}

using ImagesEnumerator = WrapperEnumerator<MImages, &FetchImage>;

// The downcast holds only because this maker is registered for WrapperKind::kImages alone. The
// reference on inner goes to the new face, or is dropped by create when memory runs out.
IDispatch* WrapImages(IDispatch* inner) {
  return MImages::create(static_cast<Images*>(static_cast<IDispatch*>(inner)));
}

// Waits for the shared event of the id with the macro's interrupt.
HRESULT WaitForShared(std::int32_t id) {
  std::shared_ptr<platform::Event> event = EventOfHandle(static_cast<EventHandle>(id));
  if (event == nullptr) return E_HANDLE;
  const HRESULT waited = WaitOrInterrupt(event.get(), platform::kInfinite);
  // The timeout and failure statuses become E_FAIL, while an interrupt's status passes through
  // unchanged. Callers therefore compare with S_OK instead of using FAILED, so that any other
  // status stops them before they touch the picture.
  return waited == kWaitTimedOut || waited == kWaitFailed ? E_FAIL : waited;
}

}  // namespace

void InstallFaceMakers() {
  InstallWindowAndFieldFaces();
  SetWrapperMaker(WrapperKind::kImages, &WrapImages);
}

// ---- Image.

MImage::MImage(Image* inner) : ScriptWrapper(&g_imageClass, inner) {}

MImage::~MImage() {
  // The exchange empties the field as it reads it, so a handle is closed once, and 0, which stands
  // for no handle, is skipped. One field can be set without the other when GetE gave only one
  // event.
  if (const std::int32_t header = headerEvent_.exchange(0); header != 0) {
    (void)CloseHandle(static_cast<EventHandle>(header));
  }
  if (const std::int32_t data = dataEvent_.exchange(0); data != 0) {
    (void)CloseHandle(static_cast<EventHandle>(data));
  }
}

MImage* MImage::create(Image* inner) {
  auto* made = new (std::nothrow) MImage(inner);
  // No object was made, so no destructor will drop the reference the caller gave up; it has to be
  // released by hand.
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

HRESULT MImage::takeEvents() {
  // Both handles must be there to skip the call: after an answer with only one of them, the next
  // call asks again and fills the gap.
  if (headerEvent_.load() != 0 && dataEvent_.load() != 0) return S_OK;
  if (inner() == nullptr) return E_FAIL;
  std::int32_t header = 0;
  std::int32_t data = 0;
  if (HRESULT hr = inner()->GetE(&header, &data); FAILED(hr)) return ReportForScript(hr);
  // Kept once; a second answer's events are not needed.
  std::int32_t none = 0;
  // Two script threads may both get here with handles of their own. The first to swap its handle
  // in for 0 wins, and the other closes the one it received, which would otherwise leak.
  if (header != 0 && !headerEvent_.compare_exchange_strong(none, header)) {
    (void)CloseHandle(static_cast<EventHandle>(header));
  }
  // A failed exchange writes the stored value into none. If the header field already held 52, none
  // is now 52, and without this reset the data handle would be compared with 52 instead of 0 and
  // be closed although its field is empty.
  none = 0;
  if (data != 0 && !dataEvent_.compare_exchange_strong(none, data)) {
    (void)CloseHandle(static_cast<EventHandle>(data));
  }
  return headerEvent_.load() != 0 && dataEvent_.load() != 0 ? S_OK : E_FAIL;
}

// A non-zero headerEvent_ came from a successful GetE on inner(), so after S_OK the callers may
// use inner() without a null check. Nothing is loaded here, unlike in dataWait.
HRESULT MImage::headerWait() {
  if (headerEvent_.load() == 0) {
    if (HRESULT hr = takeEvents(); FAILED(hr)) return hr;
  }
  return WaitForShared(headerEvent_.load());
}

HRESULT MImage::dataWait() {
  if (inner() == nullptr) return E_FAIL;
  // Asked on every call, even when the event is already known, and before the wait: the wait has
  // no time limit and would otherwise rest on someone else having started the load.
  if (HRESULT hr = inner()->Preload(); FAILED(hr)) return ReportForScript(hr);
  if (dataEvent_.load() == 0) {
    if (HRESULT hr = takeEvents(); FAILED(hr)) return hr;
  }
  return WaitForShared(dataEvent_.load());
}

#define NORVANE_MIMAGE_GET(Member, Type)                                   \
  HRESULT MImage::get_##Member(Type* pVal) {                               \
    if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared; \
    return Forward(inner(), [&] { return inner()->get_##Member(pVal); });  \
  }
#define NORVANE_MIMAGE_PROPERTY(Member, Type)                                 \
  NORVANE_MIMAGE_GET(Member, Type)                                            \
  HRESULT MImage::put_##Member(Type newValue) {                               \
    return Forward(inner(), [&] { return inner()->put_##Member(newValue); }); \
  }
// The members that need the header first.
#define NORVANE_MIMAGE_HEADER(Member, Type)                                \
  HRESULT MImage::get_##Member(Type* pVal) {                               \
    if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared; \
    if (HRESULT waited = headerWait(); waited != S_OK) return waited;      \
    return ReportForScript(inner()->get_##Member(pVal));                   \
  }
// Width, Height, Type and IsFractal can block until the header is there; the others are passed
// straight on. Type gets only its getter here because its two accessors differ: reading waits,
// put_Type does not.
NORVANE_MIMAGE_GET(IsNew, VARIANT_BOOL)
NORVANE_MIMAGE_PROPERTY(NewWidth, std::int32_t)
NORVANE_MIMAGE_PROPERTY(NewHeight, std::int32_t)
NORVANE_MIMAGE_PROPERTY(Rotate, std::int32_t)
NORVANE_MIMAGE_PROPERTY(Compress, VARIANT_BOOL)
NORVANE_MIMAGE_GET(ResolutionX, std::int32_t)
NORVANE_MIMAGE_GET(ResolutionY, std::int32_t)
NORVANE_MIMAGE_PROPERTY(NewResolutionX, std::int32_t)
NORVANE_MIMAGE_PROPERTY(NewResolutionY, std::int32_t)
NORVANE_MIMAGE_HEADER(Width, std::int32_t)
NORVANE_MIMAGE_HEADER(Height, std::int32_t)
NORVANE_MIMAGE_HEADER(Type, std::int32_t)
NORVANE_MIMAGE_HEADER(IsFractal, VARIANT_BOOL)
#undef NORVANE_MIMAGE_HEADER
#undef NORVANE_MIMAGE_PROPERTY
#undef NORVANE_MIMAGE_GET

HRESULT MImage::put_Type(std::int32_t newValue) {
  return Forward(inner(), [&] { return inner()->put_Type(newValue); });
}

HRESULT MImage::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MImage::Preload() {
  return Forward(inner(), [&] { return inner()->Preload(); });
}

HRESULT MImage::UpdateDisplay() {
  return Forward(inner(), [&] { return inner()->UpdateDisplay(); });
}

HRESULT MImage::get_Picture(SharedPicture** pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  if (HRESULT waited = dataWait(); waited != S_OK) return waited;
  // The script gets a proxy made beside inner() and not raw itself. No Release follows, as that
  // reference is left to ProxyBeside. A null raw with a success status leaves *pVal cleared.
  SharedPicture* raw = nullptr;
  HRESULT hr = inner()->get_Picture(&raw);
  if (SUCCEEDED(hr) && raw != nullptr) {
    if (HRESULT made = ProxyBeside(inner(), raw, pVal); FAILED(made)) hr = made;
  }
  return ReportForScript(hr);
}

HRESULT MImage::CopyToClipboard() {
  if (HRESULT waited = dataWait(); waited != S_OK) return waited;
  return ReportForScript(inner()->CopyToClipboard());
}

HRESULT MImage::get_Exif(std::int32_t which, BSTR* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  if (HRESULT waited = dataWait(); waited != S_OK) return waited;
  return ReportForScript(inner()->get_Exif(which, pVal));
}

HRESULT MImage::put_Exif(std::int32_t which, VARIANT newValue) {
  if (HRESULT waited = dataWait(); waited != S_OK) return waited;
  return ReportForScript(inner()->put_Exif(which, newValue));
}

HRESULT MImage::WriteToBytes(std::int32_t options, std::int32_t Width, std::int32_t Height,
                             std::int32_t quality, VARIANT* pRet) {
  if (pRet == nullptr) return E_POINTER;
  // VariantInit overwrites without freeing, so the caller's variant is treated as uninitialised
  // storage. It comes before the wait, so an interrupted call still returns a valid empty variant.
  VariantInit(pRet);
  if (HRESULT waited = dataWait(); waited != S_OK) return waited;
  return ReportForScript(inner()->WriteToBytes(options, Width, Height, quality, pRet));
}

HRESULT MImage::WriteToFile(BSTR filename, std::int32_t options, std::int32_t Width,
                            std::int32_t Height, std::int32_t quality) {
  // Checked before dataWait, so a macro below the needed level neither loads the picture nor
  // blocks.
  if (HRESULT level = CheckLevel(kLevelImageFiles); level != S_OK) return ReportForScript(level);
  if (HRESULT waited = dataWait(); waited != S_OK) return waited;
  return ReportForScript(inner()->WriteToFile(filename, options, Width, Height, quality));
}

HRESULT MImage::getpSImage(std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (inner() == nullptr) return E_UNEXPECTED;
  if (HRESULT paused = WaitWhilePaused(); FAILED(paused)) return paused;
  return inner()->getpSImage(pRet);
}

HRESULT MImage::GetE(std::int32_t* pe1, std::int32_t* pe2) { return Refuse(pe1, pe2); }

// ---- Images.

MImages::MImages(Images* inner) : ScriptWrapper(&g_imagesClass, inner) {}

MImages* MImages::create(Images* inner) {
  auto* made = new (std::nothrow) MImages(inner);
  if (made == nullptr && inner != nullptr) inner->Release();
  return made;
}

HRESULT MImages::get_Application(_Application** pVal) {
  return ForwardObject(inner(), pVal,
                       [&](_Application** raw) { return inner()->get_Application(raw); });
}

HRESULT MImages::get_Count(std::int32_t* pVal) {
  if (HRESULT cleared = ClearOut(pVal); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->get_Count(pVal); });
}

HRESULT MImages::get_Item(std::int32_t Index, Image** pVal) {
  return WrapResult<Image>(
      inner(), pVal, [&](Image** raw) { return inner()->get_Item(Index, raw); },
      [](Image* proxy) { return MImage::create(proxy); });
}

// Enumerates this face and not inner(), so the elements come through get_Item and are wrapped as
// MImage.
HRESULT MImages::get__NewEnum(IUnknown** pVal) { return ImagesEnumerator::create(this, pVal); }

HRESULT MImages::Paste(std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  return Forward(inner(), [&] { return inner()->Paste(pRet); });
}

HRESULT MImages::MoveFromTo(std::int32_t From, std::int32_t To) {
  return Forward(inner(), [&] { return inner()->MoveFromTo(From, To); });
}

HRESULT MImages::Remove(std::int32_t Index) {
  return Forward(inner(), [&] { return inner()->Remove(Index); });
}

HRESULT MImages::ReadFromFile(BSTR filename, std::int32_t Type, std::int32_t NewWidth,
                              std::int32_t NewHeight, std::int32_t Rotate, VARIANT_BOOL Compress,
                              std::int32_t ResolutionX, std::int32_t ResolutionY,
                              std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (HRESULT level = CheckLevel(kLevelImageFiles); level != S_OK) return ReportForScript(level);
  return Forward(inner(), [&] {
    return inner()->ReadFromFile(filename, Type, NewWidth, NewHeight, Rotate, Compress, ResolutionX,
                                 ResolutionY, pRet);
  });
}

HRESULT MImages::Add(IDispatch* Image_, std::int32_t* pRet) {
  if (HRESULT cleared = ClearOut(pRet); cleared != S_OK) return cleared;
  if (Image_ == nullptr) return E_POINTER;
  if (inner() == nullptr) return E_UNEXPECTED;
  // The kinds are tried in turn, and an object that supports several is taken as the first that
  // matches. A shared picture comes first because it needs no conversion.
  SharedPicture* shared = nullptr;
  if (SUCCEEDED(Image_->QueryInterface(automation::IID_SharedPicture,
                                       reinterpret_cast<void**>(&shared))) &&
      shared != nullptr) {
    const HRESULT hr = inner()->Add(shared, pRet);
    shared->Release();
    return hr;
  }
  IPictureDisp* picture = nullptr;
  if (SUCCEEDED(Image_->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(&picture))) &&
      picture != nullptr) {
    HRESULT hr = CoCreateInstance(qorv32::CLSID_SharedPicture, nullptr, CLSCTX_INPROC_SERVER,
                                  automation::IID_SharedPicture, reinterpret_cast<void**>(&shared));
    // A success status with no object would make put_Picture run on null. Each later step runs
    // only while hr is a success, and both references are released whatever the outcome.
    if (SUCCEEDED(hr) && shared == nullptr) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = shared->put_Picture(picture);
    if (SUCCEEDED(hr)) hr = inner()->Add(shared, pRet);
    if (shared != nullptr) shared->Release();
    picture->Release();
    return hr;
  }
  Image* image = nullptr;
  if (SUCCEEDED(Image_->QueryInterface(automation::IID_Image, reinterpret_cast<void**>(&image))) &&
      image != nullptr) {
    // Tried first because it spares fetching the picture. When image is an MImage, the fallback's
    // get_Picture blocks in dataWait until the data is there.
    HRESULT hr = inner()->AddDirect(image, pRet);
    if (FAILED(hr)) {
      // Not one the frame thread takes as it is: its picture, by value.
      hr = image->get_Picture(&shared);
      if (SUCCEEDED(hr) && shared == nullptr) hr = E_FAIL;
      if (SUCCEEDED(hr)) hr = inner()->Add(shared, pRet);
      if (shared != nullptr) shared->Release();
    }
    image->Release();
    return hr;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT MImages::AddDirect(Image*, std::int32_t* pRet) { return Refuse(pRet); }

}  // namespace norvane::scripting
