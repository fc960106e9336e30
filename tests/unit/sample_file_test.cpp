/* The sample-file reader on its own: pieces of at most 255 characters, one
 * sample per piece, at most 200 samples. */
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using fixture::Signal;

namespace
{

// What one read left behind: the count klvReadSamples returned, the flag it set through its
// pointer, and the whole 200-sample buffer, so a test can check the samples that must not change
// too.
struct ReadResult
{
    int stored;
    int truncated;
    Signal signal;
};

/* Reads text into a signal that starts as all 7, so untouched indices
 * show. */
ReadResult readText(const std::string &text)
{
    // The same name serves each call: writeFile empties an older file when it opens it, and the
    // file is removed again below, so no case sees another's text.
    const std::string path = fixture::temporaryPath("reader.txt");
    fixture::writeFile(path, text);
    // The reader is handed no length, so the buffer must have its full KLV_SIGNAL_LENGTH samples
    // from the start. No expected sample in this file's tables is 7, so a 7 afterwards means the
    // index was not written.
    ReadResult result{0, 0, fixture::constant(7.0f)};
    FILE *f = std::fopen(path.c_str(), "r");
    result.stored = klvReadSamples(f, result.signal.data(), &result.truncated);
    std::fclose(f);
    std::remove(path.c_str());
    return result;
}

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

struct ReaderCase
{
    const char *name;
    std::string text;
    Signal samples; /* the samples expected from index 0 on */
};

} // namespace

TEST(SampleFile, PiecesAndTheirNumbers)
{
    // 1 + 3 + 250 = 254 characters that read as 1000. One more character fills a piece of 255, so
    // the cases below sit right at the limit: with LF the line just fits, and CR LF fits as well
    // because the pair counts as one character.
    const std::string digits254 = "1" + repeat('0', 3) + repeat(' ', 250);
    // Worked example for the long lines: 600 characters and their LF are 601, cut as 255 + 255 +
    // 91. The first piece starts with 8, while the other two hold no leading number and give 0.
    // With 255 characters before the LF, the LF is left over as a piece of its own, which gives
    // the extra 0.
    const ReaderCase cases[] = {
        {"one number per line", "1.5\n-2\n3e2\n", {1.5f, -2, 300}},
        {"blank line and letters give 0", "4\n\nabc\n5\n", {4, 0, 0, 5}},
        {"text after the number is ignored", "12.5 word\n", {12.5f}},
        {"blanks ahead of the number are skipped", "   \t6.25\n", {6.25f}},
        {"no line end on the last line", "1\n2", {1, 2}},
        {"CR LF is one line end", "1\r\n2\r\n", {1, 2}},
        {"a lone CR is no line end", "1\r2\n3\n", {1, 3}},
        {"254 characters and LF are one piece", digits254 + "\n9\n", {1000, 9}},
        {"254 characters and CR LF are one piece",
         digits254 + "\r\n9\r\n",
         {1000, 9}},
        {"255 characters and the line end are two pieces",
         digits254 + " \n9\n",
         {1000, 0, 9}},
        {"600 characters are three pieces",
         "8" + repeat('x', 599) + "\n4\n",
         {8, 0, 0, 4}},
        {"nan, inf and out-of-range text as atof reads them",
         "inf\n-inf\n1e999\n",
         {INFINITY, -INFINITY, INFINITY}},
        {"rounded to the nearest float",
         "0.1\n16777217\n",
         {0.1f, 16777216.0f}},
    };
    for (const ReaderCase &c : cases)
    {
        const ReadResult r = readText(c.text);
        // A wrong count shifts the samples after it, so the test stops here instead of reporting
        // each of them.
        ASSERT_EQ(r.stored, int(c.samples.size())) << c.name;
        // The comparison is exact, which also works for the infinities, as each equals itself. NaN
        // does not, hence its separate test.
        for (size_t k = 0; k < c.samples.size(); k++)
            EXPECT_EQ(r.signal[k], c.samples[k]) << c.name << " [" << k << "]";
        // The index just past the last expected sample. It stays inside the buffer because no case
        // expects more than four samples.
        EXPECT_EQ(r.signal[c.samples.size()], 7.0f)
            << c.name << ": the tail is kept";
        EXPECT_EQ(r.truncated, 0) << c.name;
    }
}

// NaN compares unequal even to itself, so this case can't go through the table's EXPECT_EQ and
// needs isnan.
TEST(SampleFile, NanTextGivesANaNSample)
{
    const ReadResult r = readText("nan\n");
    EXPECT_EQ(r.stored, 1);
    EXPECT_TRUE(std::isnan(r.signal[0]));
}

TEST(SampleFile, ShortFileKeepsTheTail)
{
    // Halves such as 149.5 are exact in a float and none of them equals the filler 7, so a stored
    // sample can't be taken for an untouched one.
    Signal numbers(150);
    for (size_t k = 0; k < numbers.size(); k++)
        numbers[k] = float(k) + 0.5f;
    const ReadResult r = readText(fixture::lines(numbers));
    EXPECT_EQ(r.stored, 150);
    EXPECT_EQ(r.signal[149], 149.5f);
    for (int k = 150; k < KLV_SIGNAL_LENGTH; k++)
        EXPECT_EQ(r.signal[size_t(k)], 7.0f);
}

TEST(SampleFile, EmptyFileLeavesTheSignal)
{
    // No text at all means no piece, unlike a blank line, which is a piece and gives 0.
    const ReadResult r = readText("");
    EXPECT_EQ(r.stored, 0);
    EXPECT_EQ(r.signal, fixture::constant(7.0f));
}

TEST(SampleFile, StopsAtTwoHundredSamples)
{
    // Exactly 200 lines: the reader has its last sample when the file ends, and a full signal with
    // nothing after it must not count as truncated.
    Signal numbers(KLV_SIGNAL_LENGTH, 1.0f);
    const std::string exact = fixture::lines(numbers);
    ReadResult r = readText(exact);
    EXPECT_EQ(r.stored, KLV_SIGNAL_LENGTH);
    EXPECT_EQ(r.truncated, 0);

    // Two samples too many. The flag must rise, and the signal must still be all 1: neither 2 nor
    // 3 may replace an earlier sample or be written past the end.
    r = readText(exact + "2\n3\n");
    EXPECT_EQ(r.stored, KLV_SIGNAL_LENGTH);
    EXPECT_EQ(r.truncated, 1);
    EXPECT_EQ(r.signal, fixture::constant(1.0f));

    /* one endless line: 200 pieces of it, nothing more */
    r = readText("5" + repeat('x', 100000));
    // 100001 characters would make 393 pieces of at most 255; the reader stops after 200 of them,
    // which is 51000 characters.
    EXPECT_EQ(r.stored, KLV_SIGNAL_LENGTH);
    EXPECT_EQ(r.truncated, 1);
    EXPECT_EQ(r.signal[0], 5.0f);
    EXPECT_EQ(r.signal[1], 0.0f);
}

TEST(SampleFile, NulBytesEndTheNumberButNotThePiece)
{
    // The length 6 is passed because a string built from the bare literal would end at the NUL.
    // The first line is 3, NUL, 9: its number is 3 and not 39, yet the 9 still belongs to the same
    // piece, so the file gives two samples.
    const ReadResult r = readText(std::string("3\0"
                                              "9\n4\n",
                                              6));
    EXPECT_EQ(r.stored, 2);
    EXPECT_EQ(r.signal[0], 3.0f);
    EXPECT_EQ(r.signal[1], 4.0f);
}

/* Opening never waits: a FIFO with no writer would block an fopen for ever
 * (were this to hang, CTest's time limit ends it). */
TEST(SampleFile, OnlyARegularFileIsOpened)
{
    const fixture::ScratchDir scratch;
    const std::string regular = scratch.write("regular.txt", "1\n");
    const std::string folder = scratch.path("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = scratch.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = scratch.path("socket");
    // Binding a Unix socket to a path creates an entry of that name in the folder, which is all
    // this case needs; nothing connects to it.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, since the copy below adds a terminating NUL. A long TMPDIR fails the test
    // here instead of overrunning sun_path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(
        bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address),
        0);
    // The link itself is neither file nor FIFO; the expected refusal shows that its target is what
    // gets judged.
    const std::string link = scratch.path("link to the fifo");
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);

    struct OpenCase
    {
        const char *name;
        std::string path;
        const char *refusal; /* null: opened, or "" for a failed open */
        int error;           /* errno after a failed open */
    };
    const OpenCase cases[] = {
        {"a regular file", regular, nullptr, 0},
        {"a missing file", scratch.path("missing.txt"), "", ENOENT},
        {"a folder", folder, "Is a directory", 0},
        {"a FIFO with no writer", fifo, "Not a regular file", 0},
        {"a link to that FIFO", link, "Not a regular file", 0},
        /* Linux opens no socket */
        {"a socket", socketPath, "", ENXIO},
        {"a character device", "/dev/null", "Not a regular file", 0},
    };
    for (const OpenCase &c : cases)
    {
        // A value that no case expects, so a call that returns without setting refusal fails the
        // checks in each branch.
        const char *refusal = "unset";
        errno = 0;
        FILE *file = klvOpenSampleFile(c.path.c_str(), &refusal);
        // Three outcomes: opened, with refusal null; a failed open, with refusal null and the
        // reason in errno; or refused for its type, with the reason in refusal.
        if (!c.refusal)
        {
            EXPECT_NE(file, nullptr) << c.name;
            EXPECT_EQ(refusal, nullptr) << c.name;
        }
        else if (!*c.refusal)
        {
            EXPECT_EQ(file, nullptr) << c.name;
            EXPECT_EQ(refusal, nullptr) << c.name;
            EXPECT_EQ(errno, c.error) << c.name;
        }
        else
        {
            EXPECT_EQ(file, nullptr) << c.name;
            ASSERT_NE(refusal, nullptr) << c.name;
            EXPECT_STREQ(refusal, c.refusal) << c.name;
        }
        // Also closes a file that was opened against expectation, as the EXPECT checks above let
        // the loop go on.
        if (file)
            std::fclose(file);
    }
    close(listener);
}
