#include "reader.h"

#include <cstring>

// The C locale's white space, as scanf skips it.
static const char WHITE_SPACE[] = " \t\n\v\f\r";

void start_reading(Reader *reader, FILE *file)
{
    reader->file = file;
    reader->next = reader->block;
    reader->end = reader->block;
    reader->block[0] = '\0';
    reader->fault_met = false;
    reader->end_met = false;
}

// Makes sure there is an unread byte; READ_FOUND when there is. Bytes read before an error
// are still handed out: the fault is reported where the check needs the bytes it hides.
static ReadResult fill_block(Reader *reader)
{
    if (reader->next < reader->end)
        return READ_FOUND;
    if (reader->fault_met)
        return READ_FAULT;
    if (reader->end_met)
        return READ_NOTHING;
    size_t count = fread(reader->block, 1, READER_BLOCK_SIZE, reader->file);
    if (count < READER_BLOCK_SIZE) {
        reader->fault_met = ferror(reader->file) != 0;
        reader->end_met = !reader->fault_met && feof(reader->file) != 0;
    }
    reader->block[count] = '\0';
    reader->next = reader->block;
    reader->end = reader->block + count;
    if (count > 0)
        return READ_FOUND;
    return reader->fault_met ? READ_FAULT : READ_NOTHING;
}

// strspn leaves the scan to the C library, whose own loop is the fastest it has (glibc's is
// vectorised); the zero byte at block end stops it, and a zero byte inside the block stops
// it early and counts as other text.
static ReadResult skip_bytes(Reader *reader, const char *skipped)
{
    for (;;) {
        ReadResult filled = fill_block(reader);
        if (filled != READ_FOUND)
            return filled;
        reader->next += strspn(reader->next, skipped);
        if (reader->next < reader->end)
            return READ_FOUND;
    }
}

ReadResult find_text(Reader *reader)
{
    return skip_bytes(reader, WHITE_SPACE);
}

static bool is_digit(char byte)
{
    return byte >= '0' && byte <= '9';
}

ReadResult read_integer(Reader *reader, int32_t *value)
{
    ReadResult found = find_text(reader);
    if (found != READ_FOUND)
        return found;

    bool negative = *reader->next == '-';
    if (negative || *reader->next == '+')
        reader->next++;

    found = fill_block(reader);
    if (found != READ_FOUND)
        return found;
    if (!is_digit(*reader->next))
        return READ_NOTHING;

    // Leading zeros add nothing to the value, however many there are.
    found = skip_bytes(reader, "0");
    if (found == READ_FAULT)
        return READ_FAULT;

    const uint32_t limit = negative ? UINT32_C(2147483648) : UINT32_C(2147483647);
    uint32_t magnitude = 0;
    while (found == READ_FOUND && is_digit(*reader->next)) {
        uint32_t digit = static_cast<uint32_t>(*reader->next - '0');
        if (magnitude > (limit - digit) / 10)
            return READ_NOTHING;
        magnitude = magnitude * 10 + digit;
        reader->next++;
        found = fill_block(reader);
    }
    if (found == READ_FAULT)
        return READ_FAULT;

    // Negated in 64 bits: -2147483648 has no positive twin in 32.
    int64_t wide = static_cast<int64_t>(magnitude);
    *value = static_cast<int32_t>(negative ? -wide : wide);
    return READ_FOUND;
}
