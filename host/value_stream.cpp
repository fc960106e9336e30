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

/* Pd's parser keeps at most this many characters of a word (MAXPDSTRING):
 * a longer one is no number it reads whole. */
constexpr size_t longestWord = 1000;

/* One line, its leading blanks left out, in bounded memory: what lies past
 * longestWord + 1 characters is not kept, and a line with anything but
 * blanks there can be no number, so reading stops at it (tooLong).  A file
 * of a gigabyte of one line, or a device with no end, costs no more.
 * False at the end of the file, or on a read error, with nothing read. */
bool readLine(FILE *file, std::string &line, bool &tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    for (int c; (c = std::getc(file)) != EOF;)
    {
        any = true;
        if (c == '\n')
            return true;
        const char ch = static_cast<char>(c);
        if (line.empty() && isBlank(ch))
            continue;
        if (line.size() <= longestWord)
            line.push_back(ch);
        else if (!isBlank(ch))
        {
            tooLong = true;
            return true;
        }
    }
    return any;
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
    /* as the sample reader opens its files: without waiting on a FIFO, and
     * what is no regular file refused */
    const char *refusal = nullptr;
    std::unique_ptr<FILE, int (*)(FILE *)> file(
        klvOpenSampleFile(path.c_str(), &refusal), std::fclose);
    if (!file)
    {
        error = std::string(refusal ? "can't read" : "can't open") +
                " stream file " + path + ": " +
                (refusal ? refusal : std::strerror(errno));
        return false;
    }
    values.clear();
    std::string line;
    bool tooLong = false;
    long number = 0;
    while (readLine(file.get(), line, tooLong))
    {
        number++;
        size_t end = line.size();
        while (end > 0 && isBlank(line[end - 1]))
            end--;
        const std::string word = line.substr(0, end);
        if (word.empty() && !tooLong)
            continue;
        float value;
        if (tooLong || word.size() > longestWord || !readPdFloat(word, value))
        {
            error = lineError(path, number, "not a number", word);
            return false;
        }
        values.push_back(value);
    }
    const int readError = errno;
    if (std::ferror(file.get()))
    {
        error =
            "can't read stream file " + path + ": " + std::strerror(readError);
        return false;
    }
    return true;
}

void playStream(t_kalvern *x, int inlet, const std::vector<float> &values)
{
    for (float v : values)
        inletFloat(x, inlet, v);
}

} // namespace host
