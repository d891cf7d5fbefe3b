// The table of messages: each code-page-775 text is its UTF-8 twin, converted by the C
// library's iconv, the table's statuses and scores are the record forms' own, and each row's
// record is byte for byte one of the pipeline kit's record files, and each of the kit's
// records of that form is one of the table's.
#include "messages.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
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

// The record of a message, formatted as the checker formats it.
static std::string record_of(const Message &message)
{
    char record[256];
    if (message.status == 400)
        snprintf(record, sizeof record, "400\nError: %s\n", message.cp775);
    else
        snprintf(record, sizeof record, "200\nScore: %d\nError: %s\n", static_cast<int>(message.score), message.cp775);
    return record;
}

// The kit's record files, examples/*.record, by name, as they hold them.
struct KitRecord {
    std::string name;
    std::string bytes;
};

static std::vector<KitRecord> kit_records()
{
    std::vector<KitRecord> records;
    DIR *examples = opendir(EXAMPLES_PATH);
    EXPECT_NE(examples, nullptr) << EXAMPLES_PATH;
    if (examples == nullptr)
        return records;
    const std::string suffix = ".record";
    for (dirent *entry = readdir(examples); entry != nullptr; entry = readdir(examples)) {
        std::string name(entry->d_name);
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        FILE *file = fopen((std::string(EXAMPLES_PATH) + "/" + name).c_str(), "rb");
        EXPECT_NE(file, nullptr) << name;
        if (file == nullptr)
            continue;
        std::string bytes;
        char block[256];
        for (size_t got = fread(block, 1, sizeof block, file); got > 0; got = fread(block, 1, sizeof block, file))
            bytes.append(block, got);
        fclose(file);
        records.push_back({name, bytes});
    }
    closedir(examples);
    return records;
}

TEST_P(EachMessage, IsAKitRecord)
{
    std::string record = record_of(MESSAGES[GetParam()]);
    bool found = false;
    for (const KitRecord &kit : kit_records())
        found = found || kit.bytes == record;
    EXPECT_TRUE(found) << "no examples/*.record holds the record " << testing::PrintToString(record);
}

INSTANTIATE_TEST_SUITE_P(Messages, EachMessage, testing::Range(0, static_cast<int>(OUTCOME_COUNT)));

// A record of the checker's form: "200", a score and a message, or "400" and a message, each
// line ended; anything else in the kit is a record that a parser reads as no verdict.
static bool has_record_form(const std::string &bytes)
{
    size_t error = bytes.find("Error: ");
    if (error == std::string::npos || bytes.empty() || bytes.back() != '\n')
        return false;
    std::string head = bytes.substr(0, error);
    bool judged = head.rfind("200\nScore: ", 0) == 0 && head.back() == '\n';
    return head == "400\n" || judged;
}

TEST(Kit, EachRecordOfTheCheckersFormIsOneOfTheTables)
{
    std::vector<KitRecord> records = kit_records();
    size_t of_record_form = 0;
    for (const KitRecord &kit : records) {
        if (!has_record_form(kit.bytes))
            continue;
        of_record_form++;
        bool found = false;
        for (const Message &message : MESSAGES)
            found = found || record_of(message) == kit.bytes;
        EXPECT_TRUE(found) << "examples/" << kit.name << " is no record of the table: "
                           << testing::PrintToString(kit.bytes);
    }
    // Every message has its record in the kit, and some have two (accepted, crlf-and-blanks).
    EXPECT_GE(of_record_form, static_cast<size_t>(OUTCOME_COUNT));
}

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
