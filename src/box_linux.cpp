// The Linux half of the platform layer (box.h): the box's files through descriptors opened
// with the box owner's access, the check's folder in TMPDIR, and the checker in a process
// group of its own.
#include "box.h"
#include "regular_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/openat2.h>
#include <spawn.h>
#include <sys/fsuid.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/signalfd.h>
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

// The time from now until DEADLINE (CLOCK_MONOTONIC), in LEFT; false once it has passed.
static bool time_left(const struct timespec *deadline, struct timespec *left)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    left->tv_sec = deadline->tv_sec - now.tv_sec;
    left->tv_nsec = deadline->tv_nsec - now.tv_nsec;
    if (left->tv_nsec < 0) {
        left->tv_sec -= 1;
        left->tv_nsec += 1000000000;
    }
    return left->tv_sec >= 0;
}

// What the child of run_apart runs, and its stack: both static, so that neither is reused
// while a child that was killed may still run for a moment.
struct ChildTask {
    int (*steps)(const void *context);
    const void *context;
    int report[2];
};
static ChildTask child_task;
alignas(16) static char child_stack[1 << 18];

// The child's standard streams are /dev/null, so that a caller who reads grade-one's output
// to its end never waits for the child too. Its outcome goes out before it exits: closing a
// file of a file system that never answers can wait as long as a read.
static int run_child(void *argument)
{
    const ChildTask *task = static_cast<const ChildTask *>(argument);
    close(task->report[0]);
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || dup2(null, 0) != 0 || dup2(null, 1) != 1 || dup2(null, 2) != 2)
        _exit(1);
    unsigned char outcome = static_cast<unsigned char>(task->steps(task->context));
    if (write(task->report[1], &outcome, 1) != 1)
        _exit(1);
    _exit(0);
}

// Waits for the child's one byte on REPORT, until SECONDS have passed or a stopping signal
// came (read through a signalfd, so that it stays pending for grading_stopped).
static Apart wait_for_report(int report, uint32_t seconds, int *outcome)
{
    sigset_t stopping = waited_signals;
    sigdelset(&stopping, SIGCHLD);
    int signals = signalfd(-1, &stopping, SFD_CLOEXEC);
    if (signals < 0)
        return APART_NOT_RUN;
    struct timespec deadline, left;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    Apart apart = APART_TIMED_OUT;
    while (time_left(&deadline, &left)) {
        struct pollfd waited[2] = {{report, POLLIN, 0}, {signals, POLLIN, 0}};
        int ready = ppoll(waited, 2, &left, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            apart = APART_NOT_RUN;
            break;
        }
        if (waited[1].revents != 0) {
            stopped_by_signal = true;
            apart = APART_STOPPED;
            break;
        }
        if (waited[0].revents != 0) {
            unsigned char byte = 0;
            apart = read(report, &byte, 1) == 1 ? APART_DONE : APART_NOT_RUN;
            *outcome = byte;
            break;
        }
    }
    close(signals);
    return apart;
}

// The child shares grade-one's memory (CLONE_VM, as posix_spawn's child does) but not its
// descriptors, credentials or signal actions: a copy of the memory (fork) costs more than the
// steps themselves, and grade-one touches nothing while the child runs. Where it gave no
// outcome it is killed and never waited for: a process stuck in a file system that never
// answers does not end even for SIGKILL. Unreaped, it keeps its process id until grade-one
// exits, so the kill cannot reach another process.
Apart run_apart(int (*steps)(const void *context), const void *context, uint32_t seconds, int *outcome)
{
    child_task = {steps, context, {-1, -1}};
    if (pipe2(child_task.report, O_CLOEXEC) != 0)
        return APART_NOT_RUN;
    pid_t child = clone(run_child, child_stack + sizeof child_stack, CLONE_VM | SIGCHLD, &child_task);
    close(child_task.report[1]);
    Apart apart = child < 0 ? APART_NOT_RUN : wait_for_report(child_task.report[0], seconds, outcome);
    close(child_task.report[0]);
    if (child > 0 && apart != APART_DONE)
        kill(child, SIGKILL);
    return apart;
}

// Root opens kt.val as the box's owner and group with no other group (take_owners_access);
// a grader that is not root cannot drop a group, so it grades only holding those alone.
// Its own primary group among its supplementary groups, as a login gives it, adds none.
Caller caller_may_grade(const char *box)
{
    uid_t caller = geteuid();
    struct stat status;
    if (caller == 0)
        return MAY_GRADE;
    if (stat(box, &status) != 0 || status.st_uid != caller)
        return NOT_ROOT_OR_OWNER;
    static gid_t groups[NGROUPS_MAX];
    int group_count = getgroups(NGROUPS_MAX, groups);
    bool box_group_alone = group_count >= 0 && getegid() == status.st_gid &&
                           static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == status.st_gid;
    for (int group = 0; group < group_count; group++)
        box_group_alone = box_group_alone && groups[group] == status.st_gid;
    return box_group_alone ? MAY_GRADE : NOT_THE_BOX_GROUP_ALONE;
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
// root is the box's owner and holds the box's group alone already (caller_may_grade).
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

// Everything back at once, capabilities last: a file-system uid of 0 raises them all. Then
// checked as taking it is: the file-system ids, the groups and the capabilities read back.
static bool give_back_own_access()
{
    bool given = true;
    if (geteuid() == 0) {
        setfsuid(geteuid());
        setfsgid(getegid());
        given = setgroups(static_cast<size_t>(own_group_count), own_groups) == 0;
    }
    given = syscall(SYS_capset, &capability_header, own_capabilities) == 0 && given;
    static gid_t groups_now[NGROUPS_MAX];
    struct __user_cap_data_struct capabilities_now[_LINUX_CAPABILITY_U32S_3];
    return given && static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == geteuid() &&
           static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == getegid() &&
           getgroups(NGROUPS_MAX, groups_now) == own_group_count &&
           memcmp(groups_now, own_groups, static_cast<size_t>(own_group_count) * sizeof own_groups[0]) == 0 &&
           syscall(SYS_capget, &capability_header, capabilities_now) == 0 &&
           memcmp(capabilities_now, own_capabilities, sizeof capabilities_now) == 0;
}

// NAME opened in the box, not across a mount: openat2's RESOLVE_NO_XDEV refuses a file or
// a file system mounted on it (EXDEV) without opening what is mounted. A kernel before 5.6
// (ENOSYS) or a sandbox's filter (ENOSYS, EPERM) refuses openat2: openat then, and
// OPENAT2_REFUSED is set, for the mount to be told afterwards (mounted_apart).
static int open_on_the_box_s_mount(const char *name, int flags, bool *openat2_refused)
{
    struct open_how how = {};
    how.flags = static_cast<unsigned int>(flags);
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    long descriptor = syscall(SYS_openat2, box_descriptor, name, &how, sizeof how);
    *openat2_refused = descriptor < 0 && (errno == ENOSYS || errno == EPERM);
    if (*openat2_refused)
        return openat(box_descriptor, name, flags);
    return static_cast<int>(descriptor);
}

enum Mount { SAME_MOUNT, OTHER_MOUNT, MOUNT_FAULT };

// Whether FILE lies on another mount than the box, by their statx mount ids. Where statx
// gives none (STATX_MNT_ID is Linux 5.8's; glibc stands in for a statx that the kernel
// lacks) or a filter refuses it (ENOSYS, EPERM), the box's mount is taken to be FILE's: a
// mount on kt.val is not seen there.
static Mount mounted_apart(int file)
{
    struct statx file_status, box_status;
    if (statx(file, "", AT_EMPTY_PATH, STATX_MNT_ID, &file_status) != 0 ||
        statx(box_descriptor, "", AT_EMPTY_PATH, STATX_MNT_ID, &box_status) != 0)
        return errno == ENOSYS || errno == EPERM ? SAME_MOUNT : MOUNT_FAULT;
    if ((file_status.stx_mask & box_status.stx_mask & STATX_MNT_ID) == 0)
        return SAME_MOUNT;
    return file_status.stx_mnt_id == box_status.stx_mnt_id ? SAME_MOUNT : OTHER_MOUNT;
}

Opening open_in_box(const char *name, FileHandle *file)
{
    if (!save_own_access())
        return OPEN_FAULT;
    // O_NOFOLLOW refuses a link; O_NONBLOCK opens a FIFO at once, without a writer, to be
    // refused on its descriptor; O_NOCTTY keeps a terminal from becoming grade-one's.
    bool taken = take_owners_access();
    bool openat2_refused = false;
    *file = taken ? open_on_the_box_s_mount(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                                            &openat2_refused)
                  : -1;
    int error = errno;
    if (!give_back_own_access() || !taken)
        return OPEN_FAULT;
    Mount mount = *file >= 0 && openat2_refused ? mounted_apart(*file) : SAME_MOUNT;
    if (mount != SAME_MOUNT) {
        close(*file);
        *file = -1;
        return mount == OTHER_MOUNT ? A_MOUNT_POINT : OPEN_FAULT;
    }
    if (*file >= 0)
        return OPENED;
    switch (error) {
    case EXDEV:
        return A_MOUNT_POINT;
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

// O_EXCL: a name already there is never written through.
static int create_in_check_folder(const char *name, int access)
{
    return openat(folder_descriptor, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
        size_t wanted = by_kernel ? size_t{1} << 30 : sizeof copy_block;
        if (limit - copied < wanted)
            wanted = static_cast<size_t>(limit - copied + 1);
        ssize_t got = by_kernel ? sendfile(copy, file, nullptr, wanted) : read(file, copy_block, wanted);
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
        if (!by_kernel && !write_all(copy, copy_block, static_cast<size_t>(got)))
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

// Waits until the checker has exited, the time is up or a stopping signal came; a wait that
// fails tells nothing of the checker's end. The checker is left unreaped: until it is, its
// process group's number cannot be given to another.
static Run wait_for(pid_t checker_id, uint32_t seconds)
{
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += seconds;
    for (;;) {
        siginfo_t exited;
        exited.si_pid = 0;
        int waited = waitid(P_PID, static_cast<id_t>(checker_id), &exited, WEXITED | WNOWAIT | WNOHANG);
        if (waited != 0 && errno != EINTR)
            return RUN_NOT_STARTED;
        if (waited == 0 && exited.si_pid == checker_id)
            return RUN_ENDED;
        struct timespec left;
        if (!time_left(&deadline, &left))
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

// What the folder holds is found by listing it: the copies were made by the child that
// run_apart started, and the checker may have left files of its own.
void remove_check_folder()
{
    if (folder_name[0] == '\0')
        return;
    DIR *listing = fdopendir(folder_descriptor);
    if (listing != nullptr) {
        while (struct dirent *entry = readdir(listing)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0 &&
                unlinkat(folder_descriptor, entry->d_name, 0) != 0 && errno == EISDIR)
                unlinkat(folder_descriptor, entry->d_name, AT_REMOVEDIR);
        }
        closedir(listing);
    }
    unlinkat(temporary_descriptor, folder_name, AT_REMOVEDIR);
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
