/* [kalvern.match] against [kalvern]: the same two takes and the same
 * stream into both, and every reference, total and verdict on the
 * outlets bit for bit the record's saveValue, compareValue and matchFound.
 * Take 2 is a window of the stream, so that matches come, and each match
 * bangs both again. */
#include "match_session.h"

#include "input_kinds.h"

#include <random>

namespace
{

/* Values far apart, with every float that is no ordinary number among
 * them: steps saturate, totals reach 2^31 per cell. */
kinds::InputKind wideKind(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    std::uniform_int_distribution<int> pick(0, 40);
    const float odd[] = {1e30f,
                         -1e30f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         -0.0f,
                         std::numeric_limits<float>::denorm_min()};
    const auto sample = [&]() {
        const int k = pick(random);
        return k < int(std::size(odd)) ? odd[k] : wide(random);
    };
    kinds::InputKind kind{"wide and non-finite", {}, {}};
    for (int i = 0; i < KLV_SIGNAL_LENGTH; i++)
        kind.signal1.push_back(sample());
    for (int i = 0; i < 700; i++)
        kind.stream.push_back(sample());
    return kind;
}

uint32_t bits(float value)
{
    uint32_t b;
    std::memcpy(&b, &value, sizeof b);
    return b;
}

} // namespace

/* Under an emulator [kalvern]'s rebuild of every comparison costs
 * milliseconds: fewer comparisons a kind there, every kind still played. */
#if defined(KLV_EMULATED)
constexpr int comparisonsPerKind = 60;
#else
constexpr int comparisonsPerKind = 600;
#endif

using MatchExactness = MatchSession;

TEST_F(MatchExactness, ReferencesTotalsAndVerdictsAreKalvernsBitForBit)
{
    std::vector<kinds::InputKind> all = kinds::inputKinds();
    all.push_back(wideKind(7));
    int matches = 0, misses = 0;
    for (const kinds::InputKind &kind : all)
    {
        const size_t size = kind.stream.size();
        writeExamples(kind.signal1, kinds::windowAfter(kind, 237 % size));
        t_kalvern *k = create();
        t_kalvern_match *x = make();
        const auto bangBoth = [&]() {
            host::bang(k);
            bang(x);
            const std::vector<Out> seen = outs(x);
            ASSERT_EQ(seen.size(), 1u) << kind.name;
            EXPECT_EQ(seen[0].outlet, 2);
            EXPECT_EQ(bits(seen[0].value), bits(saveValue)) << kind.name;
        };
        bangBoth();
        int compared = 0;
        /* where most windows match, most values go to filling again */
        for (size_t i = 0; compared < comparisonsPerKind && i < 200000; i++)
        {
            const float v = kind.stream[i % size];
            const bool compares = arr_position == -1 && k->matchFound != 1;
            host::message(k, "ratio_A", v);
            value(x, v);
            const std::vector<Out> seen = outs(x);
            /* [kalvern]'s lines, by the hundred thousand */
            host::clearConsole();
            if (!compares)
            {
                ASSERT_EQ(seen, std::vector<Out>{}) << kind.name << " " << i;
                continue;
            }
            compared++;
            ASSERT_EQ(seen, (std::vector<Out>{{1, k->compareValue},
                                              {0, float(k->matchFound)}}))
                << kind.name << ", value " << i;
            if (!k->matchFound)
            {
                misses++;
                continue;
            }
            matches++;
            bangBoth();
        }
        EXPECT_EQ(compared, comparisonsPerKind) << kind.name;
    }
    EXPECT_GE(matches, int(all.size()));
    EXPECT_GE(misses, int(all.size()));
}
