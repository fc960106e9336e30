/* The ways the step-cost grid can be built.  Every path gives the same bits;
 * they differ in the instructions they use.  Internal to the module: tests
 * and benchmarks pick a path here, the host never sees these names. */
#ifndef KALVERN_GRID_PATHS_H
#define KALVERN_GRID_PATHS_H

#include "kalvern_core.h"

namespace klv
{

enum class GridPath
{
    portable, /* plain C++, one cell at a time: every machine */
    sse2,     /* two cells at a time: every x86-64 */
    avx2,     /* eight cells at a time: x86-64 with AVX2 */
    avx512,   /* sixteen cells at a time: x86-64 with AVX-512 F, DQ, VL and
                 BW, its registers enabled by the operating system */
    neon,     /* four cells at a time: arm64 */
    vfp,      /* one cell at a time, steps in float: 32-bit ARM */
    neon32    /* four cells at a time, the squares in VFP's double where
                 they are no floats: 32-bit ARM with NEON */
};

constexpr GridPath everyGridPath[] = {
    GridPath::portable, GridPath::sse2, GridPath::avx2,  GridPath::avx512,
    GridPath::neon,     GridPath::vfp,  GridPath::neon32};

const char *gridPathName(GridPath path);
/* compiled into this build, and this processor can execute it */
bool gridPathRuns(GridPath path);
/* the widest path that runs here: what klvBuildGrid uses unless told */
GridPath fastestGridPath();
GridPath activeGridPath();
/* makes klvBuildGrid use the path; false, changing nothing, when the path
 * does not run here */
bool useGridPath(GridPath path);

using GridBuilder = void (*)(const float *signal1, const float *signal2,
                             float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
                             StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE]);

/* Each path's builder, null when the path is not compiled into this build.
 * Calling one does not check the processor: gridPathRuns does that. */
GridBuilder portableGridBuilder();
GridBuilder sse2GridBuilder();
GridBuilder avx2GridBuilder();
GridBuilder avx512GridBuilder();
GridBuilder neonGridBuilder();
GridBuilder vfpGridBuilder();
GridBuilder neon32GridBuilder();

/* What the choice of an x86-64 path reads: the processor's CPUID words
 * and XCR0, the register states the operating system saves and restores
 * (a processor may have AVX-512 while its system leaves the wide registers
 * off). */
struct X86Features
{
    uint32_t leaf1Ecx, leaf1Edx; /* CPUID leaf 1 */
    uint32_t leaf7Ebx;           /* CPUID leaf 7, subleaf 0; 0 without it */
    uint64_t xcr0;               /* 0 where the system has no XGETBV */
};
/* whether a processor and a system with these features run the path */
bool x86Runs(GridPath path, const X86Features &features);
/* this machine's, asked now; all zero elsewhere than on x86 */
X86Features machineX86Features();
/* For tests: the paths are chosen as if the machine had these features
 * (a path the machine lacks then passes for one that runs); null gives
 * back the machine's own. */
void pretendX86Features(const X86Features *features);

/* For tests: where the AVX-512 path reads what its proofs need sixteen
 * samples or eight rows at a time, whether that is what the proofs read one
 * at a time, for these two signals.  0 when all agree; otherwise the first
 * row (2 .. 199) proved otherwise, or -1 when a signal's samples are read
 * otherwise.  Null where the path is not built. */
using ProofReadingCheck = int (*)(const float *signal1, const float *signal2);
ProofReadingCheck avx512ProofReadingCheck();

/* How the inner rows (1 .. KLV_GRID_SIDE - 1) of the grid built last were
 * made, counted where each was made.  The float rows give the same bits as
 * the rules in double, only faster: tests read these counts to see that
 * each path still takes the rows its proof accepts.  Every build records
 * its own, once. */
struct GridRowCounts
{
    int inFloat; /* by the path's float row, its bounds proved exact */
    /* of those, the rows the samples' bounds fell short on and the rows of
     * squares proved */
    int provedBySquares;
    int byDoubleRules;
    /* in float with nothing to round, proved from the samples (the NEON
     * path of 32-bit ARM, in any rounding mode) */
    int exactInFloat;
};
GridRowCounts lastGridRowCounts();
void recordGridRowCounts(GridRowCounts counts);

} // namespace klv

#endif
