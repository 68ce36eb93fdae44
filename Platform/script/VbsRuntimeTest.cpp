/*
 * Exercises the VBScript runtime from the outside: scripts go in as text, and results are read
 * from global variables, from the error record or from the calls that mock objects noted. The
 * tests go from expressions and control flow to host objects, arrays and errors, then to procedure
 * calls from C++ and an interrupt from another thread. Most comparisons use "Type:text", so a
 * right value of the wrong type fails as well. Host objects are plain locals declared ahead of the
 * runtime that uses them, so they outlive it.
 */
#include "Platform/script/VbsRuntime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Platform/com/EnumVariant.h"
#include "Platform/com/TypeLib.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsErrors.h"
#include "Platform/script/VbsOperations.h"
#include "Platform/script/VbsTestObjects.h"

namespace norvane {
namespace {

using vbs_test::Call;
using vbs_test::CallText;
using vbs_test::MockObject;
using vbs_test::Text;

// Script text is written as UTF-8 here and converted, since the runtime takes UTF-16.
HRESULT RunText(VbsRuntime& runtime, const std::string& text) {
  return runtime.run(Utf8ToUtf16(text));
}

struct ExpressionCase {
  const char* expression;
  const char* result;  // "Type:text", or "error N"
};

TEST(VbsRuntime, ExpressionsGiveTheLanguagesResultsAndTypes) {
  // Several cases pin down precedence. Power binds before the minus sign, so -2^2 is -(2^2) = -4;
  // + binds before &, so "a" & 1+2 is "a3"; And binds before Or, since (True Or False) And False
  // would be False. &HFFFF is a 16-bit Integer and therefore -1, and adding 1 to 31 January 2001
  // moves on to 1 February.
  const ExpressionCase cases[] = {
      {"\"1\"+2", "Double:3"},
      {"\"a\"+1", "error 13"},
      {"Null+1", "Null"},
      {"5\\2", "Integer:2"},
      {"-2^2", "Double:-4"},
      {"\"a\" & 1+2", "String:a3"},
      {"Not 1 = 2", "Boolean:True"},
      {"True Or False And False", "Boolean:True"},
      {"&HFFFF", "Integer:-1"},
      {"#31/1/2001# + 1", "Date:01/02/2001"},
      {"undefined", "Empty:"},
      {"1/0", "error 11"},
      {"(1 + 2) * 3", "Integer:9"},
      {"\"x\" = Empty", "Boolean:False"},
  };
  for (const ExpressionCase& c : cases) {
    // A new runtime for each case, so that no variable or error of an earlier case can show
    // through.
    VbsRuntime runtime;
    HRESULT hr = RunText(runtime, std::string("x = ") + c.expression);
    std::string shown =
        hr == S_OK ? Text(runtime.global(u"x")) : "error " + std::to_string(hr & 0xFFFF);
    EXPECT_EQ(shown, c.result) << c.expression;
  }
}

TEST(VbsRuntime, ProceduresControlFlowAndArrays) {
  VbsRuntime runtime;
  // Twice(3) makes total 6, Bump raises it to 7 through ByRef, and BumpCopy changes only its own
  // copy. The procedures are called above their definitions. n runs 3, 6, 9, 12, which skips Case
  // 1 To 5 and meets Is >= 12. The loop down from 10 appends 10, 7 and 4, and leaves at 4 because
  // that is below 5, so down is "1074".
  ASSERT_EQ(
      RunText(runtime,
              "total = Twice(3) : Bump total : BumpCopy total\n"
              "Function Twice(n) : Twice = n * 2 : End Function\n"
              "Sub Bump(ByRef v) : v = v + 1 : End Sub\n"
              "Sub BumpCopy(ByVal v) : v = v + 100 : End Sub\n"
              "Dim arr(4), i, s\n"
              "For i = 0 To 4 : arr(i) = i * i : Next\n"
              "For Each v In arr : s = s & v & \",\" : Next\n"
              "ReDim Preserve arr(6) : arr(6) = \"end\"\n"
              "n = 0 : Do Until n >= 10 : n = n + 3 : Loop\n"
              "For i = 10 To 1 Step -3 : down = down & i : If i < 5 Then Exit For\n Next\n"
              "Select Case n\n Case 1 To 5 : kind = \"small\"\n Case Is >= 12 : kind = \"big\"\n"
              "End Select\n"
              "w = 0 : While w < 3 : w = w + 1 : Wend\n"),
      S_OK)
      << Utf16ToUtf8(runtime.lastError().description);
  EXPECT_EQ(Text(runtime.global(u"total")), "Integer:7");
  EXPECT_EQ(Text(runtime.global(u"s")), "String:0,1,4,9,16,");
  EXPECT_EQ(Text(runtime.global(u"n")), "Integer:12");
  EXPECT_EQ(Text(runtime.global(u"down")), "String:1074");
  EXPECT_EQ(Text(runtime.global(u"kind")), "String:big");
  EXPECT_EQ(Text(runtime.global(u"w")), "Integer:3");
  VbsValue arr = runtime.global(u"arr");
  ASSERT_TRUE(arr.isArray());
  // Bounds are upper bounds counted from 0: arr(6) has seven elements. Preserve must keep the old
  // ones, such as 4 * 4 = 16.
  EXPECT_EQ(arr.arrayData()->items.size(), 7u);
  EXPECT_EQ(Text(arr.arrayData()->items[4]), "Integer:16");
  EXPECT_EQ(Text(arr.arrayData()->items[6]), "String:end");

  // Dim a(2) allows the indexes 0 to 2, so 3 is the first one outside.
  VbsRuntime bounds;
  EXPECT_EQ(RunText(bounds, "Dim a(2)\na(3) = 1"), VbsErrorCode(kVbsSubscriptOutOfRange));
  // Lines count from 0, so 1 is the second line.
  EXPECT_EQ(bounds.lastError().position.line, 1);
  EXPECT_EQ(bounds.lastError().description, u"Subscript out of range");
}

TEST(VbsRuntime, RecursionPastTheLimitIsOutOfStackSpace) {
  VbsRuntime runtime;
  // R never stops calling itself; the runtime has to end it with a script error before the native
  // stack runs out.
  EXPECT_EQ(RunText(runtime, "Sub R(n) : R n + 1 : End Sub\nR 0"),
            VbsErrorCode(kVbsOutOfStackSpace));
  VbsRuntime deep;
  // The limit must still leave room for ordinary recursion: F(150) down to F(0) is 151 calls open
  // at once.
  EXPECT_EQ(RunText(deep,
                    "Function F(n) : If n > 0 Then F = F(n - 1) + 1 Else F = 0\nEnd Function\n"
                    "x = F(150)"),
            S_OK);
  EXPECT_EQ(Text(deep.global(u"x")), "Integer:150");
}

TEST(VbsRuntime, HostObjectsAreCalledThroughTheirDispatch) {
  MockObject sender;
  sender.member("Send");
  MockObject scripting;  // the Scriptig item: its members are global
  scripting.member("Select");
  scripting.value("StatusText", VbsValue::string(u"old"));
  scripting.value("RecordPosition", VbsValue::longValue(7));
  MockObject records;
  records.value("Count", VbsValue::longValue(0));
  MockObject windows;
  MockObject window;
  window.value("Records", VbsValue::object(&records));
  // Stands for indexing the collection itself: ws("w") reaches this default member, as ws is a
  // variable and not a method.
  windows.defaultHandler_ = [&](const std::vector<VbsValue>&, VbsValue* out, EXCEPINFO*) {
    *out = VbsValue::object(&window);
    return S_OK;
  };
  // With an argument it answers the window directly, without one the collection. The script takes
  // both ways, and both must end at the same records object.
  scripting.member("Windows",
                   [&](const std::vector<VbsValue>& arguments, VbsValue* out, EXCEPINFO*) {
                     *out = VbsValue::object(arguments.empty() ? &windows : &window);
                     return S_OK;
                   });
  MockObject field;
  field.defaultHandler_ = [](const std::vector<VbsValue>&, VbsValue* out, EXCEPINFO*) {
    *out = VbsValue::string(u"12 High Street");
    return S_OK;
  };
  MockObject rec;
  rec.member("Fields", [&](const std::vector<VbsValue>&, VbsValue* out, EXCEPINFO*) {
    *out = VbsValue::object(&field);
    return S_OK;
  });
  rec.member("Tagged");
  MockObject application;
  application.value("X", VbsValue::integer(5));

  VbsRuntime runtime;
  runtime.addNamedItem(u"Norvane", &application, false);
  // The last argument makes the item's members global, so the script can write Select or
  // StatusText without naming the item. The other items are reached by name only.
  runtime.addNamedItem(u"Scriptig", &scripting, true);
  runtime.addNamedItem(u"sender", &sender, false);
  runtime.addNamedItem(u"rec", &rec, false);
  runtime.addConstant(u"qvxReadFormatCSV", VbsValue::longValue(4));
  // Each line of the script tries one way of reaching a host object; the checks below take them in
  // the same order.
  ASSERT_EQ(RunText(runtime,
                    "sender.Send ,False\n"
                    "Select \"Name\",\"x\"\n"
                    "pos = RecordPosition\n"
                    "Set r = Windows(\"w\").Records\n"
                    "Set ws = Windows : Set r2 = ws(\"w\").Records\n"
                    "ok = r.Count >= Empty\n"
                    "StatusText = rec.fields(\"addr\")\n"
                    "rec.Tagged(2) = True\n"
                    "nx = Norvane.X\n"
                    "fmt = qvxReadFormatCSV\n"),
            S_OK)
      << Utf16ToUtf8(runtime.lastError().description) << " at line "
      << runtime.lastError().position.line;
  ASSERT_EQ(sender.calls().size(), 1u);
  // The argument left out before the comma must still arrive in its place, shown as "~", and not
  // shift False to the front.
  EXPECT_EQ(CallText(sender.calls()[0]), "Send(~,Boolean:False)");
  // A call statement asks for method and property get together, so the host may have the member as
  // either.
  EXPECT_EQ(sender.calls()[0].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  EXPECT_EQ(CallText(scripting.calls()[0]), "Select(String:Name,String:x)");
  EXPECT_EQ(Text(runtime.global(u"pos")), "Long:7");
  EXPECT_EQ(runtime.global(u"r").dispatch(), &records);
  EXPECT_EQ(runtime.global(u"r2").dispatch(), &records) << "through the default member";
  // Count is Long 0 and Empty counts as 0 in the comparison, so >= holds.
  EXPECT_EQ(Text(runtime.global(u"ok")), "Boolean:True");
  // Without Set, the assignment stores the field's default value and not the object. It goes to
  // the global item's property instead of making a new variable, and "fields" finds "Fields"
  // whatever the case.
  EXPECT_EQ(Text(scripting.stored("StatusText")), "String:12 High Street");
  // Assigning to a member with an index is one property put: the index comes first and the new
  // value last.
  const Call& tagged = rec.calls().back();
  EXPECT_EQ(CallText(tagged), "Tagged(Integer:2,Boolean:True)");
  EXPECT_EQ(tagged.flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(Text(runtime.global(u"nx")), "Integer:5");
  EXPECT_EQ(Text(runtime.global(u"fmt")), "Long:4");

  VbsRuntime readOnly;
  readOnly.addConstant(u"qvxReadFormatCSV", VbsValue::longValue(4));
  EXPECT_EQ(RunText(readOnly, "qvxReadFormatCSV = 1"), VbsErrorCode(kVbsIllegalAssignment));
}

TEST(VbsRuntime, VariablesGoByReferenceAndCollectionsEnumerate) {
  MockObject host;
  host.member("Fill");
  // Makes the mock write "filled" back through arguments passed by reference.
  host.byRefOut_ = true;
  MockObject images;
  images.items_ = {VbsValue::string(u"a"), VbsValue::string(u"b")};
  VbsRuntime runtime;
  runtime.addNamedItem(u"host", &host, false);
  runtime.addNamedItem(u"images", &images, false);
  ASSERT_EQ(
      RunText(runtime, "v = 1 : host.Fill v, (v)\nFor Each img In images : all = all & img : Next"),
      S_OK);
  // The bare v is passed by reference and takes the host's value; (v) is passed as a copy, so
  // writing to it could not have changed v.
  EXPECT_EQ(Text(runtime.global(u"v")), "String:filled");
  EXPECT_EQ(Text(runtime.global(u"all")), "String:ab");
}

TEST(VbsRuntime, ArraysCrossToHostsAsSafeArraysOfVariants) {
  MockObject host;
  // Adds up the elements it receives, so the script's 1, 2 and 3 must all cross over to give 6.
  host.member("Count", [](const std::vector<VbsValue>& arguments, VbsValue* out, EXCEPINFO*) {
    if (arguments.empty() || !arguments[0].isArray()) return DISP_E_TYPEMISMATCH;
    std::int32_t total = 0;
    for (const VbsValue& item : arguments[0].arrayData()->items) {
      std::int32_t n = 0;
      VbsToLong(item, &n);
      total += n;
    }
    *out = VbsValue::longValue(total);
    return S_OK;
  });
  host.member("Make", [](const std::vector<VbsValue>&, VbsValue* out, EXCEPINFO*) {
    auto array = std::make_shared<VbsArray>();
    // Upper bounds of 1 and 1 make a 2 by 2 array. The first index varies fastest: b(1, 0) is item
    // 1, "b", and b(0, 1) is item 0 + 1 * 2 = 2, "c". Unequal letters show up any swap of the
    // dimensions.
    array->upperBounds = {1, 1};
    array->items = {VbsValue::string(u"a"), VbsValue::string(u"b"), VbsValue::string(u"c"),
                    VbsValue::string(u"d")};
    *out = VbsValue::array(std::move(array));
    return S_OK;
  });
  VbsRuntime runtime;
  runtime.addNamedItem(u"host", &host, false);
  ASSERT_EQ(RunText(runtime,
                    "Dim a(2) : a(0) = 1 : a(1) = 2 : a(2) = 3\n"
                    "n = host.Count(a)\nb = host.Make()\nt = b(1, 0) & b(0, 1)"),
            S_OK)
      << Utf16ToUtf8(runtime.lastError().description);
  EXPECT_EQ(Text(runtime.global(u"n")), "Long:6");
  EXPECT_EQ(Text(runtime.global(u"t")), "String:bc");
}

TEST(VbsRuntime, HostFailuresAndErrorHandling) {
  MockObject host;
  // By the rules of COM the strings are allocated here and freed by the caller that receives the
  // EXCEPINFO.
  host.member("Fail", [](const std::vector<VbsValue>&, VbsValue*, EXCEPINFO* exception) {
    exception->scode = static_cast<SCODE>(0x80041222u);
    exception->bstrSource = SysAllocString(u"Norvane");
    exception->bstrDescription = SysAllocString(u"The record is locked.");
    return DISP_E_EXCEPTION;
  });
  VbsRuntime runtime;
  runtime.addNamedItem(u"host", &host, false);
  // The run ends with the scode the host filled in, not with DISP_E_EXCEPTION, which only says
  // that there is one.
  EXPECT_EQ(RunText(runtime, "x = 1\nhost.Fail"), static_cast<HRESULT>(0x80041222u));
  EXPECT_EQ(runtime.lastError().source, u"Norvane");
  EXPECT_EQ(runtime.lastError().description, u"The record is locked.");
  EXPECT_EQ(runtime.lastError().position.line, 1);

  VbsRuntime resumed;
  resumed.addNamedItem(u"host", &host, false);
  // After the failed call the script goes on with the next statement. Err.Clear puts the number
  // back to 0, so the 11 read at the end can come only from the division by zero.
  ASSERT_EQ(RunText(resumed,
                    "On Error Resume Next\nhost.Fail\nn = Err.Number : d = Err.Description\n"
                    "Err.Clear : cleared = Err.Number\ny = 1 / 0 : z = Err.Number\n"
                    "On Error GoTo 0\n"),
            S_OK);
  // Err.Number is a signed Long, so 0x80041222 reads as -2147216862.
  EXPECT_EQ(Text(resumed.global(u"n")), "Long:" + std::to_string(static_cast<int>(0x80041222u)));
  EXPECT_EQ(Text(resumed.global(u"d")), "String:The record is locked.");
  EXPECT_EQ(Text(resumed.global(u"cleared")), "Long:0");
  EXPECT_EQ(Text(resumed.global(u"z")), "Long:11");

  VbsRuntime raised;
  EXPECT_EQ(RunText(raised, "Err.Raise 5, \"me\", \"bad\""), VbsErrorCode(5));
  EXPECT_EQ(raised.lastError().description, u"bad");
  VbsRuntime withHelp;
  EXPECT_EQ(RunText(withHelp, "Err.Raise 5, \"me\", \"bad\", \"help.chm\", 77"), VbsErrorCode(5));
  EXPECT_EQ(withHelp.lastError().helpFile, u"help.chm");
  EXPECT_EQ(withHelp.lastError().helpContext, 77u) << "the help context Raise was given";
  // Declaring a is enough for a = 1; the assignment to b is what fails under Option Explicit.
  VbsRuntime strict;
  EXPECT_EQ(RunText(strict, "Option Explicit\nDim a : a = 1 : b = 2"),
            VbsErrorCode(kVbsVariableUndefined));
}

TEST(VbsRuntime, TheScriptsProceduresCanBeCalledFromOutside) {
  VbsRuntime runtime;
  ASSERT_EQ(RunText(runtime, "Function P_E(a, b) : P_E = b & a : End Function"), S_OK);
  VbsValue result;
  // The name is found without regard to case, and the arguments keep their order: a is 1 and b is
  // "a", so b & a gives "a1".
  EXPECT_EQ(runtime.callProcedure(u"p_e", {VbsValue::integer(1), VbsValue::string(u"a")}, &result),
            S_OK);
  EXPECT_EQ(Text(result), "String:a1");
  // An unknown name is reported as an HRESULT of the dispatch layer, not as a script error.
  EXPECT_EQ(runtime.callProcedure(u"nothere", {}, &result), DISP_E_UNKNOWNNAME);
}

TEST(VbsRuntime, AnInterruptFromAnotherThreadStopsALoop) {
  VbsRuntime runtime;
  // The future is declared after the runtime and so destroyed first; its destructor waits for the
  // thread, which is still using the runtime.
  auto done = std::async(std::launch::async, [&] { return RunText(runtime, "Do : Loop"); });
  // Gives the other thread time to get into the loop, so that the interrupt meets a running
  // script.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  VbsRuntimeError error;
  error.code = static_cast<HRESULT>(0x80041206u);
  error.source = u"Norvane";
  error.description = u"The user has interrupted this operation.";
  // Called on this thread while run() is busy on the other; the error passed in becomes the result
  // of that run.
  runtime.interrupt(error);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Waits for the run to end, so that lastError() below is read only once the other thread has
  // finished writing it.
  EXPECT_EQ(done.get(), static_cast<HRESULT>(0x80041206u));
  EXPECT_EQ(runtime.lastError().description, u"The user has interrupted this operation.");
}

}  // namespace
}  // namespace norvane
