// A stand-in for the checker under Wine, steered by files named as itself with a suffix:
//   NAME.ran     a line is added on every start, so that a test sees whether it ran;
//   NAME.wait    milliseconds to wait before printing;
//   NAME.child   start a copy of itself that holds standard output, wait until it has
//                started (NAME.started), and exit without printing; the copy waits 2 s,
//                prints the record and then waits 120 s more;
//   NAME.record  the bytes printed on standard output, untranslated;
//   NAME.seen    where present, replaced by what it was started with: its working folder
//                and its environment, one line each;
//   NAME.tick    where present, a line with GetTickCount's milliseconds is added about ten
//                times a second, for ever, instead of printing;
//   NAME.leave   where present, the file left.txt and the folder left-folder are made in the
//                working folder first.
// "NAME hold FILE" opens FILE shared with no one, writes NAME.held and waits 120 s: another
// program's open of FILE then meets a sharing violation. "NAME write FILE" does the same with
// FILE open for writing, shared with readers and writers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

static char own_name[MAX_PATH];

// The name of the control file with `suffix`.
static const char *control(const char *suffix)
{
    static char name[MAX_PATH + 16];
    snprintf(name, sizeof name, "%s.%s", own_name, suffix);
    return name;
}

static bool exists(const char *suffix)
{
    return GetFileAttributesA(control(suffix)) != INVALID_FILE_ATTRIBUTES;
}

static void touch(const char *suffix)
{
    FILE *file = fopen(control(suffix), "ab");
    if (file == nullptr)
        exit(1);
    fputs("ran\n", file);
    fclose(file);
}

// Writes the working folder and each variable of the environment to NAME.seen.
static void write_what_is_seen()
{
    FILE *seen = fopen(control("seen"), "wb");
    if (seen == nullptr)
        exit(1);
    char folder[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    fprintf(seen, "%s\n", length > 0 && length < sizeof folder ? folder : "?");
    char *environment = GetEnvironmentStringsA();
    for (const char *variable = environment; variable != nullptr && *variable != '\0';
         variable += strlen(variable) + 1)
        fprintf(seen, "%s\n", variable);
    if (environment != nullptr)
        FreeEnvironmentStringsA(environment);
    fclose(seen);
}

static DWORD wait_of()
{
    FILE *file = fopen(control("wait"), "rb");
    if (file == nullptr)
        return 0;
    unsigned long milliseconds = 0;
    if (fscanf(file, "%lu", &milliseconds) != 1)
        milliseconds = 0;
    fclose(file);
    return static_cast<DWORD>(milliseconds);
}

static void print_record()
{
    FILE *record = fopen(control("record"), "rb");
    if (record == nullptr)
        return;
    _setmode(_fileno(stdout), _O_BINARY);
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof block, record)) > 0)
        fwrite(block, 1, count, stdout);
    fclose(record);
    fflush(stdout);
}

static int hold(const char *path, DWORD access, DWORD sharing)
{
    HANDLE file = CreateFileA(path, access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    touch("held");
    Sleep(120000);
    CloseHandle(file);
    return 0;
}

static void tick_for_ever()
{
    for (;;) {
        FILE *ticks = fopen(control("tick"), "ab");
        if (ticks == nullptr)
            exit(1);
        fprintf(ticks, "%lu\n", static_cast<unsigned long>(GetTickCount()));
        fclose(ticks);
        Sleep(100);
    }
}

static void leave_files()
{
    FILE *left = fopen("left.txt", "wb");
    if (left == nullptr || !CreateDirectoryA("left-folder", nullptr))
        exit(1);
    fputs("left\n", left);
    fclose(left);
}

// Starts "NAME child" with this process's standard handles, and waits for NAME.started.
static int start_child()
{
    char command[MAX_PATH + 16];
    snprintf(command, sizeof command, "\"%s\" child", own_name);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(own_name, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int tries = 0; tries < 2000 && !exists("started"); tries++)
        Sleep(10);
    return 0;
}

int main(int argc, char **argv)
{
    DWORD length = GetModuleFileNameA(nullptr, own_name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    if (argc == 3 && strcmp(argv[1], "hold") == 0)
        return hold(argv[2], GENERIC_READ, 0);
    if (argc == 3 && strcmp(argv[1], "write") == 0)
        return hold(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (argc == 2 && strcmp(argv[1], "child") == 0) {
        touch("started");
        Sleep(2000);
        print_record();
        Sleep(120000);
        return 0;
    }
    touch("ran");
    if (exists("seen"))
        write_what_is_seen();
    if (exists("leave"))
        leave_files();
    if (exists("child"))
        return start_child();
    if (exists("tick"))
        tick_for_ever();
    Sleep(wait_of());
    print_record();
    return 0;
}
