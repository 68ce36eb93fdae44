/*
 * Fills an editor from a stored layout and its format file. SetUpEditor copies the page, the bands
 * and the file's settings, then runs an EditorLoader: it makes objects for the file's fields, all
 * marked deleted, turns the layout's items into objects or brings the fields they place to life,
 * gives the items' styles to those objects and puts the list in drawing order. The steps are tied
 * together by itemIndex, which an object gets from its item and by which the styles and the
 * sorting find it. A new format skips the items and their styles.
 */
#include "Client/Program/Source/designer/FormatLoading.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CollatingSequence.h"
#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/MergeBlockText.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SpellingPage.h"
#include "Client/Program/Source/designer/StatusLine.h"
#include "Client/Program/Source/designer/ViewControl.h"
#include "Client/Program/Source/formats/BarcodeFieldControl.h"
#include "Client/Program/Source/formats/FaceItems.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::designer {

using namespace format_blob;

namespace {

// The bits of field 0's attribute that makeFieldObjects compares. 0x80 alone makes both the file's
// fields and the extra text usable, 0x80 with 0x10 only the file's fields; with 0x08 set neither
// comparison holds.
constexpr uint16_t kAttributeExtraTextMask = 0x80 | 0x10 | 0x08;
constexpr uint16_t kAttributeMarked = 0x04;
// Together with kOptionMarked this forms the 0x18 that placeField may carry over from the file's
// field into the placed one.
constexpr uint8_t kOptionAlternativeFormat = 0x10;
constexpr uint8_t kOptionMarked = 0x08;
constexpr uint16_t kLayoutHeadingOnEveryPage = 0x40;
// The most of a description the editor takes from the server.
constexpr size_t kDescriptionBytes = 4096;
// Looked at only when the layout has a shown item for field 0.
constexpr uint16_t kLayoutShowsExtraText = 0x04;

// A word that would run past the end reads as 0, so a short item gives zero coordinates and not a
// read beyond its bytes. The result is signed (0xFFFF is -1); callers that want a length cast it
// back to unsigned.
int16_t word16(const std::vector<uint8_t>& bytes, size_t at) {
  return at + 2 <= bytes.size() ? getLe16Signed(bytes.data() + at) : 0;
}

// Four words in the order left, top, right, bottom.
CellRect rectAt(const std::vector<uint8_t>& bytes, size_t at) {
  return {word16(bytes, at), word16(bytes, at + 2), word16(bytes, at + 4), word16(bytes, at + 6)};
}

std::u16string wideOf(const uint8_t* bytes, size_t length) {
  if (length == 0) return {};
  ByteBuffer buffer;
  int32_t units = 0;
  // The converted text may lie in buffer, so it is copied into the string before buffer goes out
  // of scope. A negative count gives an empty string.
  const char16_t* wide = TextToWideCounted(reinterpret_cast<const char*>(bytes),
                                           static_cast<int64_t>(length), &buffer, &units);
  return std::u16string(wide, static_cast<size_t>(std::max(units, 0)));
}

// The picture of an item's attached block into holder.
void takePicture(const formats::LayoutItemData& item, FormatPicture* holder) {
  if (!item.hasPicture || holder == nullptr) return;
  const std::vector<uint8_t>& body = item.picture.body;
  // A picture block goes to the holder as global memory; a block of any other tag is read as an
  // old bitmap. When the handle cannot be made the holder stays as it was.
  if (item.picture.tag == kPictureTag) {
    if (HGLOBAL data = GlobalFromBytes(body.data(), body.size())) holder->setData(data);
    return;
  }
  const GdiHandle bitmap = CreateOldBitmap(body.data(), body.size());
  if (bitmap != 0) holder->setBitmap(bitmap);
}

// Makes the editor's objects in steps that rely on each other. makeFieldObjects comes first, since
// placeField only finds fields and creates none; applyAppearance needs the indexes makeItemObjects
// gives; orderByItems comes last, when they are all known. It borrows the editor, the format and
// the file, and must not outlive them.
class EditorLoader {
 public:
  EditorLoader(FormatEditor* editor, const formats::Format* format, EditMode mode, bool newRequest)
      : editor_(editor), format_(format), file_(format->formatFile()) {
    if (!newRequest) editor_->formatName = format->getName();
    // Read after the name is settled: the format's own, or for a new request the one SetUpEditor
    // has put in already. When set, fields removed from the file get objects too, and fields do
    // not start with the alternative format option.
    native_ =
        editor_->formatName.empty() && (mode == EditMode::kEdit || mode == EditMode::kNewFormat);
  }

  void makeFieldObjects() {
    if (file_ == nullptr) return;
    const int count = file_->getFieldCount();
    const std::vector<int16_t>& order = file_->fieldOrder();
    // Fields missing from the order are numbered after those in it. With an order of 3, 1 and
    // fields 1 to 4, field 3 gets position 1, field 1 gets 2, and fields 2 and 4 get 3 and 4.
    int32_t nextOrder = static_cast<int32_t>(order.size());
    // The format's own tab order numbers the fields' tab positions by the
    // same rule, when it has one.
    const std::vector<int>* tabs = format_->hasOwnTabOrder() ? &format_->tabOrder() : nullptr;
    int32_t nextTab = tabs != nullptr ? static_cast<int32_t>(tabs->size()) : 0;
    const uint16_t extra = count > 0 ? file_->attributes(0) : 0;
    if ((extra & kAttributeExtraTextMask) == 0x80)
      editor_->flags |= kEditorFileFieldUsable | kEditorExtraTextUsable;
    else if ((extra & kAttributeExtraTextMask) == 0x90)
      editor_->flags |= kEditorFileFieldUsable;
    // Field 0 is the extra text; it is handled by flags and gets no object.
    for (int i = 1; i < count; ++i) {
      const uint16_t attribute = file_->attributes(i);
      if (!(attribute & formats::kFieldDefined) || (attribute & formats::kFieldHidden)) continue;
      if ((attribute & formats::kFieldRemoved) && !native_) continue;
      auto* field = static_cast<FEDField*>(CreateLinkedObject(editor_, kKindField));
      if (field == nullptr) continue;
      // Each field starts as one that is in the file but not on the canvas; placeField clears both
      // flags when an item shows it.
      field->flags |= kObjectDeleted | kObjectFileFieldOnly;
      field->identifier = static_cast<int16_t>(i);
      // No item has the index -1, so an unplaced field matches no style entry and sorts before
      // every object of an item.
      field->itemIndex = -1;
      if (file_->spellingFieldBit(i)) field->fieldFlags |= kFieldHighlightDubiousSpellings;
      if (const char* name = file_->getFieldName(i)) {
        // The object gets an array of its own, NUL included. Without memory the field is still
        // made, just without this name.
        const size_t length = std::strlen(name);
        field->name = new (std::nothrow) char[length + 1];
        if (field->name != nullptr) std::memcpy(field->name, name, length + 1);
      }
      field->indexing = static_cast<int16_t>(attribute & 0x03);
      if (formats::IsPictureField(attribute))
        field->fieldType = kFieldImage;
      else if (formats::IsOleField(attribute))
        field->fieldType = kFieldObject;
      else
        field->fieldType = kFieldText;
      // The field's validators, each a definition of its own.
      for (const ValidatorDefinition* stored : file_->validators()) {
        if (stored->field() != i) continue;
        // The object holds copies made from the stored parts, so editing them leaves the file's
        // validators alone. One that cannot be made is left out.
        ValidatorDefinition* own =
            CreateValidatorDefinition(stored->kind(), stored->field(), stored->options(),
                                      stored->data(), stored->dataLength());
        if (own != nullptr) field->validators.emplace_back(own);
      }
      const auto at = std::find(order.begin(), order.end(), static_cast<int16_t>(i));
      field->fieldOrder =
          at != order.end() ? static_cast<int32_t>(at - order.begin()) + 1 : ++nextOrder;
      // The field order serves as tab order unless the format has its own, which then replaces it
      // below.
      field->tabPosition = field->fieldOrder;
      if (tabs != nullptr) {
        const auto tab = std::find(tabs->begin(), tabs->end(), i);
        field->tabPosition =
            tab != tabs->end() ? static_cast<int32_t>(tab - tabs->begin()) + 1 : ++nextTab;
      }
      if (const std::string* description = std::as_const(*file_).getFieldDescription(i);
          description != nullptr && !description->empty()) {
        const std::u16string wide =
            wideOf(reinterpret_cast<const uint8_t*>(description->data()), description->size());
        field->text2 = DuplicateText(wide.c_str());
      }
      if (!native_) field->options |= kOptionAlternativeFormat;
      if (attribute & kAttributeMarked) field->options |= kOptionMarked;
    }
  }

  void makeItemObjects() {
    const uint16_t layoutFlags = format_->header().layoutFlags;
    if (layoutFlags & kLayoutHeadingOnEveryPage) editor_->flags |= kEditorHeadingOnEveryPage;
    // Bits 10 to 13 of the layout flags become the low four bits of flags2, the others staying as
    // they are: 0x1400 gives 5.
    editor_->flags2 =
        static_cast<uint16_t>((editor_->flags2 & ~0x0F) | ((layoutFlags >> 10) & 0x0F));
    // The place of an item among those makeItem accepts, which the appearance entries refer to.
    // Items that make no object of their own, such as a field not shown or an unknown tag, are
    // counted too; otherwise every later style would land on the wrong object.
    int16_t n = 0;
    for (const formats::LayoutItemData& item : format_->items()) {
      // An item whose object cannot be made takes no index.
      if (makeItem(item, n)) ++n;
    }
  }

  // The items' styles, each to the first live object of its item.
  void applyAppearance() {
    const std::vector<uint8_t>& block = format_->appearance();
    size_t at = 0;
    // The entries follow each other without padding, each giving its own length; a zero in place
    // of the tag ends them.
    while (at + ItemAppearanceEntry::kHeadSize <= block.size() && block[at] != 0) {
      const uint8_t* entry = block.data() + at;
      const uint16_t length = getLe16(entry + ItemAppearanceEntry::kLengthOffset);
      // A length below the head size might not move the walk forward, and one beyond the block
      // would lead outside it, so either ends the walk. The styles applied before stay.
      if (length < ItemAppearanceEntry::kHeadSize || length > block.size() - at) break;
      const uint8_t tag = entry[ItemAppearanceEntry::kKindOffset];
      const auto index =
          static_cast<int16_t>(getLe16(entry + ItemAppearanceEntry::kItemIndexOffset));
      // Entries of other kinds, bitmaps among them, are stepped over by their length.
      if (tag == kFieldItemTag || tag == kLineItemTag || tag == kMergeItemTag ||
          tag == kTextItemTag) {
        for (FEDObject* o = editor_->objects; o != nullptr; o = o->next) {
          if (!o->isLive() || o->itemIndex != index) continue;
          CopyStyleRuns(format_->fontTable(), &o->style, entry);
          o->style.lineHeight = -1;
          o->styleFlags |= kObjectOwnStyle;
          break;
        }
      }
      at += length;
    }
  }

  // Relinks the list so that it is drawn in item order, the field objects
  // the layout does not place first.
  void orderByItems() {
    std::vector<FEDObject*> objects;
    for (FEDObject* o = editor_->objects; o != nullptr; o = o->next) objects.push_back(o);
    // The list's tail is drawn first, so reversing gives drawing order. The sort is stable: the
    // unplaced fields, all at -1, keep their order among themselves.
    std::reverse(objects.begin(), objects.end());
    std::stable_sort(objects.begin(), objects.end(), [](const FEDObject* a, const FEDObject* b) {
      return a->itemIndex < b->itemIndex;
    });
    editor_->objects = nullptr;
    // Each object is put at the head, so the last one drawn ends there: indexes -1, 0, 1 become
    // the list 1, 0, -1, drawn from its tail.
    for (FEDObject* o : objects) {
      o->next = editor_->objects;
      editor_->objects = o;
    }
  }

 private:
  // The common start of the objects made from items. Field items do not come through here, because
  // their objects exist already.
  FEDObject* create(int kind, const formats::LayoutItemData& item, int16_t n) {
    FEDObject* object = CreateLinkedObject(editor_, kind);
    if (object == nullptr) return nullptr;
    object->itemIndex = n;
    object->options = item.flags();
    return object;
  }

  // True when the item takes an index, whether or not it made an object; false only when an object
  // was needed and could not be created.
  bool makeItem(const formats::LayoutItemData& item, int16_t n) {
    const std::vector<uint8_t>& b = item.bytes;
    StoredItemTail tail;
    // The tail is the part of varying length behind the fixed one. An item that fails the check
    // falls back to an empty tail, and its fixed words are still read through word16.
    if (CheckStoredLayoutItem(b.data(), b.size(), &tail) != kStatusOk) tail = {};
    const uint8_t* rest = b.data() + tail.offset;
    switch (item.tag()) {
      case kBitmapItemTag: {
        auto* graphic = static_cast<FEDGraphic*>(create(kKindGraphic, item, n));
        if (graphic == nullptr) return false;
        graphic->position = rectAt(b, BitmapLayoutItem::kLeftOffset);
        takePicture(item, graphic->picture);
        graphic->pictureWidth = word16(b, BitmapLayoutItem::kPictureWidthOffset);
        graphic->pictureHeight = word16(b, BitmapLayoutItem::kPictureHeightOffset);
        return true;
      }
      case kFieldItemTag:
        // The view looks into a temporary string that lives until the call returns, so placeField
        // must not keep it.
        placeField(item, n, std::u16string_view(wideOf(rest, tail.length)));
        return true;
      case kLineItemTag: {
        FEDObject* line = create(kKindLine, item, n);
        if (line == nullptr) return false;
        line->position = rectAt(b, FieldLayoutItem::kLeftOffset);
        return true;
      }
      case kMergeItemTag: {
        auto* merge = static_cast<FEDMerge*>(create(kKindMerge, item, n));
        if (merge == nullptr) return false;
        const CellRect stored = rectAt(b, FieldLayoutItem::kLeftOffset);
        // The block's own right edge is the word after its first setting;
        // the rectangle's right is how far it may grow. A layout written
        // without that word (0, or anything not past the left edge) would
        // give a block of no width, whose code or text the record then no
        // longer draws: the rectangle's right edge stands for it.
        int32_t right = word16(b, MergeLayoutItem::kSettingsOffset + 2);
        // With a left edge of 5, a stored word of 0 and a rectangle ending at 30, the block
        // becomes 25 columns wide.
        if (right <= stored.left) right = stored.right;
        merge->position = {stored.left, stored.top, right, stored.bottom};
        merge->identifier = static_cast<int16_t>(item.fieldWord());
        // The limit of growth is kept apart, since position now holds the block's own right edge.
        merge->workValue = stored.right;
        merge->mergeFlags = static_cast<uint16_t>(word16(b, MergeLayoutItem::kMergeFlagsOffset));
        // The array belongs to this code, which frees it once the object has been given the text.
        char16_t* text = MergeTextToEditable(editor_, rest, tail.length);
        merge->setText(text);
        delete[] text;
        takeControl(item, merge);
        return true;
      }
      case kPictureItemTag: {
        auto* button = static_cast<FEDButton*>(create(kKindButton, item, n));
        if (button == nullptr) return false;
        button->position = rectAt(b, PictureLayoutItem::kLeftOffset);
        takePicture(item, button->picture);
        button->pictureWidth = word16(b, PictureLayoutItem::kValue5Offset);
        button->pictureHeight = word16(b, PictureLayoutItem::kValue6Offset);
        // The stored count is taken as unsigned and cut to the bytes really there. It covers the
        // caption, a NUL and the command list.
        const size_t strings = std::min<size_t>(
            static_cast<uint16_t>(word16(b, PictureLayoutItem::kPictureValueOffset)), tail.length);
        const auto* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, strings));
        const size_t caption = nul != nullptr ? static_cast<size_t>(nul - rest) : strings;
        if (caption > 0) button->text2 = DuplicateText(wideOf(rest, caption).c_str());
        // For the four bytes of "Go" and two NULs the caption is 2 long and the list is the one
        // byte after the first NUL. Without a NUL everything is caption and there is no list.
        if (caption + 1 < strings) {
          // The added NUL and the one c_str() supplies end the list with two.
          const std::u16string list = wideOf(rest + caption + 1, strings - caption - 1) + u'\0';
          button->setText(list.c_str());
        }
        return true;
      }
      case kTextItemTag: {
        FEDObject* text = create(kKindText, item, n);
        if (text == nullptr) return false;
        const int32_t column = word16(b, TextLayoutItem::kXOffset);
        const int32_t row = word16(b, TextLayoutItem::kYOffset);
        // The item stores only a starting point, so the rectangle has no width or height here.
        text->position = {column, row, column, row};
        const size_t length = std::min<size_t>(
            static_cast<uint16_t>(word16(b, TextLayoutItem::kTextValueOffset)), tail.length);
        text->setText(wideOf(rest, length).c_str());
        return true;
      }
      default:
        // Unknown items are passed over but keep their number.
        return true;
    }
  }

  void placeField(const formats::LayoutItemData& item, int16_t n, std::u16string_view caption) {
    if (!(item.flags() & kFieldItemShown)) return;
    const int number = item.fieldWord();
    // Number 0 stands for the extra text, which can only be shown when makeFieldObjects found it
    // usable.
    if (number == 0) {
      if (editor_->flags & kEditorExtraTextUsable) {
        editor_->flags |= kEditorShowsExtraText;
        if (format_->header().layoutFlags & kLayoutShowsExtraText)
          editor_->flags |= kEditorExtraTextVisible;
      }
      return;
    }
    // A removed field is not placed even where makeFieldObjects made an object for it.
    if (file_ == nullptr || number < 0 || number >= file_->getFieldCount() ||
        (file_->attributes(number) & formats::kFieldRemoved))
      return;
    FEDField* field = FindFieldByIdentifier(editor_, static_cast<int16_t>(number));
    // Hidden and undefined fields got no object, so their items place nothing.
    if (field == nullptr) return;
    field->flags &= static_cast<uint16_t>(~(kObjectDeleted | kObjectFileFieldOnly));
    field->itemIndex = n;
    field->position = rectAt(item.bytes, FieldLayoutItem::kLeftOffset);
    field->setText(caption.empty() ? nullptr : std::u16string(caption).c_str());
    const uint8_t attribute = item.flags();
    // If the item has 0x10 set, the bits 0x18 come from the options makeFieldObjects gave the
    // field, the rest from the item: 0x35 over options of 0x08 gives 0x2D. Without 0x10 the item's
    // byte replaces them whole.
    field->options = (attribute & kOptionAlternativeFormat)
                         ? static_cast<uint8_t>((attribute & ~0x18) | (field->options & 0x18))
                         : attribute;
    takeControl(item, field);
  }

  // The control of an item that carries one, with the block it came from.
  void takeControl(const formats::LayoutItemData& item, FEDDataObject* data) {
    // Both the block and the item's flag must be there; either alone gives no control.
    if (!item.hasControl || !(item.flags() & formats::kItemHasControl)) return;
    data->fieldControl = AdoptFieldControl(formats::CreateFieldControlFromBlock(item, file_));
    // The stored block is kept only beside a control that was made from it.
    if (data->fieldControl) data->controlBlock = item.control;
  }

  FormatEditor* editor_;
  const formats::Format* format_;
  formats::FormatFile* file_;
  bool native_ = false;
};

}  // namespace

void CopyStyleRuns(const FontTable* table, ObjectStyle* style, const uint8_t* entry) {
  const uint16_t size = getLe16(entry + ItemAppearanceEntry::kStylesSizeOffset);
  // The style keeps at most three runs, however many the entry stores.
  const int count = std::min<int>(size / ItemAppearanceEntry::kBytesPerStyle, 3);
  style->fontCount = static_cast<int16_t>(count);
  style->flagsWord = getLe16Signed(entry + ItemAppearanceEntry::kLineWidthOffset);
  const uint8_t* data = entry + ItemAppearanceEntry::kStylesOffset;
  // The entry holds all font numbers, then all colours, then all backgrounds, so the offsets need
  // the stored count and not the capped one. With 4 stored runs the colours start at byte 8 and
  // the backgrounds at 24, though only 3 are copied.
  const int n = size / ItemAppearanceEntry::kBytesPerStyle;
  for (int i = 0; i < count; ++i) {
    const int16_t number = getLe16Signed(data + 2 * i);
    style->fontNumbers[i] = number;
    // A number outside the table, or no table at all, leaves a zeroed font; the number itself is
    // kept as stored.
    if (table != nullptr && number >= 0 && number < table->size())
      style->font[i] = table->entry(number).font;
    else
      std::memset(&style->font[i], 0, sizeof style->font[i]);
    style->colour[i] = getLe32(data + 2 * n + 4 * i);
    style->background[i] = getLe32(data + 6 * n + 4 * i);
  }
}

void SetUpEditor(FormatEditor* editor, const formats::Format* format, EditMode mode,
                 bool newRequest) {
  // Without a format the editor is left entirely as it was.
  if (format == nullptr) return;
  editor->mode = mode;
  editor->pageLeft = editor->pageTop = 0;
  // A new request keeps this page of one cell; otherwise the header's size replaces it.
  editor->pageRight = editor->pageBottom = 1;
  editor->headerExtra = format->header().headerValue8;
  if (newRequest) {
    char16_t name[64] = {};
    LoadInstalledUiStringW(kUntitledFormatName, name, 64);
    editor->formatName = name;
  } else {
    const ClientLayoutHeaderRef& header = format->header();
    editor->pageRight = header.width;
    editor->pageBottom = header.height;
    editor->pageHeadingRows = header.bandHeights[0];
    editor->continuationHeadingRows = header.bandHeights[1];
    editor->continuationFootingRows = header.bandHeights[2];
    editor->pageFootingRows = header.bandHeights[3];
    // Row 0 is the first row of the body, so the heading bands get negative rows and the footings
    // extend the bottom. A height of 20 with headings of 2 and 1 and footings of 1 and 2 gives
    // rows -3 to 23.
    editor->pageTop = -(editor->pageHeadingRows + editor->continuationHeadingRows);
    editor->pageBottom += editor->continuationFootingRows + editor->pageFootingRows;
  }
  // The format file's collating sequence: its built-in number and the
  // rules its indexing uses, held twice.
  if (const formats::FormatFile* file = format->formatFile()) {
    editor->collatingKind = static_cast<uint32_t>(file->characterSet());
    SetCollatingRules(editor, file->termRules(), file->termRules());
    // Its spelling settings; the extra text's highlight is the bit of
    // field 0.
    for (size_t i = 0; i < std::size(editor->spelling); ++i)
      editor->spelling[i] = file->spellingValue(i);
    if (file->spellingFieldBit(0)) editor->flags2 |= kExtraTextSpellChecked;
    // The file's flags that a new file keeps, and its protection data as
    // they are.
    if (file->flags() & formats::kFormatFileCompatibilityCancelled)
      editor->flags |= kEditorCompatibilityCancelled;
    if (file->flags() & formats::kFormatFileScrambled) editor->flags |= kEditorFileProtected;
    editor->protectionValue = file->protectionValue();
    std::memcpy(editor->protectionBlock, file->protectionBlock(), sizeof editor->protectionBlock);
  }
  // The format's own toolbars, Special menus and shortcuts above its
  // file's; a new format starts with none of its own.
  formats::FormatFile* file = format->formatFile();
  if (mode != EditMode::kNewFormat) {
    editor->customisation = format->customisationBytes();
    editor->keyboard = format->keyboardBytes();
  }
  // Loaded after customisation has been filled, because the sets are handed that very member; the
  // file's sets come along when there is a file.
  editor->toolbarSets.load(formats::kLayoutToolbarLevel,
                           file != nullptr ? &file->toolbarSets() : nullptr,
                           &editor->customisation);
  editor->keyboardMap.load(formats::kLayoutKeyboardMap,
                           file != nullptr ? file->keyboardMap() : nullptr, editor->keyboard);
  // Built only now because its constructor reads or replaces the editor's format name.
  EditorLoader loader(editor, format, mode, newRequest);
  loader.makeFieldObjects();
  if (mode != EditMode::kNewFormat) {
    loader.makeItemObjects();
    loader.applyAppearance();
  }
  // Needed for a new format as well, whose list holds just the file's fields.
  loader.orderByItems();
  // The format's description, asked of the server and waited for; none
  // when the request fails.
  if (mode != EditMode::kNewFormat && file != nullptr && file->conversation() != nullptr) {
    // Zeroed beforehand, so an empty first byte after the call means there is no description.
    std::vector<char> description(kDescriptionBytes, '\0');
    if (file->fetchText(description.data(), description.size(),
                        Utf16ToAnsiText(format->getName()).c_str()) == kStatusOk &&
        description[0] != '\0') {
      editor->description = description.data();
      editor->hasDescription = true;
    }
  }
  // The chooser and the current object are brought up to date last, when the object list is
  // complete and in order.
  RefillFieldChooser(editor);
  UpdateCurrentObject(editor);
}

}  // namespace norvane::designer
