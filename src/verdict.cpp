#include "verdict.h"

#include <cstdio>
#include <cstdlib>

// Each record goes out in one formatted write; exit() flushes it and closes any stream
// still open. The outcome travels in the record, so the exit status is always 0.

void report_error(const char *message)
{
    printf("400\nError: %s\n", message);
    exit(0);
}

void report_result(int32_t score, const char *message)
{
    printf("200\nScore: %d\nError: %s\n", score, message);
    exit(0);
}
