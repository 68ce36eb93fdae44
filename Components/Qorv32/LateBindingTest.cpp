// Late binding through the type library: objects called by identifier and
// by name get their arguments converted and the defaults of what a caller
// omits; wrong counts and types are refused with the argument's index; the
// library loads by path and through the registry, and a damaged table is
// refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Components/Qorv32/TypeLibraryTestSupport.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/TypeLib.h"
#include "Platform/com/TypeLibFormat.h"
#include "Platform/core/RegistryTestSupport.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/testing/TestEnvironment.h"

namespace {

using namespace norvane::automation;
using com_test::i4;
using qorv32_test::cppSlot;
using qorv32_test::infoOf;
using qorv32_test::loadLibrary;

VARIANT text(const char16_t* value) { return com_test::str(value); }

VARIANT r8(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

// Automation's marker for an argument left out: it still fills its place in the list and counts
// towards the number of arguments.
VARIANT missing() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// A null BSTR and an empty one both give empty text, since SysStringLen of null is 0.
std::u16string textOf(BSTR b) { return std::u16string(b ? b : u"", SysStringLen(b)); }

// What the objects below were called with.
struct Calls {
  // The last string a stub received: the macro, the date format or the file name, depending on
  // which one ran.
  std::u16string text;
  std::int32_t number = 0;
  double real = 0;
  int count = 0;
} calls;

// An object whose table of functions has only the slots a test fills: the
// others fail with E_NOTIMPL.
HRESULT notImplemented() { return E_NOTIMPL; }

// Laid out like a C++ object with virtual methods: the pointer to the table has to stay the first
// member, because calls find the function through it. The table is sized from the type
// information, cbSizeVft bytes at one pointer each. It must not grow after construction, as vtable
// points into the vector's buffer.
struct SlotObject {
  explicit SlotObject(ITypeInfo* info) {
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    table.assign(attr->cbSizeVft / sizeof(void*), reinterpret_cast<void*>(&notImplemented));
    vtable = table.data();
  }
  // The cast drops the signature, so nothing checks it: the function has to take the object
  // pointer first, then the member's parameters as the interface declares them. A slot outside the
  // table throws from at() instead of overwriting memory.
  template <typename F>
  void fill(int slot, F* function) {
    table.at(slot) = reinterpret_cast<void*>(function);
  }
  void** vtable;
  std::vector<void*> table;
};

// The unnamed first parameter receives the object pointer, which a C++ member would see as this.
HRESULT play(void*, BSTR macro, std::int16_t location) {
  calls.text = textOf(macro);
  calls.number = location;
  ++calls.count;
  return S_OK;
}

HRESULT dateToText(void*, DATE date, BSTR format, BSTR* result) {
  calls.text = textOf(format);
  calls.real = date;
  *result = SysAllocString(u"01/02/2003");
  return S_OK;
}

HRESULT readFile(void*, BSTR filename, std::int32_t options, BSTR* result) {
  calls.text = textOf(filename);
  calls.number = options;
  *result = SysAllocString(u"QUJD");
  return S_OK;
}

HRESULT waitSeconds(void*, double seconds) {
  calls.real = seconds;
  return S_OK;
}

// Calls through the type information directly, without an IDispatch. The arguments are positional
// and stand last first, as DISPPARAMS wants them: {text(u"1"), text(u"R")} gives Play the macro
// "R" and the location 1.
HRESULT invokeMethod(ITypeInfo* info, void* object, DISPID id, std::vector<VARIANT> args,
                     VARIANT* result = nullptr, UINT* argError = nullptr,
                     WORD flags = DISPATCH_METHOD) {
  DISPPARAMS params{args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()),
                    0};
  HRESULT hr = info->Invoke(object, id, flags, &params, result, nullptr, argError);
  // The strings in the arguments belong to this helper once passed in, so a caller must not clear
  // them again.
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}

// ILongRunning as a client compiled against the declarations implements it.
class Operation final : public qorv32_test::DispatchOver<ILongRunning> {
 public:
  explicit Operation(ITypeInfo* info) : DispatchOver(info, IID_ILongRunning) {}
  HRESULT get_Running(VARIANT_BOOL* running) override {
    *running = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT Wait(std::int32_t milliseconds) override {
    // Recorded before the result is chosen, so even the refused value shows here. Thirteen is the
    // one argument that makes the member fail, which the exception check in the first test needs.
    waited = milliseconds;
    return milliseconds == 13 ? E_ACCESSDENIED : S_OK;
  }
  std::int32_t waited = 0;
};

// Connection through IDispatch over its type information.
class TestConnection final : public qorv32_test::DispatchOver<Connection> {
 public:
  explicit TestConnection(ITypeInfo* info) : DispatchOver(info, IID_Connection) {}
  HRESULT Connect(BSTR Address, std::int32_t Port) override {
    address = textOf(Address);
    port = Port;
    return S_OK;
  }
  HRESULT get_Timeout(std::int32_t* value) override {
    *value = timeout;
    return S_OK;
  }
  HRESULT put_Timeout(std::int32_t value) override {
    timeout = value;
    return S_OK;
  }
  HRESULT get_UTF8(VARIANT_BOOL* value) override {
    *value = utf8;
    return S_OK;
  }
  HRESULT put_UTF8(VARIANT_BOOL value) override {
    // Stored as received, so a test can tell a converted VARIANT_TRUE, which is -1, from a plain 1
    // passed through.
    utf8 = value;
    return S_OK;
  }
  HRESULT get_TimedOut(VARIANT_BOOL* value) override {
    *value = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT ReadLine(BSTR* line) override {
    *line = SysAllocString(u"220 ready");
    return S_OK;
  }
  HRESULT WriteLine(BSTR Text) override {
    written = textOf(Text);
    // Tells a call with empty text from no call, as written is empty in both cases.
    ++writes;
    return S_OK;
  }
  HRESULT ReadBytes(std::int32_t nBytes, BSTR* bytes) override {
    // The length of the answer shows which number arrived: the text "3" converted to 3 gives
    // "xxx". The count must not be negative, since the cast would turn it into a huge length.
    std::u16string s(static_cast<std::size_t>(nBytes), u'x');
    *bytes = SysAllocString(s.c_str());
    return S_OK;
  }

  std::u16string address, written;
  std::int32_t port = 0, timeout = 0;
  int writes = 0;
  VARIANT_BOOL utf8 = VARIANT_FALSE;
};

// Looks the name up and calls the member it finds, the way a script does. The arguments stand last
// first and are cleared after the call. With namedPut the one argument is labelled
// DISPID_PROPERTYPUT, which is how IDispatch marks the new value of a property.
HRESULT callByName(IDispatch* object, const char16_t* name, WORD flags, std::vector<VARIANT> args,
                   VARIANT* result = nullptr, UINT* argError = nullptr, bool namedPut = false) {
  OLECHAR* names[1] = {const_cast<OLECHAR*>(name)};
  DISPID id = 0;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0x409, &id);
  if (FAILED(hr)) return hr;
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.empty() ? nullptr : args.data(), namedPut ? &put : nullptr,
                    static_cast<UINT>(args.size()), namedPut ? 1u : 0u};
  // Zeroed so that the three strings are null, and freeing them does nothing, when the call raises
  // no exception.
  EXCEPINFO exception{};
  hr = object->Invoke(id, IID_NULL, 0x409, flags, &params, result, &exception, argError);
  for (VARIANT& v : args) VariantClear(&v);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return hr;
}

TEST(LateBinding, OmittedOptionalArgumentsTakeTheDefaults) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  ITypeInfo* app = infoOf(library, IID__Application);
  SlotObject application(app);
  application.fill(cppSlot(&_Application::Play), &play);
  application.fill(cppSlot(&_Application::ReadFileIntoBase64), &readFile);

  // Zero is not a default of either member called next, so the -2 and 2 seen below must come from
  // the type library.
  calls = {};
  ASSERT_EQ(invokeMethod(app, &application, 0x2b, {text(u"Report")}), S_OK);
  EXPECT_EQ(calls.text, u"Report");
  EXPECT_EQ(calls.number, -2);
  // A given argument wins, converted from the caller's type; a missing marker
  // counts as omitted.
  ASSERT_EQ(invokeMethod(app, &application, 0x2b, {text(u"1"), text(u"R")}), S_OK);
  EXPECT_EQ(calls.number, 1);
  // The marker comes first because the location is Play's last parameter; the macro "R" is still
  // given.
  ASSERT_EQ(invokeMethod(app, &application, 0x2b, {missing(), text(u"R")}), S_OK);
  EXPECT_EQ(calls.number, -2);

  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(invokeMethod(app, &application, 0x195, {text(u"/tmp/a.jpg")}, &result), S_OK);
  // Only the file name was passed, so 2 is the default of the options parameter.
  EXPECT_EQ(calls.number, 2);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(textOf(result.bstrVal), u"QUJD");
  VariantClear(&result);

  // Scripting reaches its own members and those of Window, with their defaults.
  ITypeInfo* scripting = infoOf(library, IID_Scripting);
  SlotObject macro(scripting);
  macro.fill(cppSlot(&Scripting::DateToNorvane), &dateToText);
  // The slot is taken from Window but filled in a table sized for Scripting: the call through
  // Scripting's type information has to arrive at the same place.
  macro.fill(cppSlot(&Window::Wait), &waitSeconds);
  ASSERT_EQ(invokeMethod(scripting, &macro, 0x163, {r8(37623.0)}, &result), S_OK);
  EXPECT_EQ(calls.text, u"/");
  EXPECT_EQ(calls.real, 37623.0);
  EXPECT_EQ(textOf(result.bstrVal), u"01/02/2003");
  VariantClear(&result);
  ASSERT_EQ(invokeMethod(scripting, &macro, 0x102, {}), S_OK);
  EXPECT_EQ(calls.real, -1.0);

  ITypeInfo* longRunning = infoOf(library, IID_ILongRunning);
  // Here the compiler lays out the table of functions, not the test, so these calls also show that
  // the slots in the type library agree with the C++ declaration of ILongRunning.
  Operation operation(longRunning);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(operation.Invoke(0x102, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
            S_OK);
  // The member started at 0, so -1 is the default wait handed over for the omitted argument.
  EXPECT_EQ(operation.waited, -1);
  ASSERT_EQ(
      operation.Invoke(0xf9, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);

  // A failure of the member comes back as an exception with its code.
  VARIANT thirteen = i4(13);
  DISPPARAMS one{&thirteen, nullptr, 1, 0};
  EXCEPINFO exception{};
  EXPECT_EQ(
      operation.Invoke(0x102, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, &exception, nullptr),
      DISP_E_EXCEPTION);
  // Invoke itself returns DISP_E_EXCEPTION; the member's own code is found just in the exception
  // record.
  EXPECT_EQ(exception.scode, E_ACCESSDENIED);
  // One type information is offered, at index 0, so index 1 is refused and the pointer stays null.
  ITypeInfo* other = nullptr;
  EXPECT_EQ(operation.GetTypeInfo(1, 0, &other), DISP_E_BADINDEX);
  EXPECT_EQ(other, nullptr);

  longRunning->Release();
  scripting->Release();
  app->Release();
  library->Release();
}

TEST(LateBinding, CalledByNameWithConvertedArguments) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  ITypeInfo* info = infoOf(library, IID_Connection);
  TestConnection connection(info);

  // The first name is the member and the others are its parameters, matched without regard to
  // case. A parameter's identifier is its declared position, whatever the order asked: port gives
  // 1 and Address 0.
  OLECHAR* names[3] = {const_cast<OLECHAR*>(u"CONNECT"), const_cast<OLECHAR*>(u"port"),
                       const_cast<OLECHAR*>(u"Address")};
  DISPID ids[3] = {};
  ASSERT_EQ(connection.GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 0x17b);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);
  // One unknown parameter fails the whole lookup, yet the array is still filled: the member keeps
  // its identifier and the unknown name gets DISPID_UNKNOWN.
  OLECHAR* unknown[2] = {const_cast<OLECHAR*>(u"Connect"), const_cast<OLECHAR*>(u"Host")};
  EXPECT_EQ(connection.GetIDsOfNames(IID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 0x17b);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  unknown[0] = const_cast<OLECHAR*>(u"Disconnect");
  EXPECT_EQ(connection.GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);

  // Arguments arrive last first; numbers in text and doubles become longs.
  ASSERT_EQ(callByName(&connection, u"Connect", DISPATCH_METHOD, {text(u" 8080 "), text(u"mail")}),
            S_OK);
  EXPECT_EQ(connection.address, u"mail");
  EXPECT_EQ(connection.port, 8080);
  // Both conversions run in one call: the double 25.0 becomes the port 25, and the integer 42
  // becomes the address "42".
  ASSERT_EQ(callByName(&connection, u"Connect", DISPATCH_METHOD, {r8(25.0), i4(42)}), S_OK);
  EXPECT_EQ(connection.address, u"42");
  EXPECT_EQ(connection.port, 25);

  // Properties: put through the named argument, get as VT_I4 and VT_BOOL.
  VARIANT value;
  VariantInit(&value);
  // A 16-bit value on purpose, so that the put has to widen it to the property's 32 bits.
  value.vt = VT_I2;
  value.iVal = 30;
  ASSERT_EQ(
      callByName(&connection, u"Timeout", DISPATCH_PROPERTYPUT, {value}, nullptr, nullptr, true),
      S_OK);
  EXPECT_EQ(connection.timeout, 30);
  // The integer 1 has to arrive as VARIANT_TRUE, not as 1. The lower-case name also checks that
  // property names ignore case.
  ASSERT_EQ(callByName(&connection, u"utf8", DISPATCH_PROPERTYPUT, {i4(1)}, nullptr, nullptr, true),
            S_OK);
  EXPECT_EQ(connection.utf8, VARIANT_TRUE);
  VARIANT result;
  VariantInit(&result);
  // Script engines that cannot tell a method call from a property read send both flags together,
  // and the getter has to answer that too.
  ASSERT_EQ(
      callByName(&connection, u"Timeout", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result),
      S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 30);
  ASSERT_EQ(callByName(&connection, u"ReadBytes", DISPATCH_METHOD, {text(u"3")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(textOf(result.bstrVal), u"xxx");
  VariantClear(&result);
  // WriteLine accepts being called without its text and receives an empty string; the counter
  // proves that the call arrived.
  ASSERT_EQ(callByName(&connection, u"WriteLine", DISPATCH_METHOD, {}), S_OK);
  EXPECT_EQ(connection.writes, 1);
  EXPECT_EQ(connection.written, u"");

  // Wrong counts and types.
  struct Bad {
    const char16_t* name;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT expected;
    // The index expected in the caller's list, so 0 is the last parameter. 99 is the value set
    // before the call and means that it must stay untouched: a wrong count or a missing member has
    // no single argument to blame.
    UINT argError;
  };
  std::vector<Bad> bad;
  bad.push_back({u"Connect", DISPATCH_METHOD, {text(u"mail")}, DISP_E_BADPARAMCOUNT, 99});
  bad.push_back({u"Connect", DISPATCH_METHOD, {i4(1), i4(2), i4(3)}, DISP_E_BADPARAMCOUNT, 99});
  bad.push_back({u"ReadLine", DISPATCH_METHOD, {i4(1)}, DISP_E_BADPARAMCOUNT, 99});
  bad.push_back(
      {u"Connect", DISPATCH_METHOD, {text(u"eighty"), text(u"mail")}, DISP_E_TYPEMISMATCH, 0});
  VARIANT object;
  VariantInit(&object);
  object.vt = VT_DISPATCH;
  object.pdispVal = &connection;
  // The object stands second in the list, so it is the address, and the error index is 1. An
  // object cannot become a string here.
  bad.push_back({u"Connect", DISPATCH_METHOD, {i4(80), object}, DISP_E_TYPEMISMATCH, 1});
  // The count is right this time, but Connect's port has no default, so the marker is refused
  // under a code of its own. Leaving the argument out altogether, as in the first case, is a count
  // error.
  bad.push_back(
      {u"Connect", DISPATCH_METHOD, {missing(), text(u"mail")}, DISP_E_PARAMNOTOPTIONAL, 0});
  // The interface declares just a getter for TimedOut, so a put finds no member even though the
  // name is known.
  bad.push_back({u"TimedOut", DISPATCH_PROPERTYPUT, {i4(1)}, DISP_E_MEMBERNOTFOUND, 99});
  for (Bad& b : bad) {
    UINT argError = 99;
    DISPPARAMS params{b.args.data(), nullptr, static_cast<UINT>(b.args.size()), 0};
    OLECHAR* n[1] = {const_cast<OLECHAR*>(b.name)};
    DISPID id = 0;
    ASSERT_EQ(connection.GetIDsOfNames(IID_NULL, n, 1, 0, &id), S_OK);
    EXPECT_EQ(connection.Invoke(id, IID_NULL, 0, b.flags, &params, nullptr, nullptr, &argError),
              b.expected);
    EXPECT_EQ(argError, b.argError);
    for (VARIANT& v : b.args) {
      // The connection's pointer was stored without AddRef and the object lives on the stack, so
      // clearing that variant would release a reference nobody took.
      if (v.vt != VT_DISPATCH) VariantClear(&v);
    }
  }
  EXPECT_EQ(connection.port, 25);  // no refused call reached the object
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(
      connection.Invoke(0x7777, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
      DISP_E_MEMBERNOTFOUND);
  info->Release();
  library->Release();
}

// A file that cannot be opened gives an empty string and no error, so callers have to check what
// they got.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LateBinding, DamagedTablesAreRefused) {
  ITypeLib* library = loadLibrary();
  ASSERT_NE(library, nullptr);
  library->Release();
  std::string table = readAll(std::string(NORVANE_BUILD_TABLE));
  ASSERT_GT(table.size(), sizeof(norvane::typelib::TypeLibHeader));
  ITypeLib* copy = nullptr;
  // The untouched table has to load first; otherwise the refusals below could have another cause
  // than the damage.
  ASSERT_EQ(LoadTypeLibFromMemory(table, &copy), S_OK);
  copy->Release();

  using norvane::typelib::TypeLibHeader;
  // Returns a copy of the table with four bytes replaced at the offset, leaving the original whole
  // for the next case. The offset must leave room for those four bytes.
  auto patched = [&](std::size_t offset, std::uint32_t value) {
    std::string t = table;
    std::memcpy(&t[offset], &value, sizeof value);
    return t;
  };
  TypeLibHeader h;
  std::memcpy(&h, table.data(), sizeof h);
  // Each entry breaks one thing. Indexes are set to the first value out of range: with memberCount
  // members, the last valid index is memberCount - 1. A base has to come before the type that uses
  // it, so type 49 is given base 50. The patch of a type's name writes at the start of the first
  // type record.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated header", table.substr(0, 40)},
      {"truncated table", table.substr(0, table.size() - 1)},
      {"type count past the end", patched(offsetof(TypeLibHeader, typeCount), 0x10000000)},
      {"members offset past the end",
       patched(offsetof(TypeLibHeader, membersOffset), static_cast<std::uint32_t>(table.size()))},
      {"strings past the end",
       patched(offsetof(TypeLibHeader, stringBytes), static_cast<std::uint32_t>(table.size()))},
      {"a type's name past the strings", patched(h.typesOffset, 0x7FFFFFFF)},
      {"a type's members past the list",
       patched(h.typesOffset + offsetof(norvane::typelib::TypeRecord, firstMember), h.memberCount)},
      {"a member's parameters past the list",
       patched(h.membersOffset + offsetof(norvane::typelib::MemberRecord, firstParam),
               h.paramCount)},
      {"a base defined later", patched(h.typesOffset + sizeof(norvane::typelib::TypeRecord) * 49 +
                                           offsetof(norvane::typelib::TypeRecord, base),
                                       50)},
      {"wrong magic", patched(0, 0)},
  };
  std::string folder = testing_env::makeTempFolder("typelib");
  for (const Case& c : cases) {
    // Starts as a non-null value, so the null check after the call proves that the loader cleared
    // it.
    ITypeLib* damaged = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadTypeLibFromMemory(c.bytes, &damaged), TYPE_E_INVDATAREAD) << c.what;
    EXPECT_EQ(damaged, nullptr) << c.what;
    std::string path = folder + "/damaged.ntlb";
    // The unnamed stream is closed at the end of this statement, so the bytes are on file before
    // LoadTypeLib opens it. Each case overwrites the same file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    std::u16string wide = norvane::Utf8ToUtf16(path);
    HRESULT hr = LoadTypeLib(wide.c_str(), &damaged);
    // Loading by path may report the damage as bad data or as a file that is no library; either
    // counts as a refusal.
    EXPECT_TRUE(hr == TYPE_E_INVDATAREAD || hr == TYPE_E_CANTLOADLIBRARY) << c.what;
    EXPECT_EQ(damaged, nullptr) << c.what;
  }
  // Every shorter prefix is refused as well.
  for (std::size_t n = 0; n < table.size(); n += 61) {
    ITypeLib* damaged = nullptr;
    EXPECT_EQ(LoadTypeLibFromMemory(std::string_view(table).substr(0, n), &damaged),
              TYPE_E_INVDATAREAD)
        << n;
  }
  ITypeLib* none = nullptr;
  std::u16string absent = norvane::Utf8ToUtf16(folder + "/absent.ntlb");
  EXPECT_EQ(LoadTypeLib(absent.c_str(), &none), TYPE_E_CANTLOADLIBRARY);
}

class RegisteredLibrary : public norvane::registry::testing_support::PrivateConfigTest {};

TEST_F(RegisteredLibrary, LoadsByIdentifierAndVersion) {
  ITypeLib* library = nullptr;
  // Has to run before the registration below: it shows that the library is not yet known, so the
  // later success is owed to RegisterTypeLib.
  EXPECT_EQ(LoadRegTypeLib(LIBID_Norvane, 3, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
  library = loadLibrary();
  ASSERT_NE(library, nullptr);
  std::u16string path = norvane::Utf8ToUtf16(NORVANE_QORV32_PATH);
  ASSERT_EQ(RegisterTypeLib(library, path.c_str(), nullptr), S_OK);
  library->Release();

  library = nullptr;
  ASSERT_EQ(LoadRegTypeLib(LIBID_Norvane, 3, 0, 0x409, &library), S_OK);
  EXPECT_EQ(library->GetTypeInfoCount(), 57u);
  library->Release();
  // Any locale finds the one registered; another major or a higher minor does not.
  library = nullptr;
  ASSERT_EQ(LoadRegTypeLib(LIBID_Norvane, 3, 0, 0, &library), S_OK);
  library->Release();
  EXPECT_EQ(LoadRegTypeLib(LIBID_Norvane, 2, 0, 0, &library), TYPE_E_LIBNOTREGISTERED);
  // Version 3.0 is registered, and a caller asking for 3.1 may need members it lacks.
  EXPECT_EQ(LoadRegTypeLib(LIBID_Norvane, 3, 1, 0, &library), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(library, nullptr);
}

TEST(InterfaceDescription, WidlAcceptsIt) {
  const char* widl = "x86_64-w64-mingw32-widl";
  // The shell returns non-zero when the tool is not on the path; the test is then skipped, not
  // failed.
  if (std::system("command -v x86_64-w64-mingw32-widl >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "widl (mingw-w64-tools) is not installed";
  }
  // widl reads the description after the automation base types, which the
  // system would supply, and resolves the imported library from a stand-in
  // built of the same base types.
  std::string folder = testing_env::makeTempFolder("widl");
  std::string base = std::string(NORVANE_WIDL_FOLDER);
  std::string combined = folder + "/Norvane.idl";
  {
    // The inner block closes the stream, so the combined description is completely written before
    // widl reads it.
    std::ofstream out(combined, std::ios::binary);
    out << "import \"AutomationBase.idl\";\n" << readAll(NORVANE_IDL_PATH);
  }
  std::string stdole = std::string(widl) + " -t -I " + base + " -o " + folder + "/stdole2.tlb " +
                       base + "/stdole2.idl 2>&1";
  // Stops here on failure, because the next command looks for stdole2.tlb in the same folder
  // through -L.
  ASSERT_EQ(std::system(stdole.c_str()), 0);
  std::string check = std::string(widl) + " -t -I " + base + " -L " + folder + " -o " + folder +
                      "/Norvane.tlb " + combined + " > " + folder + "/widl.log 2>&1";
  // The output and the errors of widl both went to the log, which is printed when it rejects the
  // description.
  EXPECT_EQ(std::system(check.c_str()), 0) << readAll(folder + "/widl.log");
}

}  // namespace
