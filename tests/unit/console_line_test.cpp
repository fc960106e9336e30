/* A console line whose numbers are written without printf
 * (console_line.h) is printf's own text, byte for byte, whatever the
 * numbers; outside a handler, where the locale may not be C's, printf
 * writes them all. */
#include "binding/pd_state.h"
#include "host_stub.h"
#include "text_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace
{

// An empty console gives "(none)", since back() on an empty container is undefined; a line that
// never arrived then shows up as a plain mismatch.
std::string lastLine()
{
    return host::console().empty() ? "(none)" : host::console().back().text;
}

struct Splice
{
    const char *format;
    // One flag per argument, in argument order; entries a case leaves out are false.
    bool isNumber[3];
    // The number of arguments, given apart from the format so that a case can make the two
    // disagree.
    size_t count;
    const char *spliced; /* null: not spliced */
};

const char *const verdictLine =
    "Signal NO Match. compareVal is %f while lcpVal is %f";
const char *const echoLine =
    "Number A: %f sending to array. Arr_position is %d";

} // namespace

TEST(ConsoleLine, OnlyANumbersPlainPercentFBecomesText)
{
    // In the second case the flags go to %f, %d and %f in turn, while %% takes no argument and
    // uses up no flag: the first and third become %s and %d stays, giving "%s%%%d %s".
    const Splice cases[] = {
        {"a %f b", {true}, 1, "a %s b"},
        {"%f%%%d %f", {true, false, true}, 3, "%s%%%d %s"},
        {"%s: %f", {false, true}, 2, "%s: %s"},
        {"%-5.1s %lld %f", {false, false, true}, 3, "%-5.1s %lld %s"},
        {"100%% %f", {true}, 1, "100%% %s"},
        {"%f", {false}, 1, "%f"}, /* a float's text printf makes itself */
        {"%.2f", {true}, 1, nullptr},
        {"%5f", {true}, 1, nullptr},
        {"%lf", {true}, 1, nullptr},
        {"%g", {true}, 1, nullptr},
        {"%*d %f", {false, true}, 2, nullptr},
        {"%f", {true, true}, 2, nullptr}, /* fewer conversions */
        {"%f %f", {true}, 1, nullptr},    /* more */
        {"%f 100%", {true}, 1, nullptr},  /* a conversion cut off */
    };
    for (const Splice &c : cases)
    {
        char spliced[64] = "untouched";
        const bool done = klv::numbersAsText(c.format, c.isNumber, c.count,
                                             spliced, sizeof spliced);
        EXPECT_EQ(done, c.spliced != nullptr) << c.format;
        // The text is compared only after a success that was expected, because a refused case has
        // a null `spliced` to compare with.
        if (done && c.spliced)
        {
            EXPECT_STREQ(spliced, c.spliced);
        }
    }
    // The edge of the 64-byte buffer: 63 characters and the terminator just fit, 64 characters
    // would need 65 bytes.
    const std::string longest(63, 'a'), tooLong(64, 'a');
    const bool none[1] = {};
    char spliced[64];
    EXPECT_TRUE(
        klv::numbersAsText(longest.c_str(), none, 0, spliced, sizeof spliced));
    EXPECT_FALSE(
        klv::numbersAsText(tooLong.c_str(), none, 0, spliced, sizeof spliced));
}

TEST(ConsoleLine, EveryLineIsPrintfsText)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values where six decimals are delicate: 1/64 is exactly 0.015625, while 1/128 is 0.0078125,
    // a tie at the sixth decimal. Others test the sign of zero, magnitudes past 32 bits, and the
    // largest float, whose text takes 46 characters.
    const double numbers[] = {0.0,
                              -0.0,
                              0.5,
                              1.0 / 64,
                              -1.0 / 64,
                              1.0 / 128,
                              0.1,
                              double(22.105f),
                              12197.5,
                              -2000.25,
                              16777216.0,
                              1e9 - 1.0 / 64,
                              1e9,
                              2147483648.0 * 300,
                              std::numeric_limits<double>::denorm_min(),
                              double(std::numeric_limits<float>::max()),
                              inf,
                              -inf,
                              nan,
                              -nan};
    host::setCapture(true);
    for (double v : numbers)
    {
        // The unary plus turns the lambda into a plain function pointer, so it can capture nothing
        // and the number travels as an argument.
        klv::inPdState(
            +[](double a) { consoleLine(echoLine, a, 199); }, v);
        EXPECT_EQ(lastLine(), host::formatted(echoLine, v, 199));
        // Joins a conversion that numbersAsText refuses, %.2f, with one it accepts.
        klv::inPdState(
            +[](double a) { consoleLine("%.2f|%f%%", a, a); }, v);
        EXPECT_EQ(lastLine(), host::formatted("%.2f|%f%%", v, v));
        // Every ordered pair, 20 by 20, so each value is written both before and after each other
        // one.
        for (double w : numbers)
        {
            klv::inPdState(
                +[](double a, double b) { consoleLine(verdictLine, a, b); }, v,
                w);
            ASSERT_EQ(lastLine(), host::formatted(verdictLine, v, w));
        }
    }
    host::clearConsole();
}

TEST(ConsoleLine, OutsideAHandlerPrintfWritesEveryNumber)
{
    // setlocale returns null for a locale that is not installed; the first that succeeds stays set
    // for the whole process.
    const char *comma = nullptr;
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if ((comma = std::setlocale(LC_ALL, name)))
            break;
    if (!comma)
        GTEST_SKIP() << "no comma-decimal locale: install Debian's "
                        "locales-all";
    host::setCapture(true);
    consoleLine("compareValue: least cost path is %f", 12197.5);
    const std::string outside = lastLine();
    klv::inPdState(+[] { consoleLine("%f", 12197.5); });
    const std::string inside = lastLine();
    // Restored before the expectations, so that a failure cannot leave the comma locale to later
    // tests.
    std::setlocale(LC_ALL, "C");
    host::clearConsole();
    EXPECT_EQ(outside, "compareValue: least cost path is 12197,500000");
    EXPECT_EQ(inside, "12197.500000");
}
