/*
 * Compares what a blob source writes, byte for byte, with the blob the object itself writes or
 * with expected bytes, in most cases after the test has dropped its own reference. The helpers
 * build stored blobs in memory, which are loaded into a file or layout; a factory then makes the
 * source and written reads it back. Index-term rules are followed further, from their stored item
 * to the rules in force and back through a table load.
 */
#include "Client/Program/Source/formats/BlobSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/search/ClientTermRules.h"
#include "Engine/storage/shared/BlobTestBytes.h"
#include "Engine/storage/shared/TermRules.h"

namespace norvane::formats {
namespace {

using namespace blob_test;

using formats_test::FileRef;
using formats_test::FormatRef;

// The explicit length keeps both NULs: 2 + 1 + 4 + 1 = 8 bytes. Built from the literal alone, the
// string would end at the first NUL.
const std::string kNames{"ID\0Name\0", 8};
const Bytes kTwoFields = item('e', cat({le16(-1),
                                        le16(0),
                                        le16(2),
                                        le16(int(kNames.size())),
                                        {0x80, 0x80},
                                        Bytes(kNames.begin(), kNames.end())}));

// EXPECT rather than ASSERT, since ASSERT needs a function that returns void; after a failed load
// the caller still gets the file.
FileRef loaded(const Bytes& blob) {
  FileRef file(FormatFile::create());
  EXPECT_EQ(file->loadFromReply(blob.data(), blob.size()), kStatusOk);
  return file;
}

// The size word counts the 6 bytes of tag, flags, size and zero word as well as the rest, so the
// 12 bytes of a field item are stored with size 18.
Bytes stored(char tag, int flags, const Bytes& rest) {
  return cat({{uint8_t(tag), uint8_t(flags)}, le16(int(rest.size() + 6)), le16(0), rest});
}
Bytes fieldItem(int field) {
  return stored('F', 0, cat({le16(field), le16(0), le16(0), le16(30), le16(1), le16(0)}));
}
// Joins the items in the order given and ends them with a zero byte inside the 'I' item. With no
// items the 'I' item holds that zero byte alone.
Bytes layout(std::initializer_list<Bytes> list) {
  Bytes body;
  for (const Bytes& b : list) body = cat({body, b});
  return cat({item('H', Bytes(20, 0)), item('I', cat({body, {0}}))});
}

// The buffer starts as 0xCC, so a byte that write leaves untouched shows up as a difference when
// the caller compares.
Bytes written(const BlobSource& source) {
  Bytes out(source.size(), 0xCC);
  EXPECT_EQ(source.write(out.data()), kStatusOk);
  return out;
}

TEST(BlobSource, LayoutSourceWritesTheBlobAndSaysWhetherItShowsAField) {
  FileRef file = loaded(kTwoFields);
  const Bytes growth = stored('>', 0, cat({le16(0), le16(1), {0, 0}}));
  const struct {
    const char* edge;
    Bytes blob;
    uint32_t flags;
  } cases[] = {
      {"a shown field", layout({fieldItem(0), fieldItem(1)}), 0},
      {"only a field the file does not have", layout({fieldItem(5)}), kBlobSourceShowsNoField},
      {"no items", layout({}), kBlobSourceShowsNoField},
      {"a list layout", layout({fieldItem(1), growth}),
       kBlobSourceListLayout | kBlobSourceShowsNoField},
  };
  for (const auto& c : cases) {
    FormatRef format(Format::create(file.get(), u"Card"));
    ASSERT_EQ(format->loadFromReply(c.blob.data(), c.blob.size()), kStatusOk) << c.edge;
    std::unique_ptr<BlobSource> source;
    // Starts with bits that no case expects, so a factory that left the flags alone would fail
    // even where 0 is expected.
    uint32_t flags = 0xFF;
    ASSERT_EQ(CreateFormatBlobSource(format.get(), &source, &flags), kStatusOk) << c.edge;
    EXPECT_EQ(flags, c.flags) << c.edge;
    // The first call, without a buffer, gives the size; the second fills the bytes to compare
    // with. Both must come before the reset, which ends the test's use of the layout.
    Bytes direct(WriteFormatBlob(*format, nullptr, 0));
    WriteFormatBlob(*format, direct.data(), direct.size());
    format.reset();  // the source holds its own reference
    EXPECT_EQ(written(*source), direct) << c.edge;
  }
}

TEST(BlobSource, FormatFileSourceWritesTheFilesBlob) {
  FileRef file = loaded(cat({kTwoFields, item('K', {1, 2})}));
  std::unique_ptr<BlobSource> source;
  ASSERT_EQ(CreateFormatFileBlobSource(file.get(), &source), kStatusOk);
  Bytes direct(WriteFormatFileBlob(*file, nullptr, 0));
  WriteFormatFileBlob(*file, direct.data(), direct.size());
  // From here the source's own reference has to keep the file alive for write.
  file.reset();
  EXPECT_EQ(written(*source), direct);
}

TEST(BlobSource, TermRulesAreTheStoredOnesElseTheCharacterSetsBuiltInOnes) {
  // Character set 1 from the database settings, no stored rules.
  FileRef plain = loaded(cat({kTwoFields, item('x', le16(1))}));
  // Compared as pointers: the file must hand out the very object that builtIn gives for this
  // character set, not an equal copy. The reference taken here is released below.
  TermRules* builtIn = TermRules::builtIn(1);
  EXPECT_EQ(plain->storedRules(), nullptr);
  EXPECT_EQ(plain->termRules(), builtIn);
  builtIn->release();

  const Bytes rules(DefaultRulesText(), DefaultRulesText() + kDefaultRulesTextSize);
  FileRef withRules = loaded(cat({kTwoFields, item('c', rules)}));
  ASSERT_NE(withRules->storedRules(), nullptr);
  EXPECT_EQ(withRules->termRules(), withRules->storedRules());
  std::unique_ptr<BlobSource> source;
  ASSERT_EQ(CreateTermRulesBlobSource(withRules.get(), &source), kStatusOk);
  const Bytes bytes = written(*source);
  // ASSERT, because the next lines index the first two bytes.
  ASSERT_GT(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFF);
  TermRules* back = TermRules::fromTable(bytes.data(), bytes.size());
  EXPECT_NE(back, nullptr) << "the source's rules load again";
  if (back) back->release();

  // Rules that do not load (an older table too short) leave the built-in ones, and their bytes are
  // written back as read.
  FileRef broken = loaded(cat({kTwoFields, item('c', {1, 2, 3})}));
  EXPECT_EQ(broken->storedRules(), nullptr);
  EXPECT_NE(broken->termRules(), nullptr);
  EXPECT_EQ(broken->storedTermRules(), (Bytes{1, 2, 3}));
}

TEST(BlobSource, FontSetAndTextSources) {
  FileRef file = loaded(kTwoFields);
  FormatRef format(Format::create(file.get(), u"Card"));
  // The item's 5 leading bytes and 236 bytes of description make the 241 checked below, and the
  // description is therefore read from offset 5.
  const Bytes blob = cat({layout({}), item('A', Bytes(236, 0x21))});
  ASSERT_EQ(format->loadFromReply(blob.data(), blob.size()), kStatusOk);
  std::unique_ptr<BlobSource> source;
  ASSERT_EQ(CreateFontSetBlobSource(format.get(), &source), kStatusOk);
  const Bytes fontSet = written(*source);
  ASSERT_EQ(fontSet.size(), 241u);
  EXPECT_EQ(fontSet[0], 'A');
  FontSetDescription read;
  ASSERT_TRUE(ReadFontSetDescription(fontSet.data() + 5, kFontSetDescriptionSize, &read));
  EXPECT_TRUE(FontSetDescriptionsEqual(read, format->fontSet()));

  ASSERT_EQ(CreateTextBlobSource("abc", &source), kStatusOk);
  EXPECT_EQ(written(*source), (Bytes{'a', 'b', 'c', 0}));
}

// One source variable serves all four calls, so the last check shows that none of the failures
// left an object in it.
TEST(BlobSource, NoObjectGivesNoSource) {
  std::unique_ptr<BlobSource> source;
  EXPECT_EQ(CreateFormatBlobSource(nullptr, &source), kStatusObjectMissing);
  EXPECT_EQ(CreateFormatFileBlobSource(nullptr, &source), kStatusObjectMissing);
  EXPECT_EQ(CreateTermRulesBlobSource(nullptr, &source), kStatusObjectMissing);
  EXPECT_EQ(CreateFontSetBlobSource(nullptr, &source), kStatusObjectMissing);
  EXPECT_EQ(source, nullptr);
}

}  // namespace
}  // namespace norvane::formats
