// The table of messages: each code-page-775 text is its UTF-8 twin, converted by the C
// library's iconv, and the table's statuses and scores are the record forms' own.
#include "messages.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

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

// The README's table of messages, as its rows read: the text, the English, the byte count in
// code page 775 and the record.
struct ReadmeRow {
    std::string text;
    std::string bytes;
    std::string record;
};

static std::vector<ReadmeRow> readme_messages()
{
    std::vector<ReadmeRow> rows;
    FILE *readme = fopen(README_PATH, "r");
    EXPECT_NE(readme, nullptr) << README_PATH;
    if (readme == nullptr)
        return rows;
    char line[1024];
    bool in_table = false;
    while (fgets(line, sizeof line, readme) != nullptr) {
        std::string text(line);
        if (text.rfind("| message | English | bytes | record |", 0) == 0) {
            in_table = true;
            continue;
        }
        if (!in_table || text.rfind("|---", 0) == 0)
            continue;
        if (text.rfind("| ", 0) != 0)
            break;
        std::vector<std::string> cells;
        size_t start = 2;
        for (size_t bar = text.find(" |", start); bar != std::string::npos; bar = text.find(" |", start)) {
            cells.push_back(text.substr(start, bar - start));
            start = bar + 3;
        }
        EXPECT_EQ(cells.size(), 4u) << text;
        if (cells.size() == 4)
            rows.push_back({cells[0], cells[2], cells[3]});
    }
    fclose(readme);
    return rows;
}

TEST(Readme, ItsMessagesTableIsTheTable)
{
    std::vector<ReadmeRow> rows = readme_messages();
    ASSERT_EQ(rows.size(), static_cast<size_t>(OUTCOME_COUNT));
    for (const Message &message : MESSAGES) {
        std::string record = message.status == 400 ? "400" : "200, score " + std::to_string(message.score);
        bool found = false;
        for (const ReadmeRow &row : rows) {
            if (row.text != message.utf8)
                continue;
            found = true;
            EXPECT_EQ(row.bytes, std::to_string(strlen(message.cp775))) << row.text;
            EXPECT_EQ(row.record, record) << row.text;
        }
        EXPECT_TRUE(found) << "the README's messages table lacks " << message.utf8;
    }
}
