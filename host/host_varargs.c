/* The host's two variadic registration calls, in C as in Pd's own
 * m_class.c: there the enum before the "..." is no promoted type, so
 * va_start on it is defined (in C++ it would not be). */
#include "host_registry.h"

#include <stdarg.h>

/* Pd checks at most MAXPDARG typed arguments; the list ends with A_NULL. */
static int collectArgTypes(t_atomtype first, va_list args, t_atomtype *types)
{
    int count = 0;
    for (t_atomtype t = first; t != A_NULL && count < MAXPDARG;
         t = (t_atomtype)va_arg(args, int))
        types[count++] = t;
    return count;
}

t_class *class_new(t_symbol *name, t_newmethod newmethod, t_method freemethod,
                   size_t size, int flags, t_atomtype arg1, ...)
{
    t_atomtype types[MAXPDARG];
    va_list args;
    va_start(args, arg1);
    const int count = collectArgTypes(arg1, args, types);
    va_end(args);
    return hostRecordClass(name, newmethod, freemethod, size, flags, types,
                           count);
}

void class_addmethod(t_class *c, t_method fn, t_symbol *sel, t_atomtype arg1,
                     ...)
{
    t_atomtype types[MAXPDARG];
    va_list args;
    va_start(args, arg1);
    const int count = collectArgTypes(arg1, args, types);
    va_end(args);
    hostRecordMethod(c, fn, sel, types, count);
}
