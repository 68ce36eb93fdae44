#pragma once
// The script threads' face of the Application object (ScriptWrapper.h),
// which Application.MacroMethods and a macro's own Application hand out.
// Most members go to the frame thread and come back with the error
// information the frame-thread object set; the dates, the registry
// export, the files read and written in Base64 and the e-mail address run
// on the calling thread itself. The members that read or write files or
// the stored secrets need a Highly Trusted macro; a macro plays another
// only when at least Untrusted, and waits here for it to end.
//
// REQUIRES: the multithreaded apartment.

#include "Client/Program/Source/scripting/MWindow.h"

namespace norvane::scripting {

using automation::Databases;
using automation::HistoryWindow;

inline constexpr int kLevelPlay = 2;
// Files, the registry export and the stored secrets.
inline constexpr int kLevelApplicationFiles = 4;

// The EmailSender of the Application and Scripting objects, made on the
// calling thread; until one is set the member gives E_NOTIMPL.
using EmailSenderMaker = HRESULT (*)(BSTR fromAddress, BSTR smtpServer, BSTR userName,
                                     BSTR password, automation::EmailSender** made);
void SetEmailSenderMaker(EmailSenderMaker maker);

class MApplication final : public ScriptWrapper<_Application> {
 public:
  // Takes over the reference on inner (null: a face without the
  // application, which putS gives); null when memory runs out.
  static MApplication* create(_Application* inner);

  HRESULT get_Application(_Application** pVal) override;
  HRESULT Activate() override;
  HRESULT get_Visible(VARIANT_BOOL* pVal) override;
  HRESULT put_Visible(VARIANT_BOOL newValue) override;
  HRESULT get_WindowState(std::int16_t* pVal) override;
  HRESULT put_WindowState(std::int16_t newValue) override;
  HRESULT get_Left(std::int32_t* pVal) override;
  HRESULT put_Left(std::int32_t newValue) override;
  HRESULT get_Top(std::int32_t* pVal) override;
  HRESULT put_Top(std::int32_t newValue) override;
  HRESULT get_Width(std::int32_t* pVal) override;
  HRESULT put_Width(std::int32_t newValue) override;
  HRESULT get_Height(std::int32_t* pVal) override;
  HRESULT put_Height(std::int32_t newValue) override;
  HRESULT get_Context(std::int16_t* pVal) override;
  HRESULT get_ActiveWindow(Window** pVal) override;
  HRESULT get_Windows(Windows** pVal) override;
  HRESULT get_WindowsX(std::int32_t macrocontext, Windows** pVal) override;
  HRESULT get_Databases(Databases** pVal) override;
  HRESULT get_ClipboardText(BSTR* pVal) override;
  HRESULT put_ClipboardText(BSTR newValue) override;
  HRESULT get_Name(BSTR* pVal) override;
  HRESULT get_Caption(BSTR* pVal) override;
  HRESULT put_Caption(BSTR newValue) override;
  HRESULT get_Version(BSTR* pVal) override;
  HRESULT get_Build(BSTR* pVal) override;
  HRESULT get_BuildNumber(std::int32_t* pVal) override;
  HRESULT putS(_Application* p) override;
  HRESULT get_HistoryWindow(HistoryWindow** pVal) override;
  HRESULT put_Picture(IDispatch* newValue) override;
  HRESULT get_MachineName(BSTR* pVal) override;
  HRESULT pause(BSTR pText, std::int32_t pMacroContext) override;
  HRESULT performPlay(BSTR pText, std::int16_t location, std::int32_t pMacroContext,
                      std::int32_t evid, INorvaneWaitForSTA** pRet) override;
  HRESULT DateFromNorvane(BSTR Text, std::int16_t Century, DATE* pRet) override;
  HRESULT DateToNorvane(DATE Date, BSTR format, BSTR* pRet) override;
  HRESULT SaveRegistryOptions(BSTR filename) override;
  HRESULT Play(BSTR Macro, std::int16_t location) override;
  HRESULT PlayText(BSTR MacroText) override;
  HRESULT get_hWnd(std::int32_t* pVal) override;
  HRESULT detach(BSTR pText, std::int32_t pMacroContext) override;
  HRESULT RunOrLaunch(BSTR Cmd, BSTR parms, std::int32_t options, VARIANT_BOOL bWait) override;
  HRESULT get_Workspace(BSTR* pVal) override;
  HRESULT get_Scrap(std::int32_t Index, VARIANT* pVal) override;
  HRESULT put_Scrap(std::int32_t Index, VARIANT newValue) override;
  HRESULT putref_Scrap(std::int32_t Index, IDispatch* newValue) override;
  HRESULT get_Secret(BSTR Index, BSTR* pVal) override;
  HRESULT put_Secret(BSTR Index, BSTR newValue) override;
  HRESULT ReadFileIntoBase64(BSTR filename, std::int32_t options, BSTR* pRet) override;
  HRESULT WriteFileFromBase64(BSTR filename, BSTR Base64) override;
  HRESULT EmailSender(BSTR FromAddress, BSTR SMTPServer, BSTR UserName, BSTR password,
                      automation::EmailSender** pRet) override;
  HRESULT EmailNameAndAddress(BSTR Name, BSTR Address, BSTR* pRet) override;
  HRESULT EmailRetriever(BSTR POP3Server, BSTR UserName, BSTR password,
                         automation::EmailRetriever** pRet) override;
  HRESULT RetrievedEmail(BSTR RawText, automation::RetrievedEmail** pRet) override;
  HRESULT AmazonS3(BSTR KeyID, BSTR SecretKey, BSTR Host, automation::AmazonS3** pRet) override;
  HRESULT get_MacroMethods(_Application** pVal) override;
  HRESULT ExecuteDDECommand(BSTR Application_, BSTR topic, BSTR Command,
                            std::int32_t* pRet) override;
  HRESULT GetOpenFilename(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                          BSTR* pRet) override;
  HRESULT GetOpenFilenames(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                           BSTR* pRet) override;
  HRESULT GetSaveFilename(BSTR Filetypes, BSTR Folder, BSTR Title, std::int32_t options,
                          BSTR* pRet) override;

 private:
  explicit MApplication(_Application* inner);
  ~MApplication() override = default;
};

// The class factory of the Application faces (the factory thread's
// slot). One reference.
IClassFactory* MakeApplicationFactory();

}  // namespace norvane::scripting
