// Shared pictures: their marshalled form, the unmarshaller's refusal of
// damaged forms, pictures read from the start each time, and a copy that
// arrives from another process.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "Components/Qorv32/NorvaneInterfaces.h"
#include "Components/Qorv32/Qorv32TestSupport.h"
#include "Platform/com/ComTestSupport.h"
#include "Platform/com/Marshal.h"
#include "Platform/com/Picture.h"
#include "Platform/com/RunningObjectTable.h"
#include "Platform/core/ForkedPeer.h"
#include "Platform/core/MessageLoop.h"

namespace {

using norvane::automation::IID_SharedPicture;
using norvane::automation::SharedPicture;
using qorv32_test::InstalledLibrary;

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The caller owns the one reference it gets back. The check is EXPECT_EQ because gtest's ASSERT
// macros work only in functions that return void; the same holds for the other helpers here that
// return a value.
IStream* streamOver(Bytes bytes) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateMemoryStream(std::move(bytes), &stream), S_OK);
  return stream;
}

// Size 0 asks for the whole stream, and a false third argument keeps the picture's original
// format, so savedBytes can later be compared with the bytes given here. The stream is dropped
// once loading is done; the caller releases the picture.
IPictureDisp* pictureOf(const Bytes& bytes) {
  IStream* stream = streamOver(bytes);
  IPictureDisp* picture = nullptr;
  EXPECT_EQ(OleLoadPicture(stream, 0, false, IID_IPictureDisp, reinterpret_cast<void**>(&picture)),
            S_OK);
  stream->Release();
  return picture;
}

// What a picture saves.
Bytes savedBytes(IUnknown* picture) {
  IPersistStream* persist = nullptr;
  EXPECT_EQ(picture->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
  // A picture that cannot be saved counts as empty, so the caller's comparison fails instead of
  // the test crashing.
  if (persist == nullptr) return {};
  IStream* stream = streamOver({});
  EXPECT_EQ(persist->Save(stream, false), S_OK);
  persist->Release();
  // Saving leaves the position behind the last byte written; without the rewind the read would
  // find nothing.
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  Bytes bytes;
  EXPECT_EQ(ReadStreamToEnd(stream, &bytes), S_OK);
  stream->Release();
  return bytes;
}

// Rewinds, reads everything and leaves the position at the end. The stream stays the caller's, and
// whoever reads it next has to seek first.
Bytes contentOf(IStream* stream) {
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  Bytes bytes;
  EXPECT_EQ(ReadStreamToEnd(stream, &bytes), S_OK);
  return bytes;
}

// The count is written as given and not checked against rest, which lets the tests build damaged
// forms: countThen(10, "abcde") gives 0A, seven zero bytes and five letters, 13 bytes in all.
Bytes countThen(std::uint64_t count, const Bytes& rest) {
  Bytes form;
  // Lowest byte first: a count of 20 starts with 0x14, and 1 << 40 sets only the sixth byte, to 1.
  for (int i = 0; i < 8; ++i) form.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
  form.insert(form.end(), rest.begin(), rest.end());
  return form;
}

class SharedPictures : public InstalledLibrary {
 protected:
  void SetUp() override {
    InstalledLibrary::SetUp();
    install();
  }
  SharedPicture* newShared() {
    return create<SharedPicture>(qorv32::CLSID_SharedPicture, IID_SharedPicture);
  }
  IMarshal* unmarshaller() {
    return create<IMarshal>(qorv32::CLSID_SharedPictureUnmarshaller, IID_IMarshal);
  }
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does not
  // load it, and a library that is not loaded counts as not in use.
  bool libraryInUse() {
    void* handle = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    auto canUnload = reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
    // S_FALSE means that the library still has something alive. The answer is stored before
    // dlclose, after which the function may no longer be mapped.
    bool inUse = canUnload != nullptr && canUnload() == S_FALSE;
    ::dlclose(handle);
    return inUse;
  }
};

TEST_F(SharedPictures, EmptyOneMarshalsAsEightZeroBytesAndComesBackEmpty) {
  SharedPicture* shared = newShared();
  ASSERT_NE(shared, nullptr);
  IMarshal* marshal = nullptr;
  ASSERT_EQ(shared->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
  DWORD size = 0;
  EXPECT_EQ(marshal->GetMarshalSizeMax(IID_SharedPicture, shared, MSHCTX_LOCAL, nullptr, 0, &size),
            S_OK);
  // The count field alone: 8 bytes plus no picture bytes.
  EXPECT_EQ(size, 8u);
  IStream* form = streamOver({});
  ASSERT_EQ(marshal->MarshalInterface(form, IID_SharedPicture, shared, MSHCTX_LOCAL, nullptr, 0),
            S_OK);
  EXPECT_EQ(contentOf(form), Bytes(8, 0));
  marshal->Release();

  // The same object now goes through the general calls, which find the unmarshaller by themselves.
  // The copy differs from the original although both live in one process, because the picture
  // travels by value.
  IStream* rebuilt = streamOver({});
  ASSERT_EQ(CoMarshalInterface(rebuilt, IID_SharedPicture, shared, MSHCTX_LOCAL, nullptr, 0), S_OK);
  rebuilt->Seek(0, STREAM_SEEK_SET, nullptr);
  SharedPicture* copy = nullptr;
  ASSERT_EQ(CoUnmarshalInterface(rebuilt, IID_SharedPicture, reinterpret_cast<void**>(&copy)),
            S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, shared);
  // A pointer that is not null to begin with shows that a failing get_Picture clears it.
  IPictureDisp* picture = reinterpret_cast<IPictureDisp*>(&picture);
  EXPECT_EQ(copy->get_Picture(&picture), E_UNEXPECTED);
  EXPECT_EQ(picture, nullptr);
  copy->Release();
  rebuilt->Release();
  form->Release();
  shared->Release();
}

// Each form has to give E_FAIL and a null object. The last case guards the width of the
// comparison: (1 << 32) + 1 cut to 32 bits would be 1, which the single byte "y" would satisfy.
TEST_F(SharedPictures, DamagedFormsFailBeforeAnythingIsKept) {
  struct Case {
    const char* name;
    Bytes form;
  } cases[] = {
      {"shorter than the count", {1, 0, 0, 0}},
      {"ends inside the announced bytes", countThen(10, bytesOf("abcde"))},
      {"count beyond the stream", countThen(std::uint64_t{1} << 40, {})},
      {"count beyond the limit", countThen(qorv32::kMaxSharedPictureBytes + 1, bytesOf("x"))},
      {"count wider than 32 bits", countThen((std::uint64_t{1} << 32) + 1, bytesOf("y"))},
  };
  for (const Case& c : cases) {
    IMarshal* marshal = unmarshaller();
    ASSERT_NE(marshal, nullptr);
    IStream* stream = streamOver(c.form);
    void* object = &object;
    EXPECT_EQ(marshal->UnmarshalInterface(stream, IID_SharedPicture, &object), E_FAIL) << c.name;
    EXPECT_EQ(object, nullptr) << c.name;
    // Both references go before the library is asked, so nothing this test holds can keep it in
    // use.
    stream->Release();
    marshal->Release();
    EXPECT_FALSE(libraryInUse()) << c.name;  // no picture object was left
  }
}

// The first get reads the held bytes to their end, so the second gives the same picture only if
// reading starts over. The original is released before either, which shows that the shared picture
// needs only what it kept.
TEST_F(SharedPictures, EachGetReadsANewPictureFromTheStart) {
  const Bytes kBytes = bytesOf("GIF89a picture bytes");
  SharedPicture* shared = newShared();
  IPictureDisp* original = pictureOf(kBytes);
  ASSERT_EQ(shared->put_Picture(original), S_OK);
  original->Release();
  IPictureDisp* first = nullptr;
  IPictureDisp* second = nullptr;
  ASSERT_EQ(shared->get_Picture(&first), S_OK);
  ASSERT_EQ(shared->get_Picture(&second), S_OK);
  // The first picture is still held when the second is made, so equal addresses could only mean
  // the same object.
  EXPECT_NE(first, second);
  EXPECT_EQ(savedBytes(first), kBytes);
  EXPECT_EQ(savedBytes(second), kBytes);
  first->Release();
  second->Release();

  // The marshalled form carries the count and the bytes.
  IStream* form = streamOver({});
  ASSERT_EQ(CoMarshalInterface(form, IID_SharedPicture, shared, MSHCTX_LOCAL, nullptr, 0), S_OK);
  Bytes written = contentOf(form);
  // CoMarshalInterface puts 16 bytes of its own ahead of the object's form. With 20 picture bytes
  // the total is 16 + 8 + 20 = 44. The size is asserted first because the next line steps 16 bytes
  // into the vector.
  ASSERT_EQ(written.size(), 16 + 8 + kBytes.size());
  EXPECT_EQ(Bytes(written.begin() + 16, written.end()), countThen(kBytes.size(), kBytes));
  form->Release();
  shared->Release();
}

// Bytes put as a stream come back unchanged from the picture made of them. A null stream and a
// null picture are refused with different codes, E_UNEXPECTED and E_POINTER.
TEST_F(SharedPictures, StreamPutHandsOverBytesAsTheyAre) {
  const Bytes kBytes = bytesOf("BM raw picture");
  SharedPicture* shared = newShared();
  EXPECT_EQ(shared->put_Stream(nullptr), E_UNEXPECTED);
  IStream* given = streamOver(kBytes);
  ASSERT_EQ(shared->put_Stream(given), S_OK);
  given->Release();
  IPictureDisp* picture = nullptr;
  ASSERT_EQ(shared->get_Picture(&picture), S_OK);
  EXPECT_EQ(savedBytes(picture), kBytes);
  picture->Release();
  EXPECT_EQ(shared->put_Picture(nullptr), E_POINTER);
  shared->Release();
}

TEST_F(SharedPictures, OneFromAnotherProcessArrivesAsAnIndependentCopy) {
  const Bytes kBytes = bytesOf("JFIF picture from the child");
  // The name is made before the fork, so both processes hold the same one, and the process id
  // keeps test runs side by side apart. CreateItemMoniker takes the delimiter separately, hence
  // the + 1 that skips the "!".
  const std::u16string name =
      u"!picture-holder-" + norvane::Utf8ToUtf16(std::to_string(::getpid()));
  norvane::testing_peer::ForkedPeer child([&](int report, int) {
    CoInitialize(nullptr);
    SharedPicture* shared = newShared();
    IPictureDisp* picture = pictureOf(kBytes);
    // This return and the next come before the ready value is written, so the parent does not go
    // on to look for a holder that was never registered.
    if (shared == nullptr || picture == nullptr || FAILED(shared->put_Picture(picture))) return 1;
    // Hands the shared picture out as property 0.
    com_test::AnsweringObject holder([shared](DISPID member, VARIANT* result) {
      if (member != 0 || result == nullptr) return DISP_E_MEMBERNOTFOUND;
      // The reference belongs to the variant and is released when the variant is cleared.
      shared->AddRef();
      result->vt = VT_DISPATCH;
      result->pdispVal = shared;
      return S_OK;
    });
    IRunningObjectTable* table = nullptr;
    IMoniker* moniker = nullptr;
    DWORD cookie = 0;
    if (FAILED(GetRunningObjectTable(0, &table)) ||
        FAILED(CreateItemMoniker(u"!", name.c_str() + 1, &moniker)) ||
        FAILED(table->Register(0, &holder, moniker, &cookie))) {
      return 2;
    }
    // Written only after registration, so the parent's lookup cannot run ahead of it.
    norvane::testing_peer::WriteValue(report, 1);
    // CoInitialize made this a single-threaded apartment, where calls from other processes arrive
    // as messages. Without the loop the parent's Invoke would get no answer.
    norvane::Msg msg;
    while (norvane::GetMessage(&msg, 0, 0, 0) > 0) norvane::DispatchMessage(&msg);
    return 0;
  });
  std::uint32_t ready = 0;
  ASSERT_TRUE(child.read(&ready));

  IRunningObjectTable* table = nullptr;
  ASSERT_EQ(GetRunningObjectTable(0, &table), S_OK);
  IMoniker* moniker = nullptr;
  ASSERT_EQ(CreateItemMoniker(u"!", name.c_str() + 1, &moniker), S_OK);
  IUnknown* found = nullptr;
  ASSERT_EQ(table->GetObject(moniker, &found), S_OK);
  moniker->Release();
  IDispatch* holder = nullptr;
  ASSERT_EQ(found->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&holder)), S_OK);
  found->Release();
  VARIANT value;
  VariantInit(&value);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // This call runs in the child, and its result crosses the process boundary by value on the way
  // back.
  ASSERT_EQ(holder->Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
            S_OK);
  holder->Release();
  ASSERT_EQ(value.vt, VT_DISPATCH);

  // The child goes; the copy is this process's own.
  child.command(0);
  ::kill(child.pid(), SIGKILL);
  // From here on a mere proxy for the child's object would have nobody to answer it, so the calls
  // below succeed only on a real copy.
  child.wait();
  SharedPicture* copy = nullptr;
  ASSERT_EQ(value.pdispVal->QueryInterface(IID_SharedPicture, reinterpret_cast<void**>(&copy)),
            S_OK);
  IPictureDisp* picture = nullptr;
  ASSERT_EQ(copy->get_Picture(&picture), S_OK);
  EXPECT_EQ(savedBytes(picture), kBytes);
  picture->Release();
  copy->Release();
  VariantClear(&value);
}

}  // namespace
