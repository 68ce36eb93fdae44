// The stream that writes to a file descriptor.
#include "Platform/com/FileStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the file back independently of the stream; a file that cannot be opened gives no bytes.
Bytes FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FileStream, WritesSeeksAndEndsTheFileWhereAsked) {
  const std::string path = testing::TempDir() + "file-stream.bin";
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  auto* stream = new FileStream(file);
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  ULONG done = 0;
  EXPECT_EQ(stream->Write(bytes, 5, &done), S_OK);
  EXPECT_EQ(done, 5u);
  std::uint64_t position = 0;
  // Two back from the end of 5 bytes is offset 3. The one-byte write that follows moves the
  // position to 4 and leaves 1, 2, 3, 1, 5 in the file.
  EXPECT_EQ(stream->Seek(-2, STREAM_SEEK_END, &position), S_OK);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(stream->Write(bytes, 1, nullptr), S_OK);
  // Offset -9 lies before the start of the file. The refused seek leaves the descriptor at 4, as
  // the later STREAM_SEEK_CUR query confirms.
  EXPECT_EQ(stream->Seek(-9, STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);
  // The size changes, the position stays.
  EXPECT_EQ(stream->SetSize(2), S_OK);
  EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
  EXPECT_EQ(position, 4u);

  std::uint8_t buffer[4] = {};
  // Starting from 7 shows that the refused call itself writes the 0; the two counts below do the
  // same for CopyTo.
  done = 7;
  EXPECT_EQ(stream->Read(buffer, 4, &done), E_NOTIMPL);
  EXPECT_EQ(done, 0u);
  std::uint64_t read = 7, written = 7;
  EXPECT_EQ(stream->CopyTo(stream, 4, &read, &written), E_NOTIMPL);
  EXPECT_EQ(read + written, 0u);

  // A non-null start value is used so that the null check after the failed query proves the
  // pointer was cleared.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream->QueryInterface(IID_IStream, &object), S_OK);
  EXPECT_EQ(object, static_cast<IStream*>(stream));
  static_cast<IStream*>(object)->Release();
  EXPECT_EQ(stream->QueryInterface(IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  EXPECT_EQ(stream->close(), S_OK);
  EXPECT_EQ(stream->Write(bytes, 1, &done), E_UNEXPECTED);
  EXPECT_EQ(stream->close(), E_UNEXPECTED);
  // The descriptor is already closed and marked so, and this last reference only deletes the
  // stream.
  stream->Release();
  // SetSize(2) cut the file to its first two bytes, and nothing was written after it although the
  // position stood at 4.
  EXPECT_EQ(FileBytes(path), (Bytes{1, 2}));
  ::unlink(path.c_str());
}

TEST(FileStream, AFullDiskAndAFailedWriteAreReported) {
  const std::uint8_t bytes[16] = {};
  ULONG done = 7;
  // On Linux every write to /dev/full fails with ENOSPC, which gives a full disk without filling
  // one.
  auto* full = new FileStream(::open("/dev/full", O_WRONLY));
  EXPECT_EQ(full->Write(bytes, sizeof bytes, &done), kStreamDiskFull);
  EXPECT_EQ(done, 0u);
  full->Release();

  const std::string path = testing::TempDir() + "file-stream-read-only.bin";
  { std::ofstream(path) << "x"; }
  auto* readOnly = new FileStream(::open(path.c_str(), O_RDONLY));
  // Writing to a read-only descriptor fails with an error other than ENOSPC, so it takes the path
  // that converts errno. The checks below need a failure with 0x8007 in its high half, distinct
  // from the disk-full code.
  const HRESULT hr = readOnly->Write(bytes, sizeof bytes, &done);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(hr, kStreamDiskFull);
  EXPECT_EQ(static_cast<std::uint32_t>(hr) & 0xFFFF0000u, 0x80070000u);
  readOnly->Release();
  ::unlink(path.c_str());

  auto* closed = new FileStream(-1);
  EXPECT_EQ(closed->Write(bytes, 1, &done), E_UNEXPECTED);
  EXPECT_EQ(closed->Seek(0, STREAM_SEEK_SET, nullptr), E_UNEXPECTED);
  closed->Release();
}

}  // namespace
}  // namespace norvane
