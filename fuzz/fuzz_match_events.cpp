/* A byte string as messages to up to four [kalvern.match] objects:
 * creation with any arguments, deletion, bangs, values (as floats and as
 * lists of one), tolerances, listen, takes from the patch of the right
 * length or not.  After every message the outlets sent exactly what a
 * model of each object says, every total being the whole engine's on the
 * model's take and window (klvBuildGrid and klvWalkGrid, whatever the
 * sliding window does), and the console holds exactly the error lines the
 * messages deserve. */
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "host_stub.h"
#include "match/kalvern_match.h"
#include "text_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using fuzzinput::Bytes;
using fuzzinput::lines;
using fuzzinput::writeFile;

enum
{
    SLOTS = 4,
    /* a comparison costs about two milliseconds here (the object's and the
     * model's): 400 values keep one input under a second */
    MOST_VALUES = 400
};

using Take = std::vector<float>;

std::string folder;
t_glist *canvas = nullptr;
/* files in the canvas's folder, by the names a creation may give; the
 * last is never made */
const char *const fileNames[] = {"zeros.txt", "spike10.txt", "odd1.txt",
                                 "odd2.txt", "absent.txt"};
const int fileCount = int(sizeof fileNames / sizeof fileNames[0]);
/* the default takes: absolute paths, of files that exist or not */
std::vector<std::pair<std::string, std::string>> defaults;

const float named[8] = {0.0f, 10.0f, 1.0f, -0.0f, 0.25f, NAN, INFINITY, 1e30f};
const float percents[8] = {1.25f, 0.0f, 21.0f,    1e30f,
                           -1.0f, NAN,  INFINITY, 100.0f};

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/* What a take file gives the object: 200 samples, zeros past its end;
 * false when there is no such file. */
bool readTake(const std::string &path, Take &take)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    take.assign(KLV_SIGNAL_LENGTH, 0.0f);
    klvReadSamples(f, take.data(), nullptr);
    std::fclose(f);
    return true;
}

float wholeTotal(const Take &one, const Take &two)
{
    static auto diff =
        std::make_unique<float[][KLV_SIGNAL_LENGTH]>(KLV_SIGNAL_LENGTH);
    static auto grid =
        std::make_unique<StepCost[][KLV_GRID_SIDE]>(KLV_GRID_SIDE);
    klvBuildGrid(one.data(), two.data(), diff.get(), grid.get());
    return klvNearestFloat(klvWalkGrid(grid.get(), nullptr, nullptr));
}

struct Slot
{
    t_kalvern_match *x = nullptr;
    /* names at creation: -1 for the default takes */
    int file[2] = {-1, -1};
    bool fromPatch[2] = {false, false};
    Take patchTake[2];
    bool referenceMade = false;
    bool matched = false;
    Take reference; /* take 1 as the last good bang had it */
    float referenceTotal = 0.0f;
    double fraction = 1.25 / 100.0;
    std::deque<float> window; /* newest first */
};

struct Model
{
    Slot slots[SLOTS];
    int defaultPair = 0;
    int values = 0;
};

std::string error(const std::string &text)
{
    return "error: kalvern.match: " + text;
}

/* The console since the last look must be exactly these lines. */
void expectLines(const std::vector<std::string> &want, const char *event)
{
    const std::vector<std::string> lines = host::transcript();
    host::clearConsole();
    FUZZ_CHECK(lines.size() == want.size(), "%s posted %zu lines, not %zu",
               event, lines.size(), want.size());
    for (size_t k = 0; k < lines.size(); k++)
        FUZZ_CHECK(lines[k] == want[k], "%s posted \"%s\", not \"%s\"", event,
                   lines[k].c_str(), want[k].c_str());
}

/* The outlets since the last look must be exactly these. */
void expectOuts(const Slot &s, const std::vector<host::OutletEvent> &want,
                const char *event)
{
    std::vector<host::OutletEvent> &seen = host::outletEvents();
    FUZZ_CHECK(seen.size() == want.size(), "%s sent %zu numbers, not %zu",
               event, seen.size(), want.size());
    for (size_t k = 0; k < seen.size(); k++)
        FUZZ_CHECK(seen[k].object == s.x && seen[k].outlet == want[k].outlet &&
                       sameBits(seen[k].value, want[k].value),
                   "%s sent %g from outlet %d, not %g from %d", event,
                   double(seen[k].value), seen[k].outlet, double(want[k].value),
                   want[k].outlet);
    seen.clear();
}

void create(Slot &s, int variant, Bytes &in)
{
    s = Slot{};
    std::vector<t_atom> args;
    std::vector<std::string> lines;
    const int a = in.next() % fileCount, b = in.next() % fileCount;
    switch (variant % 4)
    {
    case 0:
        break;
    case 1:
        args = {host::word(fileNames[a]), host::word(fileNames[b])};
        s.file[0] = a;
        s.file[1] = b;
        break;
    case 2:
        args = {host::word(fileNames[a])};
        lines = {error("the arguments are two take files or none, not 1: "
                       "the default takes are read")};
        break;
    default:
        args = {host::word(fileNames[a]), host::number(named[b % 8])};
        lines = {error("argument 2 is no file name: the default takes are "
                       "read")};
    }
    s.x = reinterpret_cast<t_kalvern_match *>(
        host::createObject(host::loadModuleWith(setup_kalvern0x2ematch), args));
    FUZZ_CHECK(s.x, "creation refused");
    expectLines(lines, "creation");
    expectOuts(s, {}, "creation");
}

void bang(const Model &m, Slot &s)
{
    host::send(&s.x->x_obj.ob_pd, "bang");
    Take takes[2];
    std::vector<std::string> lines;
    for (int i = 0; i < 2; i++)
    {
        if (s.fromPatch[i])
        {
            takes[i] = s.patchTake[i];
            continue;
        }
        if (s.file[i] < 0)
        {
            const std::string &path = i ? defaults[size_t(m.defaultPair)].second
                                        : defaults[size_t(m.defaultPair)].first;
            if (!readTake(path, takes[i]))
                lines.push_back(error("can't open take file " + path +
                                      ": No such file or directory"));
            continue;
        }
        const char *name = fileNames[s.file[i]];
        if (!readTake(folder + "/" + name, takes[i]))
            lines.push_back(error(std::string("can't find take file ") + name +
                                  " in the patch's folder or on Pd's search "
                                  "path"));
    }
    expectLines(lines, "a bang");
    if (!lines.empty())
    {
        expectOuts(s, {}, "a bang that can't read its takes");
        return;
    }
    s.referenceTotal = wholeTotal(takes[0], takes[1]);
    s.reference = takes[0];
    s.referenceMade = true;
    s.matched = false;
    s.window.clear();
    expectOuts(s, {{s.x, 2, s.referenceTotal}}, "a bang");
}

void value(Model &m, Slot &s, float v, bool asList)
{
    m.values++;
    if (asList)
        host::send(&s.x->x_obj.ob_pd, "list", {host::number(v)});
    else
        host::send(&s.x->x_obj.ob_pd, "float", {host::number(v)});
    expectLines({}, "a value");
    if (!s.referenceMade || s.matched)
    {
        expectOuts(s, {}, "a dropped value");
        return;
    }
    const bool full = s.window.size() == KLV_SIGNAL_LENGTH;
    if (full)
        s.window.pop_back();
    s.window.push_front(v);
    if (!full)
    {
        expectOuts(s, {}, "a value while filling");
        return;
    }
    const Take window(s.window.begin(), s.window.end());
    const float total = wholeTotal(s.reference, window);
    FUZZ_CHECK(std::isfinite(total) && total >= 0.0f, "total %g",
               double(total));
    s.matched = klvIsMatchWithin(total, s.referenceTotal, s.fraction);
    expectOuts(s, {{s.x, 1, total}, {s.x, 0, s.matched ? 1.0f : 0.0f}},
               "a comparison");
}

void tolerance(Slot &s, int variant)
{
    if (variant == 7)
    {
        host::send(&s.x->x_obj.ob_pd, "tolerance");
        expectLines({error("tolerance takes one number, a percent")},
                    "tolerance without a number");
        return;
    }
    const float percent = percents[variant];
    host::send(&s.x->x_obj.ob_pd, "tolerance", {host::number(percent)});
    if (!(percent >= 0.0f) || std::isinf(percent))
        expectLines({error(host::formatted("tolerance %g: a percent is a "
                                           "finite number of 0 or more",
                                           double(percent)))},
                    "a bad tolerance");
    else
    {
        expectLines({}, "a tolerance");
        s.fraction = double(percent) / 100.0;
    }
    expectOuts(s, {}, "a tolerance");
}

void listen(Slot &s)
{
    host::send(&s.x->x_obj.ob_pd, "listen");
    s.matched = false;
    s.window.clear();
    expectLines({}, "listen");
    expectOuts(s, {}, "listen");
}

void setTake(Slot &s, int which, int variant, Bytes &in)
{
    /* 200 values but now and then one more or less */
    const int length = KLV_SIGNAL_LENGTH + (variant == 6) - (variant == 7);
    Take take;
    for (int k = 0; k < length; k++)
        take.push_back(variant < 4 ? named[(k * (variant + 1)) % 8]
                                   : in.nextFloat());
    host::send(&s.x->x_obj.ob_pd, which ? "take2" : "take1",
               host::numbers(take));
    if (length != KLV_SIGNAL_LENGTH)
    {
        expectLines({error(host::formatted("take%d: a take is 200 numbers, "
                                           "this list has %d",
                                           which + 1, length))},
                    "a take of another length");
        return;
    }
    expectLines({}, "a take");
    s.fromPatch[which] = true;
    s.patchTake[which] = take;
}

/* One message: the low 3 bits of a byte say which, the next 2 which
 * object, the top 3 a value or a variant. */
void play(Model &m, Bytes &in)
{
    const uint8_t b = in.next();
    const int event = b & 7, variant = b >> 5;
    Slot &s = m.slots[(b >> 3) & 3];
    if (!s.x)
    {
        if (event == 0)
            create(s, variant, in);
        return;
    }
    switch (event)
    {
    case 0:
        host::destroyObject(&s.x->x_obj.ob_pd);
        s.x = nullptr;
        break;
    case 1:
        bang(m, s);
        break;
    case 2:
        value(m, s, named[variant], variant & 1);
        break;
    case 3:
        value(m, s, in.nextFloat(), false);
        break;
    case 4:
        tolerance(s, variant);
        break;
    case 5:
        if (variant < 4)
            listen(s);
        else
            setTake(s, variant & 1, in.next() % 8, in);
        break;
    default:
        /* a run of one value, up to 256 times */
        for (int n = in.next(); n >= 0 && s.x && m.values < MOST_VALUES; n--)
            value(m, s, named[variant], false);
    }
}

void removeFiles()
{
    for (int k = 0; k < fileCount - 1; k++)
        std::remove((folder + "/" + fileNames[k]).c_str());
    rmdir(folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp ? tmp : "/tmp") + "/kalvern-match-XXXXXX";
    FUZZ_CHECK(mkdtemp(&pattern[0]), "can't make a folder for the takes");
    folder = pattern;
    writeFile(folder + "/zeros.txt", lines(KLV_SIGNAL_LENGTH, -1, ""));
    writeFile(folder + "/spike10.txt", lines(KLV_SIGNAL_LENGTH, 100, "10"));
    /* short files of odd text: zeros past their ends */
    writeFile(folder + "/odd1.txt",
              std::string("nan\n-\n.\n1e999\n-inf\r\n\r\n12.5 x\n") +
                  std::string(300, '7') + "\n" +
                  std::string("3\0garbage\n", 10) + "4");
    writeFile(folder + "/odd2.txt",
              "1\r\n2\r\n-3e2\r\n\n" + lines(40, 20, "46341"));
    const std::string zeros = folder + "/zeros.txt";
    defaults = {{zeros, zeros},
                {zeros, folder + "/spike10.txt"},
                {folder + "/odd1.txt", folder + "/odd2.txt"},
                {folder + "/absent1.txt", folder + "/absent2.txt"}};
    std::atexit(removeFiles);
    host::loadModuleWith(setup_kalvern0x2ematch);
    canvas = host::newCanvas();
    host::setCurrentCanvas(canvas);
    host::setCanvasFolders(canvas, {folder});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    host::clearConsole();
    host::outletEvents().clear();
    /* the stand-in's logs would grow from input to input */
    host::callLog().clear();
    host::searchedCanvases().clear();
    Model m;
    m.defaultPair = data[0] % int(defaults.size());
    klvSampleFile1 = defaults[size_t(m.defaultPair)].first.c_str();
    klvSampleFile2 = defaults[size_t(m.defaultPair)].second.c_str();
    Bytes in{data + 1, data + size};
    while (in.more() && m.values < MOST_VALUES)
        play(m, in);
    for (Slot &s : m.slots)
        if (s.x)
            host::destroyObject(&s.x->x_obj.ob_pd);
    return 0;
}
