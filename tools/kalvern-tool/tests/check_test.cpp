/* kalvern-tool check: each finding on a small take of its own, and what it
 * says held against what the module's reader stores for the same file. */
#include "tool_run.h"

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <utility>

using tooltest::numbers;
using tooltest::Outcome;
using tooltest::runTool;
using tooltest::ScratchDir;

namespace
{

/* 0, 0.25, ... 49.75: 200 clean lines, as the help's recorder writes them */
const std::string ramp = fixture::lines(fixture::ramp(0, 0.25f));

// Puts a zero byte after each character, low byte first, which is right for ASCII only: "1\n"
// becomes FF FE 31 00 0A 00. The line end is still found at 0A, so the next line starts with the
// 00 left over from it, and a single 00 remains after the last line.
std::string utf16le(const std::string &ascii)
{
    std::string text = "\xff\xfe";
    for (const char c : ascii)
        text += std::string(1, c) + '\0';
    return text;
}

/* What a bang stores from the file: the reader's own count and samples. */
int storedBy(const std::string &path, float signal[KLV_SIGNAL_LENGTH])
{
    // Has to be passed, but its text is not used: the tool's own messages are tested in
    // SeveralFilesEachInTurn.
    const char *refusal = nullptr;
    FILE *file = klvOpenSampleFile(path.c_str(), &refusal);
    // -1 keeps a file that did not open apart from an empty one, which stores 0 and is a case of
    // its own below.
    if (!file)
        return -1;
    const int stored = klvReadSamples(file, signal, nullptr);
    std::fclose(file);
    return stored;
}

} // namespace

TEST(Check, EachFindingOnATakeOfItsOwn)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char *name;
        std::string take;
        std::vector<std::string> findings; /* after "FILE:" */
        std::string summary;               /* after "FILE: " */
        int stored;
        std::vector<std::pair<int, float>> samples; /* the reader's */
    };
    const Case cases[] = {
        {"clean",
         ramp,
         {},
         "200 samples, from 0 to 49.75",
         200,
         {{0, 0.0f}, {199, 49.75f}}},
        {"clean, CR LF, blanks around numbers, a final blank line",
         "  7\r\n1e2 \r\n0x10\t\r\n-0.5\r\n" + numbers(196, "1") + "\r\n",
         {},
         "200 samples, from -0.5 to 100",
         200,
         {{0, 7.0f}, {1, 100.0f}, {2, 16.0f}, {3, -0.5f}}},
        {"a header line",
         "time value\n" + ramp,
         {"1: `time value` does not start with a number: the line gives 0",
          "201: line 201 is ignored: a bang reads 200 samples and stops"},
         "200 samples, from 0 to 49.5",
         200,
         {{0, 0.0f}, {1, 0.0f}, {199, 49.5f}}},
        {"a comma decimal",
         numbers(4, "2") + "1,5\n" + numbers(195, "2"),
         {"5: `1,5` gives 1: the rest of the line, from `,5` on, is "
          "ignored"},
         "200 samples, from 1 to 2",
         200,
         {{4, 1.0f}}},
        {"decimal commas on every line: one finding, and how many more",
         [] {
             std::string take;
             for (int k = 1; k <= 200; k++)
                 take += std::to_string(k) + ",5\n";
             return take;
         }(),
         {"1: `1,5` gives 1: the rest of the line, from `,5` on, is "
          "ignored; the same on lines 2 to 200 (199 more)"},
         "200 samples, from 1 to 200",
         200,
         {{0, 1.0f}, {199, 200.0f}}},
        {"two in a row, then blank lines apart",
         numbers(4, "2") + "1,5\n3,25\n\n2\n\n" + numbers(191, "2"),
         {"5: `1,5` gives 1: the rest of the line, from `,5` on, is "
          "ignored; the same on line 6",
          "7: a blank line gives 0", "9: a blank line gives 0"},
         "200 samples, from 0 to 3",
         200,
         {{4, 1.0f}, {5, 3.0f}, {6, 0.0f}}},
        {"a program: a NUL byte, not text",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                     16) +
             "1\n2\n3\n",
         {"1: the file is not text (a NUL byte at byte 8): a bang reads it "
          "all the same, into the samples below; is it the take you meant?"},
         "3 samples, from 0 to 3",
         3,
         {{0, 0.0f}, {1, 2.0f}}},
        {"control characters without a NUL: not text",
         [] {
             std::string take;
             for (int k = 0; k < 200; k++)
                 take += "\x01\x1b\x7f\n";
             return take;
         }(),
         {"1: the file is not text (600 of its first 800 bytes are control "
          "characters): a bang reads it all the same, into the samples "
          "below; is it the take you meant?"},
         "200 samples, from 0 to 0",
         200,
         {{0, 0.0f}}},
        {"a blank line",
         "1\n2\n\n" + numbers(197, "3"),
         {"3: a blank line gives 0"},
         "200 samples, from 0 to 3",
         200,
         {{2, 0.0f}}},
        {"a UTF-8 byte-order mark",
         "\xef\xbb\xbf"
         "1.5\n" +
             numbers(199, "2"),
         {"1: a UTF-8 byte-order mark starts the file: the line gives 0, "
          "not 1.5; save the file without one"},
         "200 samples, from 0 to 2",
         200,
         {{0, 0.0f}, {1, 2.0f}}},
        {"UTF-16 with its byte-order mark",
         utf16le(numbers(200, "1.5")),
         {"1: a UTF-16 byte-order mark: the file is UTF-16, which the "
          "reader takes byte by byte, so no line gives its number; save it "
          "as plain text (UTF-8 or ASCII)",
          /* the 0 byte after the last line end */
          "201: line 201 is ignored: a bang reads 200 samples and stops"},
         "200 samples, from 0 to 0",
         200,
         {{0, 0.0f}, {1, 0.0f}, {199, 0.0f}}},
        {"CR-only line ends",
         [] {
             std::string take;
             for (int k = 0; k < 200; k++)
                 take += "1.5\r";
             return take;
         }(),
         {"1: a CR alone ends no line: the reader takes it for text and "
          "reads on, so the lines it separates are one line here; save the "
          "file with LF or CR LF line ends",
          "1: the line gives 4 samples (1.5, 1.5, 5, 0.5): it is 800 "
          "characters long, and the reader takes at most 255 at a time, its "
          "line end included, one sample from each",
          "1: the take ends after 4 samples, and a bang reads 200: the other "
          "196 keep what the previous bang left in them (0 in a fresh "
          "object), so a shorter take read after a longer one mixes the "
          "two; write 200 lines"},
         "4 samples, from 0.5 to 5",
         4,
         {{0, 1.5f}, {1, 1.5f}, {2, 5.0f}, {3, 0.5f}}},
        {"a line longer than 254 characters",
         "1\n2" + std::string(299, ' ') + "\n" + numbers(198, "3"),
         {"2: the line gives 2 samples (2, 0): it is 300 characters long, "
          "and the reader takes at most 255 at a time, its line end "
          "included, one sample from each",
          "200: line 200 is ignored: a bang reads 200 samples and stops"},
         "200 samples, from 0 to 3",
         200,
         {{1, 2.0f}, {2, 0.0f}, {3, 3.0f}}},
        {"254 characters and the line end: still one sample",
         "1\n2" + std::string(253, ' ') + "\n" + numbers(198, "3"),
         {},
         "200 samples, from 1 to 3",
         200,
         {{1, 2.0f}, {2, 3.0f}}},
        {"the 200th sample in the middle of a long line",
         numbers(199, "1") + "2" + std::string(400, ' ') + "9\n",
         {"200: line 200 from character 256 on is ignored: a bang reads "
          "200 samples and stops"},
         "200 samples, from 1 to 2",
         200,
         {{199, 2.0f}}},
        {"a long line that the 200th sample cuts",
         numbers(198, "1") + "2" + std::string(598, ' ') + "9\n",
         {"199: the line gives 2 samples (2, 0): it is 600 characters long, "
          "and the reader takes at most 255 at a time, its line end "
          "included, one sample from each",
          "199: line 199 from character 511 on is ignored: a bang reads 200 "
          "samples and stops"},
         "200 samples, from 0 to 2",
         200,
         {{198, 2.0f}, {199, 0.0f}}},
        {"a long line that goes on for two pieces past the 200th sample",
         numbers(198, "1") + "2" + std::string(998, ' ') + "9\n",
         {"199: the line gives 2 samples (2, 0): it is 1000 characters "
          "long, and the reader takes at most 255 at a time, its line end "
          "included, one sample from each",
          "199: line 199 from character 511 on is ignored: a bang reads 200 "
          "samples and stops"},
         "200 samples, from 0 to 2",
         200,
         {{198, 2.0f}, {199, 0.0f}}},
        {"lines past the 200th",
         numbers(200, "1") + numbers(50, "9"),
         {"201: lines 201 to 250 are ignored: a bang reads 200 samples and "
          "stops"},
         "200 samples, from 1 to 1",
         200,
         {{199, 1.0f}}},
        {"blank lines past the 200th: nothing lost",
         numbers(200, "1") + "\n \n",
         {},
         "200 samples, from 1 to 1",
         200,
         {{199, 1.0f}}},
        {"a short take",
         numbers(150, "1"),
         {"151: the take ends after 150 samples, and a bang reads 200: the "
          "other 50 keep what the previous bang left in them (0 in a fresh "
          "object), so a shorter take read after a longer one mixes the "
          "two; write 200 lines"},
         "150 samples, from 1 to 1",
         150,
         {{149, 1.0f}}},
        {"one line short",
         numbers(199, "1"),
         {"200: the take ends after 199 samples, and a bang reads 200: the "
          "last one keeps what the previous bang left in it (0 in a fresh "
          "object), so a shorter take read after a longer one mixes the "
          "two; write 200 lines"},
         "199 samples, from 1 to 1",
         199,
         {{198, 1.0f}}},
        {"an empty file",
         "",
         {"1: the take ends after 0 samples, and a bang reads 200: the "
          "other 200 keep what the previous bang left in them (0 in a fresh "
          "object), so a shorter take read after a longer one mixes the "
          "two; write 200 lines"},
         "0 samples",
         0,
         {}},
        {"NaN and infinities",
         numbers(6, "1") + "nan\n1e999\n-InF\n" + numbers(191, "1"),
         {"7: `nan` gives NaN",
          "8: `1e999` gives infinity, beyond the "
          "largest float",
          "9: `-InF` gives -infinity"},
         "200 samples, from -infinity to infinity, and 1 NaN",
         200,
         {{6, nan}, {7, inf}, {8, -inf}}},
        {"NaN and infinity in a long line",
         "1e39" + std::string(251, ' ') + "nan\n" + numbers(198, "1"),
         {"1: the line gives 2 samples (infinity, NaN): it is 258 characters "
          "long, and the reader takes at most 255 at a time, its line end "
          "included, one sample from each",
          "1: 2 of these samples are NaN or infinity"},
         "200 samples, from 1 to infinity, and 1 NaN",
         200,
         {{0, inf}, {1, nan}, {2, 1.0f}}},
    };
    for (const Case &c : cases)
    {
        const ScratchDir scratch;
        const std::string take = scratch.write("take.txt", c.take);
        std::string expected;
        for (const std::string &finding : c.findings)
            expected += take + ":" + finding + "\n";
        expected += take + ": " + c.summary + "\n";
        const Outcome o = runTool({"check", take});
        EXPECT_EQ(o.out, expected) << c.name;
        EXPECT_EQ(o.err, "") << c.name;
        EXPECT_EQ(o.status, c.findings.empty() ? 0 : 1) << c.name;

        float signal[KLV_SIGNAL_LENGTH] = {};
        EXPECT_EQ(storedBy(take, signal), c.stored) << c.name;
        for (const auto &sample : c.samples)
        {
            const float stored = signal[sample.first];
            if (std::isnan(sample.second))
                EXPECT_TRUE(std::isnan(stored)) << c.name;
            else
                EXPECT_EQ(stored, sample.second)
                    << c.name << ": sample " << sample.first;
        }
    }
}

// The unreadable files stand between and after the readable ones: if the tool stopped at the first
// failure, the lines on short.txt would be missing from its output. Reports go to out and reasons
// for failure to err, so each stream is compared on its own.
TEST(Check, SeveralFilesEachInTurn)
{
    const ScratchDir scratch;
    const std::string clean = scratch.write("clean.txt", ramp);
    const std::string shorter = scratch.write("short.txt", "1\n");
    const std::string missing = scratch.path("missing.txt");
    const std::string folder = scratch.path("folder");
    // Without the folder the last argument would be just another missing file, so the test stops
    // here if it can't be made.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

    const Outcome o = runTool({"check", clean, missing, shorter, folder});
    EXPECT_EQ(o.status, 1);
    // The finding is placed on the first line that is lacking: a take of one line is reported at
    // 2. Both texts also hold the singular, "1 sample".
    EXPECT_EQ(o.out, clean + ": 200 samples, from 0 to 49.75\n" + shorter +
                         ":2: the take ends after 1 sample, and a bang reads "
                         "200: the other 199 keep what the previous bang left "
                         "in them (0 in a fresh object), so a shorter take "
                         "read after a longer one mixes the two; write 200 "
                         "lines\n" +
                         shorter + ": 1 sample, from 1 to 1\n");
    // Two different failures: the missing file can't be opened, whereas the folder is refused as
    // something that can't be read.
    EXPECT_EQ(o.err, "kalvern-tool check: can't open sample file " + missing +
                         ": No such file or directory\n"
                         "kalvern-tool check: can't read sample file " +
                         folder + ": Is a directory\n");

    // Naming a file twice is no error; it is simply checked twice.
    EXPECT_EQ(runTool({"check", clean, clean}).status, 0);
    const Outcome none = runTool({"check"});
    // 2 is a wrong command line, apart from the 1 that stands for findings or unreadable files.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "kalvern-tool check: missing argument FILE (see "
                        "kalvern-tool check --help)\n");
}

TEST(Check, TheShippedTakesAreClean)
{
    // Guards the example takes themselves: an edit that leaves a blank line or a missing sample in
    // them fails here, and the report printed with the failure names the line.
    const Outcome o = runTool({"check", tooltest::source("TB/input1.txt"),
                               tooltest::source("TB/input2.txt")});
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.err, "");
}
