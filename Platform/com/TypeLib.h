#pragma once
// Type information: ITypeLib and ITypeInfo over the table of
// TypeLibFormat.h, the loading of a library by path or through the registry,
// and the late binding of IDispatch through a type description
// (DispGetIDsOfNames, DispInvoke).
//
// ITypeInfo::Invoke calls the member's slot in the object's table of
// functions with the arguments converted to the declared types; omitted
// optional arguments take the defaults of the description (an optional
// VARIANT without one receives VT_ERROR DISP_E_PARAMNOTFOUND). Descriptions
// handed out by Get*Desc and GetTypeAttr belong to the type information and
// live as long as it; the Release* calls accept them and do nothing.

#include <string_view>

#include "Platform/com/ComInterfaces.h"
#include "Platform/com/Variant.h"

using MEMBERID = DISPID;
using HREFTYPE = DWORD;

inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;
inline constexpr DISPID DISPID_NEWENUM = -4;

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hresultFrom(0x8002802Bu);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = hresultFrom(0x8002801Du);
inline constexpr HRESULT TYPE_E_INVDATAREAD = hresultFrom(0x80028018u);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = hresultFrom(0x80029C4Au);

enum TYPEKIND : DWORD {
  TKIND_ENUM = 0,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
};

enum SYSKIND : DWORD { SYS_LINUX64 = 64 };

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  MEMBERID memidConstructor;
  TYPEKIND typekind;
  WORD cFuncs;  // the type's own functions
  WORD cVars;   // the values of an enumeration
  WORD cImplTypes;
  WORD cbSizeVft;  // bytes of the table of functions, the bases' included
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
};

struct PARAMDESC {
  VARIANT varDefaultValue;  // VT_EMPTY without a default
  WORD wParamFlags;
};

// The bits of wParamFlags.
inline constexpr WORD PARAMFLAG_FIN = 0x1;
inline constexpr WORD PARAMFLAG_FOUT = 0x2;
inline constexpr WORD PARAMFLAG_FRETVAL = 0x8;
inline constexpr WORD PARAMFLAG_FOPT = 0x10;
inline constexpr WORD PARAMFLAG_FHASDEFAULT = 0x20;

struct ELEMDESC {
  VARTYPE vt;         // VT_BYREF added for a pointer to a value
  HREFTYPE hreftype;  // the interface of VT_DISPATCH or VT_UNKNOWN, or 0 for none
  PARAMDESC paramdesc;
};

enum INVOKEKIND : DWORD {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

inline constexpr WORD FUNCFLAG_FRESTRICTED = 0x1;
inline constexpr WORD FUNCFLAG_FHIDDEN = 0x40;

struct FUNCDESC {
  MEMBERID memid;
  INVOKEKIND invkind;
  ELEMDESC* lprgelemdescParam;  // every parameter, the one marked as result included
  short cParams;
  short cParamsOpt;
  short oVft;  // byte offset of the slot in the table of functions
  WORD wFuncFlags;
  ELEMDESC elemdescFunc;  // HRESULT, as every member returns
};

struct VARDESC {
  MEMBERID memid;
  VARIANT* lpvarValue;  // VT_I4
};

struct ITypeLib;

struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, VARDESC** desc) = 0;
  // The member's name, then its parameters' names.
  virtual HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, int* flags) = 0;
  // names[0] is a member's, the rest its parameters'; matched without case.
  // DISP_E_UNKNOWNNAME leaves MEMBERID_NIL for each name not found.
  virtual HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
  // MEMBERID_NIL asks for the type itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(VARDESC* desc) = 0;

 protected:
  ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  // Index -1 asks for the library itself. Any out pointer may be null.
  virtual HRESULT GetDocumentation(int index, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

 protected:
  ~ITypeLib() = default;
};

// A library from a table in memory (copied). TYPE_E_INVDATAREAD when a
// count, an offset, a string or a reference runs past the table or points
// nowhere.
[[nodiscard]] HRESULT LoadTypeLibFromMemory(std::string_view table, ITypeLib** library);
// A table file, or a shared library with resource TYPELIB 1 among the
// resources it exports (Platform/core/ModuleResourcesFile.h). E_POINTER for
// null arguments, TYPE_E_CANTLOADLIBRARY when the file cannot be read or
// holds neither, else as LoadTypeLibFromMemory.
[[nodiscard]] HRESULT LoadTypeLib(const OLECHAR* path, ITypeLib** library);
// The library registered for this identifier and major version with the
// highest minor version not below `minor`: under HKCR "TypeLib\{id}" the
// key "major.minor\<locale in hex>\linux64" (versions and locales in
// hexadecimal; the locale asked, else "0", else any) names its path.
// TYPE_E_LIBNOTREGISTERED when none.
[[nodiscard]] HRESULT LoadRegTypeLib(const GUID& libraryId, WORD major, WORD minor, LCID locale,
                                     ITypeLib** library);
// Writes those keys for a loaded library found at `path`; the default value
// of the version key is the library's name, "HELPDIR" the help folder.
[[nodiscard]] HRESULT RegisterTypeLib(ITypeLib* library, const OLECHAR* path,
                                      const OLECHAR* helpDir);

// The late-binding helpers of an IDispatch implemented over its type
// information: forward to info's GetIDsOfNames and Invoke.
[[nodiscard]] HRESULT DispGetIDsOfNames(ITypeInfo* info, OLECHAR** names, UINT count, DISPID* ids);
[[nodiscard]] HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags,
                                 DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                 UINT* argError);

// IDispatch::GetTypeInfo of an object that one type information describes
// (null when none could be loaded): E_POINTER for a null out, DISP_E_BADINDEX
// with *info null for an index other than 0, E_FAIL without information,
// else the information with a reference added.
[[nodiscard]] HRESULT GetSingleTypeInfo(ITypeInfo* described, UINT index, ITypeInfo** info);
