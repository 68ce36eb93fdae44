/*
 * Tests the wording of the OLE error box, the table of codes behind it, and the AnsiText holder
 * with its way back to a BSTR. The box tests replace the real message box with a recorder, so
 * text, caption, style and result can be compared without a user. The table tests look codes up
 * directly, and the holder tests follow one object through success, empty input and failure.
 */
#include "Client/Program/Source/formats/OleErrors.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/formats/AnsiTextHolder.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::formats {
namespace {

// The text is the whole message, prefix included, so a case also fixes which fallback was taken:
// the library's string, the symbolic name or the digits.
struct OleErrorCase {
  const char* name;
  std::uint32_t code;
  const char* text;
};

TEST(ShowOleError, ExplainsEachKindOfCodeUnderTheCallersCaption) {
  const OleErrorCase cases[] = {
      {"server that would not start reads as one not found", 0x80080005u,
       "OLE error: The EXE file that handles this object could not be found (CO_E_APPNOTFOUND)."},
      {"a code with a text of its own", 0x80040154u,
       "OLE error: Your Windows Registry does not define a program or handler for this class of "
       "object (REGDB_E_CLASSNOTREG)."},
      {"a code without a text shows its name", 0x80004005u, "OLE error: E_FAIL"},
      {"a code outside the table shows its digits", 0x80001234u,
       "OLE error: the error code reported by OLE was 80001234."},
      {"a small code keeps its leading zeros", 0x00001234u,
       "OLE error: the error code reported by OLE was 00001234."},
  };
  uitest::LibraryStrings strings;
  for (const OleErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case keeps the count of one box meaningful. The 7 is the answer it
    // is to give, and ShowOleError must hand it back.
    uitest::RecordingBoxes boxes(7);
    EXPECT_EQ(ShowOleError(0, IDS_HISTORY_CLIPBOARD_CAPTION, hresultFrom(c.code)), 7);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, c.text);
    EXPECT_EQ(boxes.boxes()[0].caption, "History of selections");
    // The mask limits the check to the task-modal bits and the icon, so other style bits do not
    // matter here.
    EXPECT_EQ(boxes.boxes()[0].style & (kMbTaskModal | kMbIconMask), kMbTaskModal | kMbIconHand);
  }
}

// Spot checks: 0x800401F5 and 0x800401F6 have neighbouring string ids, so a row lost or added
// before them would show. The last id, 30172, lies just below 30173, the string for codes outside
// the table.
TEST(OleErrorTable, EveryCodeOnceAndTheTextsNumberedInTableOrder) {
  ASSERT_EQ(OleErrorCount(), 173u);
  EXPECT_EQ(FindOleError(S_OK)->stringId, 30001u);
  EXPECT_EQ(FindOleError(hresultFrom(0x800401F5u))->stringId, 30076u);  // CO_E_APPNOTFOUND
  EXPECT_EQ(FindOleError(hresultFrom(0x800401F6u))->stringId, 30077u);  // CO_E_APPSINGLEUSE
  EXPECT_EQ(FindOleError(hresultFrom(0x80040150u))->stringId, 30088u);  // REGDB_E_READREGDB
  EXPECT_EQ(FindOleError(hresultFrom(0x000401E7u))->stringId, 30172u);  // the last
  EXPECT_EQ(FindOleError(hresultFrom(0x80001234u)), nullptr);
}

TEST(OleErrorTable, TextsOfTheLibraryAreTheirCodesOwn) {
  uitest::LibraryStrings strings;
  for (const std::uint32_t code : {0x800401F5u, 0x800401F6u, 0x800401F7u, 0x800401F8u, 0x800401F9u,
                                   0x800401FAu, 0x800401FEu, 0x80040150u, 0x80040154u}) {
    // The entry is checked first because its name is read below; the text must carry that name in
    // parentheses.
    const OleErrorEntry* entry = FindOleError(hresultFrom(code));
    ASSERT_NE(entry, nullptr);
    const std::string text = OleErrorText(hresultFrom(code));
    EXPECT_NE(text.find(std::string("(") + entry->name + ")"), std::string::npos) << text;
  }
}

TEST(AnsiText, HoldsTheTextOfAVariantOrABstr) {
  AnsiText text;
  EXPECT_TRUE(text.isNull());

  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  number.lVal = 12;
  ASSERT_EQ(text.assignVariant(&number), S_OK);
  EXPECT_STREQ(text.get(), "12");

  BSTR word = SysAllocString(u"caf\u00e9");
  ASSERT_EQ(text.assignBstr(word), S_OK);
  EXPECT_STREQ(text.get(), "caf\xe9");  // Windows-1252
  SysFreeString(word);

  // A null BSTR counts as an empty string, so the call succeeds and the holder is not null
  // afterwards.
  ASSERT_EQ(text.assignBstr(nullptr), S_OK);
  EXPECT_TRUE(text.isSharedEmpty());
  EXPECT_STREQ(text.get(), "");
  AnsiText other;
  ASSERT_EQ(other.assignBstr(nullptr), S_OK);
  // Pointers are compared here, not characters: both holders must refer to the same storage.
  EXPECT_EQ(other.get(), text.get());  // the one shared string

  // A failed assignment also drops what the holder had; it was the empty string before and is null
  // now.
  EXPECT_EQ(text.assignVariant(nullptr), E_POINTER);
  EXPECT_TRUE(text.isNull());
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  EXPECT_TRUE(FAILED(text.assignVariant(&null)));
  EXPECT_TRUE(text.isNull());
}

// Null stays null and does not become an empty BSTR. The byte 0xE9 comes back as U+00E9, and the
// caller frees the result.
TEST(AnsiText, BackToABstr) {
  EXPECT_EQ(AnsiToBstr(nullptr), nullptr);
  BSTR text = AnsiToBstr("caf\xe9");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, SysStringLen(text)), u"caf\u00e9");
  SysFreeString(text);
}

}  // namespace
}  // namespace norvane::formats
