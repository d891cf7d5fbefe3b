// The steps of grading one run that Linux and Windows take differently: opening the box's
// output file with the access of the box's owner, the check's own folder, copying from an
// opened file, and running the checker within a time limit.
#ifndef CHECKER_BOX_H
#define CHECKER_BOX_H

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
typedef void *FileHandle;  // a HANDLE
#else
typedef int FileHandle;    // a file descriptor
#endif

// How the checker ends a line of its record: LF on Linux, CR LF on Windows.
extern const char RECORD_LINE_END[];

// Before anything else: on Linux, SIGINT, SIGTERM and SIGHUP are held until grade-one looks
// at them (grading_stopped, and while the steps apart or the checker run), and new files
// are private.
void begin_grading();

enum Apart { APART_DONE, APART_NOT_RUN, APART_TIMED_OUT, APART_STOPPED };

// Runs STEPS(CONTEXT), whose outcome is a number from 0 to 255, where a file system that
// never answers cannot hold grade-one. Linux: in a child process whose standard streams are
// /dev/null and which tells its outcome through a pipe; after SECONDS, or at SIGINT, SIGTERM
// or SIGHUP, the child is killed and not waited for, and grade-one holds none of its
// descriptors. APART_NOT_RUN: no child could be started, or it ended without telling.
// Windows: in grade-one itself, so always APART_DONE.
Apart run_apart(int (*steps)(const void *context), const void *context, uint32_t seconds, int *outcome);

enum Caller { MAY_GRADE, NOT_ROOT_OR_OWNER, NOT_THE_BOX_GROUP_ALONE };

// Linux: the caller is root, or the owner of BOX whose effective, file-system and
// supplementary groups are BOX's group alone. Windows has no such rule: always MAY_GRADE.
Caller caller_may_grade(const char *box);

// Opens the stored hint for reading when it is a regular file, without waiting on a FIFO.
bool open_stored_hint(const char *path, FileHandle *hint);

// Opens BOX as a folder, in which open_in_box opens the output file.
bool open_box(const char *box);

enum Opening { OPENED, NO_SUCH_FILE, ACCESS_DENIED, A_LINK, A_FOLDER, NOT_REGULAR, A_MOUNT_POINT, OPEN_FAULT };

// Opens the file NAME in the box for reading, as the box's owner alone may (Linux), not
// through a link, without waiting on a FIFO, and (Linux) not where something is mounted on it.
Opening open_in_box(const char *name, FileHandle *file);

enum FileKind { REGULAR_FILE, FOLDER, LINK, OTHER_KIND };

struct FileFacts {
    FileKind kind;   // OTHER_KIND also for a file on one of the kernel's file systems (Linux)
    uint64_t links;  // its names
    uint64_t size;   // in bytes
};

// What the opened file is; false when that cannot be told.
bool read_facts(FileHandle file, FileFacts *facts);

// Makes the check's folder: fresh, the grader's alone, in TMPDIR (Linux) or TEMP (Windows).
bool make_check_folder();

enum Copying { COPIED, COPY_TOO_LARGE, COPY_READ_FAULT, COPY_WRITE_FAULT };

// Copies what is left to read of FILE into a new file NAME in the check's folder, as long as
// it holds at most LIMIT bytes: a file that grows past LIMIT while it is copied is too large.
Copying copy_into_check_folder(FileHandle file, const char *name, uint64_t limit);

// RUN_NOT_STARTED also where the checker's end cannot be waited for.
enum Run { RUN_ENDED, RUN_NOT_STARTED, RUN_TIMED_OUT, RUN_STOPPED };

// Runs CHECKER in the check's folder with an empty environment, no input and standard error
// discarded, for at most SECONDS; then ends whatever it started. Where it ended, RECORD
// holds the first bytes of what it wrote to standard output, up to CAPACITY.
Run run_checker(const char *checker, uint32_t seconds, char *record, size_t capacity, size_t *length);

// Removes the check's folder and what it holds, where one was made.
void remove_check_folder();

// Linux: SIGINT, SIGTERM or SIGHUP has arrived since grading began. Windows: false.
bool grading_stopped();

// Shared by both halves, from box.cpp: the block that a copy goes through (static, so
// that it is not on the stack), and the name of the checker's record in the check's folder,
// which has no dot, so that no task's file name can be it.
const size_t COPY_BLOCK_SIZE = 1 << 18;
extern char copy_block[COPY_BLOCK_SIZE];
extern const char RECORD_NAME[];

// Writes NUMBER in decimal at the end of TEXT, which has room for it.
void append_number(char *text, int64_t number);

#endif
