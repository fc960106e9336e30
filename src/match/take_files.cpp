/* A take file named in a patch, found as Pd finds a patch's files (its
 * declared paths, the patch's own folder, then Pd's search path) and read
 * by kalvern's sample-file rules.  Pd's canvas_open would open every
 * candidate, and an open of a FIFO waits for a writer: here each one is
 * only looked at, and the one chosen is opened without waiting. */
#include "kalvern_match.h"
#include "binding/folder_path.h"
#include "binding/pd_state.h"

#include "g_canvas.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

struct Search
{
    const char *name;
    char found[KLV_PATH_CAPACITY] = "";
    KlvPathKind kind = KLV_PATH_NOTHING;
    /* the first folder of that name, told when nothing else is found */
    char folder[KLV_PATH_CAPACITY] = "";
};

/* Pd goes on while this returns 1.  Folders are passed over as Pd passes
 * them over; a FIFO or a device ends the search, as Pd would open it. */
int lookIn(const char *directory, void *data)
{
    Search &search = *static_cast<Search *>(data);
    char candidate[KLV_PATH_CAPACITY];
    if (search.kind != KLV_PATH_NOTHING ||
        !klvJoinPath(candidate, directory, search.name))
        return search.kind == KLV_PATH_NOTHING;
    const KlvPathKind kind = klvPathKind(candidate);
    if (kind == KLV_PATH_FOLDER)
    {
        if (!search.folder[0])
            std::memcpy(search.folder, candidate, sizeof candidate);
        return 1;
    }
    if (kind == KLV_PATH_NOTHING)
        return 1;
    search.kind = kind;
    std::memcpy(search.found, candidate, sizeof candidate);
    return 0;
}

} // namespace

extern "C" int klvReadTakeFile(const void *object, const t_glist *canvas,
                               const char *name, float take[KLV_SIGNAL_LENGTH])
{
    Search search;
    search.name = name;
    const char *path = name;
    /* an empty name (a module that can't tell its folder leaves its
     * default takes so) is no file anywhere, and is told so below */
    if (name[0] && !klvIsAbsolutePath(name))
    {
        canvas_path_iterate(canvas, lookIn, &search);
        /* a folder alone is refused below, as anything not a file is */
        if (search.kind != KLV_PATH_NOTHING)
            path = search.found;
        else if (search.folder[0])
            path = search.folder;
        else
        {
            errorLine(object,
                      "kalvern.match: can't find take file %s in the "
                      "patch's folder or on Pd's search path",
                      name);
            return 0;
        }
    }
    const char *refusal = nullptr;
    FILE *file = klvOpenSampleFile(path, &refusal);
    if (!file)
    {
        if (refusal)
            errorLine(object, "kalvern.match: can't read take file %s: %s",
                      path, refusal);
        else
            errorLine(object, "kalvern.match: can't open take file %s: %s",
                      path, std::strerror(errno));
        return 0;
    }
    /* a short file leaves zeros, never what an earlier read left */
    float samples[KLV_SIGNAL_LENGTH] = {};
    klvReadSamples(file, samples, nullptr);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed)
    {
        errorLine(object, "kalvern.match: can't read take file %s: %s", path,
                  std::strerror(error));
        return 0;
    }
    std::memcpy(take, samples, sizeof samples);
    return 1;
}
