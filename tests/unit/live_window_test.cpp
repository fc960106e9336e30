/* The live window: filling newest first, one comparison per value once it
 * is full, and recording stopped after a match. */
#include "session.h"

#include <cstdio>
#include <string>

using fixture::Signal;

namespace
{

// Gives the expected line for a miss with both numbers in "%f" form, so noMatch(100, 200) ends in
// "100.000000 while lcpVal is 200.000000".
std::string noMatch(double compare, double reference)
{
    char line[128];
    std::snprintf(line, sizeof line,
                  "Signal NO Match. compareVal is %f while lcpVal is %f",
                  compare, reference);
    return line;
}

} // namespace

/* Reference: signal1 all 0 against a spike of 10 at index 100, total 200;
 * a window with one 10 at an index from 2 to 198 matches it. */
class LiveWindow : public Session
{
  protected:
    // Both sample files are written before a test creates or bangs an object, so its first bang
    // already finds them.
    void SetUp() override
    {
        Session::SetUp();
        writeExamples(fixture::constant(0.0f), fixture::spike(100, 10));
    }

    // Plays the values oldest first. After a bang the first one lands at index 199 and the 200th
    // at index 0, so a window holds them in the reverse order of the Signal they came from.
    void send(t_kalvern *x, const Signal &values)
    {
        for (float v : values)
            host::message(x, "ratio_A", v);
    }

    /* the k-th value of the stream (k = 1, 2, ...) */
    static Signal numbered(int count, int first = 1)
    {
        // Whole numbers this small are exact as floats, so stored values can be compared with ==.
        // numbered(200, 10) runs from 10 to 209.
        Signal s;
        for (int k = first; k < first + count; k++)
            s.push_back(float(k));
        return s;
    }
};

TEST_F(LiveWindow, ValuesBeforeAnyBangChangeNothing)
{
    t_kalvern *x = create();
    host::message(x, "ratio_A", 5.0f);
    host::inletFloat(x, 2, 6.0f);
    EXPECT_TRUE(host::console().empty());
    // 199 is where a fill starts. Had either value been recorded, the shared counter would stand
    // lower.
    EXPECT_EQ(arr_position, 199);
    EXPECT_EQ(Signal(x->liveArray, x->liveArray + KLV_SIGNAL_LENGTH),
              fixture::constant(0.0f));
}

// The k-th value goes to index 200 - k: the 1 to 199, the 200 to 0. Exactly one echo per value
// also shows that no comparison printed its own lines.
TEST_F(LiveWindow, FillsFromTheHighestIndexDownWithoutComparing)
{
    t_kalvern *x = create();
    host::bang(x);
    takeTranscript();
    send(x, numbered(200));
    const std::vector<std::string> lines = takeTranscript();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), numberA(1, 199));
    EXPECT_EQ(lines.back(), numberA(200, 0));
    // Storing at index 0 takes the counter to -1, which marks the window as full: from here on a
    // value slides the window and is compared.
    EXPECT_EQ(arr_position, -1);
    EXPECT_EQ(x->liveArray[199], 1.0f);
    EXPECT_EQ(x->liveArray[0], 200.0f);
    EXPECT_EQ(x->compareMode, 0);
    EXPECT_EQ(x->signal2[100], 10.0f) << "still sample file 2";
}

// The window holds 200 down to 1 when 201 arrives. All move up one index, the 1 drops off the end
// and 201 takes index 0, so index k holds 201 - k.
TEST_F(LiveWindow, FirstComparisonSlidesAndCopiesTheWindow)
{
    t_kalvern *x = create();
    host::bang(x);
    send(x, numbered(200));
    takeTranscript();
    host::message(x, "ratio_A", 201.0f);
    const std::vector<std::string> lines = takeTranscript();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], numberA(201, -1));
    // rfind with position 0 tests how the line starts. The totals of this ramp are left open, as
    // only the kind and order of the lines matter here.
    EXPECT_EQ(lines[1].rfind("compareValue: least cost path is ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("Signal NO Match. compareVal is ", 0), 0u);
    for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
    {
        ASSERT_EQ(x->liveArray[k], float(201 - k)) << k;
        ASSERT_EQ(x->signal2[k], float(201 - k)) << k;
    }
    EXPECT_EQ(x->compareMode, 1);
    EXPECT_EQ(arr_position, -1);
}

// Both runs fill with 10 to 209 and differ only in the 201st value. It stands at index 0, which
// adds nothing to the total, so -3000 and 77 must give the same one.
TEST_F(LiveWindow, TriggeringValueCountsOnlyFromTheNextComparison)
{
    float totals[2];
    const float triggers[2] = {-3000.0f, 77.0f};
    for (int run = 0; run < 2; run++)
    {
        t_kalvern *x = create();
        // The first run leaves the shared counter at -1; this bang puts it back to 199, so that
        // the second run fills the same way.
        host::bang(x);
        send(x, numbered(200, 10));
        host::message(x, "ratio_A", triggers[run]);
        totals[run] = x->compareValue;
        EXPECT_EQ(x->matchFound, 0);
    }
    EXPECT_EQ(totals[0], totals[1]);
}

// The squared step of the 10 is 100. It counts not at all at index 0, once at index 1 and twice
// from index 2, so the totals go 0, 100, 200, and the last one meets the reference.
TEST_F(LiveWindow, VerdictSequenceUntilAMatchThenEchoOnly)
{
    t_kalvern *x = create();
    host::bang(x);
    send(x, fixture::constant(0.0f));
    takeTranscript();
    /* the 10 moves in at index 0 (not counted), then 1, then 2 */
    send(x, {10.0f, 0.0f, 0.0f});
    EXPECT_EQ(
        takeTranscript(),
        (std::vector<std::string>{
            numberA(10, -1), "compareValue: least cost path is 0.000000",
            noMatch(0, 200), numberA(0, -1),
            "compareValue: least cost path is 100.000000", noMatch(100, 200),
            numberA(0, -1), "compareValue: least cost path is 200.000000",
            "Incoming Signal Matches Stored Signal. comparValue is "
            "200.000000 and lcpValue is 200.000000"}));
    EXPECT_EQ(x->matchFound, 1);

    /* stopped: echoed, nothing recorded */
    const Signal window(x->liveArray, x->liveArray + KLV_SIGNAL_LENGTH);
    // Both arrays are copied before the next values, since a stopped object must leave the window
    // and the compared copy alike.
    const Signal second(x->signal2, x->signal2 + KLV_SIGNAL_LENGTH);
    send(x, {55.0f, 66.0f});
    EXPECT_EQ(takeTranscript(),
              (std::vector<std::string>{numberA(55, -1), numberA(66, -1)}));
    EXPECT_EQ(Signal(x->liveArray, x->liveArray + KLV_SIGNAL_LENGTH), window);
    EXPECT_EQ(Signal(x->signal2, x->signal2 + KLV_SIGNAL_LENGTH), second);
    EXPECT_EQ(x->compareValue, 200.0f);
    EXPECT_EQ(x->matchFound, 1);

    /* a bang restarts filling at the top */
    host::bang(x);
    // Drops the lines printed by the bang itself, so that the echo of the next value stands alone.
    takeTranscript();
    host::message(x, "ratio_A", 8.0f);
    EXPECT_EQ(takeTranscript(), std::vector<std::string>{numberA(8, 199)});
    EXPECT_EQ(x->liveArray[199], 8.0f);
}

// 120 values take the indexes 199 to 80, which leaves 79 as the next one. The bang gives that up
// and the next value overwrites index 199.
TEST_F(LiveWindow, BangHalfWayRestartsFilling)
{
    t_kalvern *x = create();
    host::bang(x);
    send(x, numbered(120));
    EXPECT_EQ(arr_position, 79);
    host::bang(x);
    takeTranscript();
    send(x, {500.0f});
    EXPECT_EQ(takeTranscript(), std::vector<std::string>{numberA(500, 199)});
    EXPECT_EQ(x->liveArray[199], 500.0f);
}

// Only b is banged, yet a records too, as the counter and the state that lets values in are
// shared. a takes 199, b 198 and 197, a 196 and so on; each array keeps zeros where the other
// object took the index.
TEST_F(LiveWindow, ObjectsDrawPositionsFromOneCounter)
{
    t_kalvern *a = create();
    t_kalvern *b = create();
    host::bang(b);
    for (int k = 0; k < 200; k++)
        host::message(k % 3 == 0 ? a : b, "ratio_A", float(k + 1));
    EXPECT_EQ(arr_position, -1);
    for (int k = 0; k < 200; k++)
    {
        const int index = 199 - k;
        t_kalvern *owner = k % 3 == 0 ? a : b;
        t_kalvern *other = owner == a ? b : a;
        ASSERT_EQ(owner->liveArray[index], float(k + 1));
        ASSERT_EQ(other->liveArray[index], 0.0f);
    }

    /* the next value compares a's whole window, zeros included */
    Signal expected(a->liveArray, a->liveArray + KLV_SIGNAL_LENGTH - 1);
    // The window without its last value and with 900 in front is what one slide must give.
    expected.insert(expected.begin(), 900.0f);
    takeTranscript();
    host::message(a, "ratio_A", 900.0f);
    EXPECT_EQ(Signal(a->signal2, a->signal2 + KLV_SIGNAL_LENGTH), expected);
    EXPECT_EQ(takeTranscript().size(), 3u);
    EXPECT_EQ(b->compareMode, 0) << "b has not compared";
}

// The bang on b moves the shared counter to 199 but does not clear a's match. a echoes 199 without
// using it, so b's value is echoed with 199 as well and is stored there.
TEST_F(LiveWindow, BangOnOneObjectReturnsAnotherToFilling)
{
    t_kalvern *a = create();
    t_kalvern *b = create();
    host::bang(a);
    send(a, fixture::constant(0.0f));
    send(a, {10.0f, 0.0f, 0.0f}); /* a matches */
    ASSERT_EQ(a->matchFound, 1);
    host::bang(b);
    takeTranscript();
    send(a, {1.0f});
    send(b, {2.0f});
    EXPECT_EQ(takeTranscript(),
              (std::vector<std::string>{numberA(1, 199), numberA(2, 199)}))
        << "a stays stopped; b fills";
    EXPECT_EQ(b->liveArray[199], 2.0f);
}

// Each object is played after its own bang, so both start at 199 and the echoed positions can be
// compared line by line. Inlet 2 stands for ratio_A and inlet 3 for ratio_B.
TEST_F(LiveWindow, InletsAndMessagesReachTheSameHandlers)
{
    t_kalvern *viaMessage = create();
    t_kalvern *viaInlet = create();
    host::bang(viaMessage);
    takeTranscript();
    for (float v : {4.5f, -1.0f})
    {
        host::message(viaMessage, "ratio_A", v);
        host::message(viaMessage, "ratio_B", v);
    }
    const std::vector<std::string> byMessage = takeTranscript();
    host::bang(viaInlet);
    takeTranscript();
    for (float v : {4.5f, -1.0f})
    {
        host::inletFloat(viaInlet, 2, v);
        host::inletFloat(viaInlet, 3, v);
    }
    EXPECT_EQ(takeTranscript(), byMessage);
    EXPECT_EQ(viaInlet->liveArray[199], 4.5f);
    // The ratio_B value sent in between used no index, so the second ratio_A value is right below
    // the first.
    EXPECT_EQ(viaInlet->liveArray[198], -1.0f);
}

TEST_F(LiveWindow, MessageWithoutANumberCountsAsZero)
{
    t_kalvern *x = create();
    host::bang(x);
    // The array holds zeros after creation, so without this 3 a stored 0 could not be told from
    // nothing stored.
    x->liveArray[199] = 3.0f;
    takeTranscript();
    host::messageWithoutNumber(x, "ratio_A");
    host::messageWithoutNumber(x, "ratio_B");
    EXPECT_EQ(takeTranscript(),
              (std::vector<std::string>{
                  numberA(0, 199), "Number B: 0.000000 sending to array"}));
    EXPECT_EQ(x->liveArray[199], 0.0f);
}

TEST_F(LiveWindow, RatioBOnlyEchoes)
{
    t_kalvern *x = create();
    host::message(x, "ratio_B", 2.5f); /* before any bang */
    EXPECT_EQ(takeTranscript(),
              std::vector<std::string>{"Number B: 2.500000 sending to array"});
    host::bang(x);
    send(x, fixture::constant(0.0f));
    send(x, {10.0f, 0.0f, 0.0f});
    ASSERT_EQ(x->matchFound, 1);
    takeTranscript();
    // Taken after the match, so that the check below shows ratio_B leaving the counter alone in
    // the stopped state too.
    const int position = arr_position;
    host::inletFloat(x, 3, -7.0f); /* after a match */
    EXPECT_EQ(takeTranscript(),
              std::vector<std::string>{"Number B: -7.000000 sending to array"});
    EXPECT_EQ(arr_position, position);
    EXPECT_EQ(x->matchFound, 1);
}
