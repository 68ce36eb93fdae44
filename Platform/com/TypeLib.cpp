/*
 * Loads a binary type library into checked tables, describes its types, and calls members of
 * objects by identifier through their vtables. The loader copies the bytes and checks the indexes
 * and string offsets that later lookups follow unchecked. The library object owns the tables and
 * one description per type; all of them share its reference count, so holding one description
 * keeps the whole library alive. A call finds the member, converts the arguments, goes through
 * libffi and hands back the result. Registration writes a file path under the library's id and
 * version, and loading by id reads it back.
 */
#include "Platform/com/TypeLib.h"

#include <ffi.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/com/ErrorInfo.h"
#include "Platform/com/FfiTypes.h"
#include "Platform/com/TypeLibFormat.h"
#include "Platform/com/VariantNumbers.h"
#include "Platform/core/ModuleResourcesFile.h"
#include "Platform/core/Registry.h"
#include "Platform/core/ResourceData.h"
#include "Platform/core/Utf16Text.h"

namespace {

using namespace norvane::typelib;
using com_internal::ffiTypeOf;

// ---- the table, checked ----

struct Table {
  TypeLibHeader header{};
  std::vector<TypeRecord> types;
  std::vector<MemberRecord> members;
  std::vector<ParamRecord> params;
  std::vector<ItemRecord> items;
  std::string strings;

  // Needs an offset that readTable accepted: it lies inside the strings, whose last byte is zero,
  // so the text always ends within them.
  const char* text(std::uint32_t offset) const { return strings.data() + offset; }
};

// The end is computed in 64 bits, so a large 32-bit count cannot wrap round to a small value. An
// offset inside the header is refused even for an empty array. The elements are copied, so the
// table does not depend on the input bytes or their alignment.
template <typename T>
bool readArray(std::string_view bytes, std::uint32_t offset, std::uint32_t count,
               std::vector<T>* out) {
  std::uint64_t end = std::uint64_t{offset} + std::uint64_t{count} * sizeof(T);
  if (offset < sizeof(TypeLibHeader) || end > bytes.size()) return false;
  out->resize(count);
  if (count != 0) std::memcpy(out->data(), bytes.data() + offset, count * sizeof(T));
  return true;
}

// Gives false at the first inconsistency, possibly with *t partly filled, so the table may be used
// only after true. Once it has passed, the rest of the code indexes types, members, parameters,
// items and strings without further bounds checks.
bool readTable(std::string_view bytes, Table* t) {
  if (bytes.size() < sizeof(TypeLibHeader)) return false;
  std::memcpy(&t->header, bytes.data(), sizeof t->header);
  const TypeLibHeader& h = t->header;
  if (std::memcmp(h.magic, kMagic, 4) != 0 || h.formatVersion != kFormatVersion) return false;
  // The stated size must match exactly, which refuses both a cut-off file and one with bytes
  // appended.
  if (h.totalBytes != bytes.size()) return false;
  if (!readArray(bytes, h.typesOffset, h.typeCount, &t->types) ||
      !readArray(bytes, h.membersOffset, h.memberCount, &t->members) ||
      !readArray(bytes, h.paramsOffset, h.paramCount, &t->params) ||
      !readArray(bytes, h.itemsOffset, h.itemCount, &t->items)) {
    return false;
  }
  // At least one string byte is required, and the last must be zero: that terminates the last
  // string and makes offset 0 usable.
  std::uint64_t stringsEnd = std::uint64_t{h.stringsOffset} + h.stringBytes;
  if (h.stringBytes == 0 || h.stringsOffset < sizeof(TypeLibHeader) || stringsEnd > bytes.size() ||
      bytes[stringsEnd - 1] != '\0') {
    return false;
  }
  t->strings.assign(bytes.data() + h.stringsOffset, h.stringBytes);
  auto str = [&](std::uint32_t offset) { return offset < h.stringBytes; };
  // A range may end exactly at the size: with 10 entries, first 8 and count 2 is accepted, count 3
  // is not. The sum is 64-bit, so it cannot wrap.
  auto range = [](std::uint32_t first, std::uint32_t count, std::size_t size) {
    return std::uint64_t{first} + count <= size;
  };
  if (!str(h.name) || !str(h.helpFile)) return false;
  for (std::size_t i = 0; i < t->types.size(); ++i) {
    const TypeRecord& r = t->types[i];
    if (!str(r.name) || !str(r.helpString)) return false;
    switch (r.kind) {
      case kKindEnum:
        if (!range(r.firstMember, r.memberCount, t->items.size())) return false;
        break;
      case kKindClass:
        if (!range(r.firstMember, r.memberCount, t->items.size())) return false;
        // For a class, an item's value is the index of an interface it implements, or the marker
        // for plain IDispatch. Unlike a base, it may refer to a type later in the table.
        for (std::uint32_t k = 0; k < r.memberCount; ++k) {
          std::int32_t ref = t->items[r.firstMember + k].value;
          if (ref != kBaseIDispatch &&
              (ref < 0 || static_cast<std::size_t>(ref) >= t->types.size()))
            return false;
        }
        break;
      case kKindInterface:
      case kKindDispatch:
        if (!range(r.firstMember, r.memberCount, t->members.size())) return false;
        // A base comes before the type, so that walking bases ends.
        if (r.base != kBaseIUnknown && r.base != kBaseIDispatch &&
            (r.base < 0 || static_cast<std::size_t>(r.base) >= i ||
             (t->types[r.base].kind != kKindInterface && t->types[r.base].kind != kKindDispatch)))
          return false;
        // The upper limit keeps byte offsets within the signed 16-bit oVft field: with 8-byte
        // pointers it is 4095 slots, and 4095 * 8 is 32760.
        if (r.vtableSlots < r.memberCount || r.vtableSlots > 0x7FFF / sizeof(void*)) return false;
        for (std::uint32_t k = 0; k < r.memberCount; ++k) {
          const MemberRecord& m = t->members[r.firstMember + k];
          if (!str(m.name) || m.slot >= r.vtableSlots ||
              !range(m.firstParam, m.paramCount, t->params.size()))
            return false;
        }
        break;
      default:
        return false;
    }
  }
  for (const ParamRecord& p : t->params) {
    if (!str(p.name)) return false;
    if (p.typeRef != -1 &&
        (p.typeRef < 0 || static_cast<std::size_t>(p.typeRef) >= t->types.size()))
      return false;
    // A string default is stored as an offset into the strings and so needs the same check as a
    // name; other defaults are plain values.
    if ((p.flags & kParamHasDefault) && (p.type & ~VT_BYREF) == VT_BSTR && !str(p.defaultValue))
      return false;
  }
  for (const ItemRecord& item : t->items) {
    if (!str(item.name)) return false;
  }
  return true;
}

GUID guidOf(const std::uint8_t* bytes) {
  GUID g;
  // Copies the bytes, since the record's byte array need not be aligned for a GUID.
  std::memcpy(&g, bytes, sizeof g);
  return g;
}

BSTR bstrOf(const std::string& utf8) {
  std::u16string w = norvane::Utf8ToUtf16(utf8);
  return SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// Compares without regard to case for the letters A to Z only; other characters must match
// exactly. A null name matches nothing, and the final length check keeps a mere prefix from
// matching.
bool sameName(const OLECHAR* a, const std::u16string& b) {
  if (a == nullptr) return false;
  std::size_t i = 0;
  for (; a[i] != 0; ++i) {
    if (i >= b.size()) return false;
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return i == b.size();
}

// ---- conversions of arguments ----

bool parseNumber(BSTR text, double* value) {
  // Accepts a finite number with optional spaces or tabs around it. Text that is empty, blank or
  // not pure ASCII is refused.
  std::string ascii;
  for (UINT i = 0; i < SysStringLen(text); ++i) {
    if (text[i] > 0x7F) return false;
    ascii += static_cast<char>(text[i]);
  }
  while (!ascii.empty() && (ascii.back() == ' ' || ascii.back() == '\t')) ascii.pop_back();
  std::size_t start = ascii.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  const char* begin = ascii.c_str() + start;
  // strtod would also take words such as "nan" and skip other kinds of white space, so the first
  // character is checked beforehand. "-inf" gets past this and is caught by the test for a finite
  // value.
  if (*begin != '-' && *begin != '+' && *begin != '.' && (*begin < '0' || *begin > '9'))
    return false;
  char* end = nullptr;
  *value = std::strtod(begin, &end);
  // The whole text must be consumed: "12" is a number, "12abc" is not. An embedded zero character
  // also stops strtod early and is refused.
  return end == ascii.c_str() + ascii.size() && std::isfinite(*value);
}

HRESULT toDouble(const VARIANT& v, double* out) {
  if (v.vt == VT_BSTR) return parseNumber(v.bstrVal, out) ? S_OK : DISP_E_TYPEMISMATCH;
  return VariantNumberToDouble(v, out);
}

// Writes numbers without regard to locale settings of the caller, dates as their numeric value,
// and an empty variant as empty text. Text itself is refused here, because coerce copies a string
// that already has the wanted type before it gets this far.
HRESULT textOf(const VARIANT& v, std::u16string* out) {
  char buffer[64];
  switch (v.vt) {
    case VT_EMPTY:
      out->clear();
      return S_OK;
    case VT_BOOL:
      *out = v.boolVal != 0 ? u"True" : u"False";
      return S_OK;
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      double d = 0;
      toDouble(v, &d);
      // Fifteen significant digits hide binary rounding: 0.1 + 0.2 comes out as 0.3.
      std::snprintf(buffer, sizeof buffer, "%.15g", d);
      break;
    }
    default: {
      double d = 0;
      if (v.vt == VT_BSTR || FAILED(toDouble(v, &d))) return DISP_E_TYPEMISMATCH;
      // 64-bit integers are printed from the integer itself, because the double and its 15 digits
      // would lose the end of a value such as 9007199254740993.
      if (v.vt == VT_I8 || v.vt == VT_UI8) {
        std::snprintf(
            buffer, sizeof buffer, v.vt == VT_I8 ? "%lld" : "%llu",
            v.vt == VT_I8 ? static_cast<long long>(v.llVal) : static_cast<long long>(v.ullVal));
      } else {
        std::snprintf(buffer, sizeof buffer, "%.15g", d);
      }
    }
  }
  *out = norvane::Utf8ToUtf16(buffer);
  return S_OK;
}

// src converted to vt into *out (an empty variant before); the result owns
// what it holds.
HRESULT coerce(const VARIANT& src, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  // An equal type still needs a real copy, since the caller clears *out later and must not free
  // what src holds.
  if (src.vt == vt) return VariantCopy(out, &src);
  switch (vt) {
    case VT_I4:
      return VariantChangeType(out, &src, 0, VT_I4);
    case VT_I2: {
      // Goes through 32 bits so that the range can be checked: 40000 gives an overflow error where
      // a direct cast would give -25536.
      VARIANT wide;
      VariantInit(&wide);
      HRESULT hr = VariantChangeType(&wide, &src, 0, VT_I4);
      if (FAILED(hr)) return hr;
      if (wide.lVal < -32768 || wide.lVal > 32767) return DISP_E_OVERFLOW;
      out->vt = VT_I2;
      out->iVal = static_cast<std::int16_t>(wide.lVal);
      return S_OK;
    }
    case VT_BOOL: {
      // The words true and false are tried first, in any case. Other text must be a number, so "0"
      // is false, "2.5" is true and "yes" is a type mismatch.
      if (src.vt == VT_BSTR) {
        std::u16string text(src.bstrVal, SysStringLen(src.bstrVal));
        if (sameName(text.c_str(), u"true") || sameName(text.c_str(), u"false")) {
          out->vt = VT_BOOL;
          out->boolVal = sameName(text.c_str(), u"true") ? VARIANT_TRUE : VARIANT_FALSE;
          return S_OK;
        }
      }
      double d = 0;
      HRESULT hr = toDouble(src, &d);
      if (FAILED(hr)) return hr;
      out->vt = VT_BOOL;
      out->boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case VT_R8:
    case VT_DATE: {
      double d = 0;
      HRESULT hr = toDouble(src, &d);
      if (FAILED(hr)) return hr;
      out->vt = vt;
      out->dblVal = d;
      return S_OK;
    }
    case VT_BSTR: {
      std::u16string text;
      HRESULT hr = textOf(src, &text);
      if (FAILED(hr)) return hr;
      out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      // The type is set only after the allocation has succeeded, so a failed conversion leaves
      // *out empty and it can still be cleared.
      if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
      out->vt = VT_BSTR;
      return S_OK;
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      // Empty and null variants stand for "no object" and become a null pointer of the wanted
      // type, not an error.
      if (src.vt == VT_EMPTY || src.vt == VT_NULL) {
        out->vt = vt;
        out->punkVal = nullptr;
        return S_OK;
      }
      if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      if (src.punkVal == nullptr) {
        out->vt = vt;
        out->punkVal = nullptr;
        return S_OK;
      }
      // The reference that QueryInterface adds now belongs to *out and is released when *out is
      // cleared. A refusal by the object is reported as a type mismatch.
      void* object = nullptr;
      HRESULT hr =
          src.punkVal->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &object);
      if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
      out->vt = vt;
      out->punkVal = static_cast<IUnknown*>(object);
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// A by-reference argument seen as the value it points at (not owned).
VARIANT dereference(const VARIANT& v) {
  VARIANT d;
  VariantInit(&d);
  // A value that is not by reference, or whose pointer is null, is returned as it stands. The
  // result is a shallow copy in every case, so clearing it would free what the caller's argument
  // still owns.
  if ((v.vt & VT_BYREF) == 0 || v.byref == nullptr) return v;
  VARTYPE base = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
  if (base == VT_VARIANT) return *static_cast<VARIANT*>(v.byref);
  d.vt = base;
  switch (base) {
    case VT_I1:
    case VT_UI1:
      std::memcpy(&d.bVal, v.byref, 1);
      break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      std::memcpy(&d.iVal, v.byref, 2);
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      std::memcpy(&d.lVal, v.byref, 4);
      break;
    default:
      // The remaining types are copied as 8 bytes, which covers doubles, 64-bit integers, strings
      // and interface pointers.
      std::memcpy(&d.llVal, v.byref, 8);
      break;
  }
  return d;
}

// Must follow the failed call closely on the same thread, because GetErrorInfo takes that thread's
// current error object and another call could replace it. The strings in *exception pass to the
// caller. Without an error object only scode is set.
void exceptionFrom(HRESULT hr, EXCEPINFO* exception) {
  if (exception == nullptr) return;
  std::memset(exception, 0, sizeof *exception);
  exception->scode = hr;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
    info->GetSource(&exception->bstrSource);
    info->GetDescription(&exception->bstrDescription);
    info->GetHelpFile(&exception->bstrHelpFile);
    info->GetHelpContext(&exception->dwHelpContext);
    info->Release();
  }
}

class TypeLibrary;

// Describes one type of the library. The library owns it and it has no count of its own. The
// descriptions it hands out are built once in the constructor and point into its own vectors, so
// they stay valid while the library lives and the Release...Desc methods have nothing to do.
class TypeInformation final : public ITypeInfo {
 public:
  TypeInformation(TypeLibrary* library, UINT index);
  ~TypeInformation();

  HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
  HRESULT GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT GetImplTypeFlags(UINT index, int* flags) override;
  HRESULT GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override;
  HRESULT GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString, DWORD* helpContext,
                           BSTR* helpFile) override;
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT GetContainingTypeLib(ITypeLib** library, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  void ReleaseVarDesc(VARDESC*) override {}

 private:
  const Table& table() const;
  const TypeRecord& record() const;
  // The first member of this type or its bases that matches.
  template <typename Match>
  const MemberRecord* walkMembers(Match match) const;
  // The member of that identifier whose kind shares a bit with flags, in
  // this type or its bases; null when none.
  const MemberRecord* findMember(MEMBERID id, WORD flags) const;
  const MemberRecord* findMemberByName(const OLECHAR* name) const;
  const ItemRecord* enumItem(MEMBERID member) const;

  // Not counted: the library owns this object, and a counted reference back would keep both alive
  // for ever.
  TypeLibrary* library_;
  UINT index_;
  TYPEATTR attr_{};
  std::vector<FUNCDESC> funcs_;
  // One list per member, in the order of funcs_. Those entries point into these lists, so no list
  // may grow after the constructor.
  std::vector<std::vector<ELEMDESC>> params_;
  std::vector<VARDESC> vars_;
  // The values that the entries of vars_ point at.
  std::vector<VARIANT> values_;
};

// Starts with a count of one, which belongs to whoever created it, and deletes itself when the
// last reference to it or to one of its type descriptions goes.
class TypeLibrary final : public ITypeLib {
 public:
  // The descriptions read the library's table while they are built, so the table must be moved
  // into place first; as a member it is initialized before this body runs.
  explicit TypeLibrary(Table table) : table_(std::move(table)) {
    for (UINT i = 0; i < table_.types.size(); ++i) {
      infos_.push_back(std::make_unique<TypeInformation>(this, i));
    }
  }

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown) {
      AddRef();
      *object = static_cast<ITypeLib*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }
  UINT GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *info = infos_[index].get();
    // Counts the library instead of the description: the caller's Release on the description comes
    // back to this same counter.
    AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (kind == nullptr) return E_INVALIDARG;
    if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
    *kind = static_cast<TYPEKIND>(table_.types[index].kind);
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
    if (info == nullptr) return E_INVALIDARG;
    *info = nullptr;
    for (UINT i = 0; i < table_.types.size(); ++i) {
      // Enumerations are skipped, so an id in an enumeration's record is never found this way.
      if (table_.types[i].kind != kKindEnum && guidOf(table_.types[i].guid) == guid) {
        return GetTypeInfo(i, info);
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** attr) override {
    if (attr == nullptr) return E_INVALIDARG;
    // Filled in again on each call and returned by pointer into the library, so the caller must
    // not free it or use it after releasing the library.
    libAttr_.guid = guidOf(table_.header.libraryId);
    libAttr_.lcid = table_.header.locale;
    libAttr_.syskind = SYS_LINUX64;
    libAttr_.wMajorVerNum = table_.header.majorVersion;
    libAttr_.wMinorVerNum = table_.header.minorVersion;
    libAttr_.wLibFlags = static_cast<WORD>(table_.header.flags);
    *attr = &libAttr_;
    return S_OK;
  }
  HRESULT GetDocumentation(int index, BSTR* name, BSTR* docString, DWORD* helpContext,
                           BSTR* helpFile) override {
    // Index -1 means the library itself; any other valid index is passed to that type's
    // description, with MEMBERID_NIL to ask about the type and not about a member.
    if (index == -1) {
      if (name) *name = bstrOf(table_.text(table_.header.name));
      if (docString) *docString = nullptr;
      if (helpContext) *helpContext = 0;
      if (helpFile) *helpFile = bstrOf(table_.text(table_.header.helpFile));
      return S_OK;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= infos_.size())
      return TYPE_E_ELEMENTNOTFOUND;
    return infos_[index]->GetDocumentation(MEMBERID_NIL, name, docString, helpContext, helpFile);
  }
  void ReleaseTLibAttr(TLIBATTR*) override {}

  const Table& table() const { return table_; }
  TypeInformation* info(UINT index) { return infos_[index].get(); }

 private:
  ~TypeLibrary() = default;
  friend class TypeInformation;

  // Declared before infos_, so it exists while the descriptions are built and outlives them on
  // destruction.
  Table table_;
  std::vector<std::unique_ptr<TypeInformation>> infos_;
  TLIBATTR libAttr_{};
  std::atomic<ULONG> count_{1};
};

// Builds every description up front from the checked record. Enumerations fill only values,
// classes only the count of their interfaces, and interfaces their functions and parameters.
TypeInformation::TypeInformation(TypeLibrary* library, UINT index)
    : library_(library), index_(index) {
  const Table& t = table();
  const TypeRecord& r = record();
  attr_.guid = guidOf(r.guid);
  attr_.lcid = t.header.locale;
  attr_.memidConstructor = MEMBERID_NIL;
  attr_.typekind = static_cast<TYPEKIND>(r.kind);
  attr_.wTypeFlags = static_cast<WORD>(r.flags);
  attr_.wMajorVerNum = t.header.majorVersion;
  attr_.wMinorVerNum = t.header.minorVersion;
  if (r.kind == kKindEnum) {
    attr_.cVars = static_cast<WORD>(r.memberCount);
    // Sized before any address is taken: the entries below keep pointers to these elements, and
    // growth would move them.
    values_.resize(r.memberCount);
    for (std::uint32_t k = 0; k < r.memberCount; ++k) {
      VariantInit(&values_[k]);
      values_[k].vt = VT_I4;
      values_[k].lVal = t.items[r.firstMember + k].value;
    }
    for (std::uint32_t k = 0; k < r.memberCount; ++k) {
      // Identifiers of enumeration values start at 0x40000000, so the third value gets 0x40000002;
      // enumItem undoes this.
      vars_.push_back({static_cast<MEMBERID>(0x40000000 + k), &values_[k]});
    }
    return;
  }
  if (r.kind == kKindClass) {
    attr_.cImplTypes = static_cast<WORD>(r.memberCount);
    return;
  }
  attr_.cFuncs = static_cast<WORD>(r.memberCount);
  // An interface reports exactly one base, which GetRefTypeOfImplType returns for index 0.
  attr_.cImplTypes = 1;
  attr_.cbSizeVft = static_cast<WORD>(r.vtableSlots * sizeof(void*));
  params_.resize(r.memberCount);
  for (std::uint32_t k = 0; k < r.memberCount; ++k) {
    const MemberRecord& m = t.members[r.firstMember + k];
    FUNCDESC f{};
    f.memid = m.memberId;
    f.invkind = static_cast<INVOKEKIND>(m.invokeKind);
    f.cParams = static_cast<short>(m.paramCount);
    f.oVft = static_cast<short>(m.slot * sizeof(void*));
    f.wFuncFlags = m.flags;
    f.elemdescFunc.vt = VT_ERROR;
    for (std::uint32_t p = 0; p < m.paramCount; ++p) {
      const ParamRecord& pr = t.params[m.firstParam + p];
      ELEMDESC e{};
      e.vt = pr.type;
      // References are the type's index plus one, leaving 0 for "no type in this library": index 2
      // becomes 3, and GetRefTypeInfo subtracts the one again.
      e.hreftype = pr.typeRef >= 0 ? static_cast<HREFTYPE>(pr.typeRef) + 1 : 0;
      e.paramdesc.wParamFlags = pr.flags;
      VariantInit(&e.paramdesc.varDefaultValue);
      if (pr.flags & kParamOptional) ++f.cParamsOpt;
      if (pr.flags & kParamHasDefault) {
        VARIANT& d = e.paramdesc.varDefaultValue;
        switch (pr.type) {
          case VT_BSTR:
            // The default gets a string of its own, which the destructor frees; the other kinds
            // hold plain numbers.
            d.vt = VT_BSTR;
            d.bstrVal = bstrOf(t.text(static_cast<std::uint32_t>(pr.defaultValue)));
            break;
          case VT_R8:
          case VT_DATE:
            d.vt = pr.type;
            // A floating-point default is stored as its bit pattern, so the bits are copied; a
            // cast would convert the integer's value instead.
            std::memcpy(&d.dblVal, &pr.defaultValue, sizeof d.dblVal);
            break;
          case VT_I2:
          case VT_BOOL:
            d.vt = pr.type;
            d.iVal = static_cast<std::int16_t>(pr.defaultValue);
            break;
          default:
            d.vt = VT_I4;
            d.lVal = static_cast<std::int32_t>(pr.defaultValue);
            break;
        }
      }
      params_[k].push_back(e);
    }
    funcs_.push_back(f);
  }
  // The parameter lists are complete only now. Pointers taken while a list was still growing could
  // be left dangling.
  for (std::uint32_t k = 0; k < r.memberCount; ++k) {
    funcs_[k].lprgelemdescParam = params_[k].empty() ? nullptr : params_[k].data();
  }
}

TypeInformation::~TypeInformation() {
  for (auto& list : params_) {
    for (ELEMDESC& e : list) VariantClear(&e.paramdesc.varDefaultValue);
  }
}

const Table& TypeInformation::table() const { return library_->table(); }
const TypeRecord& TypeInformation::record() const { return table().types[index_]; }

HRESULT TypeInformation::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    AddRef();
    *object = static_cast<ITypeInfo*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// Both calls go to the library's counter. Releasing the last reference therefore deletes this
// object too, and the caller must not touch it afterwards.
ULONG TypeInformation::AddRef() { return library_->AddRef(); }
ULONG TypeInformation::Release() { return library_->Release(); }

HRESULT TypeInformation::GetTypeAttr(TYPEATTR** attr) {
  if (attr == nullptr) return E_INVALIDARG;
  *attr = &attr_;
  return S_OK;
}

HRESULT TypeInformation::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (desc == nullptr) return E_INVALIDARG;
  if (index >= funcs_.size()) return TYPE_E_ELEMENTNOTFOUND;
  *desc = &funcs_[index];
  return S_OK;
}

HRESULT TypeInformation::GetVarDesc(UINT index, VARDESC** desc) {
  if (desc == nullptr) return E_INVALIDARG;
  if (index >= vars_.size()) return TYPE_E_ELEMENTNOTFOUND;
  *desc = &vars_[index];
  return S_OK;
}

// Looks at the type's own members before those of its base, so a member found in the derived type
// hides one that matches further down. It ends at a negative base, which is a built-in one, and
// gives null at once for an enumeration or class. The pointer returned leads into the table.
template <typename Match>
const MemberRecord* TypeInformation::walkMembers(Match match) const {
  const Table& t = table();
  for (std::int32_t type = static_cast<std::int32_t>(index_); type >= 0;) {
    const TypeRecord& r = t.types[type];
    if (r.kind != kKindInterface && r.kind != kKindDispatch) return nullptr;
    for (std::uint32_t k = 0; k < r.memberCount; ++k) {
      const MemberRecord& m = t.members[r.firstMember + k];
      if (match(m)) return &m;
    }
    type = r.base;
  }
  return nullptr;
}

// The flags matter because the getter and setter of a property can share an identifier and differ
// only in their kind.
const MemberRecord* TypeInformation::findMember(MEMBERID id, WORD flags) const {
  return walkMembers(
      [&](const MemberRecord& m) { return m.memberId == id && (m.invokeKind & flags) != 0; });
}

const MemberRecord* TypeInformation::findMemberByName(const OLECHAR* name) const {
  const Table& t = table();
  return walkMembers(
      [&](const MemberRecord& m) { return sameName(name, norvane::Utf8ToUtf16(t.text(m.name))); });
}

// The item of an enumeration value: its identifier is 0x40000000 plus its
// index (GetVarDesc); null for any other identifier.
const ItemRecord* TypeInformation::enumItem(MEMBERID member) const {
  const TypeRecord& r = record();
  if (r.kind != kKindEnum || member < 0x40000000) return nullptr;
  // Taken as unsigned, so one comparison with the count is enough to check the range.
  std::uint32_t index = static_cast<std::uint32_t>(member - 0x40000000);
  return index < r.memberCount ? &table().items[r.firstMember + index] : nullptr;
}

HRESULT TypeInformation::GetNames(MEMBERID member, BSTR* names, UINT maxNames, UINT* count) {
  if (names == nullptr || count == nullptr) return E_INVALIDARG;
  *count = 0;
  if (const ItemRecord* item = enumItem(member)) {
    if (maxNames > 0) names[(*count)++] = bstrOf(table().text(item->name));
    return S_OK;
  }
  // 0xF matches any of the four kinds: method, get, put and put by reference. A property with
  // several accessors is answered by the first one found.
  const MemberRecord* m = findMember(member, 0xF);
  if (m == nullptr) return TYPE_E_ELEMENTNOTFOUND;
  const Table& t = table();
  if (maxNames > 0) names[(*count)++] = bstrOf(t.text(m->name));
  // The member's name comes first and its parameters follow in declared order, as far as maxNames
  // allows. The caller frees the strings.
  for (std::uint32_t p = 0; p < m->paramCount && *count < maxNames; ++p) {
    names[(*count)++] = bstrOf(t.text(t.params[m->firstParam + p].name));
  }
  return S_OK;
}

HRESULT TypeInformation::GetRefTypeOfImplType(UINT index, HREFTYPE* ref) {
  if (ref == nullptr) return E_INVALIDARG;
  const TypeRecord& r = record();
  if (r.kind == kKindClass) {
    if (index >= r.memberCount) return TYPE_E_ELEMENTNOTFOUND;
    std::int32_t v = table().items[r.firstMember + index].value;
    *ref = v == kBaseIDispatch ? 0 : static_cast<HREFTYPE>(v) + 1;
    return S_OK;
  }
  if ((r.kind != kKindInterface && r.kind != kKindDispatch) || index != 0)
    return TYPE_E_ELEMENTNOTFOUND;
  *ref = r.base >= 0 ? static_cast<HREFTYPE>(r.base) + 1 : 0;
  return S_OK;
}

HRESULT TypeInformation::GetImplTypeFlags(UINT index, int* flags) {
  if (flags == nullptr) return E_INVALIDARG;
  const TypeRecord& r = record();
  if (r.kind != kKindClass || index >= r.memberCount) return TYPE_E_ELEMENTNOTFOUND;
  *flags =
      static_cast<int>(table().items[r.firstMember + index].flags & (kItemDefault | kItemSource));
  return S_OK;
}

HRESULT TypeInformation::GetIDsOfNames(OLECHAR** names, UINT count, MEMBERID* ids) {
  if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
  // All identifiers are reset first, so that after an error the caller can see which names were
  // not found.
  for (UINT i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
  const MemberRecord* m = findMemberByName(names[0]);
  if (m == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = m->memberId;
  HRESULT hr = S_OK;
  const Table& t = table();
  // The later names are parameters of the member found for the first name, and their identifiers
  // are their positions. The loop goes on after an unknown name, so the known ones are still
  // filled in.
  for (UINT i = 1; i < count; ++i) {
    for (std::uint32_t p = 0; p < m->paramCount; ++p) {
      if (sameName(names[i], norvane::Utf8ToUtf16(t.text(t.params[m->firstParam + p].name)))) {
        ids[i] = static_cast<MEMBERID>(p);
        break;
      }
    }
    if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// Calls the member on instance, whose vtable must have the layout that this type describes;
// nothing here can check that. The arguments are first lined up with the parameters and converted
// into slots, then passed by libffi, and the marked result is moved to the caller. A failing
// member yields DISP_E_EXCEPTION, with its own code in exception->scode.
HRESULT TypeInformation::Invoke(void* instance, MEMBERID member, WORD flags, DISPPARAMS* dp,
                                VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (instance == nullptr || dp == nullptr) return E_INVALIDARG;
  if (dp->cArgs != 0 && dp->rgvarg == nullptr) return E_INVALIDARG;
  const MemberRecord* m = findMember(member, flags);
  if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
  const Table& t = table();
  bool put = (m->invokeKind & (kInvokePropertyPut | kInvokePropertyPutRef)) != 0;
  // The one name accepted is the marker for the new value of a property. Callers may also leave it
  // out.
  if (dp->cNamedArgs > 0) {
    if (!put || dp->cNamedArgs != 1 || dp->rgdispidNamedArgs == nullptr ||
        dp->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_NONAMEDARGS;
  }

  std::vector<const ParamRecord*> inputs;
  const ParamRecord* retval = nullptr;
  // Becomes the position of the last parameter that is not optional. For (required, optional) it
  // is 1; for (optional, required) it is 2, as the second cannot be reached without the first.
  UINT required = 0;
  for (std::uint32_t p = 0; p < m->paramCount; ++p) {
    const ParamRecord& pr = t.params[m->firstParam + p];
    if (pr.flags & kParamRetval) {
      retval = &pr;
      continue;
    }
    inputs.push_back(&pr);
    if ((pr.flags & kParamOptional) == 0) required = static_cast<UINT>(inputs.size());
  }
  if (dp->cArgs > inputs.size() || dp->cArgs < required) return DISP_E_BADPARAMCOUNT;
  if (put && dp->cArgs == 0) return DISP_E_BADPARAMCOUNT;

  // Where argument i of the member comes from in rgvarg, or -1 when omitted.
  auto sourceOf = [&](std::size_t i) -> long {
    // rgvarg holds the arguments in reverse: with three, parameter 0 comes from rgvarg[2]. For a
    // property put the last parameter is the new value, always at rgvarg[0], so setting item(5) =
    // 7 passes {7, 5}.
    if (put) {
      if (i + 1 == inputs.size()) return 0;
      return i + 1 < dp->cArgs ? static_cast<long>(dp->cArgs - 1 - i) : -1;
    }
    return i < dp->cArgs ? static_cast<long>(dp->cArgs - 1 - i) : -1;
  };

  // Separates what must be freed from what is passed: owned keeps a converted value alive during
  // the call, while the union holds the bytes the member receives. Since the union's members share
  // one address, a pointer to it serves for any by-value type.
  struct Slot {
    VARIANT owned;  // cleared after the call
    union {
      std::int16_t i2;
      std::int32_t i4;
      double r8;
      void* pointer;
      VARIANT variant;
    };
  };
  // Sized once and never grown, because libffi is given the addresses of these slots.
  std::vector<Slot> slots(inputs.size() + 2);
  for (Slot& s : slots) {
    VariantInit(&s.owned);
    std::memset(&s.variant, 0, sizeof s.variant);
  }
  auto cleanup = [&] {
    for (Slot& s : slots) VariantClear(&s.owned);
  };
  // The object pointer goes first, as the hidden this argument of a C++ method.
  std::vector<ffi_type*> types{&ffi_type_pointer};
  std::vector<void*> values{&instance};

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const ParamRecord& pr = *inputs[i];
    Slot& s = slots[i];
    long at = sourceOf(i);
    const VARIANT* source = at >= 0 ? &dp->rgvarg[at] : nullptr;
    // Automation callers mark an argument left out in the middle with this error value. It counts
    // as absent for an optional parameter and is an error for any other.
    if (source != nullptr && source->vt == VT_ERROR && source->scode == DISP_E_PARAMNOTFOUND) {
      if ((pr.flags & kParamOptional) == 0) {
        cleanup();
        if (argError) *argError = static_cast<UINT>(at);
        return DISP_E_PARAMNOTOPTIONAL;
      }
      source = nullptr;
    }
    VARIANT missing;
    VariantInit(&missing);
    if (source == nullptr) {
      if (pr.flags & kParamHasDefault) {
        // The default lives with the description of the type that declares
        // the member (this one or a base).
        source = &missing;
        for (std::int32_t type = static_cast<std::int32_t>(index_); type >= 0;) {
          const TypeRecord& r = t.types[type];
          // m points into the member array shared by all types, so the type whose range contains
          // it is the one that declares it. Its position in that range, and that of the parameter
          // in the member's own, select the matching description.
          if (m >= &t.members[r.firstMember] && m < &t.members[r.firstMember] + r.memberCount) {
            TypeInformation* owning = library_->info(static_cast<UINT>(type));
            std::size_t k = static_cast<std::size_t>(m - &t.members[r.firstMember]);
            std::size_t p = static_cast<std::size_t>(&pr - &t.params[m->firstParam]);
            source = &owning->params_[k][p].paramdesc.varDefaultValue;
            break;
          }
          type = r.base;
        }
      } else if (pr.type == VT_VARIANT) {
        // A VARIANT parameter can carry the marker itself, so the member can tell that the
        // argument was left out.
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        source = &missing;
      } else {
        // An optional argument without a default: the zero of its type.
        source = &missing;
      }
    }
    if (pr.type & VT_BYREF) {
      VARTYPE base = static_cast<VARTYPE>(pr.type & ~VT_BYREF);
      // An exact match passes the caller's own pointer, so what the member writes goes straight
      // into the caller's variable.
      if (source->vt == pr.type) {
        s.pointer = source->byref;
      } else if (base == VT_VARIANT && at >= 0) {
        // The caller's argument is itself a VARIANT, so the member gets its address and may change
        // it in place.
        s.pointer = const_cast<VARIANT*>(source);
      } else if (source == &missing) {
        s.pointer = &s.variant;
      } else {
        cleanup();
        if (argError) *argError = static_cast<UINT>(at);
        return DISP_E_TYPEMISMATCH;
      }
    } else if (pr.type == VT_VARIANT) {
      // Passed as a shallow copy that the slot does not own: the caller's argument keeps
      // ownership, and cleanup leaves this part of the slot alone.
      s.variant = dereference(*source);
    } else {
      VARIANT value = dereference(*source);
      // The slot owns the converted value, such as a new string or an added reference, until the
      // call is over. The member must take its own copy or reference to keep it longer.
      HRESULT hr = coerce(value, pr.type, &s.owned);
      if (FAILED(hr)) {
        cleanup();
        if (argError && at >= 0) *argError = static_cast<UINT>(at);
        // Overflow and lack of memory are told apart for the caller; other conversion failures
        // become a type mismatch.
        return hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
      }
      switch (pr.type) {
        case VT_I2:
        case VT_BOOL:
          s.i2 = s.owned.iVal;
          break;
        case VT_I4:
          s.i4 = s.owned.lVal;
          break;
        case VT_R8:
        case VT_DATE:
          s.r8 = s.owned.dblVal;
          break;
        default:
          s.pointer = s.owned.byref;
          break;
      }
    }
    types.push_back(ffiTypeOf(pr.type));
    // libffi wants the address of each argument, not the argument. For a by-reference parameter
    // that is the address of the pointer.
    values.push_back(pr.type & VT_BYREF ? static_cast<void*>(&s.pointer)
                                        : static_cast<void*>(&s.variant));
  }
  // The out-parameter marked as result points at a slot of its own.
  Slot& resultSlot = slots[inputs.size()];
  // One more level of indirection: the argument is a pointer to the slot, and libffi needs the
  // address of that pointer.
  void* resultPointer = &resultSlot.variant;
  if (retval != nullptr) {
    VariantInit(&resultSlot.variant);
    types.push_back(&ffi_type_pointer);
    values.push_back(&resultPointer);
  }

  ffi_cif cif;
  // Members are taken to return an HRESULT, hence the signed 32-bit return type; any other result
  // comes through the marked parameter.
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(types.size()), &ffi_type_sint32,
                   types.data()) != FFI_OK) {
    cleanup();
    return E_FAIL;
  }
  // The first word of a COM object is its vtable pointer. The slot is below the type's slot count,
  // as checked on loading.
  void** table = *static_cast<void***>(instance);
  // libffi widens small integer results to a full ffi_arg, so a 32-bit variable here would be
  // overrun.
  ffi_arg returned = 0;
  ffi_call(&cif, reinterpret_cast<void (*)()>(table[m->slot]), &returned, values.data());
  // Frees only the converted arguments. The result lies in the union of its slot, which this does
  // not clear, so it is still there to be read below.
  cleanup();
  auto hr = static_cast<HRESULT>(static_cast<std::int32_t>(returned));
  if (FAILED(hr)) {
    exceptionFrom(hr, exception);
    return DISP_E_EXCEPTION;
  }
  if (retval != nullptr) {
    VARIANT value;
    VariantInit(&value);
    VARTYPE base = static_cast<VARTYPE>(retval->type & ~VT_BYREF);
    if (base == VT_VARIANT) {
      value = resultSlot.variant;
    } else {
      // A result that is not a VARIANT arrives as bare data and is given its type here. The slot
      // was zeroed, so a type shorter than 8 bytes has zeros above it.
      value.vt = base;
      std::memcpy(&value.llVal, &resultSlot.variant, sizeof value.llVal);
      if (base == VT_I2 || base == VT_BOOL) value.iVal = resultSlot.i2;
      if (base == VT_I4) value.lVal = resultSlot.i4;
    }
    if (result != nullptr) {
      // The old content is freed first, then the new value is moved in and belongs to the caller.
      // When the caller wants no result, the value is cleared so that a returned string or object
      // does not leak.
      VariantClear(result);
      *result = value;
    } else {
      VariantClear(&value);
    }
  } else if (result != nullptr) {
    // A member without a result leaves an empty variant, not the caller's old value.
    VariantClear(result);
  }
  return S_OK;
}

// Starts from the type's own details and replaces them when member names an enumeration value or a
// function. Those have no help text here, so docString becomes null for them, as for a type whose
// text offset is 0. The caller frees the strings.
HRESULT TypeInformation::GetDocumentation(MEMBERID member, BSTR* name, BSTR* docString,
                                          DWORD* helpContext, BSTR* helpFile) {
  const Table& t = table();
  const TypeRecord& r = record();
  std::uint32_t nameOffset = r.name;
  std::uint32_t help = r.helpContext;
  std::uint32_t doc = r.helpString;
  if (const ItemRecord* item = enumItem(member)) {
    nameOffset = item->name;
    help = 0;
    doc = 0;
  } else if (member != MEMBERID_NIL) {
    const MemberRecord* m = findMember(member, 0xF);
    if (m == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    nameOffset = m->name;
    help = m->helpContext;
    doc = 0;
  }
  if (name) *name = bstrOf(t.text(nameOffset));
  if (docString) *docString = doc != 0 ? bstrOf(t.text(doc)) : nullptr;
  if (helpContext) *helpContext = help;
  if (helpFile) *helpFile = bstrOf(t.text(t.header.helpFile));
  return S_OK;
}

HRESULT TypeInformation::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = nullptr;
  // References count from 1, so the largest valid one equals the number of types.
  if (ref == 0 || ref > table().types.size()) return TYPE_E_ELEMENTNOTFOUND;
  return library_->GetTypeInfo(ref - 1, info);
}

HRESULT TypeInformation::GetContainingTypeLib(ITypeLib** library, UINT* index) {
  if (library != nullptr) {
    // The reference passes to the caller, who has to release it. Either output may be null if it
    // is not wanted.
    library_->AddRef();
    *library = library_;
  }
  if (index != nullptr) *index = index_;
  return S_OK;
}

std::string registryPath(const GUID& id) { return "TypeLib\\" + GuidToString(id); }

// Registry names of versions and locales are hexadecimal without padding: 1033 gives "409", and
// minor version 10 gives "a".
std::string hexText(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

}  // namespace

// The bytes are needed only during the call, because the table keeps copies. The new library's
// single reference goes to the caller.
HRESULT LoadTypeLibFromMemory(std::string_view bytes, ITypeLib** library) {
  if (library == nullptr) return E_POINTER;
  *library = nullptr;
  Table table;
  if (!readTable(bytes, &table)) return TYPE_E_INVDATAREAD;
  *library = new TypeLibrary(std::move(table));
  return S_OK;
}

HRESULT LoadTypeLib(const OLECHAR* path, ITypeLib** library) {
  if (library == nullptr) return E_POINTER;
  *library = nullptr;
  if (path == nullptr) return E_INVALIDARG;
  std::string file = norvane::Utf16ToUtf8(std::u16string_view(path));
  std::ifstream in(file, std::ios::binary);
  char head[4] = {};
  if (!in || !in.read(head, 4)) return TYPE_E_CANTLOADLIBRARY;
  // The first four bytes, not the file's name, decide how it is read: a bare library is loaded
  // whole, and a module is searched for one in its resources. A file shorter than four bytes has
  // already been refused.
  if (std::memcmp(head, kMagic, 4) == 0) {
    std::ostringstream all;
    in.seekg(0);
    all << in.rdbuf();
    return LoadTypeLibFromMemory(all.str(), library);
  }
  if (std::memcmp(head,
                  "\x7f"
                  "ELF",
                  4) != 0)
    return TYPE_E_CANTLOADLIBRARY;
  norvane::ModuleResourcesFile module;
  if (module.open(file) != norvane::kPlatformOk) return TYPE_E_CANTLOADLIBRARY;
  const norvane::ResourceEntry* entry =
      module.resources()->find(norvane::ResourceId(std::u16string(u"TYPELIB")), 1);
  // The module closes on return, which is why it matters that loading copies the bytes.
  return entry != nullptr ? LoadTypeLibFromMemory(entry->bytes, library) : TYPE_E_CANTLOADLIBRARY;
}

// Looks up a path in the registry and loads that file. The major version must match exactly; a
// higher minor version is accepted as compatible.
HRESULT LoadRegTypeLib(const GUID& libraryId, WORD major, WORD minor, LCID locale,
                       ITypeLib** library) {
  namespace reg = norvane::registry;
  if (library == nullptr) return E_POINTER;
  *library = nullptr;
  reg::Key key = 0;
  if (reg::OpenKey(reg::kClassesRoot, registryPath(libraryId), &key) != reg::kSuccess)
    return TYPE_E_LIBNOTREGISTERED;
  // The highest minor version of the major version asked, not below minor.
  std::string best;
  long bestMinor = -1;
  std::string version;
  // Keys look like "1.a", with both halves hexadecimal; anything else is passed over. Asked for
  // 1.2 with keys 1.0, 1.3, 1.a and 2.0, the loop settles on 1.a, minor version 10. Comparing as
  // text would put "10" before "a", though it means 16.
  for (std::uint32_t i = 0; reg::EnumKey(key, i, &version) == reg::kSuccess; ++i) {
    std::size_t dot = version.find('.');
    if (dot == std::string::npos) continue;
    std::string majorText = version.substr(0, dot);
    std::string minorText = version.substr(dot + 1);
    char* end = nullptr;
    unsigned long vMajor = std::strtoul(majorText.c_str(), &end, 16);
    if (majorText.empty() || *end != '\0') continue;
    unsigned long vMinor = std::strtoul(minorText.c_str(), &end, 16);
    if (minorText.empty() || *end != '\0' || vMajor != major || vMinor < minor) continue;
    if (static_cast<long>(vMinor) > bestMinor) {
      bestMinor = static_cast<long>(vMinor);
      // Keeps the key's own spelling, because the path built below must match it.
      best = version;
    }
  }
  if (bestMinor < 0) {
    reg::CloseKey(key);
    return TYPE_E_LIBNOTREGISTERED;
  }
  std::string path;
  // The order is the preference: the locale asked for, then the neutral 0, then whatever else is
  // registered. Repeats do no harm, as the first usable path wins.
  std::vector<std::string> locales = {hexText(locale), "0"};
  std::string first;
  reg::Key versionKey = 0;
  if (reg::OpenKey(key, best, &versionKey) == reg::kSuccess) {
    std::string sub;
    for (std::uint32_t i = 0; reg::EnumKey(versionKey, i, &sub) == reg::kSuccess; ++i) {
      // These two keys sit beside the locales but hold settings, not paths.
      if (sub != "FLAGS" && sub != "HELPDIR") locales.push_back(sub);
    }
    reg::CloseKey(versionKey);
  }
  bool found = false;
  for (const std::string& l : locales) {
    if (reg::ReadString(key, best + "\\" + l + "\\linux64", "", &path) == reg::kSuccess &&
        !path.empty()) {
      found = true;
      break;
    }
  }
  reg::CloseKey(key);
  if (!found) return TYPE_E_LIBNOTREGISTERED;
  std::u16string wide = norvane::Utf8ToUtf16(path);
  return LoadTypeLib(wide.c_str(), library);
}

// Writes the layout that LoadRegTypeLib reads: the name at the version key, the path below the
// locale and linux64, and the flags and help directory beside it. The path is stored as given,
// without checking that it loads.
HRESULT RegisterTypeLib(ITypeLib* library, const OLECHAR* path, const OLECHAR* helpDir) {
  namespace reg = norvane::registry;
  if (library == nullptr || path == nullptr) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = library->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  BSTR name = nullptr;
  library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
  std::string versionPath = registryPath(attr->guid) + "\\" + hexText(attr->wMajorVerNum) + "." +
                            hexText(attr->wMinorVerNum);
  // A missing name becomes empty text; SysStringLen gives 0 for null.
  std::u16string nameText(name != nullptr ? name : u"", SysStringLen(name));
  SysFreeString(name);
  // The writes stop at the first failure and earlier ones are not undone, so a failed registration
  // can leave some keys behind.
  bool ok =
      reg::WriteStringW(reg::kClassesRoot, versionPath, u"", nameText) == reg::kSuccess &&
      reg::WriteStringW(reg::kClassesRoot, versionPath + "\\" + hexText(attr->lcid) + "\\linux64",
                        u"", std::u16string(path)) == reg::kSuccess &&
      reg::WriteString(reg::kClassesRoot, versionPath + "\\FLAGS", "",
                       std::to_string(attr->wLibFlags)) == reg::kSuccess;
  if (ok && helpDir != nullptr) {
    ok = reg::WriteStringW(reg::kClassesRoot, versionPath + "\\HELPDIR", u"",
                           std::u16string(helpDir)) == reg::kSuccess;
  }
  // Only after the last use of attr, which belongs to the library.
  library->ReleaseTLibAttr(attr);
  return ok ? S_OK : E_ACCESSDENIED;
}

HRESULT DispGetIDsOfNames(ITypeInfo* info, OLECHAR** names, UINT count, DISPID* ids) {
  if (info == nullptr) return E_INVALIDARG;
  return info->GetIDsOfNames(names, count, ids);
}

// For an object described by a single type, so 0 is the only index. The caller gets a reference of
// its own to the description.
HRESULT GetSingleTypeInfo(ITypeInfo* described, UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  if (described == nullptr) return E_FAIL;
  described->AddRef();
  *info = described;
  return S_OK;
}

HRESULT DispInvoke(void* instance, ITypeInfo* info, DISPID member, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (info == nullptr) return E_INVALIDARG;
  return info->Invoke(instance, member, flags, params, result, exception, argError);
}
