/* The NEON path: four cells at a time on arm64, where NEON is always there.
 * Squared differences in double as the rules say; rows of step costs in
 * float with the rounding mode set to round toward zero, on every row whose
 * samples, or else the row's own squares, prove that this gives the bits
 * of the double rules, and by the double rules on the others. */
#include "grid_paths.h"

#if defined(__aarch64__) && defined(__ARM_NEON)

#include "grid_rows.h"
#include "neon_lanes.h"
#include "neon_row_bounds.h"

#include <arm_neon.h>

namespace
{

/* arm64's mode register: FPCR, rounding in bits 23:22 */
struct Fpcr
{
    static constexpr uint64_t roundingBits = uint64_t(3) << 22;
    static uint64_t read()
    {
        return klv::readFpcr();
    }
    static void write(uint64_t value)
    {
        klv::writeFpcr(value);
    }
};
using FpcrRounding = ModeRegisterRounding<Fpcr>;

/* The inner cells of one row in float; FPCR must round toward zero.  FABD
 * makes |here - there| with one rounding, FRINTZ truncates it. */
__attribute__((noinline)) void
towardZeroRow(const float *row, const float *above, StepCost *cells)
{
    MadeRows::count(MadeRows::inFloat);
    forEachRun<NeonLanes::width>(1, gridSide, [&](int c) {
        const float32x4_t here = vld1q_f32(row + c);
        const auto step = [&](const float *there) {
            return vrndq_f32(vabdq_f32(here, vld1q_f32(there)));
        };
        NeonLanes::storeCells(
            cells + c, step(row + c - 1), step(above + c),
            vmulq_n_f32(step(above + c - 1), KLV_DIAGONAL_WEIGHT));
    });
}

} // namespace

#endif

klv::GridBuilder klv::neonGridBuilder()
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    /* FABD and FRINTZ take a NaN or an infinity as any other float */
    return buildGridRows<NeonLanes,
                         TowardZeroRows<NeonLanes, FpcrRounding, towardZeroRow,
                                        neonMeasuredBounds, true>>;
#else
    return nullptr;
#endif
}
