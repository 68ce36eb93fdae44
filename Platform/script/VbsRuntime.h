#pragma once
// Runs parsed VBScript: variables, procedures, control flow, arrays, With,
// error handling with On Error and the Err object, and host objects
// reached through IDispatch (names looked up without regard to case, calls
// and gets as METHOD | PROPERTYGET, lets and sets as PROPERTYPUT and
// PROPERTYPUTREF, omitted arguments as DISP_E_PARAMNOTFOUND, variables
// passed by reference, For Each through _NewEnum).
//
// REQUIRES: one thread runs the script; interrupt() may come from any.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/com/TypeLib.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/script/VbsParser.h"
#include "Platform/script/VbsValue.h"

namespace norvane {

struct VbsBuiltin;
class VbsClassObject;
struct VbsClassMembers;

// How deeply procedures may call each other before "Out of stack space".
inline constexpr int kVbsMaxCallDepth = 200;

// The error that ended a run: its code (0x800A00xx for the language's own,
// a host's SCODE otherwise), where it happened and the texts.
struct VbsRuntimeError {
  HRESULT code = 0;
  VbsPosition position;
  std::u16string source;
  std::u16string description;
  std::u16string helpFile;
  DWORD helpContext = 0;
};

class VbsRuntime {
 public:
  VbsRuntime();
  ~VbsRuntime();
  VbsRuntime(const VbsRuntime&) = delete;
  VbsRuntime& operator=(const VbsRuntime&) = delete;

  // A host object known by name; with globalMembers its members also answer
  // names that the script does not define.
  void addNamedItem(std::u16string name, IDispatch* object, bool globalMembers);
  // Where MsgBox and InputBox find their owner window (the site's
  // GetWindow); without one they give error 70.
  void setWindowSource(std::function<HRESULT(WindowHandle*)> source);
  // The locale of the site, for the built-ins' number formats (2057 until set).
  void setLocale(LCID locale) { locale_ = locale; }
  // A read-only global (a type library's constant).
  void addConstant(std::u16string name, VbsValue value);

  // Parses text and runs its top-level code, its procedures and classes
  // known first. S_OK, or the error's code with lastError() filled.
  [[nodiscard]] HRESULT run(std::u16string_view text);
  // Calls a procedure of the script by name. DISP_E_UNKNOWNNAME for none.
  [[nodiscard]] HRESULT callProcedure(std::u16string_view name,
                                      const std::vector<VbsValue>& arguments, VbsValue* result);
  // Stops the run at its next statement or loop turn with this error; a
  // host call under way is finished first.
  void interrupt(const VbsRuntimeError& error);
  const VbsRuntimeError& lastError() const { return lastError_; }

  // The value of a global variable (tests and the script dispatch); Empty
  // when there is none.
  VbsValue global(std::u16string_view name) const;
  // Every value of every enumeration of library as a read-only global.
  [[nodiscard]] HRESULT addTypeLibConstants(ITypeLib* library);
  // The script's procedures, by name (the script dispatch's members).
  std::vector<std::u16string> procedureNames() const;

 private:
  struct Frame;
  struct Variable {
    VbsValue value;
    bool constant = false;
  };
  struct NamedItem {
    std::u16string name;
    IDispatch* object = nullptr;
    bool globalMembers = false;
  };
  class ErrObject;
  friend class ErrObject;
  friend class VbsClassObject;

  [[nodiscard]] HRESULT runProgram(const VbsProgram& program);
  [[nodiscard]] HRESULT execBlock(const VbsBlock& block, Frame& frame, int* flow);
  [[nodiscard]] HRESULT exec(const VbsStatement& statement, Frame& frame, int* flow);
  [[nodiscard]] HRESULT execIf(const VbsStatement& s, Frame& frame, int* flow);
  [[nodiscard]] HRESULT execSelect(const VbsStatement& s, Frame& frame, int* flow);
  [[nodiscard]] HRESULT execFor(const VbsStatement& s, Frame& frame, int* flow);
  [[nodiscard]] HRESULT execForEach(const VbsStatement& s, Frame& frame, int* flow);
  [[nodiscard]] HRESULT execDo(const VbsStatement& s, Frame& frame, int* flow);
  [[nodiscard]] HRESULT execDeclarations(const VbsStatement& s, Frame& frame);
  [[nodiscard]] HRESULT execReDim(const VbsStatement& s, Frame& frame);
  [[nodiscard]] HRESULT execCall(const VbsStatement& s, Frame& frame);
  [[nodiscard]] HRESULT assign(const VbsExpr& target, VbsValue value, bool isSet, Frame& frame);

  [[nodiscard]] HRESULT eval(const VbsExpr& expr, Frame& frame, VbsValue* out);
  // The value for an operator or a let: an object's default value.
  [[nodiscard]] HRESULT evalPlain(const VbsExpr& expr, Frame& frame, VbsValue* out);
  [[nodiscard]] HRESULT defaultValue(const VbsExpr& where, VbsValue* value);
  [[nodiscard]] HRESULT evalName(const VbsExpr& expr, Frame& frame, VbsValue* out);
  [[nodiscard]] HRESULT evalCall(const VbsExpr& target, const std::vector<VbsExprPtr>* arguments,
                                 Frame& frame, VbsValue* out);
  [[nodiscard]] HRESULT evalObject(const VbsExpr* object, Frame& frame, const VbsExpr& where,
                                   VbsValue* out);
  // values instead of arguments: given values, and where the ByRef
  // parameters' last values are left when byRefBack.
  [[nodiscard]] HRESULT callScript(const VbsProcedure& procedure,
                                   const std::vector<VbsExprPtr>* arguments,
                                   const std::vector<VbsValue>* values, Frame& caller,
                                   VbsValue* out, VbsClassObject* self = nullptr,
                                   std::vector<VbsValue>* byRefBack = nullptr);
  // New name: an object of the script's class, its fields made and its
  // Class_Initialize run.
  [[nodiscard]] HRESULT newObject(const VbsExpr& expr, VbsValue* out);
  // A procedure of a class object called through its dispatch; the ByRef
  // parameters' last values are left in arguments.
  [[nodiscard]] HRESULT runMember(VbsClassObject* self, const VbsProcedure& procedure,
                                  std::vector<VbsValue>& arguments, VbsValue* out);
  // Class_Terminate, its errors dropped and the last error kept.
  void terminateObject(VbsClassObject* self);
  // The procedure of the class whose code runs, or else of the script.
  const VbsProcedure* findCallable(std::u16string_view name, const Frame& frame) const;
  [[nodiscard]] HRESULT invoke(IDispatch* object, std::u16string_view member, DISPID id, WORD flags,
                               const std::vector<VbsExprPtr>* arguments, const VbsValue* putValue,
                               Frame& frame, const VbsExpr& where, VbsValue* out);
  [[nodiscard]] HRESULT callBuiltin(const VbsBuiltin& builtin,
                                    const std::vector<VbsExprPtr>* arguments, Frame& frame,
                                    const VbsExpr& where, VbsValue* out);
  // MsgBox, InputBox, CreateObject, GetObject and GetRef (VbsRuntimeHost.cpp):
  // 0, the language's error number, or a host's failing HRESULT.
  int callHostBuiltin(const VbsBuiltin& builtin, std::vector<VbsValue>& arguments, VbsValue* out);
  [[nodiscard]] HRESULT indexArray(VbsValue* array, const std::vector<VbsExprPtr>& arguments,
                                   Frame& frame, const VbsExpr& where, VbsValue** element);

  VbsValue* findVariable(std::u16string_view name, Frame& frame, bool* constant);
  const VbsProcedure* findProcedure(std::u16string_view name) const;
  NamedItem* findItem(std::u16string_view name);
  // The GLOBALMEMBERS item that has the member, and its id.
  NamedItem* findGlobalMember(std::u16string_view name, DISPID* id);

  [[nodiscard]] HRESULT fail(int number, const VbsExpr& where);
  [[nodiscard]] HRESULT fail(int number, VbsPosition position);
  [[nodiscard]] HRESULT hostFailure(HRESULT hr, const EXCEPINFO& exception, VbsPosition position);
  [[nodiscard]] HRESULT interruption(VbsPosition position);
  void setErr(const VbsRuntimeError& error);

  std::vector<std::unique_ptr<VbsProgram>> programs_;
  std::map<std::u16string, Variable> globals_;
  std::map<std::u16string, const VbsProcedure*> procedures_;
  std::vector<NamedItem> items_;
  std::map<std::u16string, std::shared_ptr<const VbsClassMembers>> classes_;
  // The class objects' way back to this run-time; null once it is gone.
  std::shared_ptr<VbsRuntime*> owner_;
  bool classFailure_ = false;
  std::function<HRESULT(WindowHandle*)> windowSource_;
  LCID locale_ = 2057;  // a class member's error is in lastError_
  bool optionExplicit_ = false;
  int depth_ = 0;
  VbsRuntimeError lastError_;
  VbsRuntimeError errState_;  // what Err shows
  VbsRuntimeError raised_;    // what Err.Raise raised
  IDispatch* err_ = nullptr;
  std::atomic<bool> interrupted_{false};
  std::mutex interruptLock_;
  VbsRuntimeError interruptError_;
};

}  // namespace norvane
