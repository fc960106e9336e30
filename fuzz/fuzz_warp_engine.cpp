/* Two signals of any float bit patterns (NaN, infinities, denormals, -0,
 * 1e38) into the engine: every step cost is a finite multiple of 0.5 from 0
 * to 2^31, the borders hold the border cost, row 0 and column 0 of the
 * difference matrix are left alone, and the walk ends at the origin after
 * 199 to 397 cells with a finite total of 0 or more: the sum of the least
 * cost of every cell it visits.  The sliding window, its values ending in
 * the second signal, walks the same grid to the same total, bit for bit. */
#include "fuzz_check.h"
#include "kalvern_core.h"
#include "sliding_grid.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

namespace
{

const uint32_t untouched = 0x7fc0dead; /* a NaN no arithmetic here makes */

/* Each its own allocation of exactly its size, so that AddressSanitizer
 * sees any access past one of them. */
struct Buffers
{
    std::unique_ptr<float[]> signal1{new float[KLV_SIGNAL_LENGTH]};
    std::unique_ptr<float[]> signal2{new float[KLV_SIGNAL_LENGTH]};
    std::unique_ptr<float[][KLV_SIGNAL_LENGTH]> diff{
        new float[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH]};
    std::unique_ptr<StepCost[][KLV_GRID_SIDE]> grid{
        new StepCost[KLV_GRID_SIDE][KLV_GRID_SIDE]};
    std::unique_ptr<KlvWalkCell[]> path{new KlvWalkCell[KLV_LONGEST_WALK]};
    KlvSlidingGrid *sliding = static_cast<KlvSlidingGrid *>(
        ::operator new(klvSlidingGridSize(), std::align_val_t(16)));
};

/* The input's bytes, over and over, as the 400 samples of both signals. */
void fillSignals(Buffers &b, const uint8_t *data, size_t size)
{
    size_t at = 0;
    for (float *signal : {b.signal1.get(), b.signal2.get()})
        for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        {
            uint32_t bits = 0;
            for (int byte = 0; byte < 4 && size; byte++)
                bits |= uint32_t(data[at++ % size]) << (8 * byte);
            std::memcpy(&signal[k], &bits, sizeof bits);
        }
}

bool isUntouched(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == untouched;
}

void checkComponent(float v, int r, int c, const char *side)
{
    FUZZ_CHECK(std::isfinite(v) && v >= 0.0f && v <= 2147483648.0f,
               "%s of [%d][%d] is %g", side, r, c, double(v));
    FUZZ_CHECK(std::floor(double(v) * 2.0) == double(v) * 2.0,
               "%s of [%d][%d] is %g, no multiple of 0.5", side, r, c,
               double(v));
}

void checkGrid(const Buffers &b)
{
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
        FUZZ_CHECK(isUntouched(b.diff[0][k]) && isUntouched(b.diff[k][0]),
                   "row or column 0 of the difference matrix written at %d", k);
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        for (int c = 0; c < KLV_GRID_SIDE; c++)
        {
            const StepCost &cell = b.grid[r][c];
            checkComponent(cell.left, r, c, "left");
            checkComponent(cell.up, r, c, "up");
            checkComponent(cell.diag, r, c, "diag");
            if (r == 0 && c == 0)
                FUZZ_CHECK(cell.left == 0 && cell.up == 0 && cell.diag == 0,
                           "origin not (0, 0, 0)");
            else if (r == 0)
                FUZZ_CHECK(cell.up == KLV_BORDER_COST &&
                               cell.diag == KLV_BORDER_COST,
                           "row 0 at %d without the border cost", c);
            else if (c == 0)
                FUZZ_CHECK(cell.left == KLV_BORDER_COST &&
                               cell.diag == KLV_BORDER_COST,
                           "column 0 at %d without the border cost", r);
        }
}

float leastOf(const StepCost &cell)
{
    float least = cell.left < cell.up ? cell.left : cell.up;
    return least < cell.diag ? least : cell.diag;
}

void checkWalk(const Buffers &b, double total, int cells)
{
    FUZZ_CHECK(cells >= KLV_GRID_SIDE && cells <= KLV_LONGEST_WALK, "%d cells",
               cells);
    FUZZ_CHECK(std::isfinite(total) && total >= 0.0, "total %g", total);
    const KlvWalkCell *path = b.path.get();
    FUZZ_CHECK(path[0].row == KLV_GRID_SIDE - 1 &&
                   path[0].column == KLV_GRID_SIDE - 1,
               "the walk starts at [%d][%d]", path[0].row, path[0].column);
    FUZZ_CHECK(path[cells - 1].row == 0 && path[cells - 1].column == 0,
               "the walk ends at [%d][%d]", path[cells - 1].row,
               path[cells - 1].column);
    double sum = 0.0;
    for (int k = 0; k < cells; k++)
    {
        sum += leastOf(b.grid[path[k].row][path[k].column]);
        if (k == 0)
            continue;
        const int up = path[k - 1].row - path[k].row;
        const int left = path[k - 1].column - path[k].column;
        FUZZ_CHECK((up == 0 || up == 1) && (left == 0 || left == 1) &&
                       up + left > 0,
                   "move %d goes from [%d][%d] to [%d][%d]", k, path[k - 1].row,
                   path[k - 1].column, path[k].row, path[k].column);
    }
    FUZZ_CHECK(sum == total, "total %.17g, its cells add up to %.17g", total,
               sum);
}

/* The window after a value of no part, signal2[199] .. signal2[1] and then
 * signal2[0], which makes the comparison: it holds signal2 newest first. */
void checkSlide(const Buffers &b, double total)
{
    klvSlidingGridStart(b.sliding, b.signal1.get());
    double slid = -1.0;
    int comparisons = klvSlidingGridPush(b.sliding, b.signal2[0], &slid);
    for (int k = KLV_SIGNAL_LENGTH - 1; k >= 0; k--)
        comparisons += klvSlidingGridPush(b.sliding, b.signal2[k], &slid);
    FUZZ_CHECK(comparisons == 1, "%d comparisons on 201 values", comparisons);
    FUZZ_CHECK(std::memcmp(&slid, &total, sizeof total) == 0,
               "the slide's total %.17g, the rebuild's %.17g", slid, total);
    for (int r = 0; r < KLV_GRID_SIDE; r++)
        for (int c = 0; c < KLV_GRID_SIDE; c++)
            FUZZ_CHECK(std::memcmp(klvSlidingGridCell(b.sliding, r, c),
                                   &b.grid[r][c], sizeof(StepCost)) == 0,
                       "the slide's cell [%d][%d] is not the rebuild's", r, c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Buffers b;
    fillSignals(b, data, size);
    for (int i = 0; i < KLV_SIGNAL_LENGTH; i++)
        for (float &cell : b.diff[i])
            std::memcpy(&cell, &untouched, sizeof untouched);
    klvBuildGrid(b.signal1.get(), b.signal2.get(), b.diff.get(), b.grid.get());
    checkGrid(b);
    int cells = 0;
    const double total = klvWalkGrid(b.grid.get(), b.path.get(), &cells);
    checkWalk(b, total, cells);
    checkSlide(b, total);
    return 0;
}
