/* Joining a folder and a relative sample path into a bounded buffer: the
 * whole path or nothing, never a cut one. */
#include "kalvern_core.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct JoinCase
{
    const char *name;
    std::string folder;
    std::string relative;
    bool fits;
    std::string path; /* expected when it fits */
};

const size_t room = KLV_PATH_CAPACITY - 1; /* characters before the end */

} // namespace

TEST(SamplePath, JoinsTheWholePathOrNothing)
{
    const std::string tb = "TB/input1.txt";
    const std::string longest = std::string(room - tb.size() - 1, 'd');
    const JoinCase cases[] = {
        {"a slash between", "/opt/pd/kalvern", tb, true,
         "/opt/pd/kalvern/TB/input1.txt"},
        {"no second slash", "/opt/pd/kalvern/", tb, true,
         "/opt/pd/kalvern/TB/input1.txt"},
        {"the root folder", "/", tb, true, "/TB/input1.txt"},
        {"a relative folder stays relative", "build", tb, true,
         "build/TB/input1.txt"},
        {"an empty folder adds no slash", "", tb, true, tb},
        {"spaces and quotes are kept", "/a b/\"c\"", tb, true,
         "/a b/\"c\"/TB/input1.txt"},
        {"exactly the room", longest, tb, true, longest + "/" + tb},
        {"one character over", longest + "d", tb, false, ""},
        {"over by the slash alone", std::string(room - tb.size(), 'd'), tb,
         false, ""},
        {"a folder that fills the room", std::string(room, 'd'), tb, false, ""},
        {"a folder past the room", std::string(3 * KLV_PATH_CAPACITY, 'd'), tb,
         false, ""},
        {"a relative part past the room", "/opt",
         std::string(KLV_PATH_CAPACITY, 'r'), false, ""},
    };
    for (const JoinCase &c : cases)
    {
        /* a sentinel past the end shows any write beyond the capacity */
        char buffer[KLV_PATH_CAPACITY + 1];
        std::string(sizeof buffer, 'x').copy(buffer, sizeof buffer);
        const int fits =
            klvJoinPath(buffer, c.folder.c_str(), c.relative.c_str());
        EXPECT_EQ(fits, c.fits ? 1 : 0) << c.name;
        EXPECT_EQ(std::string(buffer), c.fits ? c.path : "") << c.name;
        EXPECT_EQ(buffer[KLV_PATH_CAPACITY], 'x') << c.name;
    }
}
