/* An outlet call runs the patch, which may send to the same object before
 * the call returns ([sel 1] -> bang, a feedback of the total, ...): each
 * handler has changed the record before its first outlet call and sends
 * the rest from what it held, whatever the patch did in between. */
#include "match_session.h"

using fixture::Signal;

namespace
{

const Out reference{2, 200.0f};

struct Reentry
{
    const char *what;
    Signal played; /* after the bang, the patch set to send once */
    int outlet;    /* the outlet whose first number makes it send */
    std::string selector;
    std::vector<t_atom> atoms;
    std::vector<Out> seen; /* from the bang on */
    Signal later;          /* then played */
    std::vector<Out> seenLater;
};

} // namespace

using MatchReentry = MatchSession;

TEST_F(MatchReentry, APatchThatSendsBackFromAnOutletSeesEveryChangeMade)
{
    const Signal zero{0.0f};
    const Reentry cases[] = {
        {"a match bangs the object",
         spiked(10),
         0,
         "bang",
         {},
         {reference, {1, 200}, {0, 1}, reference},
         spiked(10),
         {{1, 200}, {0, 1}}},
        {"the total bangs it: the verdict still follows, the window is empty",
         spiked(10),
         1,
         "bang",
         {},
         {reference, {1, 200}, reference, {0, 1}},
         spiked(10),
         {{1, 200}, {0, 1}}},
        {"the total listens again",
         spiked(10),
         1,
         "listen",
         {},
         {reference, {1, 200}, {0, 1}},
         spiked(10),
         {{1, 200}, {0, 1}}},
        {"a value from the verdict of a match is dropped",
         spiked(10),
         0,
         "float",
         {host::number(0)},
         {reference, {1, 200}, {0, 1}},
         spiked(10),
         {}},
        {"a value from the total of a match is dropped: the match is made",
         spiked(10),
         1,
         "float",
         {host::number(5)},
         {reference, {1, 200}, {0, 1}},
         spiked(10),
         {}},
        {"a value from the total of no match is compared inside",
         spiked(11),
         1,
         "float",
         {host::number(0)},
         {reference, {1, 242}, {1, 242}, {0, 0}, {0, 0}},
         zero,
         {{1, 242}, {0, 0}}},
        {"a value from the reference is the window's first: 199 more fill it",
         quiet(KLV_SIGNAL_LENGTH - 1),
         2,
         "float",
         {host::number(7)},
         {reference},
         zero,
         {{1, 0}, {0, 0}}},
        {"a tolerance from the total judges from the next value on",
         spiked(11),
         1,
         "tolerance",
         {host::number(30)},
         {reference, {1, 242}, {0, 0}},
         zero,
         {{1, 242}, {0, 1}}},
        {"a take from the reference waits for the next bang",
         spiked(10),
         2,
         "take1",
         host::numbers(fixture::spike(100, 10)),
         {reference, {1, 200}, {0, 1}},
         {},
         {}},
    };
    for (const Reentry &c : cases)
    {
        t_kalvern_match *x = make();
        bool sent = false;
        host::setOutletHook([&](const host::OutletEvent &e) {
            if (sent || e.object != x || e.outlet != c.outlet)
                return;
            sent = true;
            EXPECT_TRUE(host::send(&x->x_obj.ob_pd, c.selector, c.atoms));
        });
        bang(x);
        play(x, c.played);
        EXPECT_TRUE(sent) << c.what;
        EXPECT_EQ(outs(x), c.seen) << c.what;
        play(x, c.later);
        EXPECT_EQ(outs(x), c.seenLater) << c.what;
        host::setOutletHook(nullptr);
        EXPECT_TRUE(host::console().empty()) << c.what;
    }
}

TEST_F(MatchReentry, ATakeSentFromTheReferenceCountsAtTheNextBang)
{
    t_kalvern_match *x = make();
    bool sent = false;
    host::setOutletHook([&](const host::OutletEvent &e) {
        if (sent || e.object != x)
            return;
        sent = true;
        host::send(&x->x_obj.ob_pd, "take1",
                   host::numbers(fixture::spike(100, 10)));
    });
    bang(x);
    bang(x);
    EXPECT_EQ(outs(x), (std::vector<Out>{reference, {2, 0}}));
}
