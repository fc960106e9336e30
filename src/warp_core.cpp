/* The warp cost engine's arithmetic: the grid, built on the widest path the
 * processor runs, the greedy walk, and the rule that judges its total.  No
 * host calls here, so tests, benchmarks and tools can link the core alone. */
#include "kalvern_core.h"

#include "grid_paths.h"
#include "grid_walk.h"

#include <atomic>
#include <cstdint>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#endif
#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <fcntl.h>
#include <linux/auxvec.h>
#include <unistd.h>
#endif

namespace
{

klv::GridBuilder builderOf(klv::GridPath path)
{
    switch (path)
    {
    case klv::GridPath::sse2:
        return klv::sse2GridBuilder();
    case klv::GridPath::avx2:
        return klv::avx2GridBuilder();
    case klv::GridPath::avx512:
        return klv::avx512GridBuilder();
    case klv::GridPath::neon:
        return klv::neonGridBuilder();
    case klv::GridPath::vfp:
        return klv::vfpGridBuilder();
    case klv::GridPath::neon32:
        return klv::neon32GridBuilder();
    case klv::GridPath::portable:
        break;
    }
    return klv::portableGridBuilder();
}

#if defined(__arm__) && defined(__linux__)
/* Whether the kernel reports NEON among the processor's capabilities, from
 * the auxiliary vector it gave the process, read once from /proc/self/auxv
 * (at the first grid, a bang, never a value): getauxval would need a C
 * library newer (2.16) than the first one of 32-bit ARM hard float. */
bool kernelReportsNeon()
{
    static std::atomic<int> known{-1}; /* -1 until read, then 0 or 1 */
    int neon = known.load(std::memory_order_relaxed);
    if (neon >= 0)
        return neon == 1;
    neon = 0;
    const int file = open("/proc/self/auxv", O_RDONLY | O_CLOEXEC);
    if (file >= 0)
    {
        uint32_t entry[2]; /* type, value: words of 32 bits on 32-bit ARM */
        while (read(file, entry, sizeof entry) == ssize_t(sizeof entry) &&
               entry[0] != AT_NULL)
            if (entry[0] == AT_HWCAP)
            {
                neon = (entry[1] & HWCAP_NEON) != 0;
                break;
            }
        close(file);
    }
    known.store(neon, std::memory_order_relaxed);
    return neon == 1;
}
#endif

/* the features a test pretends the machine has, or null */
std::atomic<const klv::X86Features *> pretended{nullptr};

/* Asked here, in a file compiled for the baseline, so that nothing built
 * for a wider instruction set runs before the answer. */
bool processorRuns(klv::GridPath path)
{
#if defined(__x86_64__) || defined(__i386__)
    const klv::X86Features *features =
        pretended.load(std::memory_order_relaxed);
    return features ? klv::x86Runs(path, *features)
                    : klv::x86Runs(path, klv::machineX86Features());
#elif defined(__aarch64__)
    /* every arm64 processor has NEON */
    if (path == klv::GridPath::neon)
        return true;
#elif defined(__arm__)
    /* a hard-float build runs only where VFP is; NEON is optional on
     * ARMv7 (a Cortex-A9 may lack it), and the kernel says */
    if (path == klv::GridPath::vfp)
        return true;
#if defined(__linux__)
    if (path == klv::GridPath::neon32)
        return kernelReportsNeon();
#endif
#endif
    return path == klv::GridPath::portable;
}

/* null until the first build picks the fastest path */
std::atomic<klv::GridBuilder> activeBuilder{nullptr};
std::atomic<klv::GridPath> activePath{klv::GridPath::portable};

klv::GridBuilder currentBuilder()
{
    klv::GridBuilder build = activeBuilder.load(std::memory_order_relaxed);
    if (!build)
    {
        klv::useGridPath(klv::fastestGridPath());
        build = activeBuilder.load(std::memory_order_relaxed);
    }
    return build;
}

} // namespace

const char *klv::gridPathName(GridPath path)
{
    switch (path)
    {
    case GridPath::sse2:
        return "sse2";
    case GridPath::avx2:
        return "avx2";
    case GridPath::avx512:
        return "avx512";
    case GridPath::neon:
        return "neon";
    case GridPath::vfp:
        return "vfp";
    case GridPath::neon32:
        return "neon32";
    case GridPath::portable:
        break;
    }
    return "portable";
}

bool klv::x86Runs(GridPath path, const X86Features &features)
{
    const auto has = [](uint32_t word, int bit) {
        return (word >> bit & 1u) != 0;
    };
    /* XCR0: x87, SSE and AVX state, then AVX-512's mask registers, the
     * upper halves of ZMM0-15 and ZMM16-31 */
    const uint64_t avxState = 0x6, avx512State = 0xE6;
    const bool osSaves = has(features.leaf1Ecx, 27); /* OSXSAVE */
    const bool avx = has(features.leaf1Ecx, 28) && osSaves &&
                     (features.xcr0 & avxState) == avxState;
    switch (path)
    {
    case GridPath::portable:
        return true;
    case GridPath::sse2:
        return has(features.leaf1Edx, 26);
    case GridPath::avx2:
        return avx && has(features.leaf7Ebx, 5);
    case GridPath::avx512:
        /* F 16, DQ 17, BW 30, VL 31: the file is compiled for all four */
        return avx && has(features.leaf7Ebx, 5) && has(features.leaf7Ebx, 16) &&
               has(features.leaf7Ebx, 17) && has(features.leaf7Ebx, 30) &&
               has(features.leaf7Ebx, 31) &&
               (features.xcr0 & avx512State) == avx512State;
    case GridPath::neon:
    case GridPath::vfp:
    case GridPath::neon32:
        break;
    }
    return false;
}

klv::X86Features klv::machineX86Features()
{
    X86Features features{0, 0, 0, 0};
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d))
    {
        features.leaf1Ecx = c;
        features.leaf1Edx = d;
    }
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d))
        features.leaf7Ebx = b;
    /* XGETBV faults unless the system has set CR4.OSXSAVE, which OSXSAVE
     * reports */
    if (features.leaf1Ecx >> 27 & 1u)
    {
        uint32_t low, high;
        __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        features.xcr0 = uint64_t(high) << 32 | low;
    }
#endif
    return features;
}

void klv::pretendX86Features(const X86Features *features)
{
    pretended.store(features, std::memory_order_relaxed);
}

bool klv::gridPathRuns(GridPath path)
{
    return builderOf(path) != nullptr && processorRuns(path);
}

klv::GridPath klv::fastestGridPath()
{
    GridPath fastest = GridPath::portable;
    for (GridPath path : everyGridPath)
        if (gridPathRuns(path))
            fastest = path;
    return fastest;
}

bool klv::useGridPath(GridPath path)
{
    if (!gridPathRuns(path))
        return false;
    activePath.store(path, std::memory_order_relaxed);
    activeBuilder.store(builderOf(path), std::memory_order_relaxed);
    return true;
}

klv::GridPath klv::activeGridPath()
{
    currentBuilder();
    return activePath.load(std::memory_order_relaxed);
}

namespace
{
/* atomic only so that two Pd instances on two threads make no data race */
std::atomic<int> rowsInFloat{0}, rowsBySquares{0}, rowsByDoubleRules{0},
    rowsExactInFloat{0};
} // namespace

void klv::recordGridRowCounts(GridRowCounts counts)
{
    rowsInFloat.store(counts.inFloat, std::memory_order_relaxed);
    rowsBySquares.store(counts.provedBySquares, std::memory_order_relaxed);
    rowsByDoubleRules.store(counts.byDoubleRules, std::memory_order_relaxed);
    rowsExactInFloat.store(counts.exactInFloat, std::memory_order_relaxed);
}

klv::GridRowCounts klv::lastGridRowCounts()
{
    return {rowsInFloat.load(std::memory_order_relaxed),
            rowsBySquares.load(std::memory_order_relaxed),
            rowsByDoubleRules.load(std::memory_order_relaxed),
            rowsExactInFloat.load(std::memory_order_relaxed)};
}

extern "C" void klvBuildGrid(const float *signal1, const float *signal2,
                             float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
                             StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE])
{
    currentBuilder()(signal1, signal2, diff, grid);
}

namespace
{
/* the grid as klvBuildGrid stores it, row after row */
struct RowMajorCells
{
    const StepCost (*grid)[KLV_GRID_SIDE];
    const StepCost &at(int r, int c) const
    {
        return grid[r][c];
    }
};
} // namespace

extern "C" double klvWalkGrid(const StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE],
                              KlvWalkCell *path, int *cellsVisited)
{
    return klv::walkGrid(RowMajorCells{grid}, path, cellsVisited);
}

extern "C" int klvIsMatchWithin(float compareValue, float referenceValue,
                                double fraction)
{
    /* one margin in double serves both bounds; each bound is rounded to a
     * float once, and both comparisons are between floats */
    const double margin = double(referenceValue) * fraction;
    const float upper = klvNearestFloat(double(referenceValue) + margin);
    if (!(compareValue <= upper))
        return 0;
    const float lower = klvNearestFloat(double(referenceValue) - margin);
    return compareValue >= lower;
}

extern "C" int klvIsMatch(float compareValue, float referenceValue)
{
    return klvIsMatchWithin(compareValue, referenceValue, KLV_TOLERANCE);
}
