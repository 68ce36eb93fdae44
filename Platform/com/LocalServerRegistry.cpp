#include "Platform/com/LocalServerRegistry.h"

HRESULT RegisterLocalServer(const CLSID&, const std::string&) { return E_NOTIMPL; }
HRESULT UnregisterClass(const CLSID&) { return E_NOTIMPL; }
HRESULT LookupLocalServer(const CLSID&, std::string*) { return REGDB_E_CLASSNOTREG; }
