#pragma once
// Reference-counted wide text that commands and conversations hand to
// progress displays as their description. One shared empty instance lives
// for the whole run and is never freed, however often it is released.
// Part of the user-interface toolkit's vocabulary, kept here because the
// command base class below the toolkit hands it out.
//
// Created and released on the UI thread; the count itself is
// interlocked.

#include <cstdint>

namespace norvane {

class SharedText {
 public:
  // A new text (count 1) holding a copy of text. Null or empty text, or a
  // copy that cannot be allocated, gives the shared empty instance with its
  // count raised; null only when the object itself cannot be allocated.
  static SharedText* create(const char16_t* text);
  // The same from 8-bit ANSI text (Windows-1252, or UTF-8 after EF BB BF).
  static SharedText* createFromAnsi(const char* text);
  // The shared empty instance with its count raised.
  static SharedText* empty();

  std::int32_t addRef();
  // The new count; at 0 the text and the object are freed, except for the
  // shared empty instance, which stays.
  std::int32_t release();

  // Never null; the empty instance gives "".
  const char16_t* text() const { return text_; }
  bool isSharedEmpty() const;

  // Made and freed only through create and release; public so that the
  // private heap can construct it.
  constexpr SharedText(char16_t* text, std::int32_t count) : text_(text), count_(count) {}
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

 private:
  // Takes a block of the C heap (malloc); null gives the empty instance.
  static SharedText* adopt(char16_t* text);

  char16_t* text_;
  std::int32_t count_;
};

}  // namespace norvane
