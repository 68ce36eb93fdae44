#pragma once
// The error a run ended with, as an engine tells its site of it
// (IActiveScriptError), for either language.

#include <cstdint>
#include <string>

#include "Platform/script/ActiveScript.h"

namespace norvane {

struct ScriptErrorFacts {
  HRESULT code = 0;
  std::u16string source;
  std::u16string description;
  std::u16string helpFile;
  DWORD helpContext = 0;
  int line = 0;       // 0-based
  int character = 0;  // 0-based
};

// The facts as an EXCEPINFO whose texts the caller frees.
void FillScriptException(const ScriptErrorFacts& facts, EXCEPINFO* exception);
// Line `line` (0-based) of text, without its line break.
std::u16string ScriptLineText(const std::u16string& text, int line);
// A new error object with one reference.
IActiveScriptError* NewScriptErrorReport(ScriptErrorFacts facts, std::u16string lineText);

}  // namespace norvane
