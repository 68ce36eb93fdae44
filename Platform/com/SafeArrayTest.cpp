/*
 * Checks bounds, element order, copies that own their elements, and the refusals of
 * SafeArrayCreate.
 */
#include "Platform/com/SafeArray.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeArray, ElementsByIndexesWithinTheirBoundsAndCopiesThatOwnTheirs) {
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};  // indexes 1..2 and -1..1
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(SafeArrayGetDim(array), 2u);
  std::int32_t bound = 0;
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &bound), S_OK);
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &bound), S_OK);
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(SafeArrayGetLBound(array, 3, &bound), DISP_E_BADINDEX);

  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"two");
  const std::int32_t at[2] = {2, 0};
  EXPECT_EQ(SafeArrayPutElement(array, at, &text), S_OK);
  VariantClear(&text);
  // 3 is one past the first dimension's upper bound of 2.
  const std::int32_t outside[2] = {3, 0};
  EXPECT_EQ(SafeArrayPutElement(array, outside, &text), DISP_E_BADINDEX);
  // {2, 0} has offsets 1 and 1 from the lower bounds 1 and -1; the first dimension has 2 elements,
  // so the place is 3.
  EXPECT_EQ(array->items[1 + 1 * 2].vt, VT_BSTR) << "the first index varies fastest";

  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_VARIANT;
  holder.parray = array;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
  ASSERT_NE(copy.parray, array);
  // holder owned array, so array is gone after this and only copy.parray may be used.
  VariantClear(&holder);  // the copy keeps its own elements
  VARIANT read;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, at, &read), S_OK);
  EXPECT_EQ(std::u16string(read.bstrVal), u"two");
  VariantClear(&read);
  VariantClear(&copy);

  // 2^13 times 2^12 is 2^25, over the limit of 2^24, though each dimension alone is below it.
  SAFEARRAYBOUND huge[2] = {{1u << 13, 0}, {1u << 12, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_BSTR, 1, bounds), nullptr);
}

}  // namespace
