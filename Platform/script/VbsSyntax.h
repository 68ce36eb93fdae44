#pragma once
// The syntax tree of a VBScript macro as the parser (VbsParser.h) builds it
// and the run-time walks it. Every node carries the 0-based line and
// character (UTF-16 code unit) of the token that begins it in the parsed
// text, which is where a run-time error of that node is reported.
//
// Names keep the spelling of the text; the language compares them without
// regard to case (EqualVbsNames).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

struct VbsPosition {
  int line = 0;
  int column = 0;
};

// ---- Expressions ----

enum class VbsExprKind {
  Literal,  // literal
  Name,     // name
  Member,   // object.name; object null for a With block's ".name"
  Call,     // target(arguments): a call or an array element, decided at run time
  Paren,    // (operand): kept, since a parenthesised argument is passed by value
  Unary,    // op operand
  Binary,   // left op right
  New,      // New name
  Me,       // Me
  Omitted,  // an argument left out of a list: f a,,b
};

enum class VbsLiteralKind { Integer, Long, Double, String, Date, Boolean, Empty, Null, Nothing };

enum class VbsOperator {
  Imp,
  Eqv,
  Xor,
  Or,
  And,
  Not,
  Equal,
  NotEqual,
  Less,
  Greater,
  LessEqual,
  GreaterEqual,
  Is,
  Concat,
  Add,
  Subtract,
  Mod,
  IntDivide,
  Multiply,
  Divide,
  Negate,
  Plus,
  Power,
};

struct VbsExpr;
using VbsExprPtr = std::unique_ptr<VbsExpr>;

struct VbsExpr {
  VbsExprKind kind = VbsExprKind::Literal;
  VbsPosition position;
  // Literal
  VbsLiteralKind literal = VbsLiteralKind::Empty;
  std::int64_t integer = 0;  // Integer, Long; Boolean as 0 or -1
  double real = 0;           // Double
  // String and Date literals (a date as written between the #s), Name,
  // Member and New names.
  std::u16string text;
  VbsOperator op = VbsOperator::Add;
  VbsExprPtr left;   // Member's object, Call's target, Paren's, Unary's and Binary's left
  VbsExprPtr right;  // Binary
  std::vector<VbsExprPtr> arguments;  // Call
};

// ---- Statements ----

enum class VbsStatementKind {
  Dim,    // Dim, Public and Private variables (visibility)
  ReDim,  // preserve
  Const,
  Erase,
  Assign,   // target = value
  Set,      // Set target = value
  Call,     // target arguments (no parentheses), or target alone
  If,       // branches; the last without condition is Else
  Select,   // value, branches (cases)
  For,      // name = value To limit [Step step]
  ForEach,  // name In value
  Do,       // test, value (the condition, null for none)
  While,    // value
  With,     // value
  Exit,     // exitKind
  OnErrorResumeNext,
  OnErrorGoTo0,
};

enum class VbsVisibility { Default, Public, Private };

// Where a Do loop tests its condition.
enum class VbsLoopTest { None, WhileBefore, UntilBefore, WhileAfter, UntilAfter };

enum class VbsExitKind { Do, For, Sub, Function, Property };

struct VbsDeclaration {
  VbsPosition position;
  std::u16string name;
  bool array = false;              // declared with parentheses
  std::vector<VbsExprPtr> bounds;  // upper bounds; none for a dynamic array
  VbsExprPtr value;                // Const
};

enum class VbsCaseKind { Value, Range, Is };

struct VbsCaseItem {
  VbsCaseKind kind = VbsCaseKind::Value;
  VbsOperator op = VbsOperator::Equal;  // Is
  VbsExprPtr value;                     // Range: the lower end
  VbsExprPtr upper;                     // Range
};

struct VbsStatement;
using VbsStatementPtr = std::unique_ptr<VbsStatement>;
using VbsBlock = std::vector<VbsStatementPtr>;

struct VbsBranch {
  VbsPosition position;
  VbsExprPtr condition;            // If and ElseIf; null for Else
  std::vector<VbsCaseItem> cases;  // Select's Case; empty for Case Else
  bool otherwise = false;          // Else, Case Else
  VbsBlock body;
};

struct VbsStatement {
  VbsStatementKind kind = VbsStatementKind::Call;
  VbsPosition position;
  VbsVisibility visibility = VbsVisibility::Default;
  bool preserve = false;
  std::vector<VbsDeclaration> declarations;  // Dim, ReDim, Const; Erase's names
  VbsExprPtr target;                         // Assign, Set, Call
  VbsExprPtr value;
  VbsExprPtr limit;                   // For
  VbsExprPtr step;                    // For, null without Step
  std::vector<VbsExprPtr> arguments;  // Call
  std::u16string name;                // For, For Each
  std::vector<VbsBranch> branches;    // If, Select
  VbsBlock body;                      // For, For Each, Do, While, With
  VbsLoopTest test = VbsLoopTest::None;
  VbsExitKind exitKind = VbsExitKind::Do;
};

// ---- Procedures, classes, the program ----

enum class VbsProcedureKind { Sub, Function, PropertyGet, PropertyLet, PropertySet };

struct VbsParameter {
  std::u16string name;
  bool byVal = false;
  bool array = false;
};

struct VbsProcedure {
  VbsPosition position;
  VbsProcedureKind kind = VbsProcedureKind::Sub;
  VbsVisibility visibility = VbsVisibility::Default;
  bool isDefault = false;
  std::u16string name;
  std::vector<VbsParameter> parameters;
  VbsBlock body;
};

struct VbsClass {
  VbsPosition position;
  std::u16string name;
  VbsBlock fields;  // Dim, Public, Private and Const statements
  std::vector<VbsProcedure> procedures;
};

// A parsed macro. The procedures and classes are collected apart from the
// top-level code so that they all exist before any code runs: a call may
// come before the definition it calls.
struct VbsProgram {
  bool optionExplicit = false;
  VbsBlock statements;
  std::vector<VbsProcedure> procedures;
  std::vector<VbsClass> classes;
};

// Names compare without regard to ASCII case.
bool EqualVbsNames(std::u16string_view a, std::u16string_view b);
// A name in one case, for maps of names.
std::u16string VbsNameKey(std::u16string_view name);

}  // namespace norvane
