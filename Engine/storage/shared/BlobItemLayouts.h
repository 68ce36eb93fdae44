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

}  // namespace format_blob

}  // namespace norvane
