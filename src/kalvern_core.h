/* The host-free core of kalvern: the warp cost engine, the match rule and
 * the sample-file reader, as plain functions over arrays.  Nothing here
 * needs Pd: tests, benchmarks, tools and cross builds compile it alone.
 * Valid C and C++, C linkage throughout. */
#ifndef KALVERN_CORE_H
#define KALVERN_CORE_H

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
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

/* The 32-bit float nearest to value, ties to even, as IEEE 754 rounds it:
 * beyond the largest float that is the largest float or, from half a step
 * above it on, infinity.  C++ leaves a conversion out of a float's range
 * undefined, so those are told apart first; a NaN stays a NaN. */
static inline float klvNearestFloat(double value)
{
    /* FLT_MAX and half its step: the tie goes to even, infinity */
    const double overflow = 0x1.ffffffp127;
    if (value >= overflow)
        return HUGE_VALF;
    if (value <= -overflow)
        return -HUGE_VALF;
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return (float)value;
}

/* Fills diff[1..199][1..199] and every cell of grid from samples 1..199 of
 * the two signals.  The bits are the rules' in the state Pd keeps: round to
 * nearest, every exception masked (denormals flushed or not); the handlers
 * set it around every call (float_environment.h), and a program that never
 * changes its own runs in it from the start. */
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

/* 1 when compareValue lies within the tolerance around referenceValue,
 * bounds included; NaN never matches. */
int klvIsMatch(float compareValue, float referenceValue);

/* The same rule with a margin of referenceValue * fraction: KLV_TOLERANCE
 * gives klvIsMatch.  Each bound is the nearest float to its double sum,
 * infinite beyond the float range. */
int klvIsMatchWithin(float compareValue, float referenceValue, double fraction);

/* Opens a sample file for reading, and never blocks: the check is made on
 * the opened file, so a path that is not a regular file (a folder, FIFO,
 * socket or device) is refused before anything waits on it.  Returns the
 * file; or null with *refusal null and errno set when it can't be opened;
 * or null with *refusal saying what it is instead ("Is a directory", "Not
 * a regular file"). */
FILE *klvOpenSampleFile(const char *path, const char **refusal);

/* 1 when path names a regular file (links followed), as Pd's [file isfile]
 * tells; 0 for a folder, a FIFO, a device or nothing at all.  Opens
 * nothing, so it never waits. */
int klvIsRegularFile(const char *path);

/* What path names, links followed, told without opening it. */
typedef enum KlvPathKind
{
    KLV_PATH_NOTHING, /* nothing, or nothing the system can tell */
    KLV_PATH_REGULAR,
    KLV_PATH_FOLDER,
    KLV_PATH_OTHER /* a FIFO, socket or device */
} KlvPathKind;
KlvPathKind klvPathKind(const char *path);

/* Reads one sample-file piece into piece[0..255]; returns its length in
 * characters (a CR LF counts as one), 0 at the end of the file. */
int klvReadPiece(FILE *file, char piece[KLV_PIECE_LENGTH + 1]);

/* The sample one piece gives: the number it starts with (blanks before it
 * skipped), as the nearest float; 0 when it starts with none.  When end is
 * not null it receives where that number ends in piece: piece itself when
 * there is none, and everything from there on is ignored. */
float klvPieceSample(const char *piece, const char **end);

/* Reads samples into signal from index 0 on, at most 200; indices the file
 * does not reach keep their values.  Returns the number stored and sets
 * *truncated when the file held more. */
int klvReadSamples(FILE *file, float signal[KLV_SIGNAL_LENGTH], int *truncated);

enum
{
    /* room for klvFixedText's text, its terminating zero included */
    KLV_FIXED_TEXT_ROOM = 24
};

/* Whether klvFixedText also writes the numbers that six decimals round:
 * with glibc's printf, which rounds each exactly (to nearest, a tie to
 * even, in that rounding mode), and where 128-bit integers make that
 * arithmetic exact.  Other C libraries round some near ties their own way
 * (msvcrt from a 17-digit decimal first), so there printf writes them. */
#if defined(__GLIBC__) && defined(__SIZEOF_INT128__)
#define KLV_FIXED_TEXT_ROUNDS 1
#else
#define KLV_FIXED_TEXT_ROUNDS 0
#endif

/* Writes value as printf's "%f" writes it, when that text is provably the
 * one the C library prints: value a multiple of 1/64, which six decimals
 * hold exactly, so nothing is rounded (1/128 would be a tie that C
 * libraries round each their own way), and of magnitude below 1e9, at most
 * fifteen significant digits (one that prints only seventeen exactly still
 * gets them right); where KLV_FIXED_TEXT_ROUNDS, every value below 1e9 in
 * magnitude, rounded as glibc rounds it to nearest (the rounding mode Pd
 * computes in).  Returns the text's length; 0, with text untouched, for
 * every other value, -0 and NaN among them: printf's own text then. */
int klvFixedText(double value, char text[KLV_FIXED_TEXT_ROOM]);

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

#endif /* KALVERN_CORE_H */
