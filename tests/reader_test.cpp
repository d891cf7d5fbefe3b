// The reading code on its own, built with a three-byte block so that every sign, digit run
// and white-space run below meets block boundaries at every offset. '/' and ':' are the
// neighbours of the digits; in "12/" and "  -5" the byte that matters ends the first block.
#include "reader.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>
#include <string>

namespace {

struct ReadCase {
    const char *name;     // the row's name in the test's name
    std::string bytes;
    ReadResult integer;   // what read_integer returns
    int32_t value;        // the value it stores when it finds one
    ReadResult text;      // what find_text returns next, when an integer was found
};

// Shows the bytes of a failing case, escaped, instead of the struct's raw memory.
void PrintTo(const ReadCase &c, std::ostream *out)
{
    *out << '"';
    for (char byte : c.bytes.substr(0, 40)) {
        if (byte >= ' ' && byte <= '~')
            *out << byte;
        else
            *out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << (static_cast<unsigned>(byte) & 0xFFu) << std::dec;
    }
    *out << (c.bytes.size() > 40 ? "...\"" : "\"");
}

class ReaderTest : public ::testing::TestWithParam<ReadCase> {};

// A test that cannot have its file stops there (call it under ASSERT_NO_FATAL_FAILURE).
void make_file_holding(const std::string &bytes, FILE **file)
{
    *file = tmpfile();
    ASSERT_NE(*file, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), *file), bytes.size());
    rewind(*file);
}

Reader reader;

// As scanf's "%d" would read within the 32-bit range; outside it, where scanf's result is the
// library's, nothing is found.
TEST_P(ReaderTest, ReadsAsScanfWouldAndRefusesOutOfRange)
{
    const ReadCase &c = GetParam();
    FILE *file = nullptr;
    ASSERT_NO_FATAL_FAILURE(make_file_holding(c.bytes, &file));
    start_reading(&reader, file);
    int32_t value = 12345;
    ASSERT_EQ(read_integer(&reader, &value), c.integer);
    if (c.integer == READ_FOUND) {
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(find_text(&reader), c.text);
    }
    fclose(file);
}

const std::string zeros(10000, '0');

INSTANTIATE_TEST_SUITE_P(Table, ReaderTest, ::testing::Values(
    ReadCase{"Zero", "0", READ_FOUND, 0, READ_NOTHING},
    ReadCase{"MinusZero", "-0", READ_FOUND, 0, READ_NOTHING},
    ReadCase{"ZerosOnly", "000", READ_FOUND, 0, READ_NOTHING},
    ReadCase{"ZerosThenText", "000 x", READ_FOUND, 0, READ_FOUND},
    ReadCase{"BlanksPlusAndLineEnds", "  \n\t+123456789  \r\n", READ_FOUND, 123456789, READ_NOTHING},
    ReadCase{"Negative", "-1234567890\n", READ_FOUND, -1234567890, READ_NOTHING},
    ReadCase{"Largest", "2147483647", READ_FOUND, 2147483647, READ_NOTHING},
    ReadCase{"Smallest", "-2147483648", READ_FOUND, INT32_MIN, READ_NOTHING},
    ReadCase{"OneAboveLargest", "2147483648", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"OneBelowSmallest", "-2147483649", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"TenTimesLargest", "21474836470", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"TwoToThe32", "4294967296", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"ZerosBeforeLargest", zeros + "2147483647", READ_FOUND, 2147483647, READ_NOTHING},
    ReadCase{"ZerosBeforeSmallest", "-" + zeros + "2147483648", READ_FOUND, INT32_MIN, READ_NOTHING},
    ReadCase{"ZerosBeforeOneAboveLargest", zeros + "2147483648", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"LettersAfter", "12abc", READ_FOUND, 12, READ_FOUND},
    ReadCase{"SlashAfter", "12/", READ_FOUND, 12, READ_FOUND},
    ReadCase{"ColonAfter", "12:", READ_FOUND, 12, READ_FOUND},
    ReadCase{"SignAtBlockEnd", "  -5", READ_FOUND, -5, READ_NOTHING},
    ReadCase{"TextAfterLongBlanks", "12    \n\n\n   .", READ_FOUND, 12, READ_FOUND},
    ReadCase{"ZeroByteAfter", std::string("7\0", 2), READ_FOUND, 7, READ_FOUND},
    ReadCase{"ZeroByteAfterBlanks", std::string("7   \0   ", 8), READ_FOUND, 7, READ_FOUND},
    ReadCase{"Empty", "", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"WhiteSpaceOnly", "   \n\v\f\r\t  ", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"SignAlone", "-", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"SignAtEnd", "   +", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"BlankAfterSign", "- 1", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"TwoSigns", "+-1", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"LetterFirst", "x1", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"SlashFirst", "/1", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"ColonFirst", ":1", READ_NOTHING, 0, READ_NOTHING},
    ReadCase{"ZeroByteFirst", std::string("\0" "1", 2), READ_NOTHING, 0, READ_NOTHING}),
    [](const ::testing::TestParamInfo<ReadCase> &param) { return std::string(param.param.name); });

TEST(Reader, SecondFileStartsAfresh)
{
    FILE *first = nullptr;
    ASSERT_NO_FATAL_FAILURE(make_file_holding("1 2 3", &first));
    start_reading(&reader, first);
    int32_t value = 0;
    ASSERT_EQ(read_integer(&reader, &value), READ_FOUND);
    fclose(first);

    FILE *second = nullptr;
    ASSERT_NO_FATAL_FAILURE(make_file_holding("   ", &second));
    start_reading(&reader, second);
    EXPECT_EQ(read_integer(&reader, &value), READ_NOTHING);
    fclose(second);
}

}  // namespace
