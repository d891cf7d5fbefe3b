#include "isolate_meta.h"
#include "box.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

// Longer than any key or value that counts: a longer one is kept only as its length.
static const size_t KEY_CAPACITY = 16;
static const size_t VALUE_CAPACITY = 4;

struct Line {
    char key[KEY_CAPACITY];
    size_t key_length;
    char value[VALUE_CAPACITY];
    size_t value_length;
    bool in_value;  // the key's colon has been read
    size_t length;  // bytes before the line feed
};

// What the lines read so far say about the run.
struct RunFacts {
    bool exited_zero;
    bool exited_otherwise;
    bool killed;
    bool out_of_memory;
    bool timed_out;
    bool signalled;
    bool failed_exit;
    bool isolate_failed;
};

// Opened as the stored hint is, then read through the C library's stream on both platforms.
static FILE *open_meta_file(const char *path)
{
    FileHandle handle;
    if (!open_stored_hint(path, &handle))
        return nullptr;
#ifdef _WIN32
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    return descriptor < 0 ? nullptr : _fdopen(descriptor, "rb");
#else
    return fdopen(handle, "rb");
#endif
}

// Every word looked for is shorter than its capacity, so only kept bytes are compared.
static bool is(const char *text, size_t length, const char *word)
{
    return length == strlen(word) && memcmp(text, word, length) == 0;
}

static bool is_key_byte(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-';
}

static void keep(char *text, size_t capacity, size_t *length, unsigned char byte)
{
    if (*length < capacity)
        text[*length] = static_cast<char>(byte);
    (*length)++;
}

// Takes one whole line into FACTS; false when it is not one of isolate's.
static bool take_line(const Line *line, RunFacts *facts)
{
    if (!line->in_value || line->key_length == 0)
        return false;
    const char *key = line->key;
    const char *value = line->value;
    size_t value_length = line->value_length;
    if (is(key, line->key_length, "status")) {
        if (is(value, value_length, "TO"))
            facts->timed_out = true;
        else if (is(value, value_length, "SG"))
            facts->signalled = true;
        else if (is(value, value_length, "RE"))
            facts->failed_exit = true;
        else if (is(value, value_length, "XX"))
            facts->isolate_failed = true;
        else
            return false;
    } else if (is(key, line->key_length, "exitcode")) {
        if (is(value, value_length, "0"))
            facts->exited_zero = true;
        else
            facts->exited_otherwise = true;
    } else if (is(key, line->key_length, "killed")) {
        facts->killed = true;
    } else if (is(key, line->key_length, "cg-oom-killed")) {
        facts->out_of_memory = true;
    }
    return true;
}

// Reads every line into FACTS: RUN_ENDED_WELL when all were isolate's, else the reason.
static RunVerdict read_lines(FILE *meta, RunFacts *facts)
{
    unsigned char block[4096];
    Line line = {};
    unsigned long total = 0;
    size_t count;
    while ((count = fread(block, 1, sizeof block, meta)) > 0) {
        for (size_t at = 0; at < count; at++) {
            unsigned char byte = block[at];
            if (++total > META_FILE_LIMIT)
                return RUN_NOT_ENDED;
            if (byte == '\n') {
                if (!take_line(&line, facts))
                    return RUN_NOT_ENDED;
                line = Line{};
                continue;
            }
            if (++line.length > META_LINE_LIMIT)
                return RUN_NOT_ENDED;
            if (line.in_value)
                keep(line.value, VALUE_CAPACITY, &line.value_length, byte);
            else if (byte == ':')
                line.in_value = true;
            else if (is_key_byte(byte))
                keep(line.key, KEY_CAPACITY, &line.key_length, byte);
            else
                return RUN_NOT_ENDED;
        }
    }
    if (ferror(meta))
        return NO_META_FILE;
    // isolate ends every line, the last one too: a line cut short is a file it did not finish.
    return line.length == 0 ? RUN_ENDED_WELL : RUN_NOT_ENDED;
}

RunVerdict read_run_verdict(const char *path)
{
    FILE *meta = open_meta_file(path);
    if (meta == nullptr)
        return NO_META_FILE;
    RunFacts facts = {};
    RunVerdict read = read_lines(meta, &facts);
    fclose(meta);
    if (read != RUN_ENDED_WELL)
        return read;
    if (facts.isolate_failed)
        return ISOLATE_FAILED;
    if (facts.out_of_memory)
        return RUN_OUT_OF_MEMORY;
    if (facts.timed_out)
        return RUN_PAST_TIME;
    if (facts.signalled)
        return RUN_SIGNALLED;
    if (facts.failed_exit)
        return RUN_FAILED_EXIT;
    if (facts.killed || facts.exited_otherwise || !facts.exited_zero)
        return RUN_NOT_ENDED;
    return RUN_ENDED_WELL;
}
