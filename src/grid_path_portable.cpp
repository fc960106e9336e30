/* The portable path: plain C++ on one cell at a time, for every machine;
 * and on 32-bit ARM the VFP path, the same with its step rows in float
 * rounded toward zero where the samples prove it exact. */
#include "grid_paths.h"
#include "grid_rows.h"

#include <cmath>

namespace
{

struct PortableLanes : ScalarSteps
{
    static constexpr int width = 1;

    static double load(const double *p)
    {
        return *p;
    }
    static double widen(const float *p)
    {
        return double(*p);
    }
    static double broadcast(double v)
    {
        return v;
    }
    static double sub(double a, double b)
    {
        return a - b;
    }
    static double mul(double a, double b)
    {
        return a * b;
    }
    static float narrow(double v)
    {
        return static_cast<float>(v);
    }
    static void storeFloats(float *p, float v)
    {
        *p = v;
    }
    static float splat(float v)
    {
        return v;
    }
    static void storeCells(StepCost *cell, float left, float up, float diag)
    {
        *cell = StepCost{left, up, diag};
    }
};

#if defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
/* 32-bit ARM's VFP: FPSCR, rounding in bits 23:22.  NEON on ARMv7 always
 * rounds to nearest and flushes denormals, whatever FPSCR says, so only VFP
 * can take the rule. */
struct Fpscr
{
    static constexpr uint32_t roundingBits = uint32_t(3) << 22;
    static uint32_t read()
    {
        uint32_t value;
        asm volatile("vmrs %0, fpscr" : "=r"(value));
        return value;
    }
    /* the memory clobber keeps loads after and stores before the switch */
    static void write(uint32_t value)
    {
        asm volatile("vmsr fpscr, %0" : : "r"(value) : "memory");
    }
};
using FpscrRounding = ModeRegisterRounding<Fpscr>;

/* |here - there| rounded toward zero by the mode, then truncated: below
 * 2^24, as the proof holds, the conversion to int32 is exact and defined */
inline float towardZeroStep(float here, float there)
{
    return float(int32_t(std::fabs(here - there)));
}

/* The inner cells of one row in float; FPSCR must round toward zero. */
__attribute__((noinline)) void
towardZeroRow(const float *row, const float *above, StepCost *cells)
{
    for (int c = 1; c < gridSide; c++)
        cells[c] = StepCost{towardZeroStep(row[c], row[c - 1]),
                            towardZeroStep(row[c], above[c]),
                            KLV_DIAGONAL_WEIGHT *
                                towardZeroStep(row[c], above[c - 1])};
}
#endif

} // namespace

klv::GridBuilder klv::portableGridBuilder()
{
    return buildGridRows<PortableLanes>;
}

klv::GridBuilder klv::vfpGridBuilder()
{
#if defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
    return buildGridRows<
        PortableLanes,
        TowardZeroRows<PortableLanes, FpscrRounding, towardZeroRow>>;
#else
    return nullptr;
#endif
}
