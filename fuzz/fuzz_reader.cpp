// Differential fuzzer of the reading code. The input is one mode byte, four bytes of a
// reference answer and then the output file's bytes. The verdict the checker's reader leads
// to must equal the one an independent oracle derives with strtol and the C locale's rules.
#include "reader.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum Verdict { ACCEPTED, WRONG_ANSWER, NO_INTEGER, SURPLUS_TEXT };

struct OracleAnswer {
    Verdict verdict_if_equal;   // ACCEPTED, or the content fault that decides first
    int32_t value;
};

bool is_blank(unsigned char byte)
{
    return isspace(byte) != 0;  // the C locale: the program never calls setlocale
}

OracleAnswer oracle(const std::string &text)
{
    size_t at = 0;
    while (at < text.size() && is_blank(static_cast<unsigned char>(text[at])))
        at++;
    size_t sign_at = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        at++;
    size_t digits_at = at;
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at])))
        at++;
    if (at == digits_at)
        return {NO_INTEGER, 0};

    // More than ten significant digits is out of range whatever they are; ten or fewer
    // fit a 64-bit long, where strtol is exact.
    size_t significant_at = digits_at;
    while (significant_at < at - 1 && text[significant_at] == '0')
        significant_at++;
    if (at - significant_at > 10)
        return {NO_INTEGER, 0};
    std::string number = text.substr(sign_at, digits_at - sign_at) + text.substr(significant_at, at - significant_at);
    errno = 0;
    long value = strtol(number.c_str(), nullptr, 10);
    if (errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return {NO_INTEGER, 0};

    while (at < text.size() && is_blank(static_cast<unsigned char>(text[at])))
        at++;
    if (at < text.size())
        return {SURPLUS_TEXT, static_cast<int32_t>(value)};
    return {ACCEPTED, static_cast<int32_t>(value)};
}

Reader reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    std::string text(reinterpret_cast<const char *>(data) + 5, size - 5);
    OracleAnswer expected = oracle(text);

    // An even mode byte makes the reference equal the oracle's value, so that accepted
    // answers are as common as wrong ones.
    uint32_t reference_bits;
    memcpy(&reference_bits, data + 1, 4);
    int32_t reference = (data[0] & 1) == 0 ? expected.value : static_cast<int32_t>(reference_bits);
    Verdict expected_verdict = expected.verdict_if_equal;
    if (expected_verdict == ACCEPTED && expected.value != reference)
        expected_verdict = WRONG_ANSWER;

    FILE *file = fmemopen(text.data(), text.size(), "rb");
    if (file == nullptr)
        abort();
    start_reading(&reader, file);
    int32_t answer = 0;
    Verdict verdict;
    ReadResult integer = read_integer(&reader, &answer);
    if (integer == READ_FAULT)
        abort();
    if (integer == READ_NOTHING) {
        verdict = NO_INTEGER;
    } else {
        ReadResult surplus = find_text(&reader);
        if (surplus == READ_FAULT)
            abort();
        if (surplus == READ_FOUND)
            verdict = SURPLUS_TEXT;
        else
            verdict = answer == reference ? ACCEPTED : WRONG_ANSWER;
    }
    fclose(file);

    if (verdict != expected_verdict) {
        fprintf(stderr, "verdict %d, oracle %d (answer %d, oracle value %d, reference %d)\n",
                verdict, expected_verdict, answer, expected.value, reference);
        abort();
    }
    return 0;
}
