#include "regular_file.h"

// A solution that makes its output file a second name of the hint file, or a link to it,
// would be judged on the reference answer; a FIFO, or a link to a device or to one of the
// checker's own pipes, would make the checker wait for ever. Both are refused before a
// byte is read; the identity lets the check refuse an output file that is the hint file.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

bool is_checked_kind(DWORD file_type, DWORD attributes, LinkRule links)
{
    DWORD refused = FILE_ATTRIBUTE_DIRECTORY;
    if (links == REFUSE_LINKS)
        refused |= FILE_ATTRIBUTE_REPARSE_POINT;
    return file_type == FILE_TYPE_DISK && (attributes & refused) == 0;
}

DWORD open_flags(LinkRule links)
{
    // With FILE_FLAG_OPEN_REPARSE_POINT the reparse point itself is opened, not what it
    // leads to, and then refused. A directory does not open at all without
    // FILE_FLAG_BACKUP_SEMANTICS.
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (links == REFUSE_LINKS)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return flags;
}

FILE *open_regular_file(const char *name, LinkRule links, FileIdentity *identity)
{
    // The sharing is msvcrt's fopen's.
    HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                open_flags(links), nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information) ||
        !is_checked_kind(GetFileType(handle), information.dwFileAttributes, links)) {
        CloseHandle(handle);
        return nullptr;
    }
    identity->volume = information.dwVolumeSerialNumber;
    identity->index = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    // From here the handle belongs to msvcrt.dll's descriptor, and the descriptor to the stream.
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_TEXT);
    if (descriptor == -1) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE *file = _fdopen(descriptor, "rt");
    if (file == nullptr)
        _close(descriptor);
    return file;
}

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// check.cpp, the source that judging systems compile themselves, holds the plain rule alone
// (the generator keeps the CHECKER_PLAIN_FILE_RULE side of each switch): no refusal of the
// kernel's file systems and magic links, for there the judging system writes the output file
// itself, its sandbox kills a checker that makes a system call missing from its table
// (openat2, fstatfs), and older kernel headers lack openat2. Each switch holds no other.
#ifndef CHECKER_PLAIN_FILE_RULE

#include <cerrno>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/vfs.h>

// The kernel's own file systems show its state, not a file that anybody wrote. Their files
// are "regular", and a solution can know what one holds for the checker: a hint file linked
// to /proc/self/oom_score_adj would make 0 the reference answer. configfs has no name in
// <linux/magic.h>, and fusectl (FUSE's control files) none in older ones. tmpfs and the disk
// file systems are not among them.
static const uint32_t CONFIGFS_MAGIC_NUMBER = 0x62656570;
static const uint32_t FUSECTL_MAGIC_NUMBER = 0x65735543;
static const uint32_t KERNEL_FILE_SYSTEMS[] = {
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,    CGROUP_SUPER_MAGIC,    CGROUP2_SUPER_MAGIC,
    DEBUGFS_MAGIC,      TRACEFS_MAGIC,  SECURITYFS_MAGIC,      CONFIGFS_MAGIC_NUMBER,
    EFIVARFS_MAGIC,     BPF_FS_MAGIC,   PSTOREFS_MAGIC,        FUSECTL_MAGIC_NUMBER,
};

bool is_kernel_file_system(uint32_t type)
{
    for (uint32_t kernel_type : KERNEL_FILE_SYSTEMS) {
        if (type == kernel_type)
            return true;
    }
    return false;
}

// A file system that cannot be told counts as one of the kernel's: the file is refused.
static bool is_on_kernel_file_system(int descriptor)
{
    struct statfs file_system;
    if (fstatfs(descriptor, &file_system) != 0)
        return true;
    return is_kernel_file_system(static_cast<uint32_t>(file_system.f_type));
}

// open(), but no step of the name may be one of the kernel's "magic" links: /proc/self/fd/1,
// /proc/self/cwd, and /dev/stdout or /dev/fd/1 through them, lead to the files the checker
// holds open, its standard output among them, not to a file that anybody named. A kernel
// before 5.6 (ENOSYS) or a sandbox's filter (ENOSYS, EPERM) refuses openat2: open() as before.
static int open_without_magic_links(const char *name, int flags)
{
    struct open_how how = {};
    how.flags = static_cast<unsigned int>(flags);
    how.resolve = RESOLVE_NO_MAGICLINKS;
    long descriptor = syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how);
    if (descriptor < 0 && (errno == ENOSYS || errno == EPERM))
        return open(name, flags);
    return static_cast<int>(descriptor);
}

#endif

FILE *open_regular_file(const char *name, LinkRule links, FileIdentity *identity)
{
    // O_NOFOLLOW refuses a link of any kind; O_NONBLOCK lets a FIFO open at once, without a
    // writer, to be refused below; O_NOCTTY keeps a terminal from becoming the checker's.
    // Reading a regular file never blocks, so the flag stays.
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (links == REFUSE_LINKS)
        flags |= O_NOFOLLOW;
#ifdef CHECKER_PLAIN_FILE_RULE
    int descriptor = open(name, flags);
#else
    int descriptor = open_without_magic_links(name, flags);
#endif
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    bool refused = fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode);
#ifndef CHECKER_PLAIN_FILE_RULE
    refused = refused || is_on_kernel_file_system(descriptor);
#endif
    if (refused) {
        close(descriptor);
        return nullptr;
    }
    identity->volume = status.st_dev;
    identity->index = status.st_ino;
    FILE *file = fdopen(descriptor, "rt");
    if (file == nullptr)
        close(descriptor);
    return file;
}

#endif
