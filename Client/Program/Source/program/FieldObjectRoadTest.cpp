// The Field, Fields and FieldDefinition automation objects on the real
// engine: a database that the engine probe loads opens through the Open
// command into a record window; a Record object of its current record
// hands out its fields, whose text is read and, in an edit, replaced in
// each text form, and the engine probe reads back what was saved.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/AutomationServices.h"
#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/automation/SDatabase.h"
#include "Client/Program/Source/automation/SFieldDefinitions.h"
#include "Client/Program/Source/automation/SFields.h"
#include "Client/Program/Source/automation/SRecord.h"
#include "Client/Program/Source/program/ActiveRecordRoadTestSupport.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/windows/SWindow.h"
#include "Platform/com/Bstr.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/SafeArray.h"
#include "Platform/com/Variant.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::windows {
namespace {

using automation::INorvaneWaitForSTA;
using automation::SField;
using automation::SRecord;
using selection::RECHDR;

// Two fields named as numbers: the definitions try positions first, the
// fields collection takes texts as names.
constexpr const char* kFieldCardRows =
    "Name,Address,Notes,2,9\nAnn Smith,1 High Street,quiet,two,nine\n"
    "Bob Jones,2 Low Road,loud,,\n"
    // Cards far from the first, whose data no window has asked for.
    "Card 3,3 Side Street,plain,,\n"
    "Card 4,4 Side Street,plain,,\n"
    "Card 5,5 Side Street,plain,,\n"
    "Card 6,6 Side Street,plain,,\n"
    "Card 7,7 Side Street,plain,,\n"
    "Card 8,8 Side Street,plain,,\n"
    "Card 9,9 Side Street,plain,,\n"
    "Card 10,10 Side Street,plain,,\n"
    "Card 11,11 Side Street,plain,,\n"
    "Card 12,12 Side Street,plain,,\n"
    "Card 13,13 Side Street,plain,,\n"
    "Card 14,14 Side Street,plain,,\n";

// Both the fields collection and the definitions answer with this when an index finds no field; an
// array of the wrong shape or element type gets E_INVALIDARG instead.
constexpr HRESULT kInvalidField = hresultFrom(0x8004121Cu);

// An array of the values (taken over) with the element type given; two
// dimensions when asked.
VARIANT Array(VARTYPE type, std::vector<VARIANT> values, bool twoDimensions = false) {
  // A bound is the element count, then the lower bound, so indexes count from 0. The second
  // dimension holds one element, which keeps the number of values the same with one dimension or
  // two.
  SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(values.size()), 0}, {1, 0}};
  VARIANT v;
  VariantInit(&v);
  // The elements are created as VARIANTs whatever the type given, and only vt carries that type.
  // This lets a row claim VT_I4 and still hold a text, the mismatch that the last row of the Item
  // test needs.
  v.vt = static_cast<VARTYPE>(VT_ARRAY | type);
  v.parray = SafeArrayCreate(VT_VARIANT, twoDimensions ? 2 : 1, bounds);
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(values.size()); ++i) {
    std::int32_t at[2] = {i, 0};
    EXPECT_EQ(SafeArrayPutElement(v.parray, at, &values[static_cast<std::size_t>(i)]), S_OK);
    // An array of VARIANTs takes a copy of what is put in, so the value handed over, with any text
    // it owns, has to be cleared here or it would leak.
    VariantClear(&values[static_cast<std::size_t>(i)]);
  }
  return v;
}

// VariantClear frees only arrays of VARIANTs.
void Clear(VARIANT* value) {
  // The array is destroyed by hand and the VARIANT then set to empty, so that the VariantClear
  // below does not meet the freed array again.
  if ((value->vt & VT_ARRAY) != 0) {
    (void)SafeArrayDestroy(value->parray);
    VariantInit(value);
  }
  VariantClear(value);
}

// The length comes from the BSTR, not from a search for a NUL, so joined texts keep their
// separators. A null pointer shows as (null), which tells it from an empty text.
std::string Utf8(BSTR text) {
  return text != nullptr ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : "(null)";
}

class FieldObjectRoad : public ActiveRecordOnSample {
 protected:
  const char* rows() const override { return kFieldCardRows; }

  // Reads in the form the object is set to at the moment. A failure comes back as (failed), so
  // that it shows up in the caller's comparison; the string is freed either way, as SysFreeString
  // takes null.
  static std::string text(SField* field) {
    BSTR got = nullptr;
    const HRESULT hr = field->get_Text(&got);
    std::string shown = hr == S_OK ? Utf8(got) : "(failed)";
    SysFreeString(got);
    return shown;
  }
  // Takes the length apart from the text so that a value can hold NULs, the separators between the
  // pieces for several fields.
  static HRESULT put(SField* field, const char16_t* text, std::size_t length) {
    BSTR value = SysAllocStringLen(text, static_cast<UINT>(length));
    const HRESULT hr = field->put_Text(value);
    SysFreeString(value);
    return hr;
  }
  // A view made from a literal ends at its first NUL, so a text of several pieces must go through
  // the overload with a length.
  static HRESULT put(SField* field, std::u16string_view text) {
    return put(field, text.data(), text.size());
  }
  std::uint16_t number(const char* name) const { return window_->formatFile->findField(name); }
};

TEST_F(FieldObjectRoad, ItemResolvesNamesPositionsAndArraysAndRefusesTheRest) {
  VARIANT three = com_test::i4(3);
  VARIANT byReference;
  VariantInit(&byReference);
  // The VARIANT holds only the address of three, so three has to live as long as the rows do. Read
  // through, it is position 3, Notes.
  byReference.vt = VT_BYREF | VT_VARIANT;
  byReference.byref = &three;
  // The names are in the order the index asks for, not that of the database: the array {3, 1} must
  // give Notes, then Name. Rows that fail list none.
  const struct {
    const char* row;
    VARIANT index;
    HRESULT result;
    std::vector<const char*> names;
  } rows[] = {
      {"names separated by commas", com_test::str(u"Name,Address"), S_OK, {"Name", "Address"}},
      {"a name in other letters; empty items passed over",
       com_test::str(u",notes,,"),
       S_OK,
       {"Notes"}},
      {"a text is a name, even one like a number", com_test::str(u"2"), S_OK, {"2"}},
      {"a number is a position", com_test::i4(2), S_OK, {"Address"}},
      {"a fraction is cut", com_test::r8(2.9), S_OK, {"Address"}},
      {"a value by reference", byReference, S_OK, {"Notes"}},
      {"an array mixes names and positions",
       Array(VT_VARIANT, {com_test::str(u"Name"), com_test::i4(2)}),
       S_OK,
       {"Name", "Address"}},
      {"an array of numbers",
       Array(VT_I4, {com_test::i4(3), com_test::i4(1)}),
       S_OK,
       {"Notes", "Name"}},
      {"a name no field has", com_test::str(u"Name,Nobody"), kInvalidField, {}},
      {"position 0", com_test::i4(0), kInvalidField, {}},
      {"a position past the fields", com_test::i4(6), kInvalidField, {}},
      {"an array with a position past the fields",
       Array(VT_VARIANT, {com_test::str(u"Name"), com_test::i4(7)}),
       kInvalidField,
       {}},
      {"an array of two dimensions", Array(VT_I4, {com_test::i4(1)}, true), E_INVALIDARG, {}},
      {"an array of another element type", Array(VT_DATE, {}), E_INVALIDARG, {}},
      {"an element not of the array's type",
       Array(VT_I4, {com_test::str(u"Name")}),
       E_INVALIDARG,
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    automation::field* made = nullptr;
    EXPECT_EQ(fields_->get_Item(row.index, &made), row.result);
    // A row's text or array is freed once get_Item has used it. The copy is shallow, so the row's
    // own VARIANT must not be used after this. The value by reference owns nothing and is passed
    // over.
    if ((row.index.vt & VT_BYREF) == 0) {
      VARIANT index = row.index;
      Clear(&index);
    }
    // One part that finds no field refuses the whole index: Name,Nobody gives no object, although
    // Name exists.
    if (row.result != S_OK) {
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    std::vector<std::uint16_t> expected;
    for (const char* name : row.names) expected.push_back(number(name));
    EXPECT_EQ(static_cast<SField*>(made)->fieldNumbers(), expected);
    made->Release();
  }

  // Nothing is the picture field, which this database has not: no fields,
  // and text without marks.
  automation::fields* collection = fields_;
  // Marked text is set on the collection first, so the plain form read from the empty object below
  // must be its own and not what the collection has.
  ASSERT_EQ(collection->put_TextFormat(automation::qvxTextIndex), S_OK);
  VARIANT empty;
  VariantInit(&empty);
  automation::field* none = nullptr;
  ASSERT_EQ(fields_->get_Item(empty, &none), S_OK);
  EXPECT_TRUE(static_cast<SField*>(none)->fieldNumbers().empty());
  std::int32_t form = -1;
  EXPECT_EQ(none->get_TextFormat(&form), S_OK);
  EXPECT_EQ(form, automation::qvxTextNormal);
  none->Release();
  EXPECT_EQ(collection->put_TextFormat(4), E_INVALIDARG);
  // The requests the objects made start from the frame's queue.
  ui_test::Pump();
}

TEST_F(FieldObjectRoad, SeveralFieldsJoinByNulAndAPutChangesOnlyWhatItHasPiecesFor) {
  SField* both = item(com_test::str(u"Name,Address"));
  ASSERT_NE(both, nullptr);
  // The text is 9 + 1 + 13 = 23 characters. The length is passed because a literal alone would end
  // at the NUL, and the literal is split because the NUL's escape followed by the digit 1 would be
  // read as one octal escape.
  EXPECT_EQ(text(both), std::string("Ann Smith\0"
                                    "1 High Street",
                                    23));
  BSTR name = nullptr;
  ASSERT_EQ(both->get_Name(&name), S_OK);
  EXPECT_EQ(Utf8(name), "") << "several fields have no one name";
  SysFreeString(name);

  // Outside an edit nothing changes.
  EXPECT_EQ(put(both, u"Ann Brown"), automation::kHresultNotEditing);
  EXPECT_EQ(text(both), std::string("Ann Smith\0"
                                    "1 High Street",
                                    23));

  startEdit();
  // One piece for two fields: Name takes it, and Address, for which there is no piece, keeps its
  // text.
  ASSERT_EQ(put(both, u"Ann Brown"), S_OK);
  EXPECT_EQ(text(both), std::string("Ann Brown\0"
                                    "1 High Street",
                                    23));
  // Pieces past the last field are passed over.
  ASSERT_EQ(put(both,
                u"Ann Green\0"
                u"3 Mill Lane\0"
                u"extra",
                27),
            S_OK);
  EXPECT_EQ(text(both), std::string("Ann Green\0"
                                    "3 Mill Lane",
                                    21));

  // 2 and 9 are names here, as the index is a text; read as positions, 9 would be past the five
  // fields.
  SField* three = item(com_test::str(u"Notes,2,9"));
  ASSERT_NE(three, nullptr);
  // Two NULs separate three empty pieces, so all three fields are emptied. What remains is the two
  // separators, hence the length 2.
  ASSERT_EQ(put(three, u"\0\0", 2), S_OK);
  std::int32_t length = -1;
  ASSERT_EQ(three->get_TextLength(&length), S_OK);
  EXPECT_EQ(length, 2) << "three empty fields";
  three->Release();

  save();
  const std::string records = stored();
  EXPECT_NE(records.find("Ann Green"), std::string::npos) << records;
  EXPECT_NE(records.find("3 Mill Lane"), std::string::npos) << records;
  // The word quiet stood only in the Notes of the first card, so its absence shows that the
  // emptied field was saved too.
  EXPECT_EQ(records.find("quiet"), std::string::npos) << records;
  both->Release();
}

TEST_F(FieldObjectRoad, EachTextFormReadsBackWhatItWrote) {
  SField* notes = item(com_test::str(u"Notes"));
  ASSERT_NE(notes, nullptr);
  startEdit();
  // Where two rows put the same text, the first reads it back in the form it was written in and
  // the second as plain text.
  const struct {
    const char* row;
    std::int32_t putForm;
    std::u16string_view put;
    std::int32_t getForm;
    const char* got;
  } rows[] = {
      {"two stars are one unmarked", automation::qvxTextIndex, u"**x", automation::qvxTextIndex,
       "**x"},
      {"... which is a star", automation::qvxTextIndex, u"**x", automation::qvxTextNormal, "*x"},
      {"three stars are one marked", automation::qvxTextIndex, u"***x", automation::qvxTextIndex,
       "***x"},
      {"a run between plain words; every word after it stays indexed in a field that "
       "indexes every word",
       automation::qvxTextXMLIndex, u"one <x>two</x> three", automation::qvxTextXMLIndex,
       "one <x>two three</x>"},
      {"a marked last word is closed", automation::qvxTextIndex, u"one *two",
       automation::qvxTextXMLIndex, "one <x>two</x>"},
      {"a character above 127 by reference", automation::qvxTextXML, u"caf&#233;",
       automation::qvxTextXML, "caf&#233;"},
      {"... which is that character", automation::qvxTextXML, u"caf&#233;",
       automation::qvxTextNormal, "café"},
  };
  // The rows run in order on one field in one edit, each replacing the whole text. The last leaves
  // café, on which the checks after the loop rely.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    ASSERT_EQ(notes->put_TextFormat(row.putForm), S_OK);
    ASSERT_EQ(put(notes, row.put), S_OK);
    ASSERT_EQ(notes->put_TextFormat(row.getForm), S_OK);
    EXPECT_EQ(text(notes), row.got);
  }
  // A text its form refuses changes nothing.
  ASSERT_EQ(notes->put_TextFormat(automation::qvxTextXMLIndex), S_OK);
  // The run is opened and never closed, so the text is refused whole.
  EXPECT_EQ(put(notes, u"one <x>two"), E_INVALIDARG);
  // Back to plain text before the check, since text() reads in the object's form, which is still
  // the one with marks.
  EXPECT_EQ(notes->put_TextFormat(automation::qvxTextNormal), S_OK);
  EXPECT_EQ(text(notes), "café");
  EXPECT_EQ(notes->put_TextFormat(4), E_INVALIDARG);
  // The members with a form of their own leave the object's as it is.
  BSTR marked = SysAllocString(u"***y");
  ASSERT_EQ(notes->put_TextWithIndex(marked), S_OK);
  SysFreeString(marked);
  BSTR plain = nullptr;
  ASSERT_EQ(notes->get_TextNoIndex(&plain), S_OK);
  // In marked text ***y is a mark, then a doubled star that stands for one star, then y; without
  // marks that reads *y.
  EXPECT_EQ(Utf8(plain), "*y");
  SysFreeString(plain);
  std::int32_t form = -1;
  ASSERT_EQ(notes->get_TextFormat(&form), S_OK);
  EXPECT_EQ(form, automation::qvxTextNormal);
  notes->Release();
}

TEST_F(FieldObjectRoad, AFieldOutlivesTheReferencesToItsRecordAndLetsItGoLast) {
  SField* name = item(com_test::i4(1));
  ASSERT_NE(name, nullptr);
  const std::int32_t live = automation::SApplication::instance().liveObjects();
  fields_->Release();
  // Both members are set to null as their references go, so that nothing can be released through
  // them a second time.
  fields_ = nullptr;
  record_->Release();
  record_ = nullptr;
  EXPECT_EQ(automation::SApplication::instance().liveObjects(), live) << "the field holds it";
  EXPECT_EQ(text(name), "Ann Smith");
  BSTR called = nullptr;
  ASSERT_EQ(name->get_Name(&called), S_OK);
  EXPECT_EQ(Utf8(called), "Name");
  SysFreeString(called);
  name->Release();
  EXPECT_EQ(automation::SApplication::instance().liveObjects(), live - 1);
}

TEST_F(FieldObjectRoad, AFieldOfARecordNotShownGivesItsTextOnceItsDataArrives) {
  // Counted from the first card, 13 further on is the last of the 14, Card 14.
  const std::int32_t last = PerWindow::getCurrentRecordNumber(window_) + 13;
  SRecord* other = SRecord::create(record_->databaseObject(), RECHDR::get(window_->database, last));
  ASSERT_NE(other, nullptr);
  automation::fields* collection = nullptr;
  std::int32_t evid = 0;
  HRESULT loaded = other->LoadFields(&evid, &collection);
  // LoadFields may answer at once or hand out an event. The wait pumps messages so that queued
  // work can go on, the event's handle is closed here, and a second call then fetches the
  // collection.
  if (loaded == COMMAND_PENDING) {
    ASSERT_TRUE(PumpUntil([&] { return EventOfHandle(EventHandle(evid))->isSet(); }));
    (void)CloseHandle(EventHandle(evid));
    loaded = other->LoadFields(&evid, &collection);
  }
  ASSERT_EQ(loaded, S_OK);
  automation::field* made = nullptr;
  ASSERT_EQ(collection->get_Item(com_test::str(u"Name,Notes"), &made), S_OK);
  // With the collection and the record released, the field object alone has to keep the record
  // while its data is on the way.
  collection->Release();
  other->Release();
  TestEvent arrived;
  BSTR got = nullptr;
  HRESULT hr = made->StartGetText(arrived.id(), automation::qvxTextIndex, &got);
  // S_FALSE means no text yet and the event to come; S_OK gives the text at once. Both are
  // allowed, since the data may already be there.
  if (hr == S_FALSE) {
    // The face waits on the event, then asks again.
    EXPECT_EQ(got, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return arrived.isSet(); }));
    hr = made->StartGetText(arrived.id(), automation::qvxTextIndex, &got);
  }
  ASSERT_EQ(hr, S_OK);
  // Every stored word of a loaded field is indexed.
  EXPECT_EQ(Utf8(got), std::string("*Card *14\0*plain", 16));
  SysFreeString(got);
  std::int32_t form = -1;
  ASSERT_EQ(made->get_TextFormat(&form), S_OK);
  EXPECT_EQ(form, automation::qvxTextNormal) << "the form asked for is the call's only";
  made->Release();
}

TEST_F(FieldObjectRoad, DefinitionsTryPositionsFirstAndCountInTheirCollectionsOrder) {
  automation::SDatabase* database = record_->databaseObject();
  automation::FieldDefinitions* definitions = nullptr;
  ASSERT_EQ(database->get_FieldDefinitions(&definitions), S_OK);
  std::int32_t count = 0;
  ASSERT_EQ(definitions->get_Count(&count), S_OK);
  EXPECT_EQ(count, 5);
  // There are five fields, so 9 is no position and falls back to the field named 9, while 2 is
  // taken as a position before the field named 2 is tried. A null name marks a row that must find
  // nothing.
  const struct {
    const char* row;
    VARIANT index;
    const char* name;
  } rows[] = {
      {"a number is a position", com_test::i4(2), "Address"},
      {"a text that reads as a number too", com_test::str(u"2"), "Address"},
      {"a number with no position is a name", com_test::i4(9), "9"},
      {"a text likewise", com_test::str(u"9"), "9"},
      {"a name", com_test::str(u"notes"), "Notes"},
      {"neither", com_test::str(u"Nobody"), nullptr},
      {"position 0 and no such name", com_test::i4(0), nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    VARIANT index = row.index;
    automation::FieldDefinition* definition = nullptr;
    EXPECT_EQ(definitions->get_Item(index, &definition),
              row.name != nullptr ? S_OK : kInvalidField);
    VariantClear(&index);
    if (definition == nullptr) continue;
    BSTR name = nullptr;
    ASSERT_EQ(definition->get_Name(&name), S_OK);
    EXPECT_EQ(Utf8(name), row.name);
    SysFreeString(name);
    std::int16_t internal = 0;
    ASSERT_EQ(definition->get_InternalNumber(&internal), S_OK);
    EXPECT_EQ(internal, number(row.name));
    definition->Release();
  }
  definitions->Release();

  // A field's definition counts in the format file's order, the window's
  // collection in its layout's; the loaded layout shows every field.
  SField* notes = item(com_test::str(u"Notes"));
  ASSERT_NE(notes, nullptr);
  automation::FieldDefinition* own = nullptr;
  ASSERT_EQ(notes->get_Definition(&own), S_OK);
  std::int32_t index = 0;
  ASSERT_EQ(own->get_Index(&index), S_OK);
  EXPECT_EQ(index, 3);
  // Starts at a value that no check here expects; -1 would not do, as it is the answer for a field
  // without a mode.
  std::int16_t mode = -2;
  ASSERT_EQ(own->get_IndexMode(&mode), S_OK);
  EXPECT_EQ(mode, 3) << "every word of a loaded field is indexed";
  std::int16_t type = -1;
  ASSERT_EQ(own->get_Type(&type), S_OK);
  EXPECT_EQ(type, automation::qvxFieldTypeText);
  own->Release();
  notes->Release();
  automation::FieldDefinitions* shown = nullptr;
  ASSERT_EQ(window_->windowObject().get_FieldDefinitions(&shown), S_OK);
  automation::FieldDefinition* third = nullptr;
  ASSERT_EQ(shown->get_Item(com_test::i4(3), &third), S_OK);
  ASSERT_EQ(third->get_Index(&index), S_OK);
  EXPECT_EQ(index, 3);
  third->Release();

  // Field 0 is no defined field: no mode, and text.
  automation::FieldDefinition* zero =
      automation::SFieldDefinition::create(window_->formatFile, nullptr, 0);
  // mode and index still hold 3 from the checks above, so -1 and 0 can only come from these calls.
  ASSERT_EQ(zero->get_IndexMode(&mode), S_OK);
  EXPECT_EQ(mode, -1);
  ASSERT_EQ(zero->get_Index(&index), S_OK);
  EXPECT_EQ(index, 0);
  zero->Release();

  IUnknown* enumeration = nullptr;
  ASSERT_EQ(shown->get__NewEnum(&enumeration), S_OK);
  // The enumerator hands out its IEnumVARIANT as IUnknown, so a cast is enough and there is one
  // reference to release.
  auto* each = static_cast<IEnumVARIANT*>(enumeration);
  VARIANT got[6];
  ULONG fetched = 0;
  EXPECT_EQ(each->Next(6, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 5u);
  // got was not initialised, so only the elements that were fetched may be cleared.
  for (ULONG i = 0; i < fetched; ++i) VariantClear(&got[i]);
  each->Release();
  shown->Release();
}

}  // namespace
}  // namespace norvane::windows
