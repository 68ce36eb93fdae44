/*
 * Checks the conversions, copying and clearing of VARIANTs, and the BSTR layout they rely on. The
 * conversion tests run tables of rows, each holding a source, the expected result code and the
 * expected value, and clear each source once its row is done. Two small builders make the sources,
 * one for numeric tags and one for texts. The remaining tests look at ownership: copies must
 * outlive their originals, by-reference arrays must survive a clear, and object references must
 * balance.
 */
#include "Platform/com/Variant.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/com/ComTestSupport.h"
#include "Platform/com/SafeArray.h"

namespace {

// Builds a variant with the given tag from a double, which holds every 32-bit integer exactly.
// Currency is scaled by 10000, so 2.5 is stored as 25000. Tags without a case, such as VT_EMPTY
// and VT_NULL, keep the zero payload from VariantInit.
VARIANT number(VARTYPE vt, double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_I2:
      v.iVal = static_cast<std::int16_t>(value);
      break;
    case VT_UI4:
      v.ulVal = static_cast<std::uint32_t>(value);
      break;
    case VT_I8:
      v.llVal = static_cast<std::int64_t>(value);
      break;
    case VT_UI8:
      v.ullVal = static_cast<std::uint64_t>(value);
      break;
    case VT_R4:
      v.fltVal = static_cast<float>(value);
      break;
    case VT_R8:
      v.dblVal = value;
      break;
    case VT_CY:
      v.cyVal.int64 = static_cast<std::int64_t>(value * 10000);
      break;
    case VT_BOOL:
      v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      break;
  }
  return v;
}

// The variant returned owns a newly allocated BSTR, so whoever receives it has to clear it or
// convert it in place.
VARIANT text(const char16_t* s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(s);
  return v;
}

struct ToI4Case {
  const char* name;
  VARIANT source;
  HRESULT expected;
  // Compared only in rows whose expected code is a success; the failing rows put 0 here.
  std::int32_t value;
};

TEST(VariantChangeType, ConvertsNumbersAndNumericTextsToI4) {
  // Many rows sit on either side of a limit. The two texts that overflow do so at different
  // stages: "1e400" fails while it is parsed to a double, whereas "2147483648" parses and then
  // fails the 32-bit range check.
  ToI4Case cases[] = {
      {"empty is 0", number(VT_EMPTY, 0), S_OK, 0},
      {"i2", number(VT_I2, -12), S_OK, -12},
      {"ui4 in range", number(VT_UI4, 2147483647.0), S_OK, 2147483647},
      {"ui4 above range", number(VT_UI4, 2147483648.0), DISP_E_OVERFLOW, 0},
      {"i8 below range", number(VT_I8, -2147483649.0), DISP_E_OVERFLOW, 0},
      {"ui8", number(VT_UI8, 77), S_OK, 77},
      {"r8 half rounds to even down", number(VT_R8, 2.5), S_OK, 2},
      {"r8 half rounds to even up", number(VT_R8, 3.5), S_OK, 4},
      {"r8 negative half", number(VT_R8, -2.5), S_OK, -2},
      {"r8 just below the top", number(VT_R8, 2147483647.4), S_OK, 2147483647},
      {"r8 rounds past the top", number(VT_R8, 2147483647.5), DISP_E_OVERFLOW, 0},
      {"r4", number(VT_R4, -7.75), S_OK, -8},
      {"cy half rounds to even", number(VT_CY, 2.5), S_OK, 2},
      {"cy above half", number(VT_CY, -3.5001), S_OK, -4},
      {"bool true is -1", number(VT_BOOL, 1), S_OK, -1},
      {"null", number(VT_NULL, 0), DISP_E_TYPEMISMATCH, 0},
      {"text with blanks", text(u"  42\t"), S_OK, 42},
      {"text with sign", text(u"-2147483648"), S_OK, INT32_MIN},
      {"text with plus", text(u"+17"), S_OK, 17},
      {"text fraction rounds", text(u"3.5"), S_OK, 4},
      {"text exponent", text(u"1e3"), S_OK, 1000},
      {"text leading point", text(u".6"), S_OK, 1},
      {"text too large", text(u"2147483648"), DISP_E_OVERFLOW, 0},
      {"text exponent too large", text(u"1e400"), DISP_E_OVERFLOW, 0},
      {"text not a number", text(u"12abc"), DISP_E_TYPEMISMATCH, 0},
      {"text empty", text(u""), DISP_E_TYPEMISMATCH, 0},
      {"text blanks only", text(u"   "), DISP_E_TYPEMISMATCH, 0},
      {"text sign only", text(u"-"), DISP_E_TYPEMISMATCH, 0},
      {"text exponent without digits", text(u"4e"), DISP_E_TYPEMISMATCH, 0},
      {"text inner blank", text(u"4 2"), DISP_E_TYPEMISMATCH, 0},
      {"text non-ascii digit", text(u"\u0664"), DISP_E_TYPEMISMATCH, 0},
  };
  for (ToI4Case& c : cases) {
    VARIANT dest;
    VariantInit(&dest);
    // The destination starts with a type and value that no row produces, so a write made on a
    // failing path shows up. Neither VT_I2 nor VT_I4 owns anything, so dest needs no clearing.
    dest.vt = VT_I2;
    dest.iVal = 99;
    HRESULT hr = VariantChangeType(&dest, &c.source, 0, VT_I4);
    EXPECT_EQ(hr, c.expected) << c.name;
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(dest.vt, VT_I4) << c.name;
      EXPECT_EQ(dest.lVal, c.value) << c.name;
    } else {
      // A failed conversion leaves the destination as it was.
      EXPECT_EQ(dest.vt, VT_I2) << c.name;
      EXPECT_EQ(dest.iVal, 99) << c.name;
    }
    // The loop variable is a reference, so this frees the BSTR held by the table row itself.
    VariantClear(&c.source);
  }
}

TEST(VariantChangeType, ConvertsInPlaceAndRefusesUnbuiltTargets) {
  VARIANT v = text(u"-5");
  // Source and destination are the same variant here. The number must be read before the text is
  // freed, and afterwards v holds a plain integer with nothing left to release.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, -5);
  VARIANT d;
  VariantInit(&d);
  // VT_R8 is a target of VariantChangeTypeEx only. The plain function refuses it and must leave d
  // empty.
  EXPECT_EQ(VariantChangeType(&d, &v, 0, VT_R8), DISP_E_BADVARTYPE);
  EXPECT_EQ(d.vt, VT_EMPTY);
}

TEST(Variant, CopyMakesAnIndependentString) {
  VARIANT source = text(u"abc");
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  ASSERT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  // The original is freed before the copy is read, so a copy that shared the buffer would be
  // reading released memory.
  VariantClear(&source);
  EXPECT_EQ(std::u16string(copy.bstrVal, SysStringLen(copy.bstrVal)), u"abc");
  VariantClear(&copy);
  EXPECT_EQ(copy.vt, VT_EMPTY);
}

TEST(Variant, ArraysOfAnyElementTypeAreOwnedUnlessByReference) {
  // Bytes as the Image object hands them out: VARIANTs of VT_UI1.
  SAFEARRAYBOUND bounds{2, 0};
  VARIANT bytes;
  VariantInit(&bytes);
  bytes.vt = static_cast<VARTYPE>(VT_ARRAY | VT_UI1);
  bytes.parray = SafeArrayCreate(VT_VARIANT, 1, &bounds);
  ASSERT_NE(bytes.parray, nullptr);
  for (std::int32_t i = 0; i < 2; ++i) {
    VARIANT byte;
    VariantInit(&byte);
    byte.vt = VT_UI1;
    byte.bVal = static_cast<std::uint8_t>(0xA0 + i);
    ASSERT_EQ(SafeArrayPutElement(bytes.parray, &i, &byte), S_OK);
  }
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &bytes), S_OK);
  ASSERT_EQ(copy.vt, bytes.vt);
  EXPECT_NE(copy.parray, bytes.parray);
  VARIANT reference;
  VariantInit(&reference);
  reference.vt = static_cast<VARTYPE>(VT_BYREF | VT_ARRAY | VT_UI1);
  // The reference points at the array pointer inside copy. Clearing it may reset only the
  // reference itself, which the element read further down confirms.
  reference.byref = &copy.parray;
  EXPECT_EQ(VariantClear(&reference), S_OK);
  EXPECT_EQ(VariantClear(&bytes), S_OK);
  EXPECT_EQ(bytes.vt, VT_EMPTY);
  VARIANT second;
  VariantInit(&second);
  const std::int32_t at = 1;
  // By now both the original array and the reference have been cleared. Index 1 must still give
  // 0xA0 + 1, that is 0xA1.
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &at, &second), S_OK) << "the copy is its own";
  EXPECT_EQ(second.bVal, 0xA1);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);
}

TEST(Bstr, KeepsLengthPrefixEmbeddedZerosAndTerminator) {
  const char16_t data[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(data, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  // The four bytes before the first character hold the length in bytes: 3 characters of 2 bytes
  // give 6. The embedded zero counts like any other character.
  EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(s)[-1], 6u);  // byte length
  EXPECT_EQ(s[1], 0);
  // Index 3 lies just past the counted characters and holds the terminator.
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  // A null source with a length reserves that many characters, to be filled in later.
  BSTR blank = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[0], 0);
  SysFreeString(blank);
  // A null BSTR counts as an empty string, and freeing it does nothing.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

}  // namespace

namespace {

// What VariantChangeTypeEx gives for the numeric targets, as a double (a
// Boolean as -1 or 0); NaN when it fails.
struct NumberCase {
  const char* name;
  VARIANT source;
  VARTYPE target;
  HRESULT expected;
  double value;
};

double ValueOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_R8:
      return v.dblVal;
    case VT_R4:
      return v.fltVal;
    case VT_I2:
      return v.iVal;
    case VT_UI1:
      return v.bVal;
    case VT_BOOL:
      return v.boolVal;
    case VT_I4:
      return v.lVal;
    default:
      // No row expects this number, so a result with an unforeseen tag cannot pass the comparison
      // by accident.
      return -12345;
  }
}

}  // namespace

TEST(VariantChangeTypeEx, ConvertsToEveryNumericTargetWithinItsRange) {
  // The rows cover rounding, range limits and the Boolean words. 0.5 becomes true because a
  // Boolean target tests for zero without rounding first; rounding would have given 0 and so
  // false.
  NumberCase cases[] = {
      {"text to double", text(u" 2.5e1 "), VT_R8, S_OK, 25},
      {"int to float", com_test::i4(7), VT_R4, S_OK, 7},
      {"double past a float", number(VT_R8, 1e300), VT_R4, DISP_E_OVERFLOW, 0},
      {"half to even in a short", number(VT_R8, 2.5), VT_I2, S_OK, 2},
      {"past a short", com_test::i4(40000), VT_I2, DISP_E_OVERFLOW, 0},
      {"a byte", text(u"255"), VT_UI1, S_OK, 255},
      {"below a byte", com_test::i4(-1), VT_UI1, DISP_E_OVERFLOW, 0},
      {"a number to a Boolean", number(VT_R8, 0.5), VT_BOOL, S_OK, -1},
      {"zero to a Boolean", com_test::i4(0), VT_BOOL, S_OK, 0},
      {"the word True", text(u"TRUE"), VT_BOOL, S_OK, -1},
      {"the word False", text(u"false"), VT_BOOL, S_OK, 0},
      {"a text that is no number", text(u"two"), VT_R8, DISP_E_TYPEMISMATCH, 0},
  };
  for (NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT dest;
    VariantInit(&dest);
    EXPECT_EQ(VariantChangeTypeEx(&dest, &c.source, 2057, 0, c.target), c.expected);
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(dest.vt, c.target);
      // Exact comparison of doubles works because the expected values are all small integers.
      EXPECT_EQ(ValueOf(dest), c.value);
    } else {
      EXPECT_EQ(dest.vt, VT_EMPTY) << "a failed conversion leaves the destination";
    }
    VariantClear(&c.source);
  }
}

TEST(VariantChangeTypeEx, AnObjectConvertsAsTheValueOfItsDefaultMember) {
  // Starts at a value other than 0, so the later check proves that the conversion really called
  // the object with member 0.
  DISPID asked = -99;
  com_test::AnsweringObject object([&](DISPID member, VARIANT* result) {
    asked = member;
    *result = text(u"42");
    return S_OK;
  });
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_DISPATCH;
  // The pointer is borrowed: no reference is added, and source is therefore never cleared.
  source.pdispVal = &object;
  VARIANT dest;
  VariantInit(&dest);
  ASSERT_EQ(VariantChangeTypeEx(&dest, &source, 2057, 0, VT_I4), S_OK);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(dest.lVal, 42);
  ASSERT_EQ(VariantChangeTypeEx(&dest, &source, 2057, 0, VT_BSTR), S_OK);
  EXPECT_EQ(std::u16string(dest.bstrVal, SysStringLen(dest.bstrVal)), u"42");
  VariantClear(&dest);

  // An object whose value is an object, or one that fails, does not convert.
  com_test::AnsweringObject nested([&](DISPID, VARIANT* result) {
    result->vt = VT_DISPATCH;
    result->pdispVal = &object;
    // The result variant owns one reference to the object. The conversion has to release it when
    // it rejects the nested object, which the final count of 1 confirms.
    object.AddRef();
    return S_OK;
  });
  source.pdispVal = &nested;
  EXPECT_EQ(VariantChangeTypeEx(&dest, &source, 2057, 0, VT_I4), DISP_E_TYPEMISMATCH);
  com_test::AnsweringObject failing([](DISPID, VARIANT*) { return DISP_E_MEMBERNOTFOUND; });
  source.pdispVal = &failing;
  EXPECT_EQ(VariantChangeTypeEx(&dest, &source, 2057, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // dest was cleared after the text conversion, so both failures must have left it empty.
  EXPECT_EQ(dest.vt, VT_EMPTY);
  EXPECT_EQ(object.references, 1u) << "the nested value went again";
}
