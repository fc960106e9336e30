/* Between the stand-in's C half (the variadic host calls) and its C++ half
 * (the records it keeps). */
#ifndef KALVERN_HOST_REGISTRY_H
#define KALVERN_HOST_REGISTRY_H

#include "m_pd.h"

#ifdef __cplusplus
extern "C" {
#endif

t_class *hostRecordClass(t_symbol *name, t_newmethod newmethod,
                         t_method freemethod, size_t size, int flags,
                         const t_atomtype *argTypes, int argCount);
void hostRecordMethod(t_class *c, t_method fn, t_symbol *sel,
                      const t_atomtype *argTypes, int argCount);

#ifdef __cplusplus
}
#endif

#endif
