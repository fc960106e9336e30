/* The one place that knows how each system names folders. */
#include "folder_path.h"

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

static bool isSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

extern "C" int klvIsAbsolutePath(const char *path)
{
    if (isSeparator(path[0]))
        return 1;
#ifdef _WIN32
    const char drive = path[0];
    if (((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) &&
        path[1] == ':' && isSeparator(path[2]))
        return 1;
#endif
    return 0;
}

extern "C" int klvWorkingFolder(char *folder, size_t size)
{
#ifdef _WIN32
    /* size beyond int can't be asked for; a folder that long can't exist */
    const int room = size > 32767 ? 32767 : static_cast<int>(size);
    if (!_getcwd(folder, room))
        return 0;
    /* as Pd spells it: forward slashes throughout */
    for (char *c = folder; *c; c++)
        if (*c == '\\')
            *c = '/';
#else
    if (!getcwd(folder, size))
        return 0;
#endif
    return 1;
}
