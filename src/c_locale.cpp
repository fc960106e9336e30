/* The C locale, made once.  No host calls here. */
#include "c_locale.h"

#include <cstdlib>
#include <cstring>

#if !defined(_WIN32)
#include <atomic>
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#endif

namespace klv
{

#if defined(_WIN32)

/* MinGW's strtod reads hex, inf and nan(...), as glibc's does, but takes
 * its decimal point from the thread's locale; Windows' own _strtod_l
 * takes a locale object but reads none of those.  So MinGW's strtod runs
 * inside a CNumbersScope (klvReadSamples opens one). */
double readNumberAsC(const char *text, char **end)
{
    return std::strtod(text, end);
}

CNumbersScope::CNumbersScope()
{
    resume();
}

void CNumbersScope::resume()
{
    const lconv *numbers = localeconv();
    if (!numbers || std::strcmp(numbers->decimal_point, ".") == 0)
        return;
    if (switched)
    {
        /* the thread's (or process's) numbers were changed again inside
         * the scope: the caller's saved ones still come back at its end */
        setlocale(LC_NUMERIC, "C");
        return;
    }
    const char *name = setlocale(LC_NUMERIC, nullptr);
    if (!name || std::strlen(name) >= sizeof callerNumeric)
        return;
    std::strcpy(callerNumeric, name);
    /* the thread's own locale from here on, so that the other threads keep
     * theirs; a C library without per-thread locales (wine's, Windows'
     * before Vista) switches the process's for the scope: Pd runs every
     * object on its one message thread */
    threadConfiguration = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    switched = true;
    setlocale(LC_NUMERIC, "C");
}

CNumbersScope::~CNumbersScope()
{
    if (!switched)
        return;
    setlocale(LC_NUMERIC, callerNumeric);
    if (threadConfiguration != -1)
        _configthreadlocale(threadConfiguration);
}

#else

namespace
{

/* Made on first use and kept for the life of the process; a second one
 * made by a race is freed. */
std::atomic<locale_t> madeCLocale{locale_t(0)};

locale_t cLocale()
{
    locale_t made = madeCLocale.load(std::memory_order_acquire);
    if (made)
        return made;
    locale_t fresh = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (!fresh)
        return locale_t(0);
    if (!madeCLocale.compare_exchange_strong(made, fresh,
                                             std::memory_order_acq_rel))
    {
        freelocale(fresh);
        return made;
    }
    return fresh;
}

} // namespace

double readNumberAsC(const char *text, char **end)
{
    const locale_t c = cLocale();
    /* without a locale object (no memory for one) the thread's own */
    return c ? strtod_l(text, end, c) : std::strtod(text, end);
}

/* uselocale(0) only asks: without a C locale the thread keeps its own */
CNumbersScope::CNumbersScope() : caller(uselocale(cLocale()))
{
}

void CNumbersScope::resume()
{
    uselocale(cLocale());
}

CNumbersScope::~CNumbersScope()
{
    uselocale(caller);
}

#endif

} // namespace klv
