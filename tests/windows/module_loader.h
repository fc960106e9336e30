/* What the wine runners share: a module loaded from its DLL as a Windows
 * Pd's loader loads it, and the names Windows and Pd give a folder. */
#ifndef KALVERN_MODULE_LOADER_H
#define KALVERN_MODULE_LOADER_H

#include <string>

namespace runner
{

[[noreturn]] void fail(const std::string &why);

/* UTF-16 as Windows names files, UTF-8 as Pd hands names around. */
std::string utf8(const std::wstring &wide);
std::wstring wide(const std::string &utf8);

/* The setup function Pd looks up for a class: NAME_setup, or for a name
 * with a character no C name holds, setup_ and the name with each such
 * character written 0xHH (kalvern.match: setup_kalvern0x2ematch). */
std::string setupName(const std::string &className);

/* Loads OBJECT (a box's class name, e.g. kalvern/kalvern.match) from
 * FOLDER, one folder of Pd's search path, under the names a Windows Pd
 * tries, and returns its setup function; folderOut is the module's folder
 * as Pd names it, in UTF-8 with forward slashes.  Fails when there is
 * none. */
using Setup = void (*)(void);
Setup loadModule(const std::wstring &folder, const std::string &object,
                 std::string &folderOut);

} // namespace runner

#endif
