/* The format of a console line whose numbers come as text
 * (console_line.h). */
#include "console_line.h"

#include <cstring>

namespace klv
{

namespace
{

/* what may stand between a conversion's "%" and its letter; "*" is not
 * among them, since it takes an argument of its own */
bool inSpecification(char c)
{
    return (c >= '0' && c <= '9') || std::strchr("-+ #.hlLqjzt", c);
}

} // namespace

bool numbersAsText(const char *format, const bool *isNumber, size_t count,
                   char *spliced, size_t room)
{
    const size_t length = std::strlen(format);
    if (length >= room)
        return false;
    std::memcpy(spliced, format, length + 1);
    size_t conversion = 0;
    for (char *c = std::strchr(spliced, '%'); c; c = std::strchr(c, '%'))
    {
        c++;
        if (*c == '%')
        {
            c++;
            continue;
        }
        if (conversion == count)
            return false;
        if (isNumber[conversion++])
        {
            if (*c != 'f')
                return false;
            *c++ = 's';
            continue;
        }
        while (*c && inSpecification(*c))
            c++;
        if (!*c || *c == '*')
            return false;
        c++;
    }
    return conversion == count;
}

} // namespace klv
