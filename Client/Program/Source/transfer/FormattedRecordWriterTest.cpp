// "Print to Disk": a record laid out through a format in character cells
// comes out as its lines, each run at its column, padded to the record's
// height unless blank lines are omitted.

#include "Client/Program/Source/transfer/FormattedRecordWriter.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using formats_test::LayoutWriter;

class PrintToDisk : public formats_test::FaceTest {
 protected:
  void SetUp() override {
    FaceTest::SetUp();
    ui_test::EnsureUiThread();
    // Lines end at line breaks only.
    formats::SetLineBreakFunction([](formats::TextGenerator* g, DcHandle dc, FontSet* set,
                                     int32_t start, int32_t, uint32_t options, int32_t* next,
                                     int32_t* x) {
      const int result = formats_test::CharacterBreaker(g, dc, set, start, formats::kUnlimitedWidth,
                                                        options, next, x);
      *x = 0;
      return result;
    });
    LayoutWriter w(30, 5);
    w.field(1, 2, 0, 12, 1);
    w.field(2, 0, 2, 10, 4);
    load(w);
    formats::TextGenerator* generator = generatorWith({"1", "Ann", "Lund\x04Oslo"});
    ASSERT_NE(generator, nullptr);
  }
  std::string printed(bool omitBlankLines, int records) {
    settings_.toFile = false;
    settings_.omitBlankLines = omitBlankLines;
    FormattedRecordWriter writer(&settings_, &text_, false, layout_.get());
    EXPECT_EQ(writer.open(), S_OK);
    writer.setRange(0, records);
    for (int position = 0; position < records; ++position) {
      writer.setPosition(position);
      EXPECT_EQ(writer.writeRecord(header_), S_OK);
    }
    EXPECT_EQ(writer.finish(), S_OK);
    return std::string(text_.bytes.chars(), text_.used);
  }

  ExportSettings settings_;
  ExportText text_;
};

TEST_F(PrintToDisk, EachRecordIsItsLinesPaddedToItsHeight) {
  const std::string record = "  Ann\r\n\r\nLund\r\nOslo\r\n";
  EXPECT_EQ(printed(false, 1), record + "\r\n") << "five lines";
  EXPECT_EQ(printed(false, 2), record + "\r\n" + record + "\r\n");
  EXPECT_EQ(printed(true, 2), record + record) << "blank lines omitted";
}

}  // namespace
}  // namespace norvane
