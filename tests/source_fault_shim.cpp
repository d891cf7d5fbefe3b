// Fault injection for check.cpp, linked in with --wrap=fclose,fread,ferror: check.cpp opens
// its files inside its one object, where no wrap reaches, so a stream is told by the name
// that its descriptor leads to. The environment names one file and its fault:
//   CHECKER_FAULT_FILE=kt.val CHECKER_FAULT=close   fclose really closes, then returns EOF
//   CHECKER_FAULT_FILE=kt.val CHECKER_FAULT=read    every fread of it fails at once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

extern "C" {
size_t __real_fread(void *buffer, size_t size, size_t count, FILE *file);
int __real_ferror(FILE *file);
int __real_fclose(FILE *file);
size_t __wrap_fread(void *buffer, size_t size, size_t count, FILE *file);
int __wrap_ferror(FILE *file);
int __wrap_fclose(FILE *file);
}

// True when the stream's file is the one named and its fault is FAULT.
static bool has_fault(FILE *file, const char *fault)
{
    const char *fault_file = getenv("CHECKER_FAULT_FILE");
    const char *set_fault = getenv("CHECKER_FAULT");
    if (fault_file == nullptr || set_fault == nullptr || strcmp(set_fault, fault) != 0)
        return false;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(file));
    char target[4096];
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char *base = strrchr(target, '/');
    return strcmp(base == nullptr ? target : base + 1, fault_file) == 0;
}

static FILE *failed_read;

size_t __wrap_fread(void *buffer, size_t size, size_t count, FILE *file)
{
    if (!has_fault(file, "read"))
        return __real_fread(buffer, size, count, file);
    failed_read = file;
    return 0;
}

int __wrap_ferror(FILE *file)
{
    if (file == failed_read)
        return 1;
    return __real_ferror(file);
}

int __wrap_fclose(FILE *file)
{
    bool fails = has_fault(file, "close");
    int result = __real_fclose(file);
    return fails ? EOF : result;
}
