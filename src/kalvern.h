/* kalvern: tells whether a live stream of control values matches a stored
 * example gesture.  The record, its cell type, the module-level state and
 * every named function; valid C and C++, C linkage throughout. */
#ifndef KALVERN_H
#define KALVERN_H

#include <stdint.h>
#include <stdio.h>

#include "m_pd.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define KLV_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define KLV_EXPORT __attribute__((visibility("default")))
#else
#define KLV_EXPORT
#endif

enum
{
    KLV_SIGNAL_LENGTH = 200,
    KLV_GRID_SIDE = KLV_SIGNAL_LENGTH - 1,
    /* a piece of a sample file holds at most this many characters */
    KLV_PIECE_LENGTH = 255
};

#define KLV_BORDER_COST 1000.0f
#define KLV_DIAGONAL_WEIGHT 0.5f
#define KLV_TOLERANCE 0.0125 /* a double on purpose: never a float */
/* a step whose truncation leaves int32 (or is NaN) costs this much */
#define KLV_SATURATED_STEP 2147483648.0

/* one cell of the step-cost grid: the cost of arriving from each side */
typedef struct StepCost
{
    float left;
    float up;
    float diag;
} StepCost;

/* What the walk adds at a cell: the least component, found by two strict
 * comparisons, so that on a tie (or a NaN) the earlier candidate stays. */
static inline float klvLeastStep(const StepCost *cell)
{
    float least = cell->up > cell->left ? cell->left : cell->up;
    return least > cell->diag ? cell->diag : least;
}

typedef struct _kalvern
{
    t_object x_obj;      /* must stay first: the record is the host's object */
    int32_t compareMode; /* 0: total is the reference, 1: a live comparison */
    int32_t matchFound;
    float signal1[KLV_SIGNAL_LENGTH];
    float signal2[KLV_SIGNAL_LENGTH];
    t_inlet *inlet_A;
    t_inlet *inlet_B;
    float liveArray[KLV_SIGNAL_LENGTH]; /* newest value at index 0 */
    float compareValue;
    float diffMatrix[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH];
    StepCost stepCosts[KLV_GRID_SIDE][KLV_GRID_SIDE];
} t_kalvern;

/* Module-level state, shared by every kalvern object in the process. */
extern float saveValue;
extern int32_t arr_position;
extern int32_t triggerGlobal;
extern t_class *kalvern_class;

/* Where a bang reads the two example signals: fixed when the module is
 * built; no message or argument changes them.  Programs that link the
 * sources outside Pd (tools, tests) may point them elsewhere before the
 * first bang. */
extern const char *klvSampleFile1;
extern const char *klvSampleFile2;
/* 1 in a module built to read the TB/ beside itself (installed and packaged
 * modules): the two paths are then relative to the folder Pd loads the
 * module from, and kalvern_setup makes them absolute, once.  0: the paths
 * are absolute as built. */
extern const int klvSamplesBesideModule;

/* class shell and reference run */
KLV_EXPORT void kalvern_setup(void);
void *kalvern_new(t_floatarg unused1, t_floatarg unused2);
void klv_onBangMsg(t_kalvern *x);
void fileReader1(t_kalvern *x, const char *path);
void fileReader2(t_kalvern *x, const char *path);

/* warp cost engine, bound to the record */
void klv_genMatrix(t_kalvern *x);
void leastCostPath(t_kalvern *x);

/* live matching */
void klv_onSet_A(t_kalvern *x, t_floatarg value);
void klv_onSet_B(t_kalvern *x, t_floatarg value);
void signalMatch(t_kalvern *x);
void klvAddLiveMethods(t_class *c);
void klvAddLiveInlets(t_kalvern *x);

/* The host-free core: plain functions over arrays that tests, benchmarks
 * and tools drive directly.  None of them calls the host. */

/* Fills diff[1..199][1..199] and every cell of grid from samples 1..199 of
 * the two signals. */
void klvBuildGrid(const float *signal1, const float *signal2,
                  float diff[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH],
                  StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE]);

/* One cell of the walk: a row and a column of the step-cost grid. */
typedef struct KlvWalkCell
{
    int16_t row;
    int16_t column;
} KlvWalkCell;

enum
{
    /* 198 moves left, 198 moves up and the origin */
    KLV_LONGEST_WALK = 2 * KLV_GRID_SIDE - 1
};

/* The greedy walk from the last cell back to the origin; returns the exact
 * total.  When path is not null it receives the cells in walking order (it
 * must hold KLV_LONGEST_WALK); when cellsVisited is not null it receives
 * their number. */
double klvWalkGrid(const StepCost grid[KLV_GRID_SIDE][KLV_GRID_SIDE],
                   KlvWalkCell *path, int *cellsVisited);

/* 1 when compareValue lies within the tolerance around saveValue, bounds
 * included; NaN never matches. */
int klvIsMatch(float compareValue, float referenceValue);

/* Reads one sample-file piece into piece[0..255]; returns its length in
 * characters (a CR LF counts as one), 0 at the end of the file. */
int klvReadPiece(FILE *file, char piece[KLV_PIECE_LENGTH + 1]);

/* Reads samples into signal from index 0 on, at most 200; indices the file
 * does not reach keep their values.  Returns the number stored and sets
 * *truncated when the file held more. */
int klvReadSamples(FILE *file, float signal[KLV_SIGNAL_LENGTH], int *truncated);

enum
{
    /* room for a sample path, its terminating zero included: Linux's
     * PATH_MAX */
    KLV_PATH_CAPACITY = 4096
};

/* Writes folder, a "/" unless folder is empty or ends with one, and
 * relative into path.
 * Returns 1, or 0 with path left empty when the whole would not fit: a cut
 * path would name another file. */
int klvJoinPath(char path[KLV_PATH_CAPACITY], const char *folder,
                const char *relative);

#ifdef __cplusplus
}
#endif

#endif /* KALVERN_H */
