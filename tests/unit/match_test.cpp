/* The verdict as the console shows it: one line per comparison, and
 * matchFound set from the core's rule. */
#include "session.h"

#include <limits>

using Verdict = Session;

TEST_F(Verdict, PostsOneLineAndSetsMatchFound)
{
    t_kalvern *x = create();
    saveValue = 100.0f;
    x->compareValue = 101.25f;
    signalMatch(x);
    EXPECT_EQ(x->matchFound, 1);
    x->compareValue = std::numeric_limits<float>::quiet_NaN();
    signalMatch(x);
    EXPECT_EQ(x->matchFound, 0);
    x->compareValue = 16777217.0f; /* prints as the stored float */
    signalMatch(x);
    EXPECT_EQ(host::transcript(),
              (std::vector<std::string>{
                  "Incoming Signal Matches Stored Signal. comparValue is "
                  "101.250000 and lcpValue is 100.000000",
                  "Signal NO Match. compareVal is nan while lcpVal is "
                  "100.000000",
                  "Signal NO Match. compareVal is 16777216.000000 while lcpVal "
                  "is 100.000000"}));
}
