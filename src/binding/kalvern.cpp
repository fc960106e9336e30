/* The class shell: registration, creation, and the reference run that a
 * bang starts. */
#include "kalvern.h"
#include "folder_path.h"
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

/* The user's own takes, in a module that reads the TB/ beside itself:
 * take 1 and take 2 of each folder, in the order asked; empty where there
 * is no such folder.  Set by kalvern_setup. */
static char userTakeFiles[KLV_USER_TAKES_FOLDERS][2][KLV_PATH_CAPACITY];

extern "C" void klvNextTakes(const char **file1, const char **file2)
{
    /* asked at every bang, so takes recorded while Pd runs are read at the
     * next one; both or neither, as one take of each pair would be
     * meaningless */
    for (auto &takes : userTakeFiles)
        if (takes[0][0] && klvIsRegularFile(takes[0]) &&
            klvIsRegularFile(takes[1]))
        {
            *file1 = takes[0];
            *file2 = takes[1];
            return;
        }
    *file1 = klvSampleFile1;
    *file2 = klvSampleFile2;
}

static KLV_HANDLER_BODY void referenceRun(t_kalvern *x)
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

extern "C" void klv_onBangMsg(t_kalvern *x)
{
    const PdState pd;
    referenceRun(x);
}

/* The user's takes folder, outside the package folder: an update of the
 * package removes kalvern/ and everything in it, but not this. */
static void placeUserTakes()
{
    char folder[KLV_PATH_CAPACITY];
    for (int choice = 0; choice < KLV_USER_TAKES_FOLDERS; choice++)
    {
        char(&takes)[2][KLV_PATH_CAPACITY] = userTakeFiles[choice];
        takes[0][0] = '\0';
        takes[1][0] = '\0';
        if (!klvUserTakesFolder(choice, folder, sizeof folder) ||
            !klvJoinPath(takes[0], folder, "input1.txt") ||
            !klvJoinPath(takes[1], folder, "input2.txt"))
            takes[0][0] = '\0';
    }
}

static void reportUnusableSamplePaths(const char *why)
{
    pd_error(nullptr,
             "kalvern: the folder kalvern was loaded from is %s, so its "
             "sample files can't be read",
             why);
}

/* Makes the relative sample paths absolute under folder, the one Pd loaded
 * the module from.  Both stay empty, so every bang reports them, when the
 * folder is unknown or too long: a cut path would read some other file. */
static void placeSamplesIn(const char *folder, const char *relative1,
                           const char *relative2)
{
    static char path1[KLV_PATH_CAPACITY];
    static char path2[KLV_PATH_CAPACITY];
    static const char tooLong[] = "too long for a sample path of 4095 bytes";
    static_assert(KLV_PATH_CAPACITY == 4096, "the message names the room");
    klvSampleFile1 = "";
    klvSampleFile2 = "";
    if (!folder || !*folder)
    {
        reportUnusableSamplePaths("unknown");
        return;
    }
    /* a relative folder is taken from where Pd runs now, so that a later
     * change of the working folder can't point the paths elsewhere */
    char workingFolder[KLV_PATH_CAPACITY];
    char absolute[KLV_PATH_CAPACITY];
    if (!klvIsAbsolutePath(folder))
    {
        if (!klvWorkingFolder(workingFolder, sizeof workingFolder))
        {
            reportUnusableSamplePaths(errno == ERANGE ? tooLong : "unknown");
            return;
        }
        if (!klvJoinPath(absolute, workingFolder, folder))
        {
            reportUnusableSamplePaths(tooLong);
            return;
        }
        folder = absolute;
    }
    if (!klvJoinPath(path1, folder, relative1) ||
        !klvJoinPath(path2, folder, relative2))
    {
        reportUnusableSamplePaths(tooLong);
        return;
    }
    klvSampleFile1 = path1;
    klvSampleFile2 = path2;
}

/* The relative sample paths as built, taken at the first setup so that a
 * later one starts from them again.  Not function-local statics: their
 * guards would make the module need the C++ runtime library. */
static const char *relativeSampleFile1 = nullptr;
static const char *relativeSampleFile2 = nullptr;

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
    if (klvSamplesBesideModule)
    {
        if (!relativeSampleFile1)
        {
            relativeSampleFile1 = klvSampleFile1;
            relativeSampleFile2 = klvSampleFile2;
        }
        placeSamplesIn(class_gethelpdir(kalvern_class), relativeSampleFile1,
                       relativeSampleFile2);
        placeUserTakes();
    }
}
