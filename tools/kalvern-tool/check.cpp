/*
 * Reads sample files with the module's own reader and prints where their lines give something
 * other than one plain number each. checkTakes hands each path to checkTake, which reads the
 * samples, rewinds, and cuts the same file into pieces with their places, so that signal[k] is the
 * sample of pieces[k]. TakeCheck walks the two in step, folds like findings on neighbouring lines
 * into one, and ends with a summary. Findings and summaries go to out, files that can't be read to
 * say; a finding or an unreadable file makes the status exitFindings.
 */
#include "check.h"

#include "kalvern_core.h"
#include "one_line.h"
#include "tool.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tool
{
namespace
{

/* One piece of the file as the reader cuts it: one sample each. */
struct Piece
{
    /* wide enough for any file the system holds */
    long long line;   /* from 1 */
    // Counted in bytes, not in UTF-8 characters: after a first piece of 255 bytes without a line
    // end, the next has column 256.
    long long column; /* of its first character in the line, from 1 */
    std::string text; /* a CR LF folded to LF, the line end included */
};

/* The pieces past the 200th, which no bang reads. */
struct Ignored
{
    // line stays 0 as long as nothing was left over, which checkTake relies on. A column above 1
    // means the 200th sample's own line runs on past it.
    long long line = 0, column = 0, lastLine = 0;
    bool holdsText = false;   /* not just blanks and line ends */
    long long restOfLine = 0; /* of the 200th sample's line, its end left out */
};

// An empty range counts as blank. The cast is needed because isspace is undefined for a negative
// char, which a byte above 0x7f can be.
bool blank(const char *from, const char *to)
{
    for (; from < to; from++)
        if (!std::isspace(static_cast<unsigned char>(*from)))
            return false;
    return true;
}

/* The shortest spelling that reads back as the same float, with no
 * exponent below a billion. */
std::string spelt(float value)
{
    // NaN equals nothing, itself included, so the read-back test below could not end the loop for
    // it.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value < 0 ? "-infinity" : "infinity";
    const float magnitude = std::fabs(value);
    const int wholeDigits =
        magnitude >= 1 ? int(std::floor(std::log10(magnitude))) + 1 : 1;
    char text[64] = "";
    // %g turns to an exponent when the digits asked for are fewer than the whole ones: 200 with
    // one digit would be "2e+02", so the search starts at 3 and gives "200". From a billion up it
    // starts at 1, and 1e10 becomes "1e+10". Nine digits are enough to bring back any float.
    for (int digits = wholeDigits > 9 ? 1 : wholeDigits; digits <= 9; digits++)
    {
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    return text;
}

/* Some text of a line, without its line end, as the user would find it. */
std::string quoted(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const size_t longest = 40;
    const bool cut = text.size() > longest;
    if (cut)
    {
        /* not inside a UTF-8 character */
        size_t end = longest;
        // text[end] is the first byte dropped. If it is a UTF-8 continuation byte, the cut splits
        // a character, so end moves back to the lead byte: a two-byte character at 39 and 40 goes
        // out whole, leaving 39 bytes.
        while (end > 0 &&
               (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            end--;
        text.resize(end);
    }
    return "`" + oneLine(text) + (cut ? "...`" : "`");
}

std::string lines(long long first, long long last)
{
    return first == last ? "line " + std::to_string(first)
                         : "lines " + std::to_string(first) + " to " +
                               std::to_string(last);
}

std::string samples(int count)
{
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

/* A file is not text when its first block (the first 4096 bytes of it, as
 * the reader cuts them) holds a NUL byte, or when more than one byte in ten
 * there is a control character other than tab, line feed, CR, form feed
 * and vertical tab: a program, a picture, an archive.  Why, or empty for
 * text. */
std::string notText(const std::vector<Piece> &pieces)
{
    const size_t block = 4096;
    size_t seen = 0, controls = 0;
    for (const Piece &piece : pieces)
        for (size_t k = 0; k < piece.text.size() && seen < block; k++, seen++)
        {
            const unsigned char c = static_cast<unsigned char>(piece.text[k]);
            if (c == 0)
                return "a NUL byte at byte " + std::to_string(seen + 1);
            // A NUL has already returned above; strchr would find it as the end of its list and
            // not count it.
            controls +=
                (c < 0x20 && !std::strchr("\t\n\r\f\v", c)) || c == 0x7f;
        }
    // With a full block of 4096 bytes, 409 control characters still pass as text and 410 do not.
    // An empty file gives 0 > 0 and passes too.
    if (controls * 10 > seen)
        return std::to_string(controls) + " of its first " +
               std::to_string(seen) + " bytes are control characters";
    return "";
}

// Holds the report on one take, and tell is called once on each object, since the count and the
// held run carry over. pieces must not outnumber the samples stored in signal; checkTake compares
// the two before it calls.
class TakeCheck
{
  public:
    TakeCheck(const std::string &path, FILE *out)
        : shownPath(oneLine(path)), out(out)
    {
    }

    /* What the reader stored, and the pieces it cut, told line by line;
     * the number of findings. */
    int tell(const float *signal, const std::vector<Piece> &pieces,
             const Ignored &ignored)
    {
        // Looked for before notText, because ASCII characters in UTF-16 bring a NUL byte each and
        // the file would be told as not text. It also keeps tellLine from reporting line after
        // line.
        const bool utf16 =
            !pieces.empty() && (startsWith(pieces[0].text, "\xff\xfe") ||
                                startsWith(pieces[0].text, "\xfe\xff"));
        if (utf16)
            finding(1, "a UTF-16 byte-order mark: the file is UTF-16, which "
                       "the reader takes byte by byte, so no line gives its "
                       "number; save it as plain text (UTF-8 or ASCII)");
        const std::string binary = utf16 ? "" : notText(pieces);
        if (!binary.empty())
        {
            /* its lines would be noise: the count says what a bang makes */
            finding(1, "the file is not text (" + binary +
                           "): a bang reads it all the same, into the "
                           "samples below; is it the take you meant?");
            summary(signal, int(pieces.size()));
            return findings;
        }
        bool toldLoneCr = false;
        // Each round takes the pieces of one line, first up to but not including next. The first
        // piece always matches its own line, so next moves on by at least one.
        for (size_t first = 0, next; first < pieces.size(); first = next)
        {
            const long long line = pieces[first].line;
            std::string text;
            for (next = first;
                 next < pieces.size() && pieces[next].line == line; next++)
                text += pieces[next].text;
            // CR LF is already folded to LF, so a CR found here stands alone. One that is the last
            // byte of the text separates nothing and is passed over.
            const size_t cr = text.find('\r');
            if (!toldLoneCr && cr != std::string::npos && cr + 1 < text.size())
            {
                toldLoneCr = true;
                finding(line, "a CR alone ends no line: the reader takes it "
                              "for text and reads on, so the lines it "
                              "separates are one line here; save the file "
                              "with LF or CR LF line ends");
            }
            if (next - first > 1)
            {
                // Only the last stored line can run on into the ignored pieces, so the others have
                // no rest to add.
                const long long rest =
                    next == pieces.size() ? ignored.restOfLine : 0;
                tellPieces(signal, pieces, first, next, text, rest);
            }
            else
            {
                if (!utf16)
                    tellLine(signal[first], pieces[first]);
                if (!std::isfinite(signal[first]))
                    tellNotFinite(signal[first], pieces[first]);
            }
        }
        if (ignored.holdsText)
        {
            std::string what =
                ignored.column == 1
                    ? lines(ignored.line, ignored.lastLine)
                    : "line " + std::to_string(ignored.line) +
                          " from character " + std::to_string(ignored.column) +
                          " on" +
                          (ignored.lastLine > ignored.line
                               ? " and " +
                                     lines(ignored.line + 1, ignored.lastLine)
                               : "");
            finding(ignored.line,
                    what + (ignored.lastLine > ignored.line ? " are" : " is") +
                        " ignored: a bang reads 200 samples and stops");
        }
        const int stored = int(pieces.size());
        if (stored < KLV_SIGNAL_LENGTH)
        {
            const Piece *last = stored ? &pieces.back() : nullptr;
            const long long line = !last                       ? 1
                                   : last->text.back() == '\n' ? last->line + 1
                                                               : last->line;
            finding(line,
                    "the take ends after " + samples(stored) +
                        ", and a bang reads 200: " +
                        (stored == KLV_SIGNAL_LENGTH - 1
                             ? std::string("the last one keeps what the "
                                           "previous bang left in it")
                             : "the other " +
                                   std::to_string(KLV_SIGNAL_LENGTH - stored) +
                                   " keep what the previous bang left in "
                                   "them") +
                        " (0 in a fresh object), so a shorter take read "
                        "after a longer one mixes the two; write 200 lines");
        }
        // A run that reaches the last line is still held here. It has to go out before the
        // summary, and before findings is returned, since it is not counted until it is printed.
        flush();
        summary(signal, stored);
        return findings;
    }

  private:
    void finding(long long line, const std::string &text)
    {
        flush();
        std::fprintf(out, "%s:%lld: %s\n", shownPath.c_str(), line,
                     text.c_str());
        findings++;
    }

    /* A finding of one kind on each of many lines in a row (a take
     * written with decimal commas) is one line: the first, told in full,
     * and how many more follow it. */
    void foldable(long long line, const std::string &kind,
                  const std::string &text)
    {
        if (run.count && kind == run.kind && line == run.last + 1)
        {
            run.last = line;
            run.count++;
            return;
        }
        flush();
        run = Run{kind, text, line, line, 1};
    }

    void flush()
    {
        if (!run.count)
            return;
        std::string text = run.text;
        if (run.count == 2)
            text += "; the same on line " + std::to_string(run.last);
        else if (run.count > 2)
            text += "; the same on lines " + std::to_string(run.first + 1) +
                    " to " + std::to_string(run.last) + " (" +
                    std::to_string(run.count - 1) + " more)";
        // Cleared before the call, because finding calls flush in turn: with the count still set
        // the two would call each other without end.
        run.count = 0;
        finding(run.first, text);
    }

    struct Run
    {
        std::string kind, text;
        long long first = 0, last = 0;
        int count = 0;
    };

    /* A line the reader cuts into several pieces: one sample each. */
    void tellPieces(const float *signal, const std::vector<Piece> &pieces,
                    size_t first, size_t next, const std::string &text,
                    long long ignoredRest)
    {
        const size_t count = next - first, listed = 8;
        std::string values;
        for (size_t k = first; k < next && k < first + listed; k++)
            values += (k == first ? "" : ", ") + spelt(signal[k]);
        if (count > listed)
            values += " and " + std::to_string(count - listed) + " more";
        /* the line as long as it is, the part past the 200th sample too */
        const long long length = (long long)text.size() -
                                 (text.back() == '\n' ? 1 : 0) + ignoredRest;
        // A line of 600 characters and its LF is cut into 255, 255 and 91: three samples, and the
        // length told is 600, without the LF.
        finding(pieces[first].line,
                "the line gives " + samples(int(count)) + " (" + values +
                    "): it is " + std::to_string(length) +
                    " characters long, and the reader takes at most 255 at "
                    "a time, its line end included, one sample from each");
        int notFinite = 0;
        for (size_t k = first; k < next; k++)
            notFinite += !std::isfinite(signal[k]);
        if (notFinite)
            finding(pieces[first].line,
                    std::to_string(notFinite) + " of these samples " +
                        (notFinite == 1 ? "is" : "are") + " NaN or infinity");
    }

    /* A line that is one piece: what its text gives. */
    void tellLine(float sample, const Piece &piece)
    {
        const char *const bom = "\xef\xbb\xbf";
        const bool afterBom = piece.line == 1 && startsWith(piece.text, bom);
        const std::string text =
            afterBom ? piece.text.substr(std::strlen(bom)) : piece.text;
        const char *start = text.c_str();
        const char *textEnd = start + text.size();
        const char *end = start;
        // sample is what the reader stored with the mark in place; this is what the line gives
        // without it. end is left behind the number, so end == start means there was none.
        const float withoutBom = klvPieceSample(start, &end);
        if (afterBom)
            finding(1, "a UTF-8 byte-order mark starts the file: the line "
                       "gives " +
                           spelt(sample) +
                           (end > start ? ", not " + spelt(withoutBom) : "") +
                           "; save the file without one");
        // For "1,5" end stands at the comma and ",5" is told as ignored; for "12 " only blanks
        // follow and nothing is told. After a byte-order mark the last case is left out, since the
        // stored sample doesn't come from the number it would quote.
        if (end == start && blank(start, textEnd))
            foldable(piece.line, "blank", "a blank line gives 0");
        else if (end == start)
            foldable(piece.line, "no number",
                     quoted(text) +
                         " does not start with a number: the line gives 0");
        else if (!afterBom && !blank(end, textEnd))
            foldable(piece.line, "rest ignored",
                     quoted(text) + " gives " + spelt(sample) +
                         ": the rest of the line, from " +
                         quoted(std::string(end, textEnd)) + " on, is ignored");
    }

    void tellNotFinite(float sample, const Piece &piece)
    {
        // Signs and blanks are skipped so that "-inf" counts as written infinity, while 1e40 is
        // told as beyond the largest float.
        const char *start = piece.text.c_str();
        while (std::isspace(static_cast<unsigned char>(*start)) ||
               *start == '-' || *start == '+')
            start++;
        /* "inf" in any case, as the reader takes it */
        bool writtenAsInfinity = true;
        for (int k = 0; k < 3 && writtenAsInfinity; k++)
            writtenAsInfinity =
                std::tolower(static_cast<unsigned char>(start[k])) == "inf"[k];
        const std::string outcome =
            spelt(sample) + (std::isinf(sample) && !writtenAsInfinity
                                 ? ", beyond the largest float"
                                 : "");
        // The outcome is part of the kind, so a line giving NaN doesn't fold into a run of
        // infinities.
        foldable(piece.line, "gives " + outcome,
                 quoted(piece.text) + " gives " + outcome);
    }

    void summary(const float *signal, int stored)
    {
        float least = INFINITY, most = -INFINITY;
        int nans = 0;
        for (int k = 0; k < stored; k++)
        {
            if (std::isnan(signal[k]))
            {
                nans++;
                continue;
            }
            least = std::fmin(least, signal[k]);
            most = std::fmax(most, signal[k]);
        }
        std::string text = samples(stored);
        // With no samples, or NaN alone, least and most still hold their starting infinities, so
        // no range is printed.
        if (stored > nans)
            text += ", from " + spelt(least) + " to " + spelt(most);
        if (nans)
            text += nans == stored ? ", all NaN"
                                   : ", and " + std::to_string(nans) + " NaN";
        std::fprintf(out, "%s: %s\n", shownPath.c_str(), text.c_str());
    }

    std::string shownPath;
    FILE *out;
    int findings = 0;
    Run run;
};

/* The file again, cut as the reader cuts it, each piece with its line. */
void cutPieces(FILE *file, std::vector<Piece> &pieces, Ignored &ignored)
{
    char piece[KLV_PIECE_LENGTH + 1];
    long long line = 1, column = 1;
    for (int length; (length = klvReadPiece(file, piece)) > 0;)
    {
        // Built with the length, so a NUL byte inside the piece is kept for notText to find.
        if (pieces.size() < KLV_SIGNAL_LENGTH)
            pieces.push_back(Piece{line, column, std::string(piece, length)});
        else
        {
            if (!ignored.line)
            {
                ignored.line = line;
                ignored.column = column;
            }
            ignored.lastLine = line;
            ignored.holdsText |= !blank(piece, piece + length);
            // Reached only with 200 pieces stored, so back() is the 200th; later pieces of its
            // line add to the length tellPieces gives.
            if (line == pieces.back().line)
                ignored.restOfLine +=
                    length - (piece[length - 1] == '\n' ? 1 : 0);
        }
        if (piece[length - 1] == '\n')
        {
            line++;
            column = 1;
        }
        else
            column += length;
    }
}

/* 0 when the file reads as 200 clean samples. */
int checkTake(const std::string &path, FILE *out,
              const std::function<void(const std::string &)> &say)
{
    // Stays null when the open itself failed, and errno then says why; otherwise it holds the
    // opener's own reason.
    const char *refusal = nullptr;
    FILE *file = klvOpenSampleFile(path.c_str(), &refusal);
    if (!file)
    {
        say(refusal ? "can't read sample file " + path + ": " + refusal
                    : "can't open sample file " + path + ": " +
                          std::strerror(errno));
        return exitFindings;
    }
    float signal[KLV_SIGNAL_LENGTH] = {};
    int truncated = 0;
    const int stored = klvReadSamples(file, signal, &truncated);
    std::vector<Piece> pieces;
    Ignored ignored;
    bool readThrough = !std::ferror(file) && std::fseek(file, 0, SEEK_SET) == 0;
    if (readThrough)
    {
        cutPieces(file, pieces, ignored);
        readThrough = !std::ferror(file);
    }
    // Kept now, as fclose may change errno.
    const int error = errno;
    std::fclose(file);
    if (!readThrough)
    {
        say("can't read sample file " + path + ": " + std::strerror(error));
        return exitFindings;
    }
    // The two passes must agree on the number of samples and on whether anything was left over.
    // Otherwise the pieces would be told with samples that are not theirs, or with entries the
    // first pass never filled.
    if (int(pieces.size()) != stored || (ignored.line != 0) != (truncated != 0))
    {
        say(path + " changed while it was read");
        return exitFindings;
    }
    return TakeCheck(path, out).tell(signal, pieces, ignored) ? exitFindings
                                                              : exitDone;
}

} // namespace

std::string checkHelp()
{
    // The 200, 255, 4096 and one in ten are typed into this text, so a change to the reader's
    // lengths or to notText's limits has to be made here as well.
    return R"(usage: kalvern-tool check FILE...

Tells what a bang makes of each sample file (a take), read by the module's
own reader, before Pd reads it: one line per finding, FILE:LINE: and what
happens there, then FILE: the number of samples and their range.

A finding is a line that does not start with a number, which gives 0 (a
header, a blank line); text after the number, which is ignored (1,5 gives
1); a UTF-8 or UTF-16 byte-order mark; a CR alone, which ends no line; a
line longer than 255 characters with its line end, which gives a sample for
each piece of at most 255; text past the 200th sample, which is ignored; a
take of fewer than 200 samples, whose missing samples keep what the
previous bang left (0 in a fresh object); NaN or infinity among the
samples.  A UTF-16 file is told once, not line by line.  The same finding
on many lines in a row (a take written with decimal commas) is one line:
the first of them, told in full, then which lines follow it and how many.

A file that is not text is told so, once, with the samples a bang makes of
it and no finding line by line: one whose first 4096 bytes hold a NUL byte,
or more than one control character in ten (bytes below 32 other than tab,
line feed, CR, form feed and vertical tab, and 127), as a program, a
picture or an archive does.

Exit status: 0 when every file reads as 200 clean samples, 1 when one has
findings or can't be read, 2 a wrong command line.
)";
}

int checkTakes(const std::vector<std::string> &files, FILE *out,
               const std::function<void(const std::string &)> &say)
{
    // One bad file doesn't stop the others from being told, and a later good one doesn't reset the
    // status. An empty list gives exitDone.
    int status = exitDone;
    for (const std::string &path : files)
        if (checkTake(path, out, say) != exitDone)
            status = exitFindings;
    return status;
}

} // namespace tool
