/* Runs a script of host events through the module inside the host
 * stand-in and prints the console as Pd shows it: what real Pd must print
 * for the same script.  One event per line:
 *   create [n [n]]      a new [kalvern], numbered from 0 in creation order
 *   delete K            object K deleted; it takes no further events
 *   bang K              a bang into object K
 *   ratio_A K [v]       a message to the leftmost inlet (no v: no number)
 *   ratio_B K [v]
 *   inlet K I v         a number into inlet I (2 or 3) of object K
 *   stream K I FILE     every value of FILE as a number into inlet I (one
 *                       number per line, as kalvern-tool replay reads it)
 *   meddle WORDS...     another external changes the state of Pd's thread
 *                       (tests/e2e/meddler): here nothing, since the
 *                       console must be what it is without it; but
 *   meddle sendon PREFIX kvK[_I] WORDS...
 *                       sends, as [meddler]'s print hook does, on the first
 *                       line after it that starts with PREFIX: "bang",
 *                       "ratio_A v" or "ratio_B v" to object K, or a
 *                       number into its inlet I; "meddle restore" unsets it
 * Blank lines and lines starting with # are skipped.  MODULE_FOLDER, when
 * given, is the folder the module counts as loaded from (what Pd's
 * class_gethelpdir answers): a module built to read the TB/ beside itself
 * reads it there. */
#include "fp_registers.h"
#include "host_stub.h"
#include "value_stream.h"

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

int fail(const std::string &message)
{
    std::cerr << "script_host: " << message << "\n";
    return 2;
}

/* The host frees every object when the patch closes, on any way out. */
struct Objects : std::vector<t_kalvern *>
{
    ~Objects()
    {
        for (t_kalvern *x : *this)
            if (x)
                host::destroy(x);
    }
};

#if defined(_WIN32) && defined(__SSE__)
/* As [meddler] does: a long double 1/0, masked, leaves the x87 unit's
 * divide-by-zero flag raised; "trap" then unmasks the exceptions named in
 * the x87 control word only (the vector unit's traps would catch the
 * runner's own arithmetic), and a flag raised is pending from there on.
 * "restore" clears the flags, then loads the runner's control word. */
void meddleWithX87(const std::string &what, std::istream &words)
{
    static uint16_t runnersControl = 0;
    static bool saved = false;
    if (!saved)
    {
        runnersControl = klv::readX87Control();
        saved = true;
    }
    if (what == "x87divide")
    {
        volatile long double zero = 0.0L;
        volatile long double quotient = 1.0L / zero;
        (void)quotient;
    }
    else if (what == "trap")
    {
        uint16_t masks = 0;
        for (std::string name; words >> name;)
            masks |= name == "invalid"     ? 0x01
                     : name == "divbyzero" ? 0x04
                     : name == "overflow"  ? 0x08
                     : name == "underflow" ? 0x10
                     : name == "inexact"   ? 0x20
                     : name == "all"       ? 0x3D
                                           : 0;
        klv::X87Environment state = klv::saveX87();
        state.control = uint16_t(state.control & ~masks);
        klv::loadX87(state);
    }
    else if (what == "restore")
        klv::setX87Control(runnersControl);
}
#elif defined(_WIN32)
void meddleWithX87(const std::string &, std::istream &)
{
}
#endif

/* The receivers script_to_patch.sh gives object K: kvK into its leftmost
 * inlet, kvK_I into inlet I. */
bool deliverTo(const std::string &name, const std::vector<std::string> &words,
               const Objects &objects)
{
    size_t k = 0, used = 0;
    if (name.compare(0, 2, "kv") != 0)
        return false;
    k = std::stoul(name.substr(2), &used);
    if (k >= objects.size() || !objects[k] || words.empty())
        return false;
    t_kalvern *x = objects[k];
    float value = 0;
    const std::string rest = name.substr(2 + used);
    if (rest.size() > 1 && rest[0] == '_')
        return host::readPdFloat(words[0], value) &&
               host::inletFloat(x, std::stoi(rest.substr(1)), value);
    if (words[0] == "bang")
        return host::bang(x);
    if (words.size() > 1 && host::readPdFloat(words[1], value))
        return host::message(x, words[0], value);
    return host::messageWithoutNumber(x, words[0]);
}

/* "meddle sendon ..." and the "meddle restore" that ends it: true when the
 * words were one of them. */
bool sendOn(std::istringstream &words, const Objects &objects)
{
    const std::streampos start = words.tellg();
    std::string what, prefix, name;
    words >> what;
    if (what == "restore")
        host::setPrintHook(nullptr);
    if (what != "sendon" || !(words >> prefix >> name))
    {
        words.clear();
        words.seekg(start);
        return false;
    }
    std::vector<std::string> message;
    for (std::string word; words >> word;)
        message.push_back(word);
    auto armed = std::make_shared<bool>(true);
    host::setPrintHook([armed, prefix, name, message,
                        &objects](const host::ConsoleLine &line) {
        std::string shown;
        if (!*armed || !host::shownByPd(line, shown) ||
            shown.compare(0, prefix.size(), prefix) != 0)
            return;
        *armed = false;
        deliverTo(name, message, objects);
    });
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3)
        return fail("usage: script_host SCRIPT [MODULE_FOLDER]");
    std::ifstream script(argv[1]);
    if (!script)
        return fail(std::string("can't read ") + argv[1]);
    host::setEcho(stdout);
    host::setCapture(false);
    if (argc == 3)
        host::setModuleFolder(argv[2]);
    host::loadModule();

    Objects objects;
    std::string line;
    for (int number = 1; std::getline(script, line); number++)
    {
        std::istringstream words(line);
        std::string event;
        if (!(words >> event) || event[0] == '#')
            continue;
        if (event == "meddle" && sendOn(words, objects))
            continue;
        if (event == "meddle")
        {
#if defined(_WIN32)
            /* The Windows runner takes the locale and the x87 unit's state
             * for real (the locale by Windows' name for it): the Linux
             * stand-in's console, which it must equal, is the one of Pd's
             * own state. */
            std::string what;
            if (words >> what && what == "locale")
                std::setlocale(LC_ALL, "German_Germany.1252");
            else if (what == "x87divide" || what == "trap")
                meddleWithX87(what, words);
            else if (what == "restore")
            {
                std::setlocale(LC_ALL, "C");
                meddleWithX87(what, words);
            }
#endif
            continue;
        }
        if (event == "create")
        {
            std::vector<float> numbers;
            for (float v; words >> v;)
                numbers.push_back(v);
            objects.push_back(host::create(numbers));
            continue;
        }
        size_t k;
        if (!(words >> k) || k >= objects.size() || !objects[k])
            return fail("line " + std::to_string(number) + ": no such object");
        t_kalvern *x = objects[k];
        /* a number as Pd reads it from the patch */
        std::string word;
        float value;
        const auto readNumber = [&] {
            return words >> word && host::readPdFloat(word, value);
        };
        int inlet;
        std::string file;
        if (event == "delete")
        {
            host::destroy(x);
            objects[k] = nullptr;
        }
        else if (event == "bang")
            host::bang(x);
        else if ((event == "ratio_A" || event == "ratio_B") && readNumber())
            host::message(x, event, value);
        else if ((event == "ratio_A" || event == "ratio_B") && word.empty())
            host::messageWithoutNumber(x, event);
        else if (event == "inlet" && words >> inlet && readNumber())
            host::inletFloat(x, inlet, value);
        else if (event == "stream" && words >> inlet >> file)
        {
            std::vector<float> values;
            std::string fault;
            if (!host::readValueStream(file, values, fault))
                return fail(fault);
            host::playStream(x, inlet, values);
        }
        else
            return fail("line " + std::to_string(number) + ": can't read " +
                        line);
    }
    std::fflush(stdout);
    return 0;
}
