/* Any bytes as a sample file: the reader stores at most 200 samples, writes
 * nothing outside the signal, leaves the indices the file does not reach as
 * they were, and stores one sample per piece of at most 255 characters. */
#include "fuzz_check.h"
#include "kalvern_core.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{

enum
{
    GUARD_LENGTH = 16
};

/* The signal with room on both sides, so a stray write lands in a guard. */
struct GuardedSignal
{
    uint32_t before[GUARD_LENGTH];
    float signal[KLV_SIGNAL_LENGTH];
    uint32_t after[GUARD_LENGTH];
};

struct GuardedPiece
{
    char piece[KLV_PIECE_LENGTH + 1];
    char after[GUARD_LENGTH];
};

uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void fill(GuardedSignal &g, uint32_t guard)
{
    for (uint32_t &word : g.before)
        word = guard;
    for (float &sample : g.signal)
        std::memcpy(&sample, &guard, sizeof sample);
    for (uint32_t &word : g.after)
        word = guard;
}

FILE *open(const uint8_t *data, size_t size)
{
    static uint8_t empty[1];
    return fmemopen(const_cast<uint8_t *>(size ? data : empty), size, "r");
}

struct Read
{
    int stored;
    int truncated;
};

Read readInto(GuardedSignal &g, const uint8_t *data, size_t size)
{
    FILE *file = open(data, size);
    FUZZ_CHECK(file, "fmemopen failed");
    Read r{-1, -1};
    r.stored = klvReadSamples(file, g.signal, &r.truncated);
    std::fclose(file);
    return r;
}

int countPieces(const uint8_t *data, size_t size)
{
    FILE *file = open(data, size);
    FUZZ_CHECK(file, "fmemopen failed");
    GuardedPiece p;
    std::memset(p.after, 0x5a, sizeof p.after);
    int pieces = 0;
    for (int length; (length = klvReadPiece(file, p.piece)) > 0; pieces++)
    {
        FUZZ_CHECK(length <= KLV_PIECE_LENGTH, "piece of %d characters",
                   length);
        FUZZ_CHECK(p.piece[length] == '\0', "piece %d not ended", pieces);
        for (char c : p.after)
            FUZZ_CHECK(c == 0x5a, "write past piece %d", pieces);
    }
    std::fclose(file);
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* two guard patterns: NaNs with payloads no conversion of text gives,
     * and a written sample is told from an untouched one even when the
     * text happens to produce one of them */
    const uint32_t guards[2] = {0x7fc0dead, 0xffb0beef};
    GuardedSignal g[2];
    Read r[2];
    for (int run = 0; run < 2; run++)
    {
        fill(g[run], guards[run]);
        r[run] = readInto(g[run], data, size);
        for (int k = 0; k < GUARD_LENGTH; k++)
            FUZZ_CHECK(g[run].before[k] == guards[run] &&
                           g[run].after[k] == guards[run],
                       "write outside the signal, guard %d", k);
    }
    const int stored = r[0].stored;
    FUZZ_CHECK(stored >= 0 && stored <= KLV_SIGNAL_LENGTH, "stored %d", stored);
    FUZZ_CHECK(r[1].stored == stored && r[1].truncated == r[0].truncated,
               "two reads of the same bytes differ");
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
    {
        const uint32_t a = bitsOf(g[0].signal[k]), b = bitsOf(g[1].signal[k]);
        if (k < stored)
            FUZZ_CHECK(a == b, "sample %d of %d not written", k, stored);
        else
            FUZZ_CHECK(a == guards[0] && b == guards[1],
                       "sample %d written past the %d stored", k, stored);
    }

    const int pieces = countPieces(data, size);
    const int expected =
        pieces < KLV_SIGNAL_LENGTH ? pieces : KLV_SIGNAL_LENGTH;
    FUZZ_CHECK(stored == expected, "%d samples from %d pieces", stored, pieces);
    FUZZ_CHECK(r[0].truncated == (pieces > KLV_SIGNAL_LENGTH),
               "truncated %d with %d pieces", r[0].truncated, pieces);
    return 0;
}
