/*
 * Implements the Pd functions that an external calls, together with a C++ interface through which
 * a program drives that external without Pd. Registration calls made during setup fill a class
 * record. Objects are then built through pd_new, inlet_new and outlet_new, with inlets and outlets
 * filed under the object's address. A message finds its method through the class pointer at the
 * start of the object, and the recorded argument types decide the signature it is called with.
 * Console lines and outlet numbers go to file-wide logs and then to hooks. Setup has to run before
 * the first object is made.
 */
#include "host_stub.h"
#include "host_registry.h"

#include "g_canvas.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

/* The host's opaque types, defined here the way this stand-in needs them. */
struct _class
{
    host::ClassRecord record;
};

// inlet_new hands out pointers to this type as mere handles; the inlet data that messages are
// routed by sits in the inlets map.
struct _inlet
{
    host::Inlet inlet;
};

// outlet_float receives the outlet alone, so the owner and position needed for an OutletEvent are
// stored here.
struct _outlet
{
    const t_object *owner;
    int index;
};

// Pd code compares symbols by address, and m_pd.h declares these two as fixed objects. intern
// therefore answers "float" and "bang" with them instead of making map entries.
t_symbol s_float = {"float", nullptr, nullptr};
t_symbol s_bang = {"bang", nullptr, nullptr};

namespace host
{
namespace
{

std::vector<std::string> calls;
std::vector<ConsoleLine> lines;
std::map<std::string, std::unique_ptr<t_symbol>> symbols;
// The key serves as an address only: inlet_new casts an owner of whatever class to this type.
std::map<const t_kalvern *, std::vector<Inlet>> inlets;
/* every class made, none ever freed: a record made earlier keeps its own */
std::vector<std::unique_ptr<_class>> classes;
std::map<void (*)(void), std::string> classNameOfSetup;
// The unique_ptr keeps an outlet at a fixed address while its vector grows, so a pointer returned
// by outlet_new stays usable for as long as the owner exists.
std::map<const void *, std::vector<std::unique_ptr<_outlet>>> outlets;
std::vector<OutletEvent> outletLog;
std::function<void(const OutletEvent &)> outletHook;
std::map<const t_glist *, std::vector<std::string>> canvasFolders;
std::vector<const t_glist *> searched;
t_glist *current = nullptr;
long heldBytes = 0;
FILE *echo = nullptr;
// Governs both lines and outletLog; the echo and the two hooks work without it.
bool capture = true;
std::string moduleFolder = ".";
bool moduleFolderKnown = true;
std::function<void(const ConsoleLine &)> printHook;

void addLine(int level, bool logged, const void *object, const char *fmt,
             va_list args)
{
    // Longer text is cut to 4095 characters and the terminating null.
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    /* a null sink keeps nothing and allocates nothing: the tests that count
     * the module's allocations go through here */
    if (!echo && !capture && !printHook)
        return;
    const ConsoleLine line{level, buffer, logged, object};
    std::string shown;
    if (echo && shownByPd(line, shown))
        std::fprintf(echo, "%s\n", shown.c_str());
    if (capture)
        lines.push_back(line);
    // The hook comes last because it may send messages that post further lines: this one is then
    // already in the capture, ahead of those it causes. The line is a local, so growth of the
    // vector cannot move it under the hook.
    if (printHook)
        printHook(line);
}

/* A stand-in used out of order is a fault in the program driving it. */
[[noreturn]] void misused(const char *fault)
{
    std::fprintf(stderr, "host stand-in: %s\n", fault);
    std::abort();
}

/* The class of that name made last. */
const ClassRecord &registeredClass(const std::string &name, const char *fault)
{
    for (auto c = classes.rbegin(); c != classes.rend(); ++c)
        if ((*c)->record.name == name)
            return (*c)->record;
    misused(fault);
}

const Method *findMethod(const void *x, const std::string &selector)
{
    // The first word of a Pd object is its class pointer, which pd_new writes, so this works for
    // an object of any registered class.
    const _class *c = *static_cast<t_pd const *>(x);
    for (const Method &m : c->record.methods)
        if (m.selector == selector)
            return &m;
    return nullptr;
}

} // namespace

std::vector<std::string> &callLog()
{
    return calls;
}

std::vector<ConsoleLine> &console()
{
    return lines;
}

bool shownByPd(const ConsoleLine &line, std::string &shown)
{
    // A pd_error of "x" becomes "error: x", a post of "x" stays "x", and a logpost of "x" at level
    // 2 becomes "verbose(2): x". When the answer is false, shown keeps its former content.
    if (!line.logged)
        shown = (line.level <= PD_ERROR ? "error: " : "") + line.text;
    else if (line.level <= PD_DEBUG)
        shown = "verbose(" + std::to_string(line.level) + "): " + line.text;
    else
        return false;
    return true;
}

std::vector<std::string> transcript()
{
    std::vector<std::string> all;
    std::string shown;
    for (const ConsoleLine &line : lines)
        if (shownByPd(line, shown))
            all.push_back(shown);
    return all;
}

void clearConsole()
{
    lines.clear();
}

void setEcho(FILE *stream)
{
    echo = stream;
}

void setCapture(bool keep)
{
    capture = keep;
}

void setPrintHook(std::function<void(const ConsoleLine &)> hook)
{
    printHook = std::move(hook);
}

void setModuleFolder(const char *folder)
{
    moduleFolderKnown = folder != nullptr;
    moduleFolder = folder ? folder : "";
}

const ClassRecord &loadModuleWith(void (*setup)(void))
{
    auto known = classNameOfSetup.find(setup);
    if (known == classNameOfSetup.end())
    {
        // The count before setup is also the index of the first class setup adds: with 2 classes
        // present, the new one is classes[2]. If setup makes several, the first gives the name
        // that is remembered.
        const size_t before = classes.size();
        setup();
        if (classes.size() == before)
            misused("the module's setup made no class");
        known =
            classNameOfSetup.emplace(setup, classes[before]->record.name).first;
    }
    return registeredClass(known->second, "the module's class is gone");
}

t_kalvern *create(const std::vector<float> &numbers)
{
    const ClassRecord &c =
        registeredClass("kalvern", "create before loadModule");
    /* Pd fills missing A_DEFFLOAT arguments with 0 */
    float a = numbers.size() > 0 ? numbers[0] : 0.0f;
    float b = numbers.size() > 1 ? numbers[1] : 0.0f;
    // The record holds the constructor under a generic type, so it must be cast back to its real
    // signature, two floats here, before the call. Numbers after the second are ignored: {3, 4, 5}
    // arrives as 3 and 4.
    auto constructor = reinterpret_cast<void *(*)(t_floatarg, t_floatarg)>(
        reinterpret_cast<void (*)(void)>(c.constructor));
    return static_cast<t_kalvern *>(constructor(a, b));
}

void destroy(t_kalvern *x)
{
    destroyObject(&x->x_obj.ob_pd);
}

void destroyObject(t_pd *x)
{
    // The class's routine runs while the record, inlets and outlets still exist, since it may use
    // them. The map entries must go as well: calloc can hand the same address to a later object,
    // which would otherwise inherit the old lists.
    const _class *c = *x;
    if (c->record.destructor)
        reinterpret_cast<void (*)(t_pd *)>(c->record.destructor)(x);
    /* then the host frees record, inlets and outlets */
    inlets.erase(reinterpret_cast<t_kalvern *>(x));
    outlets.erase(x);
    std::free(x);
}

t_atom number(t_float value)
{
    t_atom atom;
    SETFLOAT(&atom, value);
    return atom;
}

t_atom word(const std::string &name)
{
    t_atom atom;
    SETSYMBOL(&atom, intern(name.c_str()));
    return atom;
}

std::vector<t_atom> numbers(const std::vector<float> &values)
{
    std::vector<t_atom> atoms;
    for (float v : values)
        atoms.push_back(number(v));
    return atoms;
}

t_pd *createObject(const ClassRecord &c, const std::vector<t_atom> &args)
{
    // The cast below fits just this one argument list; calling a constructor of another signature
    // through it would be undefined behaviour, hence the stop.
    if (c.creationArgTypes != std::vector<t_atomtype>{A_GIMME})
        misused("createObject is for A_GIMME constructors");
    auto constructor = reinterpret_cast<void *(*)(t_symbol *, int, t_atom *)>(
        reinterpret_cast<void (*)(void)>(c.constructor));
    std::vector<t_atom> copy = args;
    return static_cast<t_pd *>(
        constructor(intern(c.name.c_str()), int(copy.size()), copy.data()));
}

bool send(t_pd *x, const std::string &selector,
          const std::vector<t_atom> &atoms)
{
    const _class *c = *x;
    // Methods take a non-const t_atom pointer, so they get a copy and the caller's atoms stay as
    // they were.
    std::vector<t_atom> copy = atoms;
    // The dedicated bang, float and list methods are tried first. A message that does not fit
    // them, such as "bang" with arguments or "float" to a class without a float method, falls
    // through to the look-up by selector.
    if (selector == "bang" && atoms.empty() && c->record.bang)
    {
        reinterpret_cast<void (*)(t_pd *)>(c->record.bang)(x);
        return true;
    }
    if (selector == "float" && atoms.size() == 1 &&
        atoms[0].a_type == A_FLOAT && c->record.floatMethod)
    {
        reinterpret_cast<void (*)(t_pd *, t_floatarg)>(c->record.floatMethod)(
            x, atoms[0].a_w.w_float);
        return true;
    }
    if (selector == "list" && c->record.listMethod)
    {
        reinterpret_cast<void (*)(t_pd *, t_symbol *, int, t_atom *)>(
            c->record.listMethod)(x, intern("list"), int(copy.size()),
                                  copy.data());
        return true;
    }
    const Method *m = findMethod(x, selector);
    if (!m)
        return false;
    // The recorded types pick the signature for the cast. A method registered with other types,
    // two floats for instance, is found but not called, and the answer is false, as it is when the
    // atoms do not fit.
    if (m->argTypes == std::vector<t_atomtype>{A_GIMME})
        reinterpret_cast<void (*)(t_pd *, t_symbol *, int, t_atom *)>(
            m->function)(x, intern(selector.c_str()), int(copy.size()),
                         copy.data());
    else if (m->argTypes.empty() && atoms.empty())
        reinterpret_cast<void (*)(t_pd *)>(m->function)(x);
    else if (m->argTypes == std::vector<t_atomtype>{A_DEFFLOAT} &&
             atoms.size() <= 1 && (atoms.empty() || atoms[0].a_type == A_FLOAT))
        reinterpret_cast<void (*)(t_pd *, t_floatarg)>(m->function)(
            x, atoms.empty() ? 0 : atoms[0].a_w.w_float);
    else
        return false;
    return true;
}

std::vector<OutletEvent> &outletEvents()
{
    return outletLog;
}

void setOutletHook(std::function<void(const OutletEvent &)> hook)
{
    outletHook = std::move(hook);
}

int outletCount(const void *object)
{
    auto found = outlets.find(object);
    return found == outlets.end() ? 0 : int(found->second.size());
}

t_glist *newCanvas()
{
    /* never dereferenced: any unique address will do */
    static char canvases[64];
    // The addresses differ for the first 64 canvases and then repeat from the start.
    static size_t next = 0;
    return reinterpret_cast<t_glist *>(&canvases[next++ % 64]);
}

t_glist *currentCanvas()
{
    // Made on first use, and again after setCurrentCanvas(nullptr), which thus gives the next
    // object a fresh canvas.
    if (!current)
        current = newCanvas();
    return current;
}

void setCurrentCanvas(t_glist *canvas)
{
    current = canvas;
}

void setCanvasFolders(const t_glist *canvas,
                      const std::vector<std::string> &folders)
{
    canvasFolders[canvas] = folders;
}

std::vector<const t_glist *> &searchedCanvases()
{
    return searched;
}

long bytesHeld()
{
    return heldBytes;
}

const std::vector<Inlet> &inletsOf(const t_kalvern *x)
{
    // An object without inlets gets an empty list here. The reference holds until the object is
    // destroyed.
    return inlets[x];
}

bool bang(t_kalvern *x)
{
    const _class *c = *reinterpret_cast<t_pd *>(x);
    if (!c->record.bang)
        return false;
    reinterpret_cast<void (*)(t_kalvern *)>(c->record.bang)(x);
    return true;
}

bool message(t_kalvern *x, const std::string &selector, float value)
{
    const Method *m = findMethod(x, selector);
    // Narrower than send: the method must be registered with exactly one A_DEFFLOAT, as the cast
    // below assumes.
    if (!m || m->argTypes.size() != 1 || m->argTypes[0] != A_DEFFLOAT)
        return false;
    reinterpret_cast<void (*)(t_kalvern *, t_floatarg)>(m->function)(x, value);
    return true;
}

bool messageWithoutNumber(t_kalvern *x, const std::string &selector)
{
    /* an A_DEFFLOAT argument that the message leaves out arrives as 0 */
    return message(x, selector, 0.0f);
}

bool inletFloat(t_kalvern *x, int index, float value)
{
    if (index == 1)
        return false; /* the class has no method for a plain number */
    // The list holds the inlets made by inlet_new, which start at number 2: index 3 reads list[1],
    // and with two entries index 4 is refused.
    const std::vector<Inlet> &list = inlets[x];
    if (index < 2 || size_t(index - 2) >= list.size())
        return false;
    const Inlet &inlet = list[size_t(index - 2)];
    if (inlet.accepts != "float")
        return false;
    return message(reinterpret_cast<t_kalvern *>(inlet.destination),
                   inlet.forwardAs, value);
}

} // namespace host

/* ---- the host functions the module calls ---- */

extern "C" {

t_symbol *gensym(const char *name)
{
    host::calls.push_back(std::string("gensym ") + name);
    return host::intern(name);
}

} // extern "C"

t_symbol *host::intern(const char *name)
{
    if (!std::strcmp(name, "float"))
        return &s_float;
    if (!std::strcmp(name, "bang"))
        return &s_bang;
    // emplace leaves an existing entry alone and returns it, so asking twice for a name gives the
    // same pointer, as comparison by address requires.
    auto entry = host::symbols.emplace(name, nullptr).first;
    if (!entry->second)
    {
        /* a map key never moves: the symbol's name can point into it */
        entry->second.reset(new t_symbol{});
        entry->second->s_name = entry->first.c_str();
    }
    return entry->second.get();
}

extern "C" {

t_class *hostRecordClass(t_symbol *name, t_newmethod newmethod,
                         t_method freemethod, size_t size, int flags,
                         const t_atomtype *argTypes, int argCount)
{
    host::calls.push_back("class_new");
    host::classes.emplace_back(new _class{});
    host::ClassRecord &r = host::classes.back()->record;
    r.name = name->s_name;
    r.constructor = newmethod;
    r.destructor = freemethod;
    r.size = size;
    r.flags = flags;
    // The types are copied because class_new passes an array on its own stack.
    r.creationArgTypes.assign(argTypes, argTypes + argCount);
    return host::classes.back().get();
}

#undef class_addbang
// m_pd.h also defines this name as a macro that casts its argument; without the #undef the
// definition would be expanded by it. class_addlist is treated the same way.
void class_addbang(t_class *c, t_method fn)
{
    host::calls.push_back("class_addbang");
    c->record.bang = fn;
}

// In m_pd.h class_addfloat is a macro that calls this function; the log keeps the name the
// module's source uses.
void class_doaddfloat(t_class *c, t_method fn)
{
    host::calls.push_back("class_addfloat");
    c->record.floatMethod = fn;
}

#undef class_addlist
void class_addlist(t_class *c, t_method fn)
{
    host::calls.push_back("class_addlist");
    c->record.listMethod = fn;
}

void hostRecordMethod(t_class *c, t_method fn, t_symbol *sel,
                      const t_atomtype *argTypes, int argCount)
{
    host::calls.push_back(std::string("class_addmethod ") + sel->s_name);
    c->record.methods.push_back(host::Method{
        sel->s_name, std::vector<t_atomtype>(argTypes, argTypes + argCount),
        fn});
}

const char *class_gethelpdir(const t_class *)
{
    host::calls.push_back("class_gethelpdir");
    // The separate flag tells a null folder from an empty one. The pointer is into moduleFolder,
    // so the next setModuleFolder can invalidate it.
    return host::moduleFolderKnown ? host::moduleFolder.c_str() : nullptr;
}

t_pd *pd_new(t_class *c)
{
    host::calls.push_back("pd_new");
    /* Pd hands out zero-filled records with the class in the header */
    t_object *x = static_cast<t_object *>(std::calloc(1, c->record.size));
    x->ob_pd = c;
    return &x->ob_pd;
}

void pd_free(t_pd *x)
{
    host::calls.push_back("pd_free");
    host::destroyObject(x);
}

t_outlet *outlet_new(t_object *owner, t_symbol *s)
{
    host::calls.push_back(std::string("outlet_new ") + (s ? s->s_name : ""));
    auto &list = host::outlets[owner];
    // The size is read before the outlet is added, so the first gets index 0 and the third index
    // 2.
    list.emplace_back(new _outlet{owner, int(list.size())});
    return list.back().get();
}

void outlet_float(t_outlet *x, t_float f)
{
    // Logged before the hook runs, so numbers that the hook sets off in turn are recorded after
    // this one.
    const host::OutletEvent event{x->owner, x->index, f};
    if (host::capture)
        host::outletLog.push_back(event);
    if (host::outletHook)
        host::outletHook(event);
}

t_float atom_getfloat(const t_atom *a)
{
    return a->a_type == A_FLOAT ? a->a_w.w_float : 0;
}

t_glist *canvas_getcurrent(void)
{
    return host::currentCanvas();
}

int canvas_path_iterate(const t_canvas *x, t_canvas_path_iterator fun,
                        void *user_data)
{
    host::calls.push_back("canvas_path_iterate");
    host::searched.push_back(x);
    int count = 0;
    for (const std::string &folder : host::canvasFolders[x])
    {
        // The folder at which the callback stops is counted too: if it returns 0 on the second of
        // three, the result is 2.
        count++;
        if (!fun(folder.c_str(), user_data))
            break;
    }
    return count;
}

void *getbytes(size_t nbytes)
{
    /* Pd's are zero-filled */
    void *bytes = std::calloc(1, nbytes);
    if (bytes)
        host::heldBytes += long(nbytes);
    return bytes;
}

void freebytes(void *x, size_t nbytes)
{
    // The size is taken from the caller, so bytesHeld() returns to 0 only if blocks are given back
    // with the sizes they were requested with.
    host::heldBytes -= long(nbytes);
    std::free(x);
}

t_inlet *inlet_new(t_object *owner, t_pd *dest, t_symbol *s1, t_symbol *s2)
{
    host::calls.push_back(std::string("inlet_new ") + s1->s_name + " " +
                          s2->s_name);
    auto &list = host::inlets[reinterpret_cast<t_kalvern *>(owner)];
    list.push_back(host::Inlet{s1->s_name, s2->s_name, dest});
    /* the module only stores the pointer; any unique address will do */
    static _inlet handles[64];
    static size_t next = 0;
    return &handles[next++ % 64];
}

void post(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    host::addLine(PD_NORMAL, false, nullptr, fmt, args);
    va_end(args);
}

void pd_error(const void *object, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    host::addLine(PD_ERROR, false, object, fmt, args);
    va_end(args);
}

// The object is dropped, so a logged line carries a null object, unlike one from pd_error.
void logpost(const void *, int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    host::addLine(level, true, nullptr, fmt, args);
    va_end(args);
}

} // extern "C"
