/* kalvern-tool's command line, cost and replay, run in this process on the
 * module's own code. */
#include "tool_run.h"

#include "kalvern.h"
#include "value_stream.h"

#include <cfloat>
#include <limits>
#include <sys/stat.h>

using tooltest::numbers;
using tooltest::Outcome;
using tooltest::runTool;
using tooltest::ScratchDir;
using tooltest::source;
using tooltest::splitLines;

namespace
{

// source() turns each name into a path once, and the tests share the results. They only read these
// files: the case that names a sample as plot's output uses a scratch file, so a failure there
// can't wipe a fixture.
const std::string zeros = source("tests/e2e/fixtures/zeros.txt");
const std::string spike10 = source("tests/e2e/fixtures/spike10.txt");
const std::string asymA = source("tests/e2e/fixtures/asym-a.txt");
const std::string asymB = source("tests/e2e/fixtures/asym-b.txt");
const std::string input1 = source("TB/input1.txt");
const std::string input2 = source("TB/input2.txt");
const std::string shippedStream = source("examples/stream.txt");

} // namespace

TEST(ToolUse, HelpForTheToolAndEveryCommand)
{
    struct Case
    {
        std::vector<std::string> args;
        const char *firstLine;
    };
    // KALVERN_VERSION is pasted to the literal before it, so it must be a quoted string, and the
    // same one tool.cpp is built with, where it falls back to "unknown".
    const Case cases[] = {
        {{"--help"}, "usage: kalvern-tool COMMAND [ARGUMENTS]"},
        {{"-h"}, "usage: kalvern-tool COMMAND [ARGUMENTS]"},
        {{"cost", "--help"}, "usage: kalvern-tool cost A.txt B.txt"},
        {{"replay", "-h"},
         "usage: kalvern-tool replay STREAM.txt [--examples DIR]"},
        /* help wins over whatever else is wrong on the line */
        {{"plot", "--bogus", "a.txt", "--help"},
         "usage: kalvern-tool plot A.txt B.txt -o grid.svg"},
        {{"--version"}, "kalvern-tool " KALVERN_VERSION},
    };
    for (const Case &c : cases)
    {
        const Outcome o = runTool(c.args);
        EXPECT_EQ(o.status, 0) << c.firstLine;
        EXPECT_EQ(o.err, "") << c.firstLine;
        ASSERT_FALSE(o.out.empty()) << c.firstLine;
        EXPECT_EQ(splitLines(o.out)[0], c.firstLine);
    }
    EXPECT_NE(runTool({"replay", "--help"}).out.find(klvSampleFile1),
              std::string::npos)
        << "replay's help names the built-in examples";
}

// Each case pins the status, the exact stderr text and an empty stdout. Status 2 marks a wrong
// command line, found before the bang; status 1 marks a file that can't be used.
TEST(ToolUse, BadUseSaysOneThingOnStderrAndFails)
{
    ScratchDir scratch;
    const std::string stream = scratch.write("stream.txt", "1\n2\n");
    const std::string notANumber = scratch.write("typo.txt", "1\n\n2\n+5\n3\n");
    const std::string fifo = scratch.path("fifo.txt");
    // Nothing opens the other end of this FIFO, so a blocking open of it, for reading or writing,
    // would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    /* a name with a line end and a tab, which the message escapes */
    const std::string oddName = scratch.path("odd\nname\t\x01.txt");
    // The doubled backslashes spell the escapes out as visible characters. No file of that name is
    // made, so the commands fail on opening it and have to print the name.
    const std::string oddShown = scratch.path("odd\\nname\\t\\x01.txt");
    const std::string dir = scratch.path("folder");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string missing = scratch.path("missing.txt");
    /* longer than any word Pd reads: not held whole, and no number */
    const std::string longWord =
        scratch.write("long.txt", "  " + std::string(5000, '1') + "\n");
    const std::string halfExamples = scratch.path("half");
    scratch.write("half/TB/input1.txt", "0\n");

    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string err; /* the one line on stderr */
    };
    // The order of parse's checks decides which complaint a line gets. Options are checked while
    // the words are scanned, so cost with -o is told of the unknown option. A missing required
    // option comes before a missing file, so the plot case that lacks B.txt has to pass -o.
    const Case cases[] = {
        /* the command line */
        {{},
         2,
         "kalvern-tool: which command? cost, replay, plot or check (see "
         "kalvern-tool --help)"},
        {{"match", zeros},
         2,
         "kalvern-tool: unknown command match (see kalvern-tool --help)"},
        {{"cost"},
         2,
         "kalvern-tool cost: missing argument A.txt (see kalvern-tool cost "
         "--help)"},
        {{"cost", zeros},
         2,
         "kalvern-tool cost: missing argument B.txt (see kalvern-tool cost "
         "--help)"},
        {{"cost", zeros, zeros, spike10},
         2,
         "kalvern-tool cost: unexpected argument " + spike10 +
             " (see kalvern-tool cost --help)"},
        {{"cost", "--fast", zeros, zeros},
         2,
         "kalvern-tool cost: unknown option --fast (see kalvern-tool cost "
         "--help)"},
        {{"cost", zeros, zeros, "-o", "x.svg"},
         2,
         "kalvern-tool cost: unknown option -o (see kalvern-tool cost "
         "--help)"},
        {{"replay"},
         2,
         "kalvern-tool replay: missing argument STREAM.txt (see kalvern-tool "
         "replay --help)"},
        {{"replay", stream, "--examples"},
         2,
         "kalvern-tool replay: option --examples needs a value DIR (see "
         "kalvern-tool replay --help)"},
        {{"replay", stream, "--examples="},
         2,
         "kalvern-tool replay: option --examples needs a value DIR (see "
         "kalvern-tool replay --help)"},
        {{"replay", stream, "--examples", dir, "--examples=" + dir},
         2,
         "kalvern-tool replay: option --examples given twice (see "
         "kalvern-tool replay --help)"},
        {{"plot", zeros, zeros},
         2,
         "kalvern-tool plot: missing option -o FILE (see kalvern-tool plot "
         "--help)"},
        {{"plot", zeros, zeros, "-o"},
         2,
         "kalvern-tool plot: option -o needs a value FILE (see kalvern-tool "
         "plot --help)"},
        {{"plot", zeros, "-o", scratch.path("x.svg")},
         2,
         "kalvern-tool plot: missing argument B.txt (see kalvern-tool plot "
         "--help)"},
        {{"plot", zeros, stream, "-o", stream},
         2,
         "kalvern-tool plot: the picture would replace the sample file " +
             stream + " (see kalvern-tool plot --help)"},
        /* the files */
        {{"cost", missing, zeros},
         1,
         "kalvern-tool cost: can't open sample file " + missing +
             ": No such file or directory"},
        {{"cost", zeros, dir},
         1,
         "kalvern-tool cost: can't read sample file " + dir +
             ": Is a directory"},
        /* after "--" a name that starts with a dash is a file */
        {{"cost", "--", "-zeros.txt", zeros},
         1,
         "kalvern-tool cost: can't open sample file -zeros.txt: No such file "
         "or directory"},
        {{"plot", missing, zeros, "-o", scratch.path("x.svg")},
         1,
         "kalvern-tool plot: can't open sample file " + missing +
             ": No such file or directory"},
        {{"plot", zeros, zeros, "--output", scratch.path("no/such/x.svg")},
         1,
         "kalvern-tool plot: can't write " + scratch.path("no/such/x.svg") +
             ": No such file or directory"},
        {{"plot", zeros, zeros, "-o", dir},
         1,
         "kalvern-tool plot: can't write " + dir + ": Is a directory"},
        /* nor is anything but a regular file written to, or waited on */
        {{"plot", zeros, zeros, "-o", fifo},
         1,
         "kalvern-tool plot: can't write " + fifo + ": Not a regular file"},
        {{"plot", zeros, zeros, "-o", "/dev/null"},
         1,
         "kalvern-tool plot: can't write /dev/null: Not a regular file"},
        {{"replay", missing},
         1,
         "kalvern-tool replay: can't open stream file " + missing +
             ": No such file or directory"},
        {{"replay", dir},
         1,
         "kalvern-tool replay: can't read stream file " + dir +
             ": Is a directory"},
        {{"replay", notANumber},
         1,
         "kalvern-tool replay: " + notANumber + ":4: not a number: +5"},
        /* a stream is read as a sample file is: a FIFO with no writer, or a
         * device with no end, is refused, not waited on or read for ever */
        {{"replay", fifo},
         1,
         "kalvern-tool replay: can't read stream file " + fifo +
             ": Not a regular file"},
        {{"replay", "/dev/zero"},
         1,
         "kalvern-tool replay: can't read stream file /dev/zero: Not a "
         "regular file"},
        {{"replay", longWord},
         1,
         "kalvern-tool replay: " + longWord +
             ":1: not a number: " + std::string(40, '1') + "..."},
        /* a FIFO with no writer is refused, not waited on */
        {{"cost", fifo, zeros},
         1,
         "kalvern-tool cost: can't read sample file " + fifo +
             ": Not a regular file"},
        {{"cost", oddName, zeros},
         1,
         "kalvern-tool cost: can't open sample file " + oddShown +
             ": No such file or directory"},
        {{"replay", oddName},
         1,
         "kalvern-tool replay: can't open stream file " + oddShown +
             ": No such file or directory"},
        {{"replay", stream, "--examples", halfExamples},
         1,
         "kalvern-tool replay: can't open sample file " + halfExamples +
             "/TB/input2.txt: No such file or directory"},
    };
    for (const Case &c : cases)
    {
        std::string line = "kalvern-tool";
        for (const std::string &a : c.args)
            line += " " + a;
        const Outcome o = runTool(c.args);
        EXPECT_EQ(o.status, c.status) << line;
        // Comparing the whole text also proves there is just one line: a second message, or the
        // raw line end of oddName, would make it differ.
        EXPECT_EQ(o.err, c.err + "\n") << line;
        EXPECT_EQ(o.out, "") << line << ": nothing on stdout";
    }
}

// The verdict is read from the status: replay ends with 0 on a line it takes and 1 on one it
// refuses. A 0 also needs the built-in example files to be readable, since replay bangs before it
// plays the value.
TEST(ToolUse, StreamLinesAreReadAsPdReadsNumbers)
{
    ScratchDir scratch;
    struct Case
    {
        const char *line;
        bool number;
    };
    // Blanks, tabs and a carriage return around a number are let through, so CRLF line ends work.
    // What is left must be one whole number: 5e has no exponent digits, 1.5.2 goes on after a
    // number has ended, and 1 2 holds two.
    const Case cases[] = {
        {"12", true},      {"-0.5", true}, {".5", true},     {"1.", true},
        {"-.5", true},     {"1e-3", true}, {"1E+3", true},   {"00012", true},
        {" \t7 \r", true}, {"+5", false},  {"0x10", false},  {"nan", false},
        {"inf", false},    {"5e", false},  {"-", false},     {".", false},
        {"1.5.2", false},  {"1 2", false}, {"12 cm", false}, {"1,5", false},
    };
    for (const Case &c : cases)
    {
        const std::string file =
            scratch.write("one.txt", std::string(c.line) + "\n");
        const Outcome o = runTool({"replay", file});
        EXPECT_EQ(o.status, c.number ? 0 : 1) << '"' << c.line << '"';
    }
}

/* Every number Pd takes is taken, and stored as Pd stores it: rounded to
 * the nearest float, infinite from halfway past the largest on. */
TEST(ToolUse, StreamNumbersAreStoredAsPdStoresThem)
{
    ScratchDir scratch;
    struct Case
    {
        const char *line;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A float holds 24 significant bits. 16777217 is 2^24 + 1, halfway between two floats, and the
    // tie goes to the even 16777216. FLT_MAX is 2^128 - 2^104 and the step there is 2^104, so
    // infinity begins half a step on, at 2^128 - 2^103. The case just below that is one double's
    // step, 2^75, lower. 1e-50 is under half the smallest denormal and becomes 0, while 1.4e-45
    // rounds to that denormal.
    const Case cases[] = {
        {"0.1", 0.1f},
        {"16777217", 16777216.0f},
        {"3.40282347e+38", FLT_MAX},
        {"-3.40282347e+38", -FLT_MAX},
        /* 2^128 - 2^103 - 2^75, just short of halfway */
        {"340282356779733623858607532500980858880", FLT_MAX},
        /* 2^128 - 2^103, halfway: the tie goes to the even 2^128 */
        {"340282356779733661637539395458142568448", inf},
        {"1e39", inf},
        {"-1e39", -inf},
        {"1e400", inf},
        {"1e-50", 0.0f},
        {"1.4e-45", std::numeric_limits<float>::denorm_min()},
    };
    for (const Case &c : cases)
    {
        const std::string file =
            scratch.write("one.txt", std::string(c.line) + "\n");
        std::vector<float> values;
        std::string error;
        // The reader is called directly, as the exact float matters and not its printed form. A
        // refusal stops the test, since there would be no values[0] to compare.
        ASSERT_TRUE(host::readValueStream(file, values, error))
            << c.line << ": " << error;
        ASSERT_EQ(values.size(), 1u) << c.line;
        EXPECT_EQ(values[0], c.value) << c.line;
    }
}

TEST(Cost, PrintsTheNumberOfTheBangLine)
{
    ScratchDir scratch;
    struct Case
    {
        std::string a, b;
        const char *total;
    };
    // The asym files give 8 one way and 6.5 the other, so a swap of rows and columns would show.
    // The huge total lies between 2^31 and 2^32, where neighbouring floats are 256 apart, so a
    // float could not hold its last digits. The untidy file ends after three lines, and the
    // samples it does not reach count as 0.
    const Case cases[] = {
        {input1, input2, "36.000000"},
        {zeros, spike10, "200.000000"},
        {spike10, zeros, "200.000000"},
        {asymA, asymB, "8.000000"},
        {asymB, asymA, "6.500000"},
        {zeros, zeros, "0.000000"},
        /* the exact total, which needs more than a float's 24 bits */
        {source("tools/kalvern-tool/tests/fixtures/huge-a.txt"),
         source("tools/kalvern-tool/tests/fixtures/huge-b.txt"),
         "2780631621.500000"},
        /* read as the module reads: the blank line is sample 0, the word
         * line sample 1, so the spike lands at index 2 */
        {zeros, scratch.write("untidy.txt", "\nheight\n 10 units\r\n"),
         "200.000000"},
    };
    for (const Case &c : cases)
    {
        const Outcome o = runTool({"cost", c.a, c.b});
        EXPECT_EQ(o.status, 0) << c.a << " " << c.b;
        EXPECT_EQ(o.out, std::string(c.total) + "\n") << c.a << " " << c.b;
        EXPECT_EQ(o.err, "") << c.a << " " << c.b;
    }
}

TEST(Cost, ExtraSamplesAreLeftOutSilently)
{
    ScratchDir scratch;
    // The 99s stand past the 200th line, so a total of 0 shows that they took no part.
    const std::string longer =
        scratch.write("long.txt", numbers(200, "0") + numbers(50, "99"));
    const Outcome o = runTool({"cost", longer, zeros});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "0.000000\n");
    EXPECT_EQ(o.err, "");
}

TEST(Cost, LeavesTheBuiltInExamplesAsTheyWere)
{
    // Addresses are compared here, not text. During a bang the module's two pointers lead into
    // strings owned by ExamplePaths, which are gone afterwards, so the old pointers must be back,
    // after a failed run as well.
    const char *const one = klvSampleFile1;
    const char *const two = klvSampleFile2;
    runTool({"cost", zeros, spike10});
    runTool({"cost", "/no/such/file", spike10});
    EXPECT_EQ(klvSampleFile1, one);
    EXPECT_EQ(klvSampleFile2, two);
}

TEST(Replay, ShippedStreamFillsFailsThenMatches)
{
    const Outcome o = runTool({"replay", shippedStream});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const std::vector<std::string> lines = splitLines(o.out);
    /* the bang, a line per value, and two per value once the window is
     * full; the last comparison matches */
    const int values = 241, comparisons = values - KLV_SIGNAL_LENGTH;
    // With a window of 200, 241 values give 41 comparisons and 1 + 241 + 82 = 324 lines. A value
    // that is compared prints three lines: its echo, the cost and the verdict.
    ASSERT_EQ(lines.size(), size_t(1 + values + 2 * comparisons));
    EXPECT_EQ(lines[0], "saveValue: least cost path is 36.000000");
    // The reported position counts down while the window fills: 199 for the first value, 0 for the
    // 200th, which is on lines[200].
    EXPECT_EQ(lines[1],
              "Number A: 21.007999 sending to array. Arr_position is 199");
    const std::string lastFill = "sending to array. Arr_position is 0";
    EXPECT_EQ(lines[200].substr(lines[200].size() - lastFill.size()), lastFill);
    EXPECT_EQ(lines.back().rfind("Incoming Signal Matches Stored Signal. "
                                 "comparValue is 36.000000",
                                 0),
              0u)
        << lines.back();
    // The last value takes three lines, so the fourth from the end is the verdict on the value
    // before it, which must not have matched yet.
    EXPECT_EQ(lines[lines.size() - 4].rfind("Signal NO Match.", 0), 0u);
}

TEST(Replay, EveryRunStartsFromAFreshlyLoadedModule)
{
    ScratchDir scratch;
    const std::string stream = scratch.write("s.txt", numbers(203, "1"));
    const Outcome first = runTool({"replay", stream});
    // The first run ends with a full window. If that were left over, this run would start
    // comparing from its first value and print something else.
    const Outcome second = runTool({"replay", stream});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, second.out);
    // 203 values make three comparisons, so 1 + 203 + 6 = 210 lines. A match in the first or
    // second would shorten this, as later values are only echoed.
    EXPECT_EQ(splitLines(first.out).size(), size_t(1 + 203 + 2 * 3));
}

TEST(Replay, ExamplesFromAnotherFolder)
{
    ScratchDir scratch;
    /* a folder name with a blank and a trailing slash */
    scratch.write("my takes/TB/input1.txt", numbers(200, "0"));
    // The spike is at index 100 and the other file is flat, which gives the bang a total of 200.
    // The stream has to reach that same cost to match.
    scratch.write("my takes/TB/input2.txt",
                  numbers(100, "0") + "10\n" + numbers(99, "0"));
    /* 199 zeros and a 10: the 201st value compares with the 10 at index 1
     * (100, no match), the 202nd with it at index 2, which matches */
    const std::string stream =
        scratch.write("s.txt", numbers(199, "0") + "10\n" + numbers(3, "0"));
    // The 200th value, the 10, completes the window at index 0, and each value after it moves the
    // 10 one place on. The folder keeps its trailing slash here; replay strips it before adding
    // /TB/input1.txt.
    const Outcome o =
        runTool({"replay", stream, "--examples", scratch.path("my takes/")});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> lines = splitLines(o.out);
    ASSERT_EQ(lines.size(), size_t(1 + 203 + 2 * 2));
    EXPECT_EQ(lines[0], "saveValue: least cost path is 200.000000");
    EXPECT_EQ(lines[202], "compareValue: least cost path is 100.000000");
    EXPECT_EQ(lines[205], "compareValue: least cost path is 200.000000");
    EXPECT_EQ(lines[206], "Incoming Signal Matches Stored Signal. comparValue "
                          "is 200.000000 and lcpValue is 200.000000");
    EXPECT_EQ(lines[207],
              "Number A: 0.000000 sending to array. Arr_position is -1")
        << "after a match a value is only echoed";
}

TEST(Replay, EmptyStreamIsTheBangAlone)
{
    ScratchDir scratch;
    // Lines of nothing but blanks or a carriage return hold no value, and a stream without values
    // is no fault.
    const Outcome o =
        runTool({"replay", scratch.write("empty.txt", "\n  \n\r\n")});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "saveValue: least cost path is 36.000000\n");
}

#include "sandbox.h"
#if !defined(KALVERN_SANITIZED) && defined(__linux__)
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#define KLV_CAN_LIMIT_MEMORY 1
#endif

/* A sparse file of a gigabyte of NUL bytes, one line: the first line is
 * no number, said at once, in a child whose address space the file would
 * not fit (the sanitizers' runtime reserves far more: skipped there). */
TEST(Replay, AGigabyteLineIsNotHeld)
{
#if KLV_CAN_LIMIT_MEMORY
    ScratchDir scratch;
    const std::string sparse = scratch.path("sparse.txt");
    {
        std::ofstream make(sparse);
    }
    // Growing the empty file this way leaves a hole of 2^30 bytes that reads as NULs, without
    // writing them to the disk.
    ASSERT_EQ(truncate(sparse.c_str(), 1L << 30), 0);
    long pages = 0;
    // The first number in statm is the size of the address space in pages. If it can't be read,
    // pages is 0 and the next check stops the test.
    std::ifstream("/proc/self/statm") >> pages;
    ASSERT_GT(pages, 0);
    // The limit is the present size plus 256 MiB: room for the tool's own work, but only a quarter
    // of what the whole line would take.
    const rlim_t room =
        rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    const std::string expected = "kalvern-tool replay: " + sparse +
                                 ":1: not a number: " + std::string(40, '?') +
                                 "...\n";
    // The limit is set in a child, because an ordinary process can't raise a hard limit again and
    // the tests that follow would have to live with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const struct rlimit limit = {room, room};
        // 77 tells the parent that the limit was not set, so that it skips the test and does not
        // fail it.
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(77);
        const Outcome o = runTool({"replay", sparse});
        if (o.status != 1 || o.err != expected)
        {
            std::fprintf(stderr, "status %d: %s", o.status, o.err.c_str());
            _exit(3);
        }
        // _exit runs no exit handlers and flushes none of the stdio buffers copied from the
        // parent, so the parent's pending output is not written twice.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this comes before WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status))
        << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no limit on the address space could be set";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#else
    GTEST_SKIP() << "no limit on the address space under the sanitizers";
#endif
}
