/* What the naive reference gave, carried from the build machine to a build
 * for another processor.  Under an emulator the reference costs as much as
 * a grid path, and it computes the same IEEE double arithmetic on every
 * machine: the build machine's own run writes a digest of each run's
 * outcome, and the emulated run reads it, so that qemu runs only the paths.
 * A path whose outcome differs from the digest, or a run the file does not
 * have (another input, a file from an older build, none at all), is checked
 * against the reference computed here, as without the file; so the file
 * can make a run faster, never let a difference through. */
#ifndef KALVERN_REFERENCE_OUTCOMES_H
#define KALVERN_REFERENCE_OUTCOMES_H

#include "kalvern.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace reference
{

/* A digest in which any one changed word changes the result: each step is
 * a bijection of the state for a given word. */
class Digest
{
  public:
    Digest &add(const void *bytes, size_t size);
    Digest &add(const std::string &text)
    {
        return add(text.data(), text.size());
    }
    uint64_t value() const
    {
        return state;
    }

  private:
    uint64_t state = 0x243F6A8885A308D3u;
};

/* Both matrices of the record, the total and the float the run filed,
 * every bit but those of the squares of inf - inf (two infinities of one
 * sign): the NaN a processor makes there has its own sign (x86's is
 * negative, ARM's positive), so those cells count as one NaN whatever their
 * bits, and madeNaNsAsHere checks them. */
uint64_t outcomeOf(const t_kalvern &record, double total);

/* Whether each square of inf - inf in the record has the bits the
 * reference's arithmetic gives it on this processor. */
bool madeNaNsAsHere(const t_kalvern &record);

/* The outcomes of one test's runs, in the order the test makes them:
 * KLV_WRITE_REFERENCES names a folder to write them to, KLV_REFERENCES one
 * to read them from (a file per test). */
class Outcomes
{
  public:
    explicit Outcomes(const std::string &testName);
    ~Outcomes();
    Outcomes(const Outcomes &) = delete;
    Outcomes &operator=(const Outcomes &) = delete;

    /* the outcome the file has for the next run, when its input is the
     * one the file saw; false when there is none */
    bool next(uint64_t input, uint64_t &outcome);
    /* the reference's outcome of the run `next` was asked for last */
    void write(uint64_t input, uint64_t outcome);

    bool reading() const
    {
        return readFrom;
    }
    int runsRead() const
    {
        return asked;
    }
    int runsKnown() const
    {
        return known;
    }

  private:
    struct Run
    {
        uint64_t input, outcome;
    };
    std::vector<Run> runs;
    bool readFrom = false;
    int asked = 0, known = 0;
    std::FILE *out = nullptr;
};

} // namespace reference

#endif
