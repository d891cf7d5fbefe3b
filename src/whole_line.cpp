#include "whole_line.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

void survive_failed_writes()
{
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

// Whether LENGTH bytes written to the regular file DESCRIPTOR, of STATUS, would pass
// RLIMIT_FSIZE: an appending descriptor writes at the file's end, any other at its offset.
// Anything that cannot be told counts as passing it.
static bool passes_file_size_limit(int descriptor, const struct stat *status, size_t length)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return true;
    if (limit.rlim_cur == RLIM_INFINITY)
        return false;
    int flags = fcntl(descriptor, F_GETFL);
    off_t offset = lseek(descriptor, 0, SEEK_CUR);
    if (flags == -1 || offset < 0)
        return true;
    uint64_t position = static_cast<uint64_t>((flags & O_APPEND) != 0 ? status->st_size : offset);
    return position + length > limit.rlim_cur;
}

bool write_whole_line(int descriptor, const char *text)
{
    char line[256];
    size_t length = strlen(text);
    if (length + 1 > sizeof line)
        return false;
    memcpy(line, text, length);
    line[length++] = '\n';
    struct stat status;
    if (fstat(descriptor, &status) != 0)
        return false;
    if (S_ISREG(status.st_mode) && passes_file_size_limit(descriptor, &status, length))
        return false;
    // No signal is caught, so a write is never interrupted; a short one is a fault.
    return write(descriptor, line, length) == static_cast<ssize_t>(length);
}
