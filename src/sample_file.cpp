/* Sample files: plain text, one number per line, read in pieces of at most
 * 255 characters.  No host calls here. */
#include "kalvern.h"

#include <cstdlib>

extern "C" int klvReadPiece(FILE *file, char piece[KLV_PIECE_LENGTH + 1])
{
    int length = 0;
    while (length < KLV_PIECE_LENGTH)
    {
        int ch = getc(file);
        if (ch == EOF)
            break;
        /* text mode folds CR LF into one line end on some systems but not
         * on Linux; fold it here so every system cuts the same pieces */
        if (ch == '\r')
        {
            const int next = getc(file);
            if (next == '\n')
                ch = '\n';
            else if (next != EOF)
                ungetc(next, file);
        }
        piece[length++] = static_cast<char>(ch);
        if (ch == '\n')
            break;
    }
    piece[length] = '\0';
    return length;
}

extern "C" int klvReadSamples(FILE *file, float signal[KLV_SIGNAL_LENGTH],
                              int *truncated)
{
    char piece[KLV_PIECE_LENGTH + 1];
    int stored = 0;
    /* stop at a full signal: a huge file costs no more than a small one */
    while (stored < KLV_SIGNAL_LENGTH && klvReadPiece(file, piece) > 0)
        signal[stored++] = static_cast<float>(std::atof(piece));
    if (truncated)
    {
        *truncated = 0;
        if (stored == KLV_SIGNAL_LENGTH && !ferror(file))
        {
            const int next = getc(file);
            *truncated = next != EOF;
        }
    }
    return stored;
}
