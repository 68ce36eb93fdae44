// The Window Properties dialog and the About box run over their templates,
// knowing the window they are about while they run.
#include "Client/Program/Source/frame/options/InformationDialogs.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// The show functions return only when the dialog closes, so a script waits for the caption, reads
// the remembered window while the dialog is open and then posts the click. One row closes with
// Cancel and the other with OK, which covers both ids the procedure accepts.
TEST(InformationDialogs, EachShowsItsTemplateAboutTheWindowUntilClosed) {
  ui_test::EnsureUiThread();
  uitest::LibraryStrings strings;
  const struct {
    std::intptr_t (*show)(WindowHandle);
    const char16_t* caption;
    int button;
  } rows[] = {{&ShowWindowProperties, u"Window Properties", kIdCancel},
              {&ShowAboutBox, u"About Norvane", kIdOk}};
  // Only a recognisable value to compare with what the running dialog reports.
  const WindowHandle about = 0x1234;
  for (const auto& row : rows) {
    WindowHandle seen = 0;
    dialogtest::Script script(
        {{[&row] { return dialogtest::TopWindow(row.caption) != 0; },
          [&row, &seen] {
            seen = InformationDialogWindow();
            PostLocalMessage(dialogtest::TopWindow(row.caption), kMsgCommand,
                             MakeWParam(static_cast<std::uint32_t>(row.button), kBnClicked), 0);
          }}});
    // The result is the id of the button that closed the dialog, and by then the script has filled
    // in seen.
    EXPECT_EQ(row.show(about), row.button);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(seen, about);
    EXPECT_EQ(InformationDialogWindow(), 0u) << "kept only while the dialog runs";
  }
}

}  // namespace
}  // namespace norvane
