#pragma once
// A dual interface over an object reached only through IDispatch (a proxy
// of another process's object): a table of functions laid out as the type
// information describes the interface, whose members call the object's
// Invoke with their dispatch identifier and arguments and hand back its
// result. A failure the object reports as DISP_E_EXCEPTION comes back as
// the exception's code, with its texts as the thread's error information.
//
// Members of the interface's own (the slots after IDispatch's) are served;
// members inherited from a base other than IDispatch give E_NOTIMPL.

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/TypeLib.h"

// *proxy receives the interface described by info (a dual dispatch
// interface) over target, which it holds a reference to. E_POINTER for null
// arguments, E_INVALIDARG for information that is not a dual interface's,
// E_OUTOFMEMORY.
[[nodiscard]] HRESULT CreateDualProxy(IDispatch* target, ITypeInfo* info, void** proxy);
