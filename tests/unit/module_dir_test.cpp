/* A module built to read the TB/ beside itself: kalvern_setup makes the
 * sample paths absolute under the folder Pd loaded it from, once, and
 * nothing after that moves them. */
#include "match/kalvern_match.h"
#include "session.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

/* HOME as a case sets it, and back as it was afterwards: no test may read
 * the takes of whoever runs it. */
class HomeSetting
{
  public:
    HomeSetting()
    {
        const char *home = std::getenv("HOME");
        hadHome = home != nullptr;
        if (home)
            saved = home;
    }
    ~HomeSetting()
    {
        if (hadHome)
            setenv("HOME", saved.c_str(), 1);
        else
            unsetenv("HOME");
    }
    static void set(const char *home)
    {
        if (home)
            setenv("HOME", home, 1);
        else
            unsetenv("HOME");
    }

  private:
    bool hadHome = false;
    std::string saved;
};

/* Each case loads the module again, which places the sample paths as
 * kalvern_setup does; the folders a case makes are in its scratch folder. */
class ModuleFolder : public Session
{
  protected:
    void SetUp() override
    {
        HomeSetting::set(scratch.path("no home").c_str());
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

    const HomeSetting home;

    /* One bang of a new object, with two equal takes of the user's (0)
     * or the shipped pair of moduleFolderWith(constant(0), spike(100, 10))
     * (200). */
    void expectBangReads(bool userTakes, const std::string &label)
    {
        t_kalvern *x = create();
        host::bang(x);
        EXPECT_EQ(takeTranscript(),
                  std::vector<std::string>{
                      userTakes ? "saveValue: least cost path is 0.000000"
                                : "saveValue: least cost path is 200.000000"})
            << label;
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

namespace
{

const char *const takesFolder = "home/Documents/Pd/kalvern/TB";

/* What the user's takes folder holds, and which files a bang reads. */
struct TakesCase
{
    const char *name;
    const char *home; /* under the scratch folder; null: no HOME at all */
    bool take1;       /* input1.txt there as a file */
    bool take2;
    const char *take1Kind; /* "folder" or "fifo" in place of input1.txt */
    bool readsUserTakes;
};

} // namespace

TEST_F(ModuleFolder, BangReadsTheUserTakesWhenBothAreThere)
{
    const std::string shipped =
        moduleFolderWith(fixture::constant(0.0f), fixture::spike(100, 10));
    const TakesCase cases[] = {
        {"both takes", "home", true, true, nullptr, true},
        {"HOME with a trailing slash", "home/", true, true, nullptr, true},
        {"take 1 alone", "home", true, false, nullptr, false},
        {"take 2 alone", "home", false, true, nullptr, false},
        {"a folder named input1.txt", "home", false, true, "folder", false},
        /* never opened, so nothing waits on it */
        {"a FIFO named input1.txt", "home", false, true, "fifo", false},
        {"an empty takes folder", "home", false, false, nullptr, false},
        {"no HOME", nullptr, true, true, nullptr, false},
        {"a relative HOME", "", true, true, nullptr, false},
        {"an empty HOME", "empty", true, true, nullptr, false},
    };
    const std::string user1 = scratch.path(takesFolder) + "/input1.txt";
    const std::string user2 = scratch.path(takesFolder) + "/input2.txt";
    for (const TakesCase &c : cases)
    {
        /* two equal takes: 0, where the shipped pair gives 200 */
        std::remove(user1.c_str());
        std::remove(user2.c_str());
        rmdir(user1.c_str());
        if (c.take1)
            scratch.write(std::string(takesFolder) + "/input1.txt",
                          fixture::lines(fixture::spike(50, 3)));
        if (c.take2)
            scratch.write(std::string(takesFolder) + "/input2.txt",
                          fixture::lines(fixture::spike(50, 3)));
        if (c.take1Kind && std::string(c.take1Kind) == "folder")
        {
            ASSERT_EQ(mkdir(user1.c_str(), 0700), 0) << c.name;
        }
        if (c.take1Kind && std::string(c.take1Kind) == "fifo")
        {
            ASSERT_EQ(mkfifo(user1.c_str(), 0600), 0) << c.name;
        }
        if (!c.home)
            HomeSetting::set(nullptr);
        else if (!*c.home)
            HomeSetting::set("home"); /* relative to the working folder */
        else if (std::string(c.home) == "empty")
            HomeSetting::set("");
        else
            HomeSetting::set(scratch.path(c.home).c_str());
        loadFrom(shipped.c_str());
        host::clearConsole();
        const char *file1 = nullptr;
        const char *file2 = nullptr;
        klvNextTakes(&file1, &file2);
        if (c.readsUserTakes)
        {
            EXPECT_EQ(std::string(file1), user1) << c.name;
            EXPECT_EQ(std::string(file2), user2) << c.name;
        }
        else
        {
            EXPECT_EQ(std::string(file1), shipped + "/TB/input1.txt") << c.name;
            EXPECT_EQ(std::string(file2), shipped + "/TB/input2.txt") << c.name;
        }
        expectBangReads(c.readsUserTakes, c.name);
    }
    std::remove(user1.c_str());
    std::remove(user2.c_str());
}

/* A take's path of Pd's own longest or more is one the help can't look at
 * nor its recorder write: the shipped examples then, as the help says. */
TEST_F(ModuleFolder, UserTakesArePathsPdCanHold)
{
    const std::string shipped =
        moduleFolderWith(fixture::constant(0.0f), fixture::spike(100, 10));
    static const char below[] = "/Documents/Pd/kalvern/TB/input1.txt";
    const struct
    {
        size_t takePath; /* the length of take 1's path */
        bool readsUserTakes;
    } cases[] = {{MAXPDSTRING - 1, true},
                 {MAXPDSTRING, false},
                 /* a HOME of 1,027 characters */
                 {1027 + sizeof below - 1, false}};
    for (const auto &c : cases)
    {
        /* below the scratch folder, in names of at most 200 characters */
        std::string home = "long";
        const size_t room =
            c.takePath - (sizeof below - 1) - scratch.path("").size();
        while (home.size() < room)
            home += home.size() % 200 == 199 ? '/' : 'x';
        ASSERT_NE(home.back(), '/');
        const std::string takes = home + "/Documents/Pd/kalvern/TB";
        scratch.write(takes + "/input1.txt",
                      fixture::lines(fixture::spike(50, 3)));
        scratch.write(takes + "/input2.txt",
                      fixture::lines(fixture::spike(50, 3)));
        HomeSetting::set(scratch.path(home).c_str());
        ASSERT_EQ(scratch.path(takes + "/input1.txt").size(), c.takePath);
        loadFrom(shipped.c_str());
        host::clearConsole();
        expectBangReads(c.readsUserTakes, std::to_string(c.takePath));
    }
}

TEST_F(ModuleFolder, TakesWrittenWhilePdRunsAreReadAtTheNextBang)
{
    const std::string shipped =
        moduleFolderWith(fixture::constant(0.0f), fixture::spike(100, 10));
    HomeSetting::set(scratch.path("home").c_str());
    loadFrom(shipped.c_str());
    t_kalvern *x = create();
    host::bang(x);
    const std::string take1 =
        scratch.write(std::string(takesFolder) + "/input1.txt",
                      fixture::lines(fixture::spike(50, 3)));
    const std::string take2 =
        scratch.write(std::string(takesFolder) + "/input2.txt",
                      fixture::lines(fixture::spike(50, 3)));
    host::bang(x);
    /* removed again, the shipped examples come back */
    std::remove(take2.c_str());
    host::bang(x);
    std::remove(take1.c_str());
    EXPECT_EQ(
        takeTranscript(),
        (std::vector<std::string>{"saveValue: least cost path is 200.000000",
                                  "saveValue: least cost path is 0.000000",
                                  "saveValue: least cost path is 200.000000"}));
}

TEST_F(ModuleFolder, AnUnreadableUserTakeIsNamedInTheErrorLine)
{
    /* a take that is there but can't be read is the user's to mend: the
     * bang says which file, rather than reading the examples unasked */
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string shipped =
        moduleFolderWith(fixture::constant(0.0f), fixture::spike(100, 10));
    HomeSetting::set(scratch.path("home").c_str());
    const std::string take1 =
        scratch.write(std::string(takesFolder) + "/input1.txt", "1\n");
    const std::string take2 =
        scratch.write(std::string(takesFolder) + "/input2.txt", "1\n");
    ASSERT_EQ(chmod(take1.c_str(), 0), 0);
    loadFrom(shipped.c_str());
    host::clearConsole();
    t_kalvern *x = create();
    host::bang(x);
    const std::vector<std::string> console = takeTranscript();
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console[0], "error: kalvern: can't open sample file " + take1 +
                              ": Permission denied");
    std::remove(take1.c_str());
    std::remove(take2.c_str());
}

/* [kalvern.match]'s module places its default takes as kalvern's does,
 * under the folder it was loaded from, and names itself when it can't. */
TEST_F(ModuleFolder, MatchReadsTheTakesBesideItsModule)
{
    const std::string folder =
        moduleFolderWith(fixture::constant(0.0f), fixture::spike(100, 10));
    struct MatchFolderCase
    {
        const char *folder;
        std::vector<std::string> atSetup;
        std::vector<std::string> atBang;
        size_t referencesSent;
    };
    const std::string cantOpen =
        "error: kalvern.match: can't open take file : No such file or "
        "directory";
    const MatchFolderCase cases[] = {
        {folder.c_str(), {}, {}, 1},
        {nullptr,
         {"error: kalvern.match: the folder kalvern.match was loaded from is "
          "unknown, so its sample files can't be read"},
         {cantOpen, cantOpen},
         0},
    };
    for (const MatchFolderCase &c : cases)
    {
        host::setModuleFolder(c.folder);
        setup_kalvern0x2ematch();
        EXPECT_EQ(takeTranscript(), c.atSetup);
        t_pd *x = host::createObject(
            host::loadModuleWith(setup_kalvern0x2ematch), {});
        host::outletEvents().clear();
        host::send(x, "bang");
        EXPECT_EQ(takeTranscript(), c.atBang);
        ASSERT_EQ(host::outletEvents().size(), c.referencesSent);
        for (const host::OutletEvent &e : host::outletEvents())
            EXPECT_EQ(e.value, 200.0f);
        host::destroyObject(x);
    }
}
