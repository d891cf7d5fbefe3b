// grade-one's closed table of lines: each outcome of a grade that is not the checker's own
// record, and its line. The lines for the checker's records come from its messages.
#ifndef CHECKER_GRADE_LINES_H
#define CHECKER_GRADE_LINES_H

// In the order of the steps that reach them.
enum GradeLine {
    LINE_NOT_ROOT_OR_OWNER,
    LINE_NOT_THE_BOX_GROUP_ALONE,
    LINE_HINT_UNREADABLE,
    LINE_RUN_OUT_OF_MEMORY,
    LINE_RUN_PAST_TIME,
    LINE_RUN_SIGNALLED,
    LINE_RUN_FAILED_EXIT,
    LINE_NO_META_FILE,
    LINE_ISOLATE_FAILED,
    LINE_RUN_NOT_ENDED,
    LINE_BOX_NOT_A_FOLDER,
    LINE_OUTPUT_MISSING,
    LINE_OUTPUT_DENIED,
    LINE_OUTPUT_A_LINK,
    LINE_OUTPUT_A_FOLDER,
    LINE_OUTPUT_NOT_REGULAR,
    LINE_OUTPUT_A_MOUNT_POINT,
    LINE_OUTPUT_UNREADABLE,
    LINE_OUTPUT_SECOND_NAME,
    LINE_OUTPUT_TOO_LARGE,
    LINE_NO_CHECK_FOLDER,
    LINE_NO_COPIES,
    LINE_NOT_LOOKED_INTO,
    LINE_BOX_TIMED_OUT,
    LINE_CHECKER_NOT_STARTED,
    LINE_CHECKER_TIMED_OUT,
    LINE_NO_RECORD,
    LINE_STOPPED_BY_SIGNAL,
    GRADE_LINE_COUNT
};

extern const char *const GRADE_LINES[];  // by GradeLine

// The beginnings of the lines for the checker's records: a judged record's score is
// followed by ": ", and a record of the checker's fault begins with NO_VERDICT_FROM_CHECKER.
extern const char SCORE_SEPARATOR[];
extern const char NO_VERDICT_FROM_CHECKER[];

#endif
