// Opening the checker's two files. Untrusted code ran in the task's directory before the
// checker, so either name may lead to anything: a link, a FIFO, a device, the other file.
#ifndef CHECKER_REGULAR_FILE_H
#define CHECKER_REGULAR_FILE_H

#include <cstdint>
#include <cstdio>

// What tells one file from another whatever its names: on Linux the device and inode
// numbers, on Windows the volume serial number and the file index.
struct FileIdentity {
    uint64_t volume;
    uint64_t index;
};

enum LinkRule {
    FOLLOW_LINKS,  // the organiser's hint file: organisers link hint files into place
    REFUSE_LINKS   // the solution's output file: a link would let it name another file
};

// Opens the file for reading in text mode when what the name leads to is a regular file
// (on Linux, not on one of the kernel's own file systems such as /proc or /sys, nor reached
// through a link of the kernel's such as /proc/self/fd/1; on Windows, a disk file that is not
// a directory), and stores its identity. With
// REFUSE_LINKS the name itself must be that file, not a symbolic link (on Windows, not any
// reparse point). Never waits for a writer. Anything else, and a file that fails to open,
// is nullptr. C linkage: the tests' fault build wraps it by this plain name.
extern "C" FILE *open_regular_file(const char *name, LinkRule links, FileIdentity *identity);

#ifndef _WIN32
// True for a file system of the kernel's own (proc, sysfs, ...), by its statfs f_type:
// neither the checker nor grade-one takes one of its files for a file that anybody wrote.
bool is_kernel_file_system(uint32_t type);
#endif

#ifdef _WIN32
#include <windows.h>

// The rule open_regular_file applies to an opened handle's GetFileType and attributes,
// apart so that the tests can feed it what Wine cannot make (a reparse point).
bool is_checked_kind(DWORD file_type, DWORD attributes, LinkRule links);

// The flags open_regular_file gives CreateFileA, apart so that the tests can see that a
// refused link is opened as itself, not followed, which Wine cannot show.
DWORD open_flags(LinkRule links);
#endif

#endif
