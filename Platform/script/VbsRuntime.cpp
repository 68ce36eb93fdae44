/*
 * Runs VBScript by walking its parsed syntax tree and reaches host objects through IDispatch. run
 * parses a text, registers its procedures and classes, then sends its statements through execBlock
 * and exec, which get values from eval, evalName and evalCall and store them with assign. Script
 * procedures go through callScript, which gives each call a fresh Frame, while COM members go
 * through invoke. Failures travel as HRESULTs with their details in lastError_; On Error Resume
 * Next copies these to errState_, which the script reads as Err. Exits from loops and procedures
 * travel separately, in a flow value passed down by pointer. An interrupt sets an atomic flag that
 * is polled between statements, in loops and after member calls.
 */
#include "Platform/script/VbsRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/com/EnumVariant.h"
#include "Platform/com/ErrorInfo.h"
#include "Platform/com/TypeLib.h"
#include "Platform/script/TypeLibConstants.h"
#include "Platform/script/VbsBuiltins.h"
#include "Platform/script/VbsClasses.h"
#include "Platform/script/VbsErrors.h"
#include "Platform/script/VbsOperations.h"

namespace norvane {

namespace {

// COM reserves DISPID 0 for an object's default member, the one meant when a script uses the
// object as a plain value or gives arguments to the object itself.
constexpr DISPID kDispidValue = 0;
// What an Exit statement leaves in *flow. A block stops at a value other than normal and returns
// S_OK; the loop or procedure the value is meant for consumes it, and the blocks between pass it
// outwards.
constexpr int kFlowNormal = 0;
constexpr int kFlowExitDo = 1;
constexpr int kFlowExitFor = 2;
constexpr int kFlowExitProcedure = 3;

HRESULT LanguageError(int number) { return VbsErrorCode(number); }

// Turns each char into one UTF-16 unit, which is right for ASCII text but decodes no multibyte
// encoding.
std::u16string Wide(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// Language errors are HRESULTs with the high word 0x800A and the error number in the low word:
// 0x800A000D is error 13.
bool IsLanguageError(HRESULT code) {
  return (static_cast<std::uint32_t>(code) & 0xFFFF0000u) == 0x800A0000u;
}

}  // namespace

// The frame of the top-level code or of one procedure call.
struct VbsRuntime::Frame {
  // Null marks top-level code. execDeclarations, execReDim and assign use this, through top(), to
  // choose between globals_ and locals.
  const VbsProcedure* procedure = nullptr;
  // Keyed by VbsNameKey, like references and globals_, so a name has to be converted before it is
  // looked up or stored.
  std::map<std::u16string, VbsValue> locals;
  // The pointers own nothing: they lead to storage outside this frame, which has to outlive the
  // call.
  std::map<std::u16string, VbsValue*> references;  // ByRef parameters
  // The return value of a Function or Property Get; findVariable hands it out under the
  // procedure's own name.
  VbsValue result;
  // Belongs to one call. A procedure called under the caller's On Error Resume Next starts with
  // false, so its own failure ends it and the caller goes on after the calling statement.
  bool resumeNext = false;
  // The open With blocks' objects, innermost last; a member written with a leading dot refers to
  // the last one.
  std::vector<VbsValue> with;
  VbsClassObject* self = nullptr;  // Me in a class's procedure
  bool top() const { return procedure == nullptr; }
};

// Err: the last error's number, description and source; Clear and Raise.
class VbsRuntime::ErrObject final : public IDispatch {
 public:
  explicit ErrObject(VbsRuntime* runtime) : runtime_(runtime) {}
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  // A count of zero tells callers that there is no type information, so members have to be found
  // by GetIDsOfNames.
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  // Gives the names the ids 1 to 7 in the order of kNames, on which the cases in Invoke depend: a
  // name inserted in the middle would shift the ids after it. An unknown name gets DISPID_UNKNOWN
  // and the remaining names are still looked up.
  HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    static const char16_t* kNames[] = {u"number",      u"description", u"source", u"helpfile",
                                       u"helpcontext", u"clear",       u"raise"};
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      // The bound has to match the length of kNames.
      for (int n = 0; n < 7; ++n) {
        if (EqualVbsNames(names[i], kNames[n])) ids[i] = n + 1;
      }
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  // Reads and writes the runtime's errState_ directly, choosing between the two by the property
  // flags. Raise leaves errState_ alone and hands its error to the runtime through raised_.
  HRESULT Invoke(DISPID member, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    VbsRuntimeError& state = runtime_->errState_;
    auto argument = [&](UINT index) -> VbsValue {
      // rgvarg holds the arguments last first.
      if (index >= params->cArgs) return VbsValue();
      // With three arguments, index 0 is found at rgvarg[2] and index 2 at rgvarg[0].
      const VARIANT& v = params->rgvarg[params->cArgs - 1 - index];
      if (v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND) return VbsValue();
      return VbsValue::fromVariant(v);
    };
    // Both the Let and the Set form of an assignment count as a write.
    bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    VbsValue out;
    switch (member) {
      case 1:  // Number
        if (put) {
          std::int32_t number = 0;
          VbsToLong(argument(0), &number);
          state.code = number;
        } else {
          // The script sees the short number of a language error: 0x800A000D reads as 13. A host's
          // HRESULT such as 0x80004005 is shown whole, as the negative Long -2147467259.
          out = VbsValue::longValue(IsLanguageError(state.code) ? state.code & 0xFFFF : state.code);
        }
        break;
      case 2:
      case 3:
      case 4: {
        std::u16string* field = member == 2   ? &state.description
                                : member == 3 ? &state.source
                                              : &state.helpFile;
        if (put) {
          VbsToText(argument(0), field);
        } else {
          out = VbsValue::string(*field);
        }
        break;
      }
      case 5:
        if (put) {
          std::int32_t context = 0;
          VbsToLong(argument(0), &context);
          state.helpContext = static_cast<DWORD>(context);
        } else {
          out = VbsValue::longValue(static_cast<std::int32_t>(state.helpContext));
        }
        break;
      case 6:
        state = VbsRuntimeError();
        break;
      case 7: {  // Raise number, source, description, helpfile, helpcontext
        std::int32_t number = 0;
        if (VbsToLong(argument(0), &number) != 0) return DISP_E_TYPEMISMATCH;
        VbsRuntimeError raised;
        // A number from 1 to 65535 is taken as a language error's number and gets its HRESULT
        // form; one outside that range, such as a negative HRESULT, is kept as it is.
        raised.code = number > 0 && number < 0x10000 ? VbsErrorCode(number) : number;
        VbsToText(argument(1), &raised.source);
        VbsToText(argument(2), &raised.description);
        VbsToText(argument(3), &raised.helpFile);
        std::int32_t helpContext = 0;
        if (VbsToLong(argument(4), &helpContext) == 0) {
          raised.helpContext = static_cast<DWORD>(helpContext);
        }
        // A language error raised without a description gets the standard text for its number.
        if (raised.description.empty() && IsLanguageError(raised.code)) {
          raised.description = Wide(VbsErrorText(raised.code & 0xFFFF));
        }
        // The EXCEPINFO stays unfilled. invoke recognizes err_ as the called object and, on
        // DISP_E_EXCEPTION, takes the error from raised_ and adds the position of the call.
        runtime_->raised_ = raised;
        return DISP_E_EXCEPTION;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
    if (result != nullptr) out.copyTo(result);
    return S_OK;
  }

 private:
  VbsRuntime* runtime_;
  // The first reference belongs to the runtime, whose destructor releases it.
  ULONG references_ = 1;
};

// owner_ is a shared cell holding this runtime's address. newObject hands it to the script's
// objects, and the destructor nulls it once the globals are gone. The built-in constants are
// stored as globals, so scripts find them through findVariable like other names.
VbsRuntime::VbsRuntime() : owner_(std::make_shared<VbsRuntime*>(this)), err_(new ErrObject(this)) {
  for (VbsConstant& constant : VbsConstants())
    addConstant(constant.name, std::move(constant.value));
}

VbsRuntime::~VbsRuntime() {
  // The script's objects end while their class's code can still run.
  std::map<std::u16string, Variable> globals = std::move(globals_);
  // A move leaves the source map's contents unspecified, so it is emptied explicitly. Script code
  // that runs while the moved map is cleared then looks names up in an intact, empty map, not in
  // the one being torn down.
  globals_.clear();
  // Has to come before the cell in owner_ is nulled and the named items are released: dropping the
  // last reference to an object can run its terminate procedure, which needs both.
  globals.clear();
  *owner_ = nullptr;
  for (NamedItem& item : items_) {
    if (item.object != nullptr) item.object->Release();
  }
  err_->Release();
}

// Takes a reference that the destructor releases. A null object is accepted, and findGlobalMember
// skips it. With globalMembers set, the object's members can be used in scripts without naming the
// object.
void VbsRuntime::addNamedItem(std::u16string name, IDispatch* object, bool globalMembers) {
  if (object != nullptr) object->AddRef();
  items_.push_back({std::move(name), object, globalMembers});
}

void VbsRuntime::setWindowSource(std::function<HRESULT(WindowHandle*)> source) {
  windowSource_ = std::move(source);
}

// Replaces a global of the same name if there is one. The flag makes assign, execReDim and a
// top-level Dim refuse the name later, and keeps callScript and invoke from passing the variable
// by reference.
void VbsRuntime::addConstant(std::u16string name, VbsValue value) {
  Variable& variable = globals_[VbsNameKey(name)];
  variable.value = std::move(value);
  variable.constant = true;
}

// Returns a copy. A missing name and a variable that holds Empty give the same result.
VbsValue VbsRuntime::global(std::u16string_view name) const {
  auto found = globals_.find(VbsNameKey(name));
  return found != globals_.end() ? found->second.value : VbsValue();
}

// The names become ordinary constant globals, replacing globals already stored under them.
HRESULT VbsRuntime::addTypeLibConstants(ITypeLib* library) {
  return ForEachTypeLibConstant(library, [this](std::u16string name, const VARIANT& value) {
    addConstant(std::move(name), VbsValue::fromVariant(value));
  });
}

std::vector<std::u16string> VbsRuntime::procedureNames() const {
  std::vector<std::u16string> names;
  // Takes the name from the procedure itself, since the map's key is the converted form.
  for (const auto& entry : procedures_) names.push_back(entry.second->name);
  return names;
}

// Meant to be callable while a script is running, also from another thread: the error is written
// under the lock before the flag is set with release order, so a run that sees the flag finds the
// error complete.
void VbsRuntime::interrupt(const VbsRuntimeError& error) {
  std::lock_guard<std::mutex> lock(interruptLock_);
  interruptError_ = error;
  interrupted_.store(true, std::memory_order_release);
}

// Turns the pending interrupt into the current failure, placed where the run noticed it. The flag
// is left set, so the enclosing blocks see it too and On Error Resume Next can't continue past it.
HRESULT VbsRuntime::interruption(VbsPosition position) {
  std::lock_guard<std::mutex> lock(interruptLock_);
  lastError_ = interruptError_;
  lastError_.position = position;
  return lastError_.code;
}

// Parses and then runs a text. On a syntax error nothing is registered or run, and lastError_
// describes the error with the parser's position. Globals, procedures and classes from earlier
// texts stay available to later ones.
HRESULT VbsRuntime::run(std::u16string_view text) {
  auto program = std::make_unique<VbsProgram>();
  VbsError syntax;
  HRESULT hr = ParseVbs(text, program.get(), &syntax);
  if (hr != 0) {
    lastError_ = VbsRuntimeError();
    lastError_.code = hr;
    lastError_.position = syntax.position;
    lastError_.source = u"Microsoft VBScript compilation error";
    lastError_.description = Wide(VbsErrorText(syntax.number));
    return hr;
  }
  // Kept for the runtime's use even if the run fails, because procedures_ holds pointers into the
  // program and class definitions refer to it as well.
  programs_.push_back(std::move(program));
  return runProgram(*programs_.back());
}

HRESULT VbsRuntime::runProgram(const VbsProgram& program) {
  // Once one text has asked for Option Explicit, it also holds for the texts run after it.
  if (program.optionExplicit) optionExplicit_ = true;
  // Registered before the first statement runs, so a script can call a procedure that is defined
  // further down. A procedure of the same name from an earlier text is replaced.
  for (const VbsProcedure& procedure : program.procedures) {
    procedures_[VbsNameKey(procedure.name)] = &procedure;
  }
  for (const VbsClass& definition : program.classes) {
    classes_[VbsNameKey(definition.name)] = MakeVbsClassMembers(definition);
  }
  // A new top-level frame for each text: On Error Resume Next doesn't carry over from one run to
  // the next, while the variables do, since they live in globals_.
  Frame frame;
  int flow = kFlowNormal;
  return execBlock(program.statements, frame, &flow);
}

// The host's way to call a global procedure. The arguments become locals of the call, so changes
// to ByRef parameters don't come back. A name that isn't found returns DISP_E_UNKNOWNNAME without
// touching lastError_ or result; after a failed call, result is set to Empty.
HRESULT VbsRuntime::callProcedure(std::u16string_view name, const std::vector<VbsValue>& arguments,
                                  VbsValue* result) {
  const VbsProcedure* procedure = findProcedure(name);
  if (procedure == nullptr) return DISP_E_UNKNOWNNAME;
  Frame frame;
  VbsValue out;
  HRESULT hr = callScript(*procedure, nullptr, &arguments, frame, &out);
  if (result != nullptr) *result = std::move(out);
  return hr;
}

// ---- errors ----

HRESULT VbsRuntime::fail(int number, VbsPosition position) {
  lastError_ = VbsRuntimeError();
  lastError_.code = LanguageError(number);
  lastError_.position = position;
  lastError_.source = kVbsRuntimeErrorSource;
  lastError_.description = Wide(VbsErrorText(number));
  return lastError_.code;
}

HRESULT VbsRuntime::fail(int number, const VbsExpr& where) { return fail(number, where.position); }

// Records the failure of a host call in lastError_ and frees the strings in exception, which the
// caller must not use or free afterwards.
HRESULT VbsRuntime::hostFailure(HRESULT hr, const EXCEPINFO& exception, VbsPosition position) {
  lastError_ = VbsRuntimeError();
  lastError_.position = position;
  if (hr == DISP_E_EXCEPTION) {
    // The full code in scode wins over the short wCode, which is taken as a language error's
    // number; with neither set, the code is E_FAIL.
    lastError_.code = exception.scode != 0
                          ? exception.scode
                          : (exception.wCode != 0 ? VbsErrorCode(exception.wCode) : E_FAIL);
    // The length comes from SysStringLen because a BSTR may contain zero characters.
    auto text = [](BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); };
    lastError_.source = text(exception.bstrSource);
    lastError_.description = text(exception.bstrDescription);
    lastError_.helpFile = text(exception.bstrHelpFile);
    lastError_.helpContext = exception.dwHelpContext;
  } else {
    lastError_.code = hr;
    IErrorInfo* info = nullptr;
    // For a failure without EXCEPINFO, the text may be in the thread's error object. GetErrorInfo
    // hands that object over and clears it, so a later failure can't pick up the same text.
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
      BSTR text = nullptr;
      if (info->GetDescription(&text) == S_OK && text) {
        lastError_.description.assign(text, SysStringLen(text));
      }
      SysFreeString(text);
      // Nulled after the free, so that a failing GetSource can't leave the old pointer to be freed
      // a second time.
      text = nullptr;
      if (info->GetSource(&text) == S_OK && text)
        lastError_.source.assign(text, SysStringLen(text));
      SysFreeString(text);
      info->Release();
    }
  }
  if (lastError_.description.empty() && IsLanguageError(lastError_.code)) {
    lastError_.description = Wide(VbsErrorText(lastError_.code & 0xFFFF));
  }
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return lastError_.code;
}

// Sets what the script sees as Err. lastError_ changes with each recorded failure, but Err follows
// it only when On Error Resume Next takes the error over.
void VbsRuntime::setErr(const VbsRuntimeError& error) { errState_ = error; }

// ---- statements ----

HRESULT VbsRuntime::execBlock(const VbsBlock& block, Frame& frame, int* flow) {
  for (const VbsStatementPtr& statement : block) {
    if (interrupted_.load(std::memory_order_acquire)) return interruption(statement->position);
    HRESULT hr = exec(*statement, frame, flow);
    if (FAILED(hr)) {
      // An interrupt ends the run even under On Error Resume Next; otherwise a script that ignores
      // errors couldn't be stopped.
      if (!frame.resumeNext || interrupted_.load(std::memory_order_acquire)) return hr;
      setErr(lastError_);  // On Error Resume Next: noted in Err, then on
      continue;
    }
    // The rest of the block is skipped, and S_OK is returned because an Exit is no error.
    if (*flow != kFlowNormal) return S_OK;
  }
  return S_OK;
}

HRESULT VbsRuntime::exec(const VbsStatement& s, Frame& frame, int* flow) {
  switch (s.kind) {
    case VbsStatementKind::Dim:
    case VbsStatementKind::Const:
      return execDeclarations(s, frame);
    case VbsStatementKind::ReDim:
      return execReDim(s, frame);
    case VbsStatementKind::Erase:
      for (const VbsDeclaration& d : s.declarations) {
        bool constant = false;
        VbsValue* variable = findVariable(d.name, frame, &constant);
        // The name has to exist and hold an array already. The elements are emptied in place, and
        // the bounds stay.
        if (variable == nullptr || !variable->isArray()) return fail(kVbsTypeMismatch, d.position);
        for (VbsValue& item : variable->arrayData()->items) item = VbsValue();
      }
      return S_OK;
    case VbsStatementKind::Assign:
    case VbsStatementKind::Set: {
      VbsValue value;
      bool isSet = s.kind == VbsStatementKind::Set;
      // Set keeps the object itself, while a plain assignment takes the object's default value.
      // The right side is evaluated before the target's object and subscripts.
      HRESULT hr = isSet ? eval(*s.value, frame, &value) : evalPlain(*s.value, frame, &value);
      if (FAILED(hr)) return hr;
      // Nothing passes this test, as it is an object value without a dispatch pointer, so Set x =
      // Nothing works.
      if (isSet && !value.isObject()) return fail(kVbsObjectRequired, *s.value);
      return assign(*s.target, std::move(value), isSet, frame);
    }
    case VbsStatementKind::Call:
      return execCall(s, frame);
    case VbsStatementKind::If:
      return execIf(s, frame, flow);
    case VbsStatementKind::Select:
      return execSelect(s, frame, flow);
    case VbsStatementKind::For:
      return execFor(s, frame, flow);
    case VbsStatementKind::ForEach:
      return execForEach(s, frame, flow);
    case VbsStatementKind::Do:
    case VbsStatementKind::While:
      return execDo(s, frame, flow);
    case VbsStatementKind::With: {
      VbsValue object;
      HRESULT hr = eval(*s.value, frame, &object);
      if (FAILED(hr)) return hr;
      if (!object.isObject()) return fail(kVbsObjectRequired, *s.value);
      frame.with.push_back(std::move(object));
      hr = execBlock(s.body, frame, flow);
      // Popped after a failure too: under On Error Resume Next the frame lives on, and a leading
      // dot would otherwise refer to an object whose block has ended.
      frame.with.pop_back();
      return hr;
    }
    case VbsStatementKind::Exit:
      *flow = s.exitKind == VbsExitKind::Do    ? kFlowExitDo
              : s.exitKind == VbsExitKind::For ? kFlowExitFor
                                               : kFlowExitProcedure;
      return S_OK;
    case VbsStatementKind::OnErrorResumeNext:
      frame.resumeNext = true;
      // Both On Error statements also clear Err, as Err.Clear does.
      setErr(VbsRuntimeError());
      return S_OK;
    case VbsStatementKind::OnErrorGoTo0:
      frame.resumeNext = false;
      setErr(VbsRuntimeError());
      return S_OK;
  }
  return S_OK;
}

// Declares in globals_ at the top level and in the frame's locals in a procedure. newObject uses
// it for class fields as well, with a frame that counts as a procedure's.
HRESULT VbsRuntime::execDeclarations(const VbsStatement& s, Frame& frame) {
  for (const VbsDeclaration& d : s.declarations) {
    VbsValue value;
    if (s.kind == VbsStatementKind::Const) {
      HRESULT hr = eval(*d.value, frame, &value);
      if (FAILED(hr)) return hr;
    } else if (d.array) {
      auto array = std::make_shared<VbsArray>();
      // The number of elements is the product of each upper bound plus one: Dim a(2, 3) has 3 * 4
      // = 12.
      std::size_t count = 1;
      for (const VbsExprPtr& bound : d.bounds) {
        VbsValue upper;
        HRESULT hr = eval(*bound, frame, &upper);
        if (FAILED(hr)) return hr;
        std::int32_t n = 0;
        // Indexes start at 0, so a declared bound of 0 gives one element and negative bounds are
        // refused.
        if (VbsToLong(upper, &n) != 0 || n < 0 || n > 1 << 24) {
          return fail(kVbsSubscriptOutOfRange, d.position);
        }
        array->upperBounds.push_back(n);
        count *= static_cast<std::size_t>(n) + 1;
        // Checked after each factor, which stops many moderate dimensions from multiplying up:
        // bounds (4095, 4095) give exactly 1 << 24 and pass, while a further bound of 1 doubles
        // that and fails.
        if (count > (1u << 24)) return fail(kVbsOutOfMemory, d.position);
      }
      // Dim a() has no dimensions yet. Without this line the empty product would leave one
      // element. ReDim gives the array its bounds later.
      if (d.bounds.empty()) count = 0;
      array->items.resize(count);
      value = VbsValue::array(std::move(array));
    }
    if (frame.top()) {
      Variable& variable = globals_[VbsNameKey(d.name)];
      // A constant can't be redeclared as a variable, whereas Const may take over the name of an
      // existing global.
      if (variable.constant && s.kind != VbsStatementKind::Const) {
        return fail(kVbsNameRedefined, d.position);
      }
      variable.value = std::move(value);
      variable.constant = s.kind == VbsStatementKind::Const;
    } else {
      frame.locals[VbsNameKey(d.name)] = std::move(value);
    }
  }
  return S_OK;
}

// Builds the new array completely before it touches the variable, so a bad bound leaves the old
// array as it was.
HRESULT VbsRuntime::execReDim(const VbsStatement& s, Frame& frame) {
  for (const VbsDeclaration& d : s.declarations) {
    auto array = std::make_shared<VbsArray>();
    std::size_t count = 1;
    for (const VbsExprPtr& bound : d.bounds) {
      VbsValue upper;
      HRESULT hr = eval(*bound, frame, &upper);
      if (FAILED(hr)) return hr;
      std::int32_t n = 0;
      // Unlike Dim, ReDim accepts the bound -1, which makes a dimension of length 0 and so an
      // array without elements.
      if (VbsToLong(upper, &n) != 0 || n < -1 || n > 1 << 24) {
        return fail(kVbsSubscriptOutOfRange, d.position);
      }
      array->upperBounds.push_back(n);
      count *= static_cast<std::size_t>(n + 1);
      if (count > (1u << 24)) return fail(kVbsOutOfMemory, d.position);
    }
    array->items.resize(count);
    bool constant = false;
    // Looked up after the bounds have been evaluated, since they can run script code that creates
    // or changes variables.
    VbsValue* variable = findVariable(d.name, frame, &constant);
    // ReDim declares a name that doesn't exist yet, in the current scope and regardless of Option
    // Explicit.
    if (variable == nullptr) {
      variable =
          frame.top() ? &globals_[VbsNameKey(d.name)].value : &frame.locals[VbsNameKey(d.name)];
    }
    if (constant) return fail(kVbsIllegalAssignment, d.position);
    if (s.preserve && variable->isArray()) {
      // The elements whose indexes exist in both keep their values.
      const VbsArray& old = *variable->arrayData();
      // With a different number of dimensions the old elements are not carried over.
      if (old.upperBounds.size() == array->upperBounds.size()) {
        // index holds the subscripts of the current old element, counted up with the first one
        // fastest, which is the order that indexArray's strides give.
        std::vector<std::int32_t> index(old.upperBounds.size(), 0);
        for (const VbsValue& item : old.items) {
          bool fits = true;
          std::size_t at = 0, stride = 1;
          for (std::size_t k = 0; k < index.size(); ++k) {
            if (index[k] > array->upperBounds[k]) fits = false;
            // The place in the new array uses the new strides. Going from bounds (1, 1) to (2, 1),
            // element (0, 1) moves from place 2 to 0 + 1 * 3 = 3.
            at += static_cast<std::size_t>(index[k]) * stride;
            stride *= static_cast<std::size_t>(array->upperBounds[k] + 1);
          }
          if (fits) array->items[at] = item;
          // Advances like an odometer: a subscript that passes its old bound goes back to 0 and
          // carries into the next one.
          for (std::size_t k = 0; k < index.size(); ++k) {
            if (++index[k] <= old.upperBounds[k]) break;
            index[k] = 0;
          }
        }
      }
    }
    *variable = VbsValue::array(std::move(array));
  }
  return S_OK;
}

// Runs a call for its effects and drops the result. When the arguments stand in the target's own
// parentheses and no separate list was given, the call is taken apart here, so that its callee
// gets them directly.
HRESULT VbsRuntime::execCall(const VbsStatement& s, Frame& frame) {
  VbsValue discarded;
  const VbsExpr& target = *s.target;
  if (s.arguments.empty() && target.kind == VbsExprKind::Call) {
    return evalCall(*target.left, &target.arguments, frame, &discarded);
  }
  return evalCall(target, &s.arguments, frame, &discarded);
}

// Conditions are evaluated in order until one holds; later ones are not evaluated.
HRESULT VbsRuntime::execIf(const VbsStatement& s, Frame& frame, int* flow) {
  for (const VbsBranch& branch : s.branches) {
    if (!branch.otherwise) {
      VbsValue condition;
      HRESULT hr = evalPlain(*branch.condition, frame, &condition);
      if (FAILED(hr)) return hr;
      bool truth = false;
      // Null counts as false and isn't an error, while a value that can't be converted to Boolean
      // is.
      if (!condition.isNull() && VbsToBoolean(condition, &truth) != 0) {
        return fail(kVbsTypeMismatch, *branch.condition);
      }
      if (!truth) continue;
    }
    return execBlock(branch.body, frame, flow);
  }
  return S_OK;
}

// The subject is evaluated once. The case values are evaluated in order as they are needed, so
// those after the first match don't run.
HRESULT VbsRuntime::execSelect(const VbsStatement& s, Frame& frame, int* flow) {
  VbsValue subject;
  HRESULT hr = evalPlain(*s.value, frame, &subject);
  if (FAILED(hr)) return hr;
  for (const VbsBranch& branch : s.branches) {
    // Case Else matches without a test, when its turn comes in the list of branches.
    bool matched = branch.otherwise;
    for (const VbsCaseItem& item : branch.cases) {
      VbsValue low, result;
      hr = evalPlain(*item.value, frame, &low);
      if (FAILED(hr)) return hr;
      int error = 0;
      // Both bounds belong to the range. For a subject of 4, Case 3 To 5 tests 4 >= 3 and 4 <= 5;
      // Case 5 To 3 fails the first test and matches nothing.
      if (item.kind == VbsCaseKind::Range) {
        VbsValue high, above;
        hr = evalPlain(*item.upper, frame, &high);
        if (FAILED(hr)) return hr;
        error = VbsApplyBinary(VbsOperator::GreaterEqual, subject, low, &result);
        if (error == 0) error = VbsApplyBinary(VbsOperator::LessEqual, subject, high, &above);
        if (error == 0) {
          bool a = false, b = false;
          VbsToBoolean(result, &a);
          VbsToBoolean(above, &b);
          // A comparison that gives Null counts as no match.
          result = VbsValue::boolean(a && b && !result.isNull() && !above.isNull());
        }
      } else {
        VbsOperator op = item.kind == VbsCaseKind::Is ? item.op : VbsOperator::Equal;
        error = VbsApplyBinary(op, subject, low, &result);
      }
      if (error != 0) return fail(error, *item.value);
      bool truth = false;
      if (!result.isNull()) VbsToBoolean(result, &truth);
      if (truth) {
        matched = true;
        break;
      }
    }
    if (matched) return execBlock(branch.body, frame, flow);
  }
  return S_OK;
}

// Start, limit and step are evaluated once, before the first pass, so changing their variables in
// the body doesn't alter the range. For i = 1 To 5 Step 2 runs with 1, 3 and 5 and leaves 7 in i.
HRESULT VbsRuntime::execFor(const VbsStatement& s, Frame& frame, int* flow) {
  VbsValue start, limit, step = VbsValue::integer(1);
  HRESULT hr = evalPlain(*s.value, frame, &start);
  if (SUCCEEDED(hr)) hr = evalPlain(*s.limit, frame, &limit);
  if (SUCCEEDED(hr) && s.step) hr = evalPlain(*s.step, frame, &step);
  if (FAILED(hr)) return hr;
  double end = 0, by = 0, first = 0;
  if (VbsToDouble(limit, &end) != 0 || VbsToDouble(step, &by) != 0 ||
      VbsToDouble(start, &first) != 0) {
    return fail(kVbsTypeMismatch, *s.value);
  }
  // A made-up Name expression, so that the counter goes through assign and evalName. It then
  // follows the same rules as other variables, whether it is a local, a ByRef parameter, a class
  // field or a global.
  VbsExpr counter;
  counter.kind = VbsExprKind::Name;
  counter.text = s.name;
  counter.position = s.position;
  VbsValue current;
  // The counter starts as a number even if the start value was given in another form, such as
  // text.
  if (VbsToNumber(start, &current) != 0) return fail(kVbsTypeMismatch, *s.value);
  hr = assign(counter, current, false, frame);
  if (FAILED(hr)) return hr;
  while (true) {
    // Needed besides the check in execBlock, which doesn't happen if the body has no statements.
    if (interrupted_.load(std::memory_order_acquire)) return interruption(s.position);
    VbsValue now;
    hr = evalName(counter, frame, &now);
    if (FAILED(hr)) return hr;
    double value = 0;
    if (VbsToDouble(now, &value) != 0) return fail(kVbsTypeMismatch, counter);
    // The sign of the step decides the direction. A step of 0 counts upwards, so with a start not
    // above the limit the loop runs until the body changes the counter or leaves.
    if (by >= 0 ? value > end : value < end) return S_OK;
    hr = execBlock(s.body, frame, flow);
    if (FAILED(hr)) return hr;
    // Consumed here, so the block around the loop carries on normally. Other exits stay in *flow:
    // Exit Do inside this loop also ends it and then goes on to the enclosing Do.
    if (*flow == kFlowExitFor) {
      *flow = kFlowNormal;
      return S_OK;
    }
    if (*flow != kFlowNormal) return S_OK;
    // Read again because the body may have changed the counter; the step is added to the changed
    // value.
    hr = evalName(counter, frame, &now);
    if (FAILED(hr)) return hr;
    VbsValue next;
    if (int error = VbsApplyBinary(VbsOperator::Add, now, step, &next)) return fail(error, counter);
    hr = assign(counter, std::move(next), false, frame);
    if (FAILED(hr)) return hr;
  }
}

// Goes through a copy of an array's elements or through a COM enumerator. Both paths share the
// lambda body, which assigns the item, runs the statements and sets stop when the loop has to end
// without an error.
HRESULT VbsRuntime::execForEach(const VbsStatement& s, Frame& frame, int* flow) {
  VbsValue collection;
  HRESULT hr = eval(*s.value, frame, &collection);
  if (FAILED(hr)) return hr;
  VbsExpr counter;
  counter.kind = VbsExprKind::Name;
  counter.text = s.name;
  counter.position = s.position;
  auto body = [&](VbsValue item, bool* stop) -> HRESULT {
    *stop = false;
    if (interrupted_.load(std::memory_order_acquire)) return interruption(s.position);
    // Objects are assigned as with Set; a plain assignment would ask for a different kind of
    // property write if the variable turns out to be a host's global member.
    bool isObject = item.isObject();
    HRESULT result = assign(counter, std::move(item), isObject, frame);
    if (FAILED(result)) return result;
    result = execBlock(s.body, frame, flow);
    if (FAILED(result)) return result;
    // Exit For is consumed, while an exit meant for something further out is left in *flow and
    // just stops this loop.
    if (*flow == kFlowExitFor) {
      *flow = kFlowNormal;
      *stop = true;
    } else if (*flow != kFlowNormal) {
      *stop = true;
    }
    return S_OK;
  };
  if (collection.isArray()) {
    // A copy, so that the body can change, ReDim or erase the array without affecting the items
    // still to come.
    std::vector<VbsValue> items = collection.arrayData()->items;
    for (VbsValue& item : items) {
      bool stop = false;
      hr = body(std::move(item), &stop);
      if (FAILED(hr) || stop) return hr;
    }
    return S_OK;
  }
  IDispatch* object = collection.dispatch();
  if (object == nullptr) return fail(kVbsObjectRequired, *s.value);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT enumerator;
  VariantInit(&enumerator);
  EXCEPINFO exception{};
  // Asks the object for its enumerator by the reserved DISPID_NEWENUM, as both method and
  // property, since objects offer it in either form.
  hr = object->Invoke(DISPID_NEWENUM, IID_NULL, 2057, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                      &enumerator, &exception, nullptr);
  if (FAILED(hr)) {
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) {
      return fail(451, *s.value);
    }
    return hostFailure(hr, exception, s.value->position);
  }
  IEnumVARIANT* items = nullptr;
  if ((enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH) && enumerator.punkVal) {
    // The enumerator may come back as IUnknown or IDispatch and has to be asked for IEnumVARIANT.
    // That gives a reference of its own, so the VARIANT can be cleared next.
    enumerator.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items));
  }
  VariantClear(&enumerator);
  if (items == nullptr) return fail(451, *s.value);
  hr = S_OK;
  while (true) {
    VARIANT next;
    VariantInit(&next);
    ULONG fetched = 0;
    if (items->Next(1, &next, &fetched) != S_OK || fetched == 0) break;
    VbsValue item = VbsValue::fromVariant(next);
    VariantClear(&next);
    bool stop = false;
    hr = body(std::move(item), &stop);
    // Leaves by break, not return, so that the enumerator is released below.
    if (FAILED(hr) || stop) break;
  }
  items->Release();
  return hr;
}

// Serves both Do loops and While...Wend, which is treated as a loop tested before its body. If the
// test is none of the four kinds, go stays true and the loop ends by an exit, an error or an
// interrupt.
HRESULT VbsRuntime::execDo(const VbsStatement& s, Frame& frame, int* flow) {
  bool isWhile = s.kind == VbsStatementKind::While;
  VbsLoopTest test = isWhile ? VbsLoopTest::WhileBefore : s.test;
  auto holds = [&](bool* truth) -> HRESULT {
    VbsValue condition;
    HRESULT hr = evalPlain(*s.value, frame, &condition);
    if (FAILED(hr)) return hr;
    bool value = false;
    // Null counts as false before the Until inversion, so it ends a While loop and lets an Until
    // loop go on.
    if (!condition.isNull() && VbsToBoolean(condition, &value) != 0) {
      return fail(kVbsTypeMismatch, *s.value);
    }
    bool untilTest = test == VbsLoopTest::UntilBefore || test == VbsLoopTest::UntilAfter;
    *truth = untilTest ? !value : value;
    return S_OK;
  };
  while (true) {
    if (interrupted_.load(std::memory_order_acquire)) return interruption(s.position);
    bool go = true;
    if (test == VbsLoopTest::WhileBefore || test == VbsLoopTest::UntilBefore) {
      HRESULT hr = holds(&go);
      if (FAILED(hr)) return hr;
      if (!go) return S_OK;
    }
    HRESULT hr = execBlock(s.body, frame, flow);
    if (FAILED(hr)) return hr;
    // While...Wend doesn't answer to Exit Do: there the value stays in *flow and reaches an
    // enclosing Do loop.
    if (*flow == kFlowExitDo && !isWhile) {
      *flow = kFlowNormal;
      return S_OK;
    }
    if (*flow != kFlowNormal) return S_OK;
    if (test == VbsLoopTest::WhileAfter || test == VbsLoopTest::UntilAfter) {
      hr = holds(&go);
      if (FAILED(hr)) return hr;
      if (!go) return S_OK;
    }
  }
}

// ---- names ----

VbsValue* VbsRuntime::findVariable(std::u16string_view name, Frame& frame, bool* constant) {
  *constant = false;
  // Inside a procedure the order is ByRef parameters, locals, the procedure's own name as its
  // result, fields of Me, then globals. The pointer refers to the stored value itself; map entries
  // don't move when others are added, which is what lets callScript keep such pointers for ByRef
  // parameters. Null means that no variable has this name, though it may still be a procedure, an
  // item or a built-in.
  std::u16string key = VbsNameKey(name);
  if (!frame.top()) {
    // Gives the caller's variable, not the parameter, so a ByRef parameter passed on by reference
    // leads straight to the original variable.
    if (auto ref = frame.references.find(key); ref != frame.references.end()) return ref->second;
    if (auto local = frame.locals.find(key); local != frame.locals.end()) return &local->second;
    // Assigning to the function's name inside it sets the return value. A Sub has none, so its
    // name isn't treated as a variable.
    if ((frame.procedure->kind == VbsProcedureKind::Function ||
         frame.procedure->kind == VbsProcedureKind::PropertyGet) &&
        EqualVbsNames(name, frame.procedure->name)) {
      return &frame.result;
    }
    if (frame.self != nullptr) {
      if (VbsValue* field = frame.self->field(name)) return field;
    }
  }
  if (auto found = globals_.find(key); found != globals_.end()) {
    *constant = found->second.constant;
    return &found->second.value;
  }
  return nullptr;
}

// Inside a class, a member wins over a global procedure of the same name. Members without a get
// procedure fall through to the global ones.
const VbsProcedure* VbsRuntime::findCallable(std::u16string_view name, const Frame& frame) const {
  if (frame.self != nullptr) {
    DISPID id = frame.self->findForClass(name);
    if (id != DISPID_UNKNOWN) {
      // The ids of class members start at 1, so the index into members is one less.
      const auto& member = frame.self->members().members[static_cast<std::size_t>(id - 1)];
      if (member.get != nullptr) return member.get;
    }
  }
  return findProcedure(name);
}

const VbsProcedure* VbsRuntime::findProcedure(std::u16string_view name) const {
  auto found = procedures_.find(VbsNameKey(name));
  return found != procedures_.end() ? found->second : nullptr;
}

VbsRuntime::NamedItem* VbsRuntime::findItem(std::u16string_view name) {
  for (NamedItem& item : items_) {
    if (EqualVbsNames(item.name, name)) return &item;
  }
  return nullptr;
}

// Asks the items in the order they were added; the first that knows the name wins, and id is then
// its member's DISPID.
VbsRuntime::NamedItem* VbsRuntime::findGlobalMember(std::u16string_view name, DISPID* id) {
  // A private copy, because GetIDsOfNames takes pointers to writable, zero-terminated names.
  std::u16string text(name);
  OLECHAR* names[] = {text.data()};
  for (NamedItem& item : items_) {
    if (!item.globalMembers || item.object == nullptr) continue;
    if (item.object->GetIDsOfNames(IID_NULL, names, 1, 2057, id) == S_OK) return &item;
  }
  return nullptr;
}

// ---- expressions ----

HRESULT VbsRuntime::evalPlain(const VbsExpr& expr, Frame& frame, VbsValue* out) {
  HRESULT hr = eval(expr, frame, out);
  if (FAILED(hr)) return hr;
  if (out->isObject()) return defaultValue(expr, out);
  return S_OK;
}

HRESULT VbsRuntime::defaultValue(const VbsExpr& where, VbsValue* value) {
  IDispatch* object = value->dispatch();
  if (object == nullptr) return fail(kVbsObjectNotSet, where);
  // invoke needs a frame for evaluating arguments; there are none here, so an empty one will do.
  Frame none;
  VbsValue result;
  HRESULT hr = invoke(object, u"", kDispidValue, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr,
                      nullptr, none, where, &result);
  if (FAILED(hr)) return hr;
  *value = std::move(result);
  return S_OK;
}

// Gives the value of an expression and leaves objects as objects. *out is to be used only after
// success.
HRESULT VbsRuntime::eval(const VbsExpr& expr, Frame& frame, VbsValue* out) {
  switch (expr.kind) {
    case VbsExprKind::Literal:
      switch (expr.literal) {
        case VbsLiteralKind::Integer:
          *out = VbsValue::integer(static_cast<std::int16_t>(expr.integer));
          break;
        case VbsLiteralKind::Long:
          *out = VbsValue::longValue(static_cast<std::int32_t>(expr.integer));
          break;
        case VbsLiteralKind::Double:
          *out = VbsValue::real(expr.real);
          break;
        case VbsLiteralKind::String:
          *out = VbsValue::string(expr.text);
          break;
        case VbsLiteralKind::Date: {
          double date = 0;
          // A date literal is parsed when it is evaluated, so a bad one fails at run time, as a
          // type mismatch at the literal.
          if (!ParseVbsDate(expr.text, &date, true)) return fail(kVbsTypeMismatch, expr);
          *out = VbsValue::date(date);
          break;
        }
        case VbsLiteralKind::Boolean:
          *out = VbsValue::boolean(expr.integer != 0);
          break;
        case VbsLiteralKind::Empty:
          *out = VbsValue();
          break;
        case VbsLiteralKind::Null:
          *out = VbsValue::null();
          break;
        case VbsLiteralKind::Nothing:
          *out = VbsValue::nothing();
          break;
      }
      return S_OK;
    case VbsExprKind::Name:
      return evalName(expr, frame, out);
    case VbsExprKind::Member:
    case VbsExprKind::Call:
      return evalCall(expr, nullptr, frame, out);
    // The value is the inner one, but the node is no longer a Name, so callScript and invoke pass
    // a copy: with f((x)), f can't change x.
    case VbsExprKind::Paren:
      return eval(*expr.left, frame, out);
    case VbsExprKind::Unary: {
      VbsValue operand;
      HRESULT hr = evalPlain(*expr.left, frame, &operand);
      if (FAILED(hr)) return hr;
      if (int error = VbsApplyUnary(expr.op, operand, out)) return fail(error, expr);
      return S_OK;
    }
    case VbsExprKind::Binary: {
      VbsValue left, right;
      // Is compares the objects themselves; other operators work on their default values.
      bool identity = expr.op == VbsOperator::Is;
      HRESULT hr = identity ? eval(*expr.left, frame, &left) : evalPlain(*expr.left, frame, &left);
      if (SUCCEEDED(hr)) {
        hr = identity ? eval(*expr.right, frame, &right) : evalPlain(*expr.right, frame, &right);
      }
      if (FAILED(hr)) return hr;
      if (int error = VbsApplyBinary(expr.op, left, right, out)) return fail(error, expr);
      return S_OK;
    }
    case VbsExprKind::New:
      return newObject(expr, out);
    case VbsExprKind::Me:
      // Me exists just in code that runs for an object of a class.
      if (frame.self == nullptr) return fail(kVbsObjectRequired, expr);
      *out = VbsValue::object(frame.self);
      return S_OK;
    // DISP_E_PARAMNOTFOUND in an error VARIANT is COM's mark for an optional argument that was
    // left out.
    case VbsExprKind::Omitted:
      *out = VbsValue::error(DISP_E_PARAMNOTFOUND);
      return S_OK;
  }
  return fail(kVbsTypeMismatch, expr);
}

// Looks a bare name up as Err, a variable, a script procedure, a named item, a built-in and a
// member of the global items, in that order. A script can therefore replace a built-in function
// with its own variable or procedure of the same name.
HRESULT VbsRuntime::evalName(const VbsExpr& expr, Frame& frame, VbsValue* out) {
  if (EqualVbsNames(expr.text, u"Err")) {
    *out = VbsValue::object(err_);
    return S_OK;
  }
  bool constant = false;
  if (VbsValue* variable = findVariable(expr.text, frame, &constant)) {
    *out = *variable;
    return S_OK;
  }
  if (const VbsProcedure* procedure = findCallable(expr.text, frame)) {
    // A procedure found in the class runs with the current Me. If it is the global procedure of
    // that name, it gets no object, although it was called from inside a class.
    return callScript(*procedure, nullptr, nullptr, frame, out,
                      findProcedure(expr.text) == procedure ? nullptr : frame.self);
  }
  if (NamedItem* item = findItem(expr.text)) {
    *out = VbsValue::object(item->object);
    return S_OK;
  }
  if (const VbsBuiltin* builtin = FindVbsBuiltin(expr.text)) {
    return callBuiltin(*builtin, nullptr, frame, expr, out);
  }
  DISPID id = DISPID_UNKNOWN;
  if (NamedItem* item = findGlobalMember(expr.text, &id)) {
    return invoke(item->object, expr.text, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr,
                  nullptr, frame, expr, out);
  }
  // An unknown name reads as Empty unless Option Explicit is on. Reading doesn't create the
  // variable; assign does.
  if (optionExplicit_) return fail(kVbsVariableUndefined, expr);
  *out = VbsValue();
  return S_OK;
}

HRESULT VbsRuntime::evalObject(const VbsExpr* object, Frame& frame, const VbsExpr& where,
                               VbsValue* out) {
  if (object == nullptr) {
    // A member without an object belongs to the innermost With. That object may be Nothing, which
    // invoke reports when it is used.
    if (frame.with.empty()) return fail(kVbsObjectRequired, where);
    *out = frame.with.back();
    return S_OK;
  }
  HRESULT hr = eval(*object, frame, out);
  if (FAILED(hr)) return hr;
  if (!out->isObject()) return fail(kVbsObjectRequired, *object);
  if (out->dispatch() == nullptr) return fail(kVbsObjectNotSet, *object);
  return S_OK;
}

// target with arguments (a Call node's, a statement's, or none).
HRESULT VbsRuntime::evalCall(const VbsExpr& target, const std::vector<VbsExprPtr>* arguments,
                             Frame& frame, VbsValue* out) {
  // A Call node brings its own arguments, so they are passed on with the callee.
  if (target.kind == VbsExprKind::Call && arguments == nullptr) {
    return evalCall(*target.left, &target.arguments, frame, out);
  }
  if (target.kind == VbsExprKind::Member) {
    VbsValue object;
    HRESULT hr = evalObject(target.left.get(), frame, target, &object);
    if (FAILED(hr)) return hr;
    return invoke(object.dispatch(), target.text, DISPID_UNKNOWN,
                  DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, nullptr, frame, target, out);
  }
  if (target.kind == VbsExprKind::Name) {
    bool constant = false;
    VbsValue* variable = findVariable(target.text, frame, &constant);
    if (variable != nullptr && variable->isArray() && arguments != nullptr && !arguments->empty()) {
      VbsValue* element = nullptr;
      HRESULT hr = indexArray(variable, *arguments, frame, target, &element);
      if (FAILED(hr)) return hr;
      *out = *element;
      return S_OK;
    }
    // Inside a function, its name without arguments reads the result so far, but with arguments it
    // is a recursive call. In f = n * f(n - 1), the right-hand f therefore calls the function
    // although findVariable finds the result.
    if (variable == nullptr || (frame.procedure != nullptr && variable == &frame.result &&
                                arguments != nullptr && !arguments->empty())) {
      if (const VbsProcedure* procedure = findCallable(target.text, frame)) {
        return callScript(*procedure, arguments, nullptr, frame, out,
                          findProcedure(target.text) == procedure ? nullptr : frame.self);
      }
    }
    if (variable == nullptr) {
      if (EqualVbsNames(target.text, u"Err") || findItem(target.text) != nullptr) {
        VbsValue object;
        HRESULT hr = evalName(target, frame, &object);
        if (FAILED(hr)) return hr;
        // Arguments after an item's name go to its default member; without them the object itself
        // is the value.
        if (arguments == nullptr || arguments->empty()) {
          *out = std::move(object);
          return S_OK;
        }
        return invoke(object.dispatch(), u"", kDispidValue, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                      arguments, nullptr, frame, target, out);
      }
      if (const VbsBuiltin* builtin = FindVbsBuiltin(target.text)) {
        return callBuiltin(*builtin, arguments, frame, target, out);
      }
      DISPID id = DISPID_UNKNOWN;
      if (NamedItem* item = findGlobalMember(target.text, &id)) {
        return invoke(item->object, target.text, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                      arguments, nullptr, frame, target, out);
      }
      // An unknown name with arguments can't be an undeclared variable, so it is an error even
      // without Option Explicit.
      if (arguments != nullptr && !arguments->empty()) return fail(kVbsTypeMismatch, target);
      return evalName(target, frame, out);
    }
    if (arguments == nullptr || arguments->empty()) {
      *out = *variable;
      return S_OK;
    }
    // Arguments after an object variable go to the object's default member, so d("key") reads an
    // item of a collection.
    if (variable->isObject()) {
      if (variable->dispatch() == nullptr) return fail(kVbsObjectNotSet, target);
      return invoke(variable->dispatch(), u"", kDispidValue, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                    arguments, nullptr, frame, target, out);
    }
    return fail(kVbsTypeMismatch, target);
  }
  // Anything else called: its value, then its default member or element.
  VbsValue value;
  // Handles chains such as a(1)(2), where the target a(1) is itself a call. The element is copied
  // out while value, which holds the array, still exists.
  HRESULT hr = eval(target, frame, &value);
  if (FAILED(hr)) return hr;
  if (arguments == nullptr || arguments->empty()) {
    *out = std::move(value);
    return S_OK;
  }
  if (value.isArray()) {
    VbsValue* element = nullptr;
    hr = indexArray(&value, *arguments, frame, target, &element);
    if (FAILED(hr)) return hr;
    *out = *element;
    return S_OK;
  }
  if (!value.isObject()) return fail(kVbsTypeMismatch, target);
  return invoke(value.dispatch(), u"", kDispidValue, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                arguments, nullptr, frame, target, out);
}

// Checks the number of arguments, evaluates them, and runs either the built-in's own function or,
// if it has none, the host's version. Failures of the built-in are reported at the position of the
// call.
HRESULT VbsRuntime::callBuiltin(const VbsBuiltin& builtin, const std::vector<VbsExprPtr>* arguments,
                                Frame& frame, const VbsExpr& where, VbsValue* out) {
  std::size_t given = arguments ? arguments->size() : 0;
  if (given < static_cast<std::size_t>(builtin.minArguments) ||
      given > static_cast<std::size_t>(builtin.maxArguments)) {
    return fail(kVbsWrongArgumentCount, where);
  }
  std::vector<VbsValue> values(given);
  for (std::size_t i = 0; i < given; ++i) {
    const VbsExpr& argument = *(*arguments)[i];
    // Some built-ins examine the object itself; the rest get its default value.
    HRESULT hr = builtin.takesObjects ? eval(argument, frame, &values[i])
                                      : evalPlain(argument, frame, &values[i]);
    if (FAILED(hr)) return hr;
  }
  // An argument left out before the last one given still counts as given.
  for (std::size_t i = 0; i < given; ++i) {
    // f(, 2) counts as two arguments, so the count check above lets it through; a required
    // argument left empty is caught here.
    if (!VbsArgumentGiven(values, i) && i < static_cast<std::size_t>(builtin.minArguments)) {
      return fail(kVbsWrongArgumentCount, *(*arguments)[i]);
    }
  }
  VbsValue result;
  // Constructed after the arguments, whose evaluation may run other built-ins, and in scope until
  // this one has returned.
  VbsBuiltinLocale locale(locale_);
  if (builtin.function == nullptr) {
    HRESULT hostError = S_OK;
    int error = callHostBuiltin(builtin, values, &result);
    // The host's version returns 0 for success, a positive number for a language error, or a
    // negative HRESULT, which goes through hostFailure to keep its code and pick up its text.
    if (error < 0) hostError = error;  // a host's own failure
    if (hostError != S_OK) {
      EXCEPINFO none{};
      return hostFailure(hostError, none, where.position);
    }
    if (error != 0) return fail(error, where);
  } else if (int error = builtin.function(values, &result)) {
    return fail(error, where);
  }
  *out = std::move(result);
  return S_OK;
}

// Creates the object, gives it its fields and then runs its initialize procedure, which can rely
// on the fields being there. *out is set after all of this has succeeded.
HRESULT VbsRuntime::newObject(const VbsExpr& expr, VbsValue* out) {
  auto found = classes_.find(VbsNameKey(expr.text));
  if (found == classes_.end()) return fail(506, expr);
  const VbsClassMembers& members = *found->second;
  VbsClassObject* object = new VbsClassObject(owner_, found->second);
  VbsValue made = VbsValue::object(object);
  // made holds a reference of its own, so the first one can go. From here on, a return on failure
  // gives the object up by destroying made.
  object->Release();
  // The fields are made as a procedure's locals are, then kept by the object.
  static const VbsProcedure kFields;
  Frame fields;
  // A frame without a procedure would count as top-level code, and the fields would be declared as
  // globals.
  fields.procedure = &kFields;
  for (const VbsStatementPtr& statement : members.definition->fields) {
    HRESULT hr = execDeclarations(*statement, fields);
    if (FAILED(hr)) return hr;
  }
  for (auto& [name, value] : fields.locals) object->setField(name, std::move(value));
  if (members.initialize != nullptr) {
    Frame caller;
    VbsValue ignored;
    HRESULT hr = callScript(*members.initialize, nullptr, nullptr, caller, &ignored, object);
    if (FAILED(hr)) return hr;
  }
  *out = std::move(made);
  return S_OK;
}

// Runs a class member with values instead of expressions. Changed ByRef parameters are written
// back to arguments, while callScript reads from the separate copy in given.
HRESULT VbsRuntime::runMember(VbsClassObject* self, const VbsProcedure& procedure,
                              std::vector<VbsValue>& arguments, VbsValue* out) {
  Frame caller;
  std::vector<VbsValue> given = arguments;
  HRESULT hr = callScript(procedure, nullptr, &given, caller, out, self, &arguments);
  // Tells invoke, further up the stack, that lastError_ already describes this failure with its
  // position in the class, so it shouldn't be rebuilt from the EXCEPINFO.
  if (FAILED(hr)) classFailure_ = true;
  return hr;
}

// Objects can end at awkward moments, even while another error is on its way up. The terminate
// procedure's own failure is dropped, and the saved error state is put back. The class must have a
// terminate procedure, as it isn't checked here.
void VbsRuntime::terminateObject(VbsClassObject* self) {
  VbsRuntimeError kept = lastError_;
  bool failure = classFailure_;
  Frame caller;
  VbsValue ignored;
  (void)callScript(*self->members().terminate, nullptr, nullptr, caller, &ignored, self);
  lastError_ = kept;
  classFailure_ = failure;
}

// Finds an element and returns a pointer into the array, so that callers can read it or assign to
// it. The number of subscripts has to equal the number of dimensions.
HRESULT VbsRuntime::indexArray(VbsValue* array, const std::vector<VbsExprPtr>& arguments,
                               Frame& frame, const VbsExpr& where, VbsValue** element) {
  VbsArray& data = *array->arrayData();
  if (arguments.size() != data.upperBounds.size()) return fail(kVbsSubscriptOutOfRange, where);
  std::size_t at = 0, stride = 1;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    VbsValue index;
    HRESULT hr = evalPlain(*arguments[k], frame, &index);
    if (FAILED(hr)) return hr;
    std::int32_t i = 0;
    if (VbsToLong(index, &i) != 0) return fail(kVbsTypeMismatch, *arguments[k]);
    if (i < 0 || i > data.upperBounds[k]) return fail(kVbsSubscriptOutOfRange, *arguments[k]);
    // The first subscript varies fastest. With upper bounds (2, 3), element (1, 2) is at 1 + 2 * 3
    // = 7 of 12. execReDim uses the same layout.
    at += static_cast<std::size_t>(i) * stride;
    stride *= static_cast<std::size_t>(data.upperBounds[k]) + 1;
  }
  *element = &data.items[at];
  return S_OK;
}

// Calls a script procedure with either expressions, evaluated in the caller's frame, or ready
// values. *out changes only on success. byRefBack, used with values, receives the final values of
// the ByRef parameters.
HRESULT VbsRuntime::callScript(const VbsProcedure& procedure,
                               const std::vector<VbsExprPtr>* arguments,
                               const std::vector<VbsValue>* values, Frame& caller, VbsValue* out,
                               VbsClassObject* self, std::vector<VbsValue>* byRefBack) {
  std::size_t given = arguments ? arguments->size() : values ? values->size() : 0;
  if (given != procedure.parameters.size()) return fail(kVbsWrongArgumentCount, procedure.position);
  // Script calls recurse on the native stack, so endless recursion has to become a script error
  // before that stack runs out.
  if (depth_ >= kVbsMaxCallDepth) return fail(kVbsOutOfStackSpace, procedure.position);
  Frame frame;
  frame.procedure = &procedure;
  frame.self = self;
  for (std::size_t i = 0; i < given; ++i) {
    const VbsParameter& parameter = procedure.parameters[i];
    std::u16string key = VbsNameKey(parameter.name);
    if (arguments != nullptr) {
      const VbsExpr& argument = *(*arguments)[i];
      if (argument.kind == VbsExprKind::Omitted) return fail(kVbsWrongArgumentCount, argument);
      bool constant = false;
      // Just a bare variable name can go by reference. Constants, array elements and other
      // expressions become locals of the new frame, so changes to them stay inside the call.
      VbsValue* variable = argument.kind == VbsExprKind::Name && !parameter.byVal
                               ? findVariable(argument.text, caller, &constant)
                               : nullptr;
      if (variable != nullptr && !constant) {
        // The procedure then works on the caller's variable directly, so changes made before a
        // failure remain.
        frame.references[key] = variable;
        continue;
      }
      VbsValue value;
      HRESULT hr = eval(argument, caller, &value);
      if (FAILED(hr)) return hr;
      frame.locals[key] = std::move(value);
    } else {
      frame.locals[key] = (*values)[i];
    }
  }
  // Nothing between the two counter changes returns early, since failures come back as codes; a
  // return added there would leave the depth too high.
  ++depth_;
  int flow = kFlowNormal;
  HRESULT hr = execBlock(procedure.body, frame, &flow);
  --depth_;
  if (FAILED(hr)) return hr;
  if (byRefBack != nullptr && values != nullptr) {
    for (std::size_t i = 0; i < given && i < byRefBack->size(); ++i) {
      if (procedure.parameters[i].byVal) continue;
      auto local = frame.locals.find(VbsNameKey(procedure.parameters[i].name));
      // The frame is about to end, so its values can be moved out.
      if (local != frame.locals.end()) (*byRefBack)[i] = std::move(local->second);
    }
  }
  *out = std::move(frame.result);
  return S_OK;
}

// The path for member calls, reads and writes on COM objects, apart from For Each's enumerator. It
// finds the DISPID if need be, builds the arguments, copies by-reference ones back after the call
// and translates failures to script errors. putValue is set for property writes, and the result is
// then not asked for.
HRESULT VbsRuntime::invoke(IDispatch* object, std::u16string_view member, DISPID id, WORD flags,
                           const std::vector<VbsExprPtr>* arguments, const VbsValue* putValue,
                           Frame& frame, const VbsExpr& where, VbsValue* out) {
  if (object == nullptr) return fail(kVbsObjectNotSet, where);
  if (id == DISPID_UNKNOWN) {
    std::u16string name(member);
    OLECHAR* names[] = {name.data()};
    if (object->GetIDsOfNames(IID_NULL, names, 1, 2057, &id) != S_OK) {
      return fail(kVbsNoSuchMember, where);
    }
  }
  // The arguments, last first; a variable goes by reference, so that the
  // host's out-parameters reach it.
  std::size_t count = (arguments ? arguments->size() : 0) + (putValue ? 1 : 0);
  // Sized once and not resized afterwards, because args holds addresses of elements of referenced.
  std::vector<VARIANT> args(count);
  std::vector<VARIANT> referenced(count);
  std::vector<VbsValue*> targets(count, nullptr);
  for (VARIANT& v : args) VariantInit(&v);
  for (VARIANT& v : referenced) VariantInit(&v);
  auto clearAll = [&] {
    for (VARIANT& v : args) {
      // A by-reference argument owns nothing; the value it points to is cleared through
      // referenced.
      if ((v.vt & VT_BYREF) == 0) VariantClear(&v);
    }
    for (VARIANT& v : referenced) VariantClear(&v);
  };
  std::size_t slot = count;
  // The new value counts as the last argument and so comes first. For o.Item(1, 2) = 9, count is 3
  // and args holds 9, 2, 1.
  if (putValue) putValue->copyTo(&args[0]);
  if (arguments) {
    for (std::size_t i = 0; i < arguments->size(); ++i) {
      slot = count - 1 - i;
      const VbsExpr& argument = *(*arguments)[i];
      bool constant = false;
      VbsValue* variable = argument.kind == VbsExprKind::Name
                               ? findVariable(argument.text, frame, &constant)
                               : nullptr;
      // Arrays and constants go by value; other variables named as arguments go by reference.
      if (variable != nullptr && !constant && !variable->isArray()) {
        variable->copyTo(&referenced[slot]);
        args[slot].vt = VT_BYREF | VT_VARIANT;
        args[slot].byref = &referenced[slot];
        targets[slot] = variable;
        continue;
      }
      VbsValue value;
      HRESULT hr = eval(argument, frame, &value);
      if (FAILED(hr)) {
        clearAll();
        return hr;
      }
      value.copyTo(&args[slot]);
    }
  }
  // COM requires the value of a property write to be a named argument with the id
  // DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), putValue ? &named : nullptr, static_cast<UINT>(count),
                    putValue ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception{};
  UINT argError = 0;
  // Reset before the call, so that a class failure left from an earlier call isn't taken for this
  // one's.
  classFailure_ = false;
  HRESULT hr = object->Invoke(id, IID_NULL, 2057, flags, &params, putValue ? nullptr : &result,
                              &exception, &argError);
  for (std::size_t i = 0; i < count; ++i) {
    // Done before clearAll frees the values, and also when the call failed.
    if (targets[i] != nullptr) *targets[i] = VbsValue::fromVariant(referenced[i]);
  }
  clearAll();
  // An interrupt the host asked for during its call ends the run after it.
  if (interrupted_.load(std::memory_order_acquire)) {
    VariantClear(&result);
    if (exception.bstrSource || exception.bstrDescription || exception.bstrHelpFile) {
      // This return bypasses hostFailure, which would otherwise free these strings.
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
    }
    return interruption(where.position);
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    // COM's standard dispatch failures become the matching language errors, so a script sees the
    // same numbers whichever object was called.
    if (hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME) {
      return fail(kVbsNoSuchMember, where);
    }
    if (hr == DISP_E_BADPARAMCOUNT) return fail(kVbsWrongArgumentCount, where);
    if (hr == DISP_E_TYPEMISMATCH) return fail(kVbsTypeMismatch, where);
    if (classFailure_ && hr == DISP_E_EXCEPTION) {
      // The member's own error, where it happened in the class.
      classFailure_ = false;
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrHelpFile);
      return lastError_.code;
    }
    // Err.Raise reports its error through raised_; the position is that of the Raise call.
    if (object == err_ && hr == DISP_E_EXCEPTION) {
      lastError_ = raised_;
      lastError_.position = where.position;
      return lastError_.code;
    }
    return hostFailure(hr, exception, where.position);
  }
  if (out != nullptr) *out = VbsValue::fromVariant(result);
  VariantClear(&result);
  return S_OK;
}

// Stores a value in a variable, an array element or an object's property. isSet matters for
// properties, where it selects the by-reference form of the write; a variable takes the value
// either way.
HRESULT VbsRuntime::assign(const VbsExpr& target, VbsValue value, bool isSet, Frame& frame) {
  WORD putFlag = isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
  if (target.kind == VbsExprKind::Name) {
    bool constant = false;
    VbsValue* variable = findVariable(target.text, frame, &constant);
    if (constant) return fail(kVbsIllegalAssignment, target);
    if (variable != nullptr) {
      *variable = std::move(value);
      return S_OK;
    }
    DISPID id = DISPID_UNKNOWN;
    // A global member of a named item comes before creating a variable, so assigning to such a
    // name sets the host's property.
    if (NamedItem* item = findGlobalMember(target.text, &id)) {
      return invoke(item->object, target.text, id, putFlag, nullptr, &value, frame, target,
                    nullptr);
    }
    // Without this check, the assignment would create a variable that hides the procedure or item
    // from then on.
    if (findProcedure(target.text) != nullptr || findItem(target.text) != nullptr) {
      return fail(kVbsIllegalAssignment, target);
    }
    if (optionExplicit_) return fail(kVbsVariableUndefined, target);
    // The first assignment to an unknown name creates it: as a global in top-level code, as a
    // local in a procedure.
    if (frame.top()) {
      globals_[VbsNameKey(target.text)].value = std::move(value);
    } else {
      frame.locals[VbsNameKey(target.text)] = std::move(value);
    }
    return S_OK;
  }
  if (target.kind == VbsExprKind::Member) {
    VbsValue object;
    HRESULT hr = evalObject(target.left.get(), frame, target, &object);
    if (FAILED(hr)) return hr;
    return invoke(object.dispatch(), target.text, DISPID_UNKNOWN, putFlag, nullptr, &value, frame,
                  target, nullptr);
  }
  // An assignment with arguments on the left: an indexed property such as o.Item(k) = v, an array
  // element, or the default property of an object variable.
  if (target.kind == VbsExprKind::Call) {
    const VbsExpr& callee = *target.left;
    if (callee.kind == VbsExprKind::Member) {
      VbsValue object;
      HRESULT hr = evalObject(callee.left.get(), frame, callee, &object);
      if (FAILED(hr)) return hr;
      return invoke(object.dispatch(), callee.text, DISPID_UNKNOWN, putFlag, &target.arguments,
                    &value, frame, callee, nullptr);
    }
    if (callee.kind == VbsExprKind::Name) {
      bool constant = false;
      VbsValue* variable = findVariable(callee.text, frame, &constant);
      if (variable != nullptr && variable->isArray()) {
        VbsValue* element = nullptr;
        HRESULT hr = indexArray(variable, target.arguments, frame, callee, &element);
        if (FAILED(hr)) return hr;
        *element = std::move(value);
        return S_OK;
      }
      if (variable != nullptr && variable->isObject()) {
        return invoke(variable->dispatch(), u"", kDispidValue, putFlag, &target.arguments, &value,
                      frame, callee, nullptr);
      }
      DISPID id = DISPID_UNKNOWN;
      // A variable of that name hides the global member; if it holds neither an array nor an
      // object, the assignment fails below.
      if (variable == nullptr) {
        if (NamedItem* item = findGlobalMember(callee.text, &id)) {
          return invoke(item->object, callee.text, id, putFlag, &target.arguments, &value, frame,
                        callee, nullptr);
        }
      }
    }
  }
  return fail(kVbsIllegalAssignment, target);
}

}  // namespace norvane
