/* The bang: both sample files read, the reference total filed and posted,
 * recording opened for every object. */
#include "sandbox.h"
#include "session.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#if KALVERN_HAS_SECCOMP
#define KLV_CAN_REFUSE_STATX 1
#include <fcntl.h>
#include <sys/wait.h>
#endif

using fixture::Signal;

using ReferenceRun = Session;

TEST_F(ReferenceRun, BangPostsTheTotalAndOpensRecording)
{
    // The takes differ in sample 100 alone, by 10. Its square, 100, is what diffMatrix[1][100]
    // must hold, and the expected total is twice that, 200.
    writeExamples(fixture::constant(0.0f), fixture::spike(100, 10));
    t_kalvern *x = create();
    // Both fields start away from 0 so the checks below can see the bang reset them. The reset has
    // to come before the filing: with compareMode still 1 the total would land in compareValue
    // under another line.
    x->matchFound = 1;
    x->compareMode = 1;
    arr_position = -1;
    ASSERT_TRUE(host::bang(x));
    EXPECT_EQ(
        takeTranscript(),
        std::vector<std::string>{"saveValue: least cost path is 200.000000"});
    EXPECT_EQ(saveValue, 200.0f);
    EXPECT_EQ(arr_position, 199);
    EXPECT_EQ(triggerGlobal, 1);
    EXPECT_EQ(x->matchFound, 0);
    EXPECT_EQ(x->compareMode, 0);
    EXPECT_EQ(x->signal2[100], 10.0f);
    EXPECT_EQ(x->diffMatrix[1][100], 100.0f);
}

TEST_F(ReferenceRun, SecondBangReadsTheFilesAgain)
{
    // 31 squared is 961, and the expected total is twice that, 1922. The second pair of takes is
    // equal, so it must give 0; a bang that kept the first samples would post 1922 again.
    writeExamples(fixture::constant(0.0f), fixture::spike(50, 31));
    t_kalvern *x = create();
    host::bang(x);
    EXPECT_EQ(saveValue, 1922.0f);
    writeExamples(fixture::constant(0.0f), fixture::constant(0.0f));
    host::bang(x);
    EXPECT_EQ(saveValue, 0.0f);
    EXPECT_EQ(takeTranscript(), (std::vector<std::string>{
                                    "saveValue: least cost path is 1922.000000",
                                    "saveValue: least cost path is 0.000000"}));
}

TEST_F(ReferenceRun, ShortFileKeepsWhatTheSignalHeld)
{
    writeExamples(fixture::constant(2.0f), fixture::constant(2.0f));
    t_kalvern *x = create();
    host::bang(x);
    // 150 lines fill indices 0 to 149, so 149 is the last sample overwritten and 150 the first one
    // kept.
    fixture::writeFile(klvSampleFile2, fixture::lines(Signal(150, 9.0f)));
    host::bang(x);
    EXPECT_EQ(x->signal2[149], 9.0f);
    EXPECT_EQ(x->signal2[150], 2.0f) << "the earlier file's tail stays";

    /* after a live comparison the tail is the copied window */
    x->signal2[199] = 42.0f;
    // Read without a bang, so nothing but the reader can touch the signal; the file still has 150
    // lines and must leave index 199 alone.
    fileReader2(x, klvSampleFile2);
    EXPECT_EQ(x->signal2[199], 42.0f);
}

TEST_F(ReferenceRun, MissingFileIsReportedAndTheBangGoesOn)
{
    fixture::writeFile(klvSampleFile1, fixture::lines(fixture::constant(0)));
    std::remove(klvSampleFile2);
    t_kalvern *x = create();
    x->signal2[10] = 10.0f; /* kept, since the file can't be read */
    host::bang(x);
    const std::vector<std::string> lines = takeTranscript();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string("error: kalvern: can't open sample file ") +
                            klvSampleFile2 + ": No such file or directory");
    // 200 is twice the square of the 10 kept in signal2[10], so this line also shows that the
    // comparison ran on the kept sample.
    EXPECT_EQ(lines[1], "saveValue: least cost path is 200.000000");
    EXPECT_EQ(triggerGlobal, 1);
    EXPECT_EQ(x->signal2[10], 10.0f);
}

/* What is not a regular file is refused with one line, without waiting
 * on it, and the signal stays as it was. */
TEST_F(ReferenceRun, OnlyARegularFileIsRead)
{
    const std::string folder = scratch.path("a-directory");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = scratch.path("a-fifo");
    // With no writer, a plain blocking open of a FIFO for reading doesn't return, so a reader that
    // tried one would hang here instead of failing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct RefusalCase
    {
        std::string path;
        const char *why;
    };
    const RefusalCase cases[] = {
        {folder, "Is a directory"},
        {fifo, "Not a regular file"},
        {"/dev/zero", "Not a regular file"},
    };
    t_kalvern *x = create();
    x->signal1[3] = 5.0f;
    for (const RefusalCase &c : cases)
    {
        fileReader1(x, c.path.c_str());
        EXPECT_EQ(
            takeTranscript(),
            std::vector<std::string>{"error: kalvern: can't read sample file " +
                                     c.path + ": " + c.why});
        EXPECT_EQ(x->signal1[3], 5.0f) << c.path;
    }
}

#if KLV_CAN_REFUSE_STATX
namespace
{
/* statx answers ENOSYS, as on a kernel before 4.11 or in a container
 * whose seccomp profile predates it; every other call goes through. */
bool refuseStatx()
{
    // The low 16 bits of a SECCOMP_RET_ERRNO action are the errno the caller gets. An installed
    // filter can't be taken off again, so this must run only in a process made for it.
    return sandbox::filterOneCall(SYS_statx, SECCOMP_RET_ERRNO | ENOSYS,
                                  SECCOMP_RET_ALLOW);
}
} // namespace
#endif

/* Without statx the reader still tells a file from what is none: in a
 * child process under that filter, the console and the takes check. */
TEST_F(ReferenceRun, WithoutStatxOnlyARegularFileIsRead)
{
#if KLV_CAN_REFUSE_STATX
    /* each named as a take is, in a folder of its own */
    const std::string folder = scratch.path("a/input1.txt");
    const std::string fifo = scratch.path("b/input1.txt");
    ASSERT_EQ(mkdir(scratch.path("a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(scratch.path("b").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = scratch.write("input1.txt", "1\n");
    t_kalvern *x = create();
    // The child's results travel as text through this pipe, since a gtest failure recorded in the
    // child would not reach the parent's result.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(channel[0]);
        /* the filter holds: statx answers ENOSYS */
        struct statx probe;
        // The raw system call is probed because a C library wrapper may emulate statx after
        // ENOSYS. Status 77 tells the parent to skip, not fail. _exit runs none of the exit
        // handlers the child inherited and flushes no copied output.
        if (!refuseStatx() ||
            syscall(SYS_statx, AT_FDCWD, "/", 0, STATX_TYPE, &probe) != -1 ||
            errno != ENOSYS)
            _exit(77);
        std::string report;
        for (const std::string &path : {folder, fifo, regular})
        {
            fileReader1(x, path.c_str());
            for (const std::string &line : takeTranscript())
                report += line + "\n";
            report += klvIsRegularFile(path.c_str()) ? "file\n" : "none\n";
        }
        report += "sample " + std::to_string(x->signal1[0]) + "\n";
        const bool written = write(channel[1], report.data(), report.size()) ==
                             ssize_t(report.size());
        _exit(written ? 0 : 1);
    }
    // The parent's copy of the write end has to go first: while it is open, read never returns 0
    // and the loop below would not end.
    close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, size_t(n));
    close(channel[0]);
    int status = 0;
    // Waited for only after the pipe is drained, so a child with a long report can't block on a
    // full pipe while the parent waits.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "statx could not be refused: qemu-user (the arm "
                        "stage's emulator) installs no seccomp filter";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(report, "error: kalvern: can't read sample file " + folder +
                          ": Is a directory\nnone\n"
                          "error: kalvern: can't read sample file " +
                          fifo +
                          ": Not a regular file\nnone\n"
                          "file\nsample 1.000000\n");
#else
    GTEST_SKIP() << "no seccomp filter here";
#endif
}

/* Content never posts a line of its own: the samples past 200 are
 * skipped without a word. */
TEST_F(ReferenceRun, ExtraSamplesAreDroppedWithoutALine)
{
    t_kalvern *x = create();
    const std::string path = scratch.path("long.txt");
    fixture::writeFile(path, fixture::lines(Signal(300, 4.0f)));
    fileReader1(x, path.c_str());
    EXPECT_EQ(x->signal1[199], 4.0f);
    EXPECT_EQ(x->signal2[0], 0.0f) << "nothing past signal1";
    EXPECT_TRUE(host::console().empty());
}

TEST_F(ReferenceRun, EveryObjectSharesTheReferenceAndTheCounter)
{
    // A spike at index 1 is expected to count once, 10 squared or 100, where those further in
    // count twice in the other tests.
    writeExamples(fixture::constant(0.0f), fixture::spike(1, 10));
    t_kalvern *first = create();
    t_kalvern *second = create();
    second->matchFound = 1;
    arr_position = 17;
    host::bang(first);
    EXPECT_EQ(arr_position, 199);
    EXPECT_EQ(second->matchFound, 1) << "only the banged object is reset";
    // Made after the bang, so the next two checks show that a new object leaves the shared counter
    // and reference as the bang set them.
    t_kalvern *later = create();
    EXPECT_EQ(triggerGlobal, 1);
    EXPECT_EQ(saveValue, 100.0f);
    EXPECT_EQ(later->compareMode, 0);
}

namespace
{

// The last two fields are the values expected afterwards: -2 and -1 are the marks the test sets
// beforehand, so they stand for a total not filed there.
struct FilingCase
{
    int compareMode;
    const char *line; /* null: nothing posted */
    float saveValue;
    float compareValue;
};

} // namespace

TEST_F(ReferenceRun, TotalIsFiledByCompareMode)
{
    const FilingCase cases[] = {
        {0, "saveValue: least cost path is 200.000000", 200.0f, -1.0f},
        {1, "compareValue: least cost path is 200.000000", -2.0f, 200.0f},
        {2, nullptr, -2.0f, -1.0f},
        {-1, nullptr, -2.0f, -1.0f},
    };
    for (const FilingCase &c : cases)
    {
        t_kalvern *x = create();
        fixture::copyInto(x->signal2, fixture::spike(3, 10));
        // Set anew for each case because saveValue is shared by all objects: the 200 filed in the
        // first case would otherwise still be there in the second.
        saveValue = -2.0f;
        x->compareValue = -1.0f;
        x->compareMode = c.compareMode;
        x->diffMatrix[1][3] = -5.0f;
        klv_genMatrix(x);
        EXPECT_EQ(x->diffMatrix[1][3], 100.0f) << "rebuilt in every mode";
        EXPECT_EQ(takeTranscript(), c.line ? std::vector<std::string>{c.line}
                                           : std::vector<std::string>{})
            << c.compareMode;
        EXPECT_EQ(saveValue, c.saveValue) << c.compareMode;
        EXPECT_EQ(x->compareValue, c.compareValue) << c.compareMode;
    }
}

TEST_F(ReferenceRun, ConsoleShowsTheExactTotalTheRecordItsFloat)
{
    t_kalvern *x = create();
    // The least of each triple, 16777216 and 1, add up to 16777217, or 2^24 + 1, the first whole
    // number a float can't hold. The console line must therefore come from a wider sum, while
    // saveValue rounds to 16777216.
    x->stepCosts[198][198] = StepCost{33554432.0f, 33554432.0f, 16777216.0f};
    x->stepCosts[197][197] = StepCost{5, 5, 1};
    leastCostPath(x);
    EXPECT_EQ(takeTranscript(),
              std::vector<std::string>{
                  "saveValue: least cost path is 16777217.000000"});
    EXPECT_EQ(saveValue, 16777216.0f);
}

TEST_F(ReferenceRun, ABuildWithItsOwnFolderNeverReadsTheUserTakes)
{
    /* this module reads the folder it was built with, whatever the user's
     * takes folder holds */
    const char *home = std::getenv("HOME");
    // Copied before setenv, which may change or free what getenv returned; home itself is used
    // later only to tell set from unset.
    const std::string savedHome = home ? home : "";
    setenv("HOME", scratch.path("home").c_str(), 1);
    // These two takes are equal, so a bang that read them would post 0 instead of 200.
    scratch.write("home/Documents/Pd/kalvern/TB/input1.txt",
                  fixture::lines(fixture::spike(50, 3)));
    scratch.write("home/Documents/Pd/kalvern/TB/input2.txt",
                  fixture::lines(fixture::spike(50, 3)));
    kalvern_setup();
    writeExamples(fixture::constant(0.0f), fixture::spike(100, 10));
    t_kalvern *x = create();
    host::bang(x);
    const char *file1 = nullptr;
    const char *file2 = nullptr;
    klvNextTakes(&file1, &file2);
    // Put back before the checks, and unset if it was unset, so later tests in this process find
    // the user's own HOME.
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(
        takeTranscript(),
        std::vector<std::string>{"saveValue: least cost path is 200.000000"});
    EXPECT_STREQ(file1, klvSampleFile1);
    EXPECT_STREQ(file2, klvSampleFile2);
}
