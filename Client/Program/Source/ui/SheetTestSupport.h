#pragma once
// Tests only: the fixture pages and dialogs (testdata/SheetFixture.rc) as
// the module dialogs are made from, and a watchdog that ends a modal loop
// that never ends instead of hanging the test.

#include <QTest>
#include <QTimer>

#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Platform/core/ResourceData.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"

extern "C" const unsigned char norvane_resources_sheet_fixture_begin[];
extern "C" const unsigned char norvane_resources_sheet_fixture_end[];

namespace norvane::sheet_test {

inline constexpr std::uint32_t kGeneralPage = 300;
inline constexpr int kNameEdit = 301;
inline constexpr int kRefreshButton = 302;
inline constexpr int kKeepBox = 303;
inline constexpr int kKeepAsWellBox = 304;
inline constexpr int kNotesEdit = 305;
inline constexpr int kLastEdit = 306;
inline constexpr std::uint32_t kSecondPage = 310;
inline constexpr std::uint32_t kPageA = 320;
inline constexpr std::uint32_t kPageB = 330;
inline constexpr std::uint32_t kPageC = 340;
inline constexpr std::uint32_t kPlainDialog = 350;
inline constexpr std::uint32_t kFirstTabPage = 400;  // twelve, two apart

inline ModuleHandle FixtureModule() {
  return &EmbeddedResources(norvane_resources_sheet_fixture_begin,
                            norvane_resources_sheet_fixture_end);
}

// Makes dialogs from the fixtures while alive; a modal loop still running
// after 20 s is ended with a quit message.
class FixtureDialogs {
 public:
  FixtureDialogs() {
    ui_test::EnsureUiThread();
    RegisterSheetClasses();
    SetUiResourceModuleForTests(FixtureModule());
    QObject::connect(&watchdog_, &QTimer::timeout, [] { PostQuitMessage(9); });
    watchdog_.setSingleShot(true);
    watchdog_.start(20000);
  }
  ~FixtureDialogs() { SetUiResourceModuleForTests(nullptr); }
  FixtureDialogs(const FixtureDialogs&) = delete;
  FixtureDialogs& operator=(const FixtureDialogs&) = delete;

 private:
  QTimer watchdog_;
};

// Runs step once the loop that is about to start is running.
template <typename Step>
void Later(Step step) {
  QTimer::singleShot(0, step);
}

}  // namespace norvane::sheet_test
