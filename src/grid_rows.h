/* The step-cost grid built row by row: each row of squared differences is
 * made and at once turned into its row of step costs, while it and the row
 * above are still in the first-level cache.  The rules of a cell are in
 * step_rules.h, the proofs that let a row be made in float in
 * row_proofs.h.  Every path includes this file; the anonymous namespace
 * keeps each copy, compiled for its own instruction set, apart from the
 * others. */
#ifndef KALVERN_GRID_ROWS_H
#define KALVERN_GRID_ROWS_H

#include "fp_registers.h"
#include "row_proofs.h"
#include "step_rules.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{

using MeasuredBounds = TowardZeroProof::RowBounds (*)(const float *row);

/* Inner rows made in float wherever the samples prove that exact
 * (TowardZeroProof), by the rules in double elsewhere, and by the rules in
 * double throughout when the caller's rounding mode is not to nearest or
 * the second signal holds a NaN or an infinity, unless `mendsNonFinite`:
 * floatRow then takes any float without undefined behaviour (NaN and
 * infinite squares among them), and the cells beside such a sample are
 * made again by the rules.  Rounding reads the caller's mode once and
 * sets the one floatRow needs (toward zero, or, where floatRow puts its
 * nearest results right itself, none); floatRow makes one row's inner
 * cells in float, counts it where it is made (MadeRows::inFloat), and must
 * not be inlined: the compiler knows nothing of the mode, so no arithmetic
 * may move across the switch around the call.  Where the samples' bounds
 * fall short (samples in narrow bands far apart), `measured`, when given,
 * reads the bounds off the two rows of squared differences themselves,
 * which costs less than the double rules it can save. */
template <class Lanes, class Rounding,
          void (*floatRow)(const float *, const float *, StepCost *),
          MeasuredBounds measured = nullptr, bool mendsNonFinite = false>
struct ProvedFloatRows
{
    ProvedFloatRows(const float *signal1, const float *signal2, const double *)
        : ProvedFloatRows(signal1, TowardZeroProof::Samples::of(signal2))
    {
    }
    /* second: what the proof reads off the second signal, read by the
     * path's own lanes */
    ProvedFloatRows(const float *signal1,
                    const TowardZeroProof::Samples &second)
        : signal1(signal1), proof(second),
          usable(proof.usable(mendsNonFinite) && rounding.toNearest()),
          previous(proof.bounds(signal1[1]))
    {
    }

    /* the rows in order, or any of them: a path that makes some rows
     * otherwise leaves out rows in between */
    void row(int i, const float *row, const float *above, StepCost *cells)
    {
        if (!inFloat(i, row, above))
        {
            exactStepRow<Lanes>(row, above, cells);
            return;
        }
        rounding.forFloatRow();
        floatRow(row, above, cells);
        rounding.restore();
        mend(row, above, cells);
    }

    /* Whether row i may be made in float; a row that may not is
     * to be made by the rules in double.  row and above are its two rows
     * of squared differences; `leastOfSquares`, when given, the least
     * exponent `measured` would read off row (its largest square is the
     * samples' bound, step 6).  (row() asks this first; a path that makes
     * its float rows itself asks it alone, and mends what it made.) */
    bool inFloat(int i, const float *row, const float *above,
                 [[maybe_unused]] const int *leastOfSquares = nullptr)
    {
        if (previousRow != i - 1)
            previous = proof.bounds(signal1[i - 1]);
        const TowardZeroProof::RowBounds here = proof.bounds(signal1[i]);
        bool inFloat = usable && TowardZeroProof::floatExact(here, previous);
        previous = here;
        previousRow = i;
        if constexpr (measured != nullptr)
            if (usable && !inFloat)
            {
                const TowardZeroProof::RowBounds ofSquares =
                    leastOfSquares ? TowardZeroProof::RowBounds{here.largest,
                                                                *leastOfSquares}
                                   : measured(row);
                if (measuredRow != i - 1)
                    measuredAbove = measured(above);
                inFloat = TowardZeroProof::floatExact(ofSquares, measuredAbove);
                measuredAbove = ofSquares;
                measuredRow = i;
                provedBySquares += inFloat;
            }
        return inFloat;
    }

    /* a float row's cells beside a NaN or an infinity of the second
     * signal, made again by the rules in double */
    void mend([[maybe_unused]] const float *row,
              [[maybe_unused]] const float *above,
              [[maybe_unused]] StepCost *cells) const
    {
        if constexpr (mendsNonFinite)
            for (int k = 0; k < proof.nonFiniteCount(); k++)
            {
                /* cells sample - 1 and sample */
                const int sample = proof.nonFiniteSample(k);
                if constexpr (Lanes::width == 1)
                {
                    exactStepRun<Lanes>(row, above, cells,
                                        std::max(1, sample - 1));
                    if (sample < gridSide)
                        exactStepRun<Lanes>(row, above, cells, sample);
                }
                else /* in one run */
                    exactStepRun<Lanes>(
                        row, above, cells,
                        std::max(
                            1, std::min(sample - 1, gridSide - Lanes::width)));
            }
    }

    const Rounding rounding;
    const float *signal1;
    const TowardZeroProof proof;
    const bool usable;
    TowardZeroProof::RowBounds previous; /* those of row previousRow */
    int previousRow = 1;
    /* the measured bounds of row measuredRow of squared differences */
    TowardZeroProof::RowBounds measuredAbove{};
    int measuredRow = -1;
    int provedBySquares = 0;

    int rowsProvedBySquares() const
    {
        return provedBySquares;
    }
};

/* A float row's rounding: toward zero while the row runs, every other bit
 * of the mode register as the caller left it (flush-to-zero among them);
 * leaving writes back what the run found, which no float row changes.  The
 * register is read once a run, not once a row: reading it waits for every
 * operation before it.  Register names the machine's register: its two
 * rounding bits (both set: toward zero, both clear: to nearest), read and
 * write. */
template <class Register> struct ModeRegisterRounding
{
    bool toNearest() const
    {
        return (caller & Register::roundingBits) == 0;
    }
    void forFloatRow() const
    {
        Register::write(caller | Register::roundingBits);
    }
    void restore() const
    {
        Register::write(caller);
    }

    const decltype(Register::read()) caller = Register::read();
};

#if defined(__SSE2__)
/* x86's vector unit: MXCSR, rounding in bits 14:13 */
struct Mxcsr
{
    static constexpr unsigned roundingBits = 0x6000u;
    static unsigned read()
    {
        return klv::readMxcsr();
    }
    static void write(unsigned bits)
    {
        klv::writeMxcsr(bits);
    }
};
using MxcsrRounding = ModeRegisterRounding<Mxcsr>;
#endif

#if defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
/* 32-bit ARM's VFP: FPSCR, rounding in bits 23:22.  NEON on ARMv7 always
 * rounds to nearest and flushes denormals, whatever FPSCR says, so only VFP
 * can take the rule. */
struct Fpscr
{
    static constexpr uint32_t roundingBits = uint32_t(3) << 22;
    static uint32_t read()
    {
        return klv::readFpscr();
    }
    static void write(uint32_t value)
    {
        klv::writeFpscr(value);
    }
};
using FpscrRounding = ModeRegisterRounding<Fpscr>;
#endif

/* Inner rows as they come, top to bottom; this one by the rules in double.
 * Each is told the two signals and the second one's samples 1 .. 199 in
 * double first, and which row of squared differences (1 .. 199, the row
 * above is the one before) each call is given; rowsProvedBySquares tells
 * afterwards how many of its float rows the rows of squares proved. */
template <class Lanes> struct ExactRows
{
    ExactRows(const float *, const float *, const double *)
    {
    }
    void row(int, const float *row, const float *above, StepCost *cells)
    {
        exactStepRow<Lanes>(row, above, cells);
    }
    int rowsProvedBySquares() const
    {
        return 0;
    }
};

/* whether InnerRows makes rows of squared differences itself */
template <class InnerRows, class = void> struct OwnSquares : std::false_type
{
};
template <class InnerRows>
struct OwnSquares<InnerRows, std::void_t<decltype(&InnerRows::squaredRow)>>
    : std::true_type
{
};

template <class Lanes, class InnerRows = ExactRows<Lanes>>
void buildGridRows(const float *signal1, const float *signal2,
                   float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
                   StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    alignas(32) double samples2[gridSide];
    for (int c = 0; c < gridSide; c++)
        samples2[c] = double(signal2[c + 1]);

    /* squared differences are made a row ahead of the step costs that read
     * them: loads that straddle stores still in flight would stall */
    MadeRows::reset();
    InnerRows inner(signal1, signal2, samples2);
    const auto squaredRow = [&](int i) {
        if constexpr (OwnSquares<InnerRows>::value)
            inner.squaredRow(i, samples2, &diff[i][1]);
        else
            squaredDifferenceRow<Lanes>(double(signal1[i]), samples2,
                                        &diff[i][1]);
    };
    squaredRow(1);
    const float border = KLV_BORDER_COST;
    for (int r = 0; r < gridSide; r++)
    {
        if (r + 2 < KLV_SIGNAL_LENGTH)
            squaredRow(r + 2);
        /* cell [r][c] belongs to diff[r + 1][c + 1] */
        const float *row = &diff[r + 1][1];
        const float *above = &diff[r][1];
        StepCost *cells = grid[r];
        if (r == 0)
        {
            cells[0] = StepCost{0.0f, 0.0f, 0.0f};
            const auto fixed = Lanes::splat(border);
            forEachRun<Lanes::width>(1, gridSide, [&](int c) {
                Lanes::storeCells(
                    cells + c,
                    Lanes::magnitude(wholeStep<Lanes>(row + c, row + c - 1)),
                    fixed, fixed);
            });
            continue;
        }
        cells[0] = StepCost{border,
                            ScalarSteps::magnitude(ScalarSteps::truncate(
                                double(row[0]) - double(above[0]))),
                            border};
        inner.row(r + 1, row, above, cells);
    }
    klv::recordGridRowCounts(
        {MadeRows::inFloat.load(std::memory_order_relaxed),
         inner.rowsProvedBySquares(),
         MadeRows::byDoubleRules.load(std::memory_order_relaxed),
         MadeRows::exactInFloat.load(std::memory_order_relaxed)});
}

} // namespace

#endif
