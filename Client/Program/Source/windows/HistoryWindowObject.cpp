/*
 * Answers automation calls on the program's single history window. The object holds no window
 * state of its own: each call goes to the shared instance or to its dialog handle, so two objects
 * report the same values. The place getters read the dialog's current rectangle and the setters
 * pass it to one placing helper; both fail with E_FAIL while there is no dialog.
 */
#include "Client/Program/Source/windows/HistoryWindowObject.h"

#include "Client/Program/Source/windows/AutomationPlacement.h"
#include "Client/Program/Source/windows/HistoryWindow.h"
#include "Platform/com/Bstr.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

automation::ClassTypeInfo gHistoryWindowType{automation::IID_HistoryWindow};

// Asked for at each call and not kept, so a dialog made or destroyed since the last call is
// noticed; 0 means there is none.
WindowHandle dialogWindow() { return windows::HistoryWindow::instance().window; }

bool windowRect(Rect* rect) {
  const WindowHandle window = dialogWindow();
  return window != 0 && GetWindowRect(window, rect);
}

// The whole current rectangle goes along with the one edge, so that the other edges can stay where
// they are.
HRESULT placeHistoryWindow(PlaceEdge edge, std::int32_t value) {
  Rect rect;
  if (!windowRect(&rect)) return E_FAIL;
  return PlaceWindowEdge(dialogWindow(), rect, edge, value);
}

}  // namespace

HistoryWindowObject::HistoryWindowObject() : CountedFrameDispatch(&gHistoryWindowType) {}

HistoryWindowObject* HistoryWindowObject::create() { return new HistoryWindowObject(); }

HRESULT HistoryWindowObject::get_Application(automation::_Application** pVal) {
  // The pointer is cleared before the failure is returned, so the caller never holds a stale
  // interface.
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
  // A missing dialog is reported as not visible with S_OK, whereas the place getters fail.
  const WindowHandle window = dialogWindow();
  *pVal = window != 0 && IsWindowVisible(window) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT HistoryWindowObject::put_Visible(VARIANT_BOOL newValue) {
  const WindowHandle window = dialogWindow();
  if (window == 0) return E_FAIL;
  // Shown without activation, so a script does not take the focus from the user. Any value but
  // VARIANT_FALSE counts as true.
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

// Moving or sizing a maximised window, or sizing a minimised one, is refused.
HRESULT HistoryWindowObject::put_Left(std::int32_t newValue) {
  return placeHistoryWindow(PlaceEdge::kLeft, newValue);
}
HRESULT HistoryWindowObject::put_Top(std::int32_t newValue) {
  return placeHistoryWindow(PlaceEdge::kTop, newValue);
}
HRESULT HistoryWindowObject::put_Width(std::int32_t newValue) {
  // A negative size is refused before the window is looked up; 0 is passed on.
  return newValue < 0 ? E_INVALIDARG : placeHistoryWindow(PlaceEdge::kWidth, newValue);
}
HRESULT HistoryWindowObject::put_Height(std::int32_t newValue) {
  return newValue < 0 ? E_INVALIDARG : placeHistoryWindow(PlaceEdge::kHeight, newValue);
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
  // An empty list still yields a BSTR of length 0, so null can only mean that the allocation
  // failed. The caller frees the string.
  return *pVal == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace norvane::windows
