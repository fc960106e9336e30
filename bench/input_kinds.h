/* The kinds of input the benchmark measures and the exactness tests hold
 * every grid path to: a stored take (signal1) and a stream of live values
 * that slides through the window, as Pd sends them. */
#ifndef KALVERN_INPUT_KINDS_H
#define KALVERN_INPUT_KINDS_H

#include <string>
#include <vector>

namespace kinds
{

struct InputKind
{
    std::string name;
    std::vector<float> signal1; /* 200 samples */
    std::vector<float> stream;  /* at least 200 values, played in a loop */
};

/* The benchmark's gesture data, the shipped sample files (TB/input1.txt
 * against examples/stream.txt), whole numbers -20..20, 0..127 and 0..1023,
 * decimals within +-2000, whole numbers -2000..2000, narrow bands,
 * TB/input1.txt against live whole numbers 0..127 and 0..1023, the
 * gesture data as whole numbers 0..127 and 0..1023 in take and stream (a
 * recorded MIDI or 10-bit take), and the gesture data with a NaN and an
 * infinity in every window.  The random kinds come from `seed`. */
std::vector<InputKind> inputKinds(unsigned seed = 99);

/* the window after `played` values of the stream: newest value first */
std::vector<float> windowAfter(const InputKind &kind, size_t played);

} // namespace kinds

#endif
