/* Console numbers that need no printf (kalvern_core.h).  No host calls. */
#include "kalvern_core.h"

#include <cmath>
#include <cstdint>

extern "C" int klvFixedText(double value, char text[KLV_FIXED_TEXT_ROOM])
{
    const double magnitude = std::fabs(value);
    /* false for NaN too */
    if (!(magnitude < 1e9) || (value == 0 && std::signbit(value)))
        return 0;
    /* exact: a power of two, and below 2^36, so the cast is defined */
    const double scaled = magnitude * 64.0;
    const uint64_t sixtyfourths = uint64_t(scaled);
    if (double(sixtyfourths) != scaled)
        return 0;
    uint32_t whole = uint32_t(sixtyfourths >> 6);
    /* 1/64 is 0.015625 */
    uint32_t millionths = uint32_t(sixtyfourths & 63u) * 15625u;

    char *out = text;
    if (std::signbit(value))
        *out++ = '-';
    char digits[10];
    int count = 0;
    do
        digits[count++] = char('0' + whole % 10);
    while ((whole /= 10) != 0);
    while (count > 0)
        *out++ = digits[--count];
    *out++ = '.';
    for (int k = 5; k >= 0; k--, millionths /= 10)
        out[k] = char('0' + millionths % 10);
    out[6] = '\0';
    return int(out + 6 - text);
}
