#pragma once
// The syntax tree as text, one line per statement and definition, each an
// S-expression: "(let x (+ 1 (* 2 3)))". Tests compare trees in this form
// and tools/script-run prints it.

#include <string>

#include "Platform/script/VbsSyntax.h"

namespace norvane {

std::string PrintVbsExpr(const VbsExpr& expr);
std::string PrintVbsStatement(const VbsStatement& statement);
std::string PrintVbsProcedure(const VbsProcedure& procedure);
// Option Explicit, the statements, then the procedures and the classes,
// one to a line.
std::string PrintVbsProgram(const VbsProgram& program);

}  // namespace norvane
