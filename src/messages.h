// The checker's ten outcomes and their messages: the one table that every front end reads.
#ifndef CHECKER_MESSAGES_H
#define CHECKER_MESSAGES_H

#include <cstdint>

// In the order of the checks that reach them.
enum Outcome {
    HINT_OPEN_FAILED,
    HINT_READ_FAILED,
    HINT_CLOSE_FAILED,
    OUTPUT_OPEN_FAILED,
    OUTPUT_READ_FAILED,
    NO_INTEGER,
    SURPLUS_TEXT,
    OUTPUT_CLOSE_FAILED,
    WRONG_ANSWER,
    ACCEPTED,
    OUTCOME_COUNT
};

struct Message {
    int32_t status;       // 400: the check could not be made; 200: the output was judged
    int32_t score;        // 100 or 0 where judged; 0 for a 400
    const char *cp775;    // the checker's own bytes: code page 775
    const char *utf8;     // the same text in UTF-8, for systems that read UTF-8
    const char *english;  // what happened, in English, for an operator's log
};

extern const Message MESSAGES[OUTCOME_COUNT];

#endif
