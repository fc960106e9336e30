#include "value_stream.h"
#include "host_stub.h"

#include "c_locale.h"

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

/* One line and its end, however long and whatever bytes it holds (getline
 * is POSIX, not in Windows' C library); false at the end of the file or on
 * a read error with nothing read. */
bool readLine(FILE *file, std::string &line)
{
    line.clear();
    for (int c; (c = std::getc(file)) != EOF;)
    {
        line.push_back(static_cast<char>(c));
        if (c == '\n')
            return true;
    }
    return !line.empty();
}

} // namespace

bool readPdFloat(const std::string &word, float &value)
{
    if (!isPdNumber(word))
        return false;
    /* as Pd reads a patch: in the C locale, whatever the process's is */
    const klv::CNumbersScope cNumbers;
    value = klvNearestFloat(klv::readNumberAsC(word.c_str()));
    return true;
}

bool readValueStream(const std::string &path, std::vector<float> &values,
                     std::string &error)
{
    /* binary: Windows' text mode would end the file at a ^Z byte */
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                std::fclose);
    if (!file)
    {
        error = "can't open stream file " + path + ": " + std::strerror(errno);
        return false;
    }
    values.clear();
    std::string line;
    long number = 0;
    bool ok = true;
    while (readLine(file.get(), line))
    {
        number++;
        size_t begin = 0, end = line.size();
        while (begin < end && isBlank(line[begin]))
            begin++;
        while (end > begin && isBlank(line[end - 1]))
            end--;
        const std::string word = line.substr(begin, end - begin);
        if (word.empty())
            continue;
        float value;
        if (!readPdFloat(word, value))
        {
            error = lineError(path, number, "not a number", word);
            ok = false;
            break;
        }
        values.push_back(value);
    }
    const int readError = errno;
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
