// Memory streams and the picture object that keeps the bytes it was loaded
// from.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/com/Picture.h"
#include "Platform/com/Stream.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The caller owns the returned reference. The expectation does not stop the test, so a failed
// creation returns null.
IStream* streamOver(Bytes bytes) {
  IStream* stream = nullptr;
  EXPECT_EQ(CreateMemoryStream(std::move(bytes), &stream), S_OK);
  return stream;
}

// The steps build on each other: each one relies on the position and contents the previous one
// left.
TEST(MemoryStream, ReadsWritesSeeksAndCopies) {
  IStream* stream = streamOver({1, 2, 3, 4, 5});
  std::uint8_t buffer[8] = {};
  ULONG got = 0;
  ASSERT_EQ(stream->Read(buffer, 3, &got), S_OK);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(buffer[2], 3);
  ASSERT_EQ(stream->Read(buffer, 8, &got), S_OK);  // past the end: fewer
  EXPECT_EQ(got, 2u);
  std::uint64_t position = 0;
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(stream->Seek(-2, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 3u);
  const std::uint8_t more[] = {9, 9, 9};
  // Writing 3 bytes at position 3 of 5 replaces 4 and 5 and adds one: the stream is now 1, 2, 3,
  // 9, 9, 9 with the position at 6.
  ASSERT_EQ(stream->Write(more, 3, &got), S_OK);  // overwrites and grows
  // Starts at a wrong value, so that the 0 below proves the call wrote it.
  std::uint64_t left = 7;
  ASSERT_EQ(StreamBytesLeft(stream, &left), S_OK);
  EXPECT_EQ(left, 0u);

  IStream* target = streamOver({});
  ASSERT_EQ(stream->Seek(1, STREAM_SEEK_SET, nullptr), S_OK);
  std::uint64_t read = 0, written = 0;
  ASSERT_EQ(stream->CopyTo(target, 100, &read, &written), S_OK);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(written, 5u);
  // Copying left the target's position at its end; without this rewind nothing would be read back.
  ASSERT_EQ(target->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  Bytes copied;
  ASSERT_EQ(ReadStreamToEnd(target, &copied), S_OK);
  EXPECT_EQ(copied, (Bytes{2, 3, 9, 9, 9}));
  ASSERT_EQ(stream->SetSize(2), S_OK);
  ASSERT_EQ(StreamBytesLeft(stream, &left), S_OK);  // the position stays past the new end
  EXPECT_EQ(left, 0u);
  target->Release();
  stream->Release();
}

TEST(LoadedPicture, KeepsAndSavesTheBytesItWasLoadedFrom) {
  struct Case {
    const char* name;
    std::int32_t size;
    HRESULT result;
    Bytes kept;
  } cases[] = {
      {"the rest of the stream", 0, S_OK, {3, 4, 5, 6}},
      {"a given size", 2, S_OK, {3, 4}},
      {"more than the stream holds", 5, E_FAIL, {}},
  };
  for (const Case& c : cases) {
    IStream* stream = streamOver({1, 2, 3, 4, 5, 6});
    // Loading has to start at the stream's position, so the bytes 1 and 2 must not appear in any
    // kept result.
    ASSERT_EQ(stream->Seek(2, STREAM_SEEK_SET, nullptr), S_OK);
    IPersistStream* picture = nullptr;
    EXPECT_EQ(OleLoadPicture(stream, c.size, false, IID_IPersistStream,
                             reinterpret_cast<void**>(&picture)),
              c.result)
        << c.name;
    // Released before Save, so the picture cannot depend on this test's reference to the source
    // stream.
    stream->Release();
    // The failing case must leave the pointer null and has nothing to save.
    if (picture == nullptr) continue;
    IStream* saved = streamOver({});
    ASSERT_EQ(picture->Save(saved, true), S_OK);
    ASSERT_EQ(saved->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    Bytes bytes;
    EXPECT_EQ(ReadStreamToEnd(saved, &bytes), S_OK) << c.name;
    EXPECT_EQ(bytes, c.kept) << c.name;
    IPictureDisp* disp = nullptr;
    // The picture must also answer for its display interface, not only for persistence.
    EXPECT_EQ(picture->QueryInterface(IID_IPictureDisp, reinterpret_cast<void**>(&disp)), S_OK);
    if (disp != nullptr) disp->Release();
    saved->Release();
    picture->Release();
  }
}

}  // namespace
