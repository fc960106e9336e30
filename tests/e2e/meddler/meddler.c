/* [meddler]: a test-only Pd object that misbehaves as some externals do.
 * It changes the floating-point state or the locale of Pd's thread, which
 * every object shares, and leaves it so; "check" reports, as an error, a
 * state that is no longer what it set (another object did not give it
 * back).  Built for the end-to-end tests only: never installed or
 * packaged.
 *   locale NAME                 setlocale(LC_ALL, NAME)
 *   round nearest|upward|downward|towardzero
 *   trap invalid|divbyzero|overflow|underflow|inexact|all...
 *                               the exceptions named unmasked, in one
 *                               feenableexcept
 *   x87divide                   a long double 1/0, masked: the x87 unit's
 *                               divide-by-zero flag stays raised (a trap
 *                               of it set later is then pending)
 *   flush                       denormals flushed to zero
 *   check                       an error line unless the state is as set
 *   printhook                   print every console line itself, as Pd
 *                               does with -stderr, and after each line set
 *                               the state (and, for the thread, the locale)
 *                               as last set again, as a host's print hook
 *                               that runs code of its own may
 *   sendon PREFIX NAME WORDS... print every console line itself, and on
 *                               the first one after this that starts with
 *                               PREFIX send WORDS (a number, or a selector
 *                               and its numbers) to the receiver NAME, as
 *                               a host's print hook that answers a line
 *                               with a message may
 *   restore                     Pd's own state and the C locale again */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* feenableexcept */
#endif
#include "m_pd.h"
#include "m_imp.h"
#include "s_stuff.h"

#include <fenv.h>
#include <stdio.h>
#include <locale.h>
#include <stdint.h>
#include <string.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

static t_class *meddler_class;

typedef struct meddler
{
    t_object x_obj;
} t_meddler;

/* the state as last set: every register of it, the vector unit's flags
 * aside (Pd's own arithmetic raises them), and the locale's decimal
 * point */
static uint64_t setState;
static char setPoint[8] = ".";
static int meddled;

#if defined(__SSE__)
/* x87 control word, x87 flags, MXCSR; read by the forms that wait for
 * nothing, which a pending exception does not trap */
static uint64_t readState(void)
{
    uint16_t word, status;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    __asm__ __volatile__("fnstsw %0" : "=m"(status));
    return (uint64_t)(status & 0x3Fu) << 48 | (uint64_t)word << 32 |
           (_mm_getcsr() & ~0x3Fu);
}
static void flushDenormals(void)
{
    _mm_setcsr(_mm_getcsr() | 0x8040u);
}
#elif defined(__aarch64__)
static uint64_t readState(void)
{
    uint64_t bits;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(bits));
    return bits;
}
static void flushDenormals(void)
{
    const uint64_t bits = readState() | (1u << 24);
    __asm__ __volatile__("msr fpcr, %0" : : "r"(bits));
}
#elif defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
/* without the flags: the comparison flags and the raised ones */
static uint64_t readState(void)
{
    uint32_t bits;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(bits));
    return bits & 0x0FFFFF60u;
}
static void flushDenormals(void)
{
    uint32_t bits;
    __asm__ __volatile__("vmrs %0, fpscr" : "=r"(bits));
    bits |= 1u << 24;
    __asm__ __volatile__("vmsr fpscr, %0" : : "r"(bits));
}
#else
static uint64_t readState(void)
{
    return 0;
}
static void flushDenormals(void)
{
}
#endif

static void remember(void)
{
    setState = readState();
    strncpy(setPoint, localeconv()->decimal_point, sizeof setPoint - 1);
    meddled = 1;
}

static void meddler_locale(t_meddler *x, t_symbol *name)
{
    if (!setlocale(LC_ALL, name->s_name))
        pd_error(x, "meddler: no locale %s", name->s_name);
    remember();
}

static void meddler_round(t_meddler *x, t_symbol *mode)
{
    static const struct
    {
        const char *name;
        int mode;
    } modes[] = {{"nearest", FE_TONEAREST},
                 {"upward", FE_UPWARD},
                 {"downward", FE_DOWNWARD},
                 {"towardzero", FE_TOWARDZERO}};
    for (size_t k = 0; k < sizeof modes / sizeof modes[0]; k++)
        if (!strcmp(mode->s_name, modes[k].name))
        {
            fesetround(modes[k].mode);
            remember();
            return;
        }
    pd_error(x, "meddler: no rounding mode %s", mode->s_name);
}

/* On processors that trap nothing (many ARM cores, and qemu) the request
 * changes nothing: the state as read is what check holds it to.  All in
 * one call: glibc's feenableexcept reads the x87 control word with a form
 * that waits, which an exception already pending and unmasked traps. */
static void meddler_trap(t_meddler *x, t_symbol *s, int argc, t_atom *argv)
{
    static const struct
    {
        const char *name;
        int traps;
    } sets[] = {{"invalid", FE_INVALID},   {"divbyzero", FE_DIVBYZERO},
                {"overflow", FE_OVERFLOW}, {"underflow", FE_UNDERFLOW},
                {"inexact", FE_INEXACT},   {"all", FE_ALL_EXCEPT}};
    int traps = 0;
    (void)s;
    for (int a = 0; a < argc; a++)
    {
        const char *which = atom_getsymbol(argv + a)->s_name;
        size_t k = 0;
        while (k < sizeof sets / sizeof sets[0] && strcmp(which, sets[k].name))
            k++;
        if (k == sizeof sets / sizeof sets[0])
        {
            pd_error(x, "meddler: no exception %s", which);
            return;
        }
        traps |= sets[k].traps;
    }
    feenableexcept(traps);
    remember();
}

/* Where the x87 unit computes it (every x86); elsewhere long double is
 * done otherwise and raises nothing that stays. */
static void meddler_x87divide(t_meddler *x)
{
    volatile long double zero = 0.0L;
    volatile long double quotient = 1.0L / zero;
    (void)x;
    (void)quotient;
    remember();
}

static void meddler_flush(t_meddler *x)
{
    (void)x;
    flushDenormals();
    remember();
}

static void meddler_check(t_meddler *x)
{
    if (!meddled)
        return;
    const uint64_t now = readState();
    if (now != setState)
        pd_error(x, "meddler: the state is %#llx, was set to %#llx",
                 (unsigned long long)now, (unsigned long long)setState);
    if (strcmp(localeconv()->decimal_point, setPoint))
        pd_error(x, "meddler: the decimal point is \"%s\", was \"%s\"",
                 localeconv()->decimal_point, setPoint);
}

/* the state and the locale the print hook sets again after each line */
static fenv_t hookState;
static locale_t hookLocale;
static int hookMeddles;

/* the message the print hook sends on the line sendon named */
#define MAXWORDS 8
static t_symbol *sendPrefix;
static t_symbol *sendTo;
static t_atom sendWords[MAXWORDS];
static int sendCount;

static void sendFromTheHook(const char *line)
{
    if (!sendPrefix ||
        strncmp(line, sendPrefix->s_name, strlen(sendPrefix->s_name)))
        return;
    sendPrefix = 0;
    if (!sendTo->s_thing)
        return;
    if (sendWords[0].a_type == A_FLOAT)
        pd_float(sendTo->s_thing, atom_getfloat(&sendWords[0]));
    else
        pd_typedmess(sendTo->s_thing, atom_getsymbol(&sendWords[0]),
                     sendCount - 1, sendWords + 1);
}

static void printAndMeddle(const char *line)
{
    fputs(line, stderr);
    if (hookMeddles)
    {
        fesetenv(&hookState);
        if (hookLocale)
            uselocale(hookLocale);
    }
    sendFromTheHook(line);
}

static void meddler_printhook(t_meddler *x)
{
    (void)x;
    fegetenv(&hookState);
    if (hookLocale)
        freelocale(hookLocale);
    hookLocale = newlocale(LC_ALL_MASK, setlocale(LC_ALL, NULL), (locale_t)0);
    hookMeddles = 1;
    STUFF->st_printhook = printAndMeddle;
}

static void meddler_sendon(t_meddler *x, t_symbol *s, int argc, t_atom *argv)
{
    (void)s;
    if (argc < 3 || argc - 2 > MAXWORDS || argv[0].a_type != A_SYMBOL ||
        argv[1].a_type != A_SYMBOL)
    {
        pd_error(x, "meddler: sendon PREFIX NAME WORDS...");
        return;
    }
    sendPrefix = atom_getsymbol(&argv[0]);
    sendTo = atom_getsymbol(&argv[1]);
    sendCount = argc - 2;
    memcpy(sendWords, argv + 2, sizeof *argv * (size_t)sendCount);
    STUFF->st_printhook = printAndMeddle;
}

static void meddler_restore(t_meddler *x)
{
    (void)x;
    STUFF->st_printhook = 0;
#if defined(__SSE__)
    /* the x87 flags first: fesetenv's load would meet one pending */
    __asm__ __volatile__("fnclex");
#endif
    hookMeddles = 0;
    sendPrefix = 0;
    uselocale(LC_GLOBAL_LOCALE);
    fesetenv(FE_DFL_ENV);
    setlocale(LC_ALL, "C");
    meddled = 0;
}

static void *meddler_new(void)
{
    return pd_new(meddler_class);
}

#if defined(__GNUC__)
__attribute__((visibility("default")))
#endif
void meddler_setup(void)
{
    meddler_class = class_new(gensym("meddler"), (t_newmethod)meddler_new, 0,
                              sizeof(t_meddler), CLASS_DEFAULT, A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_locale, gensym("locale"),
                    A_SYMBOL, A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_round, gensym("round"),
                    A_SYMBOL, A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_trap, gensym("trap"),
                    A_GIMME, A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_x87divide,
                    gensym("x87divide"), A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_flush, gensym("flush"),
                    A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_check, gensym("check"),
                    A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_printhook,
                    gensym("printhook"), A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_sendon, gensym("sendon"),
                    A_GIMME, A_NULL);
    class_addmethod(meddler_class, (t_method)meddler_restore, gensym("restore"),
                    A_NULL);
}
