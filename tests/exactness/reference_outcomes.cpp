#include "reference_outcomes.h"

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

namespace reference
{

Digest &Digest::add(const void *bytes, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    const auto step = [this](uint64_t word) {
        /* an odd multiplier and a right shift, each invertible */
        state = (state ^ word) * 0x9E3779B97F4A7C15u;
        state ^= state >> 29;
    };
    /* whole words copied by a constant size, which the compiler makes a
     * load: a copy of a variable size calls memcpy for every word, dear
     * under an emulator, where every run digests its matrices */
    for (; size >= sizeof(uint64_t);
         p += sizeof(uint64_t), size -= sizeof(uint64_t))
    {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        step(word);
    }
    if (size > 0) /* the last bytes, zero above them */
    {
        uint64_t word = 0;
        std::memcpy(&word, p, size);
        step(word);
    }
    return *this;
}

namespace
{

/* The squares of inf - inf: cells of diffMatrix that every run writes (it
 * leaves row and column 0) whose samples are infinities of one sign; row i
 * has some only where signal1[i] is infinite. */
bool rowHasInfMinusInf(const t_kalvern &record, int i)
{
    return i > 0 && std::isinf(record.signal1[i]);
}

bool squareOfInfMinusInf(const t_kalvern &record, int i, int j)
{
    return j > 0 && record.signal2[j] == record.signal1[i];
}

} // namespace

uint64_t outcomeOf(const t_kalvern &record, double total)
{
    /* row by row, each a whole number of words: a record without such
     * cells digests as its matrix in one piece */
    Digest digest;
    float row[KLV_SIGNAL_LENGTH];
    static_assert(sizeof row % sizeof(uint64_t) == 0, "rows of whole words");
    for (int i = 0; i < KLV_SIGNAL_LENGTH; i++)
    {
        const float *cells = record.diffMatrix[i];
        if (rowHasInfMinusInf(record, i))
        {
            std::memcpy(row, cells, sizeof row);
            for (int j = 0; j < KLV_SIGNAL_LENGTH; j++)
                if (squareOfInfMinusInf(record, i, j))
                    row[j] = std::numeric_limits<float>::quiet_NaN();
            cells = row;
        }
        digest.add(cells, sizeof row);
    }
    return digest.add(record.stepCosts, sizeof record.stepCosts)
        .add(&total, sizeof total)
        .add(&record.compareValue, sizeof record.compareValue)
        .value();
}

bool madeNaNsAsHere(const t_kalvern &record)
{
    for (int i = 0; i < KLV_SIGNAL_LENGTH; i++)
        if (rowHasInfMinusInf(record, i))
            for (int j = 0; j < KLV_SIGNAL_LENGTH; j++)
                if (squareOfInfMinusInf(record, i, j))
                {
                    /* as naive::buildGrid computes it, on this processor */
                    const volatile double one = record.signal1[i],
                                          two = record.signal2[j];
                    const double d = one - two;
                    const float want = float(d * d);
                    if (std::memcmp(&want, &record.diffMatrix[i][j],
                                    sizeof want))
                        return false;
                }
    return true;
}

namespace
{

std::string fileIn(const char *folder, const std::string &testName)
{
    std::string name;
    for (char c : testName)
        name += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9')
                    ? c
                    : '_';
    return std::string(folder) + "/" + name + ".txt";
}

} // namespace

Outcomes::Outcomes(const std::string &testName)
{
    if (const char *folder = std::getenv("KLV_REFERENCES"))
    {
        if (std::FILE *in = std::fopen(fileIn(folder, testName).c_str(), "r"))
        {
            Run run;
            while (std::fscanf(in, "%" SCNx64 " %" SCNx64, &run.input,
                               &run.outcome) == 2)
                runs.push_back(run);
            std::fclose(in);
        }
        // Set even when the file could not be opened: reading() tells that a folder was named, not
        // that any run was loaded.
        readFrom = true;
    }
    if (const char *folder = std::getenv("KLV_WRITE_REFERENCES"))
    {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        out = std::fopen(fileIn(folder, testName).c_str(), "w");
    }
}

Outcomes::~Outcomes()
{
    if (out)
        std::fclose(out);
}

bool Outcomes::next(uint64_t input, uint64_t &outcome)
{
    // The position advances on a miss too, so one changed input does not shift the runs after it.
    const size_t index = size_t(asked++);
    if (index >= runs.size() || runs[index].input != input)
        return false;
    outcome = runs[index].outcome;
    known++;
    return true;
}

void Outcomes::write(uint64_t input, uint64_t outcome)
{
    if (out)
        std::fprintf(out, "%016" PRIx64 " %016" PRIx64 "\n", input, outcome);
}

} // namespace reference
