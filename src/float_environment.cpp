/* Pd's floating-point state, set and given back through the registers
 * themselves (fp_registers.h). */
#include "float_environment.h"

namespace klv
{

#if defined(__SSE__)
/* every exception masked, round to nearest, no flushing, no flag raised;
 * for x87 also the precision Pd starts with: double on Windows, extended
 * elsewhere */
constexpr uint32_t pdMxcsr = 0x1F80u;
#if defined(_WIN32)
constexpr uint16_t pdX87Control = 0x027Fu;
#else
constexpr uint16_t pdX87Control = 0x037Fu;
#endif

/* The x87 environment whole only where a flag is raised, for fldenv to
 * give back: fnstenv and fldenv are slow, and a raised flag is rare. */
FloatRegisters saveFloatRegisters()
{
    FloatRegisters saved{};
    saved.mxcsr = readMxcsr();
    const uint16_t status = readX87Status();
    if (status & x87FlagBits)
        saved.x87 = saveX87();
    else
    {
        saved.x87.status = status;
        saved.x87.control = readX87Control();
    }
    return saved;
}

void setPdFloatState()
{
    writeMxcsr(pdMxcsr);
    setX87Control(pdX87Control);
}

/* an x87 flag raised with the control word Pd's is masked: none pending */
void resumePdFloatState()
{
    if ((readMxcsr() & ~mxcsrFlagBits) != pdMxcsr ||
        readX87Control() != pdX87Control)
        setPdFloatState();
}

/* The flags raised in the scope go with the state it ran in: the caller's
 * come back, and no other. */
void restoreFloatRegisters(const FloatRegisters &saved)
{
    writeMxcsr(saved.mxcsr);
    if (saved.x87.status & x87FlagBits)
        loadX87(saved.x87);
    else
        setX87Control(saved.x87.control);
}
#elif defined(__aarch64__)
FloatRegisters saveFloatRegisters()
{
    return {readFpcr(), readFpsr()};
}

/* FPCR 0: round to nearest, no trap enabled, no flushing, NaNs propagated;
 * FPSR 0: no flag raised */
void setPdFloatState()
{
    writeFpsr(0);
    writeFpcr(0);
}

void restoreFloatRegisters(const FloatRegisters &saved)
{
    writeFpsr(saved.fpsr);
    writeFpcr(saved.fpcr);
}
#elif defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
FloatRegisters saveFloatRegisters()
{
    return {readFpscr()};
}

/* round to nearest, no trap enabled, no flushing, no flag raised, no short
 * vectors */
void setPdFloatState()
{
    writeFpscr(0);
}

void restoreFloatRegisters(const FloatRegisters &saved)
{
    writeFpscr(saved.fpscr);
}
#else
/* a machine without a floating-point unit of its own: soft float keeps
 * the C library's default state, which nothing here changes */
FloatRegisters saveFloatRegisters()
{
    return FloatRegisters{};
}

void setPdFloatState()
{
}

void restoreFloatRegisters(const FloatRegisters &)
{
}
#endif

#if !defined(__SSE__)
/* every register written again: where reading first would pay, unmeasured */
void resumePdFloatState()
{
    setPdFloatState();
}
#endif

} // namespace klv
