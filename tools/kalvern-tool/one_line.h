/* Text that must stay one line of the tool's output: a file name, a line
 * of a sample file. */
#ifndef KALVERN_TOOL_ONE_LINE_H
#define KALVERN_TOOL_ONE_LINE_H

#include <cstdio>
#include <string>

namespace tool
{

/* Control characters escaped, C-style; every other byte as it is. */
inline std::string oneLine(const std::string &text)
{
    std::string shown;
    for (const char c : text)
    {
        const unsigned char byte = static_cast<unsigned char>(c);
        char escaped[8];
        if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\r')
            shown += "\\r";
        else if (byte < 0x20 || byte == 0x7f)
        {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        }
        else
            shown += c;
    }
    return shown;
}

} // namespace tool

#endif
