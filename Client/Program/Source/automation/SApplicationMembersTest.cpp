// The Application object's members on an offscreen frame: its title,
// visibility, state and rectangle, the clipboard's text, the pictures it
// takes, the pause and detach of a macro, and the members that only the
// script face or another object serves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/automation/SApplication.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/Picture.h"
#include "Platform/com/ScopedCom.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::automation {
namespace {

using com_test::AnsweringObject;

// Checks the Application object's members against a real window, with small doubles for the frame,
// the pictures and the macro services. The fixture makes an MDI frame, resets the single
// application instance and gives it a MembersFrame, which points at that window and counts
// refreshes. The tests then call members and look at the window, the clipboard or a double for the
// effect. As the instance is shared between tests, it is reset both before and after each one.
class MembersFrame final : public ApplicationFrame {
 public:
  WindowHandle frameWindow() override { return window; }
  bool frameVisible() override { return IsWindowVisible(window); }
  void hideFrame() override {}
  void postQuit() override {}
  std::string workspaceName() override { return {}; }
  IRunningObjectTable* runningObjects() override { return nullptr; }
  void refreshMacroState() override { ++refreshes; }

  WindowHandle window = 0;
  int refreshes = 0;
};

// A picture whose properties answer with their own dispids (Type 1, a
// bitmap), noting each read.
struct ReadPicture {
  std::vector<DISPID> reads;
  // Answers 1 for dispid 3 and 100 plus the dispid otherwise, so handle 0 reads as 100 and palette
  // 2 as 102. The lambda holds this, so a ReadPicture must stay where it was built.
  AnsweringObject object{[this](DISPID member, VARIANT* result) {
                           reads.push_back(member);
                           result->vt = VT_I4;
                           result->lVal = member == 3 ? 1 : 100 + member;
                           return S_OK;
                         },
                         IID_IPictureDisp};
};

// A shared picture that hands out the picture it holds.
class HeldSharedPicture final : public com_test::StackDispatchDouble<SharedPicture> {
 public:
  // The picture is only borrowed, so it must outlive this object.
  explicit HeldSharedPicture(IDispatch* picture) : picture_(picture) {}
  // IID_IPictureDisp is refused, which drives put_Picture to its second way, through get_Picture.
  // No reference is added, as the object lives on the test's stack.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_SharedPicture)) {
      return E_NOINTERFACE;
    }
    *object = static_cast<SharedPicture*>(this);
    return S_OK;
  }
  HRESULT get_Picture(IPictureDisp** value) override {
    // The caller owns what it is handed and must release it, which the test checks through the
    // picture's reference count.
    picture_->AddRef();
    *value = static_cast<IPictureDisp*>(picture_);
    return S_OK;
  }
  HRESULT put_Picture(IPictureDisp*) override { return E_NOTIMPL; }
  HRESULT put_Stream(IUnknown*) override { return E_NOTIMPL; }

 private:
  IDispatch* picture_;
};

// Takes over the BSTR, copies it and frees it. Null becomes "(null)", so a test can tell it from
// an empty string.
std::u16string Taken(BSTR text) {
  std::u16string copy = text != nullptr ? std::u16string(text, SysStringLen(text)) : u"(null)";
  SysFreeString(text);
  return copy;
}

class ApplicationMembers : public ::testing::Test {
 protected:
  // The window must exist before the frame is handed over, and the reset comes before setFrame so
  // that nothing from an earlier test remains.
  void SetUp() override {
    ui_test::EnsureUiThread();
    frame_.window = ui_test::MakeMdiTestFrame().frame;
    ASSERT_NE(frame_.window, 0u);
    app().resetForTest();
    app().setFrame(&frame_);
  }
  void TearDown() override {
    // The reset runs while the window still exists, so the application does not work with a
    // destroyed one.
    app().resetForTest();
    DestroyWindow(frame_.window);
  }
  static SApplication& app() { return SApplication::instance(); }

  MembersFrame frame_;
};

TEST_F(ApplicationMembers, AnEmptyCaptionShowsAnEmptyTitleAndANullOneRestoresTheName) {
  // An empty BSTR is not null, so put_Caption stores it and captionText gives an empty title
  // instead of the product name.
  ScopedBstr empty(SysAllocString(u""));
  EXPECT_EQ(app().put_Caption(empty.get()), S_OK);
  EXPECT_EQ(GetWindowText(frame_.window), u"");
  BSTR caption = nullptr;
  EXPECT_EQ(app().get_Caption(&caption), S_OK);
  EXPECT_EQ(Taken(caption), u"");

  ScopedBstr cards(SysAllocString(u"Cards"));
  EXPECT_EQ(app().put_Caption(cards.get()), S_OK);
  EXPECT_EQ(GetWindowText(frame_.window), u"Cards");
  // Null drops the stored caption, so the title and get_Caption both fall back to the product
  // name.
  EXPECT_EQ(app().put_Caption(nullptr), S_OK);
  EXPECT_EQ(GetWindowText(frame_.window), u"Norvane");
  EXPECT_EQ(app().get_Caption(&caption), S_OK);
  EXPECT_EQ(Taken(caption), u"Norvane");
}

TEST_F(ApplicationMembers, VisibleStateAndRectangleGoToTheFrame) {
  VARIANT_BOOL visible = 0;
  EXPECT_EQ(app().get_Visible(&visible), S_OK);
  EXPECT_EQ(visible, VARIANT_TRUE);
  EXPECT_EQ(app().put_Visible(VARIANT_FALSE), S_OK);
  EXPECT_FALSE(IsWindowVisible(frame_.window));
  EXPECT_EQ(app().get_Visible(&visible), S_OK);
  EXPECT_EQ(visible, VARIANT_FALSE);
  // Only the low 16 bits say whether to show.
  EXPECT_EQ(app().put_Visible(static_cast<VARIANT_BOOL>(1)), S_OK);
  EXPECT_TRUE(IsWindowVisible(frame_.window));
  EXPECT_EQ(app().get_Visible(nullptr), E_POINTER);

  for (std::int16_t wrong : {std::int16_t{3}, std::int16_t{-1}}) {
    // Error information is kept per thread, so it is cleared first. What GetErrorInfo finds must
    // then come from this call, and it hands over a reference to release.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(app().put_WindowState(wrong), E_INVALIDARG) << wrong;
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_OK) << "the failure carries error information";
    if (info != nullptr) info->Release();
  }
  std::int16_t state = -1;
  // Starts from the normal state and ends with 0, so each step is a real change and the frame is
  // restored before its rectangle is tested.
  for (std::int16_t wanted : {std::int16_t{1}, std::int16_t{2}, std::int16_t{0}}) {
    EXPECT_EQ(app().put_WindowState(wanted), S_OK);
    EXPECT_EQ(app().get_WindowState(&state), S_OK);
    EXPECT_EQ(state, wanted);
  }

  // The starting size is read and not assumed, as it depends on the test frame. The width is then
  // changed relative to it, and the height must come back untouched.
  std::int32_t width = 0;
  std::int32_t height = 0;
  ASSERT_EQ(app().get_Width(&width), S_OK);
  ASSERT_EQ(app().get_Height(&height), S_OK);
  EXPECT_EQ(app().put_Left(40), S_OK);
  EXPECT_EQ(app().put_Top(30), S_OK);
  EXPECT_EQ(app().put_Width(width - 100), S_OK);
  std::int32_t value = 0;
  EXPECT_EQ(app().get_Left(&value), S_OK);
  EXPECT_EQ(value, 40);
  EXPECT_EQ(app().get_Top(&value), S_OK);
  EXPECT_EQ(value, 30);
  EXPECT_EQ(app().get_Width(&value), S_OK);
  EXPECT_EQ(value, width - 100);
  EXPECT_EQ(app().get_Height(&value), S_OK);
  EXPECT_EQ(value, height) << "a new width keeps the height";
}

TEST_F(ApplicationMembers, ClipboardTextGoesAsUnicodeAndAnsiTextAndAnsiTextAloneReadsBack) {
  ScopedBstr text(SysAllocString(u"caf\u00e9 cards"));
  ASSERT_EQ(app().put_ClipboardText(text.get()), S_OK);
  // Reads the clipboard directly, not through get_ClipboardText, to prove that both formats were
  // put there. The accented letter is one byte, 0xE9, in the ANSI text.
  ASSERT_TRUE(OpenClipboard(frame_.window));
  HGLOBAL wide = GetClipboardData(CF_UNICODETEXT);
  HGLOBAL narrow = GetClipboardData(CF_TEXT);
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"caf\u00e9 cards");
  EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(narrow))), "caf\xe9 cards");
  GlobalUnlock(wide);
  GlobalUnlock(narrow);

  // Text put there as ANSI alone reads back as wide text.
  EmptyClipboard();
  // sizeof counts the terminating zero, so 6 bytes go in: five letters and the zero. The clipboard
  // is still open from the checks above, so it can be emptied and filled here.
  const char ansi[] = "na\xefve";
  ASSERT_NE(SetClipboardData(CF_TEXT, GlobalFromBytes(ansi, sizeof ansi)), nullptr);
  // Closed before the member is called, which opens the clipboard for itself.
  CloseClipboard();
  BSTR read = nullptr;
  EXPECT_EQ(app().get_ClipboardText(&read), S_OK);
  EXPECT_EQ(Taken(read), u"na\u00efve");

  // While the clipboard is held the put fails and says so.
  ASSERT_TRUE(OpenClipboard(frame_.window));
  EXPECT_EQ(app().put_ClipboardText(text.get()), hresultFrom(0x80070005u));
  CloseClipboard();
}

TEST_F(ApplicationMembers, APictureIsReadAsAPictureOrThroughASharedPictureAndAnythingElseRefused) {
  ReadPicture direct;
  EXPECT_EQ(app().put_Picture(&direct.object), S_OK);
  // Dispids 3, 0 and 2 are the type, the handle and the palette, in the order put_Picture reads
  // them.
  EXPECT_EQ(direct.reads, (std::vector<DISPID>{3, 0, 2}));

  ReadPicture held;
  HeldSharedPicture shared(&held.object);
  EXPECT_EQ(app().put_Picture(&shared), S_OK);
  EXPECT_EQ(held.reads, (std::vector<DISPID>{3, 0, 2}));
  // One reference is the object's own. A count of 2 would mean that put_Picture kept the one
  // get_Picture added.
  EXPECT_EQ(held.object.references, 1u) << "the picture handed out is released";

  int calls = 0;
  // Made without a picture interface, so both queries in put_Picture fail before a property is
  // read.
  AnsweringObject neither([&](DISPID, VARIANT*) {
    ++calls;
    return S_OK;
  });
  EXPECT_EQ(app().put_Picture(&neither), E_NOINTERFACE);
  EXPECT_EQ(app().put_Picture(nullptr), E_NOINTERFACE);
  EXPECT_EQ(calls, 0) << "nothing is read from an object that is not a picture";
}

TEST_F(ApplicationMembers, APausedMacroPausesOnceAndADetachedOneDetachesOnce) {
  // Any address will do as a command here: pause itself only compares it with null and traces it.
  int command = 0;
  auto* context = new scripting::MacroContext(&command);
  ScopedBstr text(SysAllocString(u"Waiting for you"));
  // Neither 0 nor a number 1000 past the live one names a context, so WithMacroCommand refuses
  // before the change runs.
  EXPECT_EQ(app().pause(text.get(), 0), E_INVALIDARG);
  EXPECT_EQ(app().detach(text.get(), context->value() + 1000), E_INVALIDARG);

  // Hidden by hand, since a missing or hidden frame must fail with E_FAIL and leave the context
  // running.
  ShowWindow(frame_.window, kSwHide);
  EXPECT_EQ(app().pause(text.get(), context->value()), E_FAIL) << "a hidden frame has no user";
  EXPECT_FALSE(context->isPaused());
  ShowWindow(frame_.window, kSwShowNormal);

  EXPECT_EQ(app().pause(text.get(), context->value()), S_OK);
  EXPECT_TRUE(context->isPaused());
  EXPECT_EQ(context->pauseMessage(), u"Waiting for you");
  // The count follows real changes: 1 after the first pause, still 1 after the refused second one,
  // and 2 after pauseOff.
  EXPECT_EQ(frame_.refreshes, 1);
  ScopedBstr other(SysAllocString(u"Other"));
  EXPECT_EQ(app().pause(other.get(), context->value()), S_FALSE);
  EXPECT_EQ(context->pauseMessage(), u"Waiting for you") << "a second pause changes nothing";
  EXPECT_EQ(frame_.refreshes, 1);
  EXPECT_EQ(app().pauseOff(context->value()), S_OK);
  EXPECT_FALSE(context->isPaused());
  EXPECT_EQ(frame_.refreshes, 2);

  EXPECT_EQ(app().detach(text.get(), context->value()), S_OK);
  EXPECT_TRUE(context->detached());
  EXPECT_EQ(app().detach(other.get(), context->value()), S_FALSE);
  // The refused call's text, "Other", has not replaced the message.
  EXPECT_EQ(context->pauseMessage(), u"Waiting for you");
  // Gives up the test's own reference. The members have already released the ones they took.
  context->Release();
}

TEST_F(ApplicationMembers, MembersOfTheScriptFaceAndOfMissingFacesAreRefused) {
  EXPECT_EQ(app().putS(nullptr), E_UNEXPECTED);
  EXPECT_EQ(app().Play(nullptr, -2), E_UNEXPECTED);
  EXPECT_EQ(app().PlayText(nullptr), E_UNEXPECTED);
  // A pointer that is not null to begin with, so finding null afterwards proves that the member
  // cleared it. It is never followed.
  automation::EmailSender* sender = reinterpret_cast<automation::EmailSender*>(1);
  EXPECT_EQ(app().EmailSender(nullptr, nullptr, nullptr, nullptr, &sender), E_UNEXPECTED);
  EXPECT_EQ(sender, nullptr);
  EXPECT_EQ(app().AmazonS3(nullptr, nullptr, nullptr, nullptr), E_POINTER);

  // Without the factory thread there are no script-thread faces.
  automation::Windows* windows = nullptr;
  // This code comes from the factory check in collectionFace, which runs before a collection is
  // made.
  EXPECT_EQ(app().get_Windows(&windows), hresultFrom(0x80041243u));
  automation::Databases* databases = nullptr;
  EXPECT_EQ(app().get_Databases(&databases), hresultFrom(0x80041243u));
  // Fails earlier than the two above: the frame gives no window object, so get_ActiveWindow
  // returns before it looks for a factory.
  automation::Window* window = nullptr;
  EXPECT_EQ(app().get_ActiveWindow(&window), hresultFrom(0x80041217u))
      << "no record window is open";
  EXPECT_EQ(window, nullptr);
}

// A macro of the given safety level runs on the calling thread.
class MacroAtLevel final : public ScriptingServices {
 public:
  explicit MacroAtLevel(int level) : level_(level) {}
  int currentMacroSafetyLevel() override { return level_; }

 private:
  int level_;
};

TEST_F(ApplicationMembers, OnlyACompletelyTrustedCallerGetsAsFarAsTheOtherProgram) {
  // Starts at 7 so that a 0 afterwards shows that the member wrote it, even when it refuses.
  std::int32_t result = 7;
  {
    // Level 4 is still below kNoMacroSafetyLevel, so the call is refused before the three texts
    // are used.
    MacroAtLevel trusted(4);
    // The double stands in for the scripting services only within this block. After it the call
    // runs with no macro, which is allowed.
    ScopedNeighbour<ScriptingServices> installed(&trusted);
    EXPECT_EQ(app().ExecuteDDECommand(nullptr, nullptr, nullptr, &result),
              hresultFrom(0x80041222u));
    EXPECT_EQ(result, 0);
  }
  // Trusted, it talks to whatever answers; here nothing does.
  ScopedBstr name(SysAllocString(u"NoSuchProgram"));
  result = 7;
  // A different code from the one above shows that the call got past the safety test and failed
  // only because no program answered.
  EXPECT_EQ(app().ExecuteDDECommand(name.get(), nullptr, nullptr, &result),
            hresultFrom(0x80041266u));
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace norvane::automation
