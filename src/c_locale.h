/* Numbers read and written as the C locale does, whatever locale the
 * process is in.  Pd keeps the C locale, but any external in the same Pd
 * may call setlocale: in de_DE strtod reads "22.105" as 22 and printf
 * writes 1.5 as "1,500000". */
#ifndef KALVERN_C_LOCALE_H
#define KALVERN_C_LOCALE_H

#if defined(_WIN32)
#include <locale.h>
#else
#include <clocale>
#endif

namespace klv
{

/* The number at the start of text as strtod reads it in the C locale:
 * leading blanks skipped, hex, inf and nan(...) read, the rest ignored.
 * When end is not null it receives where the number ends, as strtod's. */
double readNumberAsC(const char *text, char **end = nullptr);

/* For the length of a scope the calling thread reads and writes numbers
 * as the C locale does; its own locale comes back afterwards.  On POSIX
 * systems through uselocale, per thread and without allocating.  On
 * Windows only while the locale in force has a decimal point other than
 * ".", since setting one allocates: then the thread takes a C numeric
 * locale of its own (or, where the C library has no per-thread locales,
 * the process does for the scope). */
class CNumbersScope
{
  public:
    CNumbersScope();
    ~CNumbersScope();
    /* The C locale's numbers again, inside the scope, after code of
     * another's ran and may have set its own; the caller's still comes
     * back at the end. */
    void resume();
    CNumbersScope(const CNumbersScope &) = delete;
    CNumbersScope &operator=(const CNumbersScope &) = delete;

  private:
#if defined(_WIN32)
    bool switched = false;
    int threadConfiguration = -1; /* the caller's, -1 when unknown */
    char callerNumeric[128] = "";
#else
    locale_t caller;
#endif
};

} // namespace klv

#endif
