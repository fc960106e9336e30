/* Sample files: plain text, one number per line, read in pieces of at most
 * 255 characters.  No host calls here. */
#include "kalvern_core.h"

#include "c_locale.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(O_NONBLOCK)
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#if defined(_WIN32)
#include <windows.h>
#endif

namespace
{

#if defined(_WIN32)
/* Pd names files in UTF-8 on every system; Windows' narrow calls would
 * read the bytes in the system's code page, so a folder such as
 * C:/Users/José could not be opened.  As Pd does: UTF-16 and the wide
 * calls.  False, with errno set, for a name that is no UTF-8 or too long. */
bool toWide(const char *path, wchar_t wide[KLV_PATH_CAPACITY])
{
    if (!MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide,
                             KLV_PATH_CAPACITY))
    {
        errno =
            GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ENAMETOOLONG : EILSEQ;
        return false;
    }
    return true;
}
#endif

/* The system's own calls, all in this one place.  O_NONBLOCK, as an fopen
 * of a FIFO with no writer waits for ever; systems without it have no such
 * files to wait on. */
FILE *openWithoutWaiting(const char *path)
{
#if defined(_WIN32)
    wchar_t wide[KLV_PATH_CAPACITY];
    if (!toWide(path, wide))
        return nullptr;
    /* binary: Windows' text mode would end the file at a ^Z byte */
    return _wfopen(wide, L"rb");
#elif defined(O_NONBLOCK)
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK);
    if (descriptor < 0)
        return nullptr;
    FILE *file = fdopen(descriptor, "r");
    if (!file)
    {
        const int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
#else
    return std::fopen(path, "rb");
#endif
}

#if defined(__linux__) && defined(SYS_statx) && defined(STATX_TYPE)
/* The type bits of what dirfd and path name (flags as fstatat takes them);
 * false when there is nothing there or the system can't tell.  Through the
 * system calls: glibc's fstat and stat are symbols of 2.33 (its statx of
 * 2.28), which would keep the module from loading on older systems.  A
 * kernel before statx (4.11), or a sandbox that refuses it, answers
 * ENOSYS: then the older call, into the kernel's own record, which is
 * glibc's struct stat (struct stat64 on 32-bit systems). */
bool kernelType(int dirfd, const char *path, int flags, unsigned &mode)
{
    struct statx status;
    if (syscall(SYS_statx, dirfd, path, flags, STATX_TYPE, &status) == 0)
    {
        mode = status.stx_mode;
        return (status.stx_mask & STATX_TYPE) != 0;
    }
    if (errno != ENOSYS)
        return false;
#if defined(SYS_newfstatat)
    struct stat old;
    if (syscall(SYS_newfstatat, dirfd, path, &old, flags) != 0)
        return false;
#elif defined(SYS_fstatat64)
    struct stat64 old;
    if (syscall(SYS_fstatat64, dirfd, path, &old, flags) != 0)
        return false;
#else
    errno = ENOSYS;
    return false;
#endif
    mode = unsigned(old.st_mode);
    return true;
}
#endif

/* The type bits of what an open file is; false when the system can't
 * tell. */
bool typeOf(FILE *file, unsigned &mode)
{
#if defined(__linux__) && defined(SYS_statx) && defined(STATX_TYPE)
    return kernelType(fileno(file), "", AT_EMPTY_PATH, mode);
#else
    struct stat status;
    if (fstat(fileno(file), &status) != 0)
        return false;
    mode = unsigned(status.st_mode);
    return true;
#endif
}

/* The type bits of what path names, links followed; false when there is
 * nothing there or the system can't tell. */
bool typeOfPath(const char *path, unsigned &mode)
{
#if defined(_WIN32)
    wchar_t wide[KLV_PATH_CAPACITY];
    if (!toWide(path, wide))
        return false;
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    mode = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? S_IFDIR : S_IFREG;
    return true;
#elif defined(__linux__) && defined(SYS_statx) && defined(STATX_TYPE)
    return kernelType(AT_FDCWD, path, 0, mode);
#else
    struct stat status;
    if (stat(path, &status) != 0)
        return false;
    mode = unsigned(status.st_mode);
    return true;
#endif
}

} // namespace

extern "C" KlvPathKind klvPathKind(const char *path)
{
    unsigned mode = 0;
    if (!typeOfPath(path, mode))
        return KLV_PATH_NOTHING;
    if (S_ISREG(mode))
        return KLV_PATH_REGULAR;
    return S_ISDIR(mode) ? KLV_PATH_FOLDER : KLV_PATH_OTHER;
}

extern "C" int klvIsRegularFile(const char *path)
{
    return klvPathKind(path) == KLV_PATH_REGULAR;
}

extern "C" FILE *klvOpenSampleFile(const char *path, const char **refusal)
{
    *refusal = nullptr;
    FILE *file = openWithoutWaiting(path);
    if (!file)
        return nullptr;
    /* a system that can't tell gets the file read: the descriptor does not
     * block, so nothing waits on it */
    unsigned mode = 0;
    if (!typeOf(file, mode) || S_ISREG(mode))
        return file;
    std::fclose(file);
    *refusal = S_ISDIR(mode) ? std::strerror(EISDIR) : "Not a regular file";
    return nullptr;
}

extern "C" int klvReadPiece(FILE *file, char piece[KLV_PIECE_LENGTH + 1])
{
    int length = 0;
    while (length < KLV_PIECE_LENGTH)
    {
        int ch = getc(file);
        if (ch == EOF)
            break;
        /* text mode folds CR LF into one line end on some systems but not
         * on Linux; fold it here so every system cuts the same pieces */
        if (ch == '\r')
        {
            const int next = getc(file);
            if (next == '\n')
                ch = '\n';
            else if (next != EOF)
                ungetc(next, file);
        }
        piece[length++] = static_cast<char>(ch);
        if (ch == '\n')
            break;
    }
    piece[length] = '\0';
    return length;
}

extern "C" float klvPieceSample(const char *piece, const char **end)
{
    /* strtod in the C locale, not atof: Windows' own atof reads no "nan" or
     * "inf", while MinGW's strtod reads the same numbers as glibc's (a lone "-"
     * is -0 there, +0 here: the same squares); a number past the float range
     * becomes an infinity, as Pd makes it */
    char *numberEnd = nullptr;
    const float sample = klvNearestFloat(klv::readNumberAsC(piece, &numberEnd));
    if (end)
        *end = numberEnd;
    return sample;
}

extern "C" int klvReadSamples(FILE *file, float signal[KLV_SIGNAL_LENGTH],
                              int *truncated)
{
    char piece[KLV_PIECE_LENGTH + 1];
    int stored = 0;
    /* numbers as the C locale reads them, whatever locale another external
     * set (on Windows the scope is what makes them so) */
    const klv::CNumbersScope cNumbers;
    /* stop at a full signal: a huge file costs no more than a small one */
    while (stored < KLV_SIGNAL_LENGTH && klvReadPiece(file, piece) > 0)
        signal[stored++] = klvPieceSample(piece, nullptr);
    if (truncated)
    {
        *truncated = 0;
        if (stored == KLV_SIGNAL_LENGTH && !ferror(file))
        {
            const int next = getc(file);
            *truncated = next != EOF;
        }
    }
    return stored;
}

extern "C" int klvJoinPath(char path[KLV_PATH_CAPACITY], const char *folder,
                           const char *relative)
{
    path[0] = '\0';
    const size_t folderLength = std::strlen(folder);
    const size_t relativeLength = std::strlen(relative);
    const bool needsSlash = folderLength > 0 && folder[folderLength - 1] != '/';
    /* compared piece by piece, so no sum of lengths can wrap */
    size_t room = KLV_PATH_CAPACITY - 1;
    if (folderLength > room)
        return 0;
    room -= folderLength;
    if (needsSlash && room == 0)
        return 0;
    room -= needsSlash ? 1 : 0;
    if (relativeLength > room)
        return 0;
    char *end = path;
    std::memcpy(end, folder, folderLength);
    end += folderLength;
    if (needsSlash)
        *end++ = '/';
    std::memcpy(end, relative, relativeLength);
    end[relativeLength] = '\0';
    return 1;
}
