/* What every handler computes in, whatever another external left on Pd's
 * thread: Pd's own floating-point state, and numbers read and written as
 * the C locale does.  Both come back as the caller had them when the
 * handler returns. */
#ifndef KALVERN_PD_STATE_H
#define KALVERN_PD_STATE_H

#include "c_locale.h"
#include "console_line.h"
#include "m_pd.h"
#include "float_environment.h"

namespace klv
{

/* The two states for the length of a handler; opened by inPdState alone. */
class PdState
{
  public:
    /* Pd's state again inside the handler that runs, after code of
     * another's ran in it: every console line runs Pd's print hook, which
     * may be a host's or another external's and leave any state behind. */
    static void resume()
    {
        if (!innermost)
            return;
        resumePdFloatState();
        innermost->numbers.resume();
    }

    /* inside a handler: numbers are written as the C locale does */
    static bool entered()
    {
        return innermost != nullptr;
    }

    PdState(const PdState &) = delete;
    PdState &operator=(const PdState &) = delete;

  private:
    template <typename Result, typename... Params, typename... Args>
    friend Result inPdState(Result (*body)(Params...), Args... args);

    PdState() : enclosing(innermost)
    {
        innermost = this;
    }
    ~PdState()
    {
        innermost = enclosing;
    }

    const PdFloatEnvironment floats;
    CNumbersScope numbers;
    /* a print hook may send a message to another object of ours, whose
     * handler then runs inside this one: handlers nest; and
     * each thread has its own, since a process may run a Pd on each
     * (libpd hosts do) */
    PdState *const enclosing;
    static inline thread_local PdState *innermost = nullptr;
};

/* The body, called where none of it can be moved: the compiler knows
 * nothing of either state, and would otherwise be free to compute the
 * body's arithmetic ahead of the switch. */
template <typename Result, typename... Params>
__attribute__((noinline)) Result callBody(Result (*body)(Params...),
                                          Params... args)
{
    return body(args...);
}

/* Every handler, Pd's method for a message, is this one call: its body, a
 * function of its own, runs in Pd's state, and the caller's comes back
 * when it returns.
 *     static void referenceRun(t_kalvern *x) { ... }
 *     extern "C" void klv_onBangMsg(t_kalvern *x)
 *     {
 *         klv::inPdState(referenceRun, x);
 *     }
 * The arguments go to the body as it takes them; what it returns (a
 * constructor's new object), the handler returns. */
template <typename Result, typename... Params, typename... Args>
Result inPdState(Result (*body)(Params...), Args... args)
{
    const PdState pd;
    return callBody<Result, Params...>(body, args...);
}

} // namespace klv

/* A console line from inside a handler (see klv::PdState::resume). */
template <typename... Values>
void consoleLine(const char *format, Values... values)
{
    klv::postLine(klv::PdState::entered(), format, values...);
    klv::PdState::resume();
}

template <typename... Values>
void errorLine(const void *object, const char *format, Values... values)
{
    pd_error(object, format, values...);
    klv::PdState::resume();
}

#endif
