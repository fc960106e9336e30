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

/* Writes the folder of the user's own takes into folder: Pd's "~" (HOME,
 * on Windows USERPROFILE, without trailing slashes) followed by
 * /Documents/Pd/kalvern/TB, the folder the help's recorder writes to and
 * kalvern-user-takes.pd names.  Returns 1, or 0 when "~" is unset or empty,
 * when the folder does not start from a root ("/" or a drive such as "C:/",
 * on every system, as the help tests it) or does not fit. */
int klvUserTakesFolder(char *folder, size_t size);

#ifdef __cplusplus
}
#endif

#endif
