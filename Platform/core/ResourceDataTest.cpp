#include "Platform/core/ResourceData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/core/ByteOrder.h"

// The fixture testdata/ResourceFixture.rc, compiled by windres and embedded.
extern "C" const unsigned char norvane_resources_fixture_begin[];
extern "C" const unsigned char norvane_resources_fixture_end[];

namespace norvane {
namespace {

constexpr std::uint16_t kUk = 0x0809;
constexpr std::uint16_t kGerman = 0x0407;

std::string_view FixtureBytes() {
  return std::string_view(reinterpret_cast<const char*>(norvane_resources_fixture_begin),
                          norvane_resources_fixture_end - norvane_resources_fixture_begin);
}

const ResourceData& Fixture() {
  return EmbeddedResources(norvane_resources_fixture_begin, norvane_resources_fixture_end);
}

// A classic dialog template written field by field.
class TemplateWriter {
 public:
  TemplateWriter& word(std::uint16_t w) {
    AppendLittleEndian(&bytes_, w);
    return *this;
  }
  TemplateWriter& dword(std::uint32_t d) {
    AppendLittleEndian(&bytes_, d);
    return *this;
  }
  TemplateWriter& text(std::u16string_view s) {
    for (char16_t c : s) word(c);
    return word(0);
  }
  TemplateWriter& align() {
    while (bytes_.size() % 4) bytes_.push_back('\0');
    return *this;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

TEST(ResourceData, WindresCompiledDialogTemplateEqualsItsFields) {
  TemplateWriter expected;
  expected.dword(0x80C800C8).dword(0).word(2).word(10).word(20).word(186).word(40);
  expected.word(0).word(0).text(u"Appearance \u00BD").word(8).text(u"MS Shell Dlg");
  expected.align().dword(0x50020000).dword(0).word(7).word(7).word(50).word(8).word(31);
  expected.word(0xFFFF).word(0x82).text(u"Hi").word(0);
  // windres writes class names of CONTROL statements in upper case; class
  // names compare without regard to case.
  expected.align().dword(0x50000000).dword(0).word(7).word(20).word(50).word(12).word(1432);
  expected.text(u"QORVBAR").text(u"").word(0);

  const ResourceEntry* dialog = Fixture().find(kResourceDialog, 10233);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->language, kUk);
  EXPECT_EQ(std::string(dialog->bytes), expected.bytes());
}

TEST(ResourceData, FindsByTypeNameAndLanguage) {
  const ResourceData& data = Fixture();
  const ResourceEntry* named = data.find(ResourceId(u"fixture"), ResourceId(u"Greeting"));
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->bytes, std::string_view("abc\0", 4));

  // Block 263 holds 4192..4207, in two languages.
  EXPECT_EQ(data.find(kResourceString, 263, kGerman)->language, kGerman);
  EXPECT_EQ(data.find(kResourceString, 263, kUk)->language, kUk);
  EXPECT_NE(data.find(kResourceString, 263, 0x040C), nullptr);  // falls back
  EXPECT_EQ(data.find(kResourceDialog, 10234), nullptr);
  EXPECT_EQ(data.find(kResourceString, ResourceId(u"263")), nullptr);
}

TEST(ResourceData, LoadsStringsOfTheirBlocks) {
  struct Case {
    const char* edge;
    std::uint32_t id;
    std::uint16_t language;
    PlatformStatus status;
    std::u16string text;
  };
  const Case cases[] = {
      {"first block", 1, kUk, kPlatformOk,
       u"(not implemented yet)|This command has not yet been implemented."},
      {"product name", 4200, kUk, kPlatformOk, u"Norvane"},
      {"other language", 4200, kGerman, kPlatformOk, u"Norvane DE"},
      {"non-ASCII", 4201, kUk, kPlatformOk, u"Meta\u0142"},
      {"empty is absent", 4207, kUk, kPlatformNotFound, u""},
      {"last of a block", 4215, kUk, kPlatformOk, u"last of its block"},
      {"absent in a present block", 4202, kUk, kPlatformNotFound, u""},
      {"no such block", 9999, kUk, kPlatformNotFound, u""},
      {"beyond 16 bits", 65536 + 4200, kUk, kPlatformNotFound, u""},
  };
  for (const Case& c : cases) {
    std::u16string text;
    EXPECT_EQ(Fixture().string(c.id, &text, c.language), c.status) << c.edge;
    EXPECT_EQ(text, c.text) << c.edge;
  }
}

TEST(ResourceData, LoadStringCutsToTheBufferAndTerminates) {
  char16_t buffer[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(LoadStringW(&Fixture(), 4200, buffer, 5), 4);
  EXPECT_EQ(std::u16string(buffer), u"Norv");
  EXPECT_EQ(LoadStringW(&Fixture(), 4202, buffer, 5), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(LoadStringW(nullptr, 4200, buffer, 5), 0);
  EXPECT_EQ(LoadStringW(&Fixture(), 4200, buffer, 0), 0);
}

TEST(ResourceData, EveryCutOfTheBytesIsReadOrRefusedWithinThem) {
  const std::string whole(FixtureBytes());
  for (std::size_t size = 1; size < whole.size(); ++size) {
    // A copy of exactly the cut, so that a read past it is a fault the
    // sanitizers see.
    const std::string cut = whole.substr(0, size);
    ResourceData data;
    const PlatformStatus status = ResourceData::read(cut, &data);
    if (status != kPlatformOk) {
      EXPECT_EQ(status, kPlatformDamaged) << size;
      EXPECT_TRUE(data.entries().empty());
      continue;
    }
    for (const ResourceEntry& entry : data.entries()) {
      EXPECT_LE(entry.bytes.data() + entry.bytes.size(), cut.data() + cut.size()) << size;
    }
  }
}

TEST(ResourceData, RefusesLengthsThatRunPastTheBytes) {
  std::string bytes(FixtureBytes());
  const std::size_t greeting = 0x20;  // the first entry after the empty one
  std::string longer = bytes;
  longer[greeting] = '\x40';  // DataSize 0x40 runs far past the 4 data bytes
  std::string header = bytes;
  header[greeting + 4] = '\x10';  // HeaderSize below its fixed fields
  std::string huge = bytes;
  for (int i = 0; i < 4; ++i) huge[greeting + i] = '\xFF';
  for (const std::string& damaged : {longer, header, huge}) {
    ResourceData data;
    EXPECT_EQ(ResourceData::read(damaged.substr(0, 0x60), &data), kPlatformDamaged);
  }
}

TEST(ResourceData, RefusesAStringBlockWhoseCountsRunPastIt) {
  // One entry: string block 1 holding string 0 of length 5 but only 2 characters.
  TemplateWriter res;
  res.dword(6).dword(32).word(0xFFFF).word(kResourceString).word(0xFFFF).word(1);
  res.dword(0).word(0x1030).word(kUk).dword(0).dword(0);
  res.word(5).word(u'a').word(u'b');
  ResourceData data;
  ASSERT_EQ(ResourceData::read(res.bytes(), &data), kPlatformOk);
  std::u16string text;
  EXPECT_EQ(data.string(0, &text), kPlatformDamaged);
  EXPECT_EQ(data.string(1, &text), kPlatformDamaged);
}

// A group of two images: a 16 x 16 one of 32 bits (image 7) and a 256 x 256
// one (sides written as 0) of 8 bits (image 9); as a cursor group the same
// bytes read as 16-bit sides, the height doubled.
std::string TwoImageGroup() {
  std::string group("\0\0\1\0\2\0", 6);
  group += std::string("\x10\x10\0\0\1\0\x20\0\0\0\0\0\x07\0", 14);
  group += std::string("\0\0\0\0\1\0\x08\0\0\0\0\0\x09\0", 14);
  return group;
}

TEST(IconGroup, ReadsEachImagesSizeDepthAndNumber) {
  std::vector<IconGroupEntry> icons;
  ASSERT_TRUE(ReadIconGroup(TwoImageGroup(), true, &icons));
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].width, 16);
  EXPECT_EQ(icons[0].height, 16);
  EXPECT_EQ(icons[0].bitCount, 32);
  EXPECT_EQ(icons[0].id, 7);
  EXPECT_EQ(icons[1].width, 256);
  EXPECT_EQ(icons[1].height, 256);
  EXPECT_EQ(icons[1].id, 9);
  std::vector<IconGroupEntry> cursors;
  ASSERT_TRUE(ReadIconGroup(TwoImageGroup(), false, &cursors));
  EXPECT_EQ(cursors[0].width, 0x1010);
  EXPECT_EQ(cursors[0].height, 0);
  // Cut anywhere inside the entries, or with a first word not 0: refused.
  const std::string group = TwoImageGroup();
  for (std::size_t length = 0; length < group.size(); ++length) {
    std::vector<IconGroupEntry> entries;
    EXPECT_FALSE(ReadIconGroup(group.substr(0, length), true, &entries)) << length;
  }
  std::vector<IconGroupEntry> entries;
  EXPECT_FALSE(ReadIconGroup("\1" + group.substr(1), true, &entries));
}

}  // namespace
}  // namespace norvane
