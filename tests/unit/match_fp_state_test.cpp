/* Every [kalvern.match] handler computes in Pd's own floating-point state,
 * whatever another external left on Pd's thread: in every rounding mode,
 * flushed or not, with exceptions unmasked, the outlets send what they
 * send in Pd's state, nothing traps, and the host's state comes back bit
 * for bit. */
#include "match_session.h"

#include "fp_modes.h"

#include <cstdio>
#include <limits>

using fixture::Signal;

namespace
{

/* A take of decimals that the rounding mode reads differently (one just
 * above the midpoint between 1 and the float after it), steps past 2^24
 * and squares past 2^31 (46341), and the texts no float holds. */
std::string take(int shift)
{
    const char *odd[] = {"nan", "1e999", "3e38", "-inf", "1e-40", "46341"};
    std::string text;
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
    {
        char line[64];
        if ((k + shift) % 23 == 11)
            std::snprintf(line, sizeof line, "1.0000000596046447753906251\n");
        else if ((k + shift) % 19 == 7)
            std::snprintf(line, sizeof line, "%s\n", odd[(k + shift) % 6]);
        else
            std::snprintf(line, sizeof line, "%.3f\n", 0.1 * k + 22.105);
        text += line;
    }
    return text;
}

} // namespace

using MatchFloatState = MatchSession;

TEST_F(MatchFloatState, EveryHandlerComputesInPdsStateWhateverTheHostSet)
{
    /* asked first, before this test computes anything: a processor that
     * keeps no enable bit (qemu, many ARM cores) can't trap at all */
    const bool trapsKept =
        fpmode::trapsKept(fpmode::everyTrap) == fpmode::everyTrap;
    fixture::writeFile(patchFolder + "/one.txt", take(0));
    fixture::writeFile(patchFolder + "/two.txt", take(5));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float odd[] = {3e38f, nan, 22.1f, inf, -inf, 1e-40f, 46341.0f};
    Signal stream;
    for (int k = 0; k < 300; k++)
        stream.push_back(k % 3 ? odd[k % 7] : 0.1f * float(k) + 22.105f);
    const std::vector<t_atom> listTake =
        host::numbers(Signal(KLV_SIGNAL_LENGTH, 1.0000001f));

    /* one object's life, every handler in it; its outlets afterwards */
    std::vector<t_kalvern_match *> made;
    const auto live = [&]() {
        t_kalvern_match *x =
            make({host::word("one.txt"), host::word("two.txt")});
        made.push_back(x);
        /* 1.3 / 100 and the margin round otherwise upward */
        message(x, "tolerance", {host::number(1.3f)});
        bang(x);
        play(x, stream);
        message(x, "listen");
        for (float v : stream)
            message(x, "list", {host::number(v)});
        message(x, "take1", listTake);
        bang(x);
        play(x, stream);
        return x;
    };
    const std::vector<Out> want = outs(live());
    ASSERT_GT(want.size(), 100u);

    /* the last also with every x87 flag raised (x86): each is pending */
    const struct
    {
        uint64_t traps, x87Raised;
        const char *name;
    } exceptions[] = {
        {0, 0, ""},
        {fpmode::everyTrap, 0, ", every exception unmasked"},
        {fpmode::everyTrap, fpmode::x87Flags,
         ", every exception unmasked and pending on the x87 unit"},
    };
    for (const fpmode::RoundingMode &rounding : fpmode::roundingModes)
        for (bool flush : {false, true})
            for (const auto &set : exceptions)
            {
                if ((flush && !fpmode::canFlush()) ||
                    (set.traps && !trapsKept) ||
                    (set.x87Raised && !fpmode::hasX87))
                    continue;
                const std::string where = std::string(rounding.name) +
                                          (flush ? ", flushed" : "") + set.name;
                fpmode::Snapshot before, after;
                t_kalvern_match *x = nullptr;
                {
                    const fpmode::HostState host(rounding.mode, flush,
                                                 set.traps, set.x87Raised);
                    before = fpmode::snapshot();
                    x = live();
                    after = fpmode::snapshot();
                }
                EXPECT_TRUE(after == before) << where;
                EXPECT_EQ(outs(x), want) << where;
            }
    EXPECT_TRUE(host::console().empty());
}
