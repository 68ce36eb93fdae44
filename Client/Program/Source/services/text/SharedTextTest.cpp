/*
 * Checks the life of a counted text from outside: copying, counting, the shared empty instance,
 * reading 8-bit text and the failure path. References to the empty instance are given back, since
 * it and its count outlive a single test.
 */
#include "Client/Program/Source/services/text/SharedText.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

TEST(SharedText, CreateCopiesTheTextAndReleaseEndsItAtZero) {
  char16_t source[] = u"Opening";
  SharedText* text = SharedText::create(source);
  ASSERT_NE(text, nullptr);
  source[0] = u'X';
  EXPECT_EQ(std::u16string(text->text()), u"Opening");
  EXPECT_FALSE(text->isSharedEmpty());
  EXPECT_EQ(text->addRef(), 2);
  EXPECT_EQ(text->release(), 1);
  EXPECT_EQ(text->release(), 0);
}

TEST(SharedText, NullEmptyAndEmptyAnsiGiveTheSharedEmptyInstance) {
  SharedText* a = SharedText::create(nullptr);
  SharedText* b = SharedText::create(u"");
  SharedText* c = SharedText::createFromAnsi("");
  SharedText* d = SharedText::empty();
  for (SharedText* t : {a, b, c, d}) {
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isSharedEmpty());
    EXPECT_EQ(t, a);
    EXPECT_EQ(t->text()[0], u'\0');
  }
  for (SharedText* t : {a, b, c, d}) t->release();
}

TEST(SharedText, ReleasingTheEmptyInstanceTooOftenNeverFreesIt) {
  SharedText* empty = SharedText::empty();
  // One reference was taken but ten are released; the count must stay at 1 or above and the
  // instance usable.
  for (int i = 0; i < 10; ++i) EXPECT_GE(empty->release(), 1);
  SharedText* again = SharedText::empty();
  EXPECT_EQ(again, empty);
  EXPECT_EQ(again->text()[0], u'\0');
  again->release();
}

TEST(SharedText, AnsiTextIsConvertedFromWindows1252AndUtf8) {
  SharedText* cp1252 = SharedText::createFromAnsi("caf\xE9 \x80");
  ASSERT_NE(cp1252, nullptr);
  EXPECT_EQ(std::u16string(cp1252->text()), u"caf\u00E9 \u20AC");
  cp1252->release();
  // The literal is split because c, a and f are hex digits and would join the escape \xBF.
  SharedText* utf8 = SharedText::createFromAnsi(
      "\xEF\xBB\xBF"
      "caf\xC3\xA9");
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(std::u16string(utf8->text()), u"caf\u00E9");
  utf8->release();
}

TEST(SharedText, NoMemoryForTheObjectGivesNull) {
  // The characters come from malloc, so the one private-heap allocation that fails is the object
  // itself.
  PrivateHeapFailNext(1);
  EXPECT_EQ(SharedText::create(u"text"), nullptr);
  PrivateHeapFailNext(0);
}

}  // namespace
}  // namespace norvane
