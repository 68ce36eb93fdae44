/*
 * Lists the running object table and calls one member on an object entered there, by late binding.
 * CallMember works in stages and stops at the first failure with a message in *answer: the
 * interface identifier from the entry's text, the member's identifier from the type library, the
 * object from the table, then Invoke. The member is looked up in the library, so a wrong name
 * fails before the object is asked for. Neither function initialises COM; the caller does so
 * first.
 */
#include "tools/automation-probe/AutomationProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Platform/com/Guid.h"
#include "Platform/com/Moniker.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/com/Variant.h"
#include "Platform/core/Utf16Text.h"

namespace automation_probe {
namespace {

std::string codeText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

// A moniker whose display name is the entry's name as listed.
HRESULT monikerOf(const std::u16string& name, IMoniker** moniker) {
  // A listed item name already contains its ! marks, so the delimiter is empty and the moniker's
  // name matches the listing.
  if (!name.empty() && name[0] == u'/') return CreateFileMoniker(name.c_str(), moniker);
  return CreateItemMoniker(u"", name.c_str(), moniker);
}

// The interface an entry "!{iid}!..." names.
bool interfaceOf(const std::string& entry, IID* iid) {
  // One ! and the 38 characters of a braced GUID make 39, the shortest entry that can hold an
  // interface.
  if (entry.size() < 39 || entry[0] != '!') return false;
  return GuidFromString(entry.substr(1, 38), iid);
}

}  // namespace

std::vector<std::string> RunningEntries() {
  std::vector<std::u16string> names;
  std::vector<std::string> listed;
  if (FAILED(RunningObjectNames(&names))) return listed;
  for (const std::u16string& name : names) listed.push_back(norvane::Utf16ToUtf8(name));
  std::sort(listed.begin(), listed.end());
  return listed;
}

HRESULT CallMember(ITypeLib* library, const std::string& entry, const std::string& member,
                   const std::vector<std::string>& arguments, std::string* answer) {
  answer->clear();
  IID iid;
  if (!interfaceOf(entry, &iid)) {
    *answer = "the entry names no interface";
    return E_INVALIDARG;
  }
  ITypeInfo* info = nullptr;
  // A null library is reported as missing type information, not dereferenced.
  HRESULT hr = library != nullptr ? library->GetTypeInfoOfGuid(iid, &info) : E_FAIL;
  if (FAILED(hr)) {
    *answer = "no type information for the entry's interface: " + codeText(hr);
    return hr;
  }
  std::u16string wide = norvane::Utf8ToUtf16(member);
  OLECHAR* names[] = {wide.data()};
  DISPID id = 0;
  hr = info->GetIDsOfNames(names, 1, &id);
  info->Release();
  if (FAILED(hr)) {
    *answer = "no member " + member + ": " + codeText(hr);
    return hr;
  }
  IRunningObjectTable* table = nullptr;
  IMoniker* moniker = nullptr;
  IUnknown* object = nullptr;
  hr = GetRunningObjectTable(0, &table);
  // From here each step runs only if the one before succeeded, and hr keeps the first failure.
  if (SUCCEEDED(hr)) hr = monikerOf(norvane::Utf8ToUtf16(entry), &moniker);
  if (SUCCEEDED(hr)) hr = table->GetObject(moniker, &object);
  if (moniker != nullptr) moniker->Release();
  IDispatch* dispatch = nullptr;
  if (SUCCEEDED(hr))
    hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (object != nullptr) object->Release();
  if (FAILED(hr)) {
    *answer = "the entry's object cannot be reached: " + codeText(hr);
    return hr;
  }
  // Arguments go last first.
  std::vector<VARIANT> values(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // Of three arguments the first lands in values[2] and the last in values[0].
    VARIANT& value = values[arguments.size() - 1 - i];
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(norvane::Utf8ToUtf16(arguments[i]).c_str());
  }
  DISPPARAMS params{values.empty() ? nullptr : values.data(), nullptr,
                    static_cast<UINT>(values.size()), 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception;
  std::memset(&exception, 0, sizeof exception);
  hr = dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result,
                        &exception, nullptr);
  dispatch->Release();
  // Clearing also frees the strings allocated for the arguments, whether or not the call
  // succeeded.
  for (VARIANT& value : values) VariantClear(&value);
  if (hr == DISP_E_EXCEPTION) {
    // An exception without a code of its own still has to count as a failure.
    hr = exception.scode != 0 ? exception.scode : E_FAIL;
    *answer = codeText(hr);
    if (exception.bstrDescription != nullptr)
      *answer += " " + norvane::Utf16ToUtf8(exception.bstrDescription);
  } else if (FAILED(hr)) {
    *answer = codeText(hr);
  } else {
    // A result that has no text form is named by its type number; hr stays the call's own success
    // code.
    VARIANT text;
    VariantInit(&text);
    if (result.vt == VT_EMPTY) {
      *answer = "(no value)";
    } else if (SUCCEEDED(VariantChangeType(&text, &result, 0, VT_BSTR))) {
      *answer = norvane::Utf16ToUtf8(text.bstrVal != nullptr ? text.bstrVal : u"");
    } else {
      *answer = "(a value of type " + std::to_string(result.vt) + ")";
    }
    VariantClear(&text);
  }
  VariantClear(&result);
  // These are null unless Invoke filled them, thanks to the memset above, and SysFreeString
  // accepts null.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

}  // namespace automation_probe
