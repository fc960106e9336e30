/* A test fixture for [kalvern.match]: both modules loaded into the host
 * stand-in, the default takes in the test's scratch folder (a take 1 of
 * zeros against a take 2 with one 10, whose reference total is 200), a
 * canvas whose folders are a patch folder and a search-path folder of the
 * scratch folder, and every object freed afterwards. */
#ifndef KALVERN_MATCH_SESSION_H
#define KALVERN_MATCH_SESSION_H

#include "match/kalvern_match.h"
#include "session.h"

#include <cstring>
#include <string>
#include <vector>

/* What left an outlet of one object: 0 verdict, 1 total, 2 reference. */
struct Out
{
    int outlet;
    float value;
    bool operator==(const Out &other) const
    {
        /* bit for bit: -0 is not 0 */
        return outlet == other.outlet &&
               std::memcmp(&value, &other.value, sizeof value) == 0;
    }
};

std::ostream &operator<<(std::ostream &out, const Out &o);

class MatchSession : public Session
{
  protected:
    void SetUp() override;
    void TearDown() override;

    t_kalvern_match *make(const std::vector<t_atom> &args = {});
    void destroyMatch(t_kalvern_match *x);

    static void bang(t_kalvern_match *x);
    static void value(t_kalvern_match *x, float v);
    static void play(t_kalvern_match *x, const fixture::Signal &values);
    static void message(t_kalvern_match *x, const std::string &selector,
                        const std::vector<t_atom> &atoms = {});

    /* What left x's outlets since the last look, in order. */
    static std::vector<Out> outs(const t_kalvern_match *x);

    /* 200 zeros, then a value that compares them */
    static fixture::Signal quiet(int count);
    /* 201 values: zeros with one `height` among them, so that the 201st
     * compares a window with a spike of that height (total 2 × height²
     * for heights up to 31) */
    static fixture::Signal spiked(float height);

    t_glist *canvas = nullptr;
    std::string patchFolder;
    std::string searchFolder;
    std::vector<t_kalvern_match *> matches;
};

#endif
