#pragma once

// A small seeded random source. Its raw sequence is the same with every
// standard library (the std distributions are not), so a seed gives the same
// session everywhere, up to the last bit of libm in normal().

#include <cstdint>

namespace penvora::synth {

class Rng {
public:
    explicit Rng(std::uint64_t seed);

    std::uint64_t next_u64();
    // Uniform in [0, 1).
    double uniform();
    // Uniform in [lo, hi).
    double uniform(double lo, double hi);
    // Uniform whole number in [lo, hi] (inclusive).
    int integer(int lo, int hi);
    // True with probability p.
    bool chance(double p);
    // Normal with the given mean and standard deviation.
    double normal(double mean, double sd);

private:
    std::uint64_t s_[4];
};

} // namespace penvora::synth
