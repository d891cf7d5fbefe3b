// MinGW's libstdc++ turns on MinGW's own printf for everything declared after any C++ header.
// The record must be formatted by the run-time's printf (msvcrt.dll's on Windows), so stdio's
// declarations are read first, before a C++ header can turn that switch. The PE image test
// fails if printf is not imported from msvcrt.dll.
#include <stdio.h>

#include "verdict.h"

#include <csignal>
#include <cstdlib>

// Each record goes out in one formatted write; exit() flushes it and closes any stream
// still open. The outcome travels in the record, so the exit status is always 0.

// A pipe whose reader has gone away, or a file-size limit that the record would pass, makes
// the write fail like any other (EPIPE, EFBIG) instead of ending the process by a signal.
static void survive_failed_write()
{
#ifdef SIGPIPE
    signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    signal(SIGXFSZ, SIG_IGN);
#endif
}

void report_error(const char *message)
{
    survive_failed_write();
    printf(ERROR_RECORD_FORMAT, message);
    exit(0);
}

void report_result(int32_t score, const char *message)
{
    survive_failed_write();
    printf(RESULT_RECORD_FORMAT, score, message);
    exit(0);
}
