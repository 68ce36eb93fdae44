#pragma once
// The automation frame's tests: a small type library of one dual test
// interface, built from its description at run time and set as the
// classes' library while the fixture lives, and an object of it.

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Components/Qorv32/typegen/IdlModel.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/com/TypeLib.h"
#include "Platform/com/Variant.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::automation::test {

inline constexpr IID kTestObjectIid = {
    0xF06B7A70, 0x66DD, 0x1069, {0x8F, 0xB7, 0xAA, 0x00, 0x04, 0x00, 0x4D, 0x05}};

inline constexpr char kTestLibrary[] = R"(
[uuid(F06B7A71-66DD-1069-8FB7-AA0004004D05), version(1.0), lcid(0x409)]
library FrameTest {
  importlib("stdole2.tlb");
  [uuid(F06B7A70-66DD-1069-8FB7-AA0004004D05), dual, oleautomation]
  interface ITestObject : IDispatch {
    [id(1)] HRESULT Fail([in] BSTR text);
    [id(2)] HRESULT FailQuietly();
    [id(3), propget] HRESULT Thread([out, retval] long* id);
  };
};
)";

// The interface as the description lays it out.
struct ITestObject : IDispatch {
  virtual HRESULT Fail(BSTR text) = 0;
  virtual HRESULT FailQuietly() = 0;
  virtual HRESULT Thread(std::int32_t* id) = 0;

 protected:
  ~ITestObject() = default;
};

class TestTypeLibrary {
 public:
  TestTypeLibrary() {
    typegen::IdlLibrary description;
    std::string error;
    std::string table;
    if (!typegen::ParseIdl(kTestLibrary, &description, &error) ||
        !typegen::BuildTypeTable(description, &table, &error)) {
      ADD_FAILURE() << error;
      return;
    }
    EXPECT_EQ(LoadTypeLibFromMemory(table, &library_), S_OK);
    SetAutomationTypeLibrary(library_);
  }
  ~TestTypeLibrary() {
    SetAutomationTypeLibrary(nullptr);
    if (library_ != nullptr) library_->Release();
  }
  TestTypeLibrary(const TestTypeLibrary&) = delete;
  TestTypeLibrary& operator=(const TestTypeLibrary&) = delete;
  ITypeLib* library() const { return library_; }

 private:
  ITypeLib* library_ = nullptr;
};

// Fail sets error information with its text; FailQuietly fails without
// any; Thread is the thread the member ran on.
class TestObject final : public CountedFrameDispatch<ITestObject> {
 public:
  explicit TestObject(ClassTypeInfo* type) : CountedFrameDispatch<ITestObject>(type) {}

  HRESULT Fail(BSTR text) override {
    ICreateErrorInfo* create = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&create))) {
      create->SetSource(u"Norvane");
      create->SetDescription(text);
      IErrorInfo* info = nullptr;
      if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
      }
      create->Release();
    }
    return E_FAIL;
  }
  HRESULT FailQuietly() override { return E_INVALIDARG; }
  HRESULT Thread(std::int32_t* id) override {
    *id = static_cast<std::int32_t>(GetCurrentThreadId());
    return S_OK;
  }
};

// What a call by name gave: Invoke's result and, for DISP_E_EXCEPTION,
// the member's failure and its text ("(none)" without one).
struct CallOutcome {
  HRESULT hr = S_OK;
  HRESULT failure = S_OK;
  std::u16string text;
};

// Calls a member by name with one text argument (none for null).
inline CallOutcome InvokeMethod(IDispatch* dispatch, const char16_t* name, const char16_t* text) {
  CallOutcome outcome;
  std::u16string copy(name);
  OLECHAR* names[] = {copy.data()};
  DISPID id = 0;
  outcome.hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(outcome.hr)) return outcome;
  VARIANT argument;
  VariantInit(&argument);
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  if (text != nullptr) {
    argument.vt = VT_BSTR;
    argument.bstrVal = SysAllocString(text);
    params = DISPPARAMS{&argument, nullptr, 1, 0};
  }
  EXCEPINFO exception{};
  outcome.hr =
      dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, &exception, nullptr);
  VariantClear(&argument);
  if (outcome.hr == DISP_E_EXCEPTION) {
    outcome.failure = exception.scode;
    outcome.text = exception.bstrDescription != nullptr ? std::u16string(exception.bstrDescription)
                                                        : std::u16string(u"(none)");
  }
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return outcome;
}

// The calling thread's error description, taken; "(none)" without one.
inline std::u16string ErrorText() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return u"(none)";
  norvane::ScopedBstr text;
  info->GetDescription(text.put());
  info->Release();
  return text.get() != nullptr ? std::u16string(text.get()) : std::u16string();
}

}  // namespace norvane::automation::test
