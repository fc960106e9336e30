/* The wine runner for [kalvern.match]: makes one box of it as a patch
 * does, its module loaded from its DLL as a Windows Pd's loader loads it,
 * plays events into it and prints what leaves each outlet as a [print]
 * there would: "verdict: 1", "total: 36", "reference: 36".  Console lines
 * go out as Pd shows them.
 *   kalvern_match_runner FOLDER BOX [EVENT...]
 * FOLDER is the folder of Pd's search path the box's class is found in,
 * and the one its file names are found in after the patch's own (empty
 * here), as a declared path is; BOX is the box's text, e.g.
 * "kalvern/kalvern.match" or "kalvern.match wave1.txt wave2.txt".
 * EVENT: bang, listen, "tolerance P", "float V", or "stream FILE N": the
 * last N values of a stream file (named in the system's code page), each
 * as a number. */
#include "host_stub.h"
#include "module_loader.h"
#include "value_stream.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>
/* after windows.h, which it needs */
#include <shellapi.h>

namespace
{

const char *const outletNames[] = {"verdict", "total", "reference"};

std::vector<std::string> words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

/* A word as a box or a message holds it: a number or a symbol. */
t_atom atomOf(const std::string &word)
{
    float value = 0;
    return host::readPdFloat(word, value) ? host::number(value)
                                          : host::word(word);
}

void play(t_pd *x, const std::string &event)
{
    const std::vector<std::string> w = words(event);
    if (w.empty())
        runner::fail("an empty event");
    if (w[0] == "stream" && w.size() == 3)
    {
        std::vector<float> values;
        std::string error;
        if (!host::readValueStream(w[1], values, error))
            runner::fail(error);
        const size_t last = std::stoul(w[2]);
        const size_t from = values.size() > last ? values.size() - last : 0;
        for (size_t i = from; i < values.size(); i++)
            host::send(x, "float", {host::number(values[i])});
        return;
    }
    std::vector<t_atom> atoms;
    for (size_t i = 1; i < w.size(); i++)
        atoms.push_back(atomOf(w[i]));
    if (!host::send(x, w[0], atoms))
        runner::fail("kalvern.match has no method for " + w[0]);
}

/* The command line in UTF-8, as Pd would hand its words on: the narrow
 * argv loses every character outside the system's code page. */
std::vector<std::string> arguments()
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide)
        runner::fail("can't read the command line");
    std::vector<std::string> out;
    for (int i = 0; i < count; i++)
        out.push_back(runner::utf8(wide[i]));
    LocalFree(wide);
    return out;
}

} // namespace

int main()
{
    /* compared byte for byte with Pd's console: no CR before LF */
    _setmode(_fileno(stdout), _O_BINARY);
    const std::vector<std::string> argv = arguments();
    const int argc = int(argv.size());
    if (argc < 3)
        runner::fail("usage: kalvern_match_runner FOLDER BOX [EVENT...]");
    host::setEcho(stdout);
    host::setCapture(false);
    const std::vector<std::string> box = words(argv[2]);
    if (box.empty())
        runner::fail("an empty box");
    std::string moduleFolder;
    const runner::Setup setup =
        runner::loadModule(runner::wide(argv[1]), box[0], moduleFolder);
    host::setModuleFolder(moduleFolder.c_str());
    const host::ClassRecord &record = host::loadModuleWith(setup);

    std::string folder = argv[1];
    for (char &c : folder)
        if (c == '\\')
            c = '/';
    t_glist *canvas = host::newCanvas();
    host::setCanvasFolders(canvas, {folder});
    host::setCurrentCanvas(canvas);
    std::vector<t_atom> args;
    for (size_t i = 1; i < box.size(); i++)
        args.push_back(atomOf(box[i]));
    t_pd *x = host::createObject(record, args);
    if (!x)
        runner::fail("couldn't create " + argv[2]);
    host::setOutletHook([](const host::OutletEvent &e) {
        const int n = e.outlet;
        std::printf("%s: %g\n", n >= 0 && n < 3 ? outletNames[n] : "outlet",
                    double(e.value));
        std::fflush(stdout);
    });
    for (int i = 3; i < argc; i++)
        play(x, argv[i]);
    host::destroyObject(x);
    return 0;
}
