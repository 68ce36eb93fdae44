#pragma once
// Byte layouts of the two tagged blobs that the client builds and the
// engine stores: the FormatFile blob (the field definitions of a format
// file) and the Format blob (one screen or print layout). Engine and client
// both read and write these blobs through the constants below, so that the
// two sides cannot disagree on a byte.
//
// Framing, shared by both kinds: a sequence of items, each
//   0  8-bit   tag (an ASCII letter)
//   1  32-bit  length of the whole item, these 5 bytes included (>= 5)
//   5  ...     body
// A tag 0 or the end of the blob ends the sequence. Every number is
// little-endian. Offsets below count from the start of the item, head
// included, unless a struct says otherwise.

#include <cstddef>
#include <cstdint>

namespace norvane {

namespace blob_item {
inline constexpr size_t kTagOffset = 0;
inline constexpr size_t kLengthOffset = 1;
inline constexpr size_t kBodyOffset = 5;
inline constexpr size_t kHeadSize = 5;
inline constexpr uint8_t kEndTag = 0;
}  // namespace blob_item

namespace format_file_blob {

// Tags, in the order the client writes them; 'c' and 'x' are added by the
// engine when it sends the blob and never written by the client.
inline constexpr uint8_t kFieldTableTag = 'e';
inline constexpr uint8_t kKeyFieldsTag = 'i';  // fields whose texts name stored images
inline constexpr uint8_t kScrambledTag = 'w';
inline constexpr uint8_t kFieldOrderTag = 'q';  // the fields that hold data
inline constexpr uint8_t kSpellingTag = 'S';
inline constexpr uint8_t kFieldDescriptionsTag = 'd';
inline constexpr uint8_t kKeyboardTag = 'K';
inline constexpr uint8_t kCustomisationTag = 'T';
inline constexpr uint8_t kValidatorsTag = 'V';
inline constexpr uint8_t kNamedListsTag = 'v';
inline constexpr uint8_t kFieldPicturesTag = 'p';
inline constexpr uint8_t kTermRulesTag = 'c';
inline constexpr uint8_t kDatabaseSettingsTag = 'x';

// 'e': the field table. 13 + n + m bytes.
struct FieldTableItem {
  static constexpr size_t kKeyFieldOffset = 5;      // signed 16-bit, -1 none
  static constexpr size_t kFlagsOffset = 7;         // 16-bit format-file flags
  static constexpr size_t kFieldCountOffset = 9;    // signed 16-bit n
  static constexpr size_t kNamesLengthOffset = 11;  // 16-bit m
  static constexpr size_t kAttributesOffset = 13;   // n attribute bytes, then m bytes of names
  static constexpr size_t kHeadSize = 13;
};

// Attribute byte of a field (low byte of the in-memory attribute word).
inline constexpr uint16_t kAttributeExists = 0x80;
inline constexpr uint16_t kAttributeProtected = 0x40;
inline constexpr uint16_t kAttributePicture =
    0x20;  // with kAttributeExists: names lockbytes objects
inline constexpr uint16_t kAttributeDeleted = 0x10;
inline constexpr uint16_t kAttributeHidden = 0x08;
inline constexpr uint16_t kAttributeMultiValued = 0x02;
inline constexpr uint8_t kAttributeNone = 205;  // stored for "no attributes", read as 0
// Flags the readers add in the high byte of the attribute word.
inline constexpr uint16_t kFieldAutomaticNumber = 0x100;
inline constexpr uint16_t kFieldRenumberAlways = 0x200;
inline constexpr uint16_t kFieldKey = 0x400;  // key field, or listed in 'i'

// Format-file flags ('e' at offset 7, as the engine keeps them).
inline constexpr uint16_t kFlagsClearedOnRead = 0x0606;
inline constexpr uint16_t kFlagRead = 0x0002;
inline constexpr uint16_t kFlagScrambledSettings = 0x0200;  // from item 'w'
inline constexpr uint16_t kNewFormatFileFlags = 0x0020;

// 'i' and 'q': a list of field numbers. 7 + 2k bytes.
struct FieldListItem {
  static constexpr size_t kCountOffset = 5;   // 16-bit k
  static constexpr size_t kFieldsOffset = 7;  // k 16-bit field numbers
  static constexpr size_t kHeadSize = 7;
};

// 'd': 16-bit count n, n 16-bit offsets into the table (the body from
// offset 5), then the texts; the engine writes every description empty,
// each offset naming the one 0 byte at the end. 2n + 8 bytes.
struct FieldDescriptionsItem {
  static constexpr size_t kCountOffset = 5;
  static constexpr size_t kOffsetsOffset = 7;
  static constexpr size_t kHeadSize = 7;
};

// 'S': the spelling settings. The client appends a 16-bit length t and t
// bytes of field set after the five values (27 + t bytes).
struct SpellingItem {
  static constexpr size_t kValuesOffset = 5;  // five 32-bit values
  static constexpr size_t kValueCount = 5;
  static constexpr size_t kLanguageValue = 0;  // low 16 bits used; 0 none set
  static constexpr size_t kFlagsValue = 2;
  static constexpr size_t kFieldSetLengthOffset = 25;
  static constexpr size_t kValuesEnd = 25;
  static constexpr size_t kLength = 27;
};
inline constexpr uint32_t kSpellingDictionaryBesideFile = 4;   // "<format file>.tlx"
inline constexpr uint32_t kSpellingDictionaryPerLanguage = 8;  // folder "spelling"

// 'V' and 'w': a list of controls from offset 5 to the item's end. Offsets
// here count from the start of one control. 11 + z bytes.
struct FieldControl {
  static constexpr size_t kTypeOffset = 0;        // 16-bit
  static constexpr size_t kFieldOffset = 2;       // signed 16-bit
  static constexpr size_t kFlagsOffset = 4;       // 8-bit (low byte of the client's options)
  static constexpr size_t kHasDataOffset = 6;     // 8-bit, written by the client only
  static constexpr size_t kDataLengthOffset = 7;  // 32-bit z, then z bytes
  static constexpr size_t kHeadSize = 11;
};
inline constexpr uint16_t kControlTypeAutomaticNumber = 14;
inline constexpr uint8_t kControlFlagRenumberAlways = 1;

// 'w' as the client writes it (25 bytes): a flag word, a 16-bit value and a
// 16-byte block that is stored scrambled. A 'w' of 5 bytes only sets
// kFlagScrambledSettings.
struct ScrambledItem {
  static constexpr size_t kFlagWordOffset = 5;
  static constexpr size_t kValueOffset = 7;
  static constexpr size_t kBlockOffset = 9;
  static constexpr size_t kLength = 25;
};

// 'x': the engine's own item, appended when the engine sends the blob.
struct DatabaseSettingsItem {
  static constexpr size_t kCharacterSetOffset = 5;   // 16-bit; 0 for the UTF-8 mark
  static constexpr size_t kKeptValueOffset = 7;      // 16-bit, the engine writes 0
  static constexpr size_t kMacroOptionsOffset = 9;   // 8-bit
  static constexpr size_t kStartupMacroOffset = 10;  // 8-bit, 1 when it exists
  static constexpr size_t kMacroFolderDigestOffset = 11;
  static constexpr size_t kDigestSize = 20;
  static constexpr size_t kLength = 31;
};
inline constexpr uint8_t kMacroOptionNoMacros = 1;

// Items only the client reads. Offsets count from the item's head.

// 'v': 32-bit count k, then k records, each a 32-bit count w of UTF-16 code
// units of the name (its NUL included), 2w bytes of name, a 32-bit byte
// count z of the text (its NUL included) and z bytes of text.
struct NamedListsItem {
  static constexpr size_t kCountOffset = 5;
  static constexpr size_t kRecordsOffset = 9;
  static constexpr size_t kHeadSize = 9;
};

// 'p': 16-bit count k, then k records: signed 16-bit field number, 32-bit
// size z and z bytes of picture data.
struct FieldPicturesItem {
  static constexpr size_t kCountOffset = 5;
  static constexpr size_t kRecordsOffset = 7;
  static constexpr size_t kHeadSize = 7;
  static constexpr size_t kRecordHeadSize = 6;
};

// 'T': a sub-tag naming one of the four customisation lists, then the list.
struct CustomisationItem {
  static constexpr size_t kSubTagOffset = 5;
  static constexpr size_t kListOffset = 6;
  static constexpr size_t kHeadSize = 6;
};
inline constexpr uint8_t kCustomisationSubTags[] = {'U', 'E', 'u', 'e'};

// 'x' as the client reads it: every part is optional from the end.
inline constexpr size_t kDatabaseSettingsOptionsEnd = 10;  // shorter: option bit 0 only
inline constexpr size_t kDatabaseSettingsByteEnd = 11;     // shorter: the byte is 0
inline constexpr size_t kDatabaseSettingsBlockEnd = 31;    // shorter: 20 zero bytes
inline constexpr int16_t kDefaultCharacterSet = 3;

// Rules texts whose first two bytes are both 0xFF are not sent to clients
// below this protocol level.
inline constexpr int kRulesTextMarkedClientLevel = 3200;

}  // namespace format_file_blob

namespace format_blob {

inline constexpr uint8_t kLayoutHeaderTag = 'H';
inline constexpr uint8_t kLayoutItemsTag = 'I';
inline constexpr uint8_t kFontSetTag = 'A';
inline constexpr uint8_t kFontTableTag = 'f';
inline constexpr uint8_t kItemAppearanceTag = 'a';
inline constexpr uint8_t kKeyboardTag = 'K';
inline constexpr uint8_t kCustomisationTag = 'T';
inline constexpr uint8_t kTabOrderTag = 'q';
inline constexpr uint8_t kGenerationTag = 'y';  // added by the engine when it sends a format
inline constexpr uint8_t kOldBitmapTag = 'G';
inline constexpr uint8_t kPictureTag = 'g';
inline constexpr uint8_t kFieldControlTag = 'h';
// A top-level item with one of these tags makes a Format blob invalid.
inline constexpr uint8_t kRefusedTopLevelTags[] = {'B', 'F'};

// 'H': 25 bytes. The engine reads the 32-bit at offset 11 as the format's
// flags; the client reads a 16-bit layout flags word there and the first
// band height at 13.
struct LayoutHeaderItem {
  static constexpr size_t kWidthOffset = 5;
  static constexpr size_t kHeightOffset = 7;
  static constexpr size_t kHeaderValueOffset = 9;
  static constexpr size_t kFlagsOffset = 11;          // 32-bit, engine view
  static constexpr size_t kBandHeightsOffset = 13;    // four signed 16-bit, client view
  static constexpr size_t kTrailingValueOffset = 21;  // 32-bit
  static constexpr size_t kFlagsEnd = 15;
  static constexpr size_t kLength = 25;
};

// 'A': the fonts and colours of a format.
inline constexpr size_t kFontSetItemLength = 241;

// 'y': 7 bytes.
struct GenerationItem {
  static constexpr size_t kGenerationOffset = 5;
  static constexpr size_t kLength = 7;
};

// Sub-items of 'I' (the layout items), from the item's offset 5 on; the
// list ends at a sub-item tag 0. Offsets count from the start of one
// sub-item; every type but 'T' has the field number at offset 6.
struct LayoutItem {
  static constexpr size_t kTagOffset = 0;
  static constexpr size_t kFlagsOffset = 1;
  static constexpr size_t kLengthOffset = 2;   // 16-bit, the whole sub-item, >= 6
  static constexpr size_t kOrdinalOffset = 4;  // 16-bit
  static constexpr size_t kFieldOffset = 6;    // signed 16-bit
  static constexpr size_t kMinLength = 6;
  static constexpr size_t kWithFieldLength = 8;
};
inline constexpr uint8_t kLayoutItemEndTag = 0;
inline constexpr uint8_t kFieldItemTag = 'F';
inline constexpr uint8_t kTextItemTag = 'T';
inline constexpr uint8_t kFieldItemShown = 4;  // flags bit: the field exists and is not deleted

// 'F' sub-item after the common 8 bytes, as the client stores it. With
// flags bit kControlSlotFlag a 4-byte control slot precedes the label.
inline constexpr uint8_t kControlSlotFlag = 0x80;
struct FieldLayoutItem {
  static constexpr size_t kLeftOffset = 8;
  static constexpr size_t kTopOffset = 10;
  static constexpr size_t kRightOffset = 12;
  static constexpr size_t kBottomOffset = 14;
  static constexpr size_t kLabelLengthOffset = 16;
  static constexpr size_t kLabelOffset = 18;
  static constexpr size_t kControlSlotSize = 4;
};

// Items only the client reads.

// 'H' as the client reads it; a shorter 'H' reads as far as it goes.
struct ClientLayoutHeader {
  static constexpr size_t kWidthOffset = 5;
  static constexpr size_t kHeightOffset = 7;
  static constexpr size_t kHeaderValue3Offset = 9;
  static constexpr size_t kLayoutFlagsOffset = 11;  // 16-bit
  static constexpr size_t kBandHeightsOffset = 13;  // heading 1, heading 2, footing 1, footing 2
  static constexpr size_t kBandCount = 4;
  static constexpr size_t kHeaderValue8Offset = 21;
};
inline constexpr uint16_t kLayoutFlagsClearedOnWrite = 0x0019;

// 'f': k entries of 52 bytes, k = (length - 5) / 52.
struct FontTableItemEntry {
  static constexpr size_t kUseCountOffset = 0;
  static constexpr size_t kStoredFontOffset = 2;
  static constexpr size_t kLength = 52;
};

// 'a': entries sorted by item index, ended by an entry whose first byte is 0
// (the writer appends 10 zero bytes). Offsets count from the entry's start.
struct ItemAppearanceEntry {
  static constexpr size_t kKindOffset = 0;
  static constexpr size_t kItemIndexOffset = 2;
  static constexpr size_t kLengthOffset = 4;
  static constexpr size_t kLineWidthOffset = 6;
  static constexpr size_t kStylesSizeOffset = 8;  // 10 * n
  static constexpr size_t kStylesOffset = 10;     // n fonts, n text colours, n backgrounds
  static constexpr size_t kHeadSize = 10;
  static constexpr size_t kBytesPerStyle = 10;
};
inline constexpr size_t kItemAppearanceEndSize = 10;
inline constexpr uint32_t kNoBackground = 0xFFFEFF;

// 'G': a 24-byte bitmap description, then height * bytes per row * planes
// bytes of bits.
struct OldBitmapItem {
  static constexpr size_t kTypeOffset = 5;
  static constexpr size_t kWidthOffset = 9;
  static constexpr size_t kHeightOffset = 13;
  static constexpr size_t kBytesPerRowOffset = 17;
  static constexpr size_t kPlanesOffset = 21;
  static constexpr size_t kBitsPerPixelOffset = 23;
  static constexpr size_t kBitsOffset = 29;
  static constexpr size_t kHeadSize = 29;
};

// 'h': signed 16-bit field, 16-bit text length t, 32-bit sizes of data A and
// data B; then t bytes of text, A bytes and B bytes.
struct FieldControlItem {
  static constexpr size_t kFieldOffset = 5;
  static constexpr size_t kTextLengthOffset = 7;
  static constexpr size_t kDataALengthOffset = 9;
  static constexpr size_t kDataBLengthOffset = 13;
  static constexpr size_t kTextOffset = 17;
  static constexpr size_t kHeadSize = 17;
};

// The stored layout items of 'I' beyond 'F' and 'T'. Every stored item is
// shorter than its in-memory form by a fixed amount per type.
inline constexpr uint8_t kMergeItemTag = 'M';
inline constexpr uint8_t kLineItemTag = 'L';
inline constexpr uint8_t kBitmapItemTag = 'B';
inline constexpr uint8_t kPictureItemTag = 'P';
inline constexpr uint8_t kGrowthItemTag = '>';
inline constexpr uint8_t kSkippedItemTag = '0';
inline constexpr uint8_t kPictureShown = 0x04;  // flags bit of 'B'/'P': a 'g' picture is attached

struct MergeLayoutItem {                         // 'M': the merge text follows the control slot
  static constexpr size_t kSettingsOffset = 16;  // three 16-bit merge settings
  static constexpr size_t kMergeFlagsOffset = 20;
  static constexpr size_t kFixedLength = 22;
};
struct LineLayoutItem {
  static constexpr size_t kLength = 16;
};
struct TextLayoutItem {  // 'T' has no field number
  static constexpr size_t kXOffset = 6;
  static constexpr size_t kYOffset = 8;
  static constexpr size_t kTextValueOffset = 10;
  static constexpr size_t kTextOffset = 12;
  static constexpr size_t kFixedLength = 12;
};
struct BitmapLayoutItem {  // 'B': picture slot, then six 16-bit values
  static constexpr size_t kPictureSlotOffset = 8;
  static constexpr size_t kLeftOffset = 10;
  static constexpr size_t kPictureWidthOffset = 18;
  static constexpr size_t kPictureHeightOffset = 20;
  static constexpr size_t kLength = 22;
};
struct PictureLayoutItem {  // 'P': the field word names the field shown
  static constexpr size_t kLeftOffset = 8;
  static constexpr size_t kPictureSlotOffset = 16;
  static constexpr size_t kValue5Offset = 18;
  static constexpr size_t kValue6Offset = 20;
  static constexpr size_t kPictureValueOffset = 22;
  static constexpr size_t kFixedLength = 24;
};
// '>': item value 1 is the number of positions N, the field word the number
// of growing items K; then 16-bit S, K 16-bit positions and K + 1 rows of S
// bytes, each row holding N + 1 bits.
struct GrowthLayoutItem {
  static constexpr size_t kRowBytesOffset = 8;
  static constexpr size_t kPositionsOffset = 10;
  static constexpr size_t kFixedLength = 10;
};

// Codes of a merge text: runs of NUL-terminated literal text, each followed
// by one code byte; code 0 ends the text.
namespace merge_code {
inline constexpr uint8_t kEnd = 0;
inline constexpr uint8_t kFieldByNumber = 0x5F;  // two 7-bit bytes follow
inline constexpr uint8_t kDate = 0x5B;           // a NUL-terminated date form follows
}  // namespace merge_code

}  // namespace format_blob

}  // namespace norvane
