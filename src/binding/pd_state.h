/* What every handler computes in, whatever another external left on Pd's
 * thread: Pd's own floating-point state, and numbers read and written as
 * the C locale does.  Both come back as the caller had them when the
 * handler returns. */
#ifndef KALVERN_PD_STATE_H
#define KALVERN_PD_STATE_H

#include "c_locale.h"
#include "m_pd.h"
#include "float_environment.h"

/* A handler opens one, then calls its body, which must not be inlined:
 * the compiler knows nothing of either state, and could otherwise move
 * the body's arithmetic ahead of the switch. */
struct PdState
{
    PdState() : enclosing(innermost)
    {
        innermost = this;
    }
    ~PdState()
    {
        innermost = enclosing;
    }
    PdState(const PdState &) = delete;
    PdState &operator=(const PdState &) = delete;

    /* Pd's state again inside the handler that runs, after code of
     * another's ran in it: every console line runs Pd's print hook, which
     * may be a host's or another external's and leave any state behind. */
    static void resume()
    {
        if (!innermost)
            return;
        klv::setPdFloatState();
        innermost->numbers.resume();
    }

    const klv::PdFloatEnvironment floats;
    klv::CNumbersScope numbers;

  private:
    /* a print hook may send a message to a kalvern: handlers nest */
    PdState *const enclosing;
    static inline PdState *innermost = nullptr;
};

/* A console line from inside a handler (see PdState::resume). */
template <typename... Values>
void consoleLine(const char *format, Values... values)
{
    post(format, values...);
    PdState::resume();
}

template <typename... Values>
void errorLine(const void *object, const char *format, Values... values)
{
    pd_error(object, format, values...);
    PdState::resume();
}

#define KLV_HANDLER_BODY __attribute__((noinline))

#endif
