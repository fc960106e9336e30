/* A small stand-in for the Pd host, for tests and tools that link the
 * module's sources without Pd: it keeps the registered class, creates
 * records, delivers messages the way Pd's inlets do, and captures every
 * console line exactly. */
#ifndef KALVERN_HOST_STUB_H
#define KALVERN_HOST_STUB_H

#include "kalvern.h"

#include <functional>
#include <string>
#include <vector>

namespace host
{

struct ConsoleLine
{
    int level; /* PD_ERROR, PD_NORMAL, PD_DEBUG ... */
    std::string text;
    bool logged = false; /* came through logpost, which Pd marks apart */
};

/* How Pd 0.53 run with -stderr (and without -verbose) prints a line:
 * post as it is, pd_error behind "error: ", logpost up to PD_DEBUG behind
 * "verbose(LEVEL): ", and nothing at all for logpost above PD_DEBUG (false). */
bool shownByPd(const ConsoleLine &line, std::string &shown);

struct Method
{
    std::string selector;
    std::vector<t_atomtype> argTypes;
    t_method function;
};

struct Inlet
{
    std::string accepts;   /* the selector the inlet takes, e.g. "float" */
    std::string forwardAs; /* the selector it delivers to its destination */
    t_pd *destination;
};

/* Everything class_new and class_add* were given. */
struct ClassRecord
{
    std::string name;
    t_newmethod constructor = nullptr;
    t_method destructor = nullptr;
    size_t size = 0;
    int flags = 0;
    std::vector<t_atomtype> creationArgTypes;
    t_method bang = nullptr;
    std::vector<Method> methods;
};

/* Host calls in the order the module made them, e.g. "gensym kalvern",
 * "class_new", "class_addbang", "class_addmethod ratio_A", "pd_new",
 * "inlet_new float ratio_A". */
std::vector<std::string> &callLog();

std::vector<ConsoleLine> &console();
/* The console as Pd shows it with -stderr (see shownByPd). */
std::vector<std::string> transcript();
void clearConsole();

/* Calls setup, the module's entry point, the first time; later calls only
 * hand back the class. */
const ClassRecord &loadModuleWith(void (*setup)(void));
/* The same for kalvern_setup as this program has it: linked in with the
 * sources, or, in the wine runner, taken from the module's DLL.  Inline so
 * that the stand-in built as pd.dll refers to no module symbol. */
inline const ClassRecord &loadModule()
{
    return loadModuleWith(kalvern_setup);
}
/* Sets the module-level variables back to their values at load. */
inline void resetModuleState()
{
    saveValue = 1.0f;
    arr_position = KLV_SIGNAL_LENGTH - 1;
    triggerGlobal = 0;
}

/* A new object of the loaded class (after loadModule). */
t_kalvern *create(const std::vector<float> &creationNumbers = {});
void destroy(t_kalvern *x);
const std::vector<Inlet> &inletsOf(const t_kalvern *x);

/* Messages to the leftmost inlet; false when the class has no method. */
bool bang(t_kalvern *x);
bool message(t_kalvern *x, const std::string &selector, float value);
bool messageWithoutNumber(t_kalvern *x, const std::string &selector);
/* A number into inlet `index` (1 is the leftmost), as Pd delivers it. */
bool inletFloat(t_kalvern *x, int index, float value);

/* What class_gethelpdir answers: the folder Pd loaded the module from
 * ("." until set; null makes it answer null). */
void setModuleFolder(const char *folder);

/* Where console lines go besides the capture: null drops them (the
 * default), otherwise each is written as one line. */
void setEcho(FILE *stream);
/* Stops keeping console lines (for long runs that only echo them). */
void setCapture(bool keep);
/* A print hook, as a host sets Pd's: called with every console line, from
 * inside the call that posts it (so it may send messages back into the
 * module); empty for none. */
void setPrintHook(std::function<void(const ConsoleLine &)> hook);

} // namespace host

#endif
