/*
 * Turns the designer's canvas into a layout and, for the native format, into a new format file as
 * well. BuildFormat is the way in: it collects items, header, font set and tab order in a blob and
 * reads that blob into a new Format. Where the file may change, it first has BuildFormatFile do
 * the same for the field tables, with validators, shared lists, flags and spelling settings set on
 * the file afterwards. The tables go by field number, with number 0 standing for the extra text.
 * Building is not free of side effects, as FormatOptionWord corrects the editor's flags2.
 */
#include "Client/Program/Source/designer/FormatBuilding.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Program/Source/designer/FieldNames.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/FormatItemBlock.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SaveChecks.h"
#include "Client/Program/Source/designer/SpellingPage.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatBlobItems.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::designer {

using namespace format_blob;

namespace {

// Bits of the layout's option word that FormatOptionWord sets from editor flags; they stay clear
// of bits 10 to 13, which carry the values taken from flags2.
constexpr uint16_t kOptionExtraTextShownVisibly = 0x04;
constexpr uint16_t kOptionMergeReachesRightEdge = 0x20;
constexpr uint16_t kOptionHeadingOnEveryPage = 0x40;

// A field is left out only when it carries both marks. One that is merely deleted still counts,
// because the file may hold its data, and so does one that is merely new.
bool counts(const FEDObject* o) {
  return o->kind() == kKindField &&
         (o->flags & (kObjectDeleted | kObjectNew)) != (kObjectDeleted | kObjectNew);
}

// The counting field objects in list order.
std::vector<const FEDField*> countingFields(const FormatEditor* editor) {
  std::vector<const FEDField*> fields;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (counts(o)) fields.push_back(static_cast<const FEDField*>(o));
  return fields;
}

// The list is collected afresh on each call, so a loop over the field numbers walks the objects
// once for each number. Null means that no counting object has the number.
const FEDField* countingField(const FormatEditor* editor, int32_t number) {
  for (const FEDField* f : countingFields(editor))
    if (f->identifier == number) return f;
  return nullptr;
}

bool namesExtraText(const FormatEditor* editor) {
  return (editor->flags & (kEditorExtraTextUsable | kEditorFileFieldUsable)) != 0;
}

// The last row of live objects other than fields and merge blocks that end
// within the body; 0 for none.
int32_t staticBottom(const FormatEditor* editor, int32_t bodyEnd) {
  int32_t bottom = 0;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || o->kind() == kKindField || o->kind() == kKindMerge) continue;
    // The bottom is the row after the object's last one, so an object that ends exactly at the
    // body's end still counts. With a body end of 10, objects with bottoms 3, 10 and 11 give 10;
    // the last one reaches into the footings and is passed over.
    if (o->position.bottom <= bodyEnd) bottom = std::max(bottom, o->position.bottom);
  }
  return bottom;
}

constexpr uint8_t kAttributeObject = 0xA0;
constexpr uint8_t kExtraTextUsableAttribute = 128;
constexpr uint8_t kExtraTextDeletedAttribute = 144;
constexpr uint32_t kFileFlagWord = 0x02;

// A field of the existing file that the designer shows no object of (one
// excluded from the designer) stays as it is.
bool keptFromFile(const FormatEditor* editor, const formats::FormatFile* existing, int32_t field) {
  // Number 0 is excluded because the callers treat the extra text separately. The name must exist,
  // since BuildFieldNames appends it to a string without a further test.
  return existing != nullptr && field > 0 && field < existing->getFieldCount() &&
         FindFieldByIdentifier(editor, static_cast<int16_t>(field)) == nullptr &&
         existing->getFieldName(field) != nullptr;
}

// The validators of the new file in field order: a field object's own,
// numbered as the field now is, else those the existing file holds for the
// field (one the designer shows no object of keeps them). False when one
// cannot be made.
bool collectFieldValidators(const FormatEditor* editor, const formats::FormatFile* existing,
                            int32_t fieldCount, std::vector<ValidatorDefinition*>* made) {
  // Each validator is made anew with the number of the field it is now found under: one stored for
  // field 9 on the object of field 2 comes out as field 2's. The vector owns what was made, even
  // after a failure, so the caller has to release it then.
  const auto add = [made](const ValidatorDefinition& from, int32_t field) {
    ValidatorDefinition* own = CreateValidatorDefinition(
        from.kind(), static_cast<uint16_t>(field), from.options(), from.data(), from.dataLength());
    if (own != nullptr) made->push_back(own);
    return own != nullptr;
  };
  for (int32_t i = 0; i < fieldCount; ++i) {
    // Once a field object is found, it alone decides. If its validators were removed in the
    // designer, those in the existing file are not brought back.
    if (const FEDField* f = countingField(editor, i)) {
      for (const auto& one : f->validators)
        if (one && !add(*one, i)) return false;
    } else if (existing != nullptr) {
      for (const ValidatorDefinition* one : existing->validators())
        if (one->field() == i && !add(*one, i)) return false;
    }
  }
  return true;
}

// The shared lists that the validators take their words from, in the
// order of lists; a list no validator names is not kept.
std::vector<NamedList> listsInUse(const std::vector<NamedList>& lists,
                                  const std::vector<ValidatorDefinition*>& validators) {
  // The marks run parallel to lists. The index comes from pointer subtraction, which requires
  // FindNamedList to return an element of this very vector and not a copy.
  std::vector<bool> used(lists.size(), false);
  for (const ValidatorDefinition* v : validators)
    for (const ValidatorDefinition* link = v; link != nullptr; link = link->next())
      if (const NamedList* list = FindNamedList(lists, NamedListReference(*link)))
        used[static_cast<size_t>(list - lists.data())] = true;
  std::vector<NamedList> kept;
  for (size_t i = 0; i < lists.size(); ++i)
    if (used[i]) kept.push_back(lists[i]);
  return kept;
}

}  // namespace

formats::FormatFile* BuildFormatFile(FormatEditor* editor, const formats::FormatFile* existing) {
  // One slot more than the highest number, as numbers start at 0; without any field there is still
  // the slot of field 0. The existing file's count can raise this: with a highest number of 3 and
  // a file of 5 fields, n is 5 and field 4 keeps its number.
  int32_t n = std::max(HighestFieldNumber(editor, true), 0) + 1;
  if (existing != nullptr) n = std::max(n, existing->getFieldCount());
  formats::FormatFile* file = existing != nullptr
                                  ? formats::FormatFile::createLike(*existing, n)
                                  : formats::FormatFile::createForConversation(nullptr, n);
  if (file == nullptr) return nullptr;
  std::vector<uint8_t> attributes(static_cast<size_t>(n), 0);
  // A usable extra text takes precedence over one that is only a field of the file. With neither
  // flag set, the existing file's attribute stays, and without a file it is 0.
  if (editor->flags & kEditorExtraTextUsable)
    attributes[0] = kExtraTextUsableAttribute;
  else if (editor->flags & kEditorFileFieldUsable)
    attributes[0] = kExtraTextDeletedAttribute;
  else if (existing != nullptr && existing->getFieldCount() > 0)
    attributes[0] = static_cast<uint8_t>(existing->attributes(0));
  for (int32_t i = 1; i < n; ++i)
    if (keptFromFile(editor, existing, i))
      attributes[static_cast<size_t>(i)] = static_cast<uint8_t>(existing->attributes(i));
  std::vector<uint16_t> images;
  for (const FEDField* f : countingFields(editor)) {
    // Field 0 has its attribute already, and a negative number would index outside the vector.
    if (f->identifier <= 0) continue;
    uint8_t& attribute = attributes[static_cast<size_t>(f->identifier)];
    if (f->fieldType == kFieldImage) {
      attribute = formats::kFieldDefined;
      // The attribute byte says only that the field is defined; that it is an image is told by a
      // separate list of field numbers.
      images.push_back(static_cast<uint16_t>(f->identifier));
    } else if (f->fieldType == kFieldObject) {
      attribute = kAttributeObject;
    } else {
      // Only the two low bits of indexing go into the attribute, so its other bits cannot disturb
      // the marks.
      attribute = static_cast<uint8_t>((f->indexing & 0x03) | formats::kFieldDefined);
    }
    // The native format holds the file's fields: one it does not place is
    // deleted from the file, and can be placed again later.
    if (!f->isLive()) attribute |= formats::kFieldRemoved;
  }
  std::sort(images.begin(), images.end());
  const std::string names = BuildFieldNames(editor, n, existing);
  const std::vector<uint8_t> descriptions = BuildFieldDescriptions(editor, n);
  std::vector<uint16_t> order;
  const int32_t ordered = SortFieldsByKey(editor, FieldMember::kFieldOrder, &order);
  // SortFieldsByKey adds one 0 behind the counted entries, and this cuts it off: 3, 4, 1, 2, 0
  // with a count of 4 becomes 3, 4, 1, 2. A 0 that remains is the entry of field 0.
  order.resize(static_cast<size_t>(ordered));
  const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
    WriteFieldTableItem(w, existing != nullptr ? existing->keyField() : int16_t{-1}, 0,
                        attributes.data(), static_cast<int16_t>(n),
                        reinterpret_cast<const uint8_t*>(names.data()),
                        static_cast<uint16_t>(names.size()));
    if (!images.empty())
      WriteFieldListItem(w, format_file_blob::kKeyFieldsTag, images.data(),
                         static_cast<uint16_t>(images.size()));
    WriteFieldListItem(w, format_file_blob::kFieldOrderTag, order.data(),
                       static_cast<uint16_t>(order.size()));
    WriteBytesItem(w, format_file_blob::kFieldDescriptionsTag, descriptions.data(),
                   descriptions.size());
    // The file's shortcuts and its toolbars and Special menus go on, with
    // the lists a customising dialog confirmed for them.
    formats::StoredToolbarBytes lists;
    if (existing != nullptr) lists = existing->customisationBytes();
    for (size_t kind = 0; kind < lists.size(); ++kind)
      if (editor->fileCustomised[kind]) lists[kind] = editor->fileCustomisation[kind];
    // The edited mark decides, not the content, so shortcuts edited down to nothing still take the
    // place of the file's.
    std::vector<uint8_t> keyboard;
    if (editor->fileKeyboardEdited)
      keyboard = editor->fileKeyboard;
    else if (existing != nullptr)
      keyboard = existing->keyboardBytes();
    formats::WriteCustomisationItems(w, keyboard, lists);
  });
  // The tables reach the file through the same reader that loads a stored one. If it refuses them,
  // the half-made file is released and the caller gets null.
  if (formats::ReadFormatFileBlob(blob.data(), blob.size(), file) != kStatusOk) {
    formats::FormatFile::release(file);
    return nullptr;
  }
  std::vector<ValidatorDefinition*> validators;
  if (!collectFieldValidators(editor, existing, n, &validators)) {
    // The validators belong to this function until setValidators receives them, so those made
    // before the failure are released here.
    for (ValidatorDefinition* one : validators) one->release();
    formats::FormatFile::release(file);
    return nullptr;
  }
  static const std::vector<NamedList> kNoLists;
  const std::vector<NamedList>& lists = editor->namedListsEdited ? editor->namedLists
                                        : existing != nullptr    ? existing->namedLists()
                                                                 : kNoLists;
  // This has to come before the validators are moved into the file, because listsInUse reads them
  // to find the names.
  file->setNamedLists(listsInUse(lists, validators));
  file->setValidators(std::move(validators));
  uint32_t flags = kFileFlagWord;
  if (editor->flags & kEditorCompatibilityCancelled)
    flags |= formats::kFormatFileCompatibilityCancelled;
  if (editor->flags & kEditorFileProtected) flags |= formats::kFormatFileScrambled;
  // The low 16 bits are built anew from the editor, while the upper ones stay as the file has
  // them: 0x00050041 with neither editor flag set becomes 0x00050002.
  file->setFlags((file->flags() & ~uint32_t{0xFFFF}) | flags);
  file->setProtection(editor->protectionValue, editor->protectionBlock);
  // The bit is written for on and off alike, so a check turned off in the designer is cleared in
  // the file too. Fields without a counting object are not touched here.
  for (const FEDField* f : countingFields(editor))
    if (f->identifier > 0)
      file->setSpellingFieldBit(f->identifier,
                                (f->fieldFlags & kFieldHighlightDubiousSpellings) != 0);
  file->setSpellingFieldBit(0, (editor->flags2 & kExtraTextSpellChecked) != 0);
  for (size_t i = 0; i < std::size(editor->spelling); ++i)
    file->setSpellingValue(i, editor->spelling[i]);
  return file;
}

// BuildFormat relies on this for two choices that belong together: a native format being changed
// carries its sequence in the new file's field order, while other cases share the given file and
// may store a tab order of their own.
bool MayChangeFormatFile(const FormatEditor* editor) {
  return editor->formatName.empty() &&
         (editor->mode == EditMode::kEdit || editor->mode == EditMode::kNewFormat);
}

int32_t SortFieldsByKey(const FormatEditor* editor, FieldMember key, std::vector<uint16_t>* list) {
  const std::vector<const FEDField*> fields = countingFields(editor);
  const uint32_t both = kEditorExtraTextUsable | kEditorShowsExtraText;
  // Field 0 gets an entry when the extra text is both usable and shown, or when it is a field of
  // the file; being usable alone is not enough.
  const bool extra =
      (editor->flags & both) == both || (editor->flags & kEditorFileFieldUsable) != 0;
  const auto count = static_cast<int32_t>(fields.size()) + (extra ? 1 : 0);
  std::vector<std::pair<int32_t, size_t>> keyed;  // key, place in the list
  for (size_t i = 0; i < fields.size(); ++i) {
    const int32_t k =
        key == FieldMember::kFieldOrder ? fields[i]->fieldOrder : fields[i]->tabPosition;
    keyed.emplace_back(k < 1 ? 0 : k, i);
  }
  // Places in the list are unique, so no two entries compare equal and the result does not depend
  // on how std::sort treats ties. Objects 4, 3, 2, 1 with keys 1, -4, 2, 2 come out as 3, 4, 1, 2:
  // the -4 counts as 0, and object 1 stands later in the list than object 2.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  });
  // Filling with zeros first provides both the entry of field 0, if there is one, and the closing
  // 0; the loop below overwrites only the places of the field objects.
  list->assign(static_cast<size_t>(count) + 1, 0);
  for (size_t i = 0; i < keyed.size(); ++i)
    (*list)[i] = static_cast<uint16_t>(fields[keyed[i].second]->identifier);
  return count;
}

std::vector<uint8_t> BuildFieldDescriptions(const FormatEditor* editor, int32_t n) {
  n = std::max(n, 0);
  // Offset of the shared empty text, just behind the count and the offsets. For n = 4 it is 2 * 4
  // + 2 = 10, so the block starts out with 11 bytes and the first description lands at offset 11.
  const size_t empty = 2 * static_cast<size_t>(n) + 2;
  std::vector<uint8_t> block(empty + 1, 0);
  putLe16(block.data(), static_cast<uint16_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    size_t at = empty;
    const FEDField* field = i > 0 ? countingField(editor, i) : nullptr;
    if (field != nullptr && field->text2 != nullptr && field->text2[0] != 0) {
      const char* stored = WideToTextStatic(field->text2, -1);
      // The offset is taken before the text is appended, so it points at the first character; the
      // copy includes the ending 0.
      at = block.size();
      block.insert(block.end(), stored, stored + std::strlen(stored) + 1);
    }
    // The address is fetched again here because appending a description may have moved the block's
    // memory.
    putLe16(block.data() + 2 + 2 * static_cast<size_t>(i), static_cast<uint16_t>(at));
  }
  return block;
}

std::string BuildFieldNames(const FormatEditor* editor, int32_t n,
                            const formats::FormatFile* existing) {
  std::string names;
  for (int32_t i = 0; i < n; ++i) {
    if (i == 0) {
      if (namesExtraText(editor)) names += "**";
    } else if (const FEDField* field = countingField(editor, i);
               field != nullptr && field->name != nullptr) {
      names += field->name;
    } else if (keptFromFile(editor, existing, i)) {
      names += existing->getFieldName(i);
    }
    // Every number gets its ending 0, named or not, since a name's place in the string is what
    // ties it to its field. Leaving one out would shift all later names by a field.
    names += '\0';
  }
  return names;
}

// With a page bottom of 10, one continuation footing row and two page footing rows the body ends
// at 7, so row 6 is its last.
int32_t BodyEnd(const FormatEditor* editor) {
  return editor->pageBottom - editor->continuationFootingRows - editor->pageFootingRows;
}

uint16_t FormatOptionWord(FormatEditor* editor) {
  const int32_t bodyEnd = BodyEnd(editor);
  uint16_t breakLine = editor->flags2 & 0x03;
  // The two low bits of flags2 can ask for a line the body does not have. With a body end of 2 a
  // break line of 3 becomes 1, and with an empty body it becomes 0. The corrected value goes back
  // into flags2, so the editor and the layout agree.
  if (breakLine > bodyEnd - 1) {
    breakLine = static_cast<uint16_t>(std::max(bodyEnd - 1, 0));
    editor->flags2 = static_cast<uint16_t>((editor->flags2 & ~0x03) | breakLine);
  }
  if (editor->pageHeadingRows <= 1 || editor->continuationHeadingRows > 0)
    editor->flags2 &= static_cast<uint16_t>(~0x0C);
  // Bits 2 and 3 of flags2 move to bits 12 and 13, and bits 0 and 1 to bits 10 and 11. For 0x0F
  // that gives 0x3C00, or 0x0C00 when the step above has cleared the heading bits.
  uint16_t word =
      static_cast<uint16_t>(((editor->flags2 >> 2) & 0x03) << 12 | (editor->flags2 & 0x03) << 10);
  const uint32_t extraText =
      kEditorExtraTextUsable | kEditorShowsExtraText | kEditorExtraTextVisible;
  // All three flags have to be set; an extra text that is visible but not usable or not shown
  // leaves the bit clear.
  if ((editor->flags & extraText) == extraText) word |= kOptionExtraTextShownVisibly;
  if (editor->flags & kEditorHeadingOnEveryPage) word |= kOptionHeadingOnEveryPage;
  if (editor->flags & kEditorMergeReachesRightEdge) word |= kOptionMergeReachesRightEdge;
  return word;
}

Status BuildFormat(FormatEditor* editor, formats::FormatFile* file, formats::Format** format,
                   FEDObject** failed) {
  *format = nullptr;
  FormatItemBlock block;
  // The items come first because this step can name the object at fault; its status goes to the
  // caller unchanged, before anything needs releasing.
  if (const Status s = BuildFormatItemBlock(editor, &block, failed); s != kStatusOk) return s;
  const int32_t bodyEnd = BodyEnd(editor);
  ClientLayoutHeaderRef header;
  header.width = static_cast<uint16_t>(editor->pageRight);
  header.height = static_cast<uint16_t>(bodyEnd);
  header.headerValue3 = static_cast<int16_t>(staticBottom(editor, bodyEnd));
  header.layoutFlags = FormatOptionWord(editor);
  header.bandHeights[0] = editor->pageHeadingRows;
  header.bandHeights[1] = editor->continuationHeadingRows;
  header.bandHeights[2] = editor->continuationFootingRows;
  header.bandHeights[3] = editor->pageFootingRows;
  header.headerValue8 = editor->headerExtra;
  std::vector<uint16_t> tabOrder;
  // The sort fills the vector before resize cuts off the closing 0. If the sequence is unchanged
  // or goes into the file, the vector stays empty and no tab order item is written.
  if (!MayChangeFormatFile(editor) && TabSequenceChanged(editor))
    tabOrder.resize(
        static_cast<size_t>(SortFieldsByKey(editor, FieldMember::kTabPosition, &tabOrder)));
  FontSetDescription fontSet = DefaultFontSetDescription();
  // The default description only gives the variable a value. Without a font set of its own the
  // format gets no font set item.
  const bool ownFontSet = editor->fontSet != nullptr;
  if (ownFontSet) FontSet::getDescription(editor->fontSet, &fontSet);
  const std::vector<uint8_t> blob = WrittenBlob([&](BlobWriter* w) {
    WriteClientLayoutHeaderItem(w, header);
    WriteItemBlock(w, block);
    // The format's font set, its shortcuts, toolbars and Special menus.
    if (ownFontSet) {
      uint8_t description[kFontSetDescriptionSize];
      WriteFontSetDescription(fontSet, description);
      WriteBytesItem(w, kFontSetTag, description, sizeof description);
    }
    formats::WriteCustomisationItems(w, editor->keyboard, editor->customisation);
    if (!tabOrder.empty())
      WriteFieldListItem(w, kTabOrderTag, tabOrder.data(), static_cast<uint16_t>(tabOrder.size()));
  });
  const bool changesFile = MayChangeFormatFile(editor);
  formats::FormatFile* newFile = nullptr;
  if (changesFile) {
    newFile = BuildFormatFile(editor, file);
    if (newFile == nullptr) return kStatusOutOfMemory;
  }
  // A format with a new file is created with the empty name of the native format; otherwise it
  // gets the editor's name and the file that was passed in.
  formats::Format* made =
      formats::Format::create(changesFile ? newFile : file, changesFile ? u"" : editor->formatName);
  // The layout holds the new file now.
  if (newFile != nullptr) formats::FormatFile::release(newFile);
  // Tested only after the new file's release above, so that this function's reference to it is
  // given up whether or not the layout was made.
  if (made == nullptr) return kStatusOutOfMemory;
  // The caller's pointer is set only after the blob has been read, so a failure here releases the
  // layout and leaves null behind.
  if (formats::ReadFormatBlob(made, blob.data(), blob.size()) != kStatusOk) {
    formats::Format::release(made);
    return kStatusOutOfMemory;
  }
  *format = made;
  return kStatusOk;
}

}  // namespace norvane::designer
