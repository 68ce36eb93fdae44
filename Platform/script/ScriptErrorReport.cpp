// The error object an engine hands its site's OnScriptError.

#include "Platform/script/ScriptErrorReport.h"

#include "Platform/com/ComObject.h"

namespace norvane {

namespace {

// Turns the facts of a failed run into the two forms a host reads: an EXCEPINFO and an
// IActiveScriptError object. The object owns copies of the facts and of the source line, so it
// stays valid after the run-time that failed is gone. GetExceptionInfo goes through
// FillScriptException, the same routine that fills a caller's own EXCEPINFO, so both carry the
// same values. An empty text becomes a null BSTR there.
BSTR AllocateFact(const std::u16string& text) {
  return text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

class ScriptErrorReport final : public SingleInterfaceObject<IActiveScriptError> {
 public:
  ScriptErrorReport(ScriptErrorFacts facts, std::u16string line)
      : facts_(std::move(facts)), line_(std::move(line)) {}
  HRESULT GetExceptionInfo(EXCEPINFO* exception) override {
    if (exception == nullptr) return E_POINTER;
    FillScriptException(facts_, exception);
    return S_OK;
  }
  HRESULT GetSourcePosition(DWORD* context, ULONG* line, std::int32_t* character) override {
    if (context) *context = 0;
    if (line) *line = static_cast<ULONG>(facts_.line);
    if (character) *character = facts_.character;
    return S_OK;
  }
  HRESULT GetSourceLineText(BSTR* text) override {
    if (text == nullptr) return E_POINTER;
    *text = SysAllocStringLen(line_.data(), static_cast<UINT>(line_.size()));
    return S_OK;
  }

 private:
  bool answers(const IID& iid) const override { return iid == IID_IActiveScriptError; }

  ScriptErrorFacts facts_;
  std::u16string line_;
};

}  // namespace

void FillScriptException(const ScriptErrorFacts& facts, EXCEPINFO* exception) {
  *exception = EXCEPINFO{};
  exception->scode = facts.code;
  // The strings are allocated anew on each call, so every filled EXCEPINFO has its own set to
  // free.
  exception->bstrSource = AllocateFact(facts.source);
  exception->bstrDescription = AllocateFact(facts.description);
  exception->bstrHelpFile = AllocateFact(facts.helpFile);
  exception->dwHelpContext = facts.helpContext;
}

std::u16string ScriptLineText(const std::u16string& text, int line) {
  size_t start = 0;
  for (int i = 0; i < line; ++i) {
    start = text.find_first_of(u"\r\n", start);
    // A line number beyond the last break gives an empty text.
    if (start == std::u16string::npos) return u"";
    start += (text[start] == u'\r' && start + 1 < text.size() && text[start + 1] == u'\n') ? 2 : 1;
  }
  size_t end = text.find_first_of(u"\r\n", start);
  return text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

IActiveScriptError* NewScriptErrorReport(ScriptErrorFacts facts, std::u16string lineText) {
  return new ScriptErrorReport(std::move(facts), std::move(lineText));
}

}  // namespace norvane
