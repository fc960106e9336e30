/* The NEON path of 32-bit ARM, four cells at a time on the rows where
 * nothing rounds at all (whole numbers and samples on a common power-of-two
 * grid, ExactFloatProof), and the VFP path's rules on every other row.
 * ARMv7's NEON has no double lanes, always rounds to nearest and flushes
 * denormals, so it takes only rows that need no rounding.  This file alone
 * is compiled for NEON; the path is chosen at run time, where the processor
 * has it. */
#include "grid_paths.h"

#if defined(__arm__) && defined(__ARM_NEON) && !defined(__SOFTFP__)

#include "grid_rows.h"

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

/* Rows of squared differences and of step costs in NEON where the proof
 * holds, the VFP path's rows elsewhere. */
struct ExactFloatRows
{
    using VfpRows =
        TowardZeroRows<PortableLanes, FpscrRounding, klv::vfpTowardZeroRow>;

    ExactFloatRows(const float *signal1, const float *signal2,
                   const double *samples2)
        : signal1(signal1), samples2(signal2 + 1), proof(signal2),
          vfp(signal1, signal2, samples2)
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
        {
            neonStepRow(row, above, cells);
            exactRows++;
        }
        else
            vfp.row(i, row, above, cells);
    }

    /* the VFP path counts the rows it never saw among those it proved */
    klv::GridRowCounts rowCounts() const
    {
        klv::GridRowCounts counts = vfp.rowCounts();
        counts.provedBySamples -= exactRows;
        counts.exactInFloat = exactRows;
        return counts;
    }

    const float *signal1;
    const float *samples2;
    const ExactFloatProof proof;
    VfpRows vfp;
    /* the proof's word on each row of squares, as it is made */
    ExactFloatProof::RowGrid grids[KLV_SIGNAL_LENGTH];
    int exactRows = 0;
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
