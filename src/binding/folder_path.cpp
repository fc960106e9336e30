/* The one place that knows how each system names folders. */
#include "folder_path.h"

#include "kalvern_core.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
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

/* 1 when path starts from a root on any system: "/" or a drive ("C:/").
 * Pd's help follows the same test on the folder Pd's "~" gives, so both
 * agree even where the drive form is a relative name. */
static bool startsFromARoot(const char *path)
{
    const char drive = path[0];
    return path[0] == '/' || (((drive >= 'A' && drive <= 'Z') ||
                               (drive >= 'a' && drive <= 'z')) &&
                              path[1] == ':' && path[2] == '/');
}

extern "C" int klvUserTakesFolder(char *folder, size_t size)
{
    /* Pd's "~": HOME, on Windows USERPROFILE, trailing slashes dropped as
     * Pd's [file glob] drops them */
    static const char takes[] = "/Documents/Pd/kalvern/TB";
#ifdef _WIN32
    const wchar_t *home = _wgetenv(L"USERPROFILE");
    const int room = size > 32767 ? 32767 : static_cast<int>(size);
    if (!home || !*home ||
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, home, -1, folder,
                            room, nullptr, nullptr) <= 0)
        return 0;
    for (char *c = folder; *c; c++)
        if (*c == '\\')
            *c = '/';
    size_t length = std::strlen(folder);
#else
    const char *home = std::getenv("HOME");
    if (!home || !*home)
        return 0;
    size_t length = std::strlen(home);
    if (length >= size)
        return 0;
    std::memcpy(folder, home, length);
#endif
    while (length > 0 && folder[length - 1] == '/')
        length--;
    if (length + sizeof takes > size)
        return 0;
    std::memcpy(folder + length, takes, sizeof takes);
    return startsFromARoot(folder) ? 1 : 0;
}
