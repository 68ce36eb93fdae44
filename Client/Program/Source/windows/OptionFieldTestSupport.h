#pragma once
// For the tests of option controls in edit mode: the card of
// EditingARecord with field 2 shown by an option control (option buttons
// Y=Yes N=No unless a test chooses others) and field 3 as text.

#include <string>

#include "Client/Program/Source/formats/FieldControls.h"
#include "Client/Program/Source/formats/OptionListControl.h"
#include "Client/Program/Source/windows/ControlFieldFunctions.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"

namespace norvane::windows::edit_test {

inline constexpr int kOptionField = 2;
inline constexpr int kOptionTextField = 3;

class EditingAnOptionField : public EditingARecord {
 protected:
  void SetUp() override {
    EditingARecord::SetUp();
    useOptions(formats::kOptionRadioButtons, "Y=Yes N=No", formats::kOptionsPacked);
    formats::InstallFieldControlLookup(&TheOptions);
    previous_ = InstallFieldFunctions(kFieldKindControl, &TheControlFunctions());
    formats_test::LayoutWriter writer(20, 8);
    writer.controlledField(kOptionField, 1, 0, 11, 3);
    writer.field(kOptionTextField, 0, 4, 10, 6);
    empty_.reset(load(writer));
    data->setFormat(empty_.get());
  }
  void TearDown() override {
    InstallFieldFunctions(kFieldKindControl, previous_);
    formats::InstallFieldControlLookup(nullptr);
    EditingARecord::TearDown();
  }
  void useOptions(int kind, const std::string& list, std::uint8_t layout) {
    options = formats::OptionListControl(kind, file_.get(), kOptionField);
    ASSERT_TRUE(options.parse(reinterpret_cast<const std::uint8_t*>(list.data()), list.size()));
    options.setLayout(layout);
  }
  static formats::FieldControl* TheOptions(const formats::Format*, const formats::LayoutItemData&) {
    return &options;
  }
  // The option field's characters in the edited record.
  std::string fieldText() {
    std::int32_t count = 0;
    const TextCell* cells = data->edit.recordCopy->recordCopy->fieldCells(kOptionField, &count);
    std::string text;
    for (std::int32_t i = 0; cells != nullptr && i < count; ++i) text += char(CellChar(cells[i]));
    return text;
  }
  static inline formats::OptionListControl options{formats::kOptionRadioButtons, nullptr,
                                                   kOptionField};
  FieldFunctions* previous_ = nullptr;
};

}  // namespace norvane::windows::edit_test
