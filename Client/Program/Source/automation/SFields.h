#pragma once
// The Fields collection of a Record object and its Field objects.
//
// SFields belongs to its Record, which makes it on first use and destroys
// it with itself: its AddRef and Release are the Record's. Item resolves an
// index to a list of field numbers: nothing (the picture field), a number
// (a position from 1 in the format file's field order; fractions cut), a
// text (field names separated by commas), an array of those, or any other
// value read as a name and then as a number.
//
// An SField stands for one field or an ordered list of fields of the
// record. It holds the Record alive, asks the record's conversation for the
// fields' data as soon as it is made (the request starts on the frame's
// queue), and gives their text in one of the four text forms
// (FieldTextForms.h), the fields joined by U+0000. While the record is
// being edited a put replaces the text, piece k of the text (cut at
// U+0000) going to field k; the record windows redraw the changed fields.
//
// REQUIRES: the frame thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Platform/core/Event.h"

namespace norvane {
class RRecord;
class RRECREQUEST;
class TextSource;
struct ConvCallbackNode;
}  // namespace norvane

namespace norvane::automation {

class SRecord;
class SFields;

// What Item resolves an index to: the fields in order, and whether the
// text form is forced to 0 (the picture field of an empty index).
struct FieldList {
  std::vector<std::uint16_t> fields;
  bool plainText = false;
};

// The resolution of Item and of Record.Preload: S_OK, kHresultInvalidField
// for a name or position that no field has, E_INVALIDARG for an array of
// another element type or of more than one dimension.
HRESULT FieldListFromIndex(FormatFile* file, const VARIANT& index, FieldList* out);

class SField final : public CountedFrameDispatch<field> {
 public:
  // One reference; null when memory runs out.
  static SField* create(SFields* owner, FieldList list, std::int32_t form);

  const std::vector<std::uint16_t>& fieldNumbers() const { return fields_; }
  SRecord* record() const { return record_; }

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_TextFormat(std::int32_t* pVal) override;
  HRESULT put_TextFormat(std::int32_t newValue) override;
  HRESULT get_TextLength(std::int32_t* pVal) override;
  HRESULT get_Text(BSTR* pVal) override;
  HRESULT put_Text(BSTR newValue) override;
  HRESULT get_Definition(FieldDefinition** pVal) override;
  // S_OK once the data is here; S_FALSE: the event of evid is set when it
  // has arrived or failed; a failure.
  HRESULT StartWait(std::int32_t evid) override;
  HRESULT StartGetText(std::int32_t evid, std::int32_t format, BSTR* pRet) override;
  HRESULT get_Images(Images** pVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT get_TextWithIndex(BSTR* pVal) override;
  HRESULT put_TextWithIndex(BSTR newValue) override;
  HRESULT get_TextNoIndex(BSTR* pVal) override;
  HRESULT put_TextNoIndex(BSTR newValue) override;

 private:
  SField(SFields* owner, FieldList list, std::int32_t form);
  ~SField() override;
  // The record's conversation now; the request follows it.
  RRecord* conversation();
  void followConversation(RRecord* conversation);
  void dropRequest();
  static void onRequestStatus(void* user, std::uint32_t status);
  // The data's status, and the value slots filled once it is here.
  HRESULT fillValues();
  HRESULT textIn(std::int32_t form, std::u16string* out);
  HRESULT returnTextIn(std::int32_t form, BSTR* out);
  HRESULT putTextIn(std::int32_t form, BSTR text);

  SFields* owner_;
  SRecord* record_;
  std::vector<std::uint16_t> fields_;
  std::vector<TextSource*> values_;
  std::int32_t form_;
  RRECREQUEST* request_ = nullptr;
  RRecord* requestRecord_ = nullptr;
  ConvCallbackNode* node_ = nullptr;
  std::shared_ptr<platform::Event> event_;
  HRESULT status_;
};

class SFields final : public FrameDispatch<fields> {
 public:
  // Null when memory runs out.
  static SFields* create(SRecord* record, std::int32_t form);
  // Only the Record destroys its collection.
  static void destroy(SFields* collection) { delete collection; }

  SRecord* record() const { return record_; }

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  HRESULT get_Item(VARIANT Index, field** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;
  HRESULT get_TextFormat(std::int32_t* pVal) override;
  HRESULT put_TextFormat(std::int32_t newValue) override;
  HRESULT Preload(VARIANT Index) override;

  // The field object of a position from 0; kHresultInvalidField for none.
  HRESULT fieldAt(std::int32_t position, field** out);

 private:
  SFields(SRecord* record, std::int32_t form);
  ~SFields() override = default;

  SRecord* record_;
  std::int32_t form_;
};

}  // namespace norvane::automation
