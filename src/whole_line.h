// Writing a front end's one line of output whole or not at all.
#ifndef CHECKER_WHOLE_LINE_H
#define CHECKER_WHOLE_LINE_H

// From here on, a write that a file-size limit or a closed pipe stops fails (EFBIG, EPIPE)
// instead of ending the process by a signal.
void survive_failed_writes();

// Writes TEXT and a line end to DESCRIPTOR in one write; false when not all of it was
// written. Where DESCRIPTOR is a regular file and the line would pass the file-size limit
// from where it would be written, nothing is written: the kernel would write a part.
bool write_whole_line(int descriptor, const char *text);

#endif
