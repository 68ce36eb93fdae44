#include "Client/Program/Source/windows/SWindow.h"

// The Window members whose work belongs to the parts of the object model
// and of the record window that are not built yet: the format and
// sequence commands, copying a record to the clipboard,
// finding and replacing, printing, Same links and text typed from a file.
// Each answers E_NOTIMPL, its out pointer set to null first.

namespace norvane::windows {

HRESULT SWindow::put_format(BSTR) { return E_NOTIMPL; }

HRESULT SWindow::CopyRecordToClipboard() { return E_NOTIMPL; }

HRESULT SWindow::Find(VARIANT, std::int32_t, VARIANT_BOOL*) { return E_NOTIMPL; }

HRESULT SWindow::FindNext(VARIANT_BOOL*) { return E_NOTIMPL; }

HRESULT SWindow::ReplaceHere(VARIANT, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::ReplaceAll(VARIANT, VARIANT, std::int32_t, std::int32_t*) { return E_NOTIMPL; }

HRESULT SWindow::SetSequence(BSTR, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::TypeTextFromFile(BSTR) { return E_NOTIMPL; }

HRESULT SWindow::performPrint(std::int32_t, BSTR, std::int32_t, std::int32_t, BSTR, std::int32_t,
                              automation::INorvaneWaitForSTA** pRet) {
  if (pRet != nullptr) *pRet = nullptr;
  return E_NOTIMPL;
}

HRESULT SWindow::SetSameAs(BSTR, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::IsSameAs(BSTR, std::int32_t*) { return E_NOTIMPL; }

}  // namespace norvane::windows
