// The automation type library as the client and automation clients see it:
// loaded from libQorv32.so, its types, members, identifiers, enumeration
// values and defaults, and the C++ declarations generated beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Components/Qorv32/TypeLibraryTestSupport.h"
#include "Platform/com/TypeLib.h"
#include "Platform/com/TypeLibFormat.h"
#include "Platform/core/Utf16Text.h"

namespace {

using namespace norvane::automation;
using qorv32_test::cppSlot;
using qorv32_test::infoOf;
using qorv32_test::loadLibrary;

// MEMBERID_NIL asks for the name of the type itself, another identifier for that member's name. If
// the call leaves name null, its length is 0 and the result is an empty string.
std::string nameOf(ITypeInfo* info, MEMBERID member = MEMBERID_NIL) {
  BSTR name = nullptr;
  EXPECT_EQ(info->GetDocumentation(member, &name, nullptr, nullptr, nullptr), S_OK);
  std::string text = norvane::Utf16ToUtf8(std::u16string_view(name, SysStringLen(name)));
  SysFreeString(name);
  return text;
}

// The function of that name and kind in the type itself.
const FUNCDESC* findFunc(ITypeInfo* info, const std::string& name, INVOKEKIND kind) {
  // Walks the functions in order and gives the first match, or null. The kind is part of the
  // search because the accessors of one property share a name: "Scrap" of _Application has a get,
  // a put and a putref. Callers read the result before they release info.
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    info->GetFuncDesc(i, &f);
    if (f->invkind == kind && nameOf(info, f->memid) == name) return f;
  }
  return nullptr;
}

// Order matters as well as content, since GetTypeInfo addresses types by index. A type added to
// the library needs its name at the right place in the list, and both the total and the count of
// its kind below have to change with it.
TEST(TypeLibrary, HoldsTheTypesInOrderAndOfTheirKinds) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  const char* expected[] = {"_Application",
                            "Window",
                            "Record",
                            "Database",
                            "Windows",
                            "ICommandContext",
                            "FieldDefinitions",
                            "FieldDefinition",
                            "INorvaneWaitForSTA",
                            "Records",
                            "fields",
                            "field",
                            "Images",
                            "Image",
                            "SharedPicture",
                            "Databases",
                            "HistoryWindow",
                            "EmailSender",
                            "EmailRetriever",
                            "RetrievedEmail",
                            "AmazonS3",
                            "QvxWindowState",
                            "Connection",
                            "OleObjectWrapper",
                            "QvxImageWrite",
                            "QvxImageType",
                            "ExifItemCode",
                            "QvxText",
                            "QvxFieldType",
                            "QvxKeep",
                            "QvxWrite",
                            "QvxPrint",
                            "QvxTag",
                            "QvxDeduplicate",
                            "QvxRead",
                            "QvxDownload",
                            "QvxSearchIndex",
                            "QvxSearchKept",
                            "QvxSearchData",
                            "QvxSearchRelational",
                            "QvxMoveMode",
                            "QvxCommand",
                            "QvxSave",
                            "QvxSequence",
                            "QvxPlay",
                            "QvxFind",
                            "QvxReplace",
                            "QvxS3",
                            "QvxGetFilenames",
                            "Scripting",
                            "QvxOpenMode",
                            "IScript",
                            "ILongRunning",
                            "LongRunning",
                            "Applications",
                            "QvxContext",
                            "Application"};
  // Asserted, not just expected, because the loop uses the same index for the library and for the
  // 57 names.
  ASSERT_EQ(library->GetTypeInfoCount(), 57u);
  std::map<TYPEKIND, int> kinds;
  int dual = 0;
  for (UINT i = 0; i < 57; ++i) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfo(i, &info), S_OK);
    EXPECT_EQ(nameOf(info), expected[i]) << i;
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    ++kinds[attr->typekind];
    if (attr->typekind == TKIND_DISPATCH) {
      // Every dispatch interface is dual, for automation and dispatchable.
      constexpr WORD kDualBits = norvane::typelib::kTypeDual |
                                 norvane::typelib::kTypeOleAutomation |
                                 norvane::typelib::kTypeDispatchable;
      // Compared with the whole mask, since a test for nonzero would pass with just one of the
      // three bits set.
      EXPECT_EQ(attr->wTypeFlags & kDualBits, kDualBits) << expected[i];
      ++dual;
    }
    if (attr->typekind == TKIND_INTERFACE) {
      // The interfaces that are not dispatch interfaces are kept out of sight of automation
      // clients.
      EXPECT_NE(attr->wTypeFlags & norvane::typelib::kTypeHidden, 0) << expected[i];
    }
    // Enumerations are left out of the identifier check. For the other types the mask drops the
    // low nine bits of Data1, so 0xF06B7A00 to 0xF06B7BFF pass: 0xF06B7AF6 becomes 0xF06B7A00,
    // while 0xF06B7C00 would stay as it is and fail.
    if (attr->typekind != TKIND_ENUM) {
      // The whole family of identifiers.
      EXPECT_EQ(attr->guid.Data1 & 0xFFFFFE00u, 0xF06B7A00u) << expected[i];
      EXPECT_EQ(attr->guid.Data2, 0x66DD);
    }
    info->Release();
  }
  // 24 dispatch interfaces, 3 other interfaces, 2 classes and 28 enumerations make 57, so there is
  // no room for a type of another kind.
  EXPECT_EQ(dual, 24);
  EXPECT_EQ(kinds[TKIND_INTERFACE], 3);
  EXPECT_EQ(kinds[TKIND_COCLASS], 2);
  EXPECT_EQ(kinds[TKIND_ENUM], 28);

  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_Norvane);
  EXPECT_EQ(attr->wMajorVerNum, 3);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  // 0x409 is the locale identifier of US English.
  EXPECT_EQ(attr->lcid, 0x409u);
  library->ReleaseTLibAttr(attr);
  BSTR name = nullptr, helpFile = nullptr;
  // Index -1 stands for the library itself; indexes from 0 up would describe its types.
  ASSERT_EQ(library->GetDocumentation(-1, &name, nullptr, nullptr, &helpFile), S_OK);
  EXPECT_EQ(std::u16string(name), u"Norvane");
  EXPECT_EQ(std::u16string(helpFile), u"norvane.chm");
  SysFreeString(name);
  SysFreeString(helpFile);
  library->Release();
}

// Follows each class from its identifier to the interface a client gets by default, and compares
// that interface's identifier with the declared constant.
TEST(TypeLibrary, ClassesImplementTheirDefaultInterfaces) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  struct Case {
    CLSID clsid;
    IID defaultInterface;
    WORD flags;
  } cases[] = {
      {CLSID_Application, IID__Application,
       norvane::typelib::kTypeAppObject | norvane::typelib::kTypeCanCreate |
           norvane::typelib::kTypePredeclId},
      {CLSID_LongRunning, IID_ILongRunning,
       norvane::typelib::kTypeCanCreate | norvane::typelib::kTypeHidden},
  };
  for (const Case& c : cases) {
    ITypeInfo* info = infoOf(library, c.clsid);
    ASSERT_NE(info, nullptr);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    // The whole flag word is compared, so an extra flag fails as surely as a missing one.
    EXPECT_EQ(attr->wTypeFlags, c.flags);
    // Both classes list two interfaces. Only the one at index 0, the default, is followed further.
    ASSERT_EQ(attr->cImplTypes, 2);
    HREFTYPE ref = 0;
    int flags = 0;
    // The handle means something only to the type information that gave it, so the same info has
    // to resolve it in GetRefTypeInfo below.
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
    // 1 is the default flag alone; an interface that is an event source would carry a further bit.
    EXPECT_EQ(flags, 1);
    ITypeInfo* implemented = nullptr;
    ASSERT_EQ(info->GetRefTypeInfo(ref, &implemented), S_OK);
    TYPEATTR* implAttr = nullptr;
    implemented->GetTypeAttr(&implAttr);
    EXPECT_EQ(implAttr->guid, c.defaultInterface);
    implemented->Release();
    info->Release();
  }
  library->Release();
}

// Callers through the function table depend on these positions. IUnknown takes 3 slots and
// IDispatch 4 more, hence bases of 3 or 7, while Scripting extends Window and starts after 7 + 152
// = 159. SharedPicture, with 3 functions after 7, fills slots 7 to 9: with 8-byte pointers these
// are offsets 56, 64 and 72 in a table of 80 bytes.
TEST(TypeLibrary, MembersFillConsecutiveSlotsAfterTheirBases) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  // Functions of each interface (one per accessor), and the slots of its bases.
  const std::map<std::string, std::pair<int, int>> shape = {
      {"_Application", {59, 7}},    {"Window", {152, 7}},         {"Record", {29, 7}},
      {"Database", {39, 7}},        {"Windows", {9, 7}},          {"ICommandContext", {1, 3}},
      {"FieldDefinitions", {4, 7}}, {"FieldDefinition", {7, 7}},  {"INorvaneWaitForSTA", {1, 3}},
      {"Records", {53, 7}},         {"fields", {7, 7}},           {"field", {15, 7}},
      {"Images", {10, 7}},          {"Image", {31, 7}},           {"SharedPicture", {3, 7}},
      {"Databases", {5, 7}},        {"HistoryWindow", {15, 7}},   {"EmailSender", {16, 7}},
      {"EmailRetriever", {2, 7}},   {"RetrievedEmail", {3, 7}},   {"AmazonS3", {12, 7}},
      {"Connection", {9, 7}},       {"OleObjectWrapper", {7, 7}}, {"Scripting", {58, 7 + 152}},
      {"IScript", {11, 3}},         {"ILongRunning", {2, 7}},     {"Applications", {3, 7}},
  };
  int seen = 0;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    library->GetTypeInfo(i, &info);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    if (attr->typekind == TKIND_DISPATCH || attr->typekind == TKIND_INTERFACE) {
      std::string name = nameOf(info);
      auto it = shape.find(name);
      // An interface not listed in shape stops the test here, so a new one cannot slip in
      // unmeasured.
      ASSERT_NE(it, shape.end()) << name;
      ++seen;
      auto [functions, baseSlots] = it->second;
      // cFuncs counts the type's own functions only; those of the bases enter through baseSlots.
      ASSERT_EQ(attr->cFuncs, functions) << name;
      EXPECT_EQ(attr->cbSizeVft, (functions + baseSlots) * sizeof(void*)) << name;
      // Automatic identifiers: level 1 below IUnknown, 2 below IDispatch, 3 below Window.
      std::uint32_t level = name == "Scripting" ? 0x60030000u
                            : baseSlots == 3    ? 0x60010000u
                                                : 0x60020000u;
      for (UINT k = 0; k < attr->cFuncs; ++k) {
        FUNCDESC* f = nullptr;
        info->GetFuncDesc(k, &f);
        // oVft is an offset in bytes, not a slot number, hence the factor of the pointer size.
        EXPECT_EQ(f->oVft, static_cast<short>((baseSlots + k) * sizeof(void*))) << name << k;
        // Made unsigned so that a negative identifier such as 0xFFFFFFFC lands above the automatic
        // range below instead of under it.
        auto id = static_cast<std::uint32_t>(f->memid);
        // Identifiers given explicitly, such as 0x64 or 0, fall outside the range and are skipped.
        // For the automatic ones the upper half has to match the interface's level and the lower
        // half is a position.
        if ((id & 0xFFFF0000u) >= 0x60010000u && (id & 0xFFFF0000u) <= 0x60030000u) {
          EXPECT_EQ(id & 0xFFFF0000u, level) << name << " " << nameOf(info, f->memid);
          // Position k, or the first accessor's position for a property.
          EXPECT_LE(id & 0xFFFFu, k) << name << " " << nameOf(info, f->memid);
        }
      }
    }
    info->Release();
  }
  // The lookup above catches interfaces missing from shape; this count catches the reverse, an
  // entry of shape that the library no longer has.
  EXPECT_EQ(seen, 27);
  library->Release();
}

// Clients may have these numbers compiled in, so they must not move. Automatic identifiers carry a
// position in their lower half: 0x60020011 is position 17. A member inserted ahead of one
// therefore shifts it, while explicit ones such as 0x64 or 0x182 stay. 0 marks the default member,
// and 0xfffffffc, which is -4, the enumerator that For Each loops ask for.
TEST(TypeLibrary, IdentifiersOfMembersAsListed) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  struct Case {
    IID iid;
    const char* name;
    INVOKEKIND kind;
    std::uint32_t id;
  } cases[] = {
      {IID__Application, "Application", INVOKE_PROPERTYGET, 0x64},
      {IID__Application, "WindowsX", INVOKE_PROPERTYGET, 0x60020011},
      {IID__Application, "putS", INVOKE_FUNC, 0x6002001b},
      {IID__Application, "Picture", INVOKE_PROPERTYPUT, 0x6002001d},
      {IID__Application, "performPlay", INVOKE_FUNC, 0x60020020},
      {IID__Application, "hWnd", INVOKE_PROPERTYGET, 0x60020026},
      {IID__Application, "RunOrLaunch", INVOKE_FUNC, 0x60020028},
      {IID__Application, "Scrap", INVOKE_PROPERTYPUTREF, 0x182},
      {IID_Window, "Name", INVOKE_PROPERTYPUT, 0x0},
      {IID_Window, "ActivateX", INVOKE_FUNC, 0x60020002},
      {IID_Window, "SelectFromWindowX", INVOKE_FUNC, 0x6002003b},
      {IID_Window, "StepBrowseRelationalX", INVOKE_FUNC, 0x6002006d},
      {IID_Window, "setActiveField", INVOKE_FUNC, 0x60020081},
      {IID_Window, "performSave", INVOKE_FUNC, 0x60020089},
      {IID_Window, "performPrint", INVOKE_FUNC, 0x60020093},
      {IID_Windows, "_NewEnum", INVOKE_PROPERTYGET, 0xfffffffc},
      {IID_Windows, "InternalOpenFile", INVOKE_FUNC, 0x60020005},
      {IID_Record, "LoadFields", INVOKE_FUNC, 0x60020006},
      {IID_Record, "getS", INVOKE_FUNC, 0x60020009},
      {IID_Record, "performSave", INVOKE_FUNC, 0x60020012},
      {IID_Record, "getSingleRecords", INVOKE_FUNC, 0x6002001c},
      {IID_Database, "OrderSpecObject", INVOKE_PROPERTYGET, 0x60020009},
      {IID_Database, "performUpload", INVOKE_FUNC, 0x6002001e},
      {IID_Database, "performNextIndexTerm", INVOKE_FUNC, 0x60020024},
      {IID_Records, "getpSRecords", INVOKE_FUNC, 0x6002000a},
      {IID_Records, "performDeduplicate", INVOKE_FUNC, 0x6002002e},
      {IID_Records, "performListIndex", INVOKE_FUNC, 0x60020032},
      {IID_field, "Images", INVOKE_PROPERTYGET, 0x60020009},
      {IID_Images, "AddDirect", INVOKE_FUNC, 0x60020009},
      {IID_Image, "getpSImage", INVOKE_FUNC, 0x6002001a},
      {IID_Image, "Exif", INVOKE_PROPERTYPUT, 0x18e},
      {IID_Databases, "putS", INVOKE_FUNC, 0x60020004},
      {IID_SharedPicture, "Stream", INVOKE_PROPERTYPUT, 0x60020002},
      {IID_OleObjectWrapper, "getLockBytes", INVOKE_FUNC, 0x60020006},
      {IID_EmailRetriever, "Message", INVOKE_PROPERTYGET, 0x60020001},
      {IID_EmailSender, "Subject", INVOKE_PROPERTYPUT, 0x199},
      {IID_ICommandContext, "get_Result", INVOKE_FUNC, 0x60010000},
      {IID_INorvaneWaitForSTA, "Text", INVOKE_PROPERTYGET, 0xe1},
      {IID_IScript, "setDebugOnError", INVOKE_FUNC, 0x6001000a},
      {IID_Scripting, "l1lll11ll1l11l11", INVOKE_FUNC, 0x60030007},
      {IID_Scripting, "advise", INVOKE_FUNC, 0x60030013},
      {IID_Scripting, "xEngine", INVOKE_PROPERTYPUT, 0x60030019},
      {IID_Scripting, "Sort", INVOKE_FUNC, 0x60030035},
      {IID_ILongRunning, "Wait", INVOKE_FUNC, 0x102},
      {IID_Applications, "Item", INVOKE_PROPERTYGET, 0x0},
  };
  for (const Case& c : cases) {
    ITypeInfo* info = infoOf(library, c.iid);
    // Asserted because findFunc uses the pointer without checking it.
    ASSERT_NE(info, nullptr) << c.name;
    const FUNCDESC* f = findFunc(info, c.name, c.kind);
    ASSERT_NE(f, nullptr) << c.name;
    // memid is signed; the cast lets 0xfffffffc be compared as it is written in the table.
    EXPECT_EQ(static_cast<std::uint32_t>(f->memid), c.id) << c.name;
    info->Release();
  }
  // Accessors of one property are consecutive, get first.
  ITypeInfo* app = infoOf(library, IID__Application);
  // The three accessors share one name and are told apart by kind alone. The differences of 8
  // below are one slot each, with 8-byte pointers.
  const FUNCDESC* get = findFunc(app, "Scrap", INVOKE_PROPERTYGET);
  const FUNCDESC* put = findFunc(app, "Scrap", INVOKE_PROPERTYPUT);
  const FUNCDESC* putref = findFunc(app, "Scrap", INVOKE_PROPERTYPUTREF);
  ASSERT_TRUE(get && put && putref);
  EXPECT_EQ(put->oVft, get->oVft + 8);
  EXPECT_EQ(putref->oVft, put->oVft + 8);
  // Index 1 is the second parameter: an argument of the property comes ahead of the object that is
  // assigned.
  EXPECT_EQ(putref->lprgelemdescParam[1].vt, VT_DISPATCH);
  // EmailSender lists put before get.
  ITypeInfo* sender = infoOf(library, IID_EmailSender);
  // Here the get lies one slot after the put, the reverse of Scrap. The order of accessors is
  // therefore a matter of each interface, and code that needs a slot should look it up by kind.
  EXPECT_EQ(findFunc(sender, "Subject", INVOKE_PROPERTYGET)->oVft,
            findFunc(sender, "Subject", INVOKE_PROPERTYPUT)->oVft + 8);
  sender->Release();
  app->Release();
  library->Release();
}

// Two descriptions of the same table have to agree: the slot the compiler gave a member of the
// generated C++ class, and the offset in the type information. If they differed, a call made
// through IDispatch and one made directly would reach different functions.
TEST(TypeLibrary, GeneratedDeclarationsHaveTheSlotsOfTheTypeInformation) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  struct Case {
    IID iid;
    const char* name;
    INVOKEKIND kind;
    int slot;
  } cases[] = {
      {IID__Application, "Application", INVOKE_PROPERTYGET,
       cppSlot(&_Application::get_Application)},
      {IID__Application, "Play", INVOKE_FUNC, cppSlot(&_Application::Play)},
      {IID__Application, "GetSaveFilename", INVOKE_FUNC, cppSlot(&_Application::GetSaveFilename)},
      {IID_Window, "MostRecentFormat", INVOKE_PROPERTYGET, cppSlot(&Window::get_MostRecentFormat)},
      {IID_Scripting, "ActiveWindow", INVOKE_PROPERTYGET, cppSlot(&Scripting::get_ActiveWindow)},
      {IID_Scripting, "AmazonS3", INVOKE_FUNC, cppSlot(&Scripting::AmazonS3)},
      {IID_Image, "Exif", INVOKE_PROPERTYPUT, cppSlot(&Image::put_Exif)},
      {IID_EmailSender, "MessageHTML", INVOKE_PROPERTYGET, cppSlot(&EmailSender::get_MessageHTML)},
      {IID_IScript, "LaunchFile", INVOKE_FUNC, cppSlot(&IScript::LaunchFile)},
      {IID_INorvaneWaitForSTA, "Text", INVOKE_PROPERTYGET, cppSlot(&INorvaneWaitForSTA::get_Text)},
  };
  for (const Case& c : cases) {
    ITypeInfo* info = infoOf(library, c.iid);
    const FUNCDESC* f = findFunc(info, c.name, c.kind);
    ASSERT_NE(f, nullptr) << c.name;
    // The offset is in bytes and cppSlot counts in slots. For slot 10 the type information says
    // 80, and 80 / 8 = 10.
    EXPECT_EQ(f->oVft / static_cast<int>(sizeof(void*)), c.slot) << c.name;
    info->Release();
  }
  library->Release();
}

// The static assertions check the generated C++ constants while compiling; the rest checks the
// same enumerations as the library describes them. Values are collected by position as well as by
// name because two names may share one value, as qvxKeepPermanent and qvxKeepShared do with 2.
TEST(TypeLibrary, EnumerationValues) {
  static_assert(qvxKeepPermanent == 2 && qvxKeepShared == 2);
  static_assert(cmdCtrl == 33554432 && cmdControl == 33554432);
  static_assert(exifMake == 271 && exifDateTimeOriginal == 36867 && qvxPlayAny == -2);
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  // Values by type name and position.
  std::map<std::string, std::map<std::string, std::int32_t>> values;
  std::map<std::string, std::map<std::string, std::int32_t>> byName;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    library->GetTypeInfo(i, &info);
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    if (attr->typekind == TKIND_ENUM) {
      for (UINT k = 0; k < attr->cVars; ++k) {
        VARDESC* v = nullptr;
        ASSERT_EQ(info->GetVarDesc(k, &v), S_OK);
        // The value sits in a variant, and lVal is the right member to read only when the type is
        // VT_I4.
        ASSERT_EQ(v->lpvarValue->vt, VT_I4);
        // The key is the position in decimal, counted from 0, so "1" is the second value of its
        // enumeration.
        values[nameOf(info)][std::to_string(k)] = v->lpvarValue->lVal;
        // Each value is named, by GetNames and GetDocumentation alike.
        BSTR named = nullptr;
        UINT count = 0;
        // The array has room for one name, and a constant has just that one, so the count has to
        // be 1.
        ASSERT_EQ(info->GetNames(v->memid, &named, 1, &count), S_OK);
        ASSERT_EQ(count, 1u);
        BSTR documented = nullptr;
        ASSERT_EQ(info->GetDocumentation(v->memid, &documented, nullptr, nullptr, nullptr), S_OK);
        std::string name = norvane::Utf16ToUtf8(named);
        EXPECT_EQ(norvane::Utf16ToUtf8(documented), name);
        byName[nameOf(info)][name] = v->lpvarValue->lVal;
        SysFreeString(named);
        SysFreeString(documented);
      }
    }
    info->Release();
  }
  // A position that does not exist would be created here with the value 0 and so fail the
  // comparison. Positions 1 and 2 are the two names that share the value 2.
  EXPECT_EQ(values["QvxKeep"]["1"], 2);
  EXPECT_EQ(values["QvxKeep"]["2"], 2);
  EXPECT_EQ(values["QvxCommand"]["23"], 33554432);
  EXPECT_EQ(values["QvxCommand"]["24"], 33554432);
  // The size has to be read before the lookups below, since operator[] adds an entry for a key it
  // does not find and would change the count.
  EXPECT_EQ(values["ExifItemCode"].size(), 39u);
  EXPECT_EQ(values["ExifItemCode"]["1"], 271);
  EXPECT_EQ(values["ExifItemCode"]["9"], 36867);
  // Negative values have to survive as well, which is why the maps hold signed 32-bit numbers.
  EXPECT_EQ(values["QvxTag"]["5"], -2);
  EXPECT_EQ(byName["QvxCommand"]["cmdCtrl"], 33554432);
  EXPECT_EQ(byName["ExifItemCode"]["exifMake"], 271);
  library->Release();
}

// Reads the defaults from the parameter descriptions, where a caller that leaves out an argument
// finds the value to pass. One default is a date and one a floating-point number, so both the type
// and the value are checked.
TEST(TypeLibrary, DefaultsOfOptionalArgumentsAreDescribed) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  ITypeInfo* s3 = infoOf(library, IID_AmazonS3);
  const FUNCDESC* download = findFunc(s3, "DownloadFile", INVOKE_FUNC);
  ASSERT_NE(download, nullptr);
  // Asserted because index 3 is read below. With 6 parameters and the last 3 optional, index 3 is
  // the first one that may be left out.
  ASSERT_EQ(download->cParams, 6);
  EXPECT_EQ(download->cParamsOpt, 3);
  // A DATE default "vt7" is VT_DATE 0, meaning not given.
  const PARAMDESC& date = download->lprgelemdescParam[3].paramdesc;
  // varDefaultValue has a meaning only when this flag is set, so the flag is checked before the
  // value.
  EXPECT_EQ(date.wParamFlags & PARAMFLAG_FHASDEFAULT, PARAMFLAG_FHASDEFAULT);
  EXPECT_EQ(date.varDefaultValue.vt, VT_DATE);
  EXPECT_EQ(date.varDefaultValue.date, 0.0);
  s3->Release();
  ITypeInfo* window = infoOf(library, IID_Window);
  const FUNCDESC* wait = findFunc(window, "Wait", INVOKE_FUNC);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->lprgelemdescParam[0].vt, VT_R8);
  // Exact comparison is right here, since -1.0 has an exact representation and nothing is computed
  // on the way.
  EXPECT_EQ(wait->lprgelemdescParam[0].paramdesc.varDefaultValue.dblVal, -1.0);
  window->Release();
  library->Release();
}

}  // namespace
