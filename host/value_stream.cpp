#include "value_stream.h"
#include "host_stub.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace host
{
namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' ||
           c == '\v';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* What Pd's parser takes for a float atom; anything else it keeps as a
 * symbol, which a number inlet refuses. */
bool isPdNumber(const std::string &word)
{
    size_t k = 0, n = word.size();
    if (k < n && word[k] == '-')
        k++;
    size_t digits = 0;
    while (k < n && isDigit(word[k]))
        k++, digits++;
    if (k < n && word[k] == '.')
        for (k++; k < n && isDigit(word[k]); k++)
            digits++;
    if (digits == 0)
        return false;
    if (k < n && (word[k] == 'e' || word[k] == 'E'))
    {
        k++;
        if (k < n && (word[k] == '+' || word[k] == '-'))
            k++;
        size_t exponent = 0;
        while (k < n && isDigit(word[k]))
            k++, exponent++;
        if (exponent == 0)
            return false;
    }
    return k == n;
}

std::string lineError(const std::string &path, long number, const char *what,
                      const std::string &word)
{
    /* keep the message one line even for a long or binary line */
    std::string shown = word.size() > 40 ? word.substr(0, 40) + "..." : word;
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) > 0x7e)
            c = '?';
    return path + ":" + std::to_string(number) + ": " + what + ": " + shown;
}

/* The float Pd stores for a number it reads as a double: the nearest, and
 * infinite from halfway between the largest float and 2^128 on (a tie goes
 * to the even 2^128), as IEEE 754 converts.  Written out, so that no
 * conversion here leaves the range of a float. */
float asPdFloat(double value)
{
    const double overflow = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
    if (std::fabs(value) >= overflow)
        return static_cast<float>(std::copysign(INFINITY, value));
    if (std::fabs(value) > FLT_MAX)
        return value > 0 ? FLT_MAX : -FLT_MAX;
    return static_cast<float>(value);
}

} // namespace

bool readValueStream(const std::string &path, std::vector<float> &values,
                     std::string &error)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "r"),
                                                std::fclose);
    if (!file)
    {
        error = "can't open stream file " + path + ": " + std::strerror(errno);
        return false;
    }
    values.clear();
    char *buffer = nullptr;
    size_t capacity = 0;
    long number = 0;
    ssize_t length;
    bool ok = true;
    while ((length = getline(&buffer, &capacity, file.get())) >= 0)
    {
        number++;
        size_t begin = 0, end = size_t(length);
        while (begin < end && isBlank(buffer[begin]))
            begin++;
        while (end > begin && isBlank(buffer[end - 1]))
            end--;
        const std::string word(buffer + begin, end - begin);
        if (word.empty())
            continue;
        if (!isPdNumber(word))
        {
            error = lineError(path, number, "not a number", word);
            ok = false;
            break;
        }
        values.push_back(asPdFloat(std::strtod(word.c_str(), nullptr)));
    }
    const int readError = errno;
    std::free(buffer);
    if (ok && std::ferror(file.get()))
    {
        error =
            "can't read stream file " + path + ": " + std::strerror(readError);
        return false;
    }
    return ok;
}

void playStream(t_kalvern *x, int inlet, const std::vector<float> &values)
{
    for (float v : values)
        inletFloat(x, inlet, v);
}

} // namespace host
