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

/* Writes the user's own takes folder, <documents>/Pd/kalvern/TB, into
 * folder: <documents> is Pd's documents folder, $HOME/Documents (Pd's
 * "~/Documents"), or on Windows the Documents folder as Windows reports
 * it, wherever the user moved it.  Returns 1, or 0 when that folder is
 * unknown or does not fit. */
int klvUserTakesFolder(char *folder, size_t size);

#ifdef __cplusplus
}
#endif

#endif
