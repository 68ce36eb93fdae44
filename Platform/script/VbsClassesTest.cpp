/*
 * Runs short scripts in a VbsRuntime and reads their global variables back as "Type:value" texts
 * to check classes from the script's side. The last two tests call IDispatch directly, as a host
 * would, including after the run-time has been destroyed. Most cases share the Counter class,
 * which writes its start and end into the global log.
 */
#include "Platform/script/VbsClasses.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsErrors.h"
#include "Platform/script/VbsRuntime.h"
#include "Platform/script/VbsTestObjects.h"

namespace norvane {
namespace {

using vbs_test::Text;

const char* const kCounterClass =
    "Dim log\n"
    "Class Counter\n"
    "  Private count_\n"
    "  Public Label\n"
    "  Private Sub Class_Initialize : count_ = 10 : log = log & \"init;\" : End Sub\n"
    "  Private Sub Class_Terminate : log = log & \"end \" & Label & \";\" : End Sub\n"
    "  Public Property Get Count : Count = count_ : End Property\n"
    "  Public Property Let Count(v)\n"
    "    If v < 0 Then Err.Raise 5\n"
    "    count_ = v\n"
    "  End Property\n"
    "  Public Function Bump(by) : count_ = count_ + by : Bump = Me.Count : End Function\n"
    "  Public Default Function Twice : Twice = Double(count_) : End Function\n"
    "  Private Function Double(n) : Double = n * 2 : End Function\n"
    "End Class\n";

// The class and the code run as one text. The low 16 bits of a failure hold the script's error
// number, so results read like "error 438".
std::string RunWithCounter(VbsRuntime& runtime, const std::string& code) {
  HRESULT hr = runtime.run(Utf8ToUtf16(std::string(kCounterClass) + code));
  return hr == S_OK ? "ok" : "error " + std::to_string(hr & 0xFFFF);
}

// Class_Initialize sets 10, the Let stores 7 and Bump(3) makes it 10 again. In c + 0 the object
// stands for its Default member Twice, hence 20. Dropping c leaves the reference in d, so the log
// gains its "end a;" only after d goes as well.
TEST(VbsClasses, PropertiesRoundTripAndTerminateRunsAtTheLastRelease) {
  VbsRuntime runtime;
  ASSERT_EQ(RunWithCounter(runtime,
                           "Set c = New Counter : c.Label = \"a\"\n"
                           "first = c.Count : c.Count = 7 : second = c.Count\n"
                           "bumped = c.Bump(3) : twice = c + 0 : kind = TypeName(c)\n"
                           "Set d = c : Set c = Nothing : afterOne = log\n"
                           "Set d = Nothing : afterBoth = log\n"),
            "ok");
  EXPECT_EQ(Text(runtime.global(u"first")), "Integer:10");
  EXPECT_EQ(Text(runtime.global(u"second")), "Integer:7");
  EXPECT_EQ(Text(runtime.global(u"bumped")), "Integer:10");
  EXPECT_EQ(Text(runtime.global(u"twice")), "Integer:20");
  EXPECT_EQ(Text(runtime.global(u"kind")), "String:Counter");
  EXPECT_EQ(Text(runtime.global(u"afterOne")), "String:init;");
  EXPECT_EQ(Text(runtime.global(u"afterBoth")), "String:init;end a;");
}

// Parameters are by reference unless marked ByVal, so a changes while b keeps its 0.
TEST(VbsClasses, AVariablePassedToAMemberByReferenceTakesItsNewValue) {
  VbsRuntime runtime;
  ASSERT_EQ(
      runtime.run(u"Class Filler\n"
                  u"  Sub Fill(target, ByVal copy) : target = \"filled\" : copy = 1 : End Sub\n"
                  u"End Class\n"
                  u"Set f = New Filler : a = \"empty\" : b = 0 : f.Fill a, b\n"),
      S_OK);
  EXPECT_EQ(Text(runtime.global(u"a")), "String:filled");
  EXPECT_EQ(Text(runtime.global(u"b")), "Integer:0");
}

// items(2) has the indexes 0 to 2. Item(0) was never assigned and so reads as Empty, and index 3
// raises error 9. That last line is a second run on the same run-time, which still knows h.
TEST(VbsClasses, PropertySetArrayFieldsAndPropertiesWithArguments) {
  VbsRuntime runtime;
  ASSERT_EQ(runtime.run(u"Class Holder\n"
                        u"  Private items(2), held\n"
                        u"  Property Set Target(o) : Set held = o : End Property\n"
                        u"  Property Get Target : Set Target = held : End Property\n"
                        u"  Property Let Item(i, v) : items(i) = v : End Property\n"
                        u"  Property Get Item(i) : Item = items(i) : End Property\n"
                        u"End Class\n"
                        u"Set h = New Holder : Set other = New Holder\n"
                        u"Set h.Target = other : same = h.Target Is other\n"
                        u"h.Item(2) = \"two\" : got = h.Item(2) & TypeName(h.Item(0))\n"),
            S_OK);
  EXPECT_EQ(Text(runtime.global(u"same")), "Boolean:True");
  EXPECT_EQ(Text(runtime.global(u"got")), "String:twoEmpty");
  EXPECT_EQ(runtime.run(u"h.Item(3) = 1"), static_cast<HRESULT>(VbsErrorCode(9)));
}

// Private members give 438 from outside, an undefined class 506, Me outside a class 424 and a
// missing argument 450. Under On Error Resume Next the raise inside the Let is swallowed and the
// run succeeds.
TEST(VbsClasses, PrivateMembersAndErrorsInsideMembers) {
  struct Case {
    const char* code;
    const char* result;
  };
  const Case cases[] = {
      {"Set c = New Counter : x = c.count_", "error 438"},
      {"Set c = New Counter : x = c.Double(2)", "error 438"},
      {"Set c = New Counter : c.Count = -1", "error 5"},
      {"Set c = New Counter : On Error Resume Next : c.Count = -1 : n = Err.Number", "ok"},
      {"Set c = New Missing", "error 506"},
      {"x = Me", "error 424"},
      {"Set c = New Counter : x = c.Bump()", "error 450"},
  };
  for (const Case& c : cases) {
    // A new run-time for each case keeps globals and errors of one from reaching the next.
    VbsRuntime runtime;
    EXPECT_EQ(RunWithCounter(runtime, c.code), c.result) << c.code;
  }
  VbsRuntime runtime;
  ASSERT_EQ(RunWithCounter(runtime, "Set c = New Counter : c.Count = -1"), "error 5");
  // The error is placed at the raise inside the class, not at the call.
  EXPECT_EQ(runtime.lastError().position.line, 8);
}

TEST(VbsClasses, HostsReachTheObjectThroughItsDispatch) {
  VbsRuntime runtime;
  ASSERT_EQ(RunWithCounter(runtime, "Set c = New Counter\n"), "ok");
  VbsValue object = runtime.global(u"c");
  ASSERT_NE(object.dispatch(), nullptr);
  IDispatch* dispatch = object.dispatch();
  // Written in capitals to show that names match in any case.
  std::u16string name = u"COUNT";
  OLECHAR* names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_IDispatch, names, 1, 2057, &id), S_OK);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 42;
  // A property put names its value argument DISPID_PROPERTYPUT, as IDispatch callers do.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  ASSERT_EQ(dispatch->Invoke(id, IID_IDispatch, 2057, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr,
                             nullptr),
            S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  // Id 0 asks for the Default member: Twice doubles the 42 just stored. The result is a Long
  // because the value came in as VT_I4.
  ASSERT_EQ(dispatch->Invoke(0, IID_IDispatch, 2057, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                             nullptr),
            S_OK);
  EXPECT_EQ(Text(VbsValue::fromVariant(result)), "Long:84");
  VariantClear(&result);
  std::u16string hidden = u"count_";
  OLECHAR* hiddenNames[] = {hidden.data()};
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_IDispatch, hiddenNames, 1, 2057, &id), DISP_E_UNKNOWNNAME);
}

TEST(VbsClasses, AnObjectOutlivingItsRunTimeAnswersUnexpected) {
  IDispatch* kept = nullptr;
  {
    VbsRuntime runtime;
    ASSERT_EQ(RunWithCounter(runtime, "Set c = New Counter\n"), "ok");
    kept = runtime.global(u"c").dispatch();
    // This extra reference keeps the object alive once the run-time and its globals are gone.
    kept->AddRef();
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(
      kept->Invoke(0, IID_IDispatch, 2057, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
      E_UNEXPECTED);
  // Gives back the reference taken above. The owner pointer is null by now, so this release does
  // not run Class_Terminate.
  kept->Release();
}

}  // namespace
}  // namespace norvane
