/*
 * Checks both directions of the raw line format. A table of input lines runs through ParseRawLine,
 * one test per row, and each result is compared in all its fields; the reply lines are compared as
 * whole strings. The error texts and their column numbers are part of what is checked, so
 * rewording a message in the parser means changing the table too.
 */
#include "tools/engine-probe/RawLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::probe {
namespace {

struct LineCase {
  const char* name;
  std::string text;
  RawLineKind kind;
  std::vector<uint8_t> bytes;  // kMessage
  uint32_t waitMs;             // kWait
  const char* error;           // kMalformed
};

// Lets a failing test show the name of its row instead of a dump of the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RawLineParse : public ::testing::TestWithParam<LineCase> {};

// Fields that do not belong to the expected kind must hold their defaults. For "01 0g" this means
// the good byte 01 read before the fault must not be handed out.
TEST_P(RawLineParse, GivesBytesWaitOrTheFault) {
  const LineCase& c = GetParam();
  const RawLine line = ParseRawLine(c.text);
  ASSERT_EQ(line.kind, c.kind) << line.error;
  EXPECT_EQ(line.bytes, c.kind == RawLineKind::kMessage ? c.bytes : std::vector<uint8_t>{});
  EXPECT_EQ(line.waitMs, c.kind == RawLineKind::kWait ? c.waitMs : 0u);
  EXPECT_EQ(line.error, c.kind == RawLineKind::kMalformed ? c.error : "");
}

using K = RawLineKind;
// Columns count from 1 and point at the bad character, or at the start of an odd run: the lone
// digit in "01 2 03" is column 4. The two largest waits stand on either side of the 32-bit limit.
// Row names become part of the test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Lines, RawLineParse,
    ::testing::Values(
        LineCase{"Empty", "", K::kBlank, {}, 0, ""},
        LineCase{"BlanksOnly", " \t \r", K::kBlank, {}, 0, ""},
        LineCase{"CommentOnly", "   # C_HALLO of client 1", K::kBlank, {}, 0, ""},
        LineCase{
            "BytesBetweenBlanks", "01 00  12\t00", K::kMessage, {0x01, 0x00, 0x12, 0x00}, 0, ""},
        LineCase{"RunsOfSeveralBytes",
                 "e903 0000ff",
                 K::kMessage,
                 {0xe9, 0x03, 0x00, 0x00, 0xff},
                 0,
                 ""},
        LineCase{"BothCases", "aB Cd", K::kMessage, {0xab, 0xcd}, 0, ""},
        LineCase{"CommentEndsTheBytes", "ff #e9 03", K::kMessage, {0xff}, 0, ""},
        LineCase{"CarriageReturnAtTheEnd", "01 02\r", K::kMessage, {0x01, 0x02}, 0, ""},
        LineCase{
            "LoneDigit", "01 2 03", K::kMalformed, {}, 0, "odd number of hex digits at column 4"},
        LineCase{"OddRun", "0102030", K::kMalformed, {}, 0, "odd number of hex digits at column 1"},
        LineCase{"BlankInsideAByte",
                 "0 1",
                 K::kMalformed,
                 {},
                 0,
                 "odd number of hex digits at column 1"},
        LineCase{"NoHexDigit", "01 0g", K::kMalformed, {}, 0, "bad character 'g' at column 5"},
        LineCase{"HexPrefix", "0x01", K::kMalformed, {}, 0, "bad character 'x' at column 2"},
        LineCase{"ControlCharacter",
                 std::string("01\x01", 3),
                 K::kMalformed,
                 {},
                 0,
                 "bad character 0x01 at column 3"},
        LineCase{"Wait", "wait 250", K::kWait, {}, 250, ""},
        LineCase{"WaitZeroWithComment", "  wait\t0  # drain", K::kWait, {}, 0, ""},
        LineCase{"WaitLargest", "wait 4294967295", K::kWait, {}, 4294967295u, ""},
        LineCase{"WaitTooLarge", "wait 4294967296", K::kMalformed, {}, 0, "wait time too large"},
        LineCase{"WaitWithoutTime", "wait # nothing", K::kMalformed, {}, 0, "wait without a time"},
        LineCase{
            "WaitInSeconds", "wait 2s", K::kMalformed, {}, 0, "wait time is no decimal number"},
        LineCase{"WaitNegative", "wait -5", K::kMalformed, {}, 0, "wait time is no decimal number"},
        LineCase{"WaitTwoTimes", "wait 10 20", K::kMalformed, {}, 0, "text after the wait time"},
        LineCase{
            "WaitWordRunOn", "waiting", K::kMalformed, {}, 0, "bad character 'w' at column 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// In the first message the bytes 2a 23 at offset 6 are 0x232a, which is 9002. Before them stand
// the 3 given to finish and 0e, the length of 14 bytes; the 7 given to reply follows. In the
// second, 06 27 is 0x2706, or 9990.
TEST(RawLineFormat, ShowsNumberNameAndEveryByte) {
  EXPECT_EQ(FormatReplyLine(wire::MessageWriter::reply(wire::S_END, 7).finish(3)),
            "< 9002 S_END 03000e0000002a23000007000000");
  // A number the name table does not hold, and a message that is only
  // bytes: nothing is left out.
  EXPECT_EQ(FormatReplyLine({0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x06, 0x27, 0x00, 0x00}),
            "< 9990 [9990] 00000a00000006270000");
  // One byte is too short to hold a message number.
  EXPECT_EQ(FormatReplyLine({0xab}), "< ? ? ab");
}

}  // namespace
}  // namespace norvane::probe
