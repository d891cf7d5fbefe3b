#include "regular_file.h"

// A solution that links its output file to the hint file would be judged on the reference
// answer; one that makes it a FIFO, or links it to a device or to the checker's own pipe,
// would make the checker wait for ever. Both are refused before a byte is read.
#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <windows.h>

FILE *open_regular_file(const char *name)
{
    // The reparse point itself is opened, not what it points to, and then refused. A directory
    // does not open at all without FILE_FLAG_BACKUP_SEMANTICS. The sharing is msvcrt's fopen's.
    HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION information;
    const DWORD refused = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & refused) != 0) {
        CloseHandle(handle);
        return nullptr;
    }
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

FILE *open_regular_file(const char *name)
{
    // O_NOFOLLOW refuses a link of any kind; O_NONBLOCK lets a FIFO open at once, without a
    // writer, to be refused below. Reading a regular file never blocks, so the flag stays.
    int descriptor = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    FILE *file = fdopen(descriptor, "rt");
    if (file == nullptr)
        close(descriptor);
    return file;
}

#endif
