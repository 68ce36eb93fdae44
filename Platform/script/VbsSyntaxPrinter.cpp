/*
 * Turns a parsed VBScript tree into text by walking it recursively. Statements call the expression
 * printer for their operands and call themselves, through Block, for nested bodies, while small
 * tables supply the keyword for each enumerator. All state is in the returned strings, so a call
 * depends only on the node it is given. The helpers agree on spacing: list helpers such as Block
 * and Arguments put a space before each item, so an empty list adds nothing before the closing
 * parenthesis. Line breaks are added only at program level.
 */
#include "Platform/script/VbsSyntaxPrinter.h"

#include <cstdio>

#include "Platform/core/Utf16Text.h"

namespace norvane {

namespace {

// Negate shares "-" with Subtract and Plus shares "+" with Add. The number of operands tells them
// apart in the output: "(- x)" is unary, "(- x y)" is binary.
const char* OperatorText(VbsOperator op) {
  switch (op) {
    case VbsOperator::Imp:
      return "imp";
    case VbsOperator::Eqv:
      return "eqv";
    case VbsOperator::Xor:
      return "xor";
    case VbsOperator::Or:
      return "or";
    case VbsOperator::And:
      return "and";
    case VbsOperator::Not:
      return "not";
    case VbsOperator::Equal:
      return "=";
    case VbsOperator::NotEqual:
      return "<>";
    case VbsOperator::Less:
      return "<";
    case VbsOperator::Greater:
      return ">";
    case VbsOperator::LessEqual:
      return "<=";
    case VbsOperator::GreaterEqual:
      return ">=";
    case VbsOperator::Is:
      return "is";
    case VbsOperator::Concat:
      return "&";
    case VbsOperator::Add:
      return "+";
    case VbsOperator::Subtract:
      return "-";
    case VbsOperator::Mod:
      return "mod";
    case VbsOperator::IntDivide:
      return "\\";
    case VbsOperator::Multiply:
      return "*";
    case VbsOperator::Divide:
      return "/";
    case VbsOperator::Negate:
      return "-";
    case VbsOperator::Plus:
      return "+";
    case VbsOperator::Power:
      return "^";
  }
  // Reached only by a value outside the cases above. With no default label, a compiler that warns
  // about unhandled enumerators can point out one added later.
  return "?";
}

// Doubles each quote inside the text, as VBScript source does: a"b becomes "a""b". Working on
// single bytes is enough, because in UTF-8 the quote's byte never occurs inside a longer sequence.
std::string Quoted(const std::u16string& text) {
  std::string out = "\"";
  for (char c : Utf16ToUtf8(text)) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Suffixes and delimiters keep literals of different types apart: 5 prints as "5" for an Integer,
// "5&" for a Long and "5#" for a Double.
std::string Literal(const VbsExpr& expr) {
  char buffer[40];
  switch (expr.literal) {
    case VbsLiteralKind::Integer:
      return std::to_string(expr.integer);
    case VbsLiteralKind::Long:
      return std::to_string(expr.integer) + "&";
    case VbsLiteralKind::Double:
      // 17 significant digits identify a double exactly, so two different finite values never
      // print alike; 0.1 comes out as 0.10000000000000001#. The longest result, with sign, point
      // and a three-digit exponent, stays well under the 40 bytes.
      std::snprintf(buffer, sizeof buffer, "%.17g#", expr.real);
      return buffer;
    case VbsLiteralKind::String:
      return Quoted(expr.text);
    case VbsLiteralKind::Date:
      return "#" + Utf16ToUtf8(expr.text) + "#";
    case VbsLiteralKind::Boolean:
      // A Boolean is kept in the integer field, where anything but zero counts as true.
      return expr.integer ? "true" : "false";
    case VbsLiteralKind::Empty:
      return "empty";
    case VbsLiteralKind::Null:
      return "null";
    case VbsLiteralKind::Nothing:
      return "nothing";
  }
  return "?";
}

// Callers append this straight after a header and then close the parenthesis. The pointers are
// dereferenced unchecked, so a block must not hold a null statement.
std::string Block(const VbsBlock& block) {
  std::string out;
  for (const VbsStatementPtr& statement : block) out += " " + PrintVbsStatement(*statement);
  return out;
}

// An argument left out in the script has to be a node of kind Omitted, not a null pointer. It
// prints as "(missing)" and so keeps the later arguments in their places: "(call f 1 (missing)
// 3)".
std::string Arguments(const std::vector<VbsExprPtr>& arguments) {
  std::string out;
  for (const VbsExprPtr& argument : arguments) out += " " + PrintVbsExpr(*argument);
  return out;
}

// The trailing space is part of the result, so it can stand directly before a keyword, and Default
// leaves no gap.
std::string Visibility(VbsVisibility visibility) {
  switch (visibility) {
    case VbsVisibility::Public:
      return "public ";
    case VbsVisibility::Private:
      return "private ";
    case VbsVisibility::Default:
      break;
  }
  return "";
}

// The value is tested first, so a declaration with a value prints as a name and value pair even if
// it is also marked as an array. An array without bounds still gets parentheses: a plain a, a
// dynamic b() and a c(5) print as " a (b) (c 5)".
std::string Declarations(const VbsStatement& statement) {
  std::string out;
  for (const VbsDeclaration& declaration : statement.declarations) {
    std::string name = Utf16ToUtf8(declaration.name);
    if (declaration.value) {
      out += " (" + name + " " + PrintVbsExpr(*declaration.value) + ")";
    } else if (declaration.array) {
      out += " (" + name + Arguments(declaration.bounds) + ")";
    } else {
      out += " " + name;
    }
  }
  return out;
}

// Wraps the whole list in one pair of parentheses: Case 1, 5 To 7, Is > 9 prints as "(1 (to 5 7)
// (is > 9))". The upper expression is read only for a range and the operator only for an Is item.
std::string CaseItems(const std::vector<VbsCaseItem>& items) {
  std::string out = "(";
  for (size_t i = 0; i < items.size(); ++i) {
    const VbsCaseItem& item = items[i];
    if (i > 0) out += " ";
    switch (item.kind) {
      case VbsCaseKind::Value:
        out += PrintVbsExpr(*item.value);
        break;
      case VbsCaseKind::Range:
        out += "(to " + PrintVbsExpr(*item.value) + " " + PrintVbsExpr(*item.upper) + ")";
        break;
      case VbsCaseKind::Is:
        out += std::string("(is ") + OperatorText(item.op) + " " + PrintVbsExpr(*item.value) + ")";
        break;
    }
  }
  return out + ")";
}

// The "loop" prefix marks a test that stands after the body.
const char* LoopTestText(VbsLoopTest test) {
  switch (test) {
    case VbsLoopTest::WhileBefore:
      return "while";
    case VbsLoopTest::UntilBefore:
      return "until";
    case VbsLoopTest::WhileAfter:
      return "loopwhile";
    case VbsLoopTest::UntilAfter:
      return "loopuntil";
    case VbsLoopTest::None:
      break;
  }
  return "";
}

const char* ExitText(VbsExitKind kind) {
  switch (kind) {
    case VbsExitKind::Do:
      return "do";
    case VbsExitKind::For:
      return "for";
    case VbsExitKind::Sub:
      return "sub";
    case VbsExitKind::Function:
      return "function";
    case VbsExitKind::Property:
      return "property";
  }
  return "?";
}

const char* ProcedureText(VbsProcedureKind kind) {
  switch (kind) {
    case VbsProcedureKind::Sub:
      return "sub";
    case VbsProcedureKind::Function:
      return "function";
    case VbsProcedureKind::PropertyGet:
      return "property-get";
    case VbsProcedureKind::PropertyLet:
      return "property-let";
    case VbsProcedureKind::PropertySet:
      return "property-set";
  }
  return "?";
}

}  // namespace

// Needs the operands of each kind to be set: left for Call, Paren, Unary and Binary, and right as
// well for Binary. Only Member may lack its left side.
std::string PrintVbsExpr(const VbsExpr& expr) {
  switch (expr.kind) {
    case VbsExprKind::Literal:
      return Literal(expr);
    case VbsExprKind::Name:
      return Utf16ToUtf8(expr.text);
    case VbsExprKind::Member:
      // No left side means a leading dot, as in ".Name" inside a With block.
      if (!expr.left) return "(.with " + Utf16ToUtf8(expr.text) + ")";
      return "(. " + PrintVbsExpr(*expr.left) + " " + Utf16ToUtf8(expr.text) + ")";
    case VbsExprKind::Call:
      return "(call " + PrintVbsExpr(*expr.left) + Arguments(expr.arguments) + ")";
    // Parentheses from the source stay visible, so f((x)) and f(x) give different text.
    case VbsExprKind::Paren:
      return "(paren " + PrintVbsExpr(*expr.left) + ")";
    case VbsExprKind::Unary:
      return std::string("(") + OperatorText(expr.op) + " " + PrintVbsExpr(*expr.left) + ")";
    case VbsExprKind::Binary:
      return std::string("(") + OperatorText(expr.op) + " " + PrintVbsExpr(*expr.left) + " " +
             PrintVbsExpr(*expr.right) + ")";
    case VbsExprKind::New:
      return "(new " + Utf16ToUtf8(expr.text) + ")";
    case VbsExprKind::Me:
      return "me";
    case VbsExprKind::Omitted:
      return "(missing)";
  }
  return "?";
}

std::string PrintVbsStatement(const VbsStatement& s) {
  switch (s.kind) {
    case VbsStatementKind::Dim:
      // Here the visibility replaces the keyword "dim", whereas for Const it is a prefix, as in
      // "(private const ...)".
      switch (s.visibility) {
        case VbsVisibility::Public:
          return "(public" + Declarations(s) + ")";
        case VbsVisibility::Private:
          return "(private" + Declarations(s) + ")";
        case VbsVisibility::Default:
          break;
      }
      return "(dim" + Declarations(s) + ")";
    case VbsStatementKind::ReDim:
      return std::string("(redim") + (s.preserve ? " preserve" : "") + Declarations(s) + ")";
    case VbsStatementKind::Const:
      return "(" + Visibility(s.visibility) + "const" + Declarations(s) + ")";
    case VbsStatementKind::Erase:
      return "(erase" + Declarations(s) + ")";
    case VbsStatementKind::Assign:
      return "(let " + PrintVbsExpr(*s.target) + " " + PrintVbsExpr(*s.value) + ")";
    case VbsStatementKind::Set:
      return "(set " + PrintVbsExpr(*s.target) + " " + PrintVbsExpr(*s.value) + ")";
    case VbsStatementKind::Call:
      return "(callstmt " + PrintVbsExpr(*s.target) + Arguments(s.arguments) + ")";
    case VbsStatementKind::If: {
      std::string out = "(if";
      for (const VbsBranch& branch : s.branches) {
        // The condition is read only when the branch is not the Else, so an Else may leave it
        // null. If a Then x = 1 Else x = 2 prints as "(if (a (let x 1)) (else (let x 2)))".
        out += branch.otherwise ? " (else" : " (" + PrintVbsExpr(*branch.condition);
        out += Block(branch.body) + ")";
      }
      return out + ")";
    }
    case VbsStatementKind::Select: {
      std::string out = "(select " + PrintVbsExpr(*s.value);
      for (const VbsBranch& branch : s.branches) {
        out += branch.otherwise ? " (caseelse" : " (case " + CaseItems(branch.cases);
        out += Block(branch.body) + ")";
      }
      return out + ")";
    }
    case VbsStatementKind::For: {
      std::string out = "(for " + Utf16ToUtf8(s.name) + " " + PrintVbsExpr(*s.value) + " " +
                        PrintVbsExpr(*s.limit);
      // Shown only when the tree holds a step, so a loop without one differs from one that says
      // Step 1.
      if (s.step) out += " (step " + PrintVbsExpr(*s.step) + ")";
      return out + Block(s.body) + ")";
    }
    case VbsStatementKind::ForEach:
      return "(foreach " + Utf16ToUtf8(s.name) + " " + PrintVbsExpr(*s.value) + Block(s.body) + ")";
    case VbsStatementKind::Do: {
      std::string test;
      if (s.test != VbsLoopTest::None) {
        test = std::string(" (") + LoopTestText(s.test) + " " + PrintVbsExpr(*s.value) + ")";
      }
      // The test goes on the side of the body where the script has it: "(do (while x) ...)"
      // against "(do ... (loopwhile x))".
      bool after = s.test == VbsLoopTest::WhileAfter || s.test == VbsLoopTest::UntilAfter;
      return "(do" + (after ? "" : test) + Block(s.body) + (after ? test : "") + ")";
    }
    case VbsStatementKind::While:
      return "(while " + PrintVbsExpr(*s.value) + Block(s.body) + ")";
    case VbsStatementKind::With:
      return "(with " + PrintVbsExpr(*s.value) + Block(s.body) + ")";
    case VbsStatementKind::Exit:
      return std::string("(exit ") + ExitText(s.exitKind) + ")";
    case VbsStatementKind::OnErrorResumeNext:
      return "(onerror resumenext)";
    case VbsStatementKind::OnErrorGoTo0:
      return "(onerror goto0)";
  }
  return "?";
}

// The parameter list is printed even when empty. Only by-value parameters are marked, and arrays
// get "()" after the name: "(sub f ((byval a) b()) ...)".
std::string PrintVbsProcedure(const VbsProcedure& procedure) {
  std::string out = "(" + Visibility(procedure.visibility) +
                    (procedure.isDefault ? "default " : "") + ProcedureText(procedure.kind) + " " +
                    Utf16ToUtf8(procedure.name) + " (";
  for (size_t i = 0; i < procedure.parameters.size(); ++i) {
    const VbsParameter& parameter = procedure.parameters[i];
    if (i > 0) out += " ";
    std::string name = Utf16ToUtf8(parameter.name) + (parameter.array ? "()" : "");
    out += parameter.byVal ? "(byval " + name + ")" : name;
  }
  return out + ")" + Block(procedure.body) + ")";
}

std::string PrintVbsProgram(const VbsProgram& program) {
  std::string out;
  if (program.optionExplicit) out += "(option explicit)\n";
  for (const VbsStatementPtr& statement : program.statements)
    out += PrintVbsStatement(*statement) + "\n";
  for (const VbsProcedure& procedure : program.procedures)
    out += PrintVbsProcedure(procedure) + "\n";
  for (const VbsClass& definition : program.classes) {
    // A class takes one line with its fields first and its procedures after them, whatever their
    // order in the source.
    out += "(class " + Utf16ToUtf8(definition.name);
    out += Block(definition.fields);
    for (const VbsProcedure& procedure : definition.procedures)
      out += " " + PrintVbsProcedure(procedure);
    out += ")\n";
  }
  return out;
}

}  // namespace norvane
