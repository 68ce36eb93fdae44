#pragma once
// The FieldDefinition and FieldDefinitions automation objects: the defined
// fields of a database's format file, counted in the format file's field
// order or, when made for a record layout (a Window's collection), in the
// layout's order (FieldOrder.h). A definition carries its collection's
// format file and layout, so that its Index counts in the same order.
// Both hold a use of the format file and of the layout until released;
// neither changes anything.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/automation/FrameDispatch.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Components/Qorv32/NorvaneInterfaces.h"

namespace norvane::automation {

inline constexpr HRESULT kHresultInvalidField = hresultFrom(0x8004121Cu);

class SFieldDefinition final : public CountedFrameDispatch<FieldDefinition> {
 public:
  // Takes uses of the format file (not null) and the layout (may be null);
  // one reference; null when memory runs out.
  static SFieldDefinition* create(FormatFile* file, Format* format, std::uint16_t field);

  HRESULT get_Application(_Application** pVal) override;
  // From 1; 0 when the field is not in the order.
  HRESULT get_Index(std::int32_t* pVal) override;
  HRESULT get_InternalNumber(std::int16_t* pVal) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT get_Description(BSTR* pVal) override;
  // The low two bits of a defined field's attributes; -1 for any other.
  HRESULT get_IndexMode(std::int16_t* pVal) override;
  HRESULT get_Type(std::int16_t* pVal) override;

 private:
  SFieldDefinition(FormatFile* file, Format* format, std::uint16_t field);
  ~SFieldDefinition() override;

  FormatFile* file_;
  Format* format_;
  std::uint16_t field_;
};

class SFieldDefinitions final : public CountedFrameDispatch<FieldDefinitions> {
 public:
  // As SFieldDefinition::create.
  static SFieldDefinitions* create(FormatFile* file, Format* format);

  HRESULT get_Application(_Application** pVal) override;
  HRESULT get_Count(std::int32_t* pVal) override;
  // A number (or a text that reads as one) is a position from 1; when no
  // field stands there, the index is looked up as a field name.
  HRESULT get_Item(VARIANT Index, FieldDefinition** pVal) override;
  HRESULT get__NewEnum(IUnknown** pVal) override;

  // The definition at a position from 0; kHresultInvalidField for none.
  HRESULT definitionAt(std::int32_t position, FieldDefinition** out);

 private:
  SFieldDefinitions(FormatFile* file, Format* format);
  ~SFieldDefinitions() override;

  FormatFile* file_;
  Format* format_;
};

}  // namespace norvane::automation
