/*
 * Checks that what WireWriter puts into a body WireReader takes out again, and that damaged bodies
 * and frames are refused. The tests mostly write values with a WireWriter, drop the frame's length
 * and hand the bare body to a WireReader. The reader keeps only a pointer to those bytes, so the
 * vector holding the body has to outlive it. Damaged input is made by cutting a valid body short
 * or by writing types and counts by hand.
 */
#include "Platform/com/ComWire.h"

#include <gtest/gtest.h>

#include <string>

namespace com_internal {
namespace {

// Even an empty writer's frame has its four length bytes, so stepping over them stays in range.
std::vector<std::uint8_t> bodyOf(const WireWriter& w) {
  std::vector<std::uint8_t> frame = w.frame();
  return std::vector<std::uint8_t>(frame.begin() + 4, frame.end());
}

TEST(ComWire, VariantsRoundTrip) {
  VARIANT values[5];
  for (VARIANT& v : values) VariantInit(&v);
  values[1].vt = VT_I4;
  values[1].lVal = -123456;
  values[2].vt = VT_R8;
  values[2].dblVal = 2.25;
  values[3].vt = VT_BSTR;
  // Five UTF-16 units, so this variant takes 16 bytes: 2 for the type, 4 for the count and 10 for
  // the text.
  values[3].bstrVal = SysAllocString(u"h\u00e9llo");
  values[4].vt = VT_BOOL;
  values[4].boolVal = VARIANT_TRUE;
  WireWriter w;
  for (const VARIANT& v : values) ASSERT_TRUE(w.variant(v));
  std::vector<std::uint8_t> body = bodyOf(w);
  WireReader r(body.data(), body.size());
  VARIANT got[5];
  for (VARIANT& v : got) ASSERT_TRUE(r.variant(&v));
  // True only if no read failed and no byte is left over, so both sides agree on the size of each
  // variant.
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(got[0].vt, VT_EMPTY);
  EXPECT_EQ(got[1].lVal, -123456);
  EXPECT_EQ(got[2].dblVal, 2.25);
  ASSERT_EQ(got[3].vt, VT_BSTR);
  EXPECT_EQ(std::u16string(got[3].bstrVal, SysStringLen(got[3].bstrVal)), u"h\u00e9llo");
  EXPECT_EQ(got[4].boolVal, VARIANT_TRUE);
  for (VARIANT& v : got) VariantClear(&v);
  // Writing copied the text into the body, so the originals still belong to the test and are freed
  // apart from the copies.
  for (VARIANT& v : values) VariantClear(&v);
}

// An object that answers nothing but IUnknown.
struct PlainObject final : IUnknown {
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = iid == IID_IUnknown ? this : nullptr;
    return *object != nullptr ? S_OK : E_NOINTERFACE;
  }
  // The object lives on the test's stack, so the counts are constants and Release never deletes.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

TEST(ComWire, ObjectsThatDoNotMarshalThemselvesAreNotCarried) {
  PlainObject object;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  WireWriter w;
  EXPECT_FALSE(w.variant(v));
  // Four bytes are the length alone: the refused variant did not even leave its type behind.
  EXPECT_EQ(w.frame().size(), 4u);
}

// Every cut of a valid body fails cleanly, without reading past its end.
TEST(ComWire, EveryTruncationIsRefused) {
  WireWriter w;
  GUID g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  w.guid(g);
  VARIANT s;
  VariantInit(&s);
  s.vt = VT_BSTR;
  s.bstrVal = SysAllocString(u"text");
  w.variant(s);
  VariantClear(&s);
  EXCEPINFO e{};
  e.bstrDescription = SysAllocString(u"why");
  w.exception(e);
  freeException(&e);
  std::vector<std::uint8_t> body = bodyOf(w);
  // The body is 58 bytes: 16 for the GUID, 14 for the variant and 28 for the exception. A cut at
  // 20, for example, leaves the GUID whole and ends inside the variant's character count.
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    std::vector<std::uint8_t> part(body.begin(), body.begin() + cut);
    WireReader r(part.data(), part.size());
    GUID gg;
    VARIANT v;
    VariantInit(&v);
    // Needs no freeing: no cut leaves the exception whole, and a failed read holds no texts.
    EXCEPINFO ee;
    bool all = r.guid(&gg) && r.variant(&v) && r.exception(&ee);
    EXPECT_FALSE(all) << cut;
    // A variant read whole before a later read failed is owned here too.
    VariantClear(&v);
  }
}

TEST(ComWire, RefusesCountsBeyondTheBodyAndUnknownTypes) {
  WireWriter w;
  w.u16(VT_BSTR);
  w.u32(0x7FFFFFFF);  // characters that are not there
  std::vector<std::uint8_t> body = bodyOf(w);
  WireReader r(body.data(), body.size());
  VARIANT v;
  EXPECT_FALSE(r.variant(&v));
  EXPECT_EQ(v.vt, VT_EMPTY);

  WireWriter odd;
  odd.u16(VT_ARRAY | VT_VARIANT);
  // Bytes enough for a value, so the refusal comes from the type and not from a short body.
  odd.u64(0);
  body = bodyOf(odd);
  WireReader r2(body.data(), body.size());
  EXPECT_FALSE(r2.variant(&v));
}

TEST(ComWire, ObjectsTravelOnlyByValue) {
  // A null object is carried as an empty form.
  VARIANT none;
  VariantInit(&none);
  none.vt = VT_DISPATCH;
  none.pdispVal = nullptr;
  WireWriter w;
  ASSERT_TRUE(w.variant(none));
  std::vector<std::uint8_t> body = bodyOf(w);
  WireReader r(body.data(), body.size());
  VARIANT v;
  ASSERT_TRUE(r.variant(&v));
  EXPECT_EQ(v.vt, VT_DISPATCH);
  EXPECT_EQ(v.pdispVal, nullptr);
  EXPECT_TRUE(r.atEnd());

  // A form longer than the body, and one naming an unmarshaller that is
  // not registered, are refused.
  for (std::uint32_t length : {0x7FFFFFFFu, 16u}) {
    WireWriter damaged;
    damaged.u16(VT_UNKNOWN);
    damaged.u32(length);
    for (int i = 0; i < 16; ++i) damaged.u8(0xAB);
    // With length 16 the form is all there, so only rebuilding the object can fail; the larger
    // length already fails for want of bytes.
    body = bodyOf(damaged);
    WireReader reader(body.data(), body.size());
    EXPECT_FALSE(reader.variant(&v)) << length;
    EXPECT_EQ(v.vt, VT_EMPTY);
  }
}

TEST(ComWire, AssemblerSplitsFramesAndRefusesOversizedLengths) {
  WireWriter a, b;
  a.u32(7);
  b.u8(9);
  std::vector<std::uint8_t> stream = a.frame();
  std::vector<std::uint8_t> second = b.frame();
  stream.insert(stream.end(), second.begin(), second.end());
  FrameAssembler assembler;
  std::vector<std::uint8_t> body;
  // Byte by byte: a body appears only once it is whole.
  int frames = 0;
  // The frames are 8 and 5 bytes long, so bodies come out after the 8th and the 13th byte.
  for (std::uint8_t byte : stream) {
    assembler.append(&byte, 1);
    while (assembler.next(&body)) ++frames;
  }
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(body, std::vector<std::uint8_t>{9});

  WireWriter huge;
  // This body serves as the head of a frame claiming 16777217 bytes, one above the limit; the
  // length alone is enough to refuse it.
  huge.u32(kMaxFrameBody + 1);
  std::vector<std::uint8_t> head = bodyOf(huge);
  FrameAssembler damaged;
  damaged.append(head.data(), head.size());
  EXPECT_FALSE(damaged.next(&body));
  EXPECT_TRUE(damaged.damaged());
}

}  // namespace
}  // namespace com_internal
