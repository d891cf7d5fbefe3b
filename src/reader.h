// Reading an answer file in a fixed block: what a solution writes never decides the memory used.
#ifndef CHECKER_READER_H
#define CHECKER_READER_H

#include <cstdint>
#include <cstdio>

// The block size is the build's (CMakeLists.txt says why it is what it is); the tests build
// the reader with tiny blocks.
#ifndef READER_BLOCK_SIZE
#error "READER_BLOCK_SIZE must be defined by the build"
#endif

struct Reader {
    FILE *file;
    char *next;       // first byte not yet looked at
    char *end;        // one past the last byte in block; always points at a zero byte
    bool fault_met;   // the last fread stopped on a read error
    bool end_met;     // the last fread stopped at the end of the file
    char block[READER_BLOCK_SIZE + 1];
};

enum ReadResult {
    READ_FOUND,    // the thing looked for is there
    READ_NOTHING,  // it is not: other text, or the end of the file
    READ_FAULT     // the file could not be read
};

void start_reading(Reader *reader, FILE *file);

// As "%d" in the C locale, but a value outside the 32-bit range is READ_NOTHING: it is
// never wrapped or clamped, and reading stops as soon as the digits prove it too large.
ReadResult read_integer(Reader *reader, int32_t *value);

// Skips white space; READ_FOUND when any other byte (a zero byte too) follows it.
ReadResult find_text(Reader *reader);

#endif
