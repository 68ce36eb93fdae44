#include "Client/Program/Source/windows/HistoryWindowObject.h"

#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/windows/HistoryWindow.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/TypeLib.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// The HistoryWindow interface's type information, fetched once from the
// program's type library; null without one.
ITypeInfo* historyTypeInfo() {
  static ITypeInfo* info = nullptr;
  if (info == nullptr && Startup().ole.typeLibrary != nullptr) {
    if (FAILED(Startup().ole.typeLibrary->GetTypeInfoOfGuid(automation::IID_HistoryWindow, &info)))
      info = nullptr;
  }
  return info;
}

WindowHandle dialogWindow() { return windows::HistoryWindow::instance().window; }

bool windowRect(Rect* rect) {
  const WindowHandle window = dialogWindow();
  return window != 0 && GetWindowRect(window, rect);
}

}  // namespace

HistoryWindowObject* HistoryWindowObject::create() { return new HistoryWindowObject(); }

HRESULT HistoryWindowObject::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == automation::IID_HistoryWindow) {
    *object = static_cast<automation::HistoryWindow*>(this);
  } else if (iid == IID_ISupportErrorInfo) {
    *object = static_cast<ISupportErrorInfo*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG HistoryWindowObject::AddRef() { return ++references_; }

ULONG HistoryWindowObject::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT HistoryWindowObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT HistoryWindowObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeInfo* found = historyTypeInfo();
  if (found == nullptr) return E_FAIL;
  found->AddRef();
  *info = found;
  return S_OK;
}

HRESULT HistoryWindowObject::GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID,
                                           DISPID* ids) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* info = historyTypeInfo();
  if (info == nullptr) return E_FAIL;
  return DispGetIDsOfNames(info, names, count, ids);
}

HRESULT HistoryWindowObject::Invoke(DISPID member, const IID& iid, LCID, WORD flags,
                                    DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                    UINT* argError) {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* info = historyTypeInfo();
  if (info == nullptr) return E_FAIL;
  SetErrorInfo(0, nullptr);
  return info->Invoke(static_cast<automation::HistoryWindow*>(this), member, flags, params, result,
                      exception, argError);
}

HRESULT HistoryWindowObject::InterfaceSupportsErrorInfo(const IID& iid) {
  return iid == automation::IID_HistoryWindow ? S_OK : S_FALSE;
}

HRESULT HistoryWindowObject::get_Application(automation::_Application** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return E_NOTIMPL;  // the application object is not reachable from here yet
}

HRESULT HistoryWindowObject::Activate() {
  windows::HistoryWindow::instance().show(true);
  return S_OK;
}

HRESULT HistoryWindowObject::get_Visible(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const WindowHandle window = dialogWindow();
  *pVal = window != 0 && IsWindowVisible(window) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HistoryWindowObject::put_Visible(VARIANT_BOOL newValue) {
  const WindowHandle window = dialogWindow();
  if (window == 0) return E_FAIL;
  ShowWindow(window, newValue != VARIANT_FALSE ? kSwShowNa : kSwHide);
  return S_OK;
}

HRESULT HistoryWindowObject::get_Left(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  *pVal = rect.left;
  return S_OK;
}

HRESULT HistoryWindowObject::get_Top(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  *pVal = rect.top;
  return S_OK;
}

HRESULT HistoryWindowObject::get_Width(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  *pVal = rect.right - rect.left;
  return S_OK;
}

HRESULT HistoryWindowObject::get_Height(std::int32_t* pVal) {
  if (pVal == nullptr) return E_POINTER;
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  *pVal = rect.bottom - rect.top;
  return S_OK;
}

HRESULT HistoryWindowObject::put_Left(std::int32_t newValue) {
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  SetWindowPos(dialogWindow(), 0, newValue, rect.top, 0, 0,
               kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  return S_OK;
}

HRESULT HistoryWindowObject::put_Top(std::int32_t newValue) {
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  SetWindowPos(dialogWindow(), 0, rect.left, newValue, 0, 0,
               kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  return S_OK;
}

HRESULT HistoryWindowObject::put_Width(std::int32_t newValue) {
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  if (newValue < 0) return E_INVALIDARG;
  SetWindowPos(dialogWindow(), 0, 0, 0, newValue, rect.bottom - rect.top,
               kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
  return S_OK;
}

HRESULT HistoryWindowObject::put_Height(std::int32_t newValue) {
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  if (newValue < 0) return E_INVALIDARG;
  SetWindowPos(dialogWindow(), 0, 0, 0, rect.right - rect.left, newValue,
               kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
  return S_OK;
}

HRESULT HistoryWindowObject::get_AutoPopup(VARIANT_BOOL* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = windows::HistoryWindow::instance().autoPopup() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HistoryWindowObject::put_AutoPopup(VARIANT_BOOL newValue) {
  windows::HistoryWindow::instance().setAutoPopup(newValue != VARIANT_FALSE);
  return S_OK;
}

HRESULT HistoryWindowObject::get_Text(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  const std::u16string text = windows::HistoryWindow::instance().text();
  *pVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *pVal == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace norvane::windows
