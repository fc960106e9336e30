/*
 * Drives match objects through the host's message dispatch and reads back what their outlets sent.
 * Objects from make() stay listed in `matches` until destroyMatch() or TearDown() frees them. The
 * outlet log is one list shared by all objects, and outs() takes one object's events out of it, so
 * a second call shows only what came since.
 */
#include "match_session.h"

#include <algorithm>
#include <ostream>
#include <sys/stat.h>

std::ostream &operator<<(std::ostream &out, const Out &o)
{
    static const char *const names[] = {"verdict", "total", "reference"};
    return out << (o.outlet >= 0 && o.outlet < 3 ? names[o.outlet] : "?") << " "
               << o.value;
}

void MatchSession::SetUp()
{
    Session::SetUp();
    host::loadModuleWith(setup_kalvern0x2ematch);
    host::callLog().clear();
    host::outletEvents().clear();
    host::setOutletHook(nullptr);
    host::searchedCanvases().clear();
    patchFolder = scratch.path("patch");
    searchFolder = scratch.path("search path");
    mkdir(patchFolder.c_str(), 0700);
    mkdir(searchFolder.c_str(), 0700);
    canvas = host::newCanvas();
    host::setCurrentCanvas(canvas);
    host::setCanvasFolders(canvas, {patchFolder, searchFolder});
    writeExamples(fixture::constant(0.0f), fixture::spike(100, 10));
}

void MatchSession::TearDown()
{
    // The hook goes first: a test's lambda may hold references to locals that ended with the test
    // body.
    host::setOutletHook(nullptr);
    for (t_kalvern_match *x : matches)
        host::destroyObject(&x->x_obj.ob_pd);
    matches.clear();
    Session::TearDown();
}

t_kalvern_match *MatchSession::make(const std::vector<t_atom> &args)
{
    const host::ClassRecord &c = host::loadModuleWith(setup_kalvern0x2ematch);
    t_pd *x = host::createObject(c, args);
    // A failed creation reaches the caller as null but is not listed, so TearDown() never
    // dereferences it.
    if (x)
        matches.push_back(reinterpret_cast<t_kalvern_match *>(x));
    return reinterpret_cast<t_kalvern_match *>(x);
}

void MatchSession::destroyMatch(t_kalvern_match *x)
{
    // Unlisted before it is freed, or TearDown() would free it again; x must still be listed, as
    // erasing end() is undefined.
    matches.erase(std::find(matches.begin(), matches.end(), x));
    host::destroyObject(&x->x_obj.ob_pd);
}

void MatchSession::bang(t_kalvern_match *x)
{
    host::send(&x->x_obj.ob_pd, "bang");
}

void MatchSession::value(t_kalvern_match *x, float v)
{
    host::send(&x->x_obj.ob_pd, "float", {host::number(v)});
}

void MatchSession::play(t_kalvern_match *x, const fixture::Signal &values)
{
    for (float v : values)
        value(x, v);
}

void MatchSession::message(t_kalvern_match *x, const std::string &selector,
                           const std::vector<t_atom> &atoms)
{
    EXPECT_TRUE(host::send(&x->x_obj.ob_pd, selector, atoms)) << selector;
}

std::vector<Out> MatchSession::outs(const t_kalvern_match *x)
{
    std::vector<Out> mine;
    std::vector<host::OutletEvent> others;
    for (const host::OutletEvent &e : host::outletEvents())
        if (e.object == x)
            mine.push_back(Out{e.outlet, e.value});
        else
            others.push_back(e);
    // Other objects' events go back in their order.
    host::outletEvents() = others;
    return mine;
}

fixture::Signal MatchSession::quiet(int count)
{
    return fixture::Signal(size_t(count), 0.0f);
}

fixture::Signal MatchSession::spiked(float height)
{
    fixture::Signal values = quiet(KLV_SIGNAL_LENGTH + 1);
    // Height 11 gives a total of 2 × 11² = 242.
    values[99] = height;
    return values;
}
