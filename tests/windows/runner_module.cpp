/* The wine runner's kalvern_setup: finds the module beside the runner under
 * the names a Windows Pd tries, loads it as Pd's loader does (its folder as
 * the DLL folder, then LoadLibrary and GetProcAddress), tells the stand-in
 * the folder it came from, and calls the module's own setup. */
#include "host_stub.h"
#include "module_loader.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

namespace
{

/* The console is compared byte for byte with Linux's: no CR before LF. */
const int binaryStdout = _setmode(_fileno(stdout), _O_BINARY);

/* The runner's folder in UTF-16, as Windows names it: a narrow name would
 * lose every character outside the system's code page. */
std::wstring runnerFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        runner::fail("can't tell where the runner is");
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L'\\'));
}

} // namespace

extern "C" void kalvern_setup(void)
{
    (void)binaryStdout;
    std::string pdFolder;
    const runner::Setup setup =
        runner::loadModule(runnerFolder(), "kalvern", pdFolder);
    /* or as Pd's search path has it, which may be relative (-path ext):
     * KALVERN_RUNNER_FOLDER stands for such an entry */
    const char *given = std::getenv("KALVERN_RUNNER_FOLDER");
    host::setModuleFolder(given && *given ? given : pdFolder.c_str());
    /* wine sets USERPROFILE from the Unix user's name:
     * KALVERN_RUNNER_PROFILE stands for a user folder of any name */
    const wchar_t *profile = _wgetenv(L"KALVERN_RUNNER_PROFILE");
    if (profile && *profile)
        _wputenv((std::wstring(L"USERPROFILE=") + profile).c_str());
    setup();
}
