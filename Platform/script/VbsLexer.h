#pragma once
// Splits a VBScript macro text into tokens. Keywords are recognised
// without regard to case; comments (' and Rem, also after code) are
// dropped; a " _" at a line's end joins the next line to it. A line break
// and ":" end a statement and come out as tokens of their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/script/VbsErrors.h"

namespace norvane {

enum class VbsTokenKind {
  End,      // the end of the text
  Newline,  // a line break (CR, LF or CR LF)
  Colon,
  Name,     // an identifier (also [bracketed]) or a keyword: see keyword
  Integer,  // Integer and Long literals (literal says which)
  Double,
  String,
  Date,
  LeftParen,
  RightParen,
  Comma,
  Dot,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  Plus,
  Minus,
  Star,
  Slash,
  Backslash,
  Caret,
  Ampersand,
};

// The reserved words. Words with a meaning only in one place (Explicit,
// Preserve, Default, Get, Resume, Step, Error) are names that the parser
// compares where they count.
enum class VbsKeyword {
  None,
  And,
  ByRef,
  ByVal,
  Call,
  Case,
  Class,
  Const,
  Dim,
  Do,
  Each,
  Else,
  ElseIf,
  Empty,
  End,
  Eqv,
  Erase,
  Exit,
  False,
  For,
  Function,
  GoTo,
  If,
  Imp,
  In,
  Is,
  Let,
  Loop,
  Me,
  Mod,
  New,
  Next,
  Not,
  Nothing,
  Null,
  On,
  Option,
  Or,
  Private,
  Property,
  Public,
  ReDim,
  Select,
  Set,
  Sub,
  Then,
  To,
  True,
  Until,
  Wend,
  While,
  With,
  Xor,
};

struct VbsToken {
  VbsTokenKind kind = VbsTokenKind::End;
  VbsKeyword keyword = VbsKeyword::None;  // Name: the reserved word it is, if any
  bool bracketed = false;                 // Name written as [name]: never a keyword
  VbsPosition position;
  std::u16string text;  // Name as written; String's and Date's contents
  std::int64_t integer = 0;
  bool isLong = false;  // Integer: a Long literal
  double real = 0;
};

// The longest name the language takes.
inline constexpr size_t kVbsMaxNameLength = 255;

// Tokens of the whole text, ending with an End token. On a lexical error
// returns its code and fills *error; tokens then holds what came before.
std::int32_t LexVbs(std::u16string_view text, std::vector<VbsToken>* tokens, VbsError* error);

}  // namespace norvane
