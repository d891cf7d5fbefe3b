// Opening the file that the solution wrote: untrusted code made it, so it may be anything.
#ifndef CHECKER_REGULAR_FILE_H
#define CHECKER_REGULAR_FILE_H

#include <cstdio>

// Opens the file for reading in text mode when it is a regular file that the name reaches
// without a symbolic link (on Windows, without any reparse point); never waits for a writer.
// Anything else, and a file that fails to open, is nullptr.
FILE *open_regular_file(const char *name);

#endif
