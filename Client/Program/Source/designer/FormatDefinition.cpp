/*
 * Saves a form's design to a stream as little-endian binary and builds an editor back from it. The
 * order is fixed: a header with the object count, one record per object, validation texts, the
 * print specification and last the collating rules. Few parts carry a tag or a total length, so
 * writer and reader must consume exactly the same bytes in the same order, and a change to one
 * needs the matching change in the other. Both sides pass an HRESULT along and stop at the first
 * failure. Counts read from the stream are checked against the bytes left before memory is taken
 * for them.
 */
#include "Client/Program/Source/designer/FormatDefinition.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/CollatingSequence.h"
#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/ViewControl.h"
#include "Client/Program/Source/formats/BarcodeFieldControl.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/formats/ValidatorDefinition.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Client/Program/Source/search/RulesTextWriter.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/RulesText.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::designer {

namespace {

// Forms of a picture holder in an object record.
constexpr int32_t kDefinitionNoPicture = -1;
// These form values are stored in the stream, so renumbering them would make existing data read as
// another form.
constexpr int32_t kDefinitionBitmap = 0;
constexpr int32_t kDefinitionPackedDib = 1;
// Fixed length of the bitmap header: the reader takes width at 4, height at 8, row bytes at 12,
// planes at 16 and bits per pixel at 18.
constexpr size_t kDefinitionBitmapRecordSize = 24;

// Low byte first, whatever the machine's own order and with no alignment needed: 0x1234 is stored
// as 34 12. The three helpers below keep the same order, which the whole format rests on.
void PutDefinition16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void PutDefinition32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint16_t GetDefinition16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t GetDefinition32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Holds the stream without owning it or adding a reference, so the stream must outlive the writer.
// Nothing is buffered here, which lets callers mix these calls with functions that write to the
// same stream directly.
class DefinitionWriter {
 public:
  explicit DefinitionWriter(IStream* stream) : stream_(stream) {}

  HRESULT bytes(const void* data, size_t size) {
    // An empty part never reaches the stream, so data may be null when size is 0, as with the data
    // pointer of an empty vector.
    if (size == 0) return S_OK;
    ULONG done = 0;
    const HRESULT hr = stream_->Write(data, static_cast<ULONG>(size), &done);
    if (FAILED(hr)) return hr;
    // Write can succeed and still take fewer bytes than asked; that is turned into a failure,
    // since a gap would shift everything after it.
    return done == size ? S_OK : STG_E_MEDIUMFULL;
  }
  HRESULT word32(uint32_t value) {
    uint8_t raw[4];
    PutDefinition32(raw, value);
    return bytes(raw, sizeof raw);
  }
  // The count is in 16-bit units, not bytes, and no terminator is added. A null text is stored as
  // 0xFFFFFFFF and an empty one as 0, so the reader can tell them apart: "AB" gives 2 followed by
  // 41 00 42 00.
  HRESULT wideText(const char16_t* text, int count) {
    if (text == nullptr) return word32(0xFFFFFFFFu);
    HRESULT hr = word32(static_cast<uint32_t>(count));
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 2);
    for (int i = 0; i < count; ++i) PutDefinition16(&raw[static_cast<size_t>(i) * 2], text[i]);
    return bytes(raw.data(), raw.size());
  }
  HRESULT ansiText(const char* text) {
    if (text == nullptr) return word32(0xFFFFFFFFu);
    const size_t count = std::strlen(text);
    HRESULT hr = word32(static_cast<uint32_t>(count));
    return FAILED(hr) ? hr : bytes(text, count);
  }
  // The length is what GlobalSize reports, which can be larger than the size first asked for. A
  // null handle and an empty block are both stored as 0, so both come back as no block.
  HRESULT block(HGLOBAL data) {
    const size_t size = data == nullptr ? 0 : GlobalSize(data);
    HRESULT hr = word32(static_cast<uint32_t>(size));
    if (FAILED(hr) || size == 0) return hr;
    const void* at = GlobalLock(data);
    if (at == nullptr) return E_OUTOFMEMORY;
    hr = bytes(at, size);
    GlobalUnlock(data);
    return hr;
  }

 private:
  IStream* stream_;
};

// Counterpart of DefinitionWriter, on a stream it does not own. The methods that make a text or
// block set their out pointer only when they have one to give: on failure, or when the stream says
// there is none, it stays as it was. Callers must therefore start it at null.
class DefinitionReader {
 public:
  explicit DefinitionReader(IStream* stream) : stream_(stream) {}

  HRESULT bytes(void* data, size_t size) {
    if (size == 0) return S_OK;
    ULONG done = 0;
    const HRESULT hr = stream_->Read(data, static_cast<ULONG>(size), &done);
    if (FAILED(hr)) return hr;
    // Reaching the end early is a success for Read with a smaller count, so the count has to be
    // compared here to tell a cut-off stream from a whole one.
    return done == size ? S_OK : kDefinitionStreamShort;
  }
  HRESULT word32(uint32_t* value) {
    uint8_t raw[4];
    const HRESULT hr = bytes(raw, sizeof raw);
    if (SUCCEEDED(hr)) *value = GetDefinition32(raw);
    return hr;
  }
  // Whether count items of unit bytes each can still follow: a count the
  // stream cannot hold fails as a short stream before anything is made.
  HRESULT fits(uint64_t count, uint64_t unit) {
    // Dividing what is left avoids the overflow that count times unit could have. With 7 bytes
    // left and a unit of 2, a count of 3 passes and 4 fails. The unit must not be 0.
    uint64_t left = 0;
    const HRESULT hr = StreamBytesLeft(stream_, &left);
    if (FAILED(hr)) return hr;
    return count <= left / unit ? S_OK : kDefinitionStreamShort;
  }
  // A counted wide text; -1 gives none, else a terminated copy.
  HRESULT wideText(char16_t** out) {
    uint32_t count = 0;
    HRESULT hr = word32(&count);
    // For the none mark this returns success with the out pointer untouched, which is how a null
    // text survives the round trip.
    if (FAILED(hr) || count == 0xFFFFFFFFu) return hr;
    if (FAILED(hr = fits(count, 2))) return hr;
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 2);
    if (FAILED(hr = bytes(raw.data(), raw.size()))) return hr;
    // Two terminators: a pushbutton's list is closed by the second even
    // when the stream's last string lacks its own.
    auto* text = new (std::nothrow) char16_t[static_cast<size_t>(count) + 2];
    if (text == nullptr) return E_OUTOFMEMORY;
    for (uint32_t i = 0; i < count; ++i)
      text[i] = GetDefinition16(&raw[static_cast<size_t>(i) * 2]);
    text[count] = 0;
    text[count + 1] = 0;
    *out = text;
    return S_OK;
  }
  // Same scheme as wideText with one byte per unit and a single terminator. The caller owns the
  // result and frees it with delete[].
  HRESULT ansiText(char** out) {
    uint32_t count = 0;
    HRESULT hr = word32(&count);
    if (FAILED(hr) || count == 0xFFFFFFFFu) return hr;
    if (FAILED(hr = fits(count, 1))) return hr;
    auto* text = new (std::nothrow) char[static_cast<size_t>(count) + 1];
    if (text == nullptr) return E_OUTOFMEMORY;
    if (FAILED(hr = bytes(text, count))) {
      delete[] text;
      return hr;
    }
    text[count] = 0;
    *out = text;
    return S_OK;
  }
  // A field control in its own stream form.
  HRESULT fieldControl(formats::FieldControl** out) {
    return formats::ReadFieldControl(stream_, out);
  }
  // A global block; count 0 gives none.
  HRESULT block(HGLOBAL* out) {
    uint32_t size = 0;
    HRESULT hr = word32(&size);
    if (FAILED(hr) || size == 0) return hr;
    if (FAILED(hr = fits(size, 1))) return hr;
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, size);
    if (data == nullptr) return E_OUTOFMEMORY;
    void* at = GlobalLock(data);
    hr = at == nullptr ? E_OUTOFMEMORY : bytes(at, size);
    GlobalUnlock(data);
    if (FAILED(hr)) {
      GlobalFree(data);
      return hr;
    }
    *out = data;
    return S_OK;
  }

 private:
  IStream* stream_;
};

// Validators: a count, then for each definition its stored kind, field
// and options (16 bits each, 2 bytes not defined) and its data as a
// global block.
HRESULT WriteDefinitionValidators(DefinitionWriter& out, const FieldValidators& validators) {
  // The count goes ahead of the entries, so the filled slots are counted first. Empty slots are
  // skipped in both loops and leave no trace, so positions can close up after a round trip.
  uint32_t count = 0;
  for (const auto& one : validators)
    if (one) ++count;
  HRESULT hr = out.word32(count);
  for (const auto& one : validators) {
    // Catches a failure of the count before the loop or of the previous entry's data, which is the
    // one write in the body not checked on the spot.
    if (FAILED(hr)) break;
    if (!one) continue;
    uint8_t head[8] = {};
    PutDefinition16(head, one->storedKind());
    PutDefinition16(head + 2, one->field());
    PutDefinition16(head + 4, one->options());
    if (FAILED(hr = out.bytes(head, sizeof head))) break;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    one->storedData(&data, &length);
    if (FAILED(hr = out.word32(length))) break;
    hr = out.bytes(data, length);
  }
  return hr;
}

// Appends to the list and does not clear it first. When a later entry fails, those already added
// stay in the list.
HRESULT ReadDefinitionValidators(DefinitionReader& in, FieldValidators* validators) {
  uint32_t count = 0;
  HRESULT hr = in.word32(&count);
  if (FAILED(hr)) return hr;
  // Each definition takes at least its 8-byte head and its length.
  if (FAILED(hr = in.fits(count, 12))) return hr;
  // The 12-byte minimum bounds this loop: with 30 bytes left a count of 2 is accepted and 3 is
  // refused. Each data length is then checked on its own before its buffer is made.
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t head[8];
    uint32_t length = 0;
    if (FAILED(hr = in.bytes(head, sizeof head)) || FAILED(hr = in.word32(&length))) return hr;
    if (FAILED(hr = in.fits(length, 1))) return hr;
    std::vector<uint8_t> data(length);
    if (FAILED(hr = in.bytes(data.data(), length))) return hr;
    ValidatorDefinition* one =
        CreateValidatorDefinition(GetDefinition16(head), GetDefinition16(head + 2),
                                  GetDefinition16(head + 4), data.data(), length);
    if (one == nullptr) return E_OUTOFMEMORY;
    validators->emplace_back(one);
  }
  return S_OK;
}

// Writes what a field and a merge object share, then the part of the one kind. The object must be
// one of these two kinds, since anything that is not a merge is cast to a field.
HRESULT WriteDataExtras(DefinitionWriter& out, const FEDDataObject* data) {
  HRESULT hr = out.block(data->viewSettings);
  if (FAILED(hr)) return hr;
  // The control in its own stream form after a nonzero marker. One that
  // has no stream form is not carried: the pasted object shows the plain
  // editor.
  if (data->fieldControl) {
    IStream* control = nullptr;
    // The control is saved to a stream of its own first, because its marker stands ahead of it and
    // whether it has a stream form is known only after save has been tried. A save that fails half
    // way also leaves nothing in the real output.
    if (FAILED(hr = CreateMemoryStream({}, &control))) return hr;
    hr = data->fieldControl->save(control);
    std::vector<uint8_t> bytes;
    // Saving leaves the position behind the written data, so it is moved back to the start before
    // the bytes are collected.
    if (SUCCEEDED(hr)) hr = control->Seek(0, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = ReadStreamToEnd(control, &bytes);
    control->Release();
    // Only E_NOTIMPL counts as having no stream form. Other errors pass both branches and are
    // returned by the check further down.
    if (hr == E_NOTIMPL) {
      hr = out.word32(0);
    } else if (SUCCEEDED(hr)) {
      hr = out.word32(1);
      // No length goes with these bytes, so the control's reader must stop exactly where the
      // control ends or the fields after it are read from the wrong place.
      if (SUCCEEDED(hr)) hr = out.bytes(bytes.data(), bytes.size());
    }
  } else {
    hr = out.word32(0);
  }
  if (FAILED(hr)) return hr;
  if (data->kind() == kKindMerge) return out.word32(static_cast<const FEDMerge*>(data)->mergeFlags);
  const auto* field = static_cast<const FEDField*>(data);
  // The indexing value takes bytes 0 and 1, the field type bytes 4 to 7; the two bytes between
  // stay zero.
  uint8_t raw[8] = {};
  PutDefinition16(raw, static_cast<uint16_t>(field->indexing));
  PutDefinition32(raw + 4, static_cast<uint32_t>(field->fieldType));
  if (FAILED(hr = out.bytes(raw, sizeof raw)) || FAILED(hr = out.ansiText(field->name))) return hr;
  return WriteDefinitionValidators(out, field->validators);
}

// Mirrors WriteDataExtras step by step. The kind must already be set on the object, because it
// decides which tail is read. Parts read before a failure stay on the object.
HRESULT ReadDataExtras(DefinitionReader& in, FEDDataObject* data) {
  HGLOBAL view = nullptr;
  HRESULT hr = in.block(&view);
  if (FAILED(hr)) return hr;
  if (view != nullptr) {
    data->viewSettings = view;
    ThingUse(kThingGlobal, reinterpret_cast<ThingHandle>(view));
  }
  uint32_t marker = 0;
  if (FAILED(hr = in.word32(&marker))) return hr;
  if (marker != 0) {
    formats::FieldControl* control = nullptr;
    if (FAILED(hr = in.fieldControl(&control))) return hr;
    data->fieldControl = AdoptFieldControl(control);
  }
  if (data->kind() == kKindMerge) return in.word32(&static_cast<FEDMerge*>(data)->mergeFlags);
  auto* field = static_cast<FEDField*>(data);
  uint8_t raw[8];
  if (FAILED(hr = in.bytes(raw, sizeof raw))) return hr;
  field->indexing = static_cast<int16_t>(GetDefinition16(raw));
  field->fieldType = static_cast<int32_t>(GetDefinition32(raw + 4));
  delete[] field->name;
  // Needed because ansiText leaves the pointer alone for a null name or a failure; without it the
  // object would keep a pointer to the freed name.
  field->name = nullptr;
  if (FAILED(hr = in.ansiText(&field->name))) return hr;
  return ReadDefinitionValidators(in, &field->validators);
}

// Stores the size, then a form word with the data for that form, then a second section for a
// stored picture's raw data. A picture can fill both sections.
HRESULT WritePictureExtras(DefinitionWriter& out, const FEDPictureObject* object) {
  HRESULT hr = out.word32(static_cast<uint32_t>(object->pictureWidth));
  if (SUCCEEDED(hr)) hr = out.word32(static_cast<uint32_t>(object->pictureHeight));
  if (FAILED(hr)) return hr;
  const FormatPicture* picture = object->picture;
  HGLOBAL dib = picture != nullptr ? picture->packedDib() : nullptr;
  // A packed DIB takes precedence; the bitmap form is used only when there is a bitmap handle and
  // no DIB.
  const bool bitmap = picture != nullptr && dib == nullptr && picture->bitmap() != 0;
  if (dib != nullptr) {
    if (FAILED(hr = out.word32(kDefinitionPackedDib)) || FAILED(hr = out.block(dib))) return hr;
  } else if (bitmap) {
    // The bitmap layer gives no bits back: the record is written empty,
    // and its pointer slot can hold no address here in any case.
    const uint8_t empty[kDefinitionBitmapRecordSize] = {};
    if (FAILED(hr = out.word32(kDefinitionBitmap)) || FAILED(hr = out.bytes(empty, sizeof empty)))
      return hr;
  } else if (FAILED(hr = out.word32(static_cast<uint32_t>(kDefinitionNoPicture)))) {
    return hr;
  }
  HGLOBAL raw = picture != nullptr && picture->isStoredPicture() ? picture->rawData() : nullptr;
  // A 0 ends the record here. Otherwise 1, the form word and the block follow, which is the order
  // ReadPictureExtras expects.
  if (raw == nullptr) return out.word32(0);
  if (FAILED(hr = out.word32(1)) || FAILED(hr = out.word32(kDefinitionPackedDib))) return hr;
  return out.block(raw);
}

// Reads the fixed record and, only if it describes a nonzero size, a byte count and the bits.
// E_OUTOFMEMORY is also the result for records whose values do not fit together.
HRESULT ReadBitmapRecord(DefinitionReader& in, FormatPicture* picture) {
  uint8_t raw[kDefinitionBitmapRecordSize];
  HRESULT hr = in.bytes(raw, sizeof raw);
  if (FAILED(hr)) return hr;
  const auto width = static_cast<int32_t>(GetDefinition32(raw + 4));
  const auto height = static_cast<int32_t>(GetDefinition32(raw + 8));
  const auto widthBytes = static_cast<int32_t>(GetDefinition32(raw + 12));
  const uint16_t planes = GetDefinition16(raw + 16);
  const uint16_t bitsPixel = GetDefinition16(raw + 18);
  // The pointer slot at 20 is ignored.
  // Row bytes times rows fits 64 bits; times the planes it may not, and a
  // size that does not fit is refused with the other impossible ones.
  int64_t size = 0;
  const bool tooLarge =
      __builtin_mul_overflow(static_cast<int64_t>(widthBytes) * height, int64_t{planes}, &size);
  // A size of 0 means that no count and no bits follow. The all-zero record from
  // WritePictureExtras ends here, leaving the picture without a bitmap.
  if (!tooLarge && size == 0) return S_OK;
  // Width and height are tested besides the size because two negatives multiply to a positive: row
  // bytes of -4 and a height of -10 give 40.
  if (tooLarge || size < 0 || width <= 0 || height <= 0 || planes != 1 ||
      (bitsPixel != 1 && bitsPixel != 24 && bitsPixel != 32))
    return E_OUTOFMEMORY;
  uint32_t count = 0;
  if (FAILED(hr = in.word32(&count))) return hr;
  // The stored count must match the computed size exactly: 12 row bytes, 2 rows and 1 plane
  // require 24. A size above 32 bits can never match, so the buffer is never made for it.
  if (count != static_cast<uint64_t>(size)) return E_OUTOFMEMORY;
  if (FAILED(hr = in.fits(count, 1))) return hr;
  std::vector<uint8_t> bits(count);
  if (FAILED(hr = in.bytes(bits.data(), count))) return hr;
  const GdiHandle made = CreateBitmap(width, height, planes, bitsPixel, bits.data(), bits.size());
  if (made == 0) return E_OUTOFMEMORY;
  picture->setBitmap(made);
  return S_OK;
}

// Reads in the order of WritePictureExtras. When both sections hold data, the second setData call
// comes last and so decides what the picture holds.
HRESULT ReadPictureExtras(DefinitionReader& in, FEDPictureObject* object) {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t form = 0;
  HRESULT hr = in.word32(&width);
  if (SUCCEEDED(hr)) hr = in.word32(&height);
  if (SUCCEEDED(hr)) hr = in.word32(&form);
  if (FAILED(hr)) return hr;
  object->pictureWidth = static_cast<int32_t>(width);
  object->pictureHeight = static_cast<int32_t>(height);
  // A picture the object already has is reused. One is made even when the form says there is none,
  // so after this point the pointer is not null.
  if (object->picture == nullptr && (object->picture = FormatPicture::create()) == nullptr)
    return E_OUTOFMEMORY;
  if (static_cast<int32_t>(form) == kDefinitionPackedDib) {
    HGLOBAL dib = nullptr;
    if (FAILED(hr = in.block(&dib))) return hr;
    if (dib != nullptr) object->picture->setData(dib);
  } else if (static_cast<int32_t>(form) == kDefinitionBitmap) {
    if (FAILED(hr = ReadBitmapRecord(in, object->picture))) return hr;
  } else if (static_cast<int32_t>(form) != kDefinitionNoPicture) {
    // An unknown form has to end the read, since the length of what follows it cannot be known.
    return E_OUTOFMEMORY;
  }
  uint32_t compressed = 0;
  if (FAILED(hr = in.word32(&compressed)) || compressed == 0) return hr;
  uint32_t value = 0;
  // A form word of 0 ends the record with success and no block is read; any other value is
  // followed by one.
  if (FAILED(hr = in.word32(&value)) || value == 0) return hr;
  HGLOBAL raw = nullptr;
  if (FAILED(hr = in.block(&raw))) return hr;
  // The stored picture's own data stands for the picture (behind its
  // marker it is the stored form, else a packed bitmap).
  if (raw != nullptr) object->picture->setData(raw);
  return S_OK;
}

// Expects the two flag bytes to have been consumed and the object to have been created with the
// right kind, which picks the tail to read. Field order and tab position, at 20 and 24 of the
// common part, are not taken from the stream, so the object keeps the values it already has.
HRESULT ReadObjectBody(DefinitionReader& in, FEDObject* object) {
  uint8_t common[kObjectCommonSize];
  HRESULT hr = in.bytes(common, sizeof common);
  if (FAILED(hr)) return hr;
  object->position = CellRect{static_cast<int32_t>(GetDefinition32(common)),
                              static_cast<int32_t>(GetDefinition32(common + 4)),
                              static_cast<int32_t>(GetDefinition32(common + 8)),
                              static_cast<int32_t>(GetDefinition32(common + 12))};
  object->identifier = static_cast<int16_t>(GetDefinition16(common + 16));
  object->options = common[28];
  object->styleFlags = common[29];
  // The style is copied as it lies in memory, so the layout of ObjectStyle is part of the stream
  // format. It starts at 32 and must end within the common part.
  std::memcpy(&object->style, common + 32, sizeof(ObjectStyle));
  // Both texts are read into locals and swapped in together, so a failure in either leaves the
  // object's own texts in place. The first must be freed by hand when the second fails.
  char16_t* text = nullptr;
  char16_t* text2 = nullptr;
  if (FAILED(hr = in.wideText(&text))) return hr;
  if (FAILED(hr = in.wideText(&text2))) {
    delete[] text;
    return hr;
  }
  delete[] object->text;
  delete[] object->text2;
  object->text = text;
  object->text2 = text2;
  switch (object->kind()) {
    case kKindField:
    case kKindMerge:
      return ReadDataExtras(in, static_cast<FEDDataObject*>(object));
    case kKindGraphic:
    case kKindButton:
      return ReadPictureExtras(in, static_cast<FEDPictureObject*>(object));
    default:
      return S_OK;
  }
}

// The header has a fixed size and starts as zeros, so gaps and an absent font set need no writing
// of their own. The caller passes the count, which must equal the number of records it writes
// next.
HRESULT WriteDefinitionHeader(DefinitionWriter& out, const FormatEditor* editor, uint32_t count) {
  uint8_t header[kDefinitionHeaderSize] = {};
  PutDefinition32(header, count);
  PutDefinition32(header + 4, static_cast<uint32_t>(editor->pageLeft));
  PutDefinition32(header + 8, static_cast<uint32_t>(editor->pageTop));
  PutDefinition32(header + 12, static_cast<uint32_t>(editor->pageRight));
  PutDefinition32(header + 16, static_cast<uint32_t>(editor->pageBottom));
  PutDefinition32(header + 20, editor->flags);
  PutDefinition16(header + 24, static_cast<uint16_t>(editor->pageHeadingRows));
  PutDefinition16(header + 26, static_cast<uint16_t>(editor->continuationHeadingRows));
  PutDefinition16(header + 28, static_cast<uint16_t>(editor->continuationFootingRows));
  PutDefinition16(header + 30, static_cast<uint16_t>(editor->pageFootingRows));
  if (editor->fontSet != nullptr) {
    // Marks that a font description follows at 36. It must end before 272, where the next values
    // stand.
    PutDefinition32(header + 32, 1);
    FontSetDescription description{};
    FontSet::getDescription(editor->fontSet, &description);
    WriteFontSetDescription(description, header + 36);
  }
  // The low four bits of flags2 are stored as two separate 2-bit values. For 13 (binary 1101) the
  // word at 272 is 1 and the word at 276 is 3.
  PutDefinition32(header + 272, editor->flags2 & 3u);
  PutDefinition32(header + 276, (editor->flags2 >> 2) & 3u);
  PutDefinition32(header + 280, editor->collatingKind);
  return out.bytes(header, sizeof header);
}

// Puts the values straight into the editor, so a failure over the font set leaves the page values
// and flags already changed.
HRESULT ReadDefinitionHeader(DefinitionReader& in, FormatEditor* editor, uint32_t* count) {
  uint8_t header[kDefinitionHeaderSize];
  HRESULT hr = in.bytes(header, sizeof header);
  if (FAILED(hr)) return hr;
  *count = GetDefinition32(header);
  editor->pageLeft = static_cast<int32_t>(GetDefinition32(header + 4));
  editor->pageTop = static_cast<int32_t>(GetDefinition32(header + 8));
  editor->pageRight = static_cast<int32_t>(GetDefinition32(header + 12));
  editor->pageBottom = static_cast<int32_t>(GetDefinition32(header + 16));
  editor->flags = GetDefinition32(header + 20);
  editor->pageHeadingRows = static_cast<int16_t>(GetDefinition16(header + 24));
  editor->continuationHeadingRows = static_cast<int16_t>(GetDefinition16(header + 26));
  editor->continuationFootingRows = static_cast<int16_t>(GetDefinition16(header + 28));
  editor->pageFootingRows = static_cast<int16_t>(GetDefinition16(header + 30));
  // Joins the two 2-bit values again and keeps the editor's other bits: 3 shifted left by 2 gives
  // 12, and with 1 that is 13. The masks stop a larger stored value from spilling into other bits.
  editor->flags2 = static_cast<uint16_t>((editor->flags2 & ~0xFu) |
                                         ((GetDefinition32(header + 276) << 2) & 0xCu) |
                                         (GetDefinition32(header + 272) & 3u));
  editor->collatingKind = GetDefinition32(header + 280);
  // Without the marker the editor keeps the font set it has.
  if (GetDefinition32(header + 32) != 0) {
    FontSetDescription description{};
    if (!ReadFontSetDescription(header + 36, kFontSetDescriptionSize, &description))
      return E_OUTOFMEMORY;
    FontSet* set = CreateFontSet(0, description, false);
    if (set == nullptr) return E_OUTOFMEMORY;
    // The old set is released only after the new one exists, so a failed creation leaves the
    // editor with a usable set.
    FontSet::release(editor->fontSet);
    editor->fontSet = set;
  }
  return S_OK;
}

// Validation texts: a name (wide) and a text (ANSI) each. The editor
// keeps none of its own yet, so a reader passes over them.
HRESULT SkipValidationTexts(DefinitionReader& in) {
  uint32_t count = 0;
  HRESULT hr = in.word32(&count);
  // The least an entry can take is its two 4-byte counts, hence the unit of 8.
  if (FAILED(hr) || FAILED(hr = in.fits(count, 8))) return hr;
  for (uint32_t i = 0; i < count; ++i) {
    char16_t* name = nullptr;
    char* text = nullptr;
    hr = in.wideText(&name);
    if (SUCCEEDED(hr)) hr = in.ansiText(&text);
    // Both pointers start at null, so these deletes are right for a null text and also when either
    // read failed.
    delete[] name;
    delete[] text;
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// The collating rules as their plain rules text, a count of units first
// (0: none).
HRESULT WriteCollatingRules(DefinitionWriter& out, TermRules* rules) {
  if (rules == nullptr) return out.word32(0);
  WideTextBuffer text;
  const int length = WriteTermRulesText(rules, &text, 1);
  // A negative length and a buffer that is no longer ok are both treated as running out of memory,
  // before any of this part is written.
  if (length < 0 || !text.ok()) return E_OUTOFMEMORY;
  HRESULT hr = out.word32(static_cast<uint32_t>(length));
  if (FAILED(hr) || length == 0) return hr;
  std::vector<uint8_t> raw(static_cast<size_t>(length) * 2);
  const char16_t* units = text.text();
  for (int i = 0; i < length; ++i) PutDefinition16(&raw[static_cast<size_t>(i) * 2], units[i]);
  return out.bytes(raw.data(), raw.size());
}

// Rules text read back becomes both of the editor's sets; a text that
// does not parse gives E_FAIL.
HRESULT ReadCollatingRules(DefinitionReader& in, FormatEditor* editor) {
  uint32_t count = 0;
  HRESULT hr = in.word32(&count);
  if (FAILED(hr)) return hr;
  // No rules in the stream means that the editor's present rules are left alone, not cleared.
  if (count == 0) return S_OK;
  if (FAILED(hr = in.fits(count, 2))) return hr;
  std::vector<uint8_t> raw(static_cast<size_t>(count) * 2);
  if (FAILED(hr = in.bytes(raw.data(), raw.size()))) return hr;
  std::u16string units(count, u'\0');
  for (uint32_t i = 0; i < count; ++i) units[i] = GetDefinition16(&raw[static_cast<size_t>(i) * 2]);
  // The rules reader takes 8-bit text: UTF-8 after its mark keeps every
  // character.
  const std::string text = "\xEF\xBB\xBF" + Utf16ToUtf8(units);
  TermRules* rules = nullptr;
  const int error = CreateTermRulesFromText(&rules, reinterpret_cast<const uint8_t*>(text.data()),
                                            text.size(), nullptr, nullptr);
  // Memory trouble is kept apart from text that does not parse, so a caller can tell the two by
  // the result.
  if (error == kRulesErrorMemory) return E_OUTOFMEMORY;
  if (error != 0 || rules == nullptr) return E_FAIL;
  // The same object is passed for both sets. The release after it gives up this function's own
  // hold, so the rules must not be used here any more.
  SetCollatingRules(editor, rules, rules);
  rules->release();
  return S_OK;
}

}  // namespace

// The record is the 16-bit flags, the common part, two counted texts and the tail for the kind.
// The flags stand first because they contain the kind, which a reader needs before it can create
// the object.
HRESULT WriteObjectRecord(const FEDObject* object, IStream* stream) {
  if (object == nullptr || stream == nullptr) return E_POINTER;
  DefinitionWriter out(stream);
  // Cleared so that the unused bytes in the common part are written as zeros. Offsets below count
  // from the common part, two bytes into this buffer.
  uint8_t record[2 + kObjectCommonSize] = {};
  PutDefinition16(record, object->flags);
  uint8_t* common = record + 2;
  PutDefinition32(common, static_cast<uint32_t>(object->position.left));
  PutDefinition32(common + 4, static_cast<uint32_t>(object->position.top));
  PutDefinition32(common + 8, static_cast<uint32_t>(object->position.right));
  PutDefinition32(common + 12, static_cast<uint32_t>(object->position.bottom));
  PutDefinition16(common + 16, static_cast<uint16_t>(object->identifier));
  PutDefinition32(common + 20, static_cast<uint32_t>(object->fieldOrder));
  PutDefinition32(common + 24, static_cast<uint32_t>(object->tabPosition));
  common[28] = object->options;
  common[29] = object->styleFlags;
  std::memcpy(common + 32, &object->style, sizeof(ObjectStyle));
  HRESULT hr = out.bytes(record, sizeof record);
  if (SUCCEEDED(hr)) hr = out.wideText(object->text, object->textLength(object->text));
  if (SUCCEEDED(hr)) hr = out.wideText(object->text2, TextLengthOf(object->text2));
  if (FAILED(hr)) return hr;
  switch (object->kind()) {
    case kKindField:
    case kKindMerge:
      return WriteDataExtras(out, static_cast<const FEDDataObject*>(object));
    case kKindGraphic:
    case kKindButton:
      return WritePictureExtras(out, static_cast<const FEDPictureObject*>(object));
    default:
      return S_OK;
  }
}

// Walks the object list twice, to count and to write, because the count stands in the header. With
// selectionOnly the objects are narrowed to the selected ones, but the header, print specification
// and rules still describe the whole editor.
HRESULT WriteFormatDefinition(const FormatEditor* editor, IStream* stream, bool selectionOnly) {
  if (editor == nullptr || stream == nullptr) return E_POINTER;
  // Both passes share this test; if they differed, the count would not match the records and
  // reading would go astray after the last object.
  const auto taken = [selectionOnly](const FEDObject* object) {
    return object->isLive() && (!selectionOnly || object->isSelected());
  };
  uint32_t count = 0;
  for (const FEDObject* object = editor->objects; object != nullptr; object = object->next)
    if (taken(object)) ++count;
  DefinitionWriter out(stream);
  HRESULT hr = WriteDefinitionHeader(out, editor, count);
  for (const FEDObject* object = editor->objects; object != nullptr && SUCCEEDED(hr);
       object = object->next)
    if (taken(object)) hr = WriteObjectRecord(object, stream);
  // No validation texts of the editor's own yet.
  if (SUCCEEDED(hr)) hr = out.word32(0);
  // This writes to the stream directly, which keeps the order right because the writer holds
  // nothing back.
  if (SUCCEEDED(hr)) hr = WritePrintSpecification(stream, editor->printSpecification);
  if (SUCCEEDED(hr)) hr = WriteCollatingRules(out, editor->collatingRules);
  return hr;
}

// Fills the editor as it reads and undoes nothing on failure: header values and objects already
// read remain. LoadFormatDefinition avoids exposing such a state by reading into a new editor.
HRESULT ReadFormatDefinition(FormatEditor* editor, IStream* stream) {
  if (editor == nullptr || stream == nullptr) return E_POINTER;
  DefinitionReader in(stream);
  uint32_t count = 0;
  HRESULT hr = ReadDefinitionHeader(in, editor, &count);
  if (FAILED(hr)) return hr;
  // Every record takes at least its flags, common part and two counts.
  if (FAILED(hr = in.fits(count, 2 + kObjectCommonSize + 8))) return hr;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[2];
    if (FAILED(hr = in.bytes(raw, sizeof raw))) return hr;
    const uint16_t flags = GetDefinition16(raw);
    // The kind is masked out of the flags because the object has to be created before its body can
    // be read. The whole flag word then replaces what creation set.
    FEDObject* object = CreateLinkedObject(editor, flags & kObjectKindMask);
    if (object == nullptr) return E_OUTOFMEMORY;
    object->flags = flags;
    hr = ReadObjectBody(in, object);
    if (FAILED(hr)) {
      // Only the object whose body failed is deleted; it was linked to the editor on creation and
      // must not stay there half read.
      DeleteDesignerObject(object);
      return hr;
    }
  }
  if (FAILED(hr = SkipValidationTexts(in))) return hr;
  PrintSpecification* specification = nullptr;
  if (FAILED(hr = ReadPrintSpecification(stream, &specification))) return hr;
  // The old specification is deleted only after the new one was read, so a failed read leaves the
  // editor's own in place.
  delete editor->printSpecification;
  editor->printSpecification = specification;
  return ReadCollatingRules(in, editor);
}

// The result is emptied at the start and filled only after the whole stream was read, so a caller
// gets a complete editor or none. On failure the partly filled editor is destroyed with its local
// owner.
HRESULT LoadFormatDefinition(IStream* stream, std::unique_ptr<FormatEditor>* out) {
  if (stream == nullptr || out == nullptr) return E_POINTER;
  out->reset();
  auto editor = std::unique_ptr<FormatEditor>(new (std::nothrow) FormatEditor);
  if (!editor) return E_OUTOFMEMORY;
  // Done before the read so that the page values from the stream have the last word.
  InitEditorGeometry(editor.get());
  const HRESULT hr = ReadFormatDefinition(editor.get(), stream);
  if (FAILED(hr)) return hr;
  *out = std::move(editor);
  return S_OK;
}

}  // namespace norvane::designer
