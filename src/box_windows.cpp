// The Windows half of the platform layer (box.h): the box's files through their handles,
// the check's folder in TEMP, and the checker in a job of its own.
#include "box.h"

#include <cstring>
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

// In grade-one itself: a thread could not be ended at the deadline (Windows XP cannot cancel
// a blocked read, and TerminateThread leaves the C library's locks held), and a process does
// not end while one of its threads waits in a read.
Apart run_apart(int (*steps)(const void *context), const void *context, uint32_t, int *outcome)
{
    *outcome = steps(context);
    return APART_DONE;
}

Caller caller_may_grade(const char *)
{
    return MAY_GRADE;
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
        DWORD wanted = sizeof copy_block;
        if (limit - copied < wanted)
            wanted = static_cast<DWORD>(limit - copied + 1);
        DWORD got = 0;
        if (!ReadFile(file, copy_block, wanted, &got, nullptr))
            return COPY_READ_FAULT;
        if (got == 0)
            return COPIED;
        copied += got;
        if (copied > limit)
            return COPY_TOO_LARGE;
        DWORD written = 0;
        if (!WriteFile(copy, copy_block, got, &written, nullptr) || written != got)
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
