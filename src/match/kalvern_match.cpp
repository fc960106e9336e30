/* [kalvern.match]: the class, its creation and its handlers.  An outlet
 * call runs the patch, which may send to this object again before the
 * call returns: every handler changes the record before its first outlet
 * call, sends what it holds in locals, and reads nothing after it. */
#include "kalvern_match.h"
#include "binding/pd_state.h"
#include "binding/takes_location.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(offsetof(t_kalvern_match, x_obj) == 0,
              "t_object must be the very first thing in the record");
static_assert(std::is_standard_layout<t_kalvern_match>::value,
              "the record is shared with C code and the host");

static t_class *kalvern_match_class = nullptr;

/* what klvSlidingGridSize asks for */
static const size_t windowAlignment = 16;

/* [kalvern]'s tolerance, 1.25 %, as a percent */
static const float defaultPercent = 1.25f;

/* Reads the two takes into takes: from the patch, from the files named at
 * creation, or from the default takes.  Every take that can't be read is
 * told in its own error line; 0 then. */
static int readTakes(t_kalvern_match *x,
                     float takes[KLV_TAKES][KLV_SIGNAL_LENGTH])
{
    const char *defaults[KLV_TAKES] = {nullptr, nullptr};
    klvNextTakes(&defaults[0], &defaults[1]);
    int read = 1;
    for (int i = 0; i < KLV_TAKES; i++)
    {
        if (x->fromPatch[i])
            std::memcpy(takes[i], x->patchTake[i], sizeof x->patchTake[i]);
        else if (!klvReadTakeFile(x, x->canvas,
                                  x->takeFile[i] ? x->takeFile[i]->s_name
                                                 : defaults[i],
                                  takes[i]))
            read = 0;
    }
    return read;
}

static void referenceRun(t_kalvern_match *x)
{
    float takes[KLV_TAKES][KLV_SIGNAL_LENGTH];
    if (!readTakes(x, takes))
        return;
    /* by the window's own grid, which allocates nothing: the total a whole
     * build of take 1 against take 2 gives, filed as [kalvern] files its
     * reference, as the float of that total; the window is left empty */
    const float reference =
        klvNearestFloat(klvSlidingGridTotalOf(x->window, takes[0], takes[1]));
    x->referenceTotal = reference;
    x->referenceMade = 1;
    x->matched = 0;
    t_outlet *const out = x->referenceOutlet;
    outlet_float(out, reference);
}

static void kalvern_match_bang(t_kalvern_match *x)
{
    klv::inPdState(referenceRun, x);
}

/* A number is rounded to the nearest float on arrival, as [kalvern] rounds
 * it: pd64 gives single-precision Pd's totals. */
static void compareValue(t_kalvern_match *x, t_floatarg arriving)
{
    const float value = klvNearestFloat(arriving);
    /* values come at sensor rates: one dropped says nothing */
    if (!x->referenceMade || x->matched)
        return;
    double exact = 0.0;
    if (!klvSlidingGridPush(x->window, value, &exact))
        return;
    /* as [kalvern] keeps its compareValue */
    const float total = klvNearestFloat(exact);
    const int verdict = klvIsMatchWithin(total, x->referenceTotal, x->fraction);
    x->matched = verdict;
    t_outlet *const totalOut = x->totalOutlet;
    t_outlet *const verdictOut = x->verdictOutlet;
    outlet_float(totalOut, total);
    outlet_float(verdictOut, t_float(verdict));
}

static void kalvern_match_float(t_kalvern_match *x, t_floatarg value)
{
    klv::inPdState(compareValue, x, value);
}

/* A list of one number is a value, as Pd makes it ([text get] sends
 * them so) and an empty one a bang; any other would be cut to its first
 * number by Pd, and a take from [array get] lost without a word. */
static void listValue(t_kalvern_match *x, int argc, const t_atom *argv)
{
    if (argc == 0)
        referenceRun(x);
    else if (argc == 1 && argv[0].a_type == A_FLOAT)
        compareValue(x, atom_getfloat(&argv[0]));
    else
        errorLine(x,
                  "kalvern.match: a list of %d is no value: a take comes as "
                  "take1 or take2 and 200 numbers",
                  argc);
}

static void kalvern_match_list(t_kalvern_match *x, t_symbol *, int argc,
                               t_atom *argv)
{
    klv::inPdState(listValue, x, argc, argv);
}

static void setTolerance(t_kalvern_match *x, int argc, const t_atom *argv)
{
    if (argc != 1 || argv[0].a_type != A_FLOAT)
    {
        errorLine(x, "kalvern.match: %s",
                  "tolerance takes one number, a percent");
        return;
    }
    /* a float as every number here, so pd64 judges as Pd does */
    const float percent = klvNearestFloat(atom_getfloat(&argv[0]));
    if (!(percent >= 0.0f) || std::isinf(percent))
    {
        errorLine(x,
                  "kalvern.match: tolerance %g: a percent is a finite "
                  "number of 0 or more",
                  double(percent));
        return;
    }
    x->fraction = double(percent) / 100.0;
}

static void kalvern_match_tolerance(t_kalvern_match *x, t_symbol *, int argc,
                                    t_atom *argv)
{
    klv::inPdState(setTolerance, x, argc, argv);
}

static void listenAgain(t_kalvern_match *x)
{
    x->matched = 0;
    klvSlidingGridEmpty(x->window);
}

static void kalvern_match_listen(t_kalvern_match *x)
{
    klv::inPdState(listenAgain, x);
}

static void setTake(t_kalvern_match *x, int which, int argc, const t_atom *argv)
{
    if (argc != KLV_SIGNAL_LENGTH)
    {
        errorLine(x,
                  "kalvern.match: take%d: a take is %d numbers, this list "
                  "has %d",
                  which + 1, int(KLV_SIGNAL_LENGTH), argc);
        return;
    }
    for (int i = 0; i < argc; i++)
        if (argv[i].a_type != A_FLOAT)
        {
            errorLine(x,
                      "kalvern.match: take%d: a take is numbers only, item "
                      "%d is not one",
                      which + 1, i + 1);
            return;
        }
    for (int i = 0; i < argc; i++)
        x->patchTake[which][i] = klvNearestFloat(atom_getfloat(&argv[i]));
    x->fromPatch[which] = 1;
}

static void kalvern_match_take1(t_kalvern_match *x, t_symbol *, int argc,
                                t_atom *argv)
{
    klv::inPdState(setTake, x, 0, argc, argv);
}

static void kalvern_match_take2(t_kalvern_match *x, t_symbol *, int argc,
                                t_atom *argv)
{
    klv::inPdState(setTake, x, 1, argc, argv);
}

/* Two file names, or none for the default takes.  Anything else is told
 * in one error line, and the object reads the default takes: a box that
 * Pd can't create would lose its connections. */
static void nameTakes(t_kalvern_match *x, int argc, const t_atom *argv)
{
    if (argc == 0)
        return;
    if (argc != KLV_TAKES)
    {
        errorLine(x,
                  "kalvern.match: the arguments are two take files or none, "
                  "not %d: the default takes are read",
                  argc);
        return;
    }
    for (int i = 0; i < KLV_TAKES; i++)
        if (argv[i].a_type != A_SYMBOL)
        {
            errorLine(x,
                      "kalvern.match: argument %d is no file name: the "
                      "default takes are read",
                      i + 1);
            return;
        }
    for (int i = 0; i < KLV_TAKES; i++)
        x->takeFile[i] = argv[i].a_w.w_symbol;
}

static void kalvern_match_free(t_kalvern_match *x)
{
    if (x->windowBytes)
        freebytes(x->windowBytes, klvSlidingGridSize() + windowAlignment);
}

static void *makeObject(int argc, const t_atom *argv)
{
    /* the host zero-fills the record */
    t_kalvern_match *x =
        reinterpret_cast<t_kalvern_match *>(pd_new(kalvern_match_class));
    /* Pd's getbytes promises no more than malloc's alignment */
    x->windowBytes = getbytes(klvSlidingGridSize() + windowAlignment);
    if (!x->windowBytes)
    {
        pd_free(&x->x_obj.ob_pd);
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(x->windowBytes);
    x->window = reinterpret_cast<KlvSlidingGrid *>(
        (start + windowAlignment - 1) & ~uintptr_t(windowAlignment - 1));
    x->verdictOutlet = outlet_new(&x->x_obj, &s_float);
    x->totalOutlet = outlet_new(&x->x_obj, &s_float);
    x->referenceOutlet = outlet_new(&x->x_obj, &s_float);
    x->canvas = canvas_getcurrent();
    x->fraction = double(defaultPercent) / 100.0;
    nameTakes(x, argc, argv);
    return x;
}

static void *kalvern_match_new(t_symbol *, int argc, t_atom *argv)
{
    return klv::inPdState(makeObject, argc, argv);
}

extern "C" KLV_EXPORT void setup_kalvern0x2ematch(void)
{
    /* through void (*)(void), the generic function type, as Pd's own
     * classes cast their methods */
    const auto method = [](auto function) {
        return reinterpret_cast<t_method>(
            reinterpret_cast<void (*)(void)>(function));
    };
    kalvern_match_class =
        class_new(gensym("kalvern.match"),
                  reinterpret_cast<t_newmethod>(
                      reinterpret_cast<void (*)(void)>(kalvern_match_new)),
                  method(kalvern_match_free), sizeof(t_kalvern_match),
                  CLASS_DEFAULT, A_GIMME, A_NULL);
    class_addbang(kalvern_match_class, method(kalvern_match_bang));
    class_addfloat(kalvern_match_class, method(kalvern_match_float));
    class_addlist(kalvern_match_class, method(kalvern_match_list));
    class_addmethod(kalvern_match_class, method(kalvern_match_tolerance),
                    gensym("tolerance"), A_GIMME, A_NULL);
    class_addmethod(kalvern_match_class, method(kalvern_match_listen),
                    gensym("listen"), A_NULL);
    class_addmethod(kalvern_match_class, method(kalvern_match_take1),
                    gensym("take1"), A_GIMME, A_NULL);
    class_addmethod(kalvern_match_class, method(kalvern_match_take2),
                    gensym("take2"), A_GIMME, A_NULL);
    /* a module whose default takes are absolute as built asks Pd nothing */
    if (klvSamplesBesideModule)
        klvPlaceTakes("kalvern.match", class_gethelpdir(kalvern_match_class));
}
