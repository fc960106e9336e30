/* The class shell: registration, creation, and the reference run that a
 * bang starts. */
#include "kalvern.h"
#include "takes_location.h"
#include "pd_state.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

static_assert(offsetof(t_kalvern, x_obj) == 0,
              "t_object must be the very first thing in the record");
static_assert(std::is_standard_layout<t_kalvern>::value,
              "the record is shared with C code and the host");
static_assert(sizeof(StepCost) == 3 * sizeof(float), "StepCost is packed");
static_assert(std::numeric_limits<float>::is_iec559 &&
                  std::numeric_limits<double>::is_iec559,
              "the cost rules assume IEEE 754 arithmetic");

extern "C" {
float saveValue = 1.0f;
int32_t arr_position = KLV_SIGNAL_LENGTH - 1;
int32_t triggerGlobal = 0;
t_class *kalvern_class = nullptr;
}

/* A file that can't be opened or read posts one error line; what it holds
 * posts none (the samples past 200 are skipped without a word). */
static void readSignal(t_kalvern *x, const char *path, float *signal)
{
    const char *refusal = nullptr;
    FILE *file = klvOpenSampleFile(path, &refusal);
    if (!file)
    {
        if (refusal)
            errorLine(x, "kalvern: can't read sample file %s: %s", path,
                      refusal);
        else
            errorLine(x, "kalvern: can't open sample file %s: %s", path,
                      std::strerror(errno));
        return;
    }
    /* samples are stored as they are read: an error part-way keeps those
     * before it */
    klvReadSamples(file, signal, nullptr);
    if (std::ferror(file))
        errorLine(x, "kalvern: can't read sample file %s: %s", path,
                  std::strerror(errno));
    std::fclose(file);
}

extern "C" void fileReader1(t_kalvern *x, const char *path)
{
    readSignal(x, path, x->signal1);
}

extern "C" void fileReader2(t_kalvern *x, const char *path)
{
    readSignal(x, path, x->signal2);
}

static void referenceRun(t_kalvern *x, t_floatarg)
{
    arr_position = KLV_SIGNAL_LENGTH - 1;
    x->matchFound = 0;
    x->compareMode = 0;
    const char *file1 = nullptr;
    const char *file2 = nullptr;
    klvNextTakes(&file1, &file2);
    /* a file that can't be opened leaves its signal as it was, one that
     * fails part-way keeps the samples read before; the reference run goes
     * on with what the signals hold */
    fileReader1(x, file1);
    fileReader2(x, file2);
    klv_genMatrix(x);
    triggerGlobal = 1;
}

/* A host's print hook (a libpd host, a GUI plugin) may send a message to a
 * kalvern while one of its console lines is posted.  Handled there and
 * then, it would run in the middle of a handler that has told only part of
 * its story, and the handler would go on from state that is no longer
 * what it read: a verdict posted, and a match set, after the bang that
 * cleared it; a position announced that another value took.  So such a
 * message waits: it is handled as soon as the handler running on this
 * thread has finished, in the order the messages came.  Each message's
 * lines then come together and tell what it did, and a bang's reset is
 * never undone by the rest of a handler it interrupted.  The room is fixed,
 * so that nothing is allocated, and it is not reused within one turn, so
 * that a hook which answers every line with another message cannot keep
 * Pd here for ever: what does not fit is dropped, and one error line says
 * so. */
namespace
{
struct Waiting
{
    KlvHandlerBody body;
    t_kalvern *x;
    t_floatarg value;
};

constexpr int waitingRoom = 256;

/* on the stack of the handler that runs first */
struct Turn
{
    int waiting = 0;
    int dropped = 0;
    Waiting queue[waitingRoom];
};

/* One per thread: each Pd instance's messages wait for its own handlers. */
thread_local Turn *running = nullptr;

/* The first message and every one that waited for it, in Pd's state. */
void runTurn(Turn *turn, KlvHandlerBody body, t_kalvern *x, t_floatarg value)
{
    body(x, value);
    for (int next = 0; next < turn->waiting; next++)
    {
        const Waiting w = turn->queue[next];
        w.body(w.x, w.value);
    }
    if (turn->dropped)
        errorLine(x,
                  "kalvern: dropped %d of the messages sent from inside "
                  "its console lines: at most %d wait in one turn",
                  turn->dropped, waitingRoom);
}
} // namespace

extern "C" void klvHandleInTurn(KlvHandlerBody body, t_kalvern *x,
                                t_floatarg value)
{
    if (running)
    {
        if (running->waiting < waitingRoom)
            running->queue[running->waiting++] = Waiting{body, x, value};
        else
            running->dropped++;
        return;
    }
    Turn turn;
    running = &turn;
    klv::inPdState(runTurn, &turn, body, x, value);
    running = nullptr;
}

extern "C" void klv_onBangMsg(t_kalvern *x)
{
    klvHandleInTurn(referenceRun, x, 0);
}

extern "C" void *kalvern_new(t_floatarg, t_floatarg)
{
    /* the host zero-fills the record; every field starts at 0 from that */
    t_kalvern *x = reinterpret_cast<t_kalvern *>(pd_new(kalvern_class));
    klvAddLiveInlets(x);
    return x;
}

extern "C" KLV_EXPORT void kalvern_setup(void)
{
    t_symbol *name = gensym("kalvern");
    /* through void (*)(void), the generic function type, as Pd's own
     * classes cast their constructors */
    const t_newmethod constructor = reinterpret_cast<t_newmethod>(
        reinterpret_cast<void (*)(void)>(kalvern_new));
    kalvern_class = class_new(name, constructor, nullptr, sizeof(t_kalvern),
                              CLASS_DEFAULT, A_DEFFLOAT, A_DEFFLOAT, A_NULL);
    class_addbang(kalvern_class, klv_onBangMsg);
    klvAddLiveMethods(kalvern_class);
    /* a module whose sample paths are absolute as built asks Pd nothing */
    if (klvSamplesBesideModule)
        klvPlaceTakes("kalvern", class_gethelpdir(kalvern_class));
}
