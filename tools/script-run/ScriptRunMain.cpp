// script-run --parse FILE: prints the syntax tree of the VBScript macro in
// FILE, one statement or definition a line, or its compilation error
// ("FILE:3:5: error 1014 (800A03F6): Expected 'End'", line and character
// counted from 1 as the macro's error messages count them) with status 1.
// script-run [--typelib LIBRARY] FILE: runs the macro with a recording
// host whose members answer every name the macro does not define (after
// the enumeration values of LIBRARY, a type library file): each call and
// put is printed ("Command(40,3)", "StatusText=a", "recs.WriteToFile(...)")
// and answers Empty, a get without arguments answers a recorder of that
// name; an error the run ends with is printed as a compilation error is.
// A file whose name ends in ".qvjs" runs as JScript, on the same host.
// The file is UTF-8 (a byte-order mark is skipped) or UTF-16 with its mark.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/com/TypeLib.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/JsRuntime.h"
#include "Platform/script/VbsOperations.h"
#include "Platform/script/VbsParser.h"
#include "Platform/script/VbsRuntime.h"
#include "Platform/script/VbsSyntaxPrinter.h"

namespace {

std::u16string MacroText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return norvane::BytesToUtf16(std::string_view(bytes).substr(2));
  }
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    return norvane::Utf8ToUtf16(std::string_view(bytes).substr(3));
  }
  return norvane::Utf8ToUtf16(bytes);
}

int Usage() {
  std::fprintf(stderr, "usage: script-run [--parse] FILE\n");
  return 2;
}

std::string Shown(const norvane::VbsValue& value) {
  if (value.isObject()) return value.dispatch() ? "[object]" : "Nothing";
  if (value.isNull()) return "Null";
  if (value.type() == VT_ERROR) return "";  // an omitted argument
  std::u16string text;
  norvane::VbsToText(value, &text);
  return norvane::Utf16ToUtf8(text);
}

// Takes every name; prints each call and put. A get without arguments
// answers a recorder named after it, so that its members print as
// "name.member(...)".
class RecordingHost final : public IDispatch {
 public:
  explicit RecordingHost(std::string prefix = "") : prefix_(std::move(prefix)) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT, LCID, DISPID* ids) override {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (norvane::EqualVbsNames(norvane::Utf8ToUtf16(names_[i]), names[0])) {
        ids[0] = static_cast<DISPID>(i) + 1;
        return S_OK;
      }
    }
    names_.push_back(norvane::Utf16ToUtf8(names[0]));
    ids[0] = static_cast<DISPID>(names_.size());
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    std::string name = id == 0 ? ""
                       : id >= 1 && static_cast<size_t>(id) <= names_.size()
                           ? names_[static_cast<size_t>(id) - 1]
                           : "";
    if (id != 0 && name.empty()) return DISP_E_MEMBERNOTFOUND;

    bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    UINT count = params->cArgs - (put ? 1 : 0);
    if (!put && count == 0 && result != nullptr) {
      result->vt = VT_DISPATCH;
      result->pdispVal = new RecordingHost(prefix_ + name + ".");
      return S_OK;
    }
    // A recorder called (JScript calls what a get answered) prints as its
    // own name.
    std::string line =
        id == 0 && !prefix_.empty() ? prefix_.substr(0, prefix_.size() - 1) : prefix_ + name;
    if (count > 0 || !put) {
      line += "(";
      for (UINT i = 0; i < count; ++i) {
        if (i > 0) line += ",";
        line += Shown(norvane::VbsValue::fromVariant(params->rgvarg[params->cArgs - 1 - i]));
      }
      line += ")";
    }
    if (put) line += "=" + Shown(norvane::VbsValue::fromVariant(params->rgvarg[0]));
    std::printf("%s\n", line.c_str());
    if (result != nullptr) VariantInit(result);
    return S_OK;
  }

 private:
  std::string prefix_;
  std::vector<std::string> names_;
  ULONG references_ = 1;
};

ITypeLib* ReadTypeLibrary(const char* typeLibrary) {
  ITypeLib* library = nullptr;
  std::u16string libraryPath = norvane::Utf8ToUtf16(typeLibrary);
  if (LoadTypeLib(libraryPath.c_str(), &library) != S_OK) {
    std::fprintf(stderr, "script-run: cannot read the type library %s\n", typeLibrary);
    return nullptr;
  }
  return library;
}

// Runs text on a recording host with either language's run-time; `line`
// and `column` give an error's position counted from 1.
template <typename Runtime, typename Position>
int RunOnRecordingHost(Runtime& runtime, const char* path, const std::u16string& text,
                       const char* typeLibrary, Position position) {
  auto* host = new RecordingHost();
  // The VBScript runtime takes any item; the JScript one may refuse.
  HRESULT added = S_OK;
  if constexpr (std::is_void_v<decltype(runtime.addNamedItem(u"Host", host, true))>) {
    runtime.addNamedItem(u"Host", host, true);
  } else {
    added = runtime.addNamedItem(u"Host", host, true);
  }
  host->Release();
  if (FAILED(added)) return 2;
  if (typeLibrary != nullptr) {
    ITypeLib* library = ReadTypeLibrary(typeLibrary);
    if (library == nullptr) return 2;
    const HRESULT constants = runtime.addTypeLibConstants(library);
    library->Release();
    if (FAILED(constants)) return 2;
  }
  if (runtime.run(text) != S_OK) {
    const auto& error = runtime.lastError();
    auto [line, column] = position(error);
    std::printf("%s:%d:%d: error %08X: %s\n", path, line, column, static_cast<unsigned>(error.code),
                norvane::Utf16ToUtf8(error.description).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool parseOnly = argc == 3 && std::string(argv[1]) == "--parse";
  const char* typeLibrary = argc == 4 && std::string(argv[1]) == "--typelib" ? argv[2] : nullptr;
  if (!parseOnly && argc != 2 && typeLibrary == nullptr) return Usage();
  const char* path = argv[argc - 1];
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "script-run: cannot read %s\n", path);
    return 2;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string name = path;
  bool jscript =
      name.size() > 5 &&
      norvane::EqualVbsNames(norvane::Utf8ToUtf16(name.substr(name.size() - 5)), u".qvjs");
  if (!parseOnly && jscript) {
    norvane::JsRuntime runtime;
    return RunOnRecordingHost(
        runtime, path, MacroText(bytes), typeLibrary,
        [](const norvane::JsRuntimeError& e) { return std::pair<int, int>(e.line + 1, 1); });
  }
  if (!parseOnly) {
    norvane::VbsRuntime runtime;
    return RunOnRecordingHost(
        runtime, path, MacroText(bytes), typeLibrary, [](const norvane::VbsRuntimeError& e) {
          return std::pair<int, int>(e.position.line + 1, e.position.column + 1);
        });
  }
  norvane::VbsProgram program;
  norvane::VbsError error;
  if (norvane::ParseVbs(MacroText(bytes), &program, &error) != 0) {
    std::printf("%s:%d:%d: error %d (%08X): %s\n", path, error.position.line + 1,
                error.position.column + 1, error.number, static_cast<unsigned>(error.code()),
                error.text().c_str());
    return 1;
  }
  std::fputs(norvane::PrintVbsProgram(program).c_str(), stdout);
  return 0;
}
