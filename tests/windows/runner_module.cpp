/* The wine runner's kalvern_setup: finds the module beside the runner under
 * the names a Windows Pd tries, loads it as Pd's loader does (its folder as
 * the DLL folder, then LoadLibrary and GetProcAddress), tells the stand-in
 * the folder it came from, and calls the module's own setup. */
#include "host_stub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace
{

/* The console is compared byte for byte with Linux's: no CR before LF. */
const int binaryStdout = _setmode(_fileno(stdout), _O_BINARY);

/* Pd 0.54 on: its own name, the float-size agnostic one, then the names
 * Pd 0.51 to 0.53 try. */
const char *const fileNames[] = {"kalvern.windows-amd64-32.dll",
                                 "kalvern.windows-amd64-0.dll",
                                 "kalvern.m_amd64", "kalvern.dll"};

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "kalvern_runner: %s\n", why.c_str());
    std::exit(2);
}

/* The runner's folder in UTF-16, as Windows names it: a narrow name would
 * lose every character outside the system's code page. */
std::wstring runnerFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        fail("can't tell where the runner is");
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

/* Pd hands every name around in UTF-8. */
std::string utf8(const std::wstring &wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr,
                                         0, nullptr, nullptr);
    std::string text(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0], size,
                            nullptr, nullptr);
    return text;
}

} // namespace

extern "C" void kalvern_setup(void)
{
    (void)binaryStdout;
    const std::wstring folder = runnerFolder();
    for (const char *name : fileNames)
    {
        const std::wstring file =
            folder + L"\\" + std::wstring(name, name + std::strlen(name));
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        /* as Pd's loader does, with the wide calls */
        SetDllDirectoryW(folder.c_str());
        HMODULE module = LoadLibraryW(file.c_str());
        SetDllDirectoryW(nullptr);
        if (!module)
            fail("can't load " + utf8(file) + " (error " +
                 std::to_string(GetLastError()) + ")");
        auto setup = reinterpret_cast<void (*)(void)>(
            GetProcAddress(module, "kalvern_setup"));
        if (!setup)
            fail(utf8(file) + " has no kalvern_setup");
        /* Pd names the folder in UTF-8 with forward slashes, as on every
         * system; or as its search path has it, which may be relative
         * (-path ext): KALVERN_RUNNER_FOLDER stands for such an entry */
        std::string pdFolder = utf8(folder);
        for (char &c : pdFolder)
            if (c == '\\')
                c = '/';
        const char *given = std::getenv("KALVERN_RUNNER_FOLDER");
        host::setModuleFolder(given && *given ? given : pdFolder.c_str());
        /* wine sets USERPROFILE from the Unix user's name:
         * KALVERN_RUNNER_PROFILE stands for a user folder of any name */
        const wchar_t *profile = _wgetenv(L"KALVERN_RUNNER_PROFILE");
        if (profile && *profile)
            _wputenv((std::wstring(L"USERPROFILE=") + profile).c_str());
        setup();
        return;
    }
    fail("no kalvern module in " + utf8(folder));
}
