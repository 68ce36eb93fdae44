/*
 * Turns a class written in script into objects that answer through IDispatch. MakeVbsClassMembers
 * builds one table per call from the parsed class, and objects share it, so an id means the same
 * member in each of them. GetIDsOfNames turns a name into an id, and Invoke turns the id back into
 * a field of this object or a procedure that the run-time runs. Both Invoke and Release reach the
 * run-time through the shared owner pointer and must look at it afresh, since it can become null
 * while objects still live.
 */
#include "Platform/script/VbsClasses.h"

#include <cstring>

#include "Platform/script/VbsOperations.h"
#include "Platform/script/VbsRuntime.h"

namespace norvane {

namespace {

// Answers only the script's own objects: QueryInterface of it hands back
// the object itself without a reference.
constexpr IID kIidVbsClassObject = {
    0x6d1f3a52, 0x0c4e, 0x4b7a, {0x9f, 0x21, 0x5e, 0x83, 0x1a, 0x77, 0x40, 0xc2}};

// The length is passed along, so a null character inside the text does not cut it short. The
// caller owns the BSTR.
BSTR MemberText(const std::u16string& text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

// The id is the index plus one, which keeps 0 free for DISPID_VALUE: the third member has id 3.
// With equal names the first entry wins.
DISPID VbsClassMembers::find(std::u16string_view name) const {
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (EqualVbsNames(members[i].name, name)) return static_cast<DISPID>(i + 1);
  }
  return DISPID_UNKNOWN;
}

// The table keeps bare pointers to the definition and its procedures, so the definition must
// outlive the table and its procedure list must not be reallocated. Fields come first, then
// procedures in source order, which fixes the ids.
std::shared_ptr<const VbsClassMembers> MakeVbsClassMembers(const VbsClass& definition) {
  auto members = std::make_shared<VbsClassMembers>();
  members->definition = &definition;
  members->name = definition.name;
  for (const VbsStatementPtr& statement : definition.fields) {
    for (const VbsDeclaration& d : statement->declarations) {
      VbsClassMembers::Member member;
      member.name = d.name;
      member.field = true;
      member.isPrivate = statement->visibility == VbsVisibility::Private;
      members->members.push_back(std::move(member));
    }
  }
  for (const VbsProcedure& procedure : definition.procedures) {
    // The two event procedures are noted here and still go on to become ordinary members with ids
    // of their own.
    if (EqualVbsNames(procedure.name, u"Class_Initialize")) members->initialize = &procedure;
    if (EqualVbsNames(procedure.name, u"Class_Terminate")) members->terminate = &procedure;
    // A Property Get, Let and Set of one name meet here: the first creates the entry and the later
    // ones find it and fill in their own slot.
    DISPID id = members->find(procedure.name);
    if (id == DISPID_UNKNOWN) {
      VbsClassMembers::Member member;
      member.name = procedure.name;
      member.isPrivate = procedure.visibility == VbsVisibility::Private;
      members->members.push_back(std::move(member));
      // Taken after the push, so the new size is already index plus one.
      id = static_cast<DISPID>(members->members.size());
    }
    VbsClassMembers::Member& member = members->members[static_cast<std::size_t>(id - 1)];
    if (procedure.visibility == VbsVisibility::Private) member.isPrivate = true;
    switch (procedure.kind) {
      case VbsProcedureKind::PropertyLet:
        member.let = &procedure;
        break;
      case VbsProcedureKind::PropertySet:
        member.set = &procedure;
        break;
      default:
        member.get = &procedure;
        break;
    }
    if (procedure.isDefault) members->defaultMember = id;
  }
  return members;
}

VbsClassObject::VbsClassObject(std::shared_ptr<VbsRuntime*> owner,
                               std::shared_ptr<const VbsClassMembers> members)
    : owner_(std::move(owner)), members_(std::move(members)) {}

VbsClassObject::~VbsClassObject() = default;

HRESULT VbsClassObject::QueryInterface(const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == kIidVbsClassObject) {
    *object = this;
    return S_OK;
  }
  if (iid == IID_IUnknown || iid == IID_IDispatch) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The last release runs Class_Terminate before the object is deleted. The script may take and drop
// references to Me meanwhile, so the count is put back to 1 for the call; otherwise such a pair
// would reach zero again and delete the object under its own procedure. Setting terminated_ first
// makes the procedure run at most once, even if it keeps a reference and the object comes back
// here later.
ULONG VbsClassObject::Release() {
  ULONG left = --references_;
  if (left != 0) return left;
  if (!terminated_ && members_->terminate != nullptr && *owner_ != nullptr) {
    terminated_ = true;
    references_ = 1;  // alive while Class_Terminate runs
    (*owner_)->terminateObject(this);
    left = --references_;
    if (left != 0) return left;  // Class_Terminate kept a reference
  }
  delete this;
  return 0;
}

HRESULT VbsClassObject::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

HRESULT VbsClassObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT VbsClassObject::GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID, DISPID* ids) {
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    DISPID id = members_->find(names[i]);
    // A private name is reported just like a missing one. The loop goes on after a failure so that
    // each slot of ids is filled.
    if (id != DISPID_UNKNOWN && members_->members[static_cast<std::size_t>(id - 1)].isPrivate) {
      id = DISPID_UNKNOWN;
    }
    ids[i] = id;
    if (id == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

DISPID VbsClassObject::findForClass(std::u16string_view name) const { return members_->find(name); }

// The map is keyed by VbsNameKey, so reading and storing must both go through it. The pointer
// stays good while other fields are added, as std::map does not move its entries.
VbsValue* VbsClassObject::field(std::u16string_view name) {
  auto found = fields_.find(VbsNameKey(name));
  return found != fields_.end() ? &found->second : nullptr;
}

void VbsClassObject::setField(std::u16string_view name, VbsValue value) {
  fields_[VbsNameKey(name)] = std::move(value);
}

HRESULT VbsClassObject::Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT*) {
  VbsRuntime* runtime = *owner_;
  if (runtime == nullptr) return E_UNEXPECTED;
  if (id == 0) id = members_->defaultMember;  // the value: the Default member
  // A class without a Default member has DISPID_UNKNOWN there, which is -1, so asking for its
  // value ends here too.
  if (id < 1 || static_cast<std::size_t>(id) > members_->members.size()) {
    return DISP_E_MEMBERNOTFOUND;
  }
  const VbsClassMembers::Member& member = members_->members[static_cast<std::size_t>(id - 1)];
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  UINT given = params != nullptr ? params->cArgs : 0;
  if (put && given == 0) return DISP_E_BADPARAMCOUNT;
  // rgvarg holds the arguments last first; a put's value comes first.
  std::vector<VbsValue> arguments;
  UINT first = put ? 1 : 0;
  // Walks rgvarg backwards to get source order. For h.Item(2) = "two", rgvarg is {"two", 2} and
  // first is 1, so only the 2 is taken here.
  for (UINT i = given; i > first; --i) {
    arguments.push_back(VbsValue::fromVariant(params->rgvarg[i - 1]));
  }
  VbsValue value = put ? VbsValue::fromVariant(params->rgvarg[0]) : VbsValue();
  VbsValue out;
  HRESULT hr = S_OK;
  if (member.field) {
    if (!arguments.empty()) return DISP_E_BADPARAMCOUNT;
    if (put) {
      setField(member.name, std::move(value));
    } else if (VbsValue* current = field(member.name)) {
      out = *current;
    }
  } else {
    const VbsProcedure* procedure = member.get;
    if (put) {
      bool reference = (flags & DISPATCH_PROPERTYPUTREF) != 0;
      // Set is used for a reference put when there is one, otherwise Let, and Set again when the
      // name has no Let.
      procedure = reference && member.set ? member.set : member.let ? member.let : member.set;
      // The new value is the last parameter of a Let or Set, so Item(i, v) receives {2, "two"}.
      arguments.push_back(std::move(value));
    }
    if (procedure == nullptr) return DISP_E_MEMBERNOTFOUND;
    hr = runtime->runMember(this, *procedure, arguments, &out);
    // A variable passed by reference takes its parameter's last value.
    for (std::size_t k = 0; SUCCEEDED(hr) && k + first < given && k < arguments.size(); ++k) {
      // Argument k sits at given - 1 - k. With given 3 and a put, k stops after 1, so the new
      // value in rgvarg[0] is not written back.
      VARIANT& passed = params->rgvarg[given - 1 - k];
      if (passed.vt == (VT_BYREF | VT_VARIANT) && passed.byref != nullptr) {
        auto* target = static_cast<VARIANT*>(passed.byref);
        VariantClear(target);
        arguments[k].copyTo(target);
      }
    }
  }
  // The script's own error number travels in scode, while the return value only says that there is
  // an exception to read.
  if (FAILED(hr)) {
    if (exception != nullptr) {
      const VbsRuntimeError& error = runtime->lastError();
      std::memset(exception, 0, sizeof *exception);
      exception->scode = error.code;
      exception->bstrSource = MemberText(error.source);
      exception->bstrDescription = MemberText(error.description);
    }
    return DISP_E_EXCEPTION;
  }
  if (result != nullptr) out.copyTo(result);
  return S_OK;
}

VbsClassObject* AsVbsClassObject(IDispatch* object) {
  if (object == nullptr) return nullptr;
  void* self = nullptr;
  // No reference was added, so there is nothing to release, and the result is good only while the
  // caller keeps the object alive.
  if (object->QueryInterface(kIidVbsClassObject, &self) != S_OK) return nullptr;
  return static_cast<VbsClassObject*>(self);
}

}  // namespace norvane
