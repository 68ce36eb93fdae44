#pragma once
// Objects of the script's own classes (Class ... End Class), made by New:
// their fields and procedures answer hosts and the script alike through
// IDispatch. Public fields and procedures have dispatch ids; a Property
// Get, Let and Set of one name share its id, and the Default member
// answers DISPID_VALUE. Class_Initialize runs when the object is made,
// Class_Terminate at its last release.
//
// REQUIRES: the thread that runs the script uses the object; once the
// run-time is gone its members answer E_UNEXPECTED.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/com/ComInterfaces.h"
#include "Platform/script/VbsSyntax.h"
#include "Platform/script/VbsValue.h"

namespace norvane {

class VbsRuntime;

// What the objects of one class share: their members by dispatch id.
struct VbsClassMembers {
  struct Member {
    std::u16string name;
    bool field = false;
    bool isPrivate = false;
    const VbsProcedure* get = nullptr;  // Property Get, Function or Sub
    const VbsProcedure* let = nullptr;
    const VbsProcedure* set = nullptr;
  };
  const VbsClass* definition = nullptr;
  std::u16string name;          // the class's
  std::vector<Member> members;  // dispatch id = index + 1
  DISPID defaultMember = DISPID_UNKNOWN;
  const VbsProcedure* initialize = nullptr;
  const VbsProcedure* terminate = nullptr;
  // The id of a member by name (any case), DISPID_UNKNOWN for none.
  DISPID find(std::u16string_view name) const;
};

std::shared_ptr<const VbsClassMembers> MakeVbsClassMembers(const VbsClass& definition);

class VbsClassObject final : public IDispatch {
 public:
  // owner: the run-time that runs the members, null once it is gone.
  VbsClassObject(std::shared_ptr<VbsRuntime*> owner,
                 std::shared_ptr<const VbsClassMembers> members);

  [[nodiscard]] HRESULT QueryInterface(const IID& iid, void** object) override;
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override;
  [[nodiscard]] HRESULT GetTypeInfoCount(UINT* count) override;
  [[nodiscard]] HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  [[nodiscard]] HRESULT GetIDsOfNames(const IID&, OLECHAR** names, UINT count, LCID,
                                      DISPID* ids) override;
  [[nodiscard]] HRESULT Invoke(DISPID member, const IID&, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT*) override;

  const VbsClassMembers& members() const { return *members_; }
  // A field by name (any case), private ones included; null for none.
  VbsValue* field(std::u16string_view name);
  void setField(std::u16string_view name, VbsValue value);
  // Private fields and procedures answer by name the script's own code
  // of the class, not hosts.
  DISPID findForClass(std::u16string_view name) const;

 private:
  ~VbsClassObject();
  std::shared_ptr<VbsRuntime*> owner_;
  std::shared_ptr<const VbsClassMembers> members_;
  std::map<std::u16string, VbsValue> fields_;
  ULONG references_ = 1;
  bool terminated_ = false;
};

// The script object behind a dispatch pointer, or null for any other.
VbsClassObject* AsVbsClassObject(IDispatch* object);

}  // namespace norvane
