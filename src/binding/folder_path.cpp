/* The one place that knows how each system names folders. */
#include "folder_path.h"

#include "kalvern_core.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
/* defines FOLDERID_Documents here, so no GUID library is linked in */
#include <initguid.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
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

/* Writes the documents folder into folder, as UTF-8 with forward slashes,
 * the way Pd spells folders; 0 when unknown or too long. */
static int documentsFolder(int choice, char *folder, size_t size)
{
#ifdef _WIN32
    static const char documents[] = "/Documents";
    const int room = size > 32767 ? 32767 : static_cast<int>(size);
    int written = 0;
    if (choice == 0)
    {
        wchar_t *wide = nullptr;
        if (SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &wide) == S_OK)
            written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide,
                                          -1, folder, room, nullptr, nullptr);
        CoTaskMemFree(wide);
    }
    else if (const wchar_t *profile = _wgetenv(L"USERPROFILE"))
        written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, profile,
                                      -1, folder, room, nullptr, nullptr);
    if (written <= 0)
        return 0;
    for (char *c = folder; *c; c++)
        if (*c == '\\')
            *c = '/';
    if (choice == 1)
    {
        const size_t length = std::strlen(folder);
        if (length + sizeof documents > size)
            return 0;
        std::memcpy(folder + length, documents, sizeof documents);
    }
    return 1;
#else
    if (choice != 0)
        return 0;
    /* Pd's "~" is $HOME alone; a relative one would move with the working
     * folder */
    const char *home = std::getenv("HOME");
    static const char documents[] = "/Documents";
    if (!home || !klvIsAbsolutePath(home))
        return 0;
    size_t length = std::strlen(home);
    while (length > 0 && home[length - 1] == '/')
        length--;
    if (length + sizeof documents > size)
        return 0;
    std::memcpy(folder, home, length);
    std::memcpy(folder + length, documents, sizeof documents);
    return 1;
#endif
}

extern "C" int klvUserTakesFolder(int choice, char *folder, size_t size)
{
    static const char takes[] = "/Pd/kalvern/TB";
    if (!documentsFolder(choice, folder, size))
        return 0;
    const size_t length = std::strlen(folder);
    if (length + sizeof takes > size)
        return 0;
    std::memcpy(folder + length, takes, sizeof takes);
    if (choice > 0)
    {
        char first[KLV_PATH_CAPACITY];
        if (klvUserTakesFolder(0, first, sizeof first) &&
            std::strcmp(first, folder) == 0)
            return 0;
    }
    return 1;
}
