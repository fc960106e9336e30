/* The AVX-512 path: sixteen cells at a time.  This file alone is compiled
 * for AVX-512 F, DQ, BW and VL (never with FMA: a fused multiply-add would
 * change the bits), and its code runs only after the processor and the
 * operating system have been asked (warp_core.cpp). */
#include "grid_paths.h"
#include "sliding_column.h"

#if defined(__AVX512F__)

/* gcc before 12.3 warns of the undefined registers that its own AVX-512
 * intrinsics start from */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "grid_rows.h"

namespace
{

constexpr int avx512Width = 16;

/* Lane k of the three components goes to float 3k + component of the
 * cells; each output register takes its floats from two of them first and
 * from the third in a second permutation.  Built at compile time: entry e
 * of output `part` is float 16 part + e. */
struct Interleave
{
    alignas(64) int32_t first[3][avx512Width];
    alignas(64) int32_t second[3][avx512Width];
};

constexpr Interleave interleave()
{
    Interleave table{};
    for (int part = 0; part < 3; part++)
        for (int e = 0; e < avx512Width; e++)
        {
            const int flat = avx512Width * part + e;
            const int cell = flat / 3, component = flat % 3;
            /* left from the first source, up from the second; diag comes
             * in the second step, and keeps what the first one made
             * elsewhere */
            table.first[part][e] = component == 1 ? avx512Width + cell : cell;
            table.second[part][e] = component == 2 ? avx512Width + cell : e;
        }
    return table;
}

constexpr Interleave interleaveTable = interleave();

struct Avx512Lanes
{
    static constexpr int width = avx512Width;
    struct Doubles
    {
        __m512d low, high;
    };
    using Floats = __m512;
    using Wholes = __m512i;

    static Doubles load(const double *p)
    {
        return {_mm512_loadu_pd(p), _mm512_loadu_pd(p + 8)};
    }
    static Doubles widen(const float *p)
    {
        return {_mm512_cvtps_pd(_mm256_loadu_ps(p)),
                _mm512_cvtps_pd(_mm256_loadu_ps(p + 8))};
    }
    static Doubles broadcast(double v)
    {
        return {_mm512_set1_pd(v), _mm512_set1_pd(v)};
    }
    static Doubles sub(Doubles a, Doubles b)
    {
        return {_mm512_sub_pd(a.low, b.low), _mm512_sub_pd(a.high, b.high)};
    }
    static Doubles mul(Doubles a, Doubles b)
    {
        return {_mm512_mul_pd(a.low, b.low), _mm512_mul_pd(a.high, b.high)};
    }
    /* kept as two halves and stored apart, as on the AVX2 path */
    struct Halves
    {
        __m256 low, high;
    };
    static Halves narrow(Doubles v)
    {
        return {_mm512_cvtpd_ps(v.low), _mm512_cvtpd_ps(v.high)};
    }
    static void storeFloats(float *p, Halves v)
    {
        _mm256_storeu_ps(p, v.low);
        _mm256_storeu_ps(p + 8, v.high);
    }
    /* INT32_MIN for a NaN or a value outside int32; as a true -2^31 it
     * saturates too */
    static __m512i truncate(Doubles d)
    {
        return _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvttpd_epi32(d.low)),
            _mm512_cvttpd_epi32(d.high), 1);
    }
    /* |float(w)| in the caller's rounding, as the rules convert:
     * int-to-float rounding is symmetric, and INT32_MIN turns into -2^31,
     * whose magnitude is the saturated step */
    static __m512 magnitude(__m512i whole)
    {
        return _mm512_abs_ps(_mm512_cvtepi32_ps(whole));
    }
    /* half the magnitude, except a saturated step, which stays 2^31 */
    static __m512 halve(__m512i whole)
    {
        const __m512 m = magnitude(whole);
        const __mmask16 inRange =
            _mm512_cmpneq_epi32_mask(whole, _mm512_set1_epi32(INT32_MIN));
        return _mm512_mask_mul_ps(m, inRange, m,
                                  _mm512_set1_ps(KLV_DIAGONAL_WEIGHT));
    }
    static __m512 splat(float v)
    {
        return _mm512_set1_ps(v);
    }
    /* sixteen cells, three registers of the record's layout */
    static void storeCells(StepCost *cells, __m512 left, __m512 up, __m512 diag)
    {
        float *out = &cells->left;
        for (int part = 0; part < 3; part++)
        {
            const __m512 leftUp = _mm512_permutex2var_ps(
                left, _mm512_load_si512(interleaveTable.first[part]), up);
            _mm512_storeu_ps(
                out + avx512Width * part,
                _mm512_permutex2var_ps(
                    leftUp, _mm512_load_si512(interleaveTable.second[part]),
                    diag));
        }
    }
};

/* Rounded toward zero by the instruction itself ({rz-sae}): MXCSR is
 * neither read nor switched, and no exception is raised. */
constexpr int towardZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;

/* |trunc(here - there)| of sixteen cells: the subtraction rounded toward
 * zero, then the whole part taken (exact for any float).  DAZ and FTZ
 * apply as MXCSR has them, as they do on the other paths. */
inline __m512 towardZeroStep(__m512 here, __m512 there)
{
    return _mm512_abs_ps(_mm512_roundscale_ps(
        _mm512_sub_round_ps(here, there, towardZero), towardZero));
}

/* Where a cell reads a NaN or an infinite square (a NaN or an infinity
 * among the second signal's samples), the rules saturate its step to 2^31;
 * in float it comes out a NaN or an infinity, halved or not.  VMINPS gives
 * its second operand when the first is a NaN, so min(step, 2^31) makes
 * each of them 2^31, and leaves every finite step alone: the proof holds
 * those below 2^24.  So the float rows need no mending. */
inline __m512 saturated(__m512 step)
{
    return _mm512_min_ps(
        step, _mm512_set1_ps(static_cast<float>(KLV_SATURATED_STEP)));
}

/* Sixteen squares of a row of squared differences from c on, and the one
 * before them, which step costs read as their left or diagonal
 * neighbour. */
struct SquaresAt
{
    __m512 here, before;

    static SquaresAt load(const float *row, int c)
    {
        return {_mm512_loadu_ps(row + c), _mm512_loadu_ps(row + c - 1)};
    }
    /* the next sixteen: the one before them is the last of these, moved
     * in by a shuffle instead of a second load, which would straddle the
     * same lines again */
    SquaresAt next(const float *row, int c) const
    {
        const __m512 following = _mm512_loadu_ps(row + c);
        return {following, _mm512_castsi512_ps(_mm512_alignr_epi32(
                               _mm512_castps_si512(following),
                               _mm512_castps_si512(here), avx512Width - 1))};
    }
};

/* sixteen cells of an inner row in float, saturated where `saturate`:
 * `row` and `above` are their squares and their neighbours' */
inline void towardZeroRun(const SquaresAt &row, const SquaresAt &above,
                          StepCost *cells, bool saturate)
{
    __m512 left = towardZeroStep(row.here, row.before);
    __m512 up = towardZeroStep(row.here, above.here);
    __m512 diag = _mm512_mul_ps(towardZeroStep(row.here, above.before),
                                _mm512_set1_ps(KLV_DIAGONAL_WEIGHT));
    if (saturate)
    {
        left = saturated(left);
        up = saturated(up);
        diag = saturated(diag);
    }
    Avx512Lanes::storeCells(cells, left, up, diag);
}

/* A row's runs: the first at cell 1, each next one sixteen cells on, and
 * the last ending at cell 198. */
constexpr int runsInRow = (gridSide - 1 + avx512Width - 1) / avx512Width;
constexpr int lastRun = gridSide - avx512Width;

/* The runs whose cells read a NaN or an infinity of the second signal:
 * cells s - 1 and s read sample s.  Bit k: run k of every row. */
inline uint32_t runsBesideNonFinite(const TowardZeroProof &proof)
{
    /* beyond the places kept no row is made in float */
    if (proof.nonFiniteCount() > TowardZeroProof::mendedSamplesAtMost)
        return ~0u;
    uint32_t runs = 0;
    for (int k = 0; k < proof.nonFiniteCount(); k++)
        for (int cell :
             {proof.nonFiniteSample(k) - 1, proof.nonFiniteSample(k)})
        {
            if (cell < 1 || cell >= gridSide)
                continue;
            if (cell < 1 + (runsInRow - 1) * avx512Width)
                runs |= 1u << ((cell - 1) / avx512Width);
            if (cell >= lastRun)
                runs |= 1u << (runsInRow - 1);
        }
    return runs;
}

/* The least nonzero square of a row, gathered as measuredBounds (below)
 * reads it off the row: the least of the bits less one, so that a zero
 * wraps to the top.  (The largest is the samples' bound.) */
struct LeastSquare
{
    /* the two halves of the squares as they are made, kept apart: joining
     * them would take a shuffle, which the row's interleaving keeps busy */
    __m256i lowLess1 = _mm256_set1_epi32(-1), highLess1 = lowLess1;

    void add(Avx512Lanes::Halves squares)
    {
        const __m256i one = _mm256_set1_epi32(1);
        lowLess1 = _mm256_min_epu32(
            lowLess1, _mm256_sub_epi32(_mm256_castps_si256(squares.low), one));
        highLess1 = _mm256_min_epu32(
            highLess1,
            _mm256_sub_epi32(_mm256_castps_si256(squares.high), one));
    }
    int exponent() const
    {
        const __m512i both =
            _mm512_inserti64x4(_mm512_castsi256_si512(lowLess1), highLess1, 1);
        return TowardZeroProof::measured(0, _mm512_reduce_min_epu32(both) + 1u)
            .leastExponent;
    }
};

/* The inner cells of one row in float, whatever MXCSR rounds to, and with
 * them, when `out` is given, the next row of squared differences: the two
 * loops' operations in one keep more of the core busy than either alone.
 * Any float goes in without undefined behaviour.  When `measure`, the
 * least of the squares made is gathered in `least`. */
template <bool measure = false>
void towardZeroRow(const float *row, const float *above, StepCost *cells,
                   double sample1, const double *samples2, float *out,
                   uint32_t saturatedRuns, LeastSquare *least = nullptr)
{
    LeastSquare gathered;
    const Avx512Lanes::Doubles first = Avx512Lanes::broadcast(sample1);
    const auto square = [&](int c) {
        if (!out)
            return;
        const Avx512Lanes::Doubles d =
            Avx512Lanes::sub(first, Avx512Lanes::load(samples2 + c));
        const Avx512Lanes::Halves squares =
            Avx512Lanes::narrow(Avx512Lanes::mul(d, d));
        Avx512Lanes::storeFloats(out + c, squares);
        if constexpr (measure)
            gathered.add(squares);
    };
    /* steps 1 .. 198 and squares 0 .. 198, a run of each at a time; the
     * last of each ends at its end */
    SquaresAt here = SquaresAt::load(row, 1), there = SquaresAt::load(above, 1);
    square(0);
    towardZeroRun(here, there, cells + 1, saturatedRuns & 1u);
    for (int k = 1; k < runsInRow - 1; k++)
    {
        const int c = 1 + avx512Width * k;
        here = here.next(row, c);
        there = there.next(above, c);
        square(c - 1);
        towardZeroRun(here, there, cells + c, (saturatedRuns >> k) & 1u);
    }
    square(lastRun);
    towardZeroRun(SquaresAt::load(row, lastRun),
                  SquaresAt::load(above, lastRun), cells + lastRun,
                  (saturatedRuns >> (runsInRow - 1)) & 1u);
    if constexpr (measure)
        *least = gathered;
}

/* a row in float alone, as ProvedFloatRows makes it (which FusedRows
 * leaves it no row to make) */
void towardZeroRow(const float *row, const float *above, StepCost *cells)
{
    towardZeroRow(row, above, cells, 0.0, nullptr, nullptr, 0);
}

/* A row of squared differences' bounds from its 199 squares. */
TowardZeroProof::RowBounds measuredBounds(const float *row)
{
    __m512i most = _mm512_setzero_si512();
    __m512i leastLess1 = _mm512_set1_epi32(-1); /* a zero wraps to the top */
    forEachRun<avx512Width>(0, gridSide, [&](int c) {
        const __m512i bits = _mm512_loadu_si512(row + c);
        most = _mm512_max_epu32(most, bits);
        leastLess1 = _mm512_min_epu32(
            leastLess1, _mm512_sub_epi32(bits, _mm512_set1_epi32(1)));
    });
    return TowardZeroProof::measured(_mm512_reduce_max_epu32(most),
                                     _mm512_reduce_min_epu32(leastLess1) + 1u);
}

/* TowardZeroProof::lowestBit of sixteen magnitudes: the stored exponent
 * (1 for a denormal), less the bias and the fraction's bits, plus the
 * significand's trailing zeros, read off its lowest set bit converted to
 * float (a power of two, exact).  Any value for a zero. */
inline __m512i lowestBits(__m512i bits)
{
    const __m512i stored = _mm512_srli_epi32(bits, floatFractionBits);
    const __m512i significand = _mm512_or_si512(
        _mm512_and_si512(bits, _mm512_set1_epi32(int(floatFractionMask))),
        _mm512_maskz_set1_epi32(_mm512_test_epi32_mask(stored, stored),
                                int(floatHiddenBit)));
    const __m512i lowestSet = _mm512_and_si512(
        significand, _mm512_sub_epi32(_mm512_setzero_si512(), significand));
    const __m512i trailingZeros = _mm512_sub_epi32(
        _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(lowestSet)),
                          floatFractionBits),
        _mm512_set1_epi32(floatExponentBias));
    return _mm512_add_epi32(
        _mm512_sub_epi32(
            _mm512_max_epi32(stored, _mm512_set1_epi32(1)),
            _mm512_set1_epi32(floatExponentBias + floatFractionBits)),
        trailingZeros);
}

/* What the proofs read off a signal, sixteen samples at a time. */
TowardZeroProof::Samples samplesOf(const float *signal)
{
    TowardZeroProof::Samples samples;
    const __m512i magnitude = _mm512_set1_epi32(int(floatMagnitudeMask));
    __m512 lowest = _mm512_set1_ps(HUGE_VALF), highest = -lowest;
    __m512i leastBits = _mm512_set1_epi32(-1);
    __m512i lowestBit = _mm512_set1_epi32(TowardZeroProof::none);
    /* samples 1 .. 199: the last run overlaps the one before, which
     * changes no least or largest, and counts no sample twice */
    forEachRun<avx512Width>(1, KLV_SIGNAL_LENGTH, [&](int c) {
        const __m512 b = _mm512_loadu_ps(signal + c);
        const __m512i bits =
            _mm512_and_si512(_mm512_castps_si512(b), magnitude);
        const __mmask16 finite = _mm512_cmplt_epu32_mask(
            bits, _mm512_set1_epi32(int(TowardZeroProof::infinityBits)));
        const __mmask16 counted =
            c + avx512Width == KLV_SIGNAL_LENGTH
                ? __mmask16(0xFFFFu << (avx512Width -
                                        (KLV_SIGNAL_LENGTH - 1) % avx512Width))
                : __mmask16(0xFFFFu);
        for (__mmask16 nonFinite = __mmask16(~finite & counted); nonFinite;
             nonFinite = __mmask16(nonFinite & (nonFinite - 1)))
        {
            if (samples.nonFinite < TowardZeroProof::mendedSamplesAtMost)
                samples.nonFiniteSamples[samples.nonFinite] =
                    uint8_t(c + __builtin_ctz(nonFinite));
            samples.nonFinite++;
        }
        lowest = _mm512_mask_min_ps(lowest, finite, lowest, b);
        highest = _mm512_mask_max_ps(highest, finite, highest, b);
        const __mmask16 nonzero =
            _mm512_mask_test_epi32_mask(finite, bits, bits);
        leastBits = _mm512_mask_min_epu32(leastBits, nonzero, leastBits, bits);
        const __m512i low = lowestBits(bits);
        lowestBit = _mm512_mask_min_epi32(lowestBit, nonzero, lowestBit, low);
    });
    samples.lowest = _mm512_reduce_min_ps(lowest);
    samples.highest = _mm512_reduce_max_ps(highest);
    samples.leastBits = _mm512_reduce_min_epu32(leastBits);
    samples.leastLowestBit = _mm512_reduce_min_epi32(lowestBit);
    return samples;
}

/* TowardZeroProof::bounds of eight rows at once, the same steps in the
 * same precision: rows i .. i + 7 of the first signal. */
struct EightBounds
{
    __m256 largest;
    __m256i leastExponent;
};

EightBounds boundsOf(const TowardZeroProof::BoundsInputs &in, const float *a)
{
    const __m256 samples = _mm256_loadu_ps(a);
    const __m512d wide = _mm512_cvtps_pd(samples);
    const auto square = [&](float extreme) {
        const __m512d d = _mm512_sub_pd(wide, _mm512_set1_pd(double(extreme)));
        return _mm512_cvtpd_ps(_mm512_mul_pd(d, d));
    };
    const __m256 l = square(in.lowest), h = square(in.highest);
    /* the larger, or a NaN among them */
    const __m256 largest = _mm256_mask_mov_ps(
        _mm256_max_ps(l, h), _mm256_cmp_ps_mask(l, h, _CMP_UNORD_Q),
        _mm256_set1_ps(NAN));

    const __m256i bits =
        _mm256_and_si256(_mm256_castps_si256(samples),
                         _mm256_set1_epi32(int(floatMagnitudeMask)));
    const __m256i stored = _mm256_srli_epi32(bits, floatFractionBits);
    const __m256i fraction =
        _mm256_and_si256(bits, _mm256_set1_epi32(int(floatFractionMask)));
    const __mmask8 normal = _mm256_test_epi32_mask(stored, stored);
    const __mmask8 powerOfTwo = _mm256_testn_epi32_mask(fraction, fraction);
    const __m256i spacing = _mm256_sub_epi32(
        _mm256_sub_epi32(
            stored, _mm256_set1_epi32(floatExponentBias + floatFractionBits)),
        _mm256_maskz_set1_epi32(powerOfTwo, 1));
    /* the upper eight lanes are zeros, and not read */
    const __m256i low =
        _mm512_castsi512_si256(lowestBits(_mm512_zextsi256_si512(bits)));
    /* offGrid: the distance to the grid of q, every step exact in double */
    const __m512d scaled =
        _mm512_mul_pd(_mm512_abs_pd(wide), _mm512_set1_pd(in.perGrid));
    const __m512d r = _mm512_sub_pd(
        scaled, _mm512_roundscale_pd(scaled, _MM_FROUND_TO_NEG_INF |
                                                 _MM_FROUND_NO_EXC));
    const __m512d distance =
        _mm512_min_pd(_mm512_sub_pd(_mm512_set1_pd(1.0), r), r);
    const __m256i off = _mm256_add_epi32(
        _mm512_cvtepi64_epi32(_mm512_sub_epi64(
            _mm512_and_si512(_mm512_srli_epi64(_mm512_castpd_si512(distance),
                                               doubleFractionBits),
                             _mm512_set1_epi64(int64_t(doubleExponentMask))),
            _mm512_set1_epi64(doubleExponentBias))),
        _mm256_set1_epi32(in.lowestBit2));
    const __m256i q = _mm256_set1_epi32(in.lowestBit2);
    const __m256i apart =
        in.lowestBit2 == TowardZeroProof::none
            ? low
            : _mm256_mask_mov_epi32(off, _mm256_cmpge_epi32_mask(low, q), q);
    const __m256i fromSamples = _mm256_max_epi32(
        _mm256_set1_epi32(TowardZeroProof::tiniest),
        _mm256_slli_epi32(_mm256_max_epi32(apart, spacing), 1));
    const __mmask8 zero = _mm256_testn_epi32_mask(bits, bits);
    const __m256i least = _mm256_mask_mov_epi32(
        _mm256_mask_mov_epi32(_mm256_set1_epi32(TowardZeroProof::tiniest),
                              normal, fromSamples),
        zero, _mm256_set1_epi32(in.zeroRowExponent));
    return {largest, least};
}

/* Rows i (2 .. 199) whose step costs TowardZeroProof proves exact in float
 * from the samples alone, bit i of the set: bounds(signal1[i]) and
 * bounds(signal1[i - 1]) floatExact, as ProvedFloatRows::inFloat first
 * asks. */
struct RowsProved
{
    uint32_t words[(KLV_SIGNAL_LENGTH + 31) / 32] = {};

    bool has(int i) const
    {
        return (words[i / 32] >> (i % 32)) & 1u;
    }
};

RowsProved rowsProvedBySamples(const TowardZeroProof &proof,
                               const float *signal1)
{
    /* the bounds of rows 1 .. 199, then of each row beside the one
     * before */
    alignas(32) float largest[KLV_SIGNAL_LENGTH + 7];
    alignas(32) int32_t least[KLV_SIGNAL_LENGTH + 7];
    const TowardZeroProof::BoundsInputs in = proof.boundsInputs();
    forEachRun<8>(1, KLV_SIGNAL_LENGTH, [&](int i) {
        const EightBounds b = boundsOf(in, signal1 + i);
        _mm256_storeu_ps(largest + i, b.largest);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(least + i),
                            b.leastExponent);
    });
    RowsProved proved;
    const __m256 wholeLimit = _mm256_set1_ps(floatWholeLimit);
    forEachRun<8>(2, KLV_SIGNAL_LENGTH, [&](int i) {
        const __m256 one = _mm256_loadu_ps(largest + i);
        const __m256 other = _mm256_loadu_ps(largest + i - 1);
        const __mmask8 belowLimit =
            _mm256_cmp_ps_mask(one, wholeLimit, _CMP_LT_OQ) &
            _mm256_cmp_ps_mask(other, wholeLimit, _CMP_LT_OQ);
        const __m256 larger = _mm256_max_ps(one, other);
        const __mmask8 belowOne =
            _mm256_cmp_ps_mask(larger, _mm256_set1_ps(1.0f), _CMP_LT_OQ);
        const __m256i binade = _mm256_sub_epi32(
            _mm256_srli_epi32(_mm256_castps_si256(larger), floatFractionBits),
            _mm256_set1_epi32(floatExponentBias + doubleMantissaBits));
        const __m256i leastOfBoth = _mm256_min_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(least + i)),
            _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(least + i - 1)));
        const __mmask8 exact =
            belowLimit &
            (belowOne | _mm256_cmpgt_epi32_mask(leastOfBoth, binade));
        for (int k = 0; k < 8; k++)
            if ((exact >> k) & 1u)
                proved.words[(i + k) / 32] |= 1u << ((i + k) % 32);
    });
    return proved;
}

/* The rows of ProvedFloatRows, each row of squares but the first two made
 * in the loop of the float row before it, where that row is in float, and
 * alone otherwise. */
struct FusedRows
{
    FusedRows(const float *signal1, const float *signal2, const double *)
        : signal1(signal1), rows(signal1, samplesOf(signal2)),
          allInFloat(everyRowInFloat()),
          saturatedRuns(runsBesideNonFinite(rows.proof))
    {
        if (!allInFloat && rows.usable)
            bySamples = rowsProvedBySamples(rows.proof, signal1);
    }
    /* asked for before the row of step costs above it */
    void squaredRow(int i, const double *samples2, float *out)
    {
        flush();
        pending = {double(signal1[i]), samples2, out};
    }
    void row(int i, const float *row, const float *above, StepCost *cells)
    {
        if (!allInFloat && !(rows.usable && bySamples.has(i)) &&
            !rows.inFloat(i, row, above,
                          leastRow == i ? &leastExponent : nullptr))
        {
            exactStepRow<Avx512Lanes>(row, above, cells);
            flush();
            return;
        }
        /* rows whose bounds are read off their squares come together
         * (narrow bands): after the first, each row's are gathered as it
         * is made */
        gathers = gathers || rows.measuredRow == i;
        MadeRows::count(MadeRows::inFloat);
        LeastSquare least;
        if (gathers && pending.out && rows.proof.nonFiniteCount() == 0)
        {
            towardZeroRow<true>(row, above, cells, pending.sample1,
                                pending.samples2, pending.out, saturatedRuns,
                                &least);
            leastExponent = least.exponent();
            leastRow = i + 1;
        }
        else
            towardZeroRow(row, above, cells, pending.sample1, pending.samples2,
                          pending.out, saturatedRuns);
        pending.out = nullptr;
    }
    int rowsProvedBySquares()
    {
        flush();
        return rows.rowsProvedBySquares();
    }

  private:
    /* the bounds of every row at once, proved without each row's own */
    bool everyRowInFloat() const
    {
        if (!rows.usable)
            return false;
        const TowardZeroProof::RowBounds all =
            rows.proof.wholeGrid(samplesOf(signal1));
        return TowardZeroProof::floatExact(all, all);
    }

    struct Squares
    {
        double sample1;
        const double *samples2;
        float *out; /* null: none waiting */
    };

    void flush()
    {
        if (pending.out)
            squaredDifferenceRow<Avx512Lanes>(pending.sample1, pending.samples2,
                                              pending.out);
        pending.out = nullptr;
    }

    const float *signal1;
    /* The rows are chosen here, and made by the loop above, which rounds
     * toward zero in its own instructions: MXCSR is read once a run, for
     * the caller's rounding to nearest that the rows of squares and the
     * proof assume, and never switched.  VRNDSCALEPS takes a NaN or an
     * infinity as any other float. */
    ProvedFloatRows<Avx512Lanes, MxcsrRounding, towardZeroRow, measuredBounds,
                    true>
        rows;
    const bool allInFloat;
    const uint32_t saturatedRuns;
    RowsProved bySamples;
    Squares pending{0.0, nullptr, nullptr};
    /* the least exponent of row leastRow of squares, gathered as it was
     * made */
    int leastExponent = 0;
    int leastRow = -1;
    bool gathers = false;
};

bool sameSamples(const TowardZeroProof::Samples &one,
                 const TowardZeroProof::Samples &other)
{
    const int kept =
        std::min(one.nonFinite, int(TowardZeroProof::mendedSamplesAtMost));
    return one.lowest == other.lowest && one.highest == other.highest &&
           one.leastBits == other.leastBits &&
           one.leastLowestBit == other.leastLowestBit &&
           one.nonFinite == other.nonFinite &&
           std::equal(one.nonFiniteSamples, one.nonFiniteSamples + kept,
                      other.nonFiniteSamples);
}

int proofReadingCheck(const float *signal1, const float *signal2)
{
    for (const float *signal : {signal1, signal2})
        if (!sameSamples(samplesOf(signal),
                         TowardZeroProof::Samples::of(signal)))
            return -1;
    const TowardZeroProof proof(signal2);
    const RowsProved proved = rowsProvedBySamples(proof, signal1);
    for (int i = 2; i < KLV_SIGNAL_LENGTH; i++)
        if (proved.has(i) !=
            TowardZeroProof::floatExact(proof.bounds(signal1[i]),
                                        proof.bounds(signal1[i - 1])))
            return i;
    return 0;
}

} // namespace

#endif

klv::GridBuilder klv::avx512GridBuilder()
{
#if defined(__AVX512F__)
    return buildGridRows<Avx512Lanes, FusedRows>;
#else
    return nullptr;
#endif
}

klv::SlidingColumnMaker klv::avx512SlidingColumns()
{
#if defined(__AVX512F__)
    return makeSlidingColumns<Avx512Lanes>;
#else
    return nullptr;
#endif
}

klv::ProofReadingCheck klv::avx512ProofReadingCheck()
{
#if defined(__AVX512F__)
    return proofReadingCheck;
#else
    return nullptr;
#endif
}
