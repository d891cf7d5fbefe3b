// The build's task code and version, which CMake gives every program; a program names both
// in its version line.
#ifndef CHECKER_IDENTITY_H
#define CHECKER_IDENTITY_H

#ifndef CHECKER_TASK
#define CHECKER_TASK "kt"
#endif
#ifndef CHECKER_VERSION
#define CHECKER_VERSION "unversioned"
#endif

#endif
