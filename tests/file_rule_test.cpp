// The Windows build's rule for what open_regular_file reads, fed handle types and attributes
// that Wine cannot make (reparse points, character devices), and its sharing tried on real
// files: a file another process holds open for writing still opens, as with msvcrt's fopen,
// and one held without any sharing does not. Prints a line a case and the closing count.
#include "regular_file.h"

#include <cstdio>
#include <windows.h>

static int passed;
static int failed;

static void expect(bool holds, const char *what)
{
    if (holds)
        passed++;
    else
        failed++;
    printf("%s %s\n", holds ? "ok  " : "FAIL", what);
}

struct KindCase {
    const char *name;
    DWORD file_type;
    DWORD attributes;
    LinkRule links;
    bool checked;
};

static const KindCase KIND_CASES[] = {
    {"a plain disk file", FILE_TYPE_DISK, FILE_ATTRIBUTE_ARCHIVE, REFUSE_LINKS, true},
    {"a read-only, hidden, system disk file", FILE_TYPE_DISK,
     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, REFUSE_LINKS, true},
    {"a reparse point, links refused", FILE_TYPE_DISK, FILE_ATTRIBUTE_REPARSE_POINT, REFUSE_LINKS, false},
    {"a reparse point among other attributes", FILE_TYPE_DISK, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT,
     REFUSE_LINKS, false},
    {"a reparse point, links followed", FILE_TYPE_DISK, FILE_ATTRIBUTE_REPARSE_POINT, FOLLOW_LINKS, true},
    {"a directory", FILE_TYPE_DISK, FILE_ATTRIBUTE_DIRECTORY, REFUSE_LINKS, false},
    {"a directory, links followed", FILE_TYPE_DISK, FILE_ATTRIBUTE_DIRECTORY, FOLLOW_LINKS, false},
    {"a junction", FILE_TYPE_DISK, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, REFUSE_LINKS, false},
    {"a pipe", FILE_TYPE_PIPE, FILE_ATTRIBUTE_NORMAL, FOLLOW_LINKS, false},
    {"a character device (CON, NUL)", FILE_TYPE_CHAR, FILE_ATTRIBUTE_NORMAL, FOLLOW_LINKS, false},
    {"a remote file", FILE_TYPE_REMOTE, FILE_ATTRIBUTE_NORMAL, FOLLOW_LINKS, false},
    {"a handle of unknown type", FILE_TYPE_UNKNOWN, FILE_ATTRIBUTE_NORMAL, FOLLOW_LINKS, false},
};

static HANDLE hold_open(const char *name, DWORD sharing)
{
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, sharing, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

int main()
{
    for (const KindCase &kind : KIND_CASES) {
        char what[160];
        snprintf(what, sizeof what, "%s is %s", kind.name, kind.checked ? "read" : "refused");
        expect(is_checked_kind(kind.file_type, kind.attributes, kind.links) == kind.checked, what);
    }

    expect((open_flags(REFUSE_LINKS) & FILE_FLAG_OPEN_REPARSE_POINT) != 0,
           "the output file's reparse point is opened as itself, not followed");
    expect((open_flags(FOLLOW_LINKS) & FILE_FLAG_OPEN_REPARSE_POINT) == 0, "the hint file's link is followed");
    expect((open_flags(REFUSE_LINKS) & FILE_FLAG_BACKUP_SEMANTICS) == 0, "a directory does not open at all");

    // Run in a scratch folder of the test's own: the files are made there.
    FileIdentity identity;
    HANDLE writer = hold_open("shared.val", FILE_SHARE_READ | FILE_SHARE_WRITE);
    DWORD written = 0;
    WriteFile(writer, "42\n", 3, &written, nullptr);
    FILE *file = open_regular_file("shared.val", REFUSE_LINKS, &identity);
    expect(writer != INVALID_HANDLE_VALUE && file != nullptr, "a file held open for writing, shared, is read");
    if (file != nullptr)
        fclose(file);
    CloseHandle(writer);

    HANDLE exclusive = hold_open("exclusive.val", 0);
    file = open_regular_file("exclusive.val", REFUSE_LINKS, &identity);
    expect(exclusive != INVALID_HANDLE_VALUE && file == nullptr, "a file held open without sharing is refused");
    if (file != nullptr)
        fclose(file);
    CloseHandle(exclusive);
    DeleteFileA("shared.val");
    DeleteFileA("exclusive.val");

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 && passed > 0 ? 0 : 1;
}
