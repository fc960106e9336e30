/* How long one comparison takes, side by side in one process: the ratio_A
 * handler in the Comparing state, the engine alone, the naive reference
 * engine, the store floor (writing the record's matrices and nothing else)
 * and a textbook full DTW over the same cells; each warm (the same record
 * again and again) and cold (the run's data flushed from every cache level
 * first).  A summary of the ratios follows Google Benchmark's table, then
 * the ratios on every kind of input (input_kinds.h), and the handler side
 * by side with the sliding window's push, per kind. */
#include "binding/pd_state.h"
#include "grid_paths.h"
#include "host_stub.h"
#include "input_kinds.h"
#include "naive_engine.h"
#include "sliding_grid.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace
{

/* A block of 64 samples at 44.1 kHz: what every object in every open
 * patch shares between two audio callbacks. */
const double blockMicroseconds = 64.0 / 44100.0 * 1e6;

/* The record in the Comparing state: a reference take in signal1, the
 * window full, no match so far.  The stream is played over and over;
 * saveValue lies below every total, so no value matches and every one
 * makes a comparison. */
struct Comparing
{
    t_kalvern *x = nullptr;
    std::vector<float> stream;
    size_t next = 0;
    /* the textbook DTW's accumulated costs */
    std::vector<double> dtw =
        std::vector<double>(size_t(KLV_GRID_SIDE) * KLV_GRID_SIDE);

    explicit Comparing(const kinds::InputKind &kind)
    {
        host::loadModule();
        host::setEcho(nullptr);
        host::setCapture(false);
        x = host::create();
        load(kind);
    }

    /* The kind's take and stream, its window full.  Every kind is measured
     * in the same record: where its matrices lie changes both the engine's
     * time and the floor's. */
    void load(const kinds::InputKind &kind)
    {
        stream = kind.stream;
        next = 0;
        std::memcpy(x->signal1, kind.signal1.data(), sizeof x->signal1);
        const std::vector<float> window = kinds::windowAfter(kind, 0);
        std::memcpy(x->liveArray, window.data(), sizeof x->liveArray);
        std::memcpy(x->signal2, x->liveArray, sizeof x->signal2);
        triggerGlobal = 1;
        arr_position = -1;
        saveValue = -1.0f;
        x->compareMode = 1;
        x->matchFound = 0;
    }

    ~Comparing()
    {
        host::destroy(x);
    }

    float nextValue()
    {
        const float v = stream[next];
        next = (next + 1) % stream.size();
        return v;
    }

    /* The engine's inputs as the handler would leave them: the window slid
     * by one more value of the stream. */
    void slideWindow()
    {
        std::memmove(&x->signal2[1], &x->signal2[0],
                     (KLV_SIGNAL_LENGTH - 1) * sizeof(float));
        x->signal2[0] = nextValue();
    }
};

/* The sliding window on a kind: the take its reference, the window filled
 * with the stream's first 200 values; every push then makes a comparison. */
struct Sliding
{
    KlvSlidingGrid *grid = static_cast<KlvSlidingGrid *>(
        ::operator new(klvSlidingGridSize(), std::align_val_t(64)));
    std::vector<float> stream;
    size_t next = 0;

    Sliding() = default;
    explicit Sliding(const kinds::InputKind &kind)
    {
        load(kind);
    }
    ~Sliding()
    {
        ::operator delete(grid, std::align_val_t(64));
    }
    Sliding(const Sliding &) = delete;
    Sliding &operator=(const Sliding &) = delete;

    void load(const kinds::InputKind &kind)
    {
        stream = kind.stream;
        next = 0;
        klvSlidingGridStart(grid, kind.signal1.data());
        for (int k = 0; k < KLV_SIGNAL_LENGTH; k++)
            push();
    }

    void push()
    {
        double total = 0.0;
        klvSlidingGridPush(grid, stream[next], &total);
        benchmark::DoNotOptimize(total);
        next = (next + 1) % stream.size();
    }
};

const std::vector<kinds::InputKind> &inputKinds()
{
    static const std::vector<kinds::InputKind> all = kinds::inputKinds();
    return all;
}

/* the benchmark's gesture data: the first kind */
Comparing &comparing()
{
    static Comparing subject(inputKinds().front());
    return subject;
}

/* The same gesture a hundred times larger: squared differences in the
 * millions, past what the float rows of the AVX2 path take. */
Comparing &wideComparing()
{
    static Comparing subject([] {
        kinds::InputKind wide = inputKinds().front();
        for (std::vector<float> *v : {&wide.signal1, &wide.stream})
            for (float &sample : *v)
                sample *= 100.0f;
        return wide;
    }());
    return subject;
}

double textbookDtw(const float *a, const float *b, double *accumulated)
{
    /* the min-of-three recurrence over samples 1 .. 199 of both */
    const int n = KLV_GRID_SIDE;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
        {
            const double d = double(a[i + 1]) - double(b[j + 1]);
            double best = 0.0;
            if (i > 0 && j > 0)
                best = std::min({accumulated[(i - 1) * n + j],
                                 accumulated[i * n + j - 1],
                                 accumulated[(i - 1) * n + j - 1]});
            else if (i > 0)
                best = accumulated[(i - 1) * n];
            else if (j > 0)
                best = accumulated[j - 1];
            accumulated[i * n + j] = d * d + best;
        }
    return accumulated[n * n - 1];
}

void evict(const void *data, size_t bytes)
{
#if defined(__x86_64__) || defined(__i386__)
    const char *p = static_cast<const char *>(data);
    for (size_t offset = 0; offset < bytes; offset += 64)
        _mm_clflush(p + offset);
    _mm_clflush(p + bytes - 1);
    _mm_mfence();
#else
    /* elsewhere: overwrite more than any last-level cache holds */
    static std::vector<char> sweep(size_t(256) << 20);
    for (size_t k = 0; k < sweep.size(); k += 64)
        sweep[k]++;
    benchmark::DoNotOptimize(sweep.data());
    (void)data;
    (void)bytes;
#endif
}

void evictRecord()
{
    evict(comparing().x, sizeof(t_kalvern));
}

void evictDtw()
{
    Comparing &c = comparing();
    evict(c.x, sizeof(t_kalvern));
    evict(c.dtw.data(), c.dtw.size() * sizeof(double));
}

struct Subject
{
    std::string name;
    std::function<void()> run;
    std::function<void()> evict;
};

void runHandler()
{
    Comparing &c = comparing();
    klv_onSet_A(c.x, c.nextValue());
}

void runEngine()
{
    Comparing &c = comparing();
    c.slideWindow();
    klv_genMatrix(c.x);
}

void runEngineOnWideValues()
{
    Comparing &c = wideComparing();
    c.slideWindow();
    klv_genMatrix(c.x);
}

void runNaive()
{
    Comparing &c = comparing();
    c.slideWindow();
    benchmark::DoNotOptimize(naive::genMatrix(c.x));
}

void runStoreFloor()
{
    t_kalvern *x = comparing().x;
    std::memset(x->diffMatrix, 0, sizeof x->diffMatrix);
    std::memset(x->stepCosts, 0, sizeof x->stepCosts);
    benchmark::ClobberMemory();
}

void runDtw()
{
    Comparing &c = comparing();
    c.slideWindow();
    benchmark::DoNotOptimize(
        textbookDtw(c.x->signal1, c.x->signal2, c.dtw.data()));
}

/* the sliding window's push on the gesture data, its window full */
Sliding &sliding()
{
    static Sliding subject(inputKinds().front());
    return subject;
}

void runSlidingPush()
{
    sliding().push();
}

void evictSliding()
{
    evict(sliding().grid, klvSlidingGridSize());
}

/* What every handler adds to a value: Pd's floating-point state and the C
 * locale's numbers set on entry, the caller's put back on leaving. */
void clobberMemory()
{
    benchmark::ClobberMemory();
}

void runStateSwitch()
{
    klv::inPdState(clobberMemory);
}

/* Runs subject in a host state that is not Pd's: rounding toward zero,
 * as another external may leave it. */
void inForeignRounding(benchmark::State &state, void (*subject)())
{
    const int caller = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    for (auto _ : state)
        subject();
    std::fesetround(caller);
}

void warm(benchmark::State &state, const Subject &subject)
{
    for (auto _ : state)
        subject.run();
}

void cold(benchmark::State &state, const Subject &subject)
{
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        subject.evict();
        const Clock::time_point start = Clock::now();
        subject.run();
        const Clock::time_point end = Clock::now();
        state.SetIterationTime(
            std::chrono::duration<double>(end - start).count());
    }
}

/* Collects the time per run of each benchmark (the median when repeated)
 * while the console reporter prints its table as usual, and prints them
 * again with their share of a block. */
class SummaryReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
        {
            const bool single =
                run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate &&
                                run.aggregate_name == "median";
            if (single || median)
                microseconds[run.run_name.function_name] =
                    run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        std::printf("\nkalvern speed: grid path %s; a block of 64 samples at "
                    "44.1 kHz lasts %.0f us\n\n",
                    klv::gridPathName(klv::activeGridPath()),
                    blockMicroseconds);
        std::printf("%-30s %9s %8s %9s %8s\n", "", "warm us", "block",
                    "cold us", "block");
        for (const char *name : rows)
        {
            const double w = time(name, "warm"), c = time(name, "cold");
            if (w < 0 && c < 0)
                continue;
            std::printf("%-30s %s %s\n", name, cell(w).c_str(),
                        cell(c).c_str());
        }
    }

    static constexpr const char *rows[] = {
        "ratio_A handler",
        "engine",
        "naive reference",
        "store floor",
        "textbook DTW",
        "sliding window push",
        "engine, portable path",
        "engine, sse2 path",
        "engine, avx2 path",
        "engine, avx512 path",
        "engine, values x100",
        "state switch",
        "state switch, host rounding toward zero",
        "ratio_A handler, host rounding toward zero"};

  private:
    double time(const std::string &row, const char *temperature) const
    {
        const auto found = microseconds.find(row + "/" + temperature);
        return found == microseconds.end() ? -1.0 : found->second;
    }

    static std::string cell(double us)
    {
        char text[64];
        if (us < 0)
            std::snprintf(text, sizeof text, "%9s %8s", "-", "-");
        else
            std::snprintf(text, sizeof text, "%9.2f %7.2f%%", us,
                          100.0 * us / blockMicroseconds);
        return text;
    }

    std::map<std::string, double> microseconds;
};

void registerBoth(const Subject &subject)
{
    benchmark::RegisterBenchmark((subject.name + "/warm").c_str(), warm,
                                 subject)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((subject.name + "/cold").c_str(), cold,
                                 subject)
        ->Unit(benchmark::kMicrosecond)
        ->UseManualTime();
}

/* One timed run: warm after an untimed run of its own, cold after the
 * run's data has left every cache level. */
double secondsOf(const Subject &subject, bool cold)
{
    using Clock = std::chrono::steady_clock;
    if (cold)
        subject.evict();
    else
        subject.run();
    const Clock::time_point start = Clock::now();
    subject.run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/* The ratio of two subjects from paired rounds: each round times both back
 * to back, in turns first, so a slow spell of a shared machine falls on
 * both sides; the median of the rounds' ratios, and the median time of the
 * first subject. */
struct Paired
{
    double ratio, overMicroseconds;
};

Paired paired(const Subject &over, const Subject &under, bool cold, int rounds)
{
    std::vector<double> ratios, times;
    for (int k = 0; k < rounds; k++)
    {
        double a, b;
        if (k % 2)
        {
            a = secondsOf(over, cold);
            b = secondsOf(under, cold);
        }
        else
        {
            b = secondsOf(under, cold);
            a = secondsOf(over, cold);
        }
        ratios.push_back(a / b);
        times.push_back(a * 1e6);
    }
    const auto median = [rounds](std::vector<double> &v) {
        std::nth_element(v.begin(), v.begin() + rounds / 2, v.end());
        return v[size_t(rounds / 2)];
    };
    return {median(ratios), median(times)};
}

double pairedRatio(const Subject &over, const Subject &under, bool cold,
                   int rounds)
{
    return paired(over, under, cold, rounds).ratio;
}

struct Target
{
    const char *label;
    const Subject &over, &under;
    const char *goal;
    double warmLimit, coldLimit; /* 0: no target */
};

std::string verdict(double value, double limit, const char *which)
{
    if (limit <= 0)
        return "";
    return std::string(which) + (value <= limit ? " met" : " NOT met");
}

void printRatios(const std::vector<Target> &targets, int rounds)
{
    std::printf("\n%-30s %9s %8s   %s (medians of %d paired rounds)\n", "ratio",
                "warm", "cold", "target", rounds);
    for (const Target &t : targets)
    {
        const double w = pairedRatio(t.over, t.under, false, rounds);
        const double c = pairedRatio(t.over, t.under, true, rounds);
        std::string said = verdict(w, t.warmLimit, "  warm");
        if (t.coldLimit > 0)
            said += verdict(c, t.coldLimit, ", cold");
        std::printf("%-30s %9.3f %8.3f   %s%s\n", t.label, w, c, t.goal,
                    said.c_str());
    }
}

/* What the engine may cost on each kind of input, as a multiple of the
 * store floor; 0: measured, no target. */
struct KindTarget
{
    double warm, cold;
};

KindTarget targetFor(const std::string &kind)
{
    if (kind == "gesture data")
        return {2.0, 1.1};
    if (kind == "narrow bands")
        return {4.0, 1.1};
    if (kind.find("NaN") != std::string::npos)
        return {0, 0};
    return {2.2, 1.1};
}

/* One row per kind of input: the engine's time, engine / store floor and
 * handler / engine, warm and cold, and handler / store floor warm, each
 * from its own paired rounds, every kind in the same record. */
void printKinds(int rounds)
{
    const double handlerLimit = 1.05, handlerFloorLimit = 2.0;
    std::printf("\nper kind of input (medians of %d paired rounds; targets: "
                "engine / floor as listed, handler / engine <= %.2f, "
                "handler / floor <= %.1f warm)\n",
                rounds, handlerLimit, handlerFloorLimit);
    std::printf("%-24s %15s %15s %15s %8s   %s\n", "", "engine us",
                "engine / floor", "handler/engine", "handler", "target");
    std::printf("%-24s %7s %7s %7s %7s %7s %7s %8s\n", "input", "warm", "cold",
                "warm", "cold", "warm", "cold", "/ floor");
    for (const kinds::InputKind &kind : inputKinds())
    {
        Comparing &subject = comparing();
        subject.load(kind);
        const auto evictIt = [&subject] {
            evict(subject.x, sizeof(t_kalvern));
        };
        const Subject engine{"engine",
                             [&subject] {
                                 subject.slideWindow();
                                 klv_genMatrix(subject.x);
                             },
                             evictIt};
        const Subject handler{
            "handler",
            [&subject] { klv_onSet_A(subject.x, subject.nextValue()); },
            evictIt};
        const Subject floor{"store floor",
                            [&subject] {
                                std::memset(subject.x->diffMatrix, 0,
                                            sizeof subject.x->diffMatrix);
                                std::memset(subject.x->stepCosts, 0,
                                            sizeof subject.x->stepCosts);
                                benchmark::ClobberMemory();
                            },
                            evictIt};
        const Paired warm = paired(engine, floor, false, rounds);
        const Paired cold = paired(engine, floor, true, rounds);
        const double handlerWarm = pairedRatio(handler, engine, false, rounds);
        const double handlerCold = pairedRatio(handler, engine, true, rounds);
        const double handlerFloor = pairedRatio(handler, floor, false, rounds);
        const KindTarget target = targetFor(kind.name);
        char goal[64] = "measured, no target";
        if (target.warm > 0)
            std::snprintf(goal, sizeof goal, "<= %.1f warm, <= %.1f cold",
                          target.warm, target.cold);
        const bool handlerMet =
            handlerWarm <= handlerLimit && handlerCold <= handlerLimit;
        std::printf(
            "%-24s %7.2f %7.2f %7.3f %7.3f %7.3f %7.3f %8.3f   %s%s%s%s%s\n",
            kind.name.c_str(), warm.overMicroseconds, cold.overMicroseconds,
            warm.ratio, cold.ratio, handlerWarm, handlerCold, handlerFloor,
            goal, verdict(warm.ratio, target.warm, ": warm").c_str(),
            verdict(cold.ratio, target.cold, ", cold").c_str(),
            handlerMet ? "; handler met" : "; handler NOT met",
            verdict(handlerFloor, handlerFloorLimit, "; handler / floor")
                .c_str());
    }
    comparing().load(inputKinds().front());
}

/* One row per kind of input: the ratio_A handler of [kalvern], which
 * rebuilds the grid, against the sliding window's push on the same kind,
 * each in the Comparing state, warm and cold. */
void printSliding(int rounds)
{
    const double target = 10.0;
    std::printf("\nthe ratio_A handler against the sliding window's push, "
                "per value (medians of %d paired rounds; target: handler / "
                "push >= %.0f)\n",
                rounds, target);
    std::printf("%-32s %15s %15s %15s\n", "", "handler us", "push us",
                "handler / push");
    std::printf("%-32s %7s %7s %7s %7s %7s %7s\n", "input", "warm", "cold",
                "warm", "cold", "warm", "cold");
    Sliding sliding;
    for (const kinds::InputKind &kind : inputKinds())
    {
        Comparing &subject = comparing();
        subject.load(kind);
        sliding.load(kind);
        const Subject handler{
            "handler",
            [&subject] { klv_onSet_A(subject.x, subject.nextValue()); },
            [&subject] { evict(subject.x, sizeof(t_kalvern)); }};
        const Subject push{
            "push", [&sliding] { sliding.push(); },
            [&sliding] { evict(sliding.grid, klvSlidingGridSize()); }};
        const Paired warm = paired(handler, push, false, rounds);
        const Paired cold = paired(handler, push, true, rounds);
        const Paired pushWarm = paired(push, handler, false, rounds);
        const Paired pushCold = paired(push, handler, true, rounds);
        std::printf("%-32s %7.2f %7.2f %7.3f %7.3f %7.1f %7.1f   warm %s, "
                    "cold %s\n",
                    kind.name.c_str(), warm.overMicroseconds,
                    cold.overMicroseconds, pushWarm.overMicroseconds,
                    pushCold.overMicroseconds, warm.ratio, cold.ratio,
                    warm.ratio >= target ? "met" : "NOT met",
                    cold.ratio >= target ? "met" : "NOT met");
    }
    comparing().load(inputKinds().front());
}

/* Our own options, taken out of the arguments before Google Benchmark
 * parses them: --rounds=N, how many paired rounds make each ratio, and
 * --path=NAME, the grid path to measure instead of the widest that runs
 * (false when it does not run here). */
struct Options
{
    int rounds = 301;
    const char *path = nullptr;
};

Options takeOptions(int &argc, char **argv)
{
    Options options;
    int kept = 1;
    for (int k = 1; k < argc; k++)
        if (std::strncmp(argv[k], "--rounds=", 9) == 0)
            options.rounds = std::max(1, std::atoi(argv[k] + 9));
        else if (std::strncmp(argv[k], "--path=", 7) == 0)
            options.path = argv[k] + 7;
        else
            argv[kept++] = argv[k];
    argc = kept;
    return options;
}

bool usePathNamed(const char *name)
{
    for (klv::GridPath path : klv::everyGridPath)
        if (std::strcmp(klv::gridPathName(path), name) == 0)
            return klv::useGridPath(path);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = takeOptions(argc, argv);
    const int rounds = options.rounds;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (options.path && !usePathNamed(options.path))
    {
        std::fprintf(stderr, "kalvern_bench: no grid path %s runs here\n",
                     options.path);
        return 1;
    }

    const klv::GridPath shipped = klv::activeGridPath();
    const Subject handler{"ratio_A handler", runHandler, evictRecord};
    const Subject engine{"engine", runEngine, evictRecord};
    const Subject naiveEngine{"naive reference", runNaive, evictRecord};
    const Subject floor{"store floor", runStoreFloor, evictRecord};
    const Subject dtw{"textbook DTW", runDtw, evictDtw};
    const Subject push{"sliding window push", runSlidingPush, evictSliding};
    for (const Subject *subject :
         {&handler, &engine, &naiveEngine, &floor, &dtw, &push})
        registerBoth(*subject);
    benchmark::RegisterBenchmark("engine, values x100/warm",
                                 [](benchmark::State &state) {
                                     for (auto _ : state)
                                         runEngineOnWideValues();
                                 })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("state switch/warm",
                                 [](benchmark::State &state) {
                                     for (auto _ : state)
                                         runStateSwitch();
                                 })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("state switch, host rounding toward zero/warm",
                                 [](benchmark::State &state) {
                                     inForeignRounding(state, runStateSwitch);
                                 })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "ratio_A handler, host rounding toward zero/warm",
        [](benchmark::State &state) { inForeignRounding(state, runHandler); })
        ->Unit(benchmark::kMicrosecond);
    for (klv::GridPath path : klv::everyGridPath)
        if (klv::gridPathRuns(path))
        {
            const std::string name =
                std::string("engine, ") + klv::gridPathName(path) + " path";
            benchmark::RegisterBenchmark(
                (name + "/warm").c_str(),
                [path, shipped](benchmark::State &state) {
                    klv::useGridPath(path);
                    for (auto _ : state)
                        runEngine();
                    klv::useGridPath(shipped);
                })
                ->Unit(benchmark::kMicrosecond);
        }

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    /* engine / store floor and handler / engine: per kind, below */
    printRatios(
        {
            {"engine / naive", engine, naiveEngine, "<= 0.15", 0.15, 0.15},
            {"textbook DTW / engine", dtw, engine, "", 0, 0},
        },
        rounds);
    printKinds(rounds);
    printSliding(rounds);
    benchmark::Shutdown();
    return 0;
}
