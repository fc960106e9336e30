/* A byte string as host events over up to four objects: creation, deletion,
 * bangs, ratio_A and ratio_B values by message or by inlet, messages without
 * a number and numbers into the leftmost inlet.  After every event the
 * console holds exactly the lines that the objects' states allow, and the
 * shared position, the recording gate, the reference and every object's
 * matchFound and compareMode are what those states say. */
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "text_format.h"
#include "host_stub.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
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
    // The object number is two bits of an event byte, so it can index every slot and nothing past
    // them. A larger or smaller count needs another mask in play.
    SLOTS = 4,
    /* a comparison costs about a millisecond in this build: 400 values,
     * enough to fill the window and compare 200 times, keep one input
     * under half a second */
    MOST_VALUES_A = 400
};

/* Where a bang finds its examples; the first byte of an input picks. */
struct Examples
{
    std::string one, two;
    bool missing;  /* neither file exists: two error lines */
    // Files shorter than the signal leave older samples in its tail, so their total depends on
    // earlier reads and is not compared with `total`.
    bool complete; /* 200 samples in each: the total is known */
    double total;
};
std::vector<Examples> examples;
std::string folder;

/* Values that one byte can name: 0 and 10 make windows that match. */
const float named[8] = {0.0f, 10.0f, 1.0f, -0.0f, 0.25f, NAN, INFINITY, 1e30f};

// Bits rather than ==, so that a NaN equals itself and 0 differs from -0.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Slot
{
    t_kalvern *x = nullptr;
    bool matched = false;
    int mode = 0;
};

/* What the states say the module holds. */
struct Model
{
    // The initial values here must be what host::resetModuleState leaves behind, since checkState
    // compares them after the first event, possibly before any bang.
    Slot slots[SLOTS];
    bool open = false;
    // Counts down from the last index as values arrive. After KLV_SIGNAL_LENGTH values it is -1,
    // which means full, and it stays there until the next bang.
    int position = KLV_SIGNAL_LENGTH - 1;
    float reference = 1.0f;
    const Examples *examples = nullptr;
    int valuesA = 0;
};

// Reading also empties the console, so each check sees just the lines posted since the previous
// one.
std::vector<std::string> takeLines()
{
    std::vector<std::string> lines = host::transcript();
    host::clearConsole();
    return lines;
}

void expectNoLines(const char *event)
{
    const std::vector<std::string> lines = takeLines();
    FUZZ_CHECK(lines.empty(), "%s posted \"%s\"", event, lines[0].c_str());
}

/* The total on a line of the engine: exact, finite, 0 or more. */
double totalOn(const std::string &line, const char *prefix)
{
    const size_t length = std::strlen(prefix);
    FUZZ_CHECK(line.compare(0, length, prefix) == 0,
               "\"%s\" where \"%s...\" belongs", line.c_str(), prefix);
    // The number must run to the end of the line, and printing it again with %f must give the same
    // line. That second check rejects spellings strtod would also accept, such as an exponent or
    // missing decimals.
    char *end = nullptr;
    const double total = std::strtod(line.c_str() + length, &end);
    FUZZ_CHECK(*end == '\0' && std::isfinite(total) && total >= 0.0,
               "no total of 0 or more on \"%s\"", line.c_str());
    FUZZ_CHECK(host::formatted("%s%f", prefix, total) == line,
               "\"%s\" is no %%f of its total", line.c_str());
    return total;
}

void checkState(const Model &m)
{
    // Holds whatever the model says: -1 is the full window, and any other value must be a valid
    // index into the signal.
    FUZZ_CHECK(arr_position >= -1 && arr_position < KLV_SIGNAL_LENGTH,
               "arr_position %d", int(arr_position));
    FUZZ_CHECK(arr_position == m.position, "arr_position %d, the states say %d",
               int(arr_position), m.position);
    FUZZ_CHECK(triggerGlobal == (m.open ? 1 : 0), "triggerGlobal %d",
               int(triggerGlobal));
    FUZZ_CHECK(sameBits(saveValue, m.reference), "saveValue %g, expected %g",
               double(saveValue), double(m.reference));
    for (int k = 0; k < SLOTS; k++)
    {
        const Slot &s = m.slots[k];
        if (!s.x)
            continue;
        FUZZ_CHECK(s.x->matchFound == (s.matched ? 1 : 0),
                   "object %d: matchFound %d", k, int(s.x->matchFound));
        FUZZ_CHECK(s.x->compareMode == s.mode, "object %d: compareMode %d", k,
                   int(s.x->compareMode));
    }
}

/* Loose bounds from the tolerance alone: a verdict inside them is sound
 * whatever the rounding of the exact bounds. */
void checkVerdict(float total, float reference, bool matched)
{
    const double margin = double(reference) * KLV_TOLERANCE;
    // Four float steps just above the upper bound, to absorb rounding. Totals in this band around
    // a bound may go either way; both branches accept them.
    const double slack =
        4.0 * (std::nextafter(float(reference + margin), INFINITY) -
               float(reference + margin));
    const double distance = std::fabs(double(total) - double(reference));
    if (matched)
        FUZZ_CHECK(distance <= margin + slack, "%g matched %g", double(total),
                   double(reference));
    else
        FUZZ_CHECK(distance >= margin - slack, "%g did not match %g",
                   double(total), double(reference));
}

// `arguments` is 0 to 2 and takes that many values from the front of `named`. They must not show
// in the new object: its window is all +0 and compareValue is 0 in each case.
void create(Slot &s, int arguments)
{
    std::vector<float> numbers(named, named + arguments);
    s.x = host::create(numbers);
    s.matched = false;
    s.mode = 0;
    expectNoLines("create");
    FUZZ_CHECK(s.x->compareValue == 0.0f, "a new object's compareValue");
    for (float v : s.x->liveArray)
        FUZZ_CHECK(sameBits(v, 0.0f), "a new object's window is not zero");
}

void bang(Model &m, Slot &s)
{
    FUZZ_CHECK(host::bang(s.x), "no bang method");
    const std::vector<std::string> lines = takeLines();
    const Examples &e = *m.examples;
    // A missing file does not stop the bang: an error line for each file comes first, then the
    // total as usual, so three lines in all.
    const size_t errors = e.missing ? 2 : 0;
    FUZZ_CHECK(lines.size() == errors + 1, "a bang posted %zu lines",
               lines.size());
    if (e.missing)
        for (int n = 0; n < 2; n++)
            FUZZ_CHECK(lines[size_t(n)] ==
                           "error: kalvern: can't open sample file " +
                               (n ? e.two : e.one) +
                               ": No such file or directory",
                       "\"%s\"", lines[size_t(n)].c_str());
    const double total =
        totalOn(lines.back(), "saveValue: least cost path is ");
    if (e.complete)
        FUZZ_CHECK(total == e.total, "reference total %.17g, not %.17g", total,
                   e.total);
    m.reference = float(total);
    // The bang restarts the filling for all objects, but clears the match and mode of the banged
    // one alone. Another object that had matched stays matched.
    m.position = KLV_SIGNAL_LENGTH - 1;
    m.open = true;
    s.matched = false;
    s.mode = 0;
}

enum Delivery
{
    BY_MESSAGE,
    BY_INLET,
    WITHOUT_NUMBER
};

// Returns whether the object accepted the event. `inlet` matters to BY_INLET alone, and `value` is
// not sent for WITHOUT_NUMBER.
bool deliver(t_kalvern *x, const char *selector, int inlet, Delivery how,
             float value)
{
    switch (how)
    {
    case BY_MESSAGE:
        return host::message(x, selector, value);
    case BY_INLET:
        return host::inletFloat(x, inlet, value);
    case WITHOUT_NUMBER:
        break;
    }
    return host::messageWithoutNumber(x, selector);
}

void valueA(Model &m, Slot &s, Delivery how, float value)
{
    // A message without a number must act as the value 0, so the expected line prints 0.
    if (how == WITHOUT_NUMBER)
        value = 0.0f;
    m.valuesA++;
    FUZZ_CHECK(deliver(s.x, "ratio_A", 2, how, value), "ratio_A refused");
    const std::vector<std::string> lines = takeLines();
    // The gate is shared: a bang on any object opens it for all of them, and it stays open even if
    // that object is deleted.
    if (!m.open)
    {
        FUZZ_CHECK(lines.empty(), "a value before any bang posted \"%s\"",
                   lines[0].c_str());
        return;
    }
    FUZZ_CHECK(!lines.empty() &&
                   lines[0] == host::formatted("Number A: %f sending to array. "
                                               "Arr_position is %d",
                                               double(value), m.position),
               "\"%s\" for %g at %d", lines.empty() ? "" : lines[0].c_str(),
               double(value), m.position);
    // A matched object still posts its first line but no longer moves the shared position. While
    // filling, the value that arrives at position 0 takes it to -1 without a comparison, so the
    // next value, the 201st for a 200-sample signal, is the first to be compared.
    if (s.matched || m.position >= 0)
    {
        FUZZ_CHECK(lines.size() == 1, "%zu lines for a value %s", lines.size(),
                   s.matched ? "after a match" : "while filling");
        if (!s.matched)
            m.position--;
        return;
    }
    FUZZ_CHECK(lines.size() == 3, "%zu lines for a comparison", lines.size());
    const float total =
        float(totalOn(lines[1], "compareValue: least cost path is "));
    FUZZ_CHECK(sameBits(s.x->compareValue, total), "compareValue %g, line %g",
               double(s.x->compareValue), double(total));
    const std::string match =
        host::formatted("Incoming Signal Matches Stored Signal. "
                        "comparValue is %f and lcpValue is %f",
                        double(total), double(m.reference));
    // Both texts are built from the total just read and the model's reference, so a verdict line
    // with any other number fails. Which of the two was posted decides the match, and checkVerdict
    // then tests that choice against the tolerance.
    const std::string noMatch =
        host::formatted("Signal NO Match. compareVal is %f while lcpVal is %f",
                        double(total), double(m.reference));
    FUZZ_CHECK(lines[2] == match || lines[2] == noMatch, "verdict \"%s\"",
               lines[2].c_str());
    s.mode = 1;
    s.matched = lines[2] == match;
    checkVerdict(total, m.reference, s.matched);
}

void valueB(Slot &s, Delivery how, float value)
{
    if (how == WITHOUT_NUMBER)
        value = 0.0f;
    FUZZ_CHECK(deliver(s.x, "ratio_B", 3, how, value), "ratio_B refused");
    const std::vector<std::string> lines = takeLines();
    FUZZ_CHECK(lines.size() == 1 &&
                   lines[0] == host::formatted("Number B: %f sending to array",
                                               double(value)),
               "ratio_B %g posted %zu lines", double(value), lines.size());
}

/* One event: the low 3 bits of a byte say which, the next 2 which object,
 * the top 3 a value or a variant. */
void play(Model &m, Bytes &in)
{
    const uint8_t b = in.next();
    // For example, 0x2B is 001 01 011 in bits: event 3 on object 1 with variant 1, a ratio_A
    // message of 10.
    const int event = b & 7, variant = b >> 5;
    Slot &s = m.slots[(b >> 3) & 3];
    if (event == 0)
    {
        if (!s.x)
            create(s, variant % 3);
        return;
    }
    // Events for an empty slot are dropped before they read any further bytes.
    if (!s.x)
        return;
    switch (event)
    {
    case 1:
        // Deletion changes nothing shared: position, gate and reference must stay as they were.
        host::destroy(s.x);
        s.x = nullptr;
        break;
    case 2:
        bang(m, s);
        break;
    case 3:
        valueA(m, s, BY_MESSAGE, named[variant]);
        break;
    case 4:
        valueA(m, s, BY_INLET, in.nextFloat());
        break;
    case 5:
        valueB(s, BY_MESSAGE, named[variant]);
        break;
    case 6:
        // Variants 0 and 1 send ratio_A without a number, 2 and 3 ratio_B without one, 4 and 5 a
        // float the leftmost inlet must refuse, and 6 and 7 a ratio_B float from the next four
        // bytes.
        if (variant < 2)
            valueA(m, s, WITHOUT_NUMBER, 0.0f);
        else if (variant < 4)
            valueB(s, WITHOUT_NUMBER, 0.0f);
        else if (variant < 6)
        {
            FUZZ_CHECK(!host::inletFloat(s.x, 1, named[variant]),
                       "the leftmost inlet took a number");
            expectNoLines("a number into the leftmost inlet");
        }
        else
            valueB(s, BY_INLET, in.nextFloat());
        break;
    default:
        /* a run of one value, up to 256 times */
        for (int n = in.next(); n >= 0 && m.valuesA < MOST_VALUES_A; n--)
        {
            valueA(m, s, BY_INLET, named[variant]);
            checkState(m);
        }
    }
    checkState(m);
}

// The files go first because rmdir removes only an empty folder. Paths that repeat or were never
// made just make std::remove fail, which is ignored.
void removeExamples()
{
    for (const Examples &e : examples)
        for (const std::string &path : {e.one, e.two})
            std::remove(path.c_str());
    rmdir(folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/kalvern-XXXXXX";
    // mkdtemp writes the final name over the X's in `pattern`, so the string has to be writable
    // and is copied to `folder` only afterwards.
    FUZZ_CHECK(mkdtemp(&pattern[0]), "can't make a folder for the examples");
    folder = pattern;
    const std::string zeros = folder + "/zeros.txt";
    const std::string spike = folder + "/spike10.txt";
    const std::string odd1 = folder + "/odd1.txt", odd2 = folder + "/odd2.txt";
    writeFile(zeros, lines(KLV_SIGNAL_LENGTH, -1, ""));
    writeFile(spike, lines(KLV_SIGNAL_LENGTH, 100, "10"));
    /* short files of odd text: their tails keep what the signals held */
    writeFile(odd1, std::string("nan\n-\n.\n1e999\n-inf\r\n\r\n12.5 x\n") +
                        std::string(300, '7') + "\n" +
                        std::string("3\0garbage\n", 10) + "4");
    writeFile(odd2, "1\r\n2\r\n-3e2\r\n\n" + lines(40, 20, "46341"));
    examples = {
        {zeros, zeros, false, true, 0.0},
        {zeros, spike, false, true, 200.0},
        {odd1, odd2, false, false, 0.0},
        {folder + "/absent1.txt", folder + "/absent2.txt", true, false, 0.0},
    };
    // Registered after `examples` and `folder` were constructed, so it runs before their
    // destructors and can still read them.
    std::atexit(removeExamples);
    host::loadModule();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    host::resetModuleState();
    host::clearConsole();
    host::callLog().clear();
    Model m;
    m.examples = &examples[data[0] % examples.size()];
    // These point into strings owned by `examples`, which must therefore not change after the
    // initializer.
    klvSampleFile1 = m.examples->one.c_str();
    klvSampleFile2 = m.examples->two.c_str();
    Bytes in{data + 1, data + size};
    while (in.more() && m.valuesA < MOST_VALUES_A)
        play(m, in);
    // Objects still alive are deleted here, so none carries over into the next input.
    for (Slot &s : m.slots)
        if (s.x)
            host::destroy(s.x);
    return 0;
}
