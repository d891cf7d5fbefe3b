// What both halves of the platform layer share, built for both (box_linux.cpp,
// box_windows.cpp).
#include "box.h"

#include <cstring>

char copy_block[COPY_BLOCK_SIZE];
const char RECORD_NAME[] = "checker-record";

void append_number(char *text, int64_t number)
{
    char digits[24];
    size_t count = 0;
    uint64_t magnitude = number < 0 ? 0u - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        digits[count++] = '-';
    size_t length = strlen(text);
    while (count > 0)
        text[length++] = digits[--count];
    text[length] = '\0';
}
