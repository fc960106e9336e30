/* A console line's "%f" numbers written here, by klvFixedText, where that
 * text is provably every C library's: post then only copies them in as
 * "%s", which saves its printf the multi-precision work of "%f".  The line
 * is the same text either way; a line with any other number (or with any
 * conversion this does not know) goes to post as it was. */
#ifndef KALVERN_CONSOLE_LINE_H
#define KALVERN_CONSOLE_LINE_H

#include "kalvern_core.h"
#include "m_pd.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace klv
{

/* Copies format into spliced with the conversion of each argument that
 * isNumber marks turned from "%f" into "%s".  False when one of them is
 * not exactly "%f", when a width or precision comes from an argument, when
 * the conversions are not count, or when the result would not fit. */
bool numbersAsText(const char *format, const bool *isNumber, size_t count,
                   char *spliced, size_t room);

template <typename Value> constexpr bool isNumber()
{
    return std::is_same<Value, double>::value;
}

/* the texts, made in the order of the arguments */
template <typename Value> bool madeText(Value, char (*&)[KLV_FIXED_TEXT_ROOM])
{
    return true;
}

inline bool madeText(double value, char (*&next)[KLV_FIXED_TEXT_ROOM])
{
    return klvFixedText(value, *next++) > 0;
}

template <size_t Numbers, typename Value>
Value passedAs(Value value, const char (&)[Numbers][KLV_FIXED_TEXT_ROOM],
               size_t)
{
    return value;
}

template <size_t Numbers>
const char *passedAs(double, const char (&texts)[Numbers][KLV_FIXED_TEXT_ROOM],
                     size_t number)
{
    return texts[number];
}

constexpr size_t numbersBefore(const bool *marks, size_t index)
{
    size_t count = 0;
    for (size_t k = 0; k < index; k++)
        count += marks[k];
    return count;
}

template <size_t Numbers, size_t... Index, typename... Values>
void postAsText(const char *format,
                const char (&texts)[Numbers][KLV_FIXED_TEXT_ROOM],
                std::index_sequence<Index...>, Values... values)
{
    static constexpr bool marks[] = {isNumber<Values>()...};
    post(format, passedAs(values, texts, numbersBefore(marks, Index))...);
}

/* Only where numbers are written as the C locale does (inside a
 * PdState), since klvFixedText's decimal point is always "." */
template <typename... Values>
void postLine(bool cNumbers, const char *format, Values... values)
{
    constexpr size_t numbers = (size_t(isNumber<Values>()) + ... + 0);
    if constexpr (numbers > 0)
    {
        static constexpr bool marks[] = {isNumber<Values>()...};
        char texts[numbers][KLV_FIXED_TEXT_ROOM];
        char(*next)[KLV_FIXED_TEXT_ROOM] = texts;
        char spliced[256];
        if (cNumbers && (madeText(values, next) && ...) &&
            numbersAsText(format, marks, sizeof...(Values), spliced,
                          sizeof spliced))
        {
            postAsText(spliced, texts, std::index_sequence_for<Values...>(),
                       values...);
            return;
        }
    }
    post(format, values...);
}

} // namespace klv

#endif
