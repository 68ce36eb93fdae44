/*
 * Packs a range of field text into two global memory blocks, the record field data and the plain
 * text, and offers them through a COM data object. The factory at the end builds both blocks up
 * front, so later requests do not go back to the generator or its record. The object owns the
 * blocks, answers each request with a fresh copy and frees its own when it is destroyed.
 */
#include "Client/Program/Source/windows/FieldDataObject.h"

#include <new>

#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"
#include "Client/Program/Source/windows/RecordClipboard.h"
#include "Platform/com/ComObject.h"
#include "Platform/com/Stream.h"

namespace norvane::windows {
namespace {

class FieldDataObject final : public SingleInterfaceObject<::IDataObject> {
 public:
  // Takes over both blocks. Blocks and formats are matched by index: 0 is the field data, 1 the
  // text.
  FieldDataObject(HGLOBAL fieldData, CLIPFORMAT textFormat, HGLOBAL text)
      : blocks_{fieldData, text},
        formats_{static_cast<CLIPFORMAT>(RegisterRecordClipboardFormats().fieldData), textFormat} {}

  HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_POINTER;
    const int held = heldIndex(*format);
    if (held < 0) return DV_E_FORMATETC;
    // A copy is needed because the receiver frees what it gets: a null pUnkForRelease below hands
    // it the memory.
    HGLOBAL copy = DuplicateGlobalMemory(blocks_[held]);
    if (copy == nullptr) return STG_E_MEDIUMFULL;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_POINTER;
    return heldIndex(*format) >= 0 ? S_OK : S_FALSE;
  }
  HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_FAIL;
    const FORMATETC entries[2] = {
        {formats_[0], nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
        {formats_[1], nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL},
    };
    return CreateFormatEnumerator(entries, 2, out);
  }

 private:
  ~FieldDataObject() override {
    for (HGLOBAL block : blocks_) GlobalFree(block);
  }
  bool answers(const IID& iid) const override { return iid == IID_IDataObject; }

  // Which block a request asks for: the content as global memory of a
  // held format; -1 for any other.
  int heldIndex(const FORMATETC& format) const {
    // Both members are bit masks, so a request may name several media: TYMED_HGLOBAL |
    // TYMED_ISTREAM is 1 | 4 = 5, and 5 & 1 still accepts it.
    if ((format.dwAspect & DVASPECT_CONTENT) == 0 || (format.tymed & TYMED_HGLOBAL) == 0) return -1;
    for (int i = 0; i < 2; ++i) {
      if (format.cfFormat == formats_[i]) return i;
    }
    return -1;
  }

  HGLOBAL blocks_[2];
  CLIPFORMAT formats_[2];
};

}  // namespace

::IDataObject* MakeFieldDataObject(formats::TextGenerator* generator, int field, std::int32_t start,
                                   std::int32_t end) {
  if (generator == nullptr || field < 0) return nullptr;
  // The record may be missing; the text is then asked for as not Unicode.
  const RRecord* record = generator->record() != nullptr ? generator->record()->record() : nullptr;
  RangeBlocks blocks;
  if (!MakeRangeBlocks(generator, field, start, end, record != nullptr && record->isUnicode(),
                       &blocks))
    return nullptr;
  HGLOBAL fieldData = GlobalFromBytes(blocks.fieldData.data(), blocks.fieldData.size());
  HGLOBAL text = GlobalFromBytes(blocks.text.data(), blocks.text.size());
  ::IDataObject* object = fieldData != nullptr && text != nullptr
                              ? new (std::nothrow) FieldDataObject(
                                    fieldData, static_cast<CLIPFORMAT>(blocks.textFormat), text)
                              : nullptr;
  // Reached when either block or the object could not be allocated. The blocks still belong to
  // this function then; GlobalFree does nothing with null, so both can be passed.
  if (object == nullptr) {
    GlobalFree(fieldData);
    GlobalFree(text);
  }
  return object;
}

}  // namespace norvane::windows
