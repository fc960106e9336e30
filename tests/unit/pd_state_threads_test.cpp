/* Two Pd instances in one process (a libpd host may run each on a thread
 * of its own) call handlers at the same time: each thread's handler
 * computes and prints in Pd's state whatever the other's does, however
 * their scopes overlap.  Here a console line is posted by this file's own
 * post(), with a print hook that leaves the thread in a comma locale, as
 * a host's hook may; each thread keeps its own lines.  Built also with
 * ThreadSanitizer, which finds the threads sharing what they must not. */
#include "pd_state.h"

#include <gtest/gtest.h>

#include <clocale>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

locale_t commaLocale = locale_t(0);
thread_local std::vector<std::string> postedLines;

void postLine(const char *format, va_list values)
{
    char line[256];
    std::vsnprintf(line, sizeof line, format, values);
    postedLines.push_back(line);
    /* the hook's own code: the thread in a comma locale afterwards */
    if (commaLocale)
        uselocale(commaLocale);
}

/* Steps one thread waits for another to reach. */
class Steps
{
  public:
    void reach(int step)
    {
        const std::lock_guard<std::mutex> hold(lock);
        reached = step;
        changed.notify_all();
    }
    void await(int step)
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return reached >= step; });
    }

  private:
    std::mutex lock;
    std::condition_variable changed;
    int reached = 0;
};

enum : int
{
    aEntered = 1,
    bEntered,
    aLeft
};

void handlerA(Steps *steps)
{
    steps->reach(aEntered);
    steps->await(bEntered);
}

void handlerB(Steps *steps)
{
    steps->reach(bEntered);
    steps->await(aLeft);
    /* the second after the hook: beyond what the module writes itself,
     * so printf writes it */
    consoleLine("%f", 1.5);
    consoleLine("%f", 1e9 + 0.5);
}

/* Many handlers on one thread while another thread does the same. */
void manyHandlers(std::vector<std::string> *lines)
{
    for (int k = 0; k < 2000; k++)
        klv::inPdState(
            +[](int n) { consoleLine("%f", 1e9 + n + 0.5); }, k);
    *lines = postedLines;
}

class PdStateOnTwoThreads : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if ((commaLocale = newlocale(LC_ALL_MASK, name, locale_t(0))))
                break;
        if (!commaLocale)
            GTEST_SKIP() << "no comma-decimal locale: install Debian's "
                            "locales-all";
    }
    void TearDown() override
    {
        if (commaLocale)
            freelocale(commaLocale);
        commaLocale = locale_t(0);
    }
};

} // namespace

extern "C" void post(const char *format, ...)
{
    va_list values;
    va_start(values, format);
    postLine(format, values);
    va_end(values);
}

extern "C" void pd_error(const void *, const char *format, ...)
{
    va_list values;
    va_start(values, format);
    postLine(format, values);
    va_end(values);
}

/* A enters, B enters, A leaves: B is still in its handler, and its line
 * after the hook's is still the C locale's. */
TEST_F(PdStateOnTwoThreads, OneLeavingLeavesTheOtherInPdsState)
{
    Steps steps;
    std::vector<std::string> linesOfB;
    std::thread a([&] { klv::inPdState(handlerA, &steps); });
    std::thread b([&] {
        steps.await(aEntered);
        klv::inPdState(handlerB, &steps);
        linesOfB = postedLines;
    });
    a.join();
    steps.reach(aLeft);
    b.join();
    EXPECT_EQ(linesOfB,
              (std::vector<std::string>{"1.500000", "1000000000.500000"}));
}

TEST_F(PdStateOnTwoThreads, HandlersAtOnceEachPrintAsTheCLocale)
{
    std::vector<std::string> lines[2];
    std::thread first(manyHandlers, &lines[0]);
    std::thread second(manyHandlers, &lines[1]);
    first.join();
    second.join();
    for (const std::vector<std::string> &ofOne : lines)
    {
        ASSERT_EQ(ofOne.size(), 2000u);
        for (size_t k = 0; k < ofOne.size(); k++)
            ASSERT_EQ(ofOne[k], std::to_string(1000000000 + k) + ".500000")
                << "line " << k + 1;
    }
}
