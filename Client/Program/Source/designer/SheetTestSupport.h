#pragma once
// Tests only: the designer's editor with the sheet and Appearance page
// classes registered, the page a sheet shows and its buttons pressed.

#include <cstdint>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer::test {

class SheetTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    RegisterSheetClasses();
    RegisterAppearanceClasses();
  }

  // The page shown by the sheet captioned caption; 0 while there is none.
  static WindowHandle pageOf(const char16_t* caption) {
    NorvaneSheet* record = SheetOfWindow(dialogtest::TopWindow(caption));
    if (record == nullptr || record->currentPage < 0) return 0;
    return record->pages[record->currentPage].window;
  }
  // Presses one of the sheet's buttons once the current step is over.
  static void pressLater(const char16_t* caption, int button) {
    PostLocalMessage(dialogtest::TopWindow(caption), kMsgCommand,
                     MakeWParam(static_cast<uint32_t>(button), kBnClicked), 0);
  }
};

}  // namespace norvane::designer::test
