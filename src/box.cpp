#include "box.h"
#include "regular_file.h"

#include <cstring>

// Both halves copy in blocks of this size; static, so that it is not on the stack.
static char block[1 << 18];
// The copies and the checker's record in the check's folder. The record's name has no dot,
// so that no task's file name can be it.
static const char RECORD_NAME[] = "checker-record";

#ifdef _WIN32

#include <windows.h>

const char RECORD_LINE_END[] = "\r\n";

static char box_path[MAX_PATH];
static char folder_path[MAX_PATH];
static bool folder_made;

// Joins a folder and a name into PATH; false when the result would not fit in MAX_PATH.
// A folder that ends in a separator or a drive's colon gets no separator of its own.
static bool join(char *path, const char *folder, const char *name)
{
    size_t length = strlen(folder);
    bool separated = length == 0 || strchr("\\/:", folder[length - 1]) != nullptr;
    if (length + 1 + strlen(name) >= MAX_PATH)
        return false;
    strcpy(path, folder);
    if (!separated)
        strcat(path, "\\");
    strcat(path, name);
    return true;
}

void begin_grading()
{
    // grade-one's own standard handles stay its own: the checker gets the three made for it,
    // and nothing it leaves running holds grade-one's output open.
    const DWORD standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (DWORD which : standard) {
        HANDLE handle = GetStdHandle(which);
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    }
}

bool caller_may_grade(const char *)
{
    return true;
}

bool open_stored_hint(const char *path, FileHandle *hint)
{
    *hint = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    BY_HANDLE_FILE_INFORMATION information;
    return *hint != INVALID_HANDLE_VALUE && GetFileType(*hint) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(*hint, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool open_box(const char *box)
{
    DWORD attributes = GetFileAttributesA(box);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        strlen(box) >= sizeof box_path)
        return false;
    strcpy(box_path, box);
    return true;
}

Opening open_in_box(const char *name, FileHandle *file)
{
    char path[MAX_PATH];
    if (!join(path, box_path, name))
        return OPEN_FAULT;
    // The reparse point itself is opened, not what it leads to; no other program may write
    // the file while it is read.
    *file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (*file != INVALID_HANDLE_VALUE)
        return OPENED;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return NO_SUCH_FILE;
    if (error != ERROR_ACCESS_DENIED)
        return OPEN_FAULT;
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS, which would let a backup
    // operator pass the files' own access checks; so the name's attributes tell a folder or
    // a link from a file that its access list shuts.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return A_LINK;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return A_FOLDER;
    return ACCESS_DENIED;
}

bool read_facts(FileHandle file, FileFacts *facts)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        facts->kind = OTHER_KIND;
        facts->links = 1;
        facts->size = 0;
        return true;
    }
    if (!GetFileInformationByHandle(file, &information))
        return false;
    facts->kind = REGULAR_FILE;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        facts->kind = FOLDER;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        facts->kind = LINK;
    facts->links = information.nNumberOfLinks;
    facts->size = static_cast<uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    return true;
}

// Writes NUMBER in decimal at the end of TEXT.
static void append_number(char *text, unsigned long number)
{
    char digits[16];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    size_t length = strlen(text);
    while (count > 0)
        text[length++] = digits[--count];
    text[length] = '\0';
}

// TEMP is taken as the grader's own, as Windows makes it for each user: telling its owner
// would need ADVAPI32.dll. The folder's name is grade-one's process id and a counter, so
// that no other grader running at the same time draws it; a folder of that name left by an
// earlier process is passed over.
bool make_check_folder()
{
    char temporary[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length >= sizeof temporary)
        return false;
    DWORD attributes = GetFileAttributesA(temporary);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    for (unsigned long counter = 0; counter < 10000; counter++) {
        char name[64] = "grade-one-";
        append_number(name, GetCurrentProcessId());
        strcat(name, "-");
        append_number(name, counter);
        if (!join(folder_path, temporary, name))
            return false;
        if (CreateDirectoryA(folder_path, nullptr)) {
            folder_made = true;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

static HANDLE create_in_check_folder(const char *name, DWORD access, SECURITY_ATTRIBUTES *security)
{
    char path[MAX_PATH];
    if (!join(path, folder_path, name))
        return INVALID_HANDLE_VALUE;
    return CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, security, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

static Copying copy_blocks(HANDLE file, HANDLE copy, uint64_t limit)
{
    uint64_t copied = 0;
    for (;;) {
        // One byte past LIMIT is enough to tell a file that has grown.
        DWORD wanted = sizeof block;
        if (limit - copied < wanted)
            wanted = static_cast<DWORD>(limit - copied + 1);
        DWORD got = 0;
        if (!ReadFile(file, block, wanted, &got, nullptr))
            return COPY_READ_FAULT;
        if (got == 0)
            return COPIED;
        copied += got;
        if (copied > limit)
            return COPY_TOO_LARGE;
        DWORD written = 0;
        if (!WriteFile(copy, block, got, &written, nullptr) || written != got)
            return COPY_WRITE_FAULT;
    }
}

Copying copy_into_check_folder(FileHandle file, const char *name, uint64_t limit)
{
    HANDLE copy = create_in_check_folder(name, GENERIC_WRITE, nullptr);
    if (copy == INVALID_HANDLE_VALUE)
        return COPY_WRITE_FAULT;
    Copying copying = copy_blocks(file, copy, limit);
    if (!CloseHandle(copy) && copying == COPIED)
        return COPY_WRITE_FAULT;
    return copying;
}

// Ends the checker and, through its job, everything it started, and waits up to half a
// second until they have ended, so that none holds a file of the check's folder open.
// Without a job, the checker alone can be ended.
static void end_checker(HANDLE job, HANDLE process)
{
    if (job == nullptr) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 500);
        return;
    }
    TerminateJobObject(job, 1);
    DWORD start = GetTickCount();
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    while (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr) &&
           accounting.ActiveProcesses != 0 && GetTickCount() - start < 500)
        Sleep(1);
    CloseHandle(job);
}

// A job that holds the checker and whatever it starts, and ends them all when grade-one's
// handle to it is closed, also when grade-one itself is ended. Where grade-one already runs
// in a job that allows none inside it (Windows XP to 7), there is none: nullptr.
static HANDLE hold_in_job(HANDLE process)
{
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (!AssignProcessToJobObject(job, process)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Starts CHECKER suspended, so that it is in its job before it runs a single instruction,
// by its full path (no search), with standard output to RECORD and nothing else.
static bool start_checker(const char *checker, HANDLE record, PROCESS_INFORMATION *process)
{
    char path[MAX_PATH];
    DWORD length = GetFullPathNameA(checker, sizeof path, path, nullptr);
    if (length == 0 || length >= sizeof path)
        return false;
    char command_line[MAX_PATH + 2] = "\"";
    strcat(command_line, path);
    strcat(command_line, "\"");
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE no_input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                  OPEN_EXISTING, 0, nullptr);
    HANDLE no_output = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                   OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = no_input;
    startup.hStdOutput = record;
    startup.hStdError = no_output;
    // An environment block of no variables: its end alone.
    static char empty_environment[2] = {'\0', '\0'};
    bool started = no_input != INVALID_HANDLE_VALUE && no_output != INVALID_HANDLE_VALUE &&
                   CreateProcessA(path, command_line, nullptr, nullptr, TRUE, CREATE_SUSPENDED, empty_environment,
                                  folder_path, &startup, process);
    if (no_input != INVALID_HANDLE_VALUE)
        CloseHandle(no_input);
    if (no_output != INVALID_HANDLE_VALUE)
        CloseHandle(no_output);
    return started;
}

Run run_checker(const char *checker, uint32_t seconds, char *record, size_t capacity, size_t *length)
{
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE record_file = create_in_check_folder(RECORD_NAME, GENERIC_READ | GENERIC_WRITE, &inherited);
    if (record_file == INVALID_HANDLE_VALUE)
        return RUN_NOT_STARTED;
    PROCESS_INFORMATION process;
    if (!start_checker(checker, record_file, &process)) {
        CloseHandle(record_file);
        return RUN_NOT_STARTED;
    }
    HANDLE job = hold_in_job(process.hProcess);
    DWORD waited = WAIT_FAILED;
    if (ResumeThread(process.hThread) != static_cast<DWORD>(-1)) {
        DWORD milliseconds = seconds < 4000000 ? seconds * 1000 : INFINITE - 1;
        waited = WaitForSingleObject(process.hProcess, milliseconds);
    }
    end_checker(job, process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    DWORD got = 0;
    bool read = waited == WAIT_OBJECT_0 && SetFilePointer(record_file, 0, nullptr, FILE_BEGIN) == 0 &&
                ReadFile(record_file, record, static_cast<DWORD>(capacity), &got, nullptr);
    CloseHandle(record_file);
    *length = read ? got : 0;
    if (waited == WAIT_TIMEOUT)
        return RUN_TIMED_OUT;
    if (waited != WAIT_OBJECT_0)
        return RUN_NOT_STARTED;
    return RUN_ENDED;
}

void remove_check_folder()
{
    if (!folder_made)
        return;
    char path[MAX_PATH];
    WIN32_FIND_DATAA found;
    HANDLE listing = join(path, folder_path, "*") ? FindFirstFileA(path, &found) : INVALID_HANDLE_VALUE;
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            bool entry = strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0 &&
                         join(path, folder_path, found.cFileName);
            if (entry && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                RemoveDirectoryA(path);
            else if (entry)
                DeleteFileA(path);
        } while (FindNextFileA(listing, &found));
        FindClose(listing);
    }
    RemoveDirectoryA(folder_path);
    folder_made = false;
}

bool grading_stopped()
{
    return false;
}

#else

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

const char RECORD_LINE_END[] = "\n";

static sigset_t waited_signals;  // SIGINT, SIGTERM, SIGHUP and SIGCHLD
static bool stopped_by_signal;
static int box_descriptor = -1;
static uid_t box_owner;
static gid_t box_group;
static int temporary_descriptor = -1;
static int folder_descriptor = -1;
static char folder_name[32];

void begin_grading()
{
    sigemptyset(&waited_signals);
    sigaddset(&waited_signals, SIGINT);
    sigaddset(&waited_signals, SIGTERM);
    sigaddset(&waited_signals, SIGHUP);
    sigaddset(&waited_signals, SIGCHLD);
    sigprocmask(SIG_BLOCK, &waited_signals, nullptr);
    // A closed standard output, or a file-size limit that a copy would pass, makes the write
    // fail, not end grade-one by a signal.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    umask(077);
    // Descriptors 0 to 2 are open, so that no file of the grading is given one of them.
    for (int descriptor = 0; descriptor <= 2; descriptor++) {
        if (fcntl(descriptor, F_GETFD) == -1)
            open("/dev/null", O_RDWR);
    }
}

bool caller_may_grade(const char *box)
{
    uid_t caller = geteuid();
    struct stat status;
    return caller == 0 || (stat(box, &status) == 0 && status.st_uid == caller);
}

bool open_stored_hint(const char *path, FileHandle *hint)
{
    *hint = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status;
    return *hint >= 0 && fstat(*hint, &status) == 0 && S_ISREG(status.st_mode);
}

bool open_box(const char *box)
{
    box_descriptor = open(box, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (box_descriptor < 0 || fstat(box_descriptor, &status) != 0)
        return false;
    box_owner = status.st_uid;
    box_group = status.st_gid;
    return true;
}

// The access that lets root open any file, and that the box's owner must do without.
static const uint32_t OVERRIDING_CAPABILITIES =
    1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER;
static struct __user_cap_header_struct capability_header = {_LINUX_CAPABILITY_VERSION_3, 0};
static struct __user_cap_data_struct own_capabilities[_LINUX_CAPABILITY_U32S_3];
static gid_t own_groups[NGROUPS_MAX];
static int own_group_count;

static bool save_own_access()
{
    if (syscall(SYS_capget, &capability_header, own_capabilities) != 0)
        return false;
    own_group_count = getgroups(NGROUPS_MAX, own_groups);
    return own_group_count >= 0;
}

// Without the overriding capabilities, and for root also as the box's owner and group with
// no supplementary groups: root then opens what the owner alone may. A grader that is not
// root is the box's owner (caller_may_grade) and keeps its own groups, which it may not drop.
static bool take_owners_access()
{
    struct __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
    memcpy(lowered, own_capabilities, sizeof lowered);
    lowered[0].effective &= ~OVERRIDING_CAPABILITIES;
    if (syscall(SYS_capset, &capability_header, lowered) != 0)
        return false;
    if (geteuid() != 0)
        return true;
    if (setgroups(0, nullptr) != 0)
        return false;
    // Each returns the earlier value whether it succeeded or not; -1 changes nothing.
    setfsgid(box_group);
    setfsuid(box_owner);
    return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == box_group &&
           static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == box_owner;
}

// Everything back at once, capabilities last: a file-system uid of 0 raises them all.
static bool give_back_own_access()
{
    bool given = true;
    if (geteuid() == 0) {
        setfsuid(geteuid());
        setfsgid(getegid());
        given = setgroups(static_cast<size_t>(own_group_count), own_groups) == 0;
    }
    return syscall(SYS_capset, &capability_header, own_capabilities) == 0 && given;
}

Opening open_in_box(const char *name, FileHandle *file)
{
    if (!save_own_access())
        return OPEN_FAULT;
    // O_NOFOLLOW refuses a link; O_NONBLOCK opens a FIFO at once, without a writer, to be
    // refused on its descriptor; O_NOCTTY keeps a terminal from becoming grade-one's.
    bool taken = take_owners_access();
    *file = taken ? openat(box_descriptor, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
    int error = errno;
    if (!give_back_own_access() || !taken)
        return OPEN_FAULT;
    if (*file >= 0)
        return OPENED;
    switch (error) {
    case ENOENT:
        return NO_SUCH_FILE;
    case EACCES:
    case EPERM:
        return ACCESS_DENIED;
    case ELOOP:
        return A_LINK;
    case ENXIO:   // a socket
    case ENODEV:  // a device without its driver
        return NOT_REGULAR;
    default:
        return OPEN_FAULT;
    }
}

bool read_facts(FileHandle file, FileFacts *facts)
{
    struct stat status;
    struct statfs file_system;
    if (fstat(file, &status) != 0 || fstatfs(file, &file_system) != 0)
        return false;
    facts->kind = OTHER_KIND;
    if (S_ISREG(status.st_mode))
        facts->kind = REGULAR_FILE;
    if (S_ISDIR(status.st_mode))
        facts->kind = FOLDER;
    // The kernel's own file systems show its state, not a file that anybody wrote.
    if (facts->kind == REGULAR_FILE && is_kernel_file_system(static_cast<uint32_t>(file_system.f_type)))
        facts->kind = OTHER_KIND;
    facts->links = status.st_nlink;
    facts->size = static_cast<uint64_t>(status.st_size);
    return true;
}

// TMPDIR (/tmp where it is unset or empty) must be an absolute path to a folder that no
// other user can change: the grader's, writable by nobody else, or sticky as /tmp is and
// owned by root or the grader, where nobody else may move or remove what the grader made.
static bool is_graders_own(const struct stat *folder)
{
    uid_t grader = geteuid();
    bool own_and_closed = folder->st_uid == grader && (folder->st_mode & (S_IWGRP | S_IWOTH)) == 0;
    bool sticky = (folder->st_mode & S_ISVTX) != 0 && (folder->st_uid == 0 || folder->st_uid == grader);
    return S_ISDIR(folder->st_mode) && (own_and_closed || sticky);
}

// A random name, made anew while another file has it: no other grader can draw the folder.
// It is made 0700 (umask 077) and everything is done in it through its descriptor.
bool make_check_folder()
{
    const char *temporary = getenv("TMPDIR");
    if (temporary == nullptr || temporary[0] == '\0')
        temporary = "/tmp";
    if (temporary[0] != '/')
        return false;
    temporary_descriptor = open(temporary, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat status;
    if (temporary_descriptor < 0 || fstat(temporary_descriptor, &status) != 0 || !is_graders_own(&status))
        return false;
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && folder_name[0] == '\0'; attempt++) {
        unsigned char random[12];
        if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
            return false;
        char name[sizeof folder_name] = "grade-one-";
        size_t length = strlen(name);
        for (unsigned char byte : random)
            name[length++] = LETTERS[byte % (sizeof LETTERS - 1)];
        name[length] = '\0';
        if (mkdirat(temporary_descriptor, name, 0700) == 0)
            strcpy(folder_name, name);
        else if (errno != EEXIST)
            return false;
    }
    if (folder_name[0] == '\0')
        return false;
    folder_descriptor = openat(temporary_descriptor, folder_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return folder_descriptor >= 0;
}

// The files grade-one made in the check's folder, removed by name; whatever else the checker
// left there is found by listing the folder.
static const char *made_files[3];
static size_t made_count;

static int create_in_check_folder(const char *name, int access)
{
    int descriptor = openat(folder_descriptor, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0 && made_count < sizeof made_files / sizeof made_files[0])
        made_files[made_count++] = name;
    return descriptor;
}

static bool write_all(int descriptor, const char *bytes, size_t count)
{
    while (count > 0) {
        ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// The kernel copies the bytes (sendfile), without passing them through grade-one, five
// times as fast; where a file system cannot, read and write do. One byte past LIMIT is
// enough to tell a file that has grown.
static Copying copy_blocks(int file, int copy, uint64_t limit)
{
    uint64_t copied = 0;
    bool by_kernel = true;
    for (;;) {
        size_t wanted = by_kernel ? size_t{1} << 30 : sizeof block;
        if (limit - copied < wanted)
            wanted = static_cast<size_t>(limit - copied + 1);
        ssize_t got = by_kernel ? sendfile(copy, file, nullptr, wanted) : read(file, block, wanted);
        if (got < 0 && by_kernel && copied == 0 && (errno == EINVAL || errno == ENOSYS)) {
            by_kernel = false;
            continue;
        }
        if (got < 0 && by_kernel && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
            return COPY_WRITE_FAULT;
        if (got < 0)
            return COPY_READ_FAULT;
        if (got == 0)
            return COPIED;
        copied += static_cast<uint64_t>(got);
        if (copied > limit)
            return COPY_TOO_LARGE;
        if (!by_kernel && !write_all(copy, block, static_cast<size_t>(got)))
            return COPY_WRITE_FAULT;
    }
}

Copying copy_into_check_folder(FileHandle file, const char *name, uint64_t limit)
{
    int copy = create_in_check_folder(name, O_WRONLY);
    if (copy < 0)
        return COPY_WRITE_FAULT;
    Copying copying = copy_blocks(file, copy, limit);
    if (close(copy) != 0 && copying == COPIED)
        return COPY_WRITE_FAULT;
    return copying;
}

// CHECKER as a full name: it starts in the check's folder, and a relative name is the
// calling folder's.
static bool full_name(const char *checker, char *path, size_t capacity)
{
    path[0] = '\0';
    if (checker[0] != '/' && (getcwd(path, capacity) == nullptr || strlen(path) + 1 >= capacity))
        return false;
    if (checker[0] != '/')
        strcat(path, "/");
    if (strlen(path) + strlen(checker) >= capacity)
        return false;
    strcat(path, checker);
    return true;
}

// The checker in a process group of its own, so that whatever it starts can be ended with it,
// with the signals' defaults and none held, in the check's folder, with no input, standard
// output to RECORD, standard error discarded and no other descriptor of grade-one's.
static bool start_checker(const char *path, int record, pid_t *checker_id)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    sigset_t no_signals, default_signals = waited_signals;
    sigemptyset(&no_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGXFSZ);
    char *arguments[] = {const_cast<char *>(path), nullptr};
    char *environment[] = {nullptr};
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    bool started = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                   posix_spawn_file_actions_adddup2(&actions, record, 1) == 0 &&
                   posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                   posix_spawn_file_actions_addfchdir_np(&actions, folder_descriptor) == 0 &&
                   posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                   posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETSIGDEF) == 0 &&
                   posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                   posix_spawnattr_setsigmask(&attributes, &no_signals) == 0 &&
                   posix_spawnattr_setsigdefault(&attributes, &default_signals) == 0 &&
                   posix_spawn(checker_id, path, &actions, &attributes, arguments, environment) == 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return started;
}

// Waits until the checker has exited, the time is up or a stopping signal came. The checker
// is left unreaped: until it is, its process group's number cannot be given to another.
static Run wait_for(pid_t checker_id, uint32_t seconds)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    for (;;) {
        siginfo_t exited;
        exited.si_pid = 0;
        if (waitid(P_PID, static_cast<id_t>(checker_id), &exited, WEXITED | WNOWAIT | WNOHANG) != 0 ||
            exited.si_pid == checker_id)
            return RUN_ENDED;
        struct timespec now, left;
        clock_gettime(CLOCK_MONOTONIC, &now);
        left.tv_sec = deadline.tv_sec - now.tv_sec;
        left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000;
        }
        if (left.tv_sec < 0)
            return RUN_TIMED_OUT;
        int signal_number = sigtimedwait(&waited_signals, nullptr, &left);
        if (signal_number > 0 && signal_number != SIGCHLD) {
            stopped_by_signal = true;
            return RUN_STOPPED;
        }
    }
}

Run run_checker(const char *checker, uint32_t seconds, char *record, size_t capacity, size_t *length)
{
    char path[PATH_MAX];
    *length = 0;
    int record_descriptor = create_in_check_folder(RECORD_NAME, O_RDWR);
    pid_t checker_id;
    if (record_descriptor < 0 || !full_name(checker, path, sizeof path) ||
        !start_checker(path, record_descriptor, &checker_id))
        return RUN_NOT_STARTED;
    Run run = wait_for(checker_id, seconds);
    // Whatever the checker started ends with it, before the checker is reaped.
    kill(-checker_id, SIGKILL);
    waitpid(checker_id, nullptr, 0);
    if (run != RUN_ENDED)
        return run;
    ssize_t got = pread(record_descriptor, record, capacity, 0);
    *length = got > 0 ? static_cast<size_t>(got) : 0;
    return RUN_ENDED;
}

static void remove_listed_files()
{
    DIR *listing = fdopendir(folder_descriptor);
    if (listing == nullptr)
        return;
    while (struct dirent *entry = readdir(listing)) {
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 &&
            unlinkat(folder_descriptor, entry->d_name, 0) != 0 && errno == EISDIR)
            unlinkat(folder_descriptor, entry->d_name, AT_REMOVEDIR);
    }
    closedir(listing);
}

void remove_check_folder()
{
    if (folder_name[0] == '\0')
        return;
    for (size_t made = 0; made < made_count; made++)
        unlinkat(folder_descriptor, made_files[made], 0);
    if (unlinkat(temporary_descriptor, folder_name, AT_REMOVEDIR) != 0 && errno == ENOTEMPTY && folder_descriptor >= 0) {
        remove_listed_files();
        unlinkat(temporary_descriptor, folder_name, AT_REMOVEDIR);
    }
    folder_name[0] = '\0';
}

bool grading_stopped()
{
    sigset_t pending;
    if (!stopped_by_signal && sigpending(&pending) == 0) {
        stopped_by_signal = sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
                            sigismember(&pending, SIGHUP) == 1;
    }
    return stopped_by_signal;
}

#endif
