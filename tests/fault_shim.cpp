// Fault injection for the black-box tests, linked in with --wrap. The environment names
// one file and its fault:
//   CHECKER_FAULT_FILE=kt.val CHECKER_FAULT=close   fclose really closes, then returns EOF
//   CHECKER_FAULT_FILE=kt.val CHECKER_FAULT=read:N  fread hands out N bytes, then fails
//   CHECKER_FAULT_FILE=kt.val CHECKER_FAULT=once:N  N bytes, one failed fread, then the rest:
//                                                   a fault that goes away (ferror stays set)
//   CHECKER_FAULT_FILE=kt.sis CHECKER_FAULT=never   opening the file at all aborts the run
//   CHECKER_FAULT_FILE=kt.val CHECKER_FAULT=alone   opening it while another file is open aborts
//   CHECKER_FAULT_FILE=kt.val CHECKER_FAULT=same-index  its identity is reported as the index
//                                                   of the file opened before it, on another volume
//   CHECKER_FAULT_FILE=kt.xxx CHECKER_FAULT=fstype:T  (Linux) fstatfs, while the file is being
//                                                   opened, reports the file system type T (hex)
//   CHECKER_FAULT_FILE=kt.xxx CHECKER_FAULT=fstatfs:E  (Linux) fstatfs, while the file is being
//                                                   opened, fails with errno E
// Both files are opened with open_regular_file, and any other file would be with fopen: each
// is seen by name, before the real open runs.
#include "regular_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifndef _WIN32
#include <sys/vfs.h>
#endif

extern "C" {
FILE *__real_fopen(const char *name, const char *mode);
size_t __real_fread(void *buffer, size_t size, size_t count, FILE *file);
int __real_ferror(FILE *file);
int __real_fclose(FILE *file);
FILE *__wrap_fopen(const char *name, const char *mode);
FILE *__real_open_regular_file(const char *name, LinkRule links, FileIdentity *identity);
FILE *__wrap_open_regular_file(const char *name, LinkRule links, FileIdentity *identity);
size_t __wrap_fread(void *buffer, size_t size, size_t count, FILE *file);
int __wrap_ferror(FILE *file);
int __wrap_fclose(FILE *file);
#ifndef _WIN32
int __real_fstatfs(int descriptor, struct statfs *file_system);
int __wrap_fstatfs(int descriptor, struct statfs *file_system);
#endif
}

static FILE *faulty_file;
static bool close_fails;
static bool read_fails;
static bool fault_clears;
static size_t bytes_before_fault;
static bool read_fault_met;
static int files_open;
static FileIdentity previous_identity;
static const char *file_system_fault; // the fault of the file being opened, for fstatfs

// The fault set for this file, or nullptr when the environment names another file or none.
static const char *fault_for(const char *name)
{
    const char *fault_file = getenv("CHECKER_FAULT_FILE");
    const char *fault = getenv("CHECKER_FAULT");
    bool named = fault_file != nullptr && fault != nullptr && strcmp(name, fault_file) == 0;
    return named ? fault : nullptr;
}

// Aborts the run where the file must not be opened at all, or not while another is open.
static void check_open_allowed(const char *fault)
{
    if (fault != nullptr && strcmp(fault, "never") == 0)
        abort();
    if (fault != nullptr && strcmp(fault, "alone") == 0 && files_open > 0)
        abort();
}

// Counts an opened file and, for the named file, arms its read and close faults.
static FILE *watch_opened(FILE *file, const char *fault)
{
    if (file != nullptr)
        files_open++;
    if (file == nullptr || fault == nullptr)
        return file;
    faulty_file = file;
    close_fails = strcmp(fault, "close") == 0;
    fault_clears = strncmp(fault, "once:", 5) == 0;
    read_fails = fault_clears || strncmp(fault, "read:", 5) == 0;
    if (read_fails)
        bytes_before_fault = strtoul(fault + 5, nullptr, 10);
    return file;
}

FILE *__wrap_fopen(const char *name, const char *mode)
{
    const char *fault = fault_for(name);
    check_open_allowed(fault);
    return watch_opened(__real_fopen(name, mode), fault);
}

FILE *__wrap_open_regular_file(const char *name, LinkRule links, FileIdentity *identity)
{
    const char *fault = fault_for(name);
    check_open_allowed(fault);
    file_system_fault = fault;
    FILE *file = __real_open_regular_file(name, links, identity);
    file_system_fault = nullptr;
    // Two files on two volumes may have the same index: only both numbers tell them apart.
    if (file != nullptr && fault != nullptr && strcmp(fault, "same-index") == 0) {
        identity->index = previous_identity.index;
        identity->volume = previous_identity.volume + 1;
    }
    if (file != nullptr)
        previous_identity = *identity;
    return watch_opened(file, fault);
}

#ifndef _WIN32
int __wrap_fstatfs(int descriptor, struct statfs *file_system)
{
    int result = __real_fstatfs(descriptor, file_system);
    if (file_system_fault != nullptr && strncmp(file_system_fault, "fstype:", 7) == 0)
        file_system->f_type = static_cast<decltype(file_system->f_type)>(strtoul(file_system_fault + 7, nullptr, 16));
    if (file_system_fault != nullptr && strncmp(file_system_fault, "fstatfs:", 8) == 0) {
        errno = atoi(file_system_fault + 8);
        return -1;
    }
    return result;
}
#endif

size_t __wrap_fread(void *buffer, size_t size, size_t count, FILE *file)
{
    if (file != faulty_file || !read_fails)
        return __real_fread(buffer, size, count, file);
    if (read_fault_met)
        return fault_clears ? __real_fread(buffer, size, count, file) : 0;
    size_t wanted = size * count;
    size_t allowed = wanted < bytes_before_fault ? wanted : bytes_before_fault;
    size_t got = __real_fread(buffer, 1, allowed, file);
    bytes_before_fault -= got;
    if (got == allowed && allowed < wanted)
        read_fault_met = true;
    return got / size;
}

int __wrap_ferror(FILE *file)
{
    if (file == faulty_file && read_fault_met)
        return 1;
    return __real_ferror(file);
}

int __wrap_fclose(FILE *file)
{
    int result = __real_fclose(file);
    files_open--;
    if (file != faulty_file)
        return result;
    faulty_file = nullptr; // a later fopen may hand out the same address
    return close_fails ? EOF : result;
}
