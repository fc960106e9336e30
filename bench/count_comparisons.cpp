/* Comparisons to count instructions on, for machines whose speed cannot be
 * timed here (the arm builds, under an emulator): each kind of input of
 * the benchmark, on one grid path, the engine alone (grid and walk) on
 * the windows a stream gives as it slides; or, as PATH "slide", the
 * sliding window's push on a full window, one comparison a value of the
 * stream.  tools/arm/proxy.sh runs it with and without comparisons under
 * qemu and counts what each adds.
 *   kalvern_count PATH KIND COMPARISONS     (PATH portable, neon, ...,
 *   kalvern_count --kinds                    slide; KIND a number from
 *                                            --kinds) */
#include "grid_paths.h"
#include "input_kinds.h"
#include "sliding_grid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace
{

/* a few windows, the same whatever the count, so that setting up costs
 * the same with and without comparisons */
constexpr int windowsPerKind = 8;

float signal1[KLV_SIGNAL_LENGTH], signal2[KLV_SIGNAL_LENGTH];
float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH];
StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE];

int usage()
{
    std::fprintf(stderr, "usage: kalvern_count PATH KIND COMPARISONS | "
                         "kalvern_count --kinds\n");
    return 2;
}

/* The window filled with the stream's first 200 values, then one push
 * for each comparison. */
double slide(const kinds::InputKind &kind, int comparisons)
{
    auto *grid = static_cast<KlvSlidingGrid *>(
        ::operator new(klvSlidingGridSize(), std::align_val_t(16)));
    klvSlidingGridStart(grid, kind.signal1.data());
    const size_t length = kind.stream.size();
    double total = 0.0, each = 0.0;
    for (int n = 0; n < KLV_SIGNAL_LENGTH + comparisons; n++)
        if (klvSlidingGridPush(grid, kind.stream[size_t(n) % length], &each))
            total += each;
    ::operator delete(grid, std::align_val_t(16));
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<kinds::InputKind> all = kinds::inputKinds();
    if (argc == 2 && std::strcmp(argv[1], "--kinds") == 0)
    {
        for (size_t k = 0; k < all.size(); k++)
            std::printf("%zu\t%s\n", k, all[k].name.c_str());
        return 0;
    }
    if (argc != 4)
        return usage();
    const char *pathName = argv[1];
    const int kind = std::atoi(argv[2]), comparisons = std::atoi(argv[3]);
    const bool sliding = std::strcmp(pathName, "slide") == 0;
    bool chosen = sliding;
    for (klv::GridPath path : klv::everyGridPath)
        if (std::strcmp(klv::gridPathName(path), pathName) == 0)
            chosen = klv::useGridPath(path);
    if (!chosen || kind < 0 || size_t(kind) >= all.size() || comparisons < 0)
        return usage();

    if (sliding)
    {
        std::printf("%s\t%s\t%d\t%.17g\n", pathName,
                    all[size_t(kind)].name.c_str(), comparisons,
                    slide(all[size_t(kind)], comparisons));
        return 0;
    }
    std::vector<std::vector<float>> windows;
    for (int w = 0; w < windowsPerKind; w++)
        windows.push_back(kinds::windowAfter(all[size_t(kind)], size_t(w)));
    std::memcpy(signal1, all[size_t(kind)].signal1.data(), sizeof signal1);
    double total = 0.0;
    for (int n = 0; n < comparisons; n++)
    {
        std::memcpy(signal2, windows[size_t(n % windowsPerKind)].data(),
                    sizeof signal2);
        klvBuildGrid(signal1, signal2, diff, grid);
        total += klvWalkGrid(grid, nullptr, nullptr);
    }
    std::printf("%s\t%s\t%d\t%.17g\n", pathName, all[size_t(kind)].name.c_str(),
                comparisons, total);
    return 0;
}
