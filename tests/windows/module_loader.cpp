/*
 * Loads a Pd module from its DLL and returns its setup function, converting names between the
 * UTF-8 of its callers and the UTF-16 of the wide Windows calls. loadModule tries the endings in
 * order in one folder, takes the first file it finds, looks up in it the name setupName makes, and
 * only then fills folderOut. A module that is missing, won't load or lacks that function ends the
 * process through fail, with status 2.
 */
#include "module_loader.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace runner
{

void fail(const std::string &why)
{
    std::fprintf(stderr, "kalvern runner: %s\n", why.c_str());
    std::exit(2);
}

std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr,
                                         0, nullptr, nullptr);
    // The -1 above makes size count the ending NUL: "ab" gives 3, and the string is made 2 long. A
    // failed conversion gives 0 and so an empty string.
    std::string out(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size,
                            nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string &text)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    return out;
}

std::string setupName(const std::string &className)
{
    std::string name;
    bool escaped = false;
    // Unsigned, so a byte above 0x7f prints as its own two hex digits, not sign-extended. Each
    // byte of a UTF-8 character is escaped by itself.
    for (unsigned char c : className)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_';
        if (plain)
            name += char(c);
        else
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", c);
            name += hex;
            escaped = true;
        }
    }
    return escaped ? "setup_" + name : name + "_setup";
}

/* Pd 0.54 on: its own ending, the float-size agnostic one, then the
 * endings Pd 0.51 to 0.53 try. */
static const char *const endings[] = {
    ".windows-amd64-32.dll", ".windows-amd64-0.dll", ".m_amd64", ".dll"};

Setup loadModule(const std::wstring &folder, const std::string &object,
                 std::string &folderOut)
{
    const size_t slash = object.find_last_of('/');
    const std::string className =
        slash == std::string::npos ? object : object.substr(slash + 1);
    std::wstring path = wide(object);
    for (wchar_t &c : path)
        if (c == L'/')
            c = L'\\';
    for (const char *ending : endings)
    {
        const std::wstring file = folder + L"\\" + path + wide(ending);
        // A file that isn't found moves on to the next ending; one that exists but won't load ends
        // the run, and no later ending is tried.
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        const std::wstring moduleFolder =
            file.substr(0, file.find_last_of(L'\\'));
        /* as Pd's loader does, with the wide calls */
        SetDllDirectoryW(moduleFolder.c_str());
        HMODULE module = LoadLibraryW(file.c_str());
        SetDllDirectoryW(nullptr);
        if (!module)
            fail("can't load " + utf8(file) + " (error " +
                 std::to_string(GetLastError()) + ")");
        const std::string setup = setupName(className);
        auto function =
            reinterpret_cast<Setup>(GetProcAddress(module, setup.c_str()));
        if (!function)
            fail(utf8(file) + " has no " + setup);
        /* Pd names the folder in UTF-8 with forward slashes, as on every
         * system */
        folderOut = utf8(moduleFolder);
        for (char &c : folderOut)
            if (c == '\\')
                c = '/';
        return function;
    }
    fail("no module of " + object + " in " + utf8(folder));
}

} // namespace runner
