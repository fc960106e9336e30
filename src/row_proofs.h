/* When a row of step costs may be made in float and still give the rules'
 * bits: the proofs, read off the samples (and, where they fall short, off
 * the rows of squared differences), and the fields of IEEE 754 numbers
 * they read.  The row builder (grid_rows.h) asks them once a row. */
#ifndef KALVERN_ROW_PROOFS_H
#define KALVERN_ROW_PROOFS_H

#include "step_rules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{

/* The fields of IEEE 754 single and double precision, as the proofs below
 * read them off the bits. */
/* the fraction, stored below the exponent */
constexpr int floatFractionBits = FLT_MANT_DIG - 1;
constexpr int floatExponentBias = 127;
constexpr uint32_t floatHiddenBit = uint32_t(1) << floatFractionBits;
constexpr uint32_t floatFractionMask = floatHiddenBit - 1;
constexpr uint32_t floatMagnitudeMask = 0x7FFFFFFFu; /* all but the sign */
/* 2^24: every whole number below it is a float, and none above it is
 * without a whole number nearer than 1 */
constexpr float floatWholeLimit = float(uint32_t(1) << FLT_MANT_DIG);
constexpr int doubleMantissaBits = DBL_MANT_DIG; /* 53, the hidden bit too */
constexpr int doubleFractionBits = DBL_MANT_DIG - 1;
constexpr int doubleExponentBias = 1023;
constexpr uint64_t doubleExponentMask = 0x7FF; /* after the fraction */
static_assert(floatWholeLimit == 16777216.0f && doubleMantissaBits == 53,
              "IEEE 754 single and double precision");

/* When a row of step costs may be made in float with the rounding mode set
 * to round toward zero: proved per row from the samples alone, in small
 * steps, each resting on the ones before.  M is the largest square of the two
 * rows a step row reads, m the least nonzero one.
 *
 *  1. A step truncates D = here - there, two squared differences, after
 *     rounding it to nearest in double: the rule's trunc(D_d).
 *  2. In float rounded toward zero, |D| < 2^24 (floatWholeLimit) gives
 *     trunc(D_z) = trunc(D): every whole number below 2^24 is a float, so
 *     the rounding stays between trunc(D) and D.  |D| <= M, so M < 2^24
 *     is enough, and the conversion to a whole number is then exact.
 *     (The AVX-512 path rounds the subtraction toward zero in the
 *     instruction itself, {rz-sae}, and takes the whole part in float:
 *     the same D_z, MXCSR's rounding never switched.)
 *  3. D_d = D when D is exact in double.  It is not only when the smaller
 *     square lies below 2^-29 of the larger (each has 24 bits of
 *     significand, a double 53): the smaller one then lies below the
 *     larger one's lowest set bit, so D sits strictly between the larger
 *     square and its neighbouring float, no nearer to a whole number than
 *     half an ulp in double, unless the larger square is itself a whole
 *     number n.
 *  4. In that one case D_d = n, and trunc(D_d) = n != trunc(D), when the
 *     smaller square is at most half an ulp of n in double, 2^(floor(log2
 *     n) - doubleMantissaBits); n <= M.
 *  5. So trunc(D_z) = trunc(D_d) for every step of two rows when M < 2^24
 *     and either M < 1 (every step truncates to 0 both ways) or m >
 *     2^(floor(log2 M) - 53) (floatExact).  Flushing denormals to zero
 *     only turns a tiny square into zero, on both sides.
 *
 * The bounds, for row i: its squares are float(double(a - b)^2), a =
 * signal1[i], b each of the second signal's samples 1 .. 199.
 *
 *  6. Every rounding on the way is monotonic, so the row's largest square
 *     is the one with the second signal's lowest or highest sample.
 *  7. A nonzero square is at least |a - b|^2, rounded down to a power of
 *     two at the bound.
 *  8. Two different floats a != b differ by at least the float spacing at
 *     a (half of it below a power of two).
 *  9. Every b is a multiple of q, the least lowest set bit among the
 *     second signal's samples, so |a - b| is at least q when a is a
 *     multiple of q too, and a's distance to the nearest multiple of q
 *     otherwise (whole numbers live against a take of decimals).  The
 *     larger of 8 and 9 bounds m (RowBounds::leastExponent); against a = 0
 *     the squares are the b^2, at least the least nonzero |b| squared.
 * 10. A NaN or an infinity among the second signal's samples makes a
 *     column of NaN or infinite squares in every row, whose steps saturate
 *     by the rules and not in float.  The bounds are those of the finite
 *     samples alone: they hold every cell that reads no such column, and
 *     the few cells that do (cells s - 1 and s beside sample s) are made
 *     again by the rules in double after the float row, on the paths that
 *     mend them; the others take no float row in such a run.  (The AVX-512
 *     path makes them in the float row itself: each step there that reads
 *     such a square is a NaN or an infinity, which it saturates to 2^31,
 *     as the rules do.) */
struct TowardZeroProof
{
    /* what row i's squared differences are bound by */
    struct RowBounds
    {
        float largest;     /* NaN when unknown */
        int leastExponent; /* each nonzero square is >= 2^leastExponent */
    };

    /* float's least denormal: 2^-149 */
    static constexpr int tiniest = FLT_MIN_EXP - 1 - floatFractionBits;
    static constexpr int none = 1000; /* no nonzero square at all */
    /* beyond as many NaN or infinite samples, mending their cells after
     * the float rows would cost more than the rules in double */
    static constexpr int mendedSamplesAtMost = 16;
    /* the least magnitude of an infinity or a NaN, as bits */
    static constexpr uint32_t infinityBits = uint32_t(FLT_MAX_EXP * 2 - 1)
                                             << floatFractionBits;

    static uint32_t magnitudeBits(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits & floatMagnitudeMask;
    }
    /* floor(log2 v) for a normal float; below -126 for a denormal */
    static int binade(uint32_t bits)
    {
        return int(bits >> floatFractionBits) - floatExponentBias;
    }
    /* the exponent of the lowest set bit of a nonzero float */
    static int lowestBit(uint32_t bits)
    {
        const int stored = int(bits >> floatFractionBits);
        const uint32_t significand =
            (bits & floatFractionMask) | (stored ? floatHiddenBit : 0u);
        return (stored ? stored : 1) - floatExponentBias - floatFractionBits +
               __builtin_ctz(significand);
    }

    /* What the proofs read off a signal's samples 1 .. 199: its finite
     * extremes, its least nonzero finite magnitude and least lowest set
     * bit, and where its NaN and infinite samples lie. */
    struct Samples
    {
        /* without a finite sample every square is unbounded */
        float lowest = HUGE_VALF, highest = -HUGE_VALF;
        uint32_t leastBits = UINT32_MAX; /* UINT32_MAX: no nonzero one */
        int leastLowestBit = none;
        int nonFinite = 0;
        uint8_t nonFiniteSamples[mendedSamplesAtMost] = {};

        static Samples of(const float *signal)
        {
            Samples samples;
            for (int c = 1; c < KLV_SIGNAL_LENGTH; c++)
            {
                const float b = signal[c];
                const uint32_t bits = magnitudeBits(b);
                if (bits >= infinityBits)
                {
                    if (samples.nonFinite < mendedSamplesAtMost)
                        samples.nonFiniteSamples[samples.nonFinite] =
                            uint8_t(c);
                    samples.nonFinite++;
                    continue;
                }
                samples.lowest = b < samples.lowest ? b : samples.lowest;
                samples.highest = b > samples.highest ? b : samples.highest;
                if (bits != 0)
                {
                    samples.leastBits =
                        bits < samples.leastBits ? bits : samples.leastBits;
                    const int low = lowestBit(bits);
                    samples.leastLowestBit = low < samples.leastLowestBit
                                                 ? low
                                                 : samples.leastLowestBit;
                }
            }
            return samples;
        }
    };

    /* signal2: the second signal; its samples 1 .. 199 are those used */
    explicit TowardZeroProof(const float *signal2)
        : TowardZeroProof(Samples::of(signal2))
    {
    }
    explicit TowardZeroProof(const Samples &second)
        : lowest(second.lowest), highest(second.highest),
          nonFinite(second.nonFinite), lowestBit2(second.leastLowestBit)
    {
        std::memcpy(nonFiniteSamples, second.nonFiniteSamples,
                    sizeof nonFiniteSamples);
        /* against a = 0 the squares are b^2 */
        if (second.leastBits != UINT32_MAX)
            zeroRowExponent = atLeastTiniest(2 * binade(second.leastBits));
        perGrid = std::ldexp(1.0, -lowestBit2);
    }

    /* false: the second signal holds a NaN or an infinity, and the float
     * rows cannot have their cells beside it mended, or there are too many
     * to mend */
    bool usable(bool mendsNonFinite) const
    {
        return nonFinite == 0 ||
               (mendsNonFinite && nonFinite <= mendedSamplesAtMost);
    }
    /* the second signal's NaN and infinite samples, when usable */
    int nonFiniteCount() const
    {
        return nonFinite;
    }
    int nonFiniteSample(int k) const
    {
        return nonFiniteSamples[k];
    }

    /* what bounds() reads besides a, for a path that bounds many rows
     * at once */
    struct BoundsInputs
    {
        float lowest, highest;
        int lowestBit2;
        double perGrid;
        int zeroRowExponent;
    };
    BoundsInputs boundsInputs() const
    {
        return {lowest, highest, lowestBit2, perGrid, zeroRowExponent};
    }

    RowBounds bounds(float a) const
    {
        const double toLowest = double(a) - double(lowest);
        const double toHighest = double(a) - double(highest);
        const float l = float(toLowest * toLowest);
        const float h = float(toHighest * toHighest);
        const float largest = larger(l, h);
        const uint32_t bits = magnitudeBits(a);
        if (bits == 0)
            return {largest, zeroRowExponent};
        if ((bits >> floatFractionBits) == 0) /* a denormal: nothing better */
            return {largest, tiniest};
        const bool powerOfTwo = (bits & floatFractionMask) == 0;
        const int spacing =
            binade(bits) - floatFractionBits - (powerOfTwo ? 1 : 0);
        /* every value made first and then picked: branches on the samples
         * would mispredict where decimals and whole numbers mix */
        const int low = lowestBit(bits);
        const int off = offGrid(a);
        const int apart = lowestBit2 == none  ? low /* the second signal is 0 */
                          : low >= lowestBit2 ? lowestBit2
                                              : off;
        return {largest,
                atLeastTiniest(2 * (apart > spacing ? apart : spacing))};
    }

    /* Bounds that hold every row of the grid at once: the largest square
     * from the extremes of both signals (step 6 over the rows too), and
     * each nonzero square at least 2^(2q), q the least lowest set bit
     * among the samples 1 .. 199 of both, on whose grid every a - b lies
     * (step 9 with a on it too).  No row's own bounds are wider (its q is
     * no finer, its spacing and distance to the grid no less), so when
     * these are floatExact every row's are.  NaN when the first signal
     * holds a NaN or an infinity. */
    RowBounds wholeGrid(const Samples &first) const
    {
        if (first.nonFinite != 0)
            return {NAN, none};
        const int grid = first.leastLowestBit < lowestBit2
                             ? first.leastLowestBit
                             : lowestBit2;
        return {
            larger(bounds(first.lowest).largest, bounds(first.highest).largest),
            grid == none ? none : atLeastTiniest(2 * grid)};
    }

    /* A row's bounds from its own squares, given as bits: the largest one
     * (as bits every square orders as its value, and a NaN of either sign
     * lies above every number), and the least nonzero one, 0 for none. */
    static RowBounds measured(uint32_t largestBits, uint32_t leastBits)
    {
        float largest;
        std::memcpy(&largest, &largestBits, sizeof largest);
        const int least = leastBits == 0 ? none
                          : (leastBits >> floatFractionBits) == 0
                              ? tiniest
                              : binade(leastBits);
        return {largest, least};
    }

    /* whether a row of step costs reading two rows of squared differences
     * with these bounds is exact in float rounded toward zero */
    static bool floatExact(RowBounds one, RowBounds other)
    {
        const float largest =
            one.largest > other.largest ? one.largest : other.largest;
        if (!(one.largest < floatWholeLimit && other.largest < floatWholeLimit))
            return false; /* a NaN fails here too */
        if (largest < 1.0f)
            return true;
        const int least = one.leastExponent < other.leastExponent
                              ? one.leastExponent
                              : other.leastExponent;
        return least > binade(magnitudeBits(largest)) - doubleMantissaBits;
    }

  private:
    /* the larger of two squares, or a NaN among them */
    static float larger(float l, float h)
    {
        return !(l == l) ? l : !(h == h) ? h : l > h ? l : h;
    }
    static int atLeastTiniest(int exponent)
    {
        return exponent < tiniest ? tiniest : exponent;
    }

    /* floor(log2) of a's distance to the nearest multiple of q, a not one
     * of them.  Every step is exact in double: scaling by a power of two,
     * taking the whole part off, and 1 - r for r above one half, whose
     * bits then lie within float's 24 below 2^0 (below one half, r is the
     * lesser however 1 - r rounds). */
    int offGrid(float a) const
    {
        const double scaled = std::fabs(double(a)) * perGrid;
        const double r = scaled - std::floor(scaled);
        const double distance = std::min(r, 1.0 - r);
        uint64_t bits;
        std::memcpy(&bits, &distance, sizeof bits);
        return int((bits >> doubleFractionBits) & doubleExponentMask) -
               doubleExponentBias + lowestBit2;
    }

    float lowest, highest;
    int nonFinite = 0;
    uint8_t nonFiniteSamples[mendedSamplesAtMost];
    int lowestBit2 = none; /* q = 2^lowestBit2 */
    double perGrid;        /* 1 / q */
    int zeroRowExponent = none;
};

/* When a row of squared differences, and a row of step costs, is exact in
 * float with nothing rounded at all, so that float arithmetic gives the
 * rules' bits in any rounding mode, with denormals flushed or not (ARMv7's
 * NEON rounds to nearest and flushes, whatever the mode register says).
 * Proved per row from the samples; steps to check one by one:
 *
 *  1. Row i's squares are float(double(a - b)^2), a = signal1[i], b each
 *     of the second signal's samples 1 .. 199.  Let every one of them be
 *     finite, and 2^q the least lowest set bit among a and the b (q = 0
 *     when all are 0), so that a - b = k 2^q for a whole number k.
 *  2. Let g = min(q, 0) and |a - b| < 2^(12 + g) for every b, 12 being
 *     exactRootBits, half of float's 24 bits: then |k| < 2^(12 + g - q)
 *     <= 2^12, so a - b takes 12 bits and is a float, and (a - b)^2 =
 *     k^2 2^(2q), k^2 < 2^24, is a float too.  Double holds both exactly,
 *     so the rule's square is (a - b)^2 itself, and so is float's a - b
 *     then squared: neither rounds.
 *  3. |a - b| is largest at the second signal's lowest or highest sample;
 *     computed in float it is rounded monotonically, and 2^(12 + g) is a
 *     float, so the computed one stays below 2^(12 + g) exactly when the
 *     true one does.  An overflow gives infinity, which fails.
 *  4. Let q >= -63 (leastGridBit).  Then every nonzero sample is at least
 *     2^q, every nonzero difference at least 2^q and every nonzero square
 *     at least 2^(2q) >= 2^-126, float's least normal: no denormal comes
 *     in or out, so flushing them changes nothing.
 *  5. A row of step costs reads two rows of squares, i and i - 1.  Let g
 *     be the lesser of their two g, and |a - b| < 2^(12 + g) in both rows
 *     (so both are exact by 2).  Every square of either is a multiple of
 *     2^(2q'), q' the lesser of their q (q' >= g, q' >= -63), and below
 *     2^(24 + 2g) <= 2^24 (floatWholeLimit).
 *  6. A step's D = here - there is then a multiple of 2^(2q') below
 *     2^(24 + 2g) in magnitude: |D| / 2^(2q') is a whole number below
 *     2^24, so D is a float; it is 0 or at least 2^(2q') >= 2^-126,
 *     normal.  Float's |here - there| is exact, and so is double's, which
 *     the rule truncates.
 *  7. |D| < 2^24: its truncation to a whole number is exact in int32 and
 *     in uint32, and back in float; half of it is exact too (the
 *     diagonal).  A zero comes out as +0 both ways.  No step saturates.
 *  8. A NaN or infinity anywhere in row i or the second signal fails 1:
 *     its rows take another rule. */
struct ExactFloatProof
{
    /* what decides for row i: the g of step 2, and max |a - b| */
    struct RowGrid
    {
        int grid; /* unusable when the row is not exact */
        float widest;
    };

    static constexpr int exactRootBits = FLT_MANT_DIG / 2;
    static constexpr int leastGridBit = (FLT_MIN_EXP - 1) / 2;
    static constexpr int unusable = -1000;
    static constexpr uint32_t floatExponentField = 0xFFu;
    static_assert(exactRootBits == 12 && leastGridBit == -63,
                  "float: 24 bits, least normal 2^-126");

    /* signal2: the second signal; its samples 1 .. 199 are those used */
    explicit ExactFloatProof(const float *signal2)
    {
        lowest = highest = signal2[1];
        for (int c = 1; c < KLV_SIGNAL_LENGTH; c++)
        {
            const float b = signal2[c];
            const uint32_t bits = TowardZeroProof::magnitudeBits(b);
            finite = finite && !isInfOrNaN(bits);
            lowest = b < lowest ? b : lowest;
            highest = b > highest ? b : highest;
            if (bits != 0)
            {
                const int low = TowardZeroProof::lowestBit(bits);
                grid2 = low < grid2 ? low : grid2;
            }
        }
    }

    RowGrid row(float a) const
    {
        const uint32_t bits = TowardZeroProof::magnitudeBits(a);
        if (!finite || isInfOrNaN(bits))
            return {unusable, 0.0f};
        int q = grid2;
        if (bits != 0)
        {
            const int low = TowardZeroProof::lowestBit(bits);
            q = low < q ? low : q;
        }
        if (q < leastGridBit)
            return {unusable, 0.0f};
        const float toLowest = std::fabs(a - lowest);
        const float toHighest = std::fabs(a - highest);
        return {q < 0 ? q : 0, toLowest > toHighest ? toLowest : toHighest};
    }

    /* step 2: row's squared differences are exact in float */
    static bool squaresExact(RowGrid row)
    {
        return row.grid != unusable && row.widest < limit(row.grid);
    }

    /* step 5: the steps between two rows of squares are exact in float */
    static bool stepsExact(RowGrid one, RowGrid other)
    {
        if (one.grid == unusable || other.grid == unusable)
            return false;
        const int grid = one.grid < other.grid ? one.grid : other.grid;
        const float widest =
            one.widest > other.widest ? one.widest : other.widest;
        return widest < limit(grid);
    }

  private:
    static bool isInfOrNaN(uint32_t magnitude)
    {
        return (magnitude >> floatFractionBits) == floatExponentField;
    }
    /* 2^(12 + grid), grid from -63 to 0: a normal float made from its
     * bits */
    static float limit(int grid)
    {
        const uint32_t bits = uint32_t(exactRootBits + grid + floatExponentBias)
                              << floatFractionBits;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    float lowest, highest;
    bool finite = true;
    int grid2 = TowardZeroProof::none; /* least lowest set bit of the b */
};

} // namespace

#endif
