// A stand-in for the checker under Wine: prints the bytes of the file named as itself with
// ".record" added, untranslated, so that the tests can hand grade-one.bat any record.
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

int main()
{
    char name[MAX_PATH + 8];
    DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    snprintf(name + length, sizeof name - length, ".record");
    FILE *record = fopen(name, "rb");
    if (record == nullptr)
        return 1;
    _setmode(_fileno(stdout), _O_BINARY);
    char block[4096];
    size_t count;
    while ((count = fread(block, 1, sizeof block, record)) > 0)
        fwrite(block, 1, count, stdout);
    fclose(record);
    return 0;
}
