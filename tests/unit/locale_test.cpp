/* Pd keeps the C locale, but another external in the same Pd may call
 * setlocale: numbers must still be read and printed as the C locale does,
 * and the process's locale is left as that external set it. */
#include "session.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

/* A locale whose decimal point is a comma, from Debian's locales-all. */
const char *commaLocale()
{
    for (const char *name :
         {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name))
            return name;
    return nullptr;
}

/* The process in a comma locale for a scope, as an external leaves it. */
class CommaLocale
{
  public:
    CommaLocale() : name(commaLocale())
    {
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, "C");
    }
    CommaLocale(const CommaLocale &) = delete;
    CommaLocale &operator=(const CommaLocale &) = delete;
    const char *const name;
};

std::vector<float> readWith(const std::string &path)
{
    std::vector<float> signal(KLV_SIGNAL_LENGTH, 7.0f);
    FILE *f = std::fopen(path.c_str(), "r");
    klvReadSamples(f, signal.data(), nullptr);
    std::fclose(f);
    return signal;
}

bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() &&
           std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
}

using CommaDecimals = Session;

} // namespace

TEST_F(CommaDecimals, TheReaderReadsWhatItReadsInTheCLocale)
{
    const std::string path = scratch.write(
        "numbers.txt", "22.105\n0x1.8p1\ninf\nnan(12)\n  \t-3.5e2 words\n"
                       "1e999\n12,5\n-0.0\n.5\n");
    const std::vector<float> inC = readWith(path);
    const std::vector<float> want = {22.105f,  3.0f,  INFINITY, NAN, -350.0f,
                                     INFINITY, 12.0f, -0.0f,    0.5f};
    for (size_t k = 0; k < want.size(); k++)
        EXPECT_TRUE(std::isnan(want[k]) ? std::isnan(inC[k])
                                        : inC[k] == want[k])
            << "line " << k + 1 << " reads " << inC[k];
    const CommaLocale comma;
    ASSERT_NE(comma.name, nullptr)
        << "no comma-decimal locale: install Debian's locales-all";
    EXPECT_TRUE(sameBits(readWith(path), inC)) << "in " << comma.name;
    EXPECT_STREQ(std::localeconv()->decimal_point, ",")
        << "the process's locale is left as it was set";
}

TEST_F(CommaDecimals, BangAndValuesPrintWhatTheyPrintInTheCLocale)
{
    fixture::Signal one = fixture::ramp(0.0f, 0.5f);
    one[100] = 22.105f;
    writeExamples(one, fixture::spike(40, 10.25f));
    const auto play = [this] {
        t_kalvern *x = create();
        host::bang(x);
        for (int k = 0; k < 203; k++)
            /* multiples of 1/64, decimals, and numbers so large that
             * printf writes them */
            host::inletFloat(x, 2,
                             0.25f * float(k % 17) + 0.1f * float(k % 2) +
                                 (k % 3 == 0 ? 4e9f : 0.0f));
        host::inletFloat(x, 3, 1.5f);
        return takeTranscript();
    };
    const std::vector<std::string> inC = play();
    ASSERT_EQ(inC.front(), "saveValue: least cost path is 12197.500000");
    std::vector<std::string> inComma;
    {
        const CommaLocale comma;
        ASSERT_NE(comma.name, nullptr)
            << "no comma-decimal locale: install Debian's locales-all";
        host::resetModuleState();
        inComma = play();
        char text[16];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        EXPECT_STREQ(text, "1,5") << "the thread's locale is its own again";
    }
    EXPECT_EQ(inComma, inC);
}
