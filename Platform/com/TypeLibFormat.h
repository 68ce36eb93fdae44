#pragma once
// The compact type-information table that the build's type-library
// generator writes and LoadTypeLib reads. Little-endian throughout; every
// offset counts from the start of the table, and every count and offset is
// checked against the table's size when it is read.
//
//   header (TypeLibHeader)
//   types   (typeCount records of TypeRecord)
//   members (memberCount records of MemberRecord): the functions of
//           interfaces, one per slot
//   params  (paramCount records of ParamRecord): the parameters of the
//           functions, the out-parameter marked as result included
//   items   (itemCount records of ItemRecord): the values of enumerations
//           and the interfaces a class implements
//   strings (stringBytes bytes): UTF-8 texts, each NUL-terminated; a string
//           is named by its offset in this area, 0 being the empty text

#include <cstdint>

namespace norvane::typelib {

inline constexpr char kMagic[4] = {'N', 'T', 'L', 'B'};
inline constexpr std::uint32_t kFormatVersion = 1;

// Kinds of types (the numbers of TYPEKIND).
inline constexpr std::uint32_t kKindEnum = 0;
inline constexpr std::uint32_t kKindInterface = 3;
inline constexpr std::uint32_t kKindDispatch = 4;
inline constexpr std::uint32_t kKindClass = 5;

// Type flags (the bits of TYPEFLAGS).
inline constexpr std::uint32_t kTypeAppObject = 0x1;
inline constexpr std::uint32_t kTypeCanCreate = 0x2;
inline constexpr std::uint32_t kTypeHidden = 0x10;
inline constexpr std::uint32_t kTypeDual = 0x40;
inline constexpr std::uint32_t kTypeOleAutomation = 0x100;
inline constexpr std::uint32_t kTypeDispatchable = 0x1000;
inline constexpr std::uint32_t kTypePredeclId = 0x8;

// The base of an interface: a type index, or one of these.
inline constexpr std::int32_t kBaseIUnknown = -1;
inline constexpr std::int32_t kBaseIDispatch = -2;

// Member flags (the bits of FUNCFLAGS).
inline constexpr std::uint16_t kMemberRestricted = 0x1;
inline constexpr std::uint16_t kMemberHidden = 0x40;

// Invoke kinds (the bits of INVOKEKIND).
inline constexpr std::uint16_t kInvokeFunc = 1;
inline constexpr std::uint16_t kInvokePropertyGet = 2;
inline constexpr std::uint16_t kInvokePropertyPut = 4;
inline constexpr std::uint16_t kInvokePropertyPutRef = 8;

// Parameter flags (the bits of PARAMFLAGS).
inline constexpr std::uint16_t kParamIn = 0x1;
inline constexpr std::uint16_t kParamOut = 0x2;
inline constexpr std::uint16_t kParamRetval = 0x8;
inline constexpr std::uint16_t kParamOptional = 0x10;
inline constexpr std::uint16_t kParamHasDefault = 0x20;

// Item flags of a class's interfaces (IMPLTYPEFLAG): its default one, and
// one it fires (a source of events).
inline constexpr std::uint32_t kItemDefault = 0x1;
inline constexpr std::uint32_t kItemSource = 0x2;

#pragma pack(push, 1)
struct TypeLibHeader {
  char magic[4];
  std::uint32_t formatVersion;
  std::uint32_t totalBytes;
  std::uint8_t libraryId[16];  // GUID in memory order
  std::uint16_t majorVersion;
  std::uint16_t minorVersion;
  std::uint32_t locale;
  std::uint32_t flags;
  std::uint32_t name;      // string
  std::uint32_t helpFile;  // string
  std::uint32_t typeCount, typesOffset;
  std::uint32_t memberCount, membersOffset;
  std::uint32_t paramCount, paramsOffset;
  std::uint32_t itemCount, itemsOffset;
  std::uint32_t stringBytes, stringsOffset;
};

struct TypeRecord {
  std::uint32_t name;  // string
  std::uint32_t kind;
  std::uint8_t guid[16];  // all zero for enumerations
  std::uint32_t flags;
  std::uint32_t helpContext;
  std::uint32_t helpString;   // string
  std::int32_t base;          // interfaces: type index or kBaseIUnknown/kBaseIDispatch
  std::uint32_t firstMember;  // interfaces: members; enumerations and classes: items
  std::uint32_t memberCount;
  std::uint32_t vtableSlots;  // interfaces: slots including those of the bases
};

struct MemberRecord {
  std::uint32_t name;  // string
  std::int32_t memberId;
  std::uint16_t invokeKind;
  std::uint16_t flags;
  std::uint16_t slot;  // index in the table of functions, IUnknown's 0 to 2 included
  std::uint16_t paramCount;
  std::uint32_t firstParam;
  std::uint32_t helpContext;
};

struct ParamRecord {
  std::uint32_t name;  // string
  std::uint16_t type;  // VARTYPE, VT_BYREF added for pointers to values
  std::uint16_t flags;
  std::int32_t typeRef;  // the interface's type index, or -1
  std::uint32_t reserved;
  // The default: an integer, the bits of a double for VT_R8 and VT_DATE,
  // or a string for VT_BSTR.
  std::uint64_t defaultValue;
};

struct ItemRecord {
  std::uint32_t name;  // string
  std::int32_t value;  // enumerations: the value; classes: type index or kBaseIDispatch
  std::uint32_t flags;
};
#pragma pack(pop)

static_assert(sizeof(TypeLibHeader) == 88);
static_assert(sizeof(TypeRecord) == 52);
static_assert(sizeof(MemberRecord) == 24);
static_assert(sizeof(ParamRecord) == 24);
static_assert(sizeof(ItemRecord) == 12);

}  // namespace norvane::typelib
