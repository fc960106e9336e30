/* printf into a std::string, for the programs built on the stand-in that
 * compose console lines or markup. */
#ifndef KALVERN_TEXT_FORMAT_H
#define KALVERN_TEXT_FORMAT_H

#include <string>

namespace host
{

std::string formatted(const char *fmt, ...)
    __attribute__((format(printf, 1, 2)));

} // namespace host

#endif
