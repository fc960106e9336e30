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
    const void *object = nullptr; /* pd_error's: what Find last error finds */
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
    t_method floatMethod = nullptr;
    t_method listMethod = nullptr;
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
 * hand back the class it made.  Several modules may be loaded side by
 * side, each making its own class. */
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

/* A new object of the class kalvern_setup made (after loadModule). */
t_kalvern *create(const std::vector<float> &creationNumbers = {});
void destroy(t_kalvern *x);

/* The symbol of that name, as gensym gives it, but not logged: the
 * stand-in's own look-ups are no calls of the module. */
t_symbol *intern(const char *name);

/* Atoms as a message or a box carries them. */
t_atom number(t_float value);
t_atom word(const std::string &name);
std::vector<t_atom> numbers(const std::vector<float> &values);

/* A new object of a class whose constructor takes Pd's A_GIMME
 * arguments, as a box with those arguments makes it; null when the
 * constructor refuses.  The canvas it is made in is currentCanvas(). */
t_pd *createObject(const ClassRecord &c, const std::vector<t_atom> &args);
/* Frees an object as Pd does: its class's release routine first. */
void destroyObject(t_pd *x);

/* A message to the leftmost inlet, dispatched as Pd dispatches it to the
 * methods this stand-in knows (bang, float, list, A_GIMME, no arguments,
 * one A_DEFFLOAT); false when the class has no method for it. */
bool send(t_pd *x, const std::string &selector,
          const std::vector<t_atom> &atoms = {});

/* What came out of an outlet: the object, the outlet (0 is the leftmost)
 * and the number. */
struct OutletEvent
{
    const void *object;
    int outlet;
    t_float value;
};
std::vector<OutletEvent> &outletEvents();
/* Called for each number that leaves an outlet, after it is logged, as
 * the patch connected to it would run: it may send to any object. */
void setOutletHook(std::function<void(const OutletEvent &)> hook);
int outletCount(const void *object);

/* Canvases: canvas_getcurrent() answers currentCanvas(), and
 * canvas_path_iterate walks the folders set for a canvas (none unless
 * set), in order, as Pd walks a patch's folder and its search path. */
t_glist *newCanvas();
t_glist *currentCanvas();
void setCurrentCanvas(t_glist *canvas);
void setCanvasFolders(const t_glist *canvas,
                      const std::vector<std::string> &folders);
/* The canvases canvas_path_iterate was asked about, in order. */
std::vector<const t_glist *> &searchedCanvases();

/* Bytes that getbytes gave and freebytes has not taken back. */
long bytesHeld();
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
/* Stops keeping console lines and outlet numbers (for long runs that only
 * echo them, and the tests that count allocations). */
void setCapture(bool keep);
/* A print hook, as a host sets Pd's: called with every console line, from
 * inside the call that posts it (so it may send messages back into the
 * module); empty for none. */
void setPrintHook(std::function<void(const ConsoleLine &)> hook);

} // namespace host

#endif
