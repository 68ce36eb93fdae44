#include "Client/Program/Source/windows/SWindow.h"

// The Window members whose work belongs to the parts of the object model
// and of the record window that are not built yet: the selection members,
// the format and sequence commands, copying a record to the clipboard,
// finding and replacing, printing, Same links and text typed from a file.
// Each answers E_NOTIMPL, its out pointer set to null first.

namespace norvane::windows {

HRESULT SWindow::put_format(BSTR) { return E_NOTIMPL; }

HRESULT SWindow::Select(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::SelectKept(BSTR, std::int32_t, std::int16_t, std::int16_t) { return E_NOTIMPL; }

HRESULT SWindow::SelectTagged(std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::SelectData(BSTR, VARIANT, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::SelectRecordNumber(std::int32_t, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::SelectFromRecords(automation::Records*) { return E_NOTIMPL; }

HRESULT SWindow::SelectFromWindow(VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::SelectFromWindowX(std::int32_t, VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::SelectRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::SelectRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                   std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::SelectAlso(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::SelectAlsoKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::SelectAlsoTagged(std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::SelectAlsoData(BSTR, VARIANT, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::SelectAlsoRecordNumber(std::int32_t, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::SelectAlsoFromRecords(automation::Records*) { return E_NOTIMPL; }

HRESULT SWindow::SelectAlsoFromWindow(VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::SelectAlsoFromWindowX(std::int32_t, VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::SelectAlsoRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                      std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::SelectAlsoRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                       std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::Exclude(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::ExcludeKept(BSTR, std::int32_t, std::int16_t, std::int16_t) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeTagged(std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeData(BSTR, VARIANT, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeRecordNumber(std::int32_t, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeFromRecords(automation::Records*) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeFromWindow(VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeFromWindowX(std::int32_t, VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::ExcludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                    std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::ExcludeAlso(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::ExcludeAlsoKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::ExcludeAlsoTagged(std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeAlsoData(BSTR, VARIANT, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeAlsoRecordNumber(std::int32_t, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeAlsoFromRecords(automation::Records*) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeAlsoFromWindow(VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeAlsoFromWindowX(std::int32_t, VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::ExcludeAlsoRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                       std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::ExcludeAlsoRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                        std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::Include(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::IncludeKept(BSTR, std::int32_t, std::int16_t, std::int16_t) { return E_NOTIMPL; }

HRESULT SWindow::IncludeTagged(std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::IncludeFromRecords(automation::Records*) { return E_NOTIMPL; }

HRESULT SWindow::IncludeFromWindow(VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::IncludeFromWindowX(std::int32_t, VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::IncludeRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::IncludeRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                    std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::StepBrowse(BSTR, VARIANT, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::StepBrowseKept(BSTR, std::int32_t, std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::StepBrowseTagged(std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::StepBrowseData(BSTR, VARIANT, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::StepBrowseRecordNumber(std::int32_t, std::int32_t) { return E_NOTIMPL; }

HRESULT SWindow::StepBrowseFromRecords(automation::Records*) { return E_NOTIMPL; }

HRESULT SWindow::StepBrowseFromWindow(VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::StepBrowseFromWindowX(std::int32_t, VARIANT) { return E_NOTIMPL; }

HRESULT SWindow::StepBrowseRelational(BSTR, VARIANT, BSTR, std::int32_t, std::int16_t,
                                      std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::StepBrowseRelationalX(std::int32_t, BSTR, VARIANT, BSTR, std::int32_t,
                                       std::int16_t, std::int16_t) {
  return E_NOTIMPL;
}

HRESULT SWindow::SetFromRecords(automation::Records*) { return E_NOTIMPL; }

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
