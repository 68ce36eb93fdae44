#pragma once
// One field's text in a packed 8-bit form for stepping through it word by
// word, as validation and picklists do: read the current word as a C
// string, replace or delete it, change the separator in front of it or its
// index state, and hand the changed text back as cells.
//
// Packed text: byte 0 is a line break standing for the field's start (5,
// or 4 when the field is multi-valued and its first cell is not marked as
// not indexed), then one byte per cell, a separator (2 to 7) with its low
// bit set when its run is not indexed; a 0 byte ends it. Byte k + 1 is
// cell k of the field. A text made from code points need not start with a
// separator; its first word then begins the text.
//
// The position is the offset of the separator in front of the current word
// (0 for a word that begins the text), -1 for none.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <vector>

#include "Client/Program/Source/services/text/AttributedText.h"

namespace norvane {
class FormatFile;
class RRecord;
}  // namespace norvane

namespace norvane::windows {

// The code-page kinds of a record's 8-bit text.
inline constexpr int kRecordTextUtf8 = 0;
inline constexpr int kRecordTextAnsi = 3;

class FieldWordBuffer {
 public:
  FieldWordBuffer() = default;
  ~FieldWordBuffer();
  FieldWordBuffer(const FieldWordBuffer&) = delete;
  FieldWordBuffer& operator=(const FieldWordBuffer&) = delete;

  // Holds a reference to the file (may be null), the old one released.
  void setFormatFile(FormatFile* file);
  FormatFile* formatFile() const { return formatFile_; }

  // For the field already held only the position is reset. Otherwise the
  // buffer is emptied; with a record and a field other than -1 the field
  // is held and its editable text packed (a text that cannot be had
  // leaves it empty).
  void load(RRecord* record, int field);
  // The same from a text the caller has (null: empty).
  void loadText(const AttributedText* text, bool unicode, int field);
  // When the field is the one held and the buffer is not held, it is let go.
  void forget(int field);
  void setHeld(bool held) { held_ = held; }
  bool held() const { return held_; }
  int field() const { return field_; }
  bool unicode() const { return unicode_; }
  void setUnicode(bool unicode) { unicode_ = unicode; }

  // Packs count cells; clears changed. 0 when memory runs out.
  int setPacked(const TextCell* cells, std::int32_t count, bool multiValued);
  // The code points in the record's encoding (UTF-8 or Windows-1252) as
  // the packed text. 0 when memory runs out.
  int setFromCodePoints(const char32_t* points, std::int32_t count);

  std::int32_t length() const;
  const std::uint8_t* data() const { return packed_.data(); }

  void resetPosition() {
    position_ = -1;
    nextIsHere_ = false;
  }
  void savePosition() { savedPosition_ = position_; }
  void restorePosition() { position_ = savedPosition_; }
  std::int32_t position() const { return position_; }
  // The position of the word holding offset (or of the next word when
  // the offset lies on separators). 1, or 0 for a negative offset or an
  // empty buffer.
  int setPositionAt(std::int32_t offset);

  std::int32_t nextWordPosition() const;
  std::int32_t previousWordPosition() const;
  bool hasNextWord() const { return nextWordPosition() >= 0; }
  bool hasPreviousWord() const { return previousWordPosition() >= 0; }
  int nextWord();
  int previousWord();

  // Cell positions of the current word's first character and of the first
  // character after the separators that follow it; (0, 0) without one.
  void wordRange(std::int32_t* start, std::int32_t* end) const;
  // The current word, terminated by a temporary 0 until restoreCut; with
  // the separator in front of it when the word does not begin the text.
  // Null while a cut is active or without a position; the end of the text
  // when no word follows.
  const char* word();
  const char* wordWithSeparator();
  void restoreCut();

  void setSeparator(std::uint8_t separator);
  // Flips the index state of the current word.
  void toggleIndex();
  // The current word replaced by text; the new word's length, -1 when
  // memory runs out or there is no position.
  std::int32_t replaceWord(const char* text);
  // The current word and the separator in front of it removed; 1 when
  // something was deleted.
  int deleteWord();
  // 1 (and changed cleared) when the buffer changed and holds that field.
  int takeChanged(int field);
  bool changed() const { return changed_; }

  // The packed text as cells, valid until the next call; 1, or 0 when
  // memory runs out.
  int cells(const TextCell** out, std::int32_t* count);

 private:
  std::int32_t wordStart(std::int32_t position) const;
  std::int32_t wordEnd(std::int32_t start) const;
  std::int32_t separatorBeforeWordAfter(std::int32_t from) const;
  bool isSeparatorAt(std::int32_t offset) const;
  void makeEmpty();

  bool held_ = false;
  std::int32_t savedPosition_ = -1;
  bool nextIsHere_ = false;
  std::uint8_t savedByte_ = 0;
  std::int32_t cut_ = -1;
  FormatFile* formatFile_ = nullptr;
  std::int32_t position_ = -1;
  std::int32_t field_ = -1;
  bool changed_ = false;
  bool unicode_ = false;
  bool multiValued_ = false;
  std::vector<std::uint8_t> packed_;
  std::vector<TextCell> cells_;
};

}  // namespace norvane::windows
