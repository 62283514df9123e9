/*
 * Expands one 64-bit seed into four state words and steps them to give raw values, from which the
 * other draws are derived. Every draw advances the shared state, so adding or reordering calls
 * shifts later results.
 */
#include "random.h"

#include <cmath>

namespace penvora::synth {

namespace {

std::uint64_t splitmix64(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

} // namespace

Rng::Rng(std::uint64_t seed)
{
    // splitmix64 advances `seed` on each call, so the words cannot all be zero, a state the
    // generator would never leave.
    for (auto& s : s_)
        s = splitmix64(seed);
}

// xoshiro256**
std::uint64_t Rng::next_u64()
{
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double Rng::uniform()
{
    // Keeps the top 53 bits, a double's precision; the largest result is 1 - 2^-53.
    return static_cast<double>(next_u64() >> 11) * 0x1.0p-53;
}

double Rng::uniform(double lo, double hi)
{
    return lo + (hi - lo) * uniform();
}

int Rng::integer(int lo, int hi)
{
    // Needs lo <= hi; 1 to 6 gives span 6 and remainders 0 to 5.
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo + 1);
    return lo + static_cast<int>(next_u64() % span);
}

bool Rng::chance(double p)
{
    return uniform() < p;
}

double Rng::normal(double mean, double sd)
{
    // Box-Muller; std::log and std::cos are correctly rounded enough for a generator.
    const double u1 = 1.0 - uniform();
    // u1 lies in (0, 1], which keeps the logarithm finite.
    const double u2 = uniform();
    return mean + sd * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

} // namespace penvora::synth
