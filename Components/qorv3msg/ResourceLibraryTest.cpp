/*
 * Checks the resource library through the handle that NorvaneMessageInstance() returns, against
 * values written down here. The dialog test walks the library's entries, reads each dialog
 * template and compares the captions it collects with ExpectedCaptions(), then the number of
 * dialogs per font. The string tests load chosen texts by number and look up the symbols found in
 * a header that is read as text at run time. The tests change no shared state, so their order does
 * not matter.
 */
#include "Components/qorv3msg/NorvaneMessageInstance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "Platform/core/DialogTemplate.h"

namespace norvane {
namespace {

constexpr std::uint16_t kUkEnglish = 0x0809;

// The dialogs of the library with their captions (empty: none).
const std::map<std::uint16_t, std::u16string>& ExpectedCaptions() {
  // Built on the first call and kept until the program ends, so a reference to it can be returned.
  // The key is the dialog's number and the value its exact title, with trailing blanks as in
  // "Macro Paused - ". The whole map is compared, so adding, removing or retitling a dialog needs
  // a change here.
  static const std::map<std::uint16_t, std::u16string> captions = {
      {11, u"Sample Handler Data"},
      {104, u"Macros"},
      {106, u"Norvane Shortcuts"},
      {107, u""},
      {113, u"Enter Keystroke"},
      {135, u"Macro Paused - "},
      {10001, u"Window Properties"},
      {10003, u"Preview of %s"},
      {10008, u"Batch Edit"},
      {10012, u"About Norvane"},
      {10013, u"Sequence"},
      {10016, u"Change Format"},
      {10019, u"General"},
      {10020, u"Keep a selection"},
      {10021, u"Clear a kept selection"},
      {10025, u"Colour"},
      {10028, u""},
      {10029, u"General"},
      {10031, u"General"},
      {10032, u"General"},
      {10033, u"General"},
      {10034, u"Graphic properties"},
      {10035, u"General"},
      {10037, u"Save As"},
      {10038, u"Field sequence"},
      {10039, u"Field name"},
      {10040, u"Print"},
      {10041, u"Preview printed output"},
      {10042, u"Single-page printing"},
      {10050, u"History"},
      {10051, u"Label type"},
      {10052, u"Add a label type"},
      {10053, u"Go to record"},
      {10054, u"Go to field"},
      {10060, u""},
      {10062, u""},
      {10063, u""},
      {10064, u"Relational %s"},
      {10065, u""},
      {10066, u"Field letter"},
      {10067, u"Insert a field"},
      {10068, u"Purge Deleted Fields"},
      {10074, u"Encrypted File"},
      {10080, u"Print"},
      {10082, u"Define custom sequence"},
      {10090, u"Print a format"},
      {10091, u""},
      {10092, u"Print History of Selections"},
      {10093, u"Insert Date"},
      {10094, u""},
      {10124, u"Validation Picklists"},
      {10132, u"Tagging Records"},
      {10133, u"Untagging Records"},
      {10134, u"Sequencing"},
      {10135, u"Batch Validation"},
      {10140, u"Purging Deleted Fields"},
      {10143, u"Macro Progress Bar"},
      {10144, u"Adjusting Indexing"},
      {10145, u"Check words"},
      {10146, u"Check numbers"},
      {10147, u"Check dates"},
      {10148, u"Index terms"},
      {10149, u"Unindex terms"},
      {10150, u"Default entry"},
      {10151, u"Length of field"},
      {10152, u"Disallow specific types"},
      {10153, u"Reformat a date"},
      {10163, u"Unique term"},
      {10164, u"Length of terms"},
      {10168, u"New Profile"},
      {10169, u"Confirm Password"},
      {10170, u"Change Profile Password"},
      {10171, u"Enter Password"},
      {10172, u"Select Profile"},
      {10175, u"Restricted Operation"},
      {10179, u"Conflicting Passwords"},
      {10183, u"Validating"},
      {10188, u"Print Information"},
      {10190, u"Barcode Format"},
      {10191, u"Barcode Format"},
      {10192, u"Overlapping boxes"},
      {10193, u"Change case"},
      {10195, u"Code 39 barcode settings"},
      {10197, u"Spelling check"},
      {10199, u"Thesaurus check"},
      {10203, u"Sequence of fields during editing"},
      {10229, u"Automatic numbering"},
      {10230, u"Automatic numbering"},
      {10232, u"Records"},
      {10233, u"Appearance"},
      {10234, u"Appearance"},
      {10235, u"Appearance"},
      {10242, u"General"},
      {10243, u"PROCESSING"},
      {10252, u"Workspace"},
      {10256, u"File Creation"},
      {10259, u"Printer and Paper"},
      {10260, u"Text Margins"},
      {28807, u""},
      {28808, u"File location"},
      {28809, u"Properties"},
      {28811, u"Password"},
      {28812, u"Open Workspace"},
      {28813, u"Page width"},
      {28815, u""},
      {28816, u""},
      {28817, u"Validation"},
      {28819, u"Validation"},
      {28820, u""},
      {28821, u"Count terms"},
      {28823, u"Scan Image"},
      {28824, u"Image Display"},
      {28825, u"Upgrading Image Format"},
      {28826, u"Override Resolution"},
      {28827, u"Override Size"},
      {28829, u"Edit Macro"},
      {28830, u"Save Macro"},
      {28831, u"Standard Safety Levels"},
      {28832, u"File Already Open"},
      {28833, u"Export Data"},
      {28834, u"Export Data"},
      {28835, u"Export Data"},
      {28836, u"Import Data"},
      {28837, u"Export Data"},
      {28839, u""},
      {28840, u"Import From File"},
      {28841, u"Import From File"},
      {28842, u""},
      {28843, u"Import From Norvane Window"},
      {28844, u"Import From Norvane Window"},
      {28845, u"Import From Database"},
      {28846, u"Import From Database"},
      {28847, u""},
      {28850, u"Shared Validation Lists"},
      {28851, u"Specify Database and Field"},
      {28852, u""},
      {28853, u"Manage User Profiles"},
      {28854, u""},
      {28855, u""},
      {28856, u""},
      {28857, u""},
      {28858, u"Database Encryption"},
      {28859, u"Database Encryption"},
      {28860, u"Database Encryption"},
      {28861, u"Database Encryption"},
      {28862, u"Database Encryption"},
      {28864, u"Rebuild Database"},
      {28867, u"Rebuild Database"},
      {28868, u"Rebuild Format File"},
      {28869, u"Deduplicate"},
      {28870, u"Search"},
      {28875, u"Search"},
      {28876, u"Drop-Down List"},
      {28877, u""},
      {28878, u"Action"},
      {28879, u""},
      {28880, u""},
      {28881, u""},
      {28882, u"Paste Fields"},
      {28883, u"Keyboard shortcuts"},
      {28884, u""},
      {28885, u""},
      {28886, u"Toolbar"},
      {28887, u"Menus"},
      {28888, u"  ID"},
      {28889, u"Norvane"},
      {28890, u""},
      {28891, u"Confirm Upload"},
      {28892, u"Shortcuts"},
      {28893, u"Special Menu"},
      {28894, u"Select Macro"},
      {28895, u"Play"},
      {28896, u"Manage"},
      {28897, u"Macros"},
      {28899, u"Save Macro"},
      {28901, u"Recording..."},
      {28902, u"Insert Message with Pause"},
      {28903, u"Insert Message with Pause"},
      {28904, u"Insert Status Bar Message"},
      {28905, u"Insert Comment into Script"},
      {28906, u"Spelling"},
      {28907, u"Spelling"},
      {28908, u"Edit Spelling Dictionary"},
      {28909, u"Spelling"},
      {28910, u"Find"},
      {28911, u"Find and Replace"},
      {28914, u"Search"},
      {28915, u"Set Quick Scan Resolution"},
      {28916, u"Set Quick Scan Resolution"},
      {28920, u"Log"},
      {28921, u"Startup"},
      {28922, u"Total"},
      {28924, u"Enter Salt"},
      {28925, u"Password Needed"},
      {28926, u""},
      {28929, u"Help Point"},
      {28939, u""},
      {28940, u""},
      {28941, u"Email"},
      {28942, u"Send Single Email"},
      {28943, u"Send Bulk Email"},
      {28944, u"Send Bulk Email"},
      {28945, u"Send Bulk Email"},
      {28946, u"Send Bulk Email"},
      {28947, u"Amazon S3"},
      {28948, u"Amazon S3"},
      {28949, u"Amazon S3"},
      {28950, u""},
      {28953, u""},
      {28954, u""},
      {28955, u"Field Separators"},
  };
  return captions;
}

TEST(ResourceLibrary, HandleIsOneAndTheSameBeforeAndAfterLoading) {
  // The handle is a pointer, so the comparison at the end asks for the same object, not an equal
  // one. The string load and the dialog lookup in between show that using the handle does not
  // replace it.
  const ModuleHandle before = NorvaneMessageInstance();
  // An assertion rather than an expectation, because the handle is dereferenced below.
  ASSERT_NE(before, nullptr);
  char16_t text[16];
  // The text is "Norvane", whose 7 units fit in 16 together with the terminator.
  EXPECT_GT(LoadStringW(before, 4200, text, 16), 0);
  ASSERT_NE(before->find(kResourceDialog, 10233), nullptr);
  EXPECT_EQ(NorvaneMessageInstance(), before);
}

TEST(ResourceLibrary, Holds211DialogsWithTheirCaptionsAndFonts) {
  const ModuleHandle library = NorvaneMessageInstance();
  // Keyed by number, so a second dialog with the same number would overwrite the first. The font
  // counts go by entry and would show the extra one.
  std::map<std::uint16_t, std::u16string> captions;
  std::map<std::u16string, int> fonts;
  for (const ResourceEntry& entry : library->entries()) {
    // Types given by a name are passed over before the number is looked at.
    if (entry.type.isName() || entry.type.number != kResourceDialog) continue;
    // The number is the key of the caption map, so a dialog identified by a name ends the test.
    ASSERT_FALSE(entry.name.isName());
    EXPECT_EQ(entry.language, kUkEnglish);
    DialogTemplate dialog;
    ASSERT_EQ(ReadDialogTemplate(entry.bytes, &dialog), kPlatformOk) << entry.name.number;
    // Not extended means the plain DLGTEMPLATE layout of Windows rather than DLGTEMPLATEEX.
    EXPECT_FALSE(dialog.extended);
    captions[entry.name.number] = dialog.title;
    // Without a font there is no point size to check; these dialogs are instead expected to
    // measure 186 by 40 dialog units.
    if (!dialog.hasFont) {
      EXPECT_EQ(dialog.cx, 186) << entry.name.number;
      EXPECT_EQ(dialog.cy, 40) << entry.name.number;
    } else {
      EXPECT_EQ(dialog.pointSize, 8);
    }
    // A dialog without a font is counted under the empty name, so the counts cover every dialog
    // read.
    ++fonts[dialog.hasFont ? dialog.face : u""];
  }
  EXPECT_EQ(captions, ExpectedCaptions());
  // 203 + 1 + 7 makes the 211 dialogs in the test's name.
  EXPECT_EQ(fonts, (std::map<std::u16string, int>{
                       {u"MS Shell Dlg", 203}, {u"MS Sans Serif", 1}, {u"", 7}}));
}

TEST(ResourceLibrary, LoadsStringsAndGivesNoTextForAnAbsentOne) {
  const ModuleHandle library = NorvaneMessageInstance();
  struct Case {
    std::uint32_t id;
    std::u16string text;
  };
  // The last two identifiers have no text: length 0 is expected for them. The other texts must
  // come back exactly, including the bar, the line breaks at the end of 4684 and the odd case of
  // "cO".
  const Case cases[] = {
      {4200, u"Norvane"},
      {1, u"(not implemented yet)|This command has not yet been implemented."},
      {4684, u"Command failed.\r\n\r\n"},
      {6078,
       u"The language has been changed. To see all the effects of this change, you will need to "
       u"close Norvane and then open it again."},
      {7000, u"cO"},
      {4199, u"The input file ended unexpectedly, in the middle of a record."},
      {4209, u""},
      {65535, u""},
  };
  for (const Case& c : cases) {
    // Has to hold the longest text above with its terminator; LoadStringW would cut a longer one
    // short and the comparison would fail.
    char16_t buffer[256];
    const int length = LoadStringW(library, c.id, buffer, 256);
    // Built from the returned length instead of up to the terminator, so a wrong length fails even
    // if the characters are right.
    EXPECT_EQ(std::u16string(buffer, length), c.text) << c.id;
    // The terminator is expected for an absent string too, where it is the first unit of the
    // buffer.
    EXPECT_EQ(buffer[length], 0);
  }
}

// Every string symbol names a string of the library, so a symbol the code
// loads cannot be left without its text. Only the texts written as blanks
// may be a single blank.
TEST(ResourceLibrary, EverySymbolHasItsString) {
  // Used in both directions: the loop refuses a single blank under any other identifier, and the
  // last check requires each of these to have turned up as one.
  const std::set<std::uint32_t> blanks = {4210, 4211, 4484, 4486, 4488, 4492};
  // The macro gives the path of the header. It is read as text because including it would not
  // yield a list of its names.
  std::ifstream header(NORVANE_STRING_IDS_HEADER);
  ASSERT_TRUE(header) << NORVANE_STRING_IDS_HEADER;
  // Captures a name and a decimal value: "#define IDS_PRODUCT_NAME 4200" gives IDS_PRODUCT_NAME
  // and 4200. A define without a value is skipped, and so is one such as 0x10, because there is no
  // word boundary between the 0 and the x.
  const std::regex define(R"(^\s*#define\s+([A-Za-z_][A-Za-z0-9_]*)\s+(\d+)\b)");
  const ModuleHandle library = NorvaneMessageInstance();
  int symbols = 0;
  std::set<std::uint32_t> blanksSeen;
  for (std::string line; std::getline(header, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, define)) continue;
    // Counts names, not values, so two names for one string count twice.
    ++symbols;
    const auto id = static_cast<std::uint32_t>(std::stoul(match[2]));
    std::u16string text;
    // Ends the test at the first symbol without a string; the message gives its name and number.
    ASSERT_EQ(library->string(id, &text), kPlatformOk) << match[1] << " " << id;
    if (text == u" ") {
      EXPECT_TRUE(blanks.count(id)) << match[1] << " " << id << " is a blank";
      blanksSeen.insert(id);
    } else {
      // The search gives npos for an empty text as well as for several blanks, so both fail here,
      // while " a" gives 1 and passes.
      EXPECT_NE(text.find_first_not_of(u" "), std::u16string::npos) << match[1];
    }
  }
  // Should the pattern stop matching the header's lines, the loop would check nothing; this lower
  // bound makes that a failure.
  EXPECT_GT(symbols, 70);
  // An identifier listed in blanks that has gained a real text, or that no symbol names any more,
  // makes the two sets differ.
  EXPECT_EQ(blanksSeen, blanks);
}

TEST(ResourceLibrary, HoldsTwoIcons) {
  const ModuleHandle library = NorvaneMessageInstance();
  // In the Windows resource format an icon's images and the group that lists them are separate
  // resources with their own numbers, so both kinds are looked up. Only their presence is tested,
  // not their bytes.
  EXPECT_NE(library->find(kResourceIcon, 1), nullptr);
  EXPECT_NE(library->find(kResourceIcon, 2), nullptr);
  EXPECT_NE(library->find(kResourceGroupIcon, 103), nullptr);
  EXPECT_NE(library->find(kResourceGroupIcon, 115), nullptr);
}

}  // namespace
}  // namespace norvane
