/* Where a bang finds its two takes: the sample files fixed when the module
 * was built, made absolute under the module's folder when it reads the TB/
 * beside itself, or the user's own takes folder when that holds both. */
#include "takes_location.h"
#include "folder_path.h"
#include "kalvern_core.h"

#include "m_pd.h"

#include <cerrno>
#include <cstring>

/* The user's own takes, in a module that reads the TB/ beside itself:
 * take 1 and take 2; empty when there is no such folder.  Set by
 * klvPlaceTakes. */
static char userTakeFiles[2][KLV_PATH_CAPACITY];

extern "C" void klvNextTakes(const char **file1, const char **file2)
{
    /* asked at every bang, so takes recorded while Pd runs are read at the
     * next one; both or neither, as one take of each pair would be
     * meaningless */
    if (userTakeFiles[0][0] && klvIsRegularFile(userTakeFiles[0]) &&
        klvIsRegularFile(userTakeFiles[1]))
    {
        *file1 = userTakeFiles[0];
        *file2 = userTakeFiles[1];
        return;
    }
    *file1 = klvSampleFile1;
    *file2 = klvSampleFile2;
}

/* The user's takes folder, outside the package folder: an update of the
 * package removes kalvern/ and everything in it, but not this.  A take's
 * path Pd can't hold (MAXPDSTRING) is one the help can't look at or its
 * recorder write: no folder then, as the help decides. */
static void placeUserTakes()
{
    char folder[KLV_PATH_CAPACITY];
    if (!klvUserTakesFolder(folder, sizeof folder) ||
        !klvJoinPath(userTakeFiles[0], folder, "input1.txt") ||
        !klvJoinPath(userTakeFiles[1], folder, "input2.txt") ||
        std::strlen(userTakeFiles[0]) >= MAXPDSTRING)
        userTakeFiles[0][0] = '\0';
}

static void reportUnusableSamplePaths(const char *objectName, const char *why)
{
    pd_error(nullptr,
             "%s: the folder %s was loaded from is %s, so its sample files "
             "can't be read",
             objectName, objectName, why);
}

/* Makes the relative sample paths absolute under folder, the one Pd loaded
 * the module from.  Both stay empty, so every bang reports them, when the
 * folder is unknown or too long: a cut path would read some other file. */
static void placeSamplesIn(const char *objectName, const char *folder,
                           const char *relative1, const char *relative2)
{
    static char path1[KLV_PATH_CAPACITY];
    static char path2[KLV_PATH_CAPACITY];
    static const char tooLong[] = "too long for a sample path of 4095 bytes";
    static_assert(KLV_PATH_CAPACITY == 4096, "the message names the room");
    klvSampleFile1 = "";
    klvSampleFile2 = "";
    if (!folder || !*folder)
    {
        reportUnusableSamplePaths(objectName, "unknown");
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
            reportUnusableSamplePaths(objectName,
                                      errno == ERANGE ? tooLong : "unknown");
            return;
        }
        if (!klvJoinPath(absolute, workingFolder, folder))
        {
            reportUnusableSamplePaths(objectName, tooLong);
            return;
        }
        folder = absolute;
    }
    if (!klvJoinPath(path1, folder, relative1) ||
        !klvJoinPath(path2, folder, relative2))
    {
        reportUnusableSamplePaths(objectName, tooLong);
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

extern "C" void klvPlaceTakes(const char *objectName, const char *moduleFolder)
{
    if (!klvSamplesBesideModule)
        return;
    if (!relativeSampleFile1)
    {
        relativeSampleFile1 = klvSampleFile1;
        relativeSampleFile2 = klvSampleFile2;
    }
    placeSamplesIn(objectName, moduleFolder, relativeSampleFile1,
                   relativeSampleFile2);
    placeUserTakes();
}
