// The verdict record: the only thing the checker ever tells the grading system.
#ifndef CHECKER_VERDICT_H
#define CHECKER_VERDICT_H

#include <cstdint>

// The two records, as formats for the C library's own printf: the one definition of their
// bytes. On Windows, stdout's text mode ends each line with CR LF.
#define ERROR_RECORD_FORMAT "400\nError: %s\n"
#define RESULT_RECORD_FORMAT "200\nScore: %d\nError: %s\n"

// Writes the status-400 record: the checker could not do its work. Ends the process with status 0.
[[noreturn]] void report_error(const char *message);

// Writes the status-200 record: the answer was judged. Ends the process with status 0.
[[noreturn]] void report_result(int32_t score, const char *message);

#endif
