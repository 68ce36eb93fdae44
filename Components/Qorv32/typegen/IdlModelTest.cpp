// The generator: what it reads of the description, the identifiers and
// slots it gives, the table it writes, and the faults it names.
#include <gtest/gtest.h>

#include <cstring>

#include "Components/Qorv32/typegen/IdlModel.h"
#include "Platform/com/TypeLib.h"
#include "Platform/com/TypeLibFormat.h"

namespace {

using namespace norvane::typegen;

// Tests address these types by position in definition order: Outer 0, Inner 1, IPlain 2, Numbers
// 3, Thing 4. A new type in between, or another member in Outer, shifts the indices, slots and
// identifiers expected below.
const char kSmall[] = R"(
// comment
import "AutomationBase.idl";
[uuid(F06B7A85-66DD-1069-8FB7-AA0004004D05), version(3.1), lcid(0x409), helpfile("x.chm")]
library Small {
  importlib("stdole2.tlb");
  interface Outer;
  /* a block
     comment */
  [uuid(F06B7A90-66DD-1069-8FB7-AA0004004D05), dual, oleautomation, helpstring("Outer one")]
  interface Outer : IDispatch {
    [id(0x5), propget] HRESULT Size([out, retval] long* pVal);
    [id(0x5), propput] HRESULT Size([in] long newValue);
    [propget, hidden] HRESULT Auto([out, retval] BSTR* pVal);
    [propput] HRESULT Auto([in] BSTR newValue);
    HRESULT Go([in] BSTR a, [in, optional, defaultvalue("/")] BSTR b,
               [in, optional, defaultvalue(-2)] short c, [in, optional, defaultvalue(-1.5)] double d,
               [out, retval] Outer** pRet);
  };
  [uuid(F06B7A91-66DD-1069-8FB7-AA0004004D05), dual, oleautomation]
  interface Inner : Outer {
    HRESULT Deep([in, out] VARIANT* v);
  };
  [object, uuid(F06B7A92-66DD-1069-8FB7-AA0004004D05), hidden, oleautomation]
  interface IPlain : IUnknown {
    HRESULT First();
    HRESULT Second([in] Inner* p);
  };
  typedef enum { one = 1, two, minus = -3, hexed = 0x10 } Numbers;
  [uuid(F06B7A93-66DD-1069-8FB7-AA0004004D05), appobject]
  coclass Thing { [default] interface Outer; interface IDispatch; };
};
)";

// One description goes through every stage: parsed, built into a table, loaded back as a type
// library, and written as a header. Each stage needs the result of the one before, so a failed
// stage ends the test at its ASSERT.
TEST(IdlModel, ReadsTheSubsetAndGivesAutomaticIdentifiersAndSlots) {
  IdlLibrary lib;
  std::string error;
  ASSERT_TRUE(ParseIdl(kSmall, &lib, &error)) << error;
  EXPECT_EQ(lib.name, "Small");
  EXPECT_EQ(lib.major, 3);
  EXPECT_EQ(lib.minor, 1);
  EXPECT_EQ(lib.locale, 0x409u);
  EXPECT_EQ(lib.helpFile, "x.chm");
  ASSERT_EQ(lib.types.size(), 5u);  // forward declarations add nothing
  EXPECT_EQ(lib.types[0].helpString, "Outer one");
  // An enumerator without a value takes the one before it plus one, so two is 2 after one = 1;
  // hexed shows that hexadecimal is read as well.
  EXPECT_EQ(lib.types[3].values, (std::vector<std::pair<std::string, std::int32_t>>{
                                     {"one", 1}, {"two", 2}, {"minus", -3}, {"hexed", 16}}));
  // The number is the item's flags: 1 for the interface marked default, 0 for the one without
  // attributes.
  EXPECT_EQ(lib.types[4].implemented,
            (std::vector<std::pair<std::string, std::uint32_t>>{{"Outer", 1}, {"IDispatch", 0}}));

  std::string table;
  ASSERT_TRUE(BuildTypeTable(lib, &table, &error)) << error;
  ITypeLib* loaded = nullptr;
  ASSERT_EQ(LoadTypeLibFromMemory(table, &loaded), S_OK);
  // Positions count members with an explicit id too, so Go, the fifth member of Outer, gets
  // 0x60020004. Inner is one level deeper, hence 0x6003, and its slots go on after its base: 7 of
  // IDispatch plus 5 of Outer makes 12. IPlain starts at 3, after the slots of IUnknown.
  struct Expect {
    UINT type;
    UINT func;
    std::uint32_t id;
    short slot;
  } expected[] = {
      {0, 0, 0x5, 7},         {0, 1, 0x5, 8},
      {0, 2, 0x60020002, 9},  {0, 3, 0x60020002, 10},  // accessors share the first one's
      {0, 4, 0x60020004, 11}, {1, 0, 0x60030000, 12},
      {2, 0, 0x60010000, 3},  {2, 1, 0x60010001, 4},
  };
  for (const Expect& e : expected) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(loaded->GetTypeInfo(e.type, &info), S_OK);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(e.func, &f), S_OK);
    EXPECT_EQ(static_cast<std::uint32_t>(f->memid), e.id) << e.type << "/" << e.func;
    // oVft is a byte offset with 8 bytes a slot, so slot 7 is expected at 56.
    EXPECT_EQ(f->oVft, e.slot * 8) << e.type << "/" << e.func;
    info->Release();
  }
  ITypeInfo* outer = nullptr;
  loaded->GetTypeInfo(0, &outer);
  FUNCDESC* go = nullptr;
  outer->GetFuncDesc(4, &go);
  ASSERT_EQ(go->cParams, 5);
  // Only b, c and d count as optional; the retval parameter does not.
  EXPECT_EQ(go->cParamsOpt, 3);
  EXPECT_EQ(std::u16string(go->lprgelemdescParam[1].paramdesc.varDefaultValue.bstrVal), u"/");
  // The table keeps a default as 64 bits: -2 sign-extended, -1.5 as the bit pattern of the double.
  // Each has to come back through the variant member of its parameter's own type.
  EXPECT_EQ(go->lprgelemdescParam[2].paramdesc.varDefaultValue.iVal, -2);
  EXPECT_EQ(go->lprgelemdescParam[3].paramdesc.varDefaultValue.dblVal, -1.5);
  // The first star of an interface type is part of VT_DISPATCH itself; only the second, as in
  // Outer**, adds VT_BYREF.
  EXPECT_EQ(go->lprgelemdescParam[4].vt, VT_BYREF | VT_DISPATCH);
  EXPECT_EQ(go->lprgelemdescParam[4].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  outer->Release();
  loaded->Release();

  std::string header;
  ASSERT_TRUE(WriteInterfaceHeader(lib, &header, &error)) << error;
  EXPECT_NE(header.find("struct Inner : Outer {"), std::string::npos);
  EXPECT_NE(header.find("virtual HRESULT put_Auto(BSTR newValue) = 0;"), std::string::npos);
  // Optional parameters and their defaults leave no trace in the C++ signature: all five are plain
  // parameters.
  EXPECT_NE(header.find("virtual HRESULT Go(BSTR a, BSTR b, std::int16_t c, double d, "
                        "Outer** pRet) = 0;"),
            std::string::npos);
  EXPECT_NE(header.find("minus = -3,"), std::string::npos);
  EXPECT_NE(header.find("CLSID_Thing"), std::string::npos);
}

TEST(IdlModel, NamesTheFaultsOfADescription) {
  // These texts must fail in the parser already. The messages are matched as substrings, and the
  // line numbers in them count the newlines in the text.
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"no library", "import \"x.idl\";", "no library"},
      {"unknown attribute", "[uuid(F06B7A85-66DD-1069-8FB7-AA0004004D05), fancy] library L {};",
       "line 1: unknown library attribute fancy"},
      {"bad uuid", "[uuid(F06B7A85-66DD)] library L {};", "bad uuid"},
      {"not HRESULT",
       "library L {\n[uuid(F06B7A90-66DD-1069-8FB7-AA0004004D05)] interface A : IDispatch {\n"
       "  long Size();\n}; };",
       "line 3: members return HRESULT"},
      {"unclosed", "library L { interface A;", "library not closed"},
  };
  for (const Case& c : cases) {
    IdlLibrary lib;
    std::string error;
    EXPECT_FALSE(ParseIdl(c.text, &lib, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  // These bodies must parse, since types and defaults are checked only when the table is built.
  // Widget* fails the lookup by name, the quoted "x" is refused for a number, and a long without a
  // star has no VT_BYREF to return a value through.
  struct BuildCase {
    const char* what;
    const char* body;
    const char* message;
  } builds[] = {
      {"unknown type", "HRESULT A([in] Widget* w);", "unknown type Widget*"},
      {"string default of a long", "HRESULT A([in, optional, defaultvalue(\"x\")] long n);",
       "bad default of n"},
      {"out value", "HRESULT A([out] long n);", "out-parameter n is no pointer"},
  };
  for (const BuildCase& b : builds) {
    std::string text =
        std::string(
            "library L { [uuid(F06B7A90-66DD-1069-8FB7-AA0004004D05), dual] interface A "
            ": IDispatch { ") +
        b.body + " }; };";
    IdlLibrary lib;
    std::string error, table;
    ASSERT_TRUE(ParseIdl(text, &lib, &error)) << b.what << ": " << error;
    EXPECT_FALSE(BuildTypeTable(lib, &table, &error)) << b.what;
    EXPECT_NE(error.find(b.message), std::string::npos) << b.what << ": " << error;
  }
  IdlLibrary later;
  std::string error, table;
  // Types are resolved in one pass in definition order, so A is still unknown when B names it as
  // its base.
  ASSERT_TRUE(
      ParseIdl("library L { interface B : A { }; interface A : IDispatch { }; };", &later, &error))
      << error;
  EXPECT_FALSE(BuildTypeTable(later, &table, &error));
  EXPECT_NE(error.find("base A of B"), std::string::npos) << error;
}

// The depth goes into bits 16 and up and the position below it: depth 2 and position 0x93 give
// 0x60020093.
TEST(IdlModel, AutomaticIdentifiers) {
  EXPECT_EQ(static_cast<std::uint32_t>(AutomaticMemberId(1, 0)), 0x60010000u);
  EXPECT_EQ(static_cast<std::uint32_t>(AutomaticMemberId(2, 0x93)), 0x60020093u);
  EXPECT_EQ(static_cast<std::uint32_t>(AutomaticMemberId(3, 0x35)), 0x60030035u);
}

}  // namespace
