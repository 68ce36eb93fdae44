#pragma once
// The interface description language subset of the automation type library:
// one library of interfaces (dual ones derived from IDispatch and plain ones
// derived from IUnknown), classes and enumerations, as widl also reads it.
// ParseIdl reads it; BuildTypeTable resolves identifiers, slots and types
// into the table of Platform/com/TypeLibFormat.h; WriteInterfaceHeader gives
// the C++ declarations of the interfaces and enumerations.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/com/Guid.h"

namespace norvane::typegen {

struct IdlParam {
  std::string name;
  std::string type;  // "long", "BSTR*", "Window**", ...
  bool in = false;
  bool out = false;
  bool retval = false;
  bool optional = false;
  bool hasDefault = false;
  std::string defaultText;  // a number, or a string with its quotes removed
  bool defaultIsString = false;
};

struct IdlMember {
  std::string name;
  bool hasId = false;
  std::int32_t id = 0;
  std::uint16_t invokeKind = 1;  // method, propget 2, propput 4, propputref 8
  bool hidden = false;
  bool restricted = false;
  std::vector<IdlParam> params;
};

enum class IdlKind { Interface, Class, Enum };

struct IdlType {
  IdlKind kind = IdlKind::Interface;
  std::string name;
  GUID guid = GUID_NULL;
  bool hidden = false, dual = false, oleautomation = false, appobject = false, noncreatable = false;
  std::string helpString;
  std::string base;                                          // interfaces
  std::vector<IdlMember> members;                            // interfaces
  std::vector<std::pair<std::string, std::int32_t>> values;  // enumerations
  // Classes: name and the flags of the typelib format's items (default,
  // source).
  std::vector<std::pair<std::string, std::uint32_t>> implemented;
};

struct IdlLibrary {
  std::string name;
  GUID guid = GUID_NULL;
  std::uint16_t major = 0, minor = 0;
  std::uint32_t locale = 0;
  std::string helpFile;
  std::vector<IdlType> types;  // in the order of their definitions
};

// False with a message naming the line for anything outside the subset.
bool ParseIdl(std::string_view text, IdlLibrary* library, std::string* error);

// The identifier a member without id() gets: its position among the
// interface's own functions, above 0x60000000 plus the interface's depth
// (1 below IUnknown, 2 below IDispatch, one more per further level) << 16.
std::int32_t AutomaticMemberId(int depth, int position);

// The binary table; false with a message for an unknown type or base, a
// default that does not fit its parameter, or a base defined later.
bool BuildTypeTable(const IdlLibrary& library, std::string* table, std::string* error);

// The C++ declarations, in namespace norvane::automation.
bool WriteInterfaceHeader(const IdlLibrary& library, std::string* header, std::string* error);

}  // namespace norvane::typegen
