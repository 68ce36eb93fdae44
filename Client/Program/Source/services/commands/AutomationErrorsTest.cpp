/*
 * Checks the text given to each kind of HRESULT and how error objects move between the thread, the
 * caller and a command. The fixture empties the thread's error object around each test and resets
 * the help file and Winsock function, since all three outlive a test. Strings come from the small
 * table here or from the real library, and both must satisfy the same expectations. The helpers
 * convert BSTRs to std::string and free them, and reading the thread's error also removes it.
 */
#include "Client/Program/Source/services/commands/AutomationErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"

namespace norvane {
namespace {

// Holds just the ids these tests need; an id left out reads as an empty text, which one test
// relies on. %04.4X pads to four hex digits, so 7 prints as 0007 and 0x412C as 412C.
const std::map<std::uint32_t, std::string> kTexts = {
    {4166, "Command not allowed."},
    {4189, "The user has cancelled this command."},
    {4249, "Norvane cannot open this database file (access or permission denied)."},
    {4677, "The Norvane server has reported an error. The internal Norvane error code is %04.4X."},
    {4678, "An error has occurred. The internal Norvane error code is %04.4X."},
    {4683,
     "The Norvane server has reported an error. The internal Norvane error code is %04.4X. "
     "This suggests that there is something wrong with the database and it should be rebuilt."},
    {4684, "Command failed.\r\n\r\n"},
    {4685, "The Windows error code was %X."},
    {4686, "(%X)."},
};

// Takes ownership of the BSTR. Units are cut to char, so this suits ASCII texts, and a null BSTR
// gives the same empty string as an empty one.
std::string take(BSTR text) {
  std::string result;
  for (UINT i = 0; i < SysStringLen(text); ++i) result += static_cast<char>(text[i]);
  SysFreeString(text);
  return result;
}

std::string textOf(std::uint32_t hr, std::uint32_t* helpContext = nullptr) {
  BSTR text = nullptr;
  const std::uint32_t context = ErrorTextFromHresult(hresultFrom(hr), &text);
  if (helpContext != nullptr) *helpContext = context;
  return take(text);
}

// The present flag tells a thread without an error object from one whose object has empty fields.
struct ErrorFields {
  bool present = false;
  std::string source;
  std::string description;
  std::string helpFile;
  DWORD helpContext = 0;
};

// Takes the thread's error information (it is cleared).
ErrorFields takeThreadError() {
  ErrorFields fields;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK) return fields;
  fields.present = true;
  // One variable serves three getters in turn; take frees the BSTR before the next getter
  // overwrites the pointer.
  BSTR text = nullptr;
  info->GetSource(&text);
  fields.source = take(text);
  info->GetDescription(&text);
  fields.description = take(text);
  info->GetHelpFile(&text);
  fields.helpFile = take(text);
  info->GetHelpContext(&fields.helpContext);
  info->Release();
  return fields;
}

void setThreadError(const char16_t* source, const char16_t* description, DWORD helpContext,
                    const char16_t* helpFile) {
  ICreateErrorInfo* create = nullptr;
  // ASSERT_EQ returns from this helper and does not end the calling test; it also requires the
  // helper to return void.
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetSource(source);
  create->SetDescription(description);
  create->SetHelpContext(helpContext);
  create->SetHelpFile(helpFile);
  IErrorInfo* info = nullptr;
  // QueryInterface adds a second reference to the same object. Both are released here, and the
  // thread keeps the one SetErrorInfo took.
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  create->Release();
  SetErrorInfo(0, info);
  info->Release();
}

// The text of each kind of code, as the resource library's own strings or
// the test's table (which holds the same texts) give it.
void ExpectTheTextsOfEachKind() {
  // Read at run time, so the expected text follows the wording of the C library in use.
  const std::string systemDenied = std::strerror(EACCES);
  struct Case {
    const char* name;
    std::uint32_t hr;
    std::string text;
  };
  // The codes walk through the branches of errorTextAnsi. 0x80048007 has bit 15 set and number 7,
  // hence the rebuild advice, while 9 gets the plain server text. 0x8004412C has bit 15 clear and
  // 0x412C above 0x1000, so it counts as an internal error. 0x80040000 has a low word of 0,
  // matches neither rule and ends in the system branch without a message.
  const Case cases[] = {
      {"table row", 0x80041201u, "Command not allowed."},
      {"program code above 0x1000", 0x80041300u,
       "An error has occurred. The internal Norvane error code is 1300."},
      {"server code 7 advises a rebuild", 0x80048007u,
       "The Norvane server has reported an error. The internal Norvane error code is 0007. "
       "This suggests that there is something wrong with the database and it should be rebuilt."},
      {"server code 9", 0x80048009u,
       "The Norvane server has reported an error. The internal Norvane error code is 0009."},
      {"status number (bit 15 clear)", 0x8004412Cu,
       "An error has occurred. The internal Norvane error code is 412C."},
      {"system code with a message", 0x80070005u,
       "Command failed.\r\n\r\n" + systemDenied + " (80070005)."},
      {"code without a system message", 0x80040000u,
       "Command failed.\r\n\r\nThe Windows error code was 80040000."},
      {"cancel of the program", 0x80041206u, "The user has cancelled this command."},
      {"cancel of the system", 0x800704C7u, "The user has cancelled this command."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(textOf(c.hr), c.text) << c.name;
  }
}

class AutomationErrors : public ::testing::Test {
 protected:
  // The error object belongs to the thread, and the tests share one thread, so a leftover from an
  // earlier test would be taken for a callee's error.
  void SetUp() override { SetErrorInfo(0, nullptr); }
  void TearDown() override {
    SetErrorInfo(0, nullptr);
    SetProgramHelpFile(nullptr);
    InstallWinsockErrorText(nullptr);
  }
  uitest::StringTable strings_{kTexts};
};

TEST_F(AutomationErrors, CodesReadWithTheTextsOfTheirKind) { ExpectTheTextsOfEachKind(); }

// Stands outside the fixture, whose table would supply the strings; here they must come from the
// library.
TEST(AutomationErrorsInTheLibrary, EveryRowHasItsTextAndEachKindReadsAsWithTheTable) {
  uitest::LibraryStrings strings;
  for (const ErrorTableRow* row = kErrorTable; row->hresult != 0; ++row) {
    char text[500];
    // A missing string reads as empty, so a length above 0 shows that the row's id exists in the
    // library.
    EXPECT_GT(LoadInstalledUiString(row->stringId, text, sizeof text), 0)
        << std::hex << row->hresult << std::dec << " string " << row->stringId;
  }
  ExpectTheTextsOfEachKind();
}

TEST_F(AutomationErrors, TableGivesHelpContextsAndMissingStringsReadEmpty) {
  std::uint32_t context = 99;
  EXPECT_EQ(LookupErrorString(hresultFrom(0x80041257u), &context), 4249u);
  EXPECT_EQ(context, 28041u);
  // A miss must write 0 over the 28041 left by the lookup before it.
  EXPECT_EQ(LookupErrorString(hresultFrom(0x80041300u), &context), 0u);
  EXPECT_EQ(context, 0u);
  // The first row wins for a code listed twice in meaning.
  EXPECT_EQ(LookupErrorString(hresultFrom(0x8004123Du), nullptr), 4279u);

  EXPECT_EQ(textOf(0x80041257u, &context),
            "Norvane cannot open this database file (access or permission denied).");
  EXPECT_EQ(context, 28041u);
  // The row is found but its string is not: the text stays empty and does not fall back to the
  // system message.
  EXPECT_EQ(textOf(0x80041203u, &context), "");  // string 4167 is not in the table here
}

TEST_F(AutomationErrors, WinsockCodesReadWithTheServerLinksText) {
  // Static because the lambda must convert to a plain function pointer and so cannot capture a
  // local.
  static std::uint32_t asked = 0;
  InstallWinsockErrorText([](int error, std::uint32_t* helpContext) -> BSTR {
    asked = static_cast<std::uint32_t>(error);
    *helpContext = 0x6D80;
    return SysAllocString(u"Connection reset (WSAECONNRESET10054).");
  });
  std::uint32_t context = 0;
  // Facility 7 with low word 0x2746, which is 10054.
  EXPECT_EQ(textOf(0x80072746u, &context), "Connection reset (WSAECONNRESET10054).");
  EXPECT_EQ(asked, 10054u);
  EXPECT_EQ(context, 0x6D80u);
  asked = 0;
  // The same number as a server code: 0xA746 without bit 15 is 0x2746. Resetting asked first shows
  // that the function was called again.
  EXPECT_EQ(textOf(0x8004A746u, &context), "Connection reset (WSAECONNRESET10054).");
  EXPECT_EQ(asked, 10054u);
}

TEST_F(AutomationErrors, ExceptionTextComesFromTheThreadsErrorObject) {
  SetProgramHelpFile(u"/opt/norvane/norvane.chm");
  setThreadError(u"VBScript", u"Type mismatch", 77, u"/opt/norvane/norvane.chm");
  std::uint32_t context = 0;
  // 0x80020009 is DISP_E_EXCEPTION, the code for which the thread's error object supplies the
  // text. The context 77 passes because both help file paths are equal.
  EXPECT_EQ(textOf(0x80020009u, &context), "Type mismatch");
  EXPECT_EQ(context, 77u);
  EXPECT_FALSE(takeThreadError().present);  // taken and released

  setThreadError(u"VBScript", u"Overflow", 78, u"/elsewhere/help.chm");
  EXPECT_EQ(textOf(0x80020009u, &context), "Overflow");
  EXPECT_EQ(context, 0u);  // another help file's context is not ours
}

TEST_F(AutomationErrors, AFormatFromALanguageFileThatTakesOtherArgumentsIsNotUsed) {
  uitest::StringTable hostile({{4678, "%s%s%n code %04.4X"}});
  // The string comes back character for character: its conversions do not fit a single number, so
  // it is used as plain text.
  EXPECT_EQ(textOf(0x80041300u), "%s%s%n code %04.4X");
}

TEST_F(AutomationErrors, ReportLeavesSuccessAndNotYetAvailableAlone) {
  setThreadError(u"Marker", u"left alone", 0, nullptr);
  EXPECT_EQ(ReportAutomationError(0), 0);
  // This code is negative like any failure, yet it is returned before the thread's error object is
  // read.
  EXPECT_EQ(ReportAutomationError(hresultFrom(0x800440EEu)), hresultFrom(0x800440EEu));
  const ErrorFields fields = takeThreadError();
  EXPECT_TRUE(fields.present);
  EXPECT_EQ(fields.description, "left alone");
}

TEST_F(AutomationErrors, ReportSetsTheErrorOfTheCodeWhenNoCalleeLeftOne) {
  EXPECT_EQ(ReportAutomationError(hresultFrom(0x80041201u)), hresultFrom(0x80041201u));
  const ErrorFields fields = takeThreadError();
  ASSERT_TRUE(fields.present);
  EXPECT_EQ(fields.source, "Norvane");
  EXPECT_EQ(fields.description, "Command not allowed.");
  // The code's error is built with context 0, and BuildErrorInfo sets a help file just for a
  // nonzero context, so both stay empty.
  EXPECT_EQ(fields.helpContext, 0u);
  EXPECT_EQ(fields.helpFile, "");
}

TEST_F(AutomationErrors, ReportKeepsACalleesErrorInformation) {
  setThreadError(u"VBScript", u"Object required", 4242, u"/help/vbs.chm");
  // The callee's fields win over the text of E_FAIL. Its context is kept although the help file is
  // not the program's, since the file travels with it.
  EXPECT_EQ(ReportAutomationError(E_FAIL), E_FAIL);
  const ErrorFields fields = takeThreadError();
  ASSERT_TRUE(fields.present);
  EXPECT_EQ(fields.source, "VBScript");
  EXPECT_EQ(fields.description, "Object required");
  EXPECT_EQ(fields.helpContext, 4242u);
  EXPECT_EQ(fields.helpFile, "/help/vbs.chm");
}

// Has its final status from construction, so it can be asked for errors without being run. The
// source override shows which functions ask the command for its source.
class FailedCommand : public Command {
 public:
  explicit FailedCommand(HRESULT status) { setStatus(status); }
  HRESULT start() override { return storedStatus(); }
  void source(BSTR* out) override { *out = SysAllocString(u"Importer"); }
};

TEST_F(AutomationErrors, CommandsPublishTheirFailures) {
  SetProgramHelpFile(u"/opt/norvane/norvane.chm");
  // The command starts with one reference, dropped by Release below. Its operator new can give
  // null, hence the check.
  FailedCommand* failed = new FailedCommand(hresultFrom(0x80041257u));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(SetErrorInfoFromCommand(failed), S_OK);
  ErrorFields fields = takeThreadError();
  EXPECT_EQ(fields.source, "Importer");
  EXPECT_EQ(fields.helpContext, 28041u);
  EXPECT_EQ(fields.helpFile, "/opt/norvane/norvane.chm");

  // The base errorInfo hands the object out and leaves the thread alone.
  IErrorInfo* info = nullptr;
  // The source here is the fixed "Norvane", not the command's own "Importer", because
  // createErrorInfo does not call source().
  EXPECT_EQ(failed->errorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  EXPECT_FALSE(takeThreadError().present);
  BSTR text = nullptr;
  info->GetSource(&text);
  EXPECT_EQ(take(text), "Norvane");
  info->Release();
  failed->Release();

  // A system code gets no error object.
  FailedCommand* denied = new FailedCommand(E_ACCESSDENIED);
  // A non-null start value shows that errorInfo writes null even when it makes no object.
  // E_ACCESSDENIED is of facility 7, outside the codes that get one.
  info = reinterpret_cast<IErrorInfo*>(1);
  EXPECT_EQ(denied->errorInfo(0, &info), S_FALSE);
  EXPECT_EQ(info, nullptr);
  denied->Release();

  FailedCommand* fine = new FailedCommand(S_OK);
  EXPECT_EQ(SetErrorInfoFromCommand(fine), S_FALSE);
  EXPECT_FALSE(takeThreadError().present);
  fine->Release();
  EXPECT_EQ(SetErrorInfoFromHresult(S_OK), S_FALSE);
}

}  // namespace
}  // namespace norvane
