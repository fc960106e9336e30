#include "host_stub.h"
#include "host_registry.h"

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

struct _inlet
{
    host::Inlet inlet;
};

t_symbol s_float = {"float", nullptr, nullptr};
t_symbol s_bang = {"bang", nullptr, nullptr};

namespace host
{
namespace
{

std::vector<std::string> calls;
std::vector<ConsoleLine> lines;
std::map<std::string, std::unique_ptr<t_symbol>> symbols;
std::map<const t_kalvern *, std::vector<Inlet>> inlets;
std::unique_ptr<_class> theClass;
FILE *echo = nullptr;
bool capture = true;
std::string moduleFolder = ".";
bool moduleFolderKnown = true;
std::function<void(const ConsoleLine &)> printHook;

void addLine(int level, bool logged, const char *fmt, va_list args)
{
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    /* a null sink keeps nothing and allocates nothing: the tests that count
     * the module's allocations go through here */
    if (!echo && !capture && !printHook)
        return;
    const ConsoleLine line{level, buffer, logged};
    std::string shown;
    if (echo && shownByPd(line, shown))
        std::fprintf(echo, "%s\n", shown.c_str());
    if (capture)
        lines.push_back(line);
    if (printHook)
        printHook(line);
}

/* A stand-in used out of order is a fault in the program driving it. */
const ClassRecord &registeredClass(const char *fault)
{
    if (!theClass)
    {
        std::fprintf(stderr, "host stand-in: %s\n", fault);
        std::abort();
    }
    return theClass->record;
}

const Method *findMethod(const t_kalvern *x, const std::string &selector)
{
    const _class *c = *reinterpret_cast<t_pd const *>(x);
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
    if (!theClass)
        setup();
    return registeredClass("the module's setup made no class");
}

t_kalvern *create(const std::vector<float> &numbers)
{
    const ClassRecord &c = registeredClass("create before loadModule");
    /* Pd fills missing A_DEFFLOAT arguments with 0 */
    float a = numbers.size() > 0 ? numbers[0] : 0.0f;
    float b = numbers.size() > 1 ? numbers[1] : 0.0f;
    auto constructor = reinterpret_cast<void *(*)(t_floatarg, t_floatarg)>(
        reinterpret_cast<void (*)(void)>(c.constructor));
    return static_cast<t_kalvern *>(constructor(a, b));
}

void destroy(t_kalvern *x)
{
    /* the class has no release routine: the host frees record and inlets */
    inlets.erase(x);
    std::free(x);
}

const std::vector<Inlet> &inletsOf(const t_kalvern *x)
{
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
    if (!std::strcmp(name, "float"))
        return &s_float;
    if (!std::strcmp(name, "bang"))
        return &s_bang;
    auto entry = host::symbols.emplace(name, nullptr).first;
    if (!entry->second)
    {
        /* a map key never moves: the symbol's name can point into it */
        entry->second.reset(new t_symbol{});
        entry->second->s_name = entry->first.c_str();
    }
    return entry->second.get();
}

t_class *hostRecordClass(t_symbol *name, t_newmethod newmethod,
                         t_method freemethod, size_t size, int flags,
                         const t_atomtype *argTypes, int argCount)
{
    host::calls.push_back("class_new");
    host::theClass.reset(new _class{});
    host::ClassRecord &r = host::theClass->record;
    r.name = name->s_name;
    r.constructor = newmethod;
    r.destructor = freemethod;
    r.size = size;
    r.flags = flags;
    r.creationArgTypes.assign(argTypes, argTypes + argCount);
    return host::theClass.get();
}

#undef class_addbang
void class_addbang(t_class *c, t_method fn)
{
    host::calls.push_back("class_addbang");
    c->record.bang = fn;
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
    host::addLine(PD_NORMAL, false, fmt, args);
    va_end(args);
}

void pd_error(const void *, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    host::addLine(PD_ERROR, false, fmt, args);
    va_end(args);
}

void logpost(const void *, int level, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    host::addLine(level, true, fmt, args);
    va_end(args);
}

} // extern "C"
