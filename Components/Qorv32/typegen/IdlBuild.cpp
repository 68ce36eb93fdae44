#include <cstring>
#include <map>

#include "Components/Qorv32/typegen/IdlModel.h"
#include "Platform/com/TypeLibFormat.h"
#include "Platform/com/Variant.h"

namespace norvane::typegen {
namespace {

using namespace norvane::typelib;

// What the description leaves to position: bases, depths, slots and the
// automatic identifiers.
struct Resolved {
  std::map<std::string, int> index;  // type name -> index
  std::vector<int> base;             // per type: index, kBaseIUnknown or kBaseIDispatch
  std::vector<int> depth;
  std::vector<int> firstSlot;  // the slot of the type's first own member
  std::vector<int> slots;      // all slots, the bases' included
  std::vector<std::vector<std::int32_t>> ids;
};

bool resolve(const IdlLibrary& lib, Resolved* r, std::string* error) {
  std::size_t n = lib.types.size();
  r->base.assign(n, 0);
  r->depth.assign(n, 0);
  r->firstSlot.assign(n, 0);
  r->slots.assign(n, 0);
  r->ids.assign(n, {});
  for (std::size_t i = 0; i < n; ++i) {
    const IdlType& t = lib.types[i];
    if (!r->index.emplace(t.name, static_cast<int>(i)).second) {
      *error = "type " + t.name + " defined twice";
      return false;
    }
    if (t.kind != IdlKind::Interface) continue;
    if (t.base == "IUnknown") {
      r->base[i] = kBaseIUnknown;
      r->depth[i] = 1;
      r->firstSlot[i] = 3;
    } else if (t.base == "IDispatch") {
      r->base[i] = kBaseIDispatch;
      r->depth[i] = 2;
      r->firstSlot[i] = 7;
    } else {
      auto it = r->index.find(t.base);
      if (it == r->index.end() || it->second == static_cast<int>(i) ||
          lib.types[it->second].kind != IdlKind::Interface) {
        *error = "base " + t.base + " of " + t.name + " is not an interface defined before it";
        return false;
      }
      r->base[i] = it->second;
      r->depth[i] = r->depth[it->second] + 1;
      r->firstSlot[i] = r->slots[it->second];
    }
    r->slots[i] = r->firstSlot[i] + static_cast<int>(t.members.size());
    for (std::size_t m = 0; m < t.members.size(); ++m) {
      const IdlMember& member = t.members[m];
      std::int32_t id = AutomaticMemberId(r->depth[i], static_cast<int>(m));
      if (member.hasId) {
        id = member.id;
      } else if (member.invokeKind != kInvokeFunc) {
        // The accessors of one property share the identifier of the first.
        for (std::size_t k = 0; k < m; ++k) {
          if (t.members[k].invokeKind != kInvokeFunc && t.members[k].name == member.name) {
            id = r->ids[i][k];
            break;
          }
        }
      }
      r->ids[i].push_back(id);
    }
  }
  return true;
}

struct ParamType {
  std::uint16_t vt = 0;
  std::int32_t typeRef = -1;
  std::string cpp;
};

bool paramType(const IdlLibrary& lib, const Resolved& r, const std::string& spelled,
               ParamType* out) {
  std::string name = spelled;
  int stars = 0;
  while (!name.empty() && name.back() == '*') {
    name.pop_back();
    ++stars;
  }
  static const std::map<std::string, std::pair<std::uint16_t, std::string>> values = {
      {"short", {VT_I2, "std::int16_t"}},
      {"long", {VT_I4, "std::int32_t"}},
      {"VARIANT_BOOL", {VT_BOOL, "VARIANT_BOOL"}},
      {"BSTR", {VT_BSTR, "BSTR"}},
      {"DATE", {VT_DATE, "DATE"}},
      {"VARIANT", {VT_VARIANT, "VARIANT"}},
      {"double", {VT_R8, "double"}},
  };
  auto v = values.find(name);
  if (v != values.end()) {
    if (stars > 1) return false;
    out->vt = static_cast<std::uint16_t>(v->second.first | (stars == 1 ? VT_BYREF : 0));
    out->cpp = v->second.second + std::string(stars, '*');
    return true;
  }
  if (stars < 1 || stars > 2) return false;
  std::uint16_t vt = 0;
  if (name == "IUnknown") {
    vt = VT_UNKNOWN;
    out->cpp = "IUnknown";
  } else if (name == "IDispatch" || name == "IPictureDisp") {
    vt = VT_DISPATCH;
    out->cpp = name == "IDispatch" ? "IDispatch" : "::IPictureDisp";
  } else {
    auto it = r.index.find(name);
    if (it == r.index.end() || lib.types[it->second].kind != IdlKind::Interface) return false;
    const IdlType& t = lib.types[it->second];
    vt = t.base == "IUnknown" ? VT_UNKNOWN : VT_DISPATCH;
    out->typeRef = it->second;
    out->cpp = name;
  }
  out->vt = static_cast<std::uint16_t>(vt | (stars == 2 ? VT_BYREF : 0));
  out->cpp += std::string(stars, '*');
  return true;
}

class Strings {
 public:
  Strings() { bytes_.push_back('\0'); }
  std::uint32_t add(const std::string& s) {
    if (s.empty()) return 0;
    auto it = seen_.find(s);
    if (it != seen_.end()) return it->second;
    auto offset = static_cast<std::uint32_t>(bytes_.size());
    bytes_ += s;
    bytes_.push_back('\0');
    seen_.emplace(s, offset);
    return offset;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::map<std::string, std::uint32_t> seen_;
};

bool defaultBits(const IdlParam& p, std::uint16_t vt, Strings* strings, std::uint64_t* bits) {
  if (vt == VT_BSTR) {
    if (!p.defaultIsString) return false;
    *bits = strings->add(p.defaultText);
    return true;
  }
  if (p.defaultIsString) return false;
  char* end = nullptr;
  if (vt == VT_R8 || vt == VT_DATE) {
    double d = std::strtod(p.defaultText.c_str(), &end);
    if (end != p.defaultText.c_str() + p.defaultText.size()) return false;
    std::memcpy(bits, &d, sizeof d);
    return true;
  }
  if (vt == VT_I2 || vt == VT_I4 || vt == VT_BOOL) {
    long long v = std::strtoll(p.defaultText.c_str(), &end, 0);
    if (end != p.defaultText.c_str() + p.defaultText.size()) return false;
    if (vt != VT_I4 && (v < -32768 || v > 32767)) return false;
    *bits = static_cast<std::uint64_t>(v);
    return true;
  }
  return false;
}

void copyGuid(const GUID& g, std::uint8_t* out) { std::memcpy(out, &g, 16); }

template <typename T>
void append(std::string* out, const T& record) {
  out->append(reinterpret_cast<const char*>(&record), sizeof record);
}

}  // namespace

bool BuildTypeTable(const IdlLibrary& lib, std::string* table, std::string* error) {
  Resolved r;
  if (!resolve(lib, &r, error)) return false;
  Strings strings;
  std::vector<TypeRecord> types;
  std::vector<MemberRecord> members;
  std::vector<ParamRecord> params;
  std::vector<ItemRecord> items;
  std::uint32_t memberHelp = 0x31050000;
  for (std::size_t i = 0; i < lib.types.size(); ++i) {
    const IdlType& t = lib.types[i];
    TypeRecord rec{};
    rec.name = strings.add(t.name);
    copyGuid(t.guid, rec.guid);
    rec.helpContext = 0x31060000 + static_cast<std::uint32_t>(i);
    rec.helpString = strings.add(t.helpString);
    rec.base = -1;
    if (t.hidden) rec.flags |= kTypeHidden;
    if (t.oleautomation) rec.flags |= kTypeOleAutomation;
    if (t.kind == IdlKind::Enum) {
      rec.kind = kKindEnum;
      rec.firstMember = static_cast<std::uint32_t>(items.size());
      rec.memberCount = static_cast<std::uint32_t>(t.values.size());
      for (auto& [name, value] : t.values) items.push_back({strings.add(name), value, 0});
    } else if (t.kind == IdlKind::Class) {
      rec.kind = kKindClass;
      if (!t.noncreatable) rec.flags |= kTypeCanCreate;
      if (t.appobject) rec.flags |= kTypeAppObject | kTypePredeclId;
      rec.firstMember = static_cast<std::uint32_t>(items.size());
      rec.memberCount = static_cast<std::uint32_t>(t.implemented.size());
      for (auto& [name, flags] : t.implemented) {
        std::int32_t ref = kBaseIDispatch;
        if (name != "IDispatch") {
          auto it = r.index.find(name);
          if (it == r.index.end()) {
            *error = "class " + t.name + " implements unknown " + name;
            return false;
          }
          ref = it->second;
        }
        items.push_back({strings.add(name), ref, flags});
      }
    } else {
      bool dispatch = t.base != "IUnknown";
      rec.kind = dispatch ? kKindDispatch : kKindInterface;
      if (t.dual) rec.flags |= kTypeDual | kTypeDispatchable;
      rec.base = r.base[i];
      rec.vtableSlots = static_cast<std::uint32_t>(r.slots[i]);
      rec.firstMember = static_cast<std::uint32_t>(members.size());
      rec.memberCount = static_cast<std::uint32_t>(t.members.size());
      for (std::size_t m = 0; m < t.members.size(); ++m) {
        const IdlMember& member = t.members[m];
        MemberRecord mr{};
        mr.name = strings.add(member.name);
        mr.memberId = r.ids[i][m];
        mr.invokeKind = member.invokeKind;
        mr.flags = static_cast<std::uint16_t>((member.hidden ? kMemberHidden : 0) |
                                              (member.restricted ? kMemberRestricted : 0));
        mr.slot = static_cast<std::uint16_t>(r.firstSlot[i] + static_cast<int>(m));
        mr.paramCount = static_cast<std::uint16_t>(member.params.size());
        mr.firstParam = static_cast<std::uint32_t>(params.size());
        mr.helpContext = memberHelp++;
        for (const IdlParam& p : member.params) {
          ParamType pt;
          if (!paramType(lib, r, p.type, &pt)) {
            *error = t.name + "." + member.name + ": unknown type " + p.type;
            return false;
          }
          ParamRecord pr{};
          pr.name = strings.add(p.name);
          pr.type = pt.vt;
          pr.typeRef = pt.typeRef;
          if (p.in) pr.flags |= kParamIn;
          if (p.out) pr.flags |= kParamOut;
          if (p.retval) pr.flags |= kParamRetval;
          if (p.optional) pr.flags |= kParamOptional;
          if (p.hasDefault) {
            pr.flags |= kParamHasDefault;
            if (!defaultBits(p, pt.vt, &strings, &pr.defaultValue)) {
              *error = t.name + "." + member.name + ": bad default of " + p.name;
              return false;
            }
          }
          if ((p.out || p.retval) && (pt.vt & VT_BYREF) == 0 && pt.vt != VT_DISPATCH &&
              pt.vt != VT_UNKNOWN) {
            *error = t.name + "." + member.name + ": out-parameter " + p.name + " is no pointer";
            return false;
          }
          params.push_back(pr);
        }
        members.push_back(mr);
      }
    }
    types.push_back(rec);
  }

  TypeLibHeader h{};
  std::memcpy(h.magic, kMagic, 4);
  h.formatVersion = kFormatVersion;
  copyGuid(lib.guid, h.libraryId);
  h.majorVersion = lib.major;
  h.minorVersion = lib.minor;
  h.locale = lib.locale;
  h.name = strings.add(lib.name);
  h.helpFile = strings.add(lib.helpFile);
  auto offset = static_cast<std::uint32_t>(sizeof h);
  h.typeCount = static_cast<std::uint32_t>(types.size());
  h.typesOffset = offset;
  offset += h.typeCount * sizeof(TypeRecord);
  h.memberCount = static_cast<std::uint32_t>(members.size());
  h.membersOffset = offset;
  offset += h.memberCount * sizeof(MemberRecord);
  h.paramCount = static_cast<std::uint32_t>(params.size());
  h.paramsOffset = offset;
  offset += h.paramCount * sizeof(ParamRecord);
  h.itemCount = static_cast<std::uint32_t>(items.size());
  h.itemsOffset = offset;
  offset += h.itemCount * sizeof(ItemRecord);
  h.stringBytes = static_cast<std::uint32_t>(strings.bytes().size());
  h.stringsOffset = offset;
  h.totalBytes = offset + h.stringBytes;

  std::string out;
  append(&out, h);
  for (auto& x : types) append(&out, x);
  for (auto& x : members) append(&out, x);
  for (auto& x : params) append(&out, x);
  for (auto& x : items) append(&out, x);
  out += strings.bytes();
  *table = std::move(out);
  return true;
}

namespace {

std::string guidInitializer(const GUID& g) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer,
                "{0x%08X, 0x%04X, 0x%04X, {0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, "
                "0x%02X, 0x%02X}}",
                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

}  // namespace

bool WriteInterfaceHeader(const IdlLibrary& lib, std::string* header, std::string* error) {
  Resolved r;
  if (!resolve(lib, &r, error)) return false;
  std::string o;
  o += "#pragma once\n";
  o += "// Generated by the type-library generator from the library's interface\n";
  o += "// description: the interfaces in the order of their slots, their identifiers\n";
  o += "// and the enumerations. Do not edit; change the description.\n\n";
  o += "#include <cstdint>\n\n#include \"Platform/com/Com.h\"\n\n";
  o += "struct IPictureDisp;\n\nnamespace norvane::automation {\n\n";
  o += "inline constexpr GUID LIBID_" + lib.name + " = " + guidInitializer(lib.guid) + ";\n";
  o += "inline constexpr WORD kLibraryMajor = " + std::to_string(lib.major) + ";\n";
  o += "inline constexpr WORD kLibraryMinor = " + std::to_string(lib.minor) + ";\n\n";
  for (const IdlType& t : lib.types) {
    if (t.kind == IdlKind::Interface) o += "struct " + t.name + ";\n";
  }
  o += "\n";
  for (std::size_t i = 0; i < lib.types.size(); ++i) {
    const IdlType& t = lib.types[i];
    if (t.kind == IdlKind::Enum) {
      o += "enum " + t.name + " : std::int32_t {\n";
      for (auto& [name, value] : t.values) o += "  " + name + " = " + std::to_string(value) + ",\n";
      o += "};\n\n";
      continue;
    }
    if (t.kind == IdlKind::Class) {
      o += "inline constexpr CLSID CLSID_" + t.name + " = " + guidInitializer(t.guid) + ";\n\n";
      continue;
    }
    o += "inline constexpr IID IID_" + t.name + " = " + guidInitializer(t.guid) + ";\n";
    std::string base = t.base;
    o += "struct " + t.name + " : " + base + " {\n";
    for (std::size_t m = 0; m < t.members.size(); ++m) {
      const IdlMember& member = t.members[m];
      std::string name = member.name;
      if (member.invokeKind == 2) name = "get_" + name;
      if (member.invokeKind == 4) name = "put_" + name;
      if (member.invokeKind == 8) name = "putref_" + name;
      char idText[16];
      std::snprintf(idText, sizeof idText, "0x%x", static_cast<unsigned>(r.ids[i][m]));
      o += "  // " + std::string(idText) + "\n";
      o += "  virtual HRESULT " + name + "(";
      for (std::size_t k = 0; k < member.params.size(); ++k) {
        const IdlParam& p = member.params[k];
        ParamType pt;
        if (!paramType(lib, r, p.type, &pt)) {
          *error = t.name + "." + member.name + ": unknown type " + p.type;
          return false;
        }
        std::string pname = p.name;
        if (r.index.count(pname) != 0) pname += "_";
        o += (k ? ", " : "") + pt.cpp + " " + pname;
      }
      o += ") = 0;\n";
    }
    o += "\n protected:\n  ~" + t.name + "() = default;\n};\n\n";
  }
  o += "}  // namespace norvane::automation\n";
  *header = std::move(o);
  return true;
}

}  // namespace norvane::typegen
