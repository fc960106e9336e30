/* A print hook that sends messages back into the object from inside its
 * console lines, as a libpd host or a GUI plugin may: every line still
 * tells what happens to its value, and a bang still leaves the object
 * recording from 199 with no match. */
#include "session.h"

#include <cstdio>
#include <string>
#include <vector>

using fixture::Signal;

namespace
{

/* what the hook sends: "bang", or a selector and its number */
struct Send
{
    const char *selector;
    float value;
};

void deliver(t_kalvern *x, const Send &s)
{
    if (std::string(s.selector) == "bang")
        host::bang(x);
    else
        host::message(x, s.selector, s.value);
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::string(prefix).size(), prefix) == 0;
}

} // namespace

/* Reference: signal1 a spike of 10 at index 100 against all 0, total 200.
 * A window of zeros gives 200 too, a match; one holding that spike where
 * signal1 has it gives 0, no match. */
class PrintHook : public Session
{
  protected:
    void SetUp() override
    {
        Session::SetUp();
        writeExamples(fixture::spike(100, 10), fixture::constant(0.0f));
    }

    void TearDown() override
    {
        host::setPrintHook(nullptr);
        Session::TearDown();
    }
};

TEST_F(PrintHook, MessagesFromInsideALineWaitForTheHandler)
{
    const Signal matching = fixture::constant(0.0f);
    /* value k of the stream lands at index 201 - k of the full window: the
     * 101st at index 100, where the reference has its spike */
    const Signal spike = fixture::spike(100, 10);
    const Signal one = {0.0f};
    struct HookCase
    {
        const char *name;
        Signal before; /* values sent after the bang, the hook unset */
        Send trigger;  /* then this, with the hook set */
        /* the hook sends on the first line that starts so: a run for each */
        std::vector<const char *> on;
        std::vector<Send> sends;
        bool thenSeven;                   /* then a 7, the hook unset again */
        std::vector<std::string> console; /* from the trigger on */
        int position;
        int matchFound;
    };
    const std::string matches =
        "Incoming Signal Matches Stored Signal. comparValue is 200.000000 "
        "and lcpValue is 200.000000";
    const std::string reference = "saveValue: least cost path is 200.000000";
    const HookCase cases[] = {
        {"a bang on any line of a comparison that matches",
         matching,
         {"ratio_A", 1},
         {"Number A", "compareValue", "Incoming"},
         {{"bang", 0}},
         true,
         {numberA(1, -1), "compareValue: least cost path is 200.000000",
          matches, reference, numberA(7, 199)},
         198,
         0},
        {"a value on the total's line of a comparison that does not match",
         spike,
         {"ratio_A", 1},
         {"compareValue"},
         {{"ratio_A", 2}},
         false,
         {numberA(1, -1), "compareValue: least cost path is 0.000000",
          "Signal NO Match. compareVal is 0.000000 while lcpVal is "
          "200.000000",
          numberA(2, -1), "compareValue: least cost path is 1.000000",
          "Signal NO Match. compareVal is 1.000000 while lcpVal is "
          "200.000000"},
         -1,
         0},
        {"a value on the line of a value being stored",
         one,
         {"ratio_A", 1},
         {"Number A"},
         {{"ratio_A", 2}},
         true,
         {numberA(1, 198), numberA(2, 197), numberA(7, 196)},
         195,
         0},
        {"two messages on one line, in the order sent",
         one,
         {"ratio_A", 1},
         {"Number A"},
         {{"ratio_B", 4}, {"ratio_A", 2}},
         true,
         {numberA(1, 198), "Number B: 4.000000 sending to array",
          numberA(2, 197), numberA(7, 196)},
         195,
         0},
        {"a value on the bang's own line",
         one,
         {"bang", 0},
         {"saveValue"},
         {{"ratio_A", 3}},
         true,
         {reference, numberA(3, 199), numberA(7, 198)},
         197,
         0},
        {"a bang on a line of the bang it interrupts",
         one,
         {"bang", 0},
         {"saveValue"},
         {{"bang", 0}},
         true,
         {reference, reference, numberA(7, 199)},
         198,
         0},
    };
    for (const HookCase &c : cases)
        for (const char *on : c.on)
        {
            SCOPED_TRACE(std::string(c.name) + ", on " + on);
            t_kalvern *x = create();
            host::bang(x);
            for (float v : c.before)
                host::message(x, "ratio_A", v);
            host::clearConsole();
            bool sent = false;
            host::setPrintHook([&](const host::ConsoleLine &line) {
                if (sent || !startsWith(line.text, on))
                    return;
                sent = true;
                for (const Send &s : c.sends)
                    deliver(x, s);
            });
            deliver(x, c.trigger);
            host::setPrintHook(nullptr);
            if (c.thenSeven)
                host::message(x, "ratio_A", 7);
            EXPECT_TRUE(sent);
            EXPECT_EQ(takeTranscript(), c.console);
            EXPECT_EQ(arr_position, c.position);
            EXPECT_EQ(x->matchFound, c.matchFound);
        }
}

/* What a value announced is what its window holds. */
TEST_F(PrintHook, AValueLandsWhereItsLineSays)
{
    t_kalvern *x = create();
    host::bang(x);
    host::message(x, "ratio_A", 1);
    bool sent = false;
    host::setPrintHook([&](const host::ConsoleLine &) {
        if (!sent)
        {
            sent = true;
            host::message(x, "ratio_A", 3);
        }
    });
    host::message(x, "ratio_A", 2);
    EXPECT_EQ(x->liveArray[199], 1.0f);
    EXPECT_EQ(x->liveArray[198], 2.0f);
    EXPECT_EQ(x->liveArray[197], 3.0f);
}

/* A hook that answers every line with another message would keep Pd in
 * the handler for ever: a turn handles a bounded number, and says what it
 * dropped. */
TEST_F(PrintHook, AHookThatAnswersEveryLineEnds)
{
    t_kalvern *x = create();
    float next = 1;
    host::setPrintHook([&](const host::ConsoleLine &line) {
        if (startsWith(line.text, "Number B"))
            host::message(x, "ratio_B", next++);
    });
    host::message(x, "ratio_B", 0);
    host::setPrintHook(nullptr);
    const std::vector<std::string> console = takeTranscript();
    ASSERT_EQ(console.size(), 258u);
    EXPECT_EQ(console[256], "Number B: 256.000000 sending to array");
    EXPECT_EQ(console[257],
              "error: kalvern: dropped 1 of the messages sent from inside "
              "its console lines: at most 256 wait in one turn");
    /* the next turn starts with all its room */
    host::message(x, "ratio_B", 9);
    EXPECT_EQ(takeTranscript(),
              std::vector<std::string>{"Number B: 9.000000 sending to array"});
}
