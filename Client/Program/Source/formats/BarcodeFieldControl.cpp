/*
 * Makes reference-counted barcode controls from a kind name and a small settings block, draws text
 * through them, and moves controls of both families to and from streams. Settings stay in their
 * stored little-endian bytes and are translated on each typed get or set, so saving and cloning
 * just copy bytes. Layout blocks and streams both end in CreateFieldControl, which picks the
 * family. Painting builds a control from the item's block, selects the field in the generator,
 * reads its text, draws and releases.
 */
#include "Client/Program/Source/formats/BarcodeFieldControl.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/com/HResult.h"

namespace norvane::formats {
namespace {

// The kind number indexes both this table and kSettingsSizes, so their order must follow the
// kBarcode constants. A new kind with more than 12 bytes of settings also needs a larger
// settings_.
constexpr std::string_view kBarcodeNames[] = {"Barcode", "RoyalMail", "Code39"};
constexpr size_t kSettingsSizes[] = {6, 4, 12};
// The largest part the stream form may give; more is taken as damage.
constexpr uint32_t kLargestStreamPart = 1u << 24;

HRESULT WriteAll(IStream* stream, const void* bytes, size_t size) {
  ULONG done = 0;
  const HRESULT hr = stream->Write(bytes, static_cast<ULONG>(size), &done);
  if (FAILED(hr)) return hr;
  // A stream may report success and still take fewer bytes, so the count is checked as well as the
  // result.
  return done == size ? hr : STG_E_MEDIUMFULL;
}

HRESULT WritePart(IStream* stream, const uint8_t* bytes, size_t size) {
  uint8_t length[4];
  putLe32(length, static_cast<uint32_t>(size));
  const HRESULT hr = WriteAll(stream, length, 4);
  // An empty part is its zero length alone; the data pointer, which may be null for an empty
  // vector, is never handed to the stream.
  if (FAILED(hr) || size == 0) return hr;
  return WriteAll(stream, bytes, size);
}

// Reads exactly size bytes; a short read is damage.
HRESULT ReadAll(IStream* stream, void* bytes, size_t size) {
  ULONG done = 0;
  const HRESULT hr = stream->Read(bytes, static_cast<ULONG>(size), &done);
  if (FAILED(hr)) return hr;
  return done == size ? S_OK : E_FAIL;
}

HRESULT ReadLength(IStream* stream, uint32_t* value) {
  uint8_t bytes[4];
  const HRESULT hr = ReadAll(stream, bytes, 4);
  if (FAILED(hr)) return hr;
  *value = getLe32(bytes);
  return S_OK;
}

HRESULT ReadPart(IStream* stream, std::vector<uint8_t>* part) {
  uint32_t size = 0;
  HRESULT hr = ReadLength(stream, &size);
  if (FAILED(hr)) return hr;
  // The limit is 16,777,216 bytes: a part of exactly that size passes, one byte more is refused.
  if (size > kLargestStreamPart) return E_FAIL;
  // A length past what the stream still holds is damage, found before
  // anything is allocated for it.
  uint64_t left = 0;
  // If the stream cannot tell how much is left, this test is passed over and ReadAll finds the
  // short read instead.
  if (SUCCEEDED(StreamBytesLeft(stream, &left)) && size > left) return E_FAIL;
  part->resize(size);
  return size == 0 ? S_OK : ReadAll(stream, part->data(), size);
}

}  // namespace

bool ControlNameMatches(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Folds A to Z by arithmetic, so the result does not depend on the locale; bytes
           // outside that range must be equal as they are.
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
           return lower(x) == lower(y);
         });
}

int BarcodeKindFromName(std::string_view name) {
  for (int kind = 0; kind < 3; ++kind) {
    if (ControlNameMatches(name, kBarcodeNames[kind])) return kind;
  }
  return -1;
}

BarcodeFieldControl::BarcodeFieldControl(int kind, FormatFile* file, int field)
    : kind_(kind), file_(file), field_(field) {}

void BarcodeFieldControl::release() {
  // The count starts at 1 for the creator, and the destructor is private, so holders of this type
  // end their use with release, not delete. The count is a plain integer, which relies on the UI
  // thread rule.
  if (--references_ == 0) delete this;
}

std::string_view BarcodeFieldControl::kindName() const { return kBarcodeNames[kind_]; }

std::vector<uint8_t> BarcodeFieldControl::settings() const {
  return std::vector<uint8_t>(settings_, settings_ + kSettingsSizes[kind_]);
}

void BarcodeFieldControl::loadSettings(const uint8_t* bytes, size_t size) {
  // Clearing all 12 bytes first keeps nothing of an earlier block when the new one is short. Bytes
  // past the kind's size are dropped: a 12-byte block given to "Barcode" keeps its first 6.
  std::memset(settings_, 0, sizeof settings_);
  if (bytes != nullptr) std::memcpy(settings_, bytes, std::min(size, kSettingsSizes[kind_]));
}

BarcodeFieldControl* BarcodeFieldControl::clone() const {
  // The copy begins with a reference count of its own and shares the format file pointer, so it
  // must be released separately.
  auto* copy = new BarcodeFieldControl(kind_, file_, field_);
  std::memcpy(copy->settings_, settings_, sizeof settings_);
  return copy;
}

bool BarcodeFieldControl::editSettings(WindowHandle owner, HGLOBAL settings, bool fullDefinition,
                                       HGLOBAL* changed) {
  (void)settings, (void)fullDefinition;
  if (changed != nullptr) *changed = nullptr;
  return RunFieldControlSettings(this, owner, nullptr, false);
}

HRESULT BarcodeFieldControl::save(IStream* stream) const {
  // The value list is written as a zero length to keep the part order that ReadFieldControl
  // expects of both families.
  return WriteFieldControl(stream, 1, kindName(), {}, settings());
}

EanSettings BarcodeFieldControl::eanSettings() const {
  // Three 16-bit words, any nonzero value meaning true. The block 1,0,0,0,1,0 reads as standard
  // size on, numbers off, check digit calculated.
  return EanSettings{getLe16(settings_) != 0, getLe16(settings_ + 2) != 0,
                     getLe16(settings_ + 4) != 0};
}

RoyalMailSettings BarcodeFieldControl::royalMailSettings() const {
  return RoyalMailSettings{getLe16(settings_), getLe16(settings_ + 2) != 0};
}

Code39Settings BarcodeFieldControl::code39Settings() const {
  // Here the three values are 32 bits wide, unlike the 16-bit words of the other two kinds, which
  // is why this block takes 12 bytes.
  return Code39Settings{static_cast<int32_t>(getLe32(settings_)),
                        static_cast<int32_t>(getLe32(settings_ + 4)), getLe32(settings_ + 8) != 0};
}

void BarcodeFieldControl::setEanSettings(const EanSettings& settings) {
  putLe16(settings_, settings.standardSize ? 1 : 0);
  putLe16(settings_ + 2, settings.showNumbers ? 1 : 0);
  putLe16(settings_ + 4, settings.calculateCheckDigit ? 1 : 0);
}

void BarcodeFieldControl::setRoyalMailSettings(const RoyalMailSettings& settings) {
  // Orientation is cut to its low 16 bits, the width of its place in the block.
  putLe16(settings_, static_cast<uint16_t>(settings.orientation));
  putLe16(settings_ + 2, settings.calculateChecksum ? 1 : 0);
}

void BarcodeFieldControl::setCode39Settings(const Code39Settings& settings) {
  putLe32(settings_, static_cast<uint32_t>(settings.narrowMicrons));
  putLe32(settings_ + 4, static_cast<uint32_t>(settings.wideMicrons));
  putLe32(settings_ + 8, settings.calculateCheckCharacter ? 1 : 0);
}

int BarcodeFieldControl::draw(DrawingSurface& surface, const Rect& rect,
                              std::string_view text) const {
  switch (kind_) {
    case kBarcodeEan:
      return DrawEanBarcode(surface, rect, text, eanSettings());
    case kBarcodeRoyalMail:
      return DrawRoyalMailBarcode(surface, rect, text, royalMailSettings());
    // Every kind other than the first two lands here. CreateBarcodeFieldControl turns down unknown
    // names before constructing, so a control it makes gets here with kind 2.
    default:
      return DrawCode39Barcode(surface, rect, text, code39Settings());
  }
}

BarcodeFieldControl* CreateBarcodeFieldControl(std::string_view name, const uint8_t* settings,
                                               size_t settingsSize, FormatFile* file, int field) {
  const int kind = BarcodeKindFromName(name);
  if (kind < 0) return nullptr;
  auto* control = new BarcodeFieldControl(kind, file, field);
  control->loadSettings(settings, settingsSize);
  return control;
}

FieldControl* CreateFieldControl(bool barcode, std::string_view name, const uint8_t* valueList,
                                 size_t valueListSize, bool listIsNative, const uint8_t* settings,
                                 size_t settingsSize, FormatFile* file, int field) {
  if (!barcode) {
    return CreateInputFieldControl(name, valueList, valueListSize, listIsNative, settings,
                                   settingsSize, file, field);
  }
  return CreateBarcodeFieldControl(name, settings, settingsSize, file, field);
}

FieldControl* CreateFieldControlFromBlock(const LayoutItemData& item, FormatFile* file) {
  // The kept body of 'h': field, text length, sizes of data A and B, then
  // the three parts.
  constexpr size_t kHead = format_blob::FieldControlItem::kHeadSize - 5;
  const std::vector<uint8_t>& body = item.control;
  // The fixed head must be present in full before the lengths inside it can be read.
  if (body.size() < kHead) return nullptr;
  const uint64_t textLength = getLe16(body.data() + 2);
  const uint64_t aLength = getLe32(body.data() + 4);
  const uint64_t bLength = getLe32(body.data() + 8);
  // The sum is done in 64 bits, so two huge 32-bit lengths cannot wrap round and pass. With a
  // 12-byte head, a 7-byte name, no list and 6 bytes of settings, 25 bytes are needed and a
  // 24-byte body gives null.
  if (kHead + textLength + aLength + bLength > body.size()) return nullptr;
  const uint8_t* text = body.data() + kHead;
  const uint8_t* a = text + textLength;
  const uint8_t* b = a + aLength;
  const std::string_view name(reinterpret_cast<const char*>(text), textLength);
  const int field = getLe16Signed(body.data());
  // The item's tag chooses the family, not the name, so a barcode name in a field item is looked
  // up among the input controls.
  const bool barcode = item.tag() == format_blob::kMergeItemTag;
  // A field item without a list of its own shows the field's native list,
  // the format file's picture of the field.
  const FieldPicture* native =
      !barcode && aLength == 0 && file != nullptr ? file->fieldPicture(field) : nullptr;
  if (native != nullptr) {
    return CreateFieldControl(false, name, native->data.data(), native->data.size(), true, b,
                              bLength, file, field);
  }
  return CreateFieldControl(barcode, name, a, aLength, false, b, bLength, file, field);
}

HRESULT WriteFieldControl(IStream* stream, int family, std::string_view name,
                          const std::vector<uint8_t>& valueList,
                          const std::vector<uint8_t>& settings) {
  if (stream == nullptr) return E_POINTER;
  uint8_t flag[4];
  putLe32(flag, static_cast<uint32_t>(family));
  HRESULT hr = WriteAll(stream, flag, 4);
  if (SUCCEEDED(hr)) {
    hr = WritePart(stream, reinterpret_cast<const uint8_t*>(name.data()), name.size());
  }
  if (SUCCEEDED(hr)) hr = WritePart(stream, valueList.data(), valueList.size());
  if (SUCCEEDED(hr)) hr = WritePart(stream, settings.data(), settings.size());
  // A failure stops the later parts but leaves what was already written in the stream. The
  // list-is-native flag that ReadFieldControl expects for the input family is not written here, so
  // a caller saving such a control must add it.
  return hr;
}

HRESULT ReadFieldControl(IStream* stream, FieldControl** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (stream == nullptr) return E_POINTER;
  uint32_t family = 0;
  std::vector<uint8_t> name;
  std::vector<uint8_t> valueList;
  std::vector<uint8_t> settings;
  HRESULT hr = ReadLength(stream, &family);
  if (SUCCEEDED(hr)) hr = ReadPart(stream, &name);
  if (SUCCEEDED(hr)) hr = ReadPart(stream, &valueList);
  if (SUCCEEDED(hr)) hr = ReadPart(stream, &settings);
  uint32_t native = 0;
  // Barcode streams end after the settings, so reading a flag there would fail or eat the bytes of
  // whatever follows. Any family value other than 1 is read as an input control.
  if (SUCCEEDED(hr) && family != 1) hr = ReadLength(stream, &native);
  if (FAILED(hr)) return hr;
  const std::string_view kindName(reinterpret_cast<const char*>(name.data()), name.size());
  FieldControl* control =
      CreateFieldControl(family == 1, kindName, valueList.data(), valueList.size(), native != 0,
                         settings.data(), settings.size(), nullptr, -1);
  if (control == nullptr) return E_OUTOFMEMORY;
  *out = control;
  return S_OK;
}

bool PaintBarcodeFieldControl(DrawingSurface* surface, const Rect& rect, TextGenerator* generator,
                              FontSet* set, uint32_t flags, int field) {
  (void)set, (void)flags;
  if (surface == nullptr || generator == nullptr || field < kFirstMergeNumber) return false;
  const Format* format = generator->format();
  const LayoutItemData* item = format != nullptr ? Format::findItemRecord(format, field) : nullptr;
  if (item == nullptr || item->tag() != format_blob::kMergeItemTag || !item->hasControl)
    return false;
  // The tag was checked above, so the factory takes its barcode branch, and the cast recovers the
  // type that has draw and release. A damaged block gives null, which the cast passes through.
  auto* control =
      dynamic_cast<BarcodeFieldControl*>(CreateFieldControlFromBlock(*item, format->formatFile()));
  if (control == nullptr) return false;
  // The selection must come before readChars, which takes no field number of its own.
  generator->selectField(field);
  char text[500];
  // Code39 may use the buffer up to its last byte but one; the other two kinds ask for at most 19
  // characters.
  const int limit = control->kind() == kBarcodeCode39 ? 499 : 19;
  // A negative count becomes zero, since the cast to size_t below would turn it into an enormous
  // length.
  const int length = std::max(0, generator->readChars(text, 0, limit));
  control->draw(*surface, rect, std::string_view(text, static_cast<size_t>(length)));
  control->release();
  return true;
}

void InstallBarcodeFieldControls() { InstallFieldControlPainter(&PaintBarcodeFieldControl); }

}  // namespace norvane::formats
