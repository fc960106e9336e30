/* The floating-point modes a host may run the handlers in: the rounding
 * mode (fenv.h, every machine) and flushing denormals to zero (MXCSR's FTZ
 * and DAZ on x86, FPCR's FZ on arm64, FPSCR's FZ on 32-bit ARM; elsewhere
 * not available). */
#ifndef KALVERN_FP_MODES_H
#define KALVERN_FP_MODES_H

#include "fp_registers.h"

#include <cfenv>
#include <cstdint>

namespace fpmode
{

#if defined(__SSE__)
constexpr uint64_t flushBits = 0x8040; /* FTZ | DAZ */
constexpr uint64_t stickyFlags = 0x3F; /* raised exceptions */
inline uint64_t controlRegister()
{
    return klv::readMxcsr();
}
inline void setControlRegister(uint64_t bits)
{
    klv::writeMxcsr(uint32_t(bits));
}
#elif defined(__aarch64__)
constexpr uint64_t flushBits = uint64_t(1) << 24; /* FZ */
constexpr uint64_t stickyFlags = 0;               /* kept in FPSR */
inline uint64_t controlRegister()
{
    return klv::readFpcr();
}
inline void setControlRegister(uint64_t bits)
{
    klv::writeFpcr(bits);
}
#elif defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__)
constexpr uint64_t flushBits = uint64_t(1) << 24; /* FPSCR's FZ */
constexpr uint64_t stickyFlags = 0x9F;            /* raised exceptions */
/* without bits 31:28, the flags of the last comparison: any comparison
 * changes them, and they are no mode */
inline uint64_t controlRegister()
{
    return klv::readFpscr() & 0x0FFFFFFFu;
}
inline void setControlRegister(uint64_t bits)
{
    klv::writeFpscr(uint32_t(bits));
}
#else
constexpr uint64_t flushBits = 0;
constexpr uint64_t stickyFlags = 0;
inline uint64_t controlRegister()
{
    return 0;
}
inline void setControlRegister(uint64_t)
{
}
#endif

inline bool canFlush()
{
    return flushBits != 0;
}

/* Everything of the vector unit's control state but the raised flags: a
 * path must leave it as it found it. */
inline uint64_t controlBits()
{
    return controlRegister() & ~stickyFlags;
}

/* Sets the rounding mode and denormal flushing for a scope; the state
 * before is back afterwards. */
class Scope
{
  public:
    Scope(int rounding, bool flush)
        : savedRounding(std::fegetround()), savedControl(controlRegister())
    {
        std::fesetround(rounding);
        const uint64_t bits = controlRegister();
        setControlRegister(flush ? bits | flushBits : bits & ~flushBits);
    }
    ~Scope()
    {
        setControlRegister(savedControl);
        std::fesetround(savedRounding);
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

  private:
    int savedRounding;
    uint64_t savedControl;
};

/* the x87 unit's flags (on x86), bits 5:0 of its status word, in the
 * order of MXCSR's */
constexpr uint64_t x87Flags = 0x3F, x87DivideFlag = 0x04;

/* The whole state a handler must give back: every register that holds a
 * mode, a mask or a flag, read without computing anything.  x86: MXCSR,
 * the x87 control word and the x87 flags; arm64: FPCR and FPSR; 32-bit
 * ARM: FPSCR but the flags of the last comparison (bits 31:28). */
struct Snapshot
{
    uint64_t control = 0, status = 0, x87 = 0;
    bool operator==(const Snapshot &o) const
    {
        return control == o.control && status == o.status && x87 == o.x87;
    }
};

#if defined(__SSE__)
/* MXCSR's masks, bits 12:7: invalid, denormal, divide by zero, overflow,
 * underflow, inexact; the x87 control word holds them in bits 5:0 */
constexpr uint64_t invalidTrap = 0x0080, denormalTrap = 0x0100,
                   divideTrap = 0x0200, overflowTrap = 0x0400,
                   underflowTrap = 0x0800, inexactTrap = 0x1000;
constexpr uint64_t inexactFlag = 0x20;
constexpr bool hasX87 = true;
/* The x87 control word and flags loaded together, whatever is pending
 * before or after: a flag raised with its trap enabled stays pending, as
 * after a neighbour's long double 1/0 and a later feenableexcept. */
inline void setX87(uint64_t control, uint64_t flags)
{
    klv::X87Environment e = klv::saveX87();
    e.control = uint16_t(control);
    /* the flags, and the stack fault, error summary and busy bits the
     * unit works out from them */
    e.status = uint16_t((e.status & ~0x80FFu) | (flags & x87Flags));
    klv::loadX87(e);
}
inline Snapshot snapshot()
{
    Snapshot s;
    s.control = klv::readMxcsr();
    s.x87 = uint64_t(klv::readX87Control()) << 16 |
            (klv::readX87Status() & x87Flags);
    return s;
}
/* MXCSR's masks cleared for traps, the x87 unit's likewise (as
 * feenableexcept does both); flag raised in MXCSR */
inline void enableTraps(uint64_t traps, uint64_t flag)
{
    setX87(klv::readX87Control() & ~(traps >> 7),
           klv::readX87Status() & x87Flags);
    klv::writeMxcsr(uint32_t((klv::readMxcsr() & ~traps) | flag));
}
inline void restore(const Snapshot &s)
{
    klv::writeMxcsr(uint32_t(s.control));
    setX87(s.x87 >> 16, s.x87 & x87Flags);
}
inline void raiseX87Flags(uint64_t flags)
{
    setX87(klv::readX87Control(), klv::readX87Status() | flags);
}
#elif defined(__aarch64__) ||                                                  \
    (defined(__arm__) && defined(__ARM_FP) && !defined(__SOFTFP__))
/* the enable bits of FPCR (FPSCR on 32-bit ARM): invalid, divide by zero,
 * overflow, underflow, inexact, input denormal */
constexpr uint64_t invalidTrap = 1 << 8, divideTrap = 1 << 9,
                   overflowTrap = 1 << 10, underflowTrap = 1 << 11,
                   inexactTrap = 1 << 12, denormalTrap = 1 << 15;
constexpr uint64_t inexactFlag = 1 << 4; /* IXC, in FPSR or FPSCR */
constexpr bool hasX87 = false;
inline void raiseX87Flags(uint64_t)
{
}
#if defined(__aarch64__)
inline uint64_t statusRegister()
{
    return klv::readFpsr();
}
inline void setStatusRegister(uint64_t bits)
{
    klv::writeFpsr(bits);
}
inline Snapshot snapshot()
{
    Snapshot s;
    s.control = controlRegister();
    s.status = statusRegister();
    return s;
}
inline void enableTraps(uint64_t traps, uint64_t flag)
{
    setControlRegister(controlRegister() | traps);
    setStatusRegister(statusRegister() | flag);
}
inline void restore(const Snapshot &s)
{
    setStatusRegister(s.status);
    setControlRegister(s.control);
}
#else
inline Snapshot snapshot()
{
    Snapshot s;
    s.control = controlRegister();
    return s;
}
inline void enableTraps(uint64_t traps, uint64_t flag)
{
    setControlRegister(controlRegister() | traps | flag);
}
inline void restore(const Snapshot &s)
{
    setControlRegister(s.control);
}
#endif
#else
constexpr uint64_t invalidTrap = 0, denormalTrap = 0, divideTrap = 0,
                   overflowTrap = 0, underflowTrap = 0, inexactTrap = 0;
constexpr uint64_t inexactFlag = 0;
constexpr bool hasX87 = false;
inline void raiseX87Flags(uint64_t)
{
}
inline Snapshot snapshot()
{
    return Snapshot{};
}
inline void enableTraps(uint64_t, uint64_t)
{
}
inline void restore(const Snapshot &)
{
}
#endif

/* The traps this processor keeps when asked to enable them: x86 keeps all
 * six; many ARM cores, and qemu, implement none (the enable bits read as
 * zero whatever is written). */
inline uint64_t trapsKept(uint64_t traps)
{
    const Snapshot before = snapshot();
    enableTraps(traps, 0);
#if defined(__SSE__)
    const uint64_t kept = ~snapshot().control & traps;
#else
    const uint64_t kept = snapshot().control & traps;
#endif
    restore(before);
    return kept;
}

/* A host's floating-point state: a rounding mode, flushing on or off, a
 * set of exceptions unmasked, and the inexact flag raised, as a host's own
 * arithmetic leaves it; on x86 also x87 flags raised while masked, so
 * that those unmasked are pending.  Set for a scope; everything is back
 * afterwards.  Between the two, code must compute nothing the traps would
 * catch, nor run an x87 instruction that waits. */
class HostState
{
  public:
    HostState(int rounding, bool flush, uint64_t traps, uint64_t x87Raised = 0)
        : saved(snapshot())
    {
        std::fesetround(rounding);
        const uint64_t bits = controlRegister();
        setControlRegister(flush ? bits | flushBits : bits & ~flushBits);
        raiseX87Flags(x87Raised);
        enableTraps(traps, inexactFlag);
    }
    ~HostState()
    {
        restore(saved);
    }
    HostState(const HostState &) = delete;
    HostState &operator=(const HostState &) = delete;

  private:
    Snapshot saved;
};

/* The rounding modes a host may leave set, by name. */
struct RoundingMode
{
    int mode;
    const char *name;
};

inline const RoundingMode roundingModes[] = {
    {FE_TONEAREST, "to nearest"},
#if defined(FE_UPWARD)
    {FE_UPWARD, "upward"},
#endif
#if defined(FE_DOWNWARD)
    {FE_DOWNWARD, "downward"},
#endif
#if defined(FE_TOWARDZERO)
    {FE_TOWARDZERO, "toward zero"},
#endif
};

constexpr uint64_t everyTrap = invalidTrap | denormalTrap | divideTrap |
                               overflowTrap | underflowTrap | inexactTrap;

} // namespace fpmode

#endif
