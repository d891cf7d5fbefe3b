// isolate's verdict on a run, read from its meta file (`isolate --meta=FILE`): lines of
// `key:value`, written when isolate exits. Only a run that ended well may be graded.
#ifndef CHECKER_ISOLATE_META_H
#define CHECKER_ISOLATE_META_H

enum RunVerdict {
    RUN_ENDED_WELL,     // exitcode:0, and no status, killed or cg-oom-killed line
    RUN_OUT_OF_MEMORY,  // cg-oom-killed, with any status or none
    RUN_PAST_TIME,      // status:TO
    RUN_SIGNALLED,      // status:SG
    RUN_FAILED_EXIT,    // status:RE
    NO_META_FILE,       // not a regular file that can be opened and read
    ISOLATE_FAILED,     // status:XX, whatever else the file holds
    RUN_NOT_ENDED,      // empty, not isolate's lines, or no exitcode:0 without a status
};

// Reads the meta file at PATH, opened as the stored hint is (a regular file, never waiting
// on a FIFO), in constant memory: at most META_FILE_LIMIT bytes, lines of at most
// META_LINE_LIMIT bytes before their line feed, each line ended by one.
RunVerdict read_run_verdict(const char *path);

const unsigned long META_FILE_LIMIT = 65536;
const unsigned long META_LINE_LIMIT = 4096;

#endif
