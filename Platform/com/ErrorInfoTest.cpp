/*
 * Checks the error object's two sides and the slot that each thread keeps for its current error.
 * The helpers build an object through its write side, hand back its read side and put it in the
 * calling thread's slot. The tests then follow it by its reference counts: setting adds the
 * thread's reference, getting moves that reference to the caller, and a second thread must find
 * its own slot empty.
 */
#include "Platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Turns a returned BSTR into a string and frees it, so the caller's pointer is dangling afterwards
// and must be refilled before it is read again. The length comes from SysStringLen, not from a
// terminator. A null BSTR gives an empty string, so a field never set and an empty one look alike
// here.
std::u16string take(BSTR text) {
  std::u16string result = text == nullptr ? u"" : std::u16string(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

// A new error object with source and description, through its read side.
IErrorInfo* makeError(const char16_t* source, const char16_t* description) {
  ICreateErrorInfo* create = nullptr;
  EXPECT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetSource(source);
  create->SetDescription(description);
  IErrorInfo* info = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  // QueryInterface added a reference for info, so dropping the write side leaves exactly one,
  // which the caller must release.
  create->Release();
  return info;
}

// Makes a new error object the thread's error information; the thread
// holds its only reference.
void setError(const char16_t* source, const char16_t* description) {
  IErrorInfo* info = makeError(source, description);
  SetErrorInfo(0, info);
  // SetErrorInfo took its own reference, so this one must go or the object would outlive the slot.
  info->Release();
}

TEST(ErrorInfo, FieldsWrittenThroughOneSideAreReadThroughTheOther) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  const GUID guid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(create->SetGUID(guid), S_OK);
  EXPECT_EQ(create->SetSource(u"Norvane"), S_OK);
  EXPECT_EQ(create->SetDescription(u"Command not allowed."), S_OK);
  EXPECT_EQ(create->SetHelpFile(u"/help/norvane.chm"), S_OK);
  EXPECT_EQ(create->SetHelpContext(28041), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  void* unknown = nullptr;
  EXPECT_EQ(create->QueryInterface(IID_IDispatch, &unknown), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  // From here info holds the last reference, which is why the Release that ends this test must
  // return 0.
  create->Release();

  GUID read{};
  EXPECT_EQ(info->GetGUID(&read), S_OK);
  EXPECT_EQ(read, guid);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetSource(&text), S_OK);
  EXPECT_EQ(take(text), u"Norvane");
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(take(text), u"Command not allowed.");
  ASSERT_EQ(info->GetHelpFile(&text), S_OK);
  EXPECT_EQ(take(text), u"/help/norvane.chm");
  DWORD context = 0;
  EXPECT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 28041u);
  EXPECT_EQ(info->GetSource(nullptr), E_POINTER);
  EXPECT_EQ(info->Release(), 0u);
}

TEST(ErrorInfo, GetHandsTheObjectOverAndClearsTheThreadsSlot) {
  IErrorInfo* info = makeError(u"Norvane", u"first");
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  EXPECT_EQ(info->Release(), 1u);  // the thread holds the other reference

  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  // The slot's reference moved to got without a new one being added. The next call overwrites got
  // with null, and the single Release through info below still frees the object.
  EXPECT_EQ(got, info);
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(info->Release(), 0u);

  // Setting replaces the old object, and null clears.
  setError(u"a", u"b");
  // The slot held the only reference to the first object, so replacing it frees that object.
  setError(u"Norvane", u"second");
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(GetErrorInfo(0, &got), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, InformationSetOnOneThreadIsNotSeenOnAnother) {
  setError(u"Norvane", u"mine");

  bool otherSawNone = false;
  bool otherGotOwn = false;
  std::thread other([&] {
    IErrorInfo* got = nullptr;
    otherSawNone = GetErrorInfo(0, &got) == S_FALSE && got == nullptr;
    setError(u"Norvane", u"theirs");
    // Stays null if GetDescription gives nothing; take then returns an empty string and the
    // comparison fails instead of reading a stale pointer.
    BSTR text = nullptr;
    if (GetErrorInfo(0, &got) == S_OK) {
      got->GetDescription(&text);
      otherGotOwn = take(text) == u"theirs";
      got->Release();
    }
    // Left set: the thread's end releases it.
    setError(u"Norvane", u"left");
  });
  // The two flags are plain bools written by the other thread, so they may be read only after the
  // join.
  other.join();
  EXPECT_TRUE(otherSawNone);
  EXPECT_TRUE(otherGotOwn);

  // This thread's error is still "mine", although the other thread set two errors, fetched one and
  // ended with the second still in its slot.
  IErrorInfo* got = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &got), S_OK);
  BSTR text = nullptr;
  got->GetDescription(&text);
  EXPECT_EQ(take(text), u"mine");
  got->Release();
}

}  // namespace
