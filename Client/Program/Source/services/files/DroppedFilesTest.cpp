/*
 * Checks the two walks and the pattern matching on blocks built in memory. DropBlock and
 * GroupDescriptor lay out the bytes that a drag source would supply, and NameList and FileList
 * record what the walks hand them, so that each test compares whole lists. The virtual-file test
 * also puts streams behind a data object made from MIME data, whose format names must agree with
 * the registered formats.
 */
#include "Client/Program/Source/services/files/DroppedFiles.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/ui/Clipboard.h"
#include "Platform/ui/DataTransfer.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// Answers 7 once stopAt names have arrived. The default of -1 equals no size, so the walk then
// runs to its end.
struct NameList final : DroppedFileVisitor {
  std::vector<std::u16string> names;
  int stopAt = -1;
  int visitName(const char16_t* name) override {
    names.emplace_back(name);
    return static_cast<int>(names.size()) == stopAt ? 7 : 0;
  }
};

struct FileList final : VirtualFileVisitor {
  std::vector<std::u16string> names;
  std::vector<std::string> contents;
  int visitFile(const char16_t* name, const void* bytes, std::uint32_t count) override {
    names.emplace_back(name);
    contents.emplace_back(bytes != nullptr ? std::string(static_cast<const char*>(bytes), count)
                                           : "<none>");
    return 0;
  }
};

// Puts the names straight behind the header, so pFiles is the header's size. The caller supplies
// every zero, including the final empty name. Wide text is made by adding a zero high byte to each
// character, which holds only for characters whose Windows-1252 byte equals their UTF-16 value,
// such as E9.
std::vector<unsigned char> DropBlock(const std::string& names, bool wide) {
  DROPFILES header{sizeof(DROPFILES), 0, 0, 0, wide ? 1 : 0};
  std::vector<unsigned char> block(sizeof header);
  std::memcpy(block.data(), &header, sizeof header);
  for (char c : names) {
    block.push_back(static_cast<unsigned char>(c));
    if (wide) block.push_back(0);
  }
  return block;
}

TEST(DroppedFiles, AnsiNamesArriveAsUtf16) {
  // The zeros are appended as single characters, because a string literal would end at the first
  // one.
  const std::string names = std::string("/tmp/caf\xE9.txt") + '\0' + "/tmp/b" + '\0' + '\0';
  NameList visitor;
  const std::vector<unsigned char> ansi = DropBlock(names, false);
  EXPECT_EQ(ForEachDroppedFile(&visitor, ansi.data(), ansi.size()), 0);
  EXPECT_EQ(visitor.names, (std::vector<std::u16string>{u"/tmp/caf\u00E9.txt", u"/tmp/b"}));

  NameList wide;
  // The first answer is already 7, so the second name must not arrive.
  wide.stopAt = 1;
  const std::vector<unsigned char> block = DropBlock(names, true);
  EXPECT_EQ(ForEachDroppedFile(&wide, block.data(), block.size()),
            7);  // the visitor's answer stops it
  EXPECT_EQ(wide.names.size(), 1u);
}

TEST(DroppedFiles, ABlockCutShortIsRefused) {
  const std::vector<unsigned char> block =
      DropBlock(std::string("/tmp/a") + '\0', false);  // no final name
  NameList visitor;
  // "/tmp/a" is complete and gets visited; the walk then looks for the next name and meets the end
  // of the block.
  EXPECT_EQ(ForEachDroppedFile(&visitor, block.data(), block.size()), E_INVALIDARG);
  // Ten bytes are fewer than the header itself, so this is refused before any name is read.
  EXPECT_EQ(ForEachDroppedFile(&visitor, block.data(), 10), E_INVALIDARG);
}

// A negative size leaves FD_FILESIZE unset, so the walk has to ask the stream. Each name must be
// shorter than cFileName, whose zeroed rest ends it.
std::vector<unsigned char> GroupDescriptor(
    const std::vector<std::pair<std::u16string, int>>& files) {
  std::vector<unsigned char> block(offsetof(FILEGROUPDESCRIPTORW, fgd) +
                                   files.size() * sizeof(FILEDESCRIPTORW));
  const UINT count = static_cast<UINT>(files.size());
  std::memcpy(block.data(), &count, sizeof count);
  for (std::size_t i = 0; i < files.size(); ++i) {
    FILEDESCRIPTORW file{};
    std::copy(files[i].first.begin(), files[i].first.end(), file.cFileName);
    if (files[i].second >= 0) {
      file.dwFlags = FD_FILESIZE;
      file.nFileSizeLow = static_cast<DWORD>(files[i].second);
    }
    std::memcpy(block.data() + offsetof(FILEGROUPDESCRIPTORW, fgd) + i * sizeof file, &file,
                sizeof file);
  }
  return block;
}

TEST(DroppedFiles, VirtualFilesComeFromTheDataObjectsStreams) {
  ui_test::EnsureUiThread();
  const VirtualFileFormats& formats = RegisterVirtualFileFormats();
  // The first has no size in its descriptor and is sized by its stream; the
  // second says 3 of its 5 bytes; the third has no contents and is skipped.
  const auto descriptor = GroupDescriptor({{u"mail.eml", -1}, {u"part.bin", 3}, {u"gone.txt", -1}});
  QMimeData mime;
  mime.setData(MimeTypeOfFormat(formats.groupDescriptorWide),
               QByteArray(reinterpret_cast<const char*>(descriptor.data()),
                          static_cast<qsizetype>(descriptor.size())));
  // The second argument is the file's index in the descriptor. Nothing is stored for index 2, so
  // fetching "gone.txt" fails.
  mime.setData(MimeTypeOfFormat(formats.contents, 0), QByteArray("Subject: hello"));
  mime.setData(MimeTypeOfFormat(formats.contents, 1), QByteArray("12345"));
  IDataObject* data = CreateMimeDataObject(mime);

  FileList visitor;
  EXPECT_EQ(ForEachGroupFileW(&visitor, data, descriptor.data(), descriptor.size()), 0);
  EXPECT_EQ(visitor.names, (std::vector<std::u16string>{u"mail.eml", u"part.bin"}));
  EXPECT_EQ(visitor.contents, (std::vector<std::string>{"Subject: hello", "123"}));

  // Without a data object nothing is fetched, so nothing can be skipped and all three names
  // arrive.
  FileList namesOnly;
  EXPECT_EQ(ForEachGroupFileW(&namesOnly, nullptr, descriptor.data(), descriptor.size()), 0);
  EXPECT_EQ(namesOnly.names.size(), 3u);
  EXPECT_EQ(namesOnly.contents[0], "<none>");
  // A count the block cannot hold.
  EXPECT_EQ(ForEachGroupFileW(&namesOnly, data, descriptor.data(), descriptor.size() - 1),
            E_INVALIDARG);
  data->Release();
}

// The last part of a path may match a pattern without '*', but a mere ending may not:
// "C:\docs\README" matches "readme" and "MYREADME" does not.
TEST(DroppedFiles, PatternListsMatchWithoutCase) {
  const struct {
    const char16_t* name;
    const char16_t* patterns;
    int expected;
  } cases[] = {
      {u"photo.JPG", u"*.jpg;*.PNG", 1},
      {u"photo.png", u"*.jpg;*.PNG", 1},
      {u"photo.gif", u"*.jpg;*.PNG", 0},
      {u"README", u"readme", 1},
      {u"C:\\docs\\README", u"readme", 1},
      {u"MYREADME", u"readme", 0},
      {u"README", u"", 0},
      {nullptr, u"*.jpg", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchFileSpecList(c.name, c.patterns), c.expected)
        << (c.name != nullptr ? "name" : "null");
  }
  EXPECT_EQ(MatchFileSpecList(u"a.jpg", nullptr), 0);
}

}  // namespace
}  // namespace norvane
