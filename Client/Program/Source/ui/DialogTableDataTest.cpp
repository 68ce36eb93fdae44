/*
 * Compares the generated dialog table with the resource library: each row must name a dialog
 * template that can be read, and its caption identifier must agree with the symbol index.
 */
#include "Client/Program/Source/ui/DialogTableData.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Client/Program/Source/ui/UiSymbolIndex.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/DialogTemplate.h"

namespace norvane {
namespace {

TEST(DialogTableData, RowsFollowTheTemplatesOfTheLibrary) {
  ASSERT_EQ(kDialogTableCount, 197u);
  EXPECT_EQ(kDialogTableData[0].dialogId, 10013u);
  EXPECT_STREQ(kDialogTableData[0].name, "IDDLG_SEQUENCE");
  EXPECT_EQ(kDialogTableData[kDialogTableCount - 1].dialogId, 10094u);

  const ModuleHandle library = NorvaneMessageInstance();
  // Shared by all rows, so an identifier used twice fails even when the two uses are in different
  // dialogs.
  std::set<std::uint32_t> texts;
  for (std::size_t r = 0; r < kDialogTableCount; ++r) {
    const DialogTableRowData& row = kDialogTableData[r];
    const ResourceEntry* entry =
        library->find(kResourceDialog, static_cast<std::uint16_t>(row.dialogId));
    ASSERT_NE(entry, nullptr) << row.name;
    DialogTemplate dialog;
    ASSERT_EQ(ReadDialogTemplate(entry->bytes, &dialog), kPlatformOk) << row.name;
    // A caption counts only as the first entry; a row whose list begins with another control must
    // belong to a template with an empty title.
    const bool captioned = row.controls[0].text != 0 && row.controls[0].control == 0;
    EXPECT_EQ(captioned, !dialog.title.empty()) << row.name;
    for (const DialogControlText* c = row.controls; c->text != 0; ++c) {
      EXPECT_TRUE(texts.insert(c->text).second) << row.name << " " << c->text;
      // The identifiers must stay clear of the library's own strings, so this lookup has to fail.
      std::u16string english;
      EXPECT_EQ(library->string(c->text, &english), kPlatformNotFound)
          << row.name << " " << c->text;
      if (c->control == 0) {
        EXPECT_EQ(LookupSymbol(std::string(row.name) + "_0"), c->text) << row.name;
      }
    }
  }
  EXPECT_EQ(LookupSymbol("IDDLG_APPEARANCE_PAGE_0"), 7247u);
}

}  // namespace
}  // namespace norvane
