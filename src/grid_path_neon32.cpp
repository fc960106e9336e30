/* The NEON path of 32-bit ARM, four cells at a time.  ARMv7's NEON has no
 * double lanes, always rounds to nearest and flushes denormals.  So on the
 * rows where nothing rounds at all (whole numbers and samples on a common
 * power-of-two grid, ExactFloatProof) NEON makes the squared differences
 * and the steps; on the rows the samples' bounds prove (TowardZeroProof)
 * VFP makes the squares in double and NEON the steps, rounded to nearest
 * and then corrected to the truncation; the other rows take the rules in
 * double.  This file alone is compiled for NEON; the path is chosen at run
 * time, where the processor has it. */
#include "grid_paths.h"

#if defined(__arm__) && defined(__ARM_NEON) && !defined(__SOFTFP__)

#include "grid_rows.h"
#include "neon_row_bounds.h"

#include <arm_neon.h>

namespace
{

constexpr int neonWidth = 4;

/* diffRow[c] = (a - samples2[c])^2 in float: exact on the rows proved */
void neonSquareRow(float a, const float *samples2, float *diffRow)
{
    const float32x4_t first = vdupq_n_f32(a);
    forEachRun<neonWidth>(0, gridSide, [&](int c) {
        const float32x4_t d = vsubq_f32(first, vld1q_f32(samples2 + c));
        vst1q_f32(diffRow + c, vmulq_f32(d, d));
    });
}

/* The inner cells of one row in float: |here - there| is exact, and
 * converting to a whole number and back truncates it. */
void neonStepRow(const float *row, const float *above, StepCost *cells)
{
    MadeRows::count(MadeRows::exactInFloat);
    forEachRun<neonWidth>(1, gridSide, [&](int c) {
        const float32x4_t here = vld1q_f32(row + c);
        const auto step = [&](const float *there) {
            return vcvtq_f32_u32(
                vcvtq_u32_f32(vabdq_f32(here, vld1q_f32(there))));
        };
        float32x4x3_t v;
        v.val[0] = step(row + c - 1);
        v.val[1] = step(above + c);
        v.val[2] = vmulq_n_f32(step(above + c - 1), KLV_DIAGONAL_WEIGHT);
        vst3q_f32(&cells[c].left, v);
    });
}

/* |trunc(here - there)| for four cells of squared differences whose
 * bounds TowardZeroProof::floatExact accepts, in NEON rounded to nearest.
 * That proof's steps 3 to 5 make the rule's truncation that of the exact
 * difference D = x - y, x the larger of the two squares and y the
 * smaller; what is left to check, one step at a time:
 *
 *  1. The squares are below 2^24 and, when the larger of the two rows' is
 *     1 or more, every nonzero one is at least 2^-52 (floatExact; rows
 *     below 1 are step 5's).  So each is a multiple of 2^-75, as is every
 *     difference below, which is then 0 or normal: NEON's flushing of
 *     denormals never touches one.
 *  2. s = x - y rounded to nearest is within half an ulp of D, an ulp of
 *     at most 1 below 2^24, and lies in [0, 2^24): its truncation w is
 *     exact in uint32, and so is float(w) (`below`).
 *  3. D lies in (w - 1, w + 1): s is at least w, so D > w - 1/2; s is
 *     below w + 1 and, when s is not whole, at most w + 1 - ulp, so D <
 *     w + 1 either way.  trunc(D) is therefore w - 1 when D < w and w
 *     otherwise.
 *  4. D < w exactly when x - w < y, and x - w is computed exactly: w is a
 *     whole number no larger than x, x's ulp is at most 1, so x - w is a
 *     multiple of that ulp between 0 and x, a float.  Both sides are
 *     floats of NEON's own making (y from vmin, flushed as x - w is) and
 *     not negative, so they order as their bits do: compared as whole
 *     numbers (GCC makes a float comparison of ARMv7 NEON lanes one lane at
 *     a time in VFP).  The all-ones mask is -1 as a whole number, the step
 *     down.
 *  5. When the larger square is below 1 every step is 0 by the rules: x is
 *     then at most 1 - 2^-24, so s is too, and w = 0 with D >= 0 = w,
 *     whatever NEON flushes.
 *  6. |trunc(D)| is below 2^24: its float and half of it are exact. */
inline float32x4_t nearestStep(float32x4_t here, float32x4_t there)
{
    const float32x4_t larger = vmaxq_f32(here, there);
    const float32x4_t smaller = vminq_f32(here, there);
    const uint32x4_t whole = vcvtq_u32_f32(vsubq_f32(larger, smaller));
    const float32x4_t below = vcvtq_f32_u32(whole);
    const uint32x4_t stepDown =
        vcltq_u32(vreinterpretq_u32_f32(vsubq_f32(larger, below)),
                  vreinterpretq_u32_f32(smaller));
    return vcvtq_f32_u32(vaddq_u32(whole, stepDown));
}

/* The inner cells of one row in NEON, from rows of squares that
 * TowardZeroProof accepts: rounded to nearest whatever FPSCR says.  A NaN
 * or an infinity among the squares gives a wrong cell beside it and
 * nothing undefined; the rows mend those cells. */
void neonNearestStepRow(const float *row, const float *above, StepCost *cells)
{
    MadeRows::count(MadeRows::inFloat);
    forEachRun<neonWidth>(1, gridSide, [&](int c) {
        const float32x4_t here = vld1q_f32(row + c);
        float32x4x3_t v;
        v.val[0] = nearestStep(here, vld1q_f32(row + c - 1));
        v.val[1] = nearestStep(here, vld1q_f32(above + c));
        v.val[2] = vmulq_n_f32(nearestStep(here, vld1q_f32(above + c - 1)),
                               KLV_DIAGONAL_WEIGHT);
        vst3q_f32(&cells[c].left, v);
    });
}

/* NEON's rows need no switch of the mode: only the caller's rounding to
 * nearest, which the rows of squares made in VFP and the proof assume. */
struct NeonRounding
{
    bool toNearest() const
    {
        return caller.toNearest();
    }
    void forFloatRow() const
    {
    }
    void restore() const
    {
    }

    const FpscrRounding caller;
};

/* Rows of squared differences and of step costs in NEON where the samples
 * make them exact in float, steps in NEON from VFP's squares where their
 * bounds allow, the rules in double elsewhere. */
struct ExactFloatRows
{
    /* NEON's steps take a NaN or an infinity as any other float */
    using BoundedRows =
        ProvedFloatRows<PortableLanes, NeonRounding, neonNearestStepRow,
                        neonMeasuredBounds, true>;

    ExactFloatRows(const float *signal1, const float *signal2,
                   const double *samples2)
        : signal1(signal1), samples2(signal2 + 1), proof(signal2),
          bounded(signal1, signal2, samples2)
    {
    }

    /* called for rows 1 .. 199 in order, each before the step row that
     * reads it */
    void squaredRow(int i, const double *samples2Double, float *diffRow)
    {
        grids[i] = proof.row(signal1[i]);
        if (ExactFloatProof::squaresExact(grids[i]))
            neonSquareRow(signal1[i], samples2, diffRow);
        else
            squaredDifferenceRow<PortableLanes>(double(signal1[i]),
                                                samples2Double, diffRow);
    }

    /* rows i and i - 1 of squares are made by now */
    void row(int i, const float *row, const float *above, StepCost *cells)
    {
        if (ExactFloatProof::stepsExact(grids[i], grids[i - 1]))
            neonStepRow(row, above, cells);
        else
            bounded.row(i, row, above, cells);
    }

    int rowsProvedBySquares() const
    {
        return bounded.rowsProvedBySquares();
    }

    const float *signal1;
    const float *samples2;
    const ExactFloatProof proof;
    BoundedRows bounded;
    /* the proof's word on each row of squares, as it is made */
    ExactFloatProof::RowGrid grids[KLV_SIGNAL_LENGTH];
};

} // namespace

#endif

klv::GridBuilder klv::neon32GridBuilder()
{
#if defined(__arm__) && defined(__ARM_NEON) && !defined(__SOFTFP__)
    return buildGridRows<PortableLanes, ExactFloatRows>;
#else
    return nullptr;
#endif
}
