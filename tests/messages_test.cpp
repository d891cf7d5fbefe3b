// The table of messages: each code-page-775 text is its UTF-8 twin, converted by the C
// library's iconv, and the table's statuses and scores are the record forms' own.
#include "messages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

static std::string utf8_of_cp775(const char *text)
{
    iconv_t converter = iconv_open("UTF-8", "CP775");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
    std::string in(text);
    std::string out(in.size() * 4, '\0');
    char *from = in.data();
    char *to = out.data();
    size_t from_left = in.size();
    size_t to_left = out.size();
    EXPECT_NE(iconv(converter, &from, &from_left, &to, &to_left), static_cast<size_t>(-1));
    iconv_close(converter);
    out.resize(out.size() - to_left);
    return out;
}

class EachMessage : public testing::TestWithParam<int> {};

TEST_P(EachMessage, Cp775IsTheUtf8Text)
{
    const Message &message = MESSAGES[GetParam()];
    EXPECT_EQ(utf8_of_cp775(message.cp775), message.utf8);
}

TEST_P(EachMessage, IsOneByteACharacterInCp775)
{
    // Every letter outside ASCII takes two bytes in UTF-8 and one in code page 775.
    const Message &message = MESSAGES[GetParam()];
    size_t non_ascii = 0;
    for (const char *byte = message.cp775; *byte != '\0'; byte++)
        non_ascii += static_cast<unsigned char>(*byte) >= 0x80;
    EXPECT_EQ(strlen(message.utf8), strlen(message.cp775) + non_ascii);
}

TEST_P(EachMessage, StatusAndScoreAreARecordForm)
{
    const Message &message = MESSAGES[GetParam()];
    if (message.status == 400)
        EXPECT_EQ(message.score, 0);
    else
        EXPECT_EQ(message.status, 200);
    EXPECT_EQ(message.score == 100, GetParam() == ACCEPTED);
    for (const char *byte = message.english; *byte != '\0'; byte++)
        EXPECT_LT(static_cast<unsigned char>(*byte), 0x80);
}

INSTANTIATE_TEST_SUITE_P(Messages, EachMessage, testing::Range(0, static_cast<int>(OUTCOME_COUNT)));
