/* A module built to read the TB/ beside itself: kalvern_setup makes the
 * sample paths absolute under the folder Pd loaded it from, once, and
 * nothing after that moves them. */
#include "session.h"

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

/* Each case loads the module again, which places the sample paths as
 * kalvern_setup does; the folders a case makes are in its scratch folder. */
class ModuleFolder : public Session
{
  protected:
    void SetUp() override
    {
        host::setModuleFolder(".");
        Session::SetUp();
    }

    void TearDown() override
    {
        Session::TearDown();
        host::setModuleFolder(".");
    }

    /* Loads the module as Pd would from folder. */
    static void loadFrom(const char *folder)
    {
        host::setModuleFolder(folder);
        kalvern_setup();
    }

    /* A folder holding TB/input1.txt and TB/input2.txt. */
    std::string moduleFolderWith(const fixture::Signal &one,
                                 const fixture::Signal &two) const
    {
        scratch.write("module folder/TB/input1.txt", fixture::lines(one));
        scratch.write("module folder/TB/input2.txt", fixture::lines(two));
        return scratch.path("module folder");
    }
};

const char *const tooLong =
    "error: kalvern: the folder kalvern was loaded from is too long for a "
    "sample path of 4095 bytes, so its sample files can't be read";
const char *const unknown = "error: kalvern: the folder kalvern was loaded "
                            "from is unknown, so its sample files can't be "
                            "read";

struct FolderCase
{
    const char *name;
    const char *folder;
    std::string file1; /* "" when the paths are left unusable */
    std::string file2;
    std::vector<std::string> console;
};

} // namespace

TEST_F(ModuleFolder, SetupAsksPdForTheFolderOnceItHasTheClass)
{
    loadFrom("/opt/pd/kalvern");
    const std::vector<std::string> &calls = host::callLog();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "class_gethelpdir"), 1);
    EXPECT_EQ(calls.back(), "class_gethelpdir");
    EXPECT_TRUE(host::console().empty());
}

TEST_F(ModuleFolder, PathsFollowTheFolderOrAreLeftUnusable)
{
    /* room for the folder: all but "/TB/input1.txt" */
    const size_t room = KLV_PATH_CAPACITY - 1 - 14;
    const std::string deep = "/" + std::string(room - 1, 'd');
    const std::string deeper = deep + "d";
    char here[KLV_PATH_CAPACITY];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string working = here;
    /* fits alone, but not under the working folder */
    const std::string deepRelative(room, 'd');
    const FolderCase cases[] = {
        {"installed",
         "/home/me/.local/lib/pd/extra/kalvern",
         "/home/me/.local/lib/pd/extra/kalvern/TB/input1.txt",
         "/home/me/.local/lib/pd/extra/kalvern/TB/input2.txt",
         {}},
        {"with a trailing slash",
         "/x/",
         "/x/TB/input1.txt",
         "/x/TB/input2.txt",
         {}},
        {"relative, as Pd's -path gave it: fixed under the working folder",
         "build",
         working + "/build/TB/input1.txt",
         working + "/build/TB/input2.txt",
         {}},
        {"relative and too long under the working folder",
         deepRelative.c_str(),
         "",
         "",
         {tooLong}},
        {"the longest that fits",
         deep.c_str(),
         deep + "/TB/input1.txt",
         deep + "/TB/input2.txt",
         {}},
        {"one byte too long", deeper.c_str(), "", "", {tooLong}},
        {"empty", "", "", "", {unknown}},
        {"none at all", nullptr, "", "", {unknown}},
    };
    for (const FolderCase &c : cases)
    {
        /* a good folder first, so a failure has paths to clear */
        loadFrom("/before");
        host::clearConsole();
        loadFrom(c.folder);
        EXPECT_EQ(std::string(klvSampleFile1), c.file1) << c.name;
        EXPECT_EQ(std::string(klvSampleFile2), c.file2) << c.name;
        EXPECT_EQ(takeTranscript(), c.console) << c.name;
    }
}

TEST_F(ModuleFolder, BangReadsTheExamplesBesideTheModule)
{
    const std::string folder =
        moduleFolderWith(fixture::constant(0.0f), fixture::spike(100, 10));
    loadFrom(folder.c_str());
    t_kalvern *x = create();
    ASSERT_TRUE(host::bang(x));
    EXPECT_EQ(
        takeTranscript(),
        std::vector<std::string>{"saveValue: least cost path is 200.000000"});
    EXPECT_EQ(saveValue, 200.0f);
}

TEST_F(ModuleFolder, NoMessageOrArgumentMovesThePaths)
{
    const std::string folder =
        moduleFolderWith(fixture::constant(0.0f), fixture::spike(100, 10));
    loadFrom(folder.c_str());
    const std::string before1 = klvSampleFile1, before2 = klvSampleFile2;
    t_kalvern *x = create({1, 2});
    host::bang(x);
    host::message(x, "ratio_A", 3);
    host::message(x, "ratio_B", 4);
    host::inletFloat(x, 2, 5);
    host::inletFloat(x, 3, 6);
    create({7});
    EXPECT_EQ(klvSampleFile1, before1);
    EXPECT_EQ(klvSampleFile2, before2);
}

TEST_F(ModuleFolder, UnusablePathsAreReportedAtEveryBang)
{
    loadFrom("");
    host::clearConsole();
    t_kalvern *x = create();
    x->signal2[5] = 10.0f; /* kept, as neither file can be read: total 200 */
    host::bang(x);
    EXPECT_EQ(takeTranscript(),
              (std::vector<std::string>{
                  "error: kalvern: can't open sample file : No such file or "
                  "directory",
                  "error: kalvern: can't open sample file : No such file or "
                  "directory",
                  "saveValue: least cost path is 200.000000"}));
    EXPECT_EQ(triggerGlobal, 1);
}
