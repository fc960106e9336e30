/* Folder names as the system spells them: Pd hands the module "/..." on
 * POSIX systems and "C:/..." on Windows. */
#ifndef KALVERN_FOLDER_PATH_H
#define KALVERN_FOLDER_PATH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when path starts from a root: "/", or on Windows also a drive ("C:/",
 * "C:\") or a share ("\\server\..."). */
int klvIsAbsolutePath(const char *path);

/* Writes the working folder, names joined by "/", into folder (size bytes);
 * returns 1, or 0 with errno set (ERANGE when it does not fit). */
int klvWorkingFolder(char *folder, size_t size);

enum
{
    KLV_USER_TAKES_FOLDERS = 2
};

/* Writes a folder of the user's own takes, <documents>/Pd/kalvern/TB, into
 * folder.  Choice 0: <documents> is $HOME/Documents (Pd's "~/Documents"),
 * or on Windows the Documents folder as Windows reports it, wherever the
 * user moved it.  Choice 1, on Windows only: Pd's own "~/Documents",
 * %USERPROFILE%\Documents, where a patch (the help's recorder) writes when
 * the user moved Documents elsewhere.  Returns 1, or 0 when that folder is
 * unknown, does not fit, or (choice 1) is choice 0's. */
int klvUserTakesFolder(int choice, char *folder, size_t size);

#ifdef __cplusplus
}
#endif

#endif
