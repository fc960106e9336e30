/* kalvern: tells whether a live stream of control values matches a stored
 * example gesture.  The binding to Pd: the record, the module-level state
 * and the handlers, over the host-free core of kalvern_core.h.  Valid C
 * and C++, C linkage throughout.
 *
 * The names here that break the core's klvName scheme (klv_onSet_A,
 * leastCostPath, fileReader1, arr_position, saveValue, ...) are fixed by
 * the object's interface, and kept as it names them. */
#ifndef KALVERN_H
#define KALVERN_H

#include "kalvern_core.h"
#include "binding/export.h"
#include "binding/takes_location.h"

#include "m_pd.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _kalvern
{
    t_object x_obj;      /* must stay first: the record is the host's object */
    int32_t compareMode; /* 0: total is the reference, 1: a live comparison */
    int32_t matchFound;
    float signal1[KLV_SIGNAL_LENGTH];
    float signal2[KLV_SIGNAL_LENGTH];
    t_inlet *inlet_A;
    t_inlet *inlet_B;
    float liveArray[KLV_SIGNAL_LENGTH]; /* newest value at index 0 */
    float compareValue;
    float diffMatrix[KLV_SIGNAL_LENGTH][KLV_SIGNAL_LENGTH];
    StepCost stepCosts[KLV_GRID_SIDE][KLV_GRID_SIDE];
} t_kalvern;

/* Module-level state, shared by every kalvern object in the process. */
extern float saveValue;
extern int32_t arr_position;
extern int32_t triggerGlobal;
extern t_class *kalvern_class;

/* class shell and reference run */
KLV_EXPORT void kalvern_setup(void);
void *kalvern_new(t_floatarg unused1, t_floatarg unused2);
void klv_onBangMsg(t_kalvern *x);
void fileReader1(t_kalvern *x, const char *path);
void fileReader2(t_kalvern *x, const char *path);
/* Every handler hands its body here: run at once, or after the handler
 * that is running on this thread has finished (see kalvern.cpp). */
typedef void (*KlvHandlerBody)(t_kalvern *x, t_floatarg value);
void klvHandleInTurn(KlvHandlerBody body, t_kalvern *x, t_floatarg value);

/* warp cost engine, bound to the record */
void klv_genMatrix(t_kalvern *x);
void leastCostPath(t_kalvern *x);

/* live matching */
void klv_onSet_A(t_kalvern *x, t_floatarg value);
void klv_onSet_B(t_kalvern *x, t_floatarg value);
void signalMatch(t_kalvern *x);
void klvAddLiveMethods(t_class *c);
void klvAddLiveInlets(t_kalvern *x);

#ifdef __cplusplus
}
#endif

#endif /* KALVERN_H */
