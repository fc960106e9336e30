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
    /* the whole part and 64 times the rest, each exact and below 2^32,
     * so the casts are defined (and, on 32-bit ARM, single instructions,
     * where 64-bit conversions would call the compiler's own library) */
    uint32_t whole = uint32_t(magnitude), millionths;
    const double sixtyfourths = (magnitude - double(whole)) * 64.0;
    if (sixtyfourths == double(uint32_t(sixtyfourths)))
        /* 1/64 is 0.015625 */
        millionths = uint32_t(sixtyfourths) * 15625u;
    else
    {
#if KLV_FIXED_TEXT_ROUNDS
        /* magnitude = m 2^-k exactly, m below 2^53 (an integer, so the
         * cast is defined) and k > 6 (no multiple of 1/64); the millionths
         * are m 10^6 2^-k rounded to nearest, a tie to even, as glibc's
         * printf rounds in that mode: in 128 bits m 10^6 is exact */
        int exponent;
        const double fraction = std::frexp(magnitude, &exponent);
        const uint64_t m = uint64_t(std::ldexp(fraction, 53));
        const int k = 53 - exponent;
        uint64_t rounded = 0;
        /* beyond 2^-127 the product lies far below one half */
        if (k < 128)
        {
            const unsigned __int128 product = (unsigned __int128)m * 1000000u;
            const unsigned __int128 half = (unsigned __int128)1 << (k - 1);
            rounded = uint64_t(product >> k);
            const unsigned __int128 rest =
                product - ((unsigned __int128)rounded << k);
            rounded += rest > half || (rest == half && (rounded & 1u));
        }
        whole = uint32_t(rounded / 1000000u);
        millionths = uint32_t(rounded % 1000000u);
#else
        return 0;
#endif
    }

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
