/* [kalvern.match] through the host stand-in: its class, creation, every
 * message and its errors, the outlets in Pd's order, and objects that
 * share nothing. */
#include "match_session.h"

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using fixture::Signal;

namespace
{

// Outlet 2 carries the reference. For the default takes, all 0 against one spike of 10, it is
// twice the squared step: 2 * 10 * 10 = 200.
const Out reference200{2, 200.0f};

// Takes the length as an argument because the refusal tests need lists one short of and one beyond
// a full take.
Signal takeOfLength(size_t length, float value)
{
    return Signal(length, value);
}

// Builds a console line as takeTranscript returns it, with the prefix that names the class, so the
// cases below spell out just the part that differs.
std::string error(const std::string &text)
{
    return "error: kalvern.match: " + text;
}

} // namespace

using MatchObject = MatchSession;

TEST_F(MatchObject, RegistersItsClassWithEveryMethod)
{
    // Pd's loader writes a character that C does not allow in a name as its hex code. The dot of
    // "kalvern.match" thus becomes 0x2e in the setup function's name, and another spelling would
    // keep Pd from finding it.
    const host::ClassRecord &c = host::loadModuleWith(setup_kalvern0x2ematch);
    EXPECT_EQ(c.name, "kalvern.match");
    // Pd allocates this many bytes for each new object, so the size must be that of the whole
    // record.
    EXPECT_EQ(c.size, sizeof(t_kalvern_match));
    EXPECT_EQ(c.flags, CLASS_DEFAULT);
    EXPECT_NE(c.destructor, nullptr);
    // With A_GIMME Pd hands over whatever arguments were typed. The object is then made even from
    // wrong ones and can report them in its own words.
    EXPECT_EQ(c.creationArgTypes, std::vector<t_atomtype>{A_GIMME});
    EXPECT_NE(c.bang, nullptr);
    EXPECT_NE(c.floatMethod, nullptr);
    EXPECT_NE(c.listMethod, nullptr);
    std::vector<std::string> selectors;
    for (const host::Method &m : c.methods)
        selectors.push_back(m.selector);
    // The order counts here: the checks below pick the methods by index, with listen at 1.
    EXPECT_EQ(selectors, (std::vector<std::string>{"tolerance", "listen",
                                                   "take1", "take2"}));
    EXPECT_EQ(c.methods[1].argTypes, std::vector<t_atomtype>{});
    // These three get their atoms unchecked by Pd, so count and type are for the handlers to test,
    // as the refusal tests below expect.
    for (size_t i : {0, 2, 3})
        EXPECT_EQ(c.methods[i].argTypes, std::vector<t_atomtype>{A_GIMME});
}

TEST_F(MatchObject, CreationMakesThreeFloatOutletsAndSaysNothing)
{
    t_kalvern_match *x = make();
    ASSERT_NE(x, nullptr);
    // Pd lines up outlets from left to right in the order they are made. The first is therefore
    // the verdict (0), the second the total (1) and the third the reference (2).
    EXPECT_EQ(host::callLog(), (std::vector<std::string>{
                                   "pd_new", "outlet_new float",
                                   "outlet_new float", "outlet_new float"}));
    EXPECT_EQ(host::outletCount(x), 3);
    // The canvas is kept from creation, since the take files are looked up from it at each later
    // bang.
    EXPECT_EQ(x->canvas, canvas);
    EXPECT_TRUE(host::console().empty());
}

// Follows one value through the window. The 3 arrives 201st, at index 0, and adds nothing; at
// index 1 its square counts once (9), at index 2 twice (18). All three totals are far from 200, so
// the verdict stays 0.
TEST_F(MatchObject, BangSendsTheReferenceAndValuesFillThenCompare)
{
    t_kalvern_match *x = make();
    bang(x);
    EXPECT_EQ(outs(x), std::vector<Out>{reference200});
    play(x, quiet(KLV_SIGNAL_LENGTH));
    EXPECT_EQ(outs(x), std::vector<Out>{}) << "filling sends nothing";
    value(x, 3.0f);
    /* right to left: the total, then the verdict */
    EXPECT_EQ(outs(x), (std::vector<Out>{{1, 0.0f}, {0, 0.0f}}));
    value(x, 0.0f);
    EXPECT_EQ(outs(x), (std::vector<Out>{{1, 9.0f}, {0, 0.0f}}))
        << "the 201st value stood at index 0: it counts from the next one on";
    value(x, 0.0f);
    EXPECT_EQ(outs(x), (std::vector<Out>{{1, 18.0f}, {0, 0.0f}}));
    EXPECT_TRUE(host::console().empty()) << "silent in normal use";
}

/* as Pd's own objects take them: one number is a value, none a bang */
TEST_F(MatchObject, AListOfOneNumberIsAValueAndAnyOtherIsRefused)
{
    t_kalvern_match *x = make();
    // An empty list acts as a bang, so the reference comes out and filling starts.
    message(x, "list");
    EXPECT_EQ(outs(x), std::vector<Out>{reference200});
    // spiked(10) is one value longer than a window: 200 lists fill it and the last one makes the
    // single comparison.
    for (float v : spiked(10))
        message(x, "list", {host::number(v)});
    EXPECT_EQ(outs(x), (std::vector<Out>{{1, 200.0f}, {0, 1.0f}}));
    message(x, "listen");
    // Leaves one place free. Had either of the two lists that follow been taken as a value, the 0
    // after them would already be compared.
    play(x, quiet(KLV_SIGNAL_LENGTH - 1));
    message(x, "list", host::numbers(fixture::spike(100, 10)));
    message(x, "list", {host::word("x")});
    EXPECT_EQ(takeTranscript(),
              (std::vector<std::string>{
                  error("a list of 200 is no value: a take comes as take1 or "
                        "take2 and 200 numbers"),
                  error("a list of 1 is no value: a take comes as take1 or "
                        "take2 and 200 numbers")}));
    value(x, 0.0f);
    EXPECT_EQ(outs(x), std::vector<Out>{}) << "neither list was a value";
    // The window was filled by the value before, so this is the first one to be compared.
    value(x, 0.0f);
    EXPECT_EQ(outs(x), (std::vector<Out>{{1, 0.0f}, {0, 0.0f}}));
}

// The values sent before the bang would be enough for a full window and a comparison. After the
// bang exactly 200 more are played, so if a single early one had been kept, a total would show up.
TEST_F(MatchObject, ValuesBeforeAnyBangAreDropped)
{
    t_kalvern_match *x = make();
    play(x, spiked(10));
    EXPECT_EQ(outs(x), std::vector<Out>{});
    bang(x);
    play(x, quiet(KLV_SIGNAL_LENGTH));
    EXPECT_EQ(outs(x), std::vector<Out>{reference200})
        << "nothing was recorded before the bang";
    EXPECT_TRUE(host::console().empty());
}

// A match stops the recording, and both ways out of it are tried. listen empties the window and
// keeps the reference silently; a bang also reads the takes again and sends the reference.
TEST_F(MatchObject, AfterAMatchValuesAreDroppedUntilBangOrListen)
{
    t_kalvern_match *x = make();
    bang(x);
    play(x, spiked(10));
    EXPECT_EQ(outs(x),
              (std::vector<Out>{reference200, {1, 200.0f}, {0, 1.0f}}));
    // 300 values would fill a window and give 100 comparisons if the object were still recording.
    play(x, quiet(300));
    EXPECT_EQ(outs(x), std::vector<Out>{});

    message(x, "listen");
    EXPECT_EQ(outs(x), std::vector<Out>{}) << "listen sends no reference";
    play(x, spiked(10));
    EXPECT_EQ(outs(x), (std::vector<Out>{{1, 200.0f}, {0, 1.0f}}))
        << "the window filled again from empty";

    bang(x);
    play(x, spiked(11));
    // An 11 in place of the 10 gives 2 * 11 * 11 = 242, which is 21 % above the reference and a
    // miss while no tolerance has been set.
    EXPECT_EQ(outs(x),
              (std::vector<Out>{reference200, {1, 242.0f}, {0, 0.0f}}));
    EXPECT_TRUE(host::console().empty());
}

// If listen kept the 150 values, the 200 that follow would fill the window after 50 and then be
// compared. One comparison, made by the 201st value after listen, shows that counting began again
// at nothing.
TEST_F(MatchObject, ListenEmptiesTheWindowMidWay)
{
    t_kalvern_match *x = make();
    bang(x);
    Signal values = spiked(10);
    play(x, Signal(values.begin(), values.begin() + 150));
    message(x, "listen");
    play(x, quiet(KLV_SIGNAL_LENGTH));
    value(x, 0.0f);
    EXPECT_EQ(outs(x), (std::vector<Out>{reference200, {1, 0.0f}, {0, 0.0f}}))
        << "the spike went with the emptied window";
}

// 242 is 42 above the reference, and 42 is 21 % of 200: the bound itself still matches. At 20.9 %
// the margin is 41.8 and the same total misses. A huge percent must widen the margin without
// upsetting the verdict.
TEST_F(MatchObject, ToleranceWidensTheMarginBoundsIncluded)
{
    /* 242 against 200: 21 % off */
    struct ToleranceCase
    {
        std::vector<t_atom> percent;
        float verdict;
    };
    const ToleranceCase cases[] = {
        {{host::number(21.0f)}, 1.0f},
        {{host::number(20.9f)}, 0.0f},
        {{host::number(1e30f)}, 1.0f},
        {{host::number(0.0f)}, 0.0f},
    };
    for (const ToleranceCase &c : cases)
    {
        t_kalvern_match *x = make();
        // Set before the bang here; the tolerance outlives it and applies to the comparison that
        // follows.
        message(x, "tolerance", c.percent);
        bang(x);
        play(x, spiked(11));
        EXPECT_EQ(outs(x),
                  (std::vector<Out>{reference200, {1, 242.0f}, {0, c.verdict}}))
            << c.percent[0].a_w.w_float;
    }
    // At 0 % the margin is empty, yet a total equal to the reference is still inside it.
    t_kalvern_match *exact = make();
    message(exact, "tolerance", {host::number(0.0f)});
    bang(exact);
    play(exact, spiked(10));
    EXPECT_EQ(outs(exact),
              (std::vector<Out>{reference200, {1, 200.0f}, {0, 1.0f}}))
        << "0 % matches the reference itself";
    EXPECT_TRUE(host::console().empty());
}

// Each case first sets a valid 21 % and then sends the bad message. The total of 242 matches at 21
// % and misses at the default, so a verdict of 1 proves that the refused message left the earlier
// setting in place.
TEST_F(MatchObject, AToleranceThatIsNoPercentIsRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct BadCase
    {
        std::vector<t_atom> atoms;
        std::string line;
    };
    // One line serves for no atom, a word and two numbers: the count and type are wrong before any
    // value can be judged.
    const std::string needsOne = error("tolerance takes one number, a percent");
    const BadCase cases[] = {
        {{host::number(-1.0f)},
         error("tolerance -1: a percent is a finite number of 0 or more")},
        {{host::number(nan)},
         error("tolerance nan: a percent is a finite number of 0 or more")},
        {{host::number(inf)},
         error("tolerance inf: a percent is a finite number of 0 or more")},
        {{host::number(-inf)},
         error("tolerance -inf: a percent is a finite number of 0 or more")},
        {{}, needsOne},
        {{host::word("wide")}, needsOne},
        {{host::number(21.0f), host::number(1.0f)}, needsOne},
    };
    for (const BadCase &c : cases)
    {
        t_kalvern_match *x = make();
        message(x, "tolerance", {host::number(21.0f)});
        message(x, "tolerance", c.atoms);
        // The lines are copied first because takeTranscript empties the console. Only these
        // records hold the object that Pd's error search needs; the transcript has just the text.
        const std::vector<host::ConsoleLine> lines = host::console();
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].object, x) << "Find last error finds the object";
        EXPECT_EQ(takeTranscript(), std::vector<std::string>{c.line});
        bang(x);
        play(x, spiked(11));
        EXPECT_EQ(outs(x),
                  (std::vector<Out>{reference200, {1, 242.0f}, {0, 1.0f}}))
            << "the tolerance stays 21 %: " << c.line;
    }
}

// A take sent as a message is held back until a bang, so reference and comparison keep using the
// same take 1 in between. After that bang the sent take replaces its file for good.
TEST_F(MatchObject, TakesFromThePatchCountFromTheNextBang)
{
    t_kalvern_match *x = make();
    bang(x);
    // Throws away the first reference, so that the next check sees only what the take1 message
    // sends.
    outs(x);
    Signal spike = fixture::spike(100, 10);
    message(x, "take1", host::numbers(spike));
    EXPECT_EQ(outs(x), std::vector<Out>{}) << "the take waits for a bang";
    // The comparison still runs against the file's zeros and so reaches 200. Against the new spike
    // it would give 0.
    play(x, spiked(10));
    EXPECT_EQ(outs(x), (std::vector<Out>{{1, 200.0f}, {0, 1.0f}}))
        << "until then the old take 1 is the reference";
    bang(x);
    EXPECT_EQ(outs(x), (std::vector<Out>{{2, 0.0f}}))
        << "take 1 from the patch against the same take 2 file";

    /* from then on its file is never read: it may go */
    message(x, "take2", host::numbers(fixture::constant(0.0f)));
    // With both files gone, a bang that still looked for either would print an error and send no
    // reference.
    ASSERT_EQ(std::remove(example1.c_str()), 0);
    ASSERT_EQ(std::remove(example2.c_str()), 0);
    bang(x);
    // The takes have changed places, the spike now being take 1 and the zeros take 2, and the cost
    // is the same either way round.
    EXPECT_EQ(outs(x), (std::vector<Out>{{2, 200.0f}}));
    play(x, spiked(10));
    // The window's spike meets the spike of take 1 at no cost. A total of 0 is as far from 200 as
    // a miss can be from below, so the verdict is 0.
    EXPECT_EQ(outs(x), (std::vector<Out>{{1, 0.0f}, {0, 0.0f}}))
        << "the window is compared with the patch's take 1";
    EXPECT_TRUE(host::console().empty());
}

TEST_F(MatchObject, ATakeOfAnyOtherLengthOrWithAWordIsRefused)
{
    std::vector<t_atom> withWord = host::numbers(fixture::constant(5.0f));
    // Index 41 is item 42 in the message, as items are counted from 1 there. It lies well inside
    // the list, so a check of the first atom alone would not find it.
    withWord[41] = host::word("x");
    struct BadTake
    {
        std::string selector;
        std::vector<t_atom> atoms;
        std::string line;
    };
    // The lists hold 5s, which would move the reference away from 200 if one were stored in spite
    // of its error. The word case has the right length, so that the type check is the one that
    // refuses it.
    const BadTake cases[] = {
        {"take1", host::numbers(takeOfLength(199, 5.0f)),
         error("take1: a take is 200 numbers, this list has 199")},
        {"take2", host::numbers(takeOfLength(201, 5.0f)),
         error("take2: a take is 200 numbers, this list has 201")},
        {"take1", {}, error("take1: a take is 200 numbers, this list has 0")},
        {"take2", withWord,
         error("take2: a take is numbers only, item 42 is not one")},
    };
    for (const BadTake &c : cases)
    {
        t_kalvern_match *x = make();
        message(x, c.selector, c.atoms);
        const std::vector<host::ConsoleLine> lines = host::console();
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].object, x);
        EXPECT_EQ(takeTranscript(), std::vector<std::string>{c.line});
        // The reference is still that of the default files, so the refused list has not taken the
        // place of a file.
        bang(x);
        EXPECT_EQ(outs(x), std::vector<Out>{reference200})
            << "the files are still read: " << c.line;
    }
}

// The reference tells which files were read: zeros against a spike of 3 give 2 * 9 = 18, against
// the spike of 4 they give 2 * 16 = 32, and a file against itself gives 0.
TEST_F(MatchObject, CreationArgumentsAreFoundAsPdFindsAPatchsFiles)
{
    fixture::writeFile(patchFolder + "/a.txt",
                       fixture::lines(fixture::constant(0.0f)));
    fixture::writeFile(searchFolder + "/b.txt",
                       fixture::lines(fixture::spike(50, 3)));
    /* the patch's folder comes first */
    fixture::writeFile(searchFolder + "/a.txt",
                       fixture::lines(fixture::spike(50, 3)));
    // An absolute path lies outside both folders and is used as it stands. The space in the name
    // must survive too.
    const std::string absolute = scratch.path("far away.txt");
    fixture::writeFile(absolute, fixture::lines(fixture::spike(60, 4)));
    struct Naming
    {
        std::vector<std::string> files;
        float reference;
    };
    // a.txt exists in both folders. If the search folder's copy were read, the first two cases
    // would compare equal spikes and give 0 in place of 18.
    const Naming cases[] = {
        {{"a.txt", "b.txt"}, 18.0f}, {{"b.txt", "a.txt"}, 18.0f},
        {{"a.txt", "a.txt"}, 0.0f},  {{absolute, "a.txt"}, 32.0f},
        {{"b.txt", "b.txt"}, 0.0f},
    };
    for (const Naming &c : cases)
    {
        t_kalvern_match *x =
            make({host::word(c.files[0]), host::word(c.files[1])});
        bang(x);
        EXPECT_EQ(outs(x), (std::vector<Out>{{2, c.reference}}))
            << c.files[0] << " " << c.files[1];
    }
    EXPECT_TRUE(host::console().empty());
}

// The names are kept as typed and looked up anew at each bang, so an object can be made before its
// files exist.
TEST_F(MatchObject, FilesAreLookedForAtEveryBangFromTheCanvasOfCreation)
{
    t_kalvern_match *x = make({host::word("late.txt"), host::word("b.txt")});
    // Another canvas is made current after creation. A lookup from the current canvas would then
    // start in the wrong place.
    host::setCurrentCanvas(host::newCanvas());
    bang(x);
    // A missing first take does not end the bang at once: the second is looked for as well, and
    // both are reported together.
    EXPECT_EQ(takeTranscript(),
              (std::vector<std::string>{
                  error("can't find take file late.txt in the patch's folder "
                        "or on Pd's search path"),
                  error("can't find take file b.txt in the patch's folder or "
                        "on Pd's search path")}));
    EXPECT_EQ(outs(x), std::vector<Out>{});
    fixture::writeFile(searchFolder + "/late.txt",
                       fixture::lines(fixture::spike(50, 3)));
    fixture::writeFile(searchFolder + "/b.txt",
                       fixture::lines(fixture::constant(0.0f)));
    bang(x);
    EXPECT_EQ(outs(x), (std::vector<Out>{{2, 18.0f}}));
    // Two bangs with two names each make four lookups, each from the canvas the object was created
    // on.
    EXPECT_EQ(host::searchedCanvases(),
              (std::vector<const t_glist *>(4, canvas)));
}

// Wrong arguments cost one error line and not the object: it is created all the same and falls
// back on both default takes, even when one of the two names was usable.
TEST_F(MatchObject, ArgumentsOtherThanTwoNamesReadTheDefaultTakes)
{
    struct BadArguments
    {
        std::vector<t_atom> args;
        std::string line;
    };
    // With two numbers only argument 1 is reported. The first wrong one settles the matter, and
    // one line per object is expected.
    const BadArguments cases[] = {
        {{host::word("a.txt")},
         error("the arguments are two take files or none, not 1: the default "
               "takes are read")},
        {{host::word("a.txt"), host::word("b.txt"), host::word("c.txt")},
         error("the arguments are two take files or none, not 3: the default "
               "takes are read")},
        {{host::number(1), host::number(2)},
         error("argument 1 is no file name: the default takes are read")},
        {{host::word("a.txt"), host::number(2)},
         error("argument 2 is no file name: the default takes are read")},
    };
    for (const BadArguments &c : cases)
    {
        t_kalvern_match *x = make(c.args);
        ASSERT_NE(x, nullptr);
        const std::vector<host::ConsoleLine> lines = host::console();
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].object, x);
        EXPECT_EQ(takeTranscript(), std::vector<std::string>{c.line});
        bang(x);
        EXPECT_EQ(outs(x), std::vector<Out>{reference200}) << c.line;
    }
}

/* A bang whose takes can't all be read changes nothing: neither the
 * reference, nor the window, nor a match. */
TEST_F(MatchObject, ABangThatCantReadATakeChangesNothing)
{
    const std::string folder = patchFolder + "/folder.txt";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Opening a fifo for reading normally waits for a writer, which would hold up the whole test,
    // and in Pd the audio too. The expected answer is an error straight away.
    const std::string fifo = patchFolder + "/fifo.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    /* a folder is passed over, as Pd passes it over */
    ASSERT_EQ(mkdir((searchFolder + "/shadowed.txt").c_str(), 0700), 0);
    fixture::writeFile(patchFolder + "/shadowed.txt",
                       fixture::lines(fixture::constant(0.0f)));
    fixture::writeFile(patchFolder + "/zeros.txt",
                       fixture::lines(fixture::constant(0.0f)));
    fixture::writeFile(patchFolder + "/spike.txt",
                       fixture::lines(fixture::spike(100, 10)));
    struct Unreadable
    {
        // The names put into the object after its good start. The expected lines are in the order
        // of the takes.
        std::string file1, file2;
        std::vector<std::string> lines;
    };
    // In the first three cases one take is readable and the other is not, on either side: a good
    // file must not be taken over when its partner fails. /dev/zero has no end, so it has to be
    // refused by its kind and not by reading it.
    const Unreadable cases[] = {
        {"folder.txt",
         "spike.txt",
         {error("can't read take file " + folder + ": Is a directory")}},
        {"zeros.txt",
         "fifo.txt",
         {error("can't read take file " + fifo + ": Not a regular file")}},
        {"/dev/zero",
         "spike.txt",
         {error("can't read take file /dev/zero: Not a regular file")}},
        {"missing.txt",
         "/no/such/take.txt",
         {error("can't find take file missing.txt in the patch's folder or "
                "on Pd's search path"),
          error("can't open take file /no/such/take.txt: No such file or "
                "directory")}},
#if defined(__linux__)
        /* a regular file whose every read fails */
        {"zeros.txt",
         "/proc/self/mem",
         {error("can't read take file /proc/self/mem: Input/output error")}},
#endif
    };
    for (const Unreadable &c : cases)
    {
        t_kalvern_match *x =
            make({host::word("shadowed.txt"), host::word("spike.txt")});
        bang(x);
        Signal values = spiked(10);
        // Stops one value short of the comparison, so the window is full when the failing bang
        // comes. Any loss of a value or of the reference then shows in the next total.
        play(x, Signal(values.begin(), values.end() - 1));
        EXPECT_EQ(outs(x), std::vector<Out>{reference200});
        /* the same object, other files: the record's names swapped in */
        x->takeFile[0] = gensym(c.file1.c_str());
        x->takeFile[1] = gensym(c.file2.c_str());
        bang(x);
        for (const host::ConsoleLine &line : host::console())
            EXPECT_EQ(line.object, x);
        EXPECT_EQ(takeTranscript(), c.lines);
        EXPECT_EQ(outs(x), std::vector<Out>{});
        // The value held back completes the spike. A total of 200 needs the window untouched, and
        // a verdict of 1 needs the old reference.
        value(x, values.back());
        EXPECT_EQ(outs(x), (std::vector<Out>{{1, 200.0f}, {0, 1.0f}}))
            << "the window and the reference are as they were";
        bang(x);
        // The failing bang prints its errors again. They were checked above and are only cleared
        // here.
        takeTranscript();
        // The window is full, so if the bang had ended the match but kept the window, this value
        // would be compared and sent.
        value(x, 0.0f);
        EXPECT_EQ(outs(x), std::vector<Out>{})
            << "the match stays too: " << c.file1 << " " << c.file2;
    }
}

// Both files start out equal, so the first reference is 0. Take 1 is then cut to 150 lines. If its
// old values stayed from index 150 on, it would still equal take 2 and the reference would be 0
// again.
TEST_F(MatchObject, AShortFileLeavesZerosNeverAnEarlierTail)
{
    t_kalvern_match *x = make();
    Signal twos = fixture::constant(2.0f);
    twos[150] = 40.0f;
    fixture::writeFile(example1, fixture::lines(twos));
    fixture::writeFile(example2, fixture::lines(twos));
    bang(x);
    EXPECT_EQ(outs(x), (std::vector<Out>{{2, 0.0f}}));
    /* 150 lines of take 1: the 40 at index 150 is gone, zeros stand */
    fixture::writeFile(
        example1, fixture::lines(Signal(twos.begin(), twos.begin() + 150)));
    // Must come before example1 is written once more below, as x has to read the short file.
    bang(x);
    // The same 150 values with the zeros written out make a full file, which gives the result the
    // short one must lead to.
    Signal expected1(KLV_SIGNAL_LENGTH, 0.0f);
    std::copy(twos.begin(), twos.begin() + 150, expected1.begin());
    fixture::writeFile(example1, fixture::lines(expected1));
    // A new object has no earlier take that could leave a tail behind, so its reference is a clean
    // yardstick.
    t_kalvern_match *fresh = make();
    bang(fresh);
    const std::vector<Out> short1 = outs(x);
    ASSERT_EQ(short1.size(), 1u);
    EXPECT_EQ(short1, outs(fresh));
    // Equality alone would also hold if both were 0; this makes sure that the cut changed the
    // reference.
    EXPECT_NE(short1[0].value, 0.0f);
}

TEST_F(MatchObject, TenObjectsShareNothing)
{
    /* each its own takes, tolerance and stream, interleaved value by
     * value, against the same object played alone */
    const int count = 10;
    // All that sets one object apart from the others. A value leaking from one to another would
    // change a total, a verdict or a reference somewhere.
    struct Setting
    {
        std::string file1, file2;
        float percent;
        Signal stream;
    };
    std::vector<Setting> settings;
    for (int k = 0; k < count; k++)
    {
        // Each object has its own pair of files, so their references differ as well. For k = 0 the
        // first spike has height 0 and the take is flat.
        const std::string one = "one" + std::to_string(k) + ".txt";
        const std::string two = "two" + std::to_string(k) + ".txt";
        fixture::writeFile(patchFolder + "/" + one,
                           fixture::lines(fixture::spike(20 + k, float(k))));
        fixture::writeFile(patchFolder + "/" + two,
                           fixture::lines(fixture::spike(40 + k, 9.0f)));
        Signal stream;
        // A repeating pattern of whole numbers from -8 to 8 whose step depends on k: for k = 0 the
        // value at i = 6 is 18 % 17 - 8 = -7.
        for (int i = 0; i < 600; i++)
            stream.push_back(float((i * (k + 3)) % 17) - 8.0f);
        settings.push_back({one, two, 5.0f * float(k), stream});
    }
    // Shared by both rounds, so an object goes through the same creation, tolerance and bang
    // whether it is alone or not.
    const auto start = [&](const Setting &s) {
        t_kalvern_match *x = make({host::word(s.file1), host::word(s.file2)});
        message(x, "tolerance", {host::number(s.percent)});
        bang(x);
        return x;
    };
    std::vector<std::vector<Out>> alone;
    for (const Setting &s : settings)
    {
        t_kalvern_match *x = start(s);
        for (size_t i = 0; i < s.stream.size(); i++)
        {
            value(x, s.stream[i]);
            // After 300 values the window is emptied and has to fill again, in both rounds at the
            // same value. This also gives an object that has matched a second stretch of
            // comparisons.
            if (i == 299)
                message(x, "listen");
        }
        alone.push_back(outs(x));
        // Freed before the next one is made, so that in this round an object really is the only
        // one of its run.
        destroyMatch(x);
    }
    // All ten are created and banged before the first value goes out, so each later bang and file
    // read had a chance to disturb the earlier objects.
    std::vector<t_kalvern_match *> together;
    for (const Setting &s : settings)
        together.push_back(start(s));
    for (size_t i = 0; i < settings[0].stream.size(); i++)
        for (int k = 0; k < count; k++)
        {
            value(together[size_t(k)], settings[size_t(k)].stream[i]);
            if (i == 299)
                message(together[size_t(k)], "listen");
        }
    int comparisons = 0;
    for (int k = 0; k < count; k++)
    {
        const std::vector<Out> seen = outs(together[size_t(k)]);
        EXPECT_EQ(seen, alone[size_t(k)]) << "object " << k;
        // Counts what came out of the outlets: one reference per object and two messages per
        // comparison.
        comparisons += int(seen.size());
    }
    // Guards against a hollow success. Ten references alone would compare equal too, so well over
    // that number has to come out.
    EXPECT_GT(comparisons, 100);
    EXPECT_TRUE(host::console().empty());
}

// Follows the host's count of bytes through one object's life: creation takes memory, bangs and
// values add none that stays, and freeing leads back to the starting count.
TEST_F(MatchObject, FreeGivesBackEveryByte)
{
    const long before = host::bytesHeld();
    t_kalvern_match *x = make();
    // The sliding grid is part of what creation allocates, so the values that follow need not ask
    // for it.
    EXPECT_GE(host::bytesHeld() - before, long(klvSlidingGridSize()));
    // The window has to start on a 16-byte boundary, whatever address the allocation itself came
    // back with.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(x->window) % 16, 0u);
    bang(x);
    // 200 values fill the window and 100 are compared. The totals stay at 0, so no match stops the
    // run early.
    play(x, quiet(300));
    const long held = host::bytesHeld();
    // A second bang on an object already in use reads both files again. Anything it failed to give
    // back would show as growth against the count just taken.
    bang(x);
    EXPECT_EQ(host::bytesHeld(), held) << "a bang keeps nothing";
    destroyMatch(x);
    EXPECT_EQ(host::bytesHeld(), before);
}
